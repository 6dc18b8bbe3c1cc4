// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReviewReminders.h"

#include "AddonLoader.h"
#include "AppDelegate.h"
#include "AppDocuments.h"
#include "AppLog.h"
#include "DocumentHooks.h"
#include "QlPanes.h"
#include "ShellDatabase.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

// Turns a schedule of due cards into timed desktop notifications and opens the right deck when one
// is clicked. Each new schedule rebuilds a queue sorted by time and stores the note lists under
// their hashes. A single-shot timer waits for the head of the queue; when it fires, everything due
// is sent and the timer is armed again. The id of each shown notification is kept with its user
// info, so that a click, arriving from the notifier as a bare id, leads back to the deck and its
// note list.
const QString kType = QStringLiteral("repetition2");
constexpr qint64 kLongestWaitMs = 3600 * 1000; // re-check at least hourly (clock changes)

// The service's bus name is also the name of its interface, so this constant fills both arguments
// in the calls below.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

DesktopNotifier::~DesktopNotifier() = default;

std::unique_ptr<DesktopNotifier> DesktopNotifier::sessionBus()
{
    return std::make_unique<FreedesktopNotifier>();
}

FreedesktopNotifier::FreedesktopNotifier() = default;

// Blocks the calling thread until the service answers, because the id in the reply is the only
// link between a later click and this reminder.
quint32 FreedesktopNotifier::notify(const QString &title, const QString &body)
{
    // The bus is reached only once a reminder is due.
    if (!m_listening) {
        // The result of connecting is remembered: after a failure the next reminder tries again,
        // and after a success no second connection is made, which would report each click twice.
        m_listening = QDBusConnection::sessionBus().connect(
            kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
            SLOT(onActionInvoked(quint32, QString)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("bell")},
                            {QStringLiteral("desktop-entry"), QStringLiteral("corvanelle")}};
    // The explicit integer types matter, since D-Bus matches arguments by type. The first 0 means
    // that no earlier notification is replaced, "default" and its label form one action, and -1
    // leaves the display time to the desktop.
    call << QStringLiteral("Corvanelle") << quint32(0) << QStringLiteral("corvanelle") << title
         << body << QStringList{QStringLiteral("default"), tr("Review")} << hints << qint32(-1);
    QDBusReply<quint32> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        // A missing service is an ordinary case: the caller reads 0 as not shown and keeps no
        // click entry for it.
        qCInfo(lcApp) << "no desktop notification service:" << reply.error().message();
        return 0;
    }
    return reply.value();
}

// The action's key is ignored because notify offers a single action, so the id alone says what was
// clicked.
void FreedesktopNotifier::onActionInvoked(quint32 id, const QString &)
{
    if (activated)
        activated(id);
}

// The notifier may be null: reminders are then still queued and taken off in time, but nothing is
// shown.
ReviewReminders::ReviewReminders(AppDelegate *app, std::unique_ptr<DesktopNotifier> notifier,
                                 QObject *parent)
    : QObject(parent)
    , m_app(app)
    , m_notifier(std::move(notifier))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReviewReminders::showDue);
    if (m_notifier) {
        m_notifier->activated = [this](quint32 id) {
            // Ids of other programs' notifications arrive too: only ours are answered.
            if (m_shown.contains(id))
                activate(m_shown.value(id));
        };
    }
}

ReviewReminders::~ReviewReminders()
{
    // m_shown is declared after m_notifier and is therefore destroyed before it. The callback,
    // which reads m_shown through this object, has to be gone by then.
    if (m_notifier)
        m_notifier->activated = nullptr;
}

bool ReviewReminders::willContinueUserActivityWithType(const QString &type)
{
    return type.startsWith(QLatin1String("Ambrel.Tamsel."));
}

