// SPDX-License-Identifier: AGPL-3.0-or-later
// Keeping each notebook's hashtag list and the notes' comments in step: pruning tags no comment
// uses, and renaming a tag inside every comment that holds it.
//
// A tag is found in a text as a whole tag (ignoring case): "#art" is not found in "#artist"
// nor in "#art:modern", whose name goes on.
#include "QlModelTool.h"

#include "AsyncTaskManager.h"
#include "DbQuery_p.h"
#include "QlUndoManager.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

namespace {

// Not owned: only the pointer is stored, so the manager must outlive its use here or be replaced
// by nullptr first. It is atomic because the setter and clearHashtagsOfTopic may run on different
// threads.
std::atomic<AsyncTaskManager *> g_generalManager{nullptr};

// The tag is escaped, so characters such as "+" or "." in it are matched literally. The lookahead
// ends the tag where no letter, mark, digit, underscore or colon follows.
QRegularExpression tagPattern(const QString &tag)
{
    return QRegularExpression(QRegularExpression::escape(tag) +
                                  QStringLiteral("(?![\\p{L}\\p{M}\\p{N}_:])"),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}

// Replaces every match by the new tag as given (no back-references), last match first.
bool replaceTag(QString &text, const QRegularExpression &pattern, const QString &newTag)
{
    // Matches are collected before the text is touched, as their offsets belong to the unchanged
    // text. In "#a #a" they start at 0 and 3; replacing the one at 3 first leaves 0 valid whatever
    // the new tag's length.
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches << it.next();
    for (qsizetype i = matches.size() - 1; i >= 0; --i)
        text.replace(matches.at(i).capturedStart(), matches.at(i).capturedLength(), newTag);
    return !matches.isEmpty();
}

// The pruning itself, in the tool's context of the calling thread.
void pruneTags(QlModelTool &tool, const QString &topicid)
{
    QlTopic *topic = tool.getTopicFromId(topicid);
    if (!topic)
        return;
    const QString old = topic->hashtags();
    QStringList kept;
    for (const QString &tag :
         old.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // The store's substring test ignores case and accents and only narrows the rows; the
        // pattern then decides. For "#art" a note with "#artist" is fetched but doesn't keep the
        // tag alive.
        store::FetchRequest request = dbquery::request(
            QStringLiteral("BookNote"),
            QStringLiteral("topicid = %@ and notes_text contains[cd] %@"), {topicid, tag});
        request.setPropertiesToFetch({QStringLiteral("notes_text")});
        const QRegularExpression pattern = tagPattern(tag);
        for (const QVariantMap &row : tool.fetchRows(request)) {
            if (pattern.match(row.value(QStringLiteral("notes_text")).toString()).hasMatch()) {
                kept << tag;
                break;
            }
        }
    }
    const QString joined = kept.join(QLatin1Char(' '));
    // An unchanged list must not be written: clearHashtagsOfTopic takes pending changes in the
    // context as the sign to mark the notebook dirty and save.
    if ((old.isEmpty() && joined.isEmpty()) || old == joined)
        return;
    topic->setHashtags(joined.isEmpty() ? QString() : joined);
}

} // namespace

void QlModelTool::setGeneralTaskManager(AsyncTaskManager *manager)
{
    g_generalManager.store(manager);
}

// Saves first, so that pruning in another thread's context can see the edits made here. Off the
// main thread the pruning runs at once in the caller's context, and its result is neither marked
// dirty nor saved here.
void QlModelTool::clearHashtagsOfTopic(const QString &topicid)
{
    if (topicid.isNull() || !managedObjectContext())
        return;
    savedb();
    if (!isMainThread()) {
        pruneTags(*this, topicid);
        return;
    }
    const std::shared_ptr<QlModelTool> global = globalInstance();
    // Captures the id by value and the tool by shared pointer, so both stay alive until a queued
    // run is done.
    auto work = [topicid, global] {
        store::Context *context = global->managedObjectContext();
        if (!context)
            return;
        // A worker's context may still hold records read earlier; the reset makes it read the
        // saved state. On the main thread a reset would drop records that are in use there.
        if (!isMainThread())
            context->reset();
        pruneTags(*global, topicid);
        if (context->hasChanges()) {
            global->setTopicDirty(topicid);
            global->savedb();
        }
    };
    // Only the global tool hands work to the manager, because the work runs on the global tool.
    // Another tool instance prunes in its own context.
    AsyncTaskManager *manager = g_generalManager.load();
    // Without the shell's worker (tools, tests) the same work runs here, with the same marks.
    if (manager && this == global.get())
        manager->performBlockDbTool(work, global);
    else if (this == global.get())
        work();
    else
        pruneTags(*this, topicid);
}

bool QlModelTool::isHashtagActive(const QString &tag)
{
    if (tag.isEmpty())
        return false;
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookNote"), QStringLiteral("notes_text contains[cd] %@"), {tag});
    // One hit answers the question, so the count needn't go further.
    request.setFetchLimit(1);
    return fetchCount(request) > 0;
}

// Rewrites the tag in text and rich-text comments and returns the number of notes changed, not of
// replacements. An empty new tag is accepted and removes the old one from the texts; a null one is
// refused.
int QlModelTool::replaceHashtagWithNewHashtag(const QString &oldTag, const QString &newTag)
{
    if (oldTag.isEmpty() || newTag.isNull() || !managedObjectContext())
        return 0;
    const QList<store::Record *> records = fetchRecords(dbquery::request(
        QStringLiteral("BookNote"), QStringLiteral("notes_text contains[cd] %@"), {oldTag}));
    const QRegularExpression pattern = tagPattern(oldTag);
    // The rename is one undoable step where undo exists (the main thread).
    QlUndoManager *undo = isMainThread() ? QlUndoManager::sharedInstance() : nullptr;
    if (undo)
        undo->beginUndoGroup(QStringLiteral("replaceHashtag"));
    int changedNotes = 0;
    QStringList topics;
    // One time for the whole rename, so all changed notes carry the same date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (store::Record *record : records) {
        auto *note = dynamic_cast<QlBookNote *>(record);
        if (!note)
            continue;
        bool changed = false;
        // Takes every comment in its old order, changed or not, since the whole list is handed
        // back to the note below.
        QVariantList rebuilt;
        for (const QVariant &value : note->notes()) {
            QVariantMap comment = value.toMap();
            const QString type = comment.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("TextNote")) {
                QString text = comment.value(QStringLiteral("text")).toString();
                if (replaceTag(text, pattern, newTag)) {
                    comment.insert(QStringLiteral("text"), text);
                    changed = true;
                }
            } else if (type == QLatin1String("HtmlNote") &&
                       comment.contains(QStringLiteral("rtf"))) {
                // The rich text is the source here: the tag is replaced in it, and the html and
                // plain text are then derived again so the three forms agree. If it can't be read,
                // the comment is kept as it is.
                Result<AttributedString> rich =
                    Rtf::read(comment.value(QStringLiteral("rtf")).toByteArray());
                if (rich) {
                    AttributedString text = rich.value();
                    QList<QRegularExpressionMatch> matches;
                    for (auto it = pattern.globalMatch(text.string()); it.hasNext();)
                        matches << it.next();
                    // Last match first, as in replaceTag, because the offsets come from the
                    // unedited string.
                    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
                        const QRegularExpressionMatch &m = matches.at(i);
                        text.replace(TextRange{int(m.capturedStart()), int(m.capturedLength())},
                                     newTag);
                    }
                    if (!matches.isEmpty()) {
                        comment.insert(QStringLiteral("rtf"), Rtf::write(text));
                        comment.insert(QStringLiteral("html"), toHtml(text));
                        comment.insert(QStringLiteral("text"), plainText(text));
                        changed = true;
                    }
                }
            }
            rebuilt << comment;
        }
        // Notes whose only hit was a longer tag stop here, so their date and media list stay
        // untouched.
        if (!changed)
            continue;
        ++changedNotes;
        note->setNote_date(now);
        note->setNotesAndUpdateMediaList(rebuilt);
        if (!topics.contains(note->topicid()))
            topics << note->topicid();
    }
    // Mark before the saves below, so a sync never misses a renamed notebook.
    for (const QString &topicid : topics)
        setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup(false);
    // Must follow the rewriting: pruning looks for the old tag in the saved comments and would
    // keep it while a note still held it.
    for (const QString &topicid : topics)
        clearHashtagsOfTopic(topicid);
    if (!topics.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateHashtags"),
                                                                  this);
    return changedNotes;
}
