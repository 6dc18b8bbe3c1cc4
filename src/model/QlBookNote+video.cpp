// SPDX-License-Identifier: AGPL-3.0-or-later
// Video and audio excerpts: their time ranges, and embedding the clip of the range.
#include "QlBookNote.h"

#include "QlBook.h"
#include "QlDocIdentity.h"
#include "QlModelToolApi.h"
#include "QlVideoExcerpt.h"

#include <platform/foundation/ThreadPool.h>
#include <platform/store/Context.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>

namespace {

// Tells whether a note covers a time range and, on request, cuts that range out of its document's
// media file and stores the bytes as media of the note. The request is checked on the calling
// thread, the cut runs on the shared thread pool, and storing happens back on the context's
// thread. Between these steps the note travels as its id, not as a pointer, and embedClip looks it
// up again. A clip file already on disk skips the cut.
const QString kVideo = QStringLiteral("video");
const QString kVideoOffset = QStringLiteral("video_offset");
const QString kVideoExt = QStringLiteral("video_ext");

bool hasTimeRange(QlBookNote *note)
{
    const auto start = QlVideoExcerpt::timeOfPosition(note->startpos());
    const auto end = QlVideoExcerpt::timeOfPosition(note->endpos());
    return start && end && *end > *start;
}

// Carries the result of a cut from the pool thread to the context's thread. The error text stays
// empty on success and also when the source cannot be opened.
struct CutOutcome
{
    bool success = false;
    QString error;
};

// Stores the clip file in the note found by id in the context; nothing when the file is
// missing or empty, the note is gone, or the same clip is embedded already.
void embedClip(store::Context *context, const QString &noteid, const QString &clipPath,
               double start, bool undo)
{
    QFile file(clipPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return;
    // The note can be deleted while its clip is being cut, so it is fetched by id at the moment of
    // storing.
    QlBookNote *note = QlBookNote::getBookNoteFromIdCtx(noteid, context);
    const std::shared_ptr<QlModelToolApi> tool = QlModelToolApi::forContext(context);
    if (!note || note->isDeleted() || !tool)
        return;
    QVariantMap picture = note->highlight_pic();
    const QString hash = QlDocIdentity::dataMD5(bytes);
    if (picture.value(kVideo).toString() == hash && picture.contains(kVideoOffset) &&
        picture.value(kVideoOffset).toDouble() == start)
        return;
    const QString topicid = note->topicid();
    // From here to endUndoGroup there must be no early return, or the group would stay open.
    if (undo)
        tool->beginUndoGroup(QStringLiteral("videoSave"), {{QStringLiteral("topicid"), topicid}});
    if (!tool->hasMedia(hash))
        tool->setMediaForHash(bytes, hash);
    picture.insert(kVideo, hash);
    picture.insert(kVideoOffset, start);
    picture.insert(kVideoExt, QFileInfo(clipPath).suffix());
    note->setHighlight_pic(picture);
    note->updateMediaList();
    note->setNote_date(QDateTime::currentDateTimeUtc());
    tool->setTopicDirty(topicid);
    tool->savedb();
    if (undo)
        tool->endUndoGroup();
}

} // namespace

bool QlBookNote::hasVideo()
{
    QlBookNote *tested = this;
    if (!QlVideoExcerpt::isTimePosition(startpos()) && groupnoteid().isEmpty()) {
        // A page note showing a merged video note answers for that note.
        if (const std::shared_ptr<QlModelToolApi> t = tool()) {
            for (const QVariant &entry : notes()) {
                const QString id = entry.toMap().value(QStringLiteral("noteid")).toString();
                if (id.isEmpty())
                    continue;
                QlBookNote *linked = t->getNoteFromId(id);
                // The first linked note with a time position decides. If its end gives no valid
                // range the answer is false, and later entries are not tried.
                if (linked && QlVideoExcerpt::isTimePosition(linked->startpos())) {
                    tested = linked;
                    break;
                }
            }
        }
    }
    return hasTimeRange(tested);
}

bool QlBookNote::hasVideoOrAudio()
{
    return hasVideo() || !getAudioLst().isEmpty();
}

void QlBookNote::embedVideoWithUndoEnableBlock(bool undo, EmbedVideoCompletion completion)
{
    // Holds completion by reference, so it may serve only the refusals made before this method
    // returns. The callbacks that run later capture their own copy.
    auto finish = [&completion](bool success, const QString &error) {
        if (completion)
            completion(success, error);
    };
    if (!QlVideoExcerpt::isTimePosition(startpos()))
        return finish(false, QString());
    const std::shared_ptr<QlModelToolApi> t = tool();
    QlBook *document = t ? t->getBookFromMd5(bookmd5()) : nullptr;
    const QString path = document ? document->allPathFile() : QString();
    const QString extension = QFileInfo(path).suffix().toLower();
    const auto start = QlVideoExcerpt::timeOfPosition(startpos());
    const auto end = QlVideoExcerpt::timeOfPosition(endpos());
    if (path.isEmpty() || extension == QLatin1String("cvvlink") || !QFileInfo(path).isFile() ||
        !start || !end || *end <= *start)
        return finish(false, QString());

    const QString clip = QlVideoExcerpt::clipFilePath(bookmd5(), *start, *end, extension);
    store::Context *ctx = context();
    if (clip.isEmpty() || !ctx)
        return finish(false, QString());
    const QString id = noteid();
    const double from = *start;
    const double to = *end;

    if (QFileInfo::exists(clip)) {
        // Later, on this context's thread, like the path through a cut.
        QMetaObject::invokeMethod(
            ctx,
            [ctx, id, clip, from, undo, completion] {
                embedClip(ctx, id, clip, from, undo);
                if (completion)
                    completion(true, QString());
            },
            Qt::QueuedConnection);
        return;
    }

    // The watcher belongs to the context: if the context goes first, the result is dropped.
    auto *watcher = new QFutureWatcher<CutOutcome>(ctx);
    // A QPromise can be moved but not copied; the shared pointer lets the pool task hold it and
    // remain copyable.
    auto promise = std::make_shared<QPromise<CutOutcome>>();
    watcher->setFuture(promise->future());
    QObject::connect(watcher, &QFutureWatcherBase::finished, ctx,
                     [watcher, ctx, id, clip, from, undo, completion] {
                         const CutOutcome outcome = watcher->future().result();
                         watcher->deleteLater();
                         if (outcome.success)
                             embedClip(ctx, id, clip, from, undo);
                         if (completion)
                             completion(outcome.success, outcome.error);
                     });
    // Work starts after the finished signal is connected, so even a very quick cut is reported to
    // the handler.
    promise->start();
    ThreadPool::shared().start([promise, path, from, to, clip] {
        const Result<void> cut = QlVideoExcerpt::cutClip(path, from, to, clip);
        CutOutcome outcome;
        outcome.success = cut.ok();
        // A file that is no media at all has nothing to cut, like a missing one.
        if (!cut.ok() && cut.error().code != QlVideoExcerpt::CannotOpen)
            outcome.error = cut.error().message;
        // The result has to be added before finish(), because the finished handler reads it with
        // result().
        promise->addResult(outcome);
        promise->finish();
    });
}