void ReviewReminders::updateUserNotifications(const QVariantMap &notifyMap)
{
    // The queue and the timer are cleared before the setting is read, so switching notifications
    // off also cancels the reminders already waiting. m_shown is kept: notifications still on the
    // desktop can be clicked.
    m_pending.clear();
    m_timer.stop();
    UserDefaults *defaults = m_app->defaults();
    if (defaults->boolForKey(QStringLiteral("quillon_disable_notifications")))
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString caches = m_app->cachePath();
    QDir().mkpath(caches);
    QVariantMap lists;
    for (auto date = notifyMap.cbegin(); date != notifyMap.cend(); ++date) {
        QDateTime at = QDateTime::fromString(date.key(), Qt::ISODateWithMs);
        if (!at.isValid()) {
            // An unreadable date drops only its own decks; the other dates are still scheduled.
            qCWarning(lcApp) << "review reminder without a valid date:" << date.key();
            continue;
        }
        const QVariantMap decks = date.value().toMap();
        for (auto deck = decks.cbegin(); deck != decks.cend(); ++deck) {
            const QVariantList ids = deck.value().toList();
            const QString title =
                tool->getTopicInfoFromIdPropertiesToFetch(deck.key(), {QStringLiteral("title")})
                    .value(QStringLiteral("title"))
                    .toString();
            const QByteArray zipped = QlJsonCompat::zippedData(ids);
            // The hash is taken over the compressed bytes, so decks whose lists give equal bytes
            // share one archive entry and one file.
            const QString hash = QlDocIdentity::dataMD5(zipped);
            lists.insert(hash, zipped);
            // QSaveFile puts the file in place only on commit, so a failed write leaves no
            // half-written list under the final name. Failure is merely logged, as the archive
            // holds the same bytes.
            QSaveFile file(caches + QLatin1Char('/') + hash + QStringLiteral(".act"));
            if (!file.open(QIODevice::WriteOnly) || file.write(zipped) != zipped.size() ||
                !file.commit())
                qCWarning(lcApp) << "reminder list not written:" << file.fileName();
            Reminder reminder;
            reminder.at = at;
            reminder.title = tr("CardDeck %1: You have %2 note cards due for review")
                                 .arg(title)
                                 .arg(ids.size());
            // This map is all that a click gets back: activate reads the type, the deck and the
            // hash from it, so these keys must match the ones used there.
            reminder.userInfo = {{QStringLiteral("notescount"), quint64(ids.size())},
                                 {QStringLiteral("hash"), hash},
                                 {QStringLiteral("topicid"), deck.key()},
                                 {QStringLiteral("type"), kType}};
            m_pending << reminder;
        }
    }
    // The map's keys come in text order, which is not time order once offsets differ: "09:00Z"
    // sorts before "10:00+02:00", though the latter is 08:00Z and due first. showDue relies on the
    // earliest being in front. Equal times keep the order of the map.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Reminder &a, const Reminder &b) { return a.at < b.at; });
    defaults->setObjectForKey(Archive::encode(lists), QStringLiteral("quillon_notificationdata"));
    armTimer();
}

QList<ReviewReminders::Reminder> ReviewReminders::pending() const
{
    return m_pending;
}

void ReviewReminders::armTimer()
{
    if (m_pending.isEmpty())
        return;
    // A reminder 90 minutes away gives 5400000 ms, cut to 3600000. The timer then fires with
    // nothing due, and showDue arms it again for the remaining 30 minutes. An overdue reminder
    // gives a negative wait, raised to 0, so it fires at once.
    const qint64 wait = std::clamp<qint64>(m_app->now().msecsTo(m_pending.first().at), 0,
                                           kLongestWaitMs);
    m_timer.start(int(wait));
}

