// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WholeStore_p.h"

#include "QlModelTool.h"

#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/MainThread.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

// Helpers for work on a whole database file opened as a store of its own: opening, saving and
// deleting it, listing a note's media, checking ids and bytes, and letting the interface breathe
// during long loops. The rest carries references over to new note ids: the caller supplies a map
// from old to new id, and separate functions apply it to notes, their comments, a notebook and
// plain records. Those functions change records through their setters and do not call save, which
// is left to the caller.
Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace wholestore {

FileStore::FileStore() = default;
FileStore::FileStore(FileStore &&) noexcept = default;
FileStore &FileStore::operator=(FileStore &&) noexcept = default;
// The context works on the store, so it is released first, whatever order the members are declared
// in.
FileStore::~FileStore()
{
    context.reset();
    store.reset();
}

Result<FileStore> openFileStore(const QString &path)
{
    QlModelTool::registerWithModel();
    // With the delete journal mode SQLite removes its journal after each commit, so a saved file
    // is complete by itself, without a write-ahead log beside it.
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(path, QlDataModel::managedObjectModel(), {store::JournalMode::Delete});
    if (!opened)
        return opened.error();
    Result<std::unique_ptr<store::Context>> context =
        store::Context::create(opened.value(), {store::MergePolicy::ObjectWins});
    if (!context)
        return context.error();
    FileStore file;
    file.store = opened.value();
    file.context = std::move(context.value());
    return file;
}

// True also when there is nothing to write, a null context included; false only after a failed
// save, which is logged here.
bool saveFileStore(store::Context *file)
{
    if (!file || !file->hasChanges())
        return true;
    const Result<void> saved = file->save();
    if (!saved)
        qCWarning(lcDb).noquote()
            << QStringLiteral("The file could not be written: %1").arg(saved.error().message);
    return saved.ok();
}

// The journal has to go with its database: SQLite could take a leftover one for the journal of a
// new file at the same path and roll it back into that. Call it once the store on the file is
// closed.
void removeWorkingFile(const QString &working)
{
    QFile::remove(working);
    QFile::remove(working + QStringLiteral("-journal"));
}

QString rawString(store::Record *record, const QString &key)
{
    return record ? record->primitiveValue(key).toString() : QString();
}

QStringList mediaHashesOfNote(QlBookNote *note)
{
    QStringList hashes;
    if (!note)
        return hashes;
    const QString recognized = note->recognize_media();
    if (!recognized.isEmpty())
        hashes << recognized;
    const QString paint = note->highlight_pic().value(QStringLiteral("paint")).toString();
    if (!paint.isEmpty())
        hashes << paint;
    // The list is hashes joined by '-', and the first empty part ends it: "a-b--c" gives a and b.
    // A hash that occurs twice is returned twice.
    for (const QString &part : note->media_list().split(QLatin1Char('-'))) {
        if (part.isEmpty())
            break;
        hashes << part;
    }
    return hashes;
}

// Lets pending events run during a long operation on the main thread; on other threads, or while
// the tool disables it, nothing happens.
void responsivePass(QlModelTool *tool, QElapsedTimer &clock, double seconds)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (tool && tool->disableRunloop())
        return;
    // With `seconds` at 0.1, calls within 100 ms of the last pass return at once; at 0 or less the
    // interval does not hold a pass back.
    if (clock.isValid() && seconds > 0 && clock.elapsed() < qint64(seconds * 1000))
        return;
    // Panes that must not reload halfway through the operation see the flag during the pass.
    QlAppServices &services = QlAppServices::instance();
    // The earlier value is put back rather than false, because an event handled here may start
    // another pass, and the outer one still needs the flag set.
    const bool before = services.inRunLoop();
    services.setInRunLoop(true);
    processEventsOnce();
    services.setInRunLoop(before);
    clock.restart();
}

