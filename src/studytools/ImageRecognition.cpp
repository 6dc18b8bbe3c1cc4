// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ImageRecognition.h"

#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <app/Reachability.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlStorePaths.h>
#include <ocr/RecognitionText.h>
#include <ocr/RecognizerContainer.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/foundation/UserDefaults.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <memory>

namespace imagerecog {

// Sends pictures to the recogniser and brings the answers back to the board. OCRForHash() runs on
// the main thread up to performBlock(), whose worker finds, prepares and submits the picture;
// answer() then announces the end, joins the words and calls the caller back. The begin and end
// notifications carry the same request number, drawn from this counter, which all boards share.
// m_ocringCount rises once for a request that gets past the reachability test and falls once in
// answer(), and the idle hook hangs on its return to zero.
QAtomicInt g_requestIndex;

// Builds a notification's info in the order given and stops at the first invalid value or empty
// string, dropping the pairs after it too. So the order of the pairs matters: with an empty
// mainNoteId, OCRImageBegin carries imageData alone and OCRImageEnd carries requestIndex alone.
QVariantMap userInfoUpToFirstMissing(const QList<std::pair<QString, QVariant>> &pairs)
{
    QVariantMap info;
    for (const auto &[key, value] : pairs) {
        if (!value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            break;
        info.insert(key, value);
    }
    return info;
}

// The store is asked only when the cache gave no picture, whether the path was empty, the file was
// missing or had zero bytes, or its bytes did not decode. With neither source the result is a null
// image.
QImage loadPicture(const QString &hash, const std::shared_ptr<QlModelTool> &tool)
{
    QImage image;
    const QString cached = QlStorePaths::mediaCachePath(hash);
    if (!cached.isEmpty()) {
        QFile file(cached);
        if (file.open(QIODevice::ReadOnly) && file.size() > 0)
            image.loadFromData(file.readAll());
    }
    if (image.isNull() && tool) {
        tool->managedObjectContext()->reset();
        image.loadFromData(tool->getMediaFromHash(hash));
    }
    return image;
}

// Each request counts for guidance. The count covers one two-week period of the recognition's
// usage bookkeeping: when a period is over, the milestones its count reached beyond the highest
// one reported so far are reported, and the count starts again.
void countRecognition(const QDateTime &now)
{
    static constexpr qint64 kPeriodSeconds = 1209600;
    static constexpr int kMilestones[] = {10, 50, 100, 500, 1000};
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app ? app->defaults() : nullptr;
    int count = coach->taskOCRCount();
    if (d) {
        // The very first request only stamps the start and leaves the running count as it is.
        const QString startKey = QStringLiteral("quillon_ocrperiodstart");
        const QDateTime start = d->objectForKey(startKey).toDateTime();
        if (!start.isValid()) {
            d->setObjectForKey(now, startKey);
        } else if (start.secsTo(now) >= kPeriodSeconds) {
            const QString quotaKey = QStringLiteral("quillon_ocrweekquota");
            qlonglong quota = d->integerForKey(quotaKey);
            // The milestones rise, so quota climbs with them. With a count of 120 and a stored
            // quota of 10, the loop passes over 10, reports 50 and 100, stops short of 500 and
            // stores 100; a later period that reaches 120 again reports nothing.
            for (const int milestone : kMilestones) {
                if (count >= milestone && milestone > quota) {
                    app->analytics().event(QStringLiteral("OCRPeriodMilestone"),
                                           {{QStringLiteral("count"), milestone}});
                    quota = milestone;
                }
            }
            d->setIntegerForKey(quota, quotaKey);
            d->setObjectForKey(now, startKey);
            // The request that finds the period over is the first of the next one: the count is
            // stored below as 0 + 1.
            count = 0;
        }
    }
    coach->setTaskOCRCount(count + 1);
}

} // namespace imagerecog


ImageRecognition::ImageRecognition(StudyCommands &commands)
    : m_commands(commands), m_board(&commands.board())
{}

// Without an application object or a reachability monitor the network counts as reachable, so the
// request is tried and not refused.
bool ImageRecognition::canReachRecognizer()
{
    if (!RecognizerContainer::sharedInstance().usesNetwork())
        return true;
    AppDelegate *app = AppDelegate::sharedInstance();
    Reachability *reach = app ? app->reachability() : nullptr;
    return !reach || reach->isReachable();
}

void ImageRecognition::showFailure()
{
    QWidget *view = m_board ? m_board->view() : nullptr;
    QRectF frame;
    // The prompt's frame is the board's rectangle in window coordinates; without a window it stays
    // an empty rectangle.
    if (view && view->window())
        frame = QRectF(view->mapTo(view->window(), QPoint(0, 0)), QSizeF(view->size()));
    m_commands.post(QStringLiteral("ShowHUD"),
                    {{QStringLiteral("message"), QCoreApplication::translate("StudyCommands", "OCRFailedPrompt")},
                     {QStringLiteral("frame"), frame},
                     {QStringLiteral("duration"), 1.5}});
}

void ImageRecognition::OCRForHash(const QString &hash, bool silent, const QString &lan, bool location,
                                  bool accurate, const QImage &image, const QString &mainNoteId,
                                  Succeeded succeeded)
{
    // This refusal calls succeeded before OCRForHash() returns and touches neither the in-flight
    // count nor the usage count. The flag set here keeps further prompts back until answer()
    // clears it, so a run of requests made offline does not repeat the message.
    if (!canReachRecognizer()) {
        if (!silent && !m_lastReachabilityError)
            showFailure();
        m_lastReachabilityError = true;
        if (succeeded)
            succeeded({});
        return;
    }
    ++m_ocringCount;
    imagerecog::countRecognition(QDateTime::currentDateTimeUtc());
    QlUIZizidozevuController *board = m_board;
    const QString language = lan.isEmpty() && board ? board->languageForBookMd5(QString()) : lan;
    std::shared_ptr<QlModelTool> tool = board ? board->modelTool() : nullptr;
    // The worker hands back through this guard: a board that closed meanwhile hears nothing.
    auto alive = std::make_shared<QPointer<QlUIZizidozevuController>>(board);
    ImageRecognition *self = this;
    RecognizerContainer::sharedInstance().performBlock(
        [=] {
            QImage picture = image;
            // An image passed in wins over the hash; the hash is looked up only when the image is
            // null.
            if (picture.isNull() && !hash.isEmpty())
                picture = imagerecog::loadPicture(hash, tool);
            const RecognitionText::PreparedPicture prepared = RecognitionText::prepare(picture, accurate);
            const QByteArray jpeg = prepared.jpeg;
            const QSizeF sourceSize = prepared.pixelSize;
            // fetchAndAddOrdered returns the value before the addition, so the first request gets
            // number 1. The counter is atomic because the number is drawn on the recognition
            // worker.
            const int requestIndex = imagerecog::g_requestIndex.fetchAndAddOrdered(1) + 1;
            QObject *context = alive->data();
            runOnMainThread(context, [=] {
                if (!*alive)
                    return;
                self->m_inOCRService = true;
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("OCRImageBegin"), alive->data(),
                    imagerecog::userInfoUpToFirstMissing({{QStringLiteral("imageData"), jpeg},
                                              {QStringLiteral("mainNoteId"), mainNoteId},
                                              {QStringLiteral("requestIndex"), requestIndex}}));
            });
            RecognizerContainer::recognizeWithPicData(
                jpeg, language, location, accurate, {}, [=](const RecognitionResult &value) {
                    if (*alive)
                        self->answer(value, silent, mainNoteId, requestIndex, sourceSize, succeeded);
                });
        },
        tool);
}