void ReviewReminders::showDue()
{
    // The time is read once, so the loop has a fixed limit even though each notification may block
    // for seconds. What falls due meanwhile is caught when the timer is armed again.
    const QDateTime now = m_app->now();
    while (!m_pending.isEmpty() && m_pending.first().at <= now) {
        // The reminder leaves the queue before it is sent, so one that cannot be shown is not
        // tried again and does not hold up those behind it.
        const Reminder reminder = m_pending.takeFirst();
        const quint32 id = m_notifier ? m_notifier->notify(reminder.title, QString()) : 0;
        if (id != 0)
            m_shown.insert(id, reminder.userInfo);
    }
    armTimer();
}

// An unknown hash, or a list that cannot be read, ends as an empty list rather than an error.
QStringList ReviewReminders::noteListForReminder(const QString &hash)
{
    QVariant list;
    const QByteArray archived =
        m_app->defaults()->dataForKey(QStringLiteral("quillon_notificationdata"));
    // The archive is asked first. If it cannot be decoded, or holds no usable entry for the hash,
    // the list stays invalid and the file is tried next.
    if (Result<QVariant> lists = Archive::decode(archived); lists)
        list = QlJsonCompat::unzippedArray(lists->toMap().value(hash).toByteArray());
    // The hash names a file: only the form this class writes is used.
    const bool fileName = QlDocIdentity::isByteHash(hash);
    const QString path = m_app->cachePath() + QLatin1Char('/') + hash + QStringLiteral(".act");
    if (!list.isValid() && fileName) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            list = QlJsonCompat::unzippedArray(file.readAll());
    }
    if (fileName)
        AppFolders::removeInside(path); // used: a later click finds it in the archive or not at all
    return list.toStringList();
}

void ReviewReminders::activate(const QVariantMap &userInfo)
{
    // Before the application has started there are no windows to steer, so the click is dropped,
    // and the list's file is left alone.
    if (!m_app->appStarted())
        return;
    if (userInfo.value(QStringLiteral("type")).toString() != kType) {
        // Not a review reminder: the add-ons of the active window may take it.
        AddonLoader::instance().sendApplicationCallback(
            QStringLiteral("applicationDidReceiveLocalNotification"), userInfo);
        return;
    }
    const QString topicid = userInfo.value(QStringLiteral("topicid")).toString();
    // Reading the list may delete its file, so it is done once, here, and the result is carried
    // into the delayed block.
    const QStringList notes = noteListForReminder(userInfo.value(QStringLiteral("hash")).toString());
    if (QlStudyBoard *board = m_app->zizidozevuController(nullptr)) {
        board->goRoot(1);
        board->setContextIndex(
            ShellDatabase::contextIndexFromTopicId(*QlModelTool::globalInstance(), topicid));
    }
    AppDocuments::post(QStringLiteral("ChangeCurrentTopic"), m_app,
                       {{QStringLiteral("topicid"), topicid}});
    QPointer<AppDelegate> app = m_app;
    // The controllers are looked up when the block runs, a second after the topic change was
    // posted, and not held across the wait. One of another kind makes its cast null and its step
    // is skipped. The note ids are set before playCards, so the review starts with this reminder's
    // notes.
    AsyncTaskManager::performBlockDelay(
        [app, notes] {
            if (!app)
                return;
            if (auto *pane = dynamic_cast<QlDocumentPaneDocuments *>(app->readerViewController(nullptr)))
                pane->setTempReviewNoteIds(notes);
            if (auto *review = dynamic_cast<QlStudyBoardReview *>(app->zizidozevuController(nullptr)))
                review->playCards();
        },
        1.0);
}

void ReviewReminders::didReceiveRemoteNotification()
{
    // No cloud fetch exists yet: the refresh of the reminders is still coalesced.
    QPointer<AppDelegate> app = m_app;
    // The call is named, and each arrival restarts the wait: changes at 0 s and 4 s lead to one
    // refresh at 14 s.
    DelayedCall::perform(m_app, QStringLiteral("delayUpdateRepetition"), 10000, [app] {
        if (app)
            AppDocuments::post(QStringLiteral("UpdateRepetitionNotifications"),
                               app->rootViewController(nullptr));
    });
}