// Accepts 1 to 512 UTF-16 units without slashes, backslashes, control characters or two dots in a
// row, so "a..b" is refused as well.
bool isSafeIdentifier(const QString &id)
{
    if (id.isEmpty() || id.size() > 512 || id.contains(QLatin1String("..")))
        return false;
    for (const QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Null bytes, as opposed to empty ones, match no hash, not even that of empty data.
bool bytesMatchHash(const QByteArray &bytes, const QString &hash)
{
    return !bytes.isNull() && QlDocIdentity::dataMD5(bytes) == hash;
}

QString newUuid()
{
    return QlAppServices::instance().GetUUID();
}

// Keeps the order, and keeps ids the map does not know: a, b with a renamed to x becomes x, b.
QString mapNoteIds(const QString &list, const QHash<QString, QString> &map)
{
    QStringList mapped;
    for (const QString &id : QlModelTool::mindlinksToArray(list))
        mapped << map.value(id, id);
    return QlModelTool::arrayToMindlinks(mapped);
}

// `noteIds` are looked up as given, not through `renamed`, so they must be the ids the notes carry
// at the time of the call.
void followRenamedIds(QlModelTool *tool, const QStringList &noteIds,
                      const QHash<QString, QString> &renamed)
{
    for (QlBookNote *note : tool->getNotesFromIds(noteIds)) {
        const QString links = note->mindlinks();
        if (!links.isEmpty())
            note->setMindlinks(mapNoteIds(links, renamed));
        if (renamed.contains(note->groupnoteid()))
            note->setGroupnoteid(renamed.value(note->groupnoteid()));
        if (renamed.contains(note->evernoteid()))
            note->setEvernoteid(renamed.value(note->evernoteid()));
    }
    // The false keeps group ids that the map does not know, since notes outside the renamed set
    // still exist under them.
    fixNoteLinks(tool, noteIds, renamed, false);
}

void followRenamedIdsInTopic(QlTopic *topic, const QHash<QString, QString> &renamed)
{
    if (!topic)
        return;
    const QString roots = topic->mindlinks();
    if (!roots.isEmpty())
        topic->setMindlinks(mapNoteIds(roots, renamed));
    if (topic->hasOptions())
        topic->setOptions(QlModelTool::transTopicOptionAfterCloneNoteMap(topic->options(), renamed));
}

// Run it once per record: if the map holds both a to b and b to c, the first run turns a into b
// and a second would turn it into c. Records whose id is not in the map are not written.
void followRenamedIdsInRecords(const QList<store::Record *> &records,
                               const QHash<QString, QString> &renamed)
{
    const QString key = QStringLiteral("noteid");
    for (store::Record *r : records) {
        const QString noteid = r->primitiveValue(key).toString();
        if (renamed.contains(noteid))
            r->setValueForKey(key, renamed.value(noteid));
    }
}

// Rewrites note ids inside comments, both links within text and link comments. Ids without a note
// are skipped, and a note is written back only when one of its comments changed.
void fixNoteLinks(QlModelTool *tool, const QStringList &noteIds, const QHash<QString, QString> &map,
                  bool wholeCopy)
{
    static const QRegularExpression linkPattern(
        QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    const QString prefix = QStringLiteral("corvanelle3app://note/");
    for (const QString &id : noteIds) {
        QlBookNote *note = tool->getNoteFromIdSwitchReference(id, false);
        if (!note)
            continue;
        QVariantList rebuilt;
        bool changed = false;
        for (const QVariant &entry : note->notes()) {
            QVariantMap comment = entry.toMap();
            const QString type = comment.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("TextNote")) {
                const QVariant textValue = comment.value(QStringLiteral("text"));
                QString text =
                    textValue.typeId() == QMetaType::QString ? textValue.toString() : QString();
                // The other spelling of the scheme is turned into the one the pattern knows before
                // matching. On its own this does not count as a change; the text is stored only
                // when a linked id is in the map.
                text.replace(QStringLiteral("corvanelleapp://"),
                             QStringLiteral("corvanelle3app://"));
                const QRegularExpressionMatch match = linkPattern.match(text);
                if (match.hasMatch()) {
                    const QString linked = match.captured(0).mid(prefix.size());
                    if (map.contains(linked)) {
                        text.replace(linked, map.value(linked));
                        comment.insert(QStringLiteral("text"), text);
                        changed = true;
                    }
                }
            } else if (type == QLatin1String("LinkNote")) {
                const QString linked = comment.value(QStringLiteral("noteid")).toString();
                if (map.contains(linked)) {
                    const QString mapped = map.value(linked);
                    comment.insert(QStringLiteral("noteid"), mapped);
                    changed = true;
                    // The child is looked up by its new id, so the renamed note must already carry
                    // it.
                    if (QlBookNote *child = tool->getNoteFromIdSwitchReference(mapped, false)) {
                        const QString group = child->groupnoteid();
                        // A child without a group is put under this note. Otherwise its group
                        // follows the map; a group the map does not know is cleared for a whole
                        // copy and kept for a mere renaming.
                        if (group.isEmpty())
                            child->setGroupnoteid(id);
                        else
                            child->setGroupnoteid(map.value(group, wholeCopy ? QString() : group));
                    }
                }
            }
            // An entry that is not a map converts to an empty one; the original is kept then, so
            // the rebuilt list has the same entries in the same order.
            rebuilt << (comment.isEmpty() ? entry : QVariant(comment));
        }
        if (changed)
            note->setNotesAndUpdateMediaList(rebuilt, false);
    }
}

} // namespace wholestore