void ImageRecognition::answer(const QVariantMap &value, bool silent, const QString &mainNoteId,
                              int requestIndex, QSizeF sourceSize, const Succeeded &succeeded)
{
    m_commands.post(QStringLiteral("OCRImageEnd"),
                    imagerecog::userInfoUpToFirstMissing({{QStringLiteral("requestIndex"), requestIndex},
                                              {QStringLiteral("mainNoteId"), mainNoteId},
                                              {QStringLiteral("value"), value}}));
    m_inOCRService = false;
    m_lastReachabilityError = false;
    auto finish = [this] {
        --m_ocringCount;
        if (m_ocringCount == 0 && m_idle)
            m_idle();
    };
    // A status other than 200 is a failure, and so is an answer without one, since a missing value
    // reads as 0. Here finish() comes before the callback, so the idle hook may run before the
    // caller gets its empty map.
    if (value.value(QStringLiteral("status")).toInt() != 200) {
        if (!silent)
            showFailure();
        finish();
        if (succeeded)
            succeeded({});
        return;
    }
    const RecognitionText::Joined joined =
        RecognitionText::joinWordsResult(value.value(QStringLiteral("result")).toString().toUtf8());
    QVariantMap result{{QStringLiteral("string"), joined.string}, {QStringLiteral("sourceSize"), sourceSize}};
    // The key is left out when there are no characters, so a reader of the map has to allow for
    // its absence.
    if (!joined.charList.isEmpty())
        result.insert(QStringLiteral("charList"), joined.charList);
    // The callback runs while this request still counts. If it starts another recognition, the
    // count goes from 1 to 2 and finish() brings it back to 1, so the idle hook waits for the
    // second answer.
    if (succeeded)
        succeeded(result);
    finish();
}
