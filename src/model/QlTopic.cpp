// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlTopic.h"

#include "QlBook.h"
#include "QlBookNote.h"
#include "QlModelToolApi.h"
#include "QlNoteFlags.h"
#include "QlStorePaths.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
const QString kThumbnails = QStringLiteral("thumbnails");
} // namespace

QlTopic::QlTopic(const store::EntityDescription &entity)
    : store::Record(entity)
{}

void QlTopic::setStr(const QString &key, const QString &value)
{
    // A null string clears the attribute, while an empty but non-null one is stored as text. A
    // QVariant wrapping a null QString would still be a valid variant and so would not read as "no
    // value".
    setValueForKey(key, value.isNull() ? QVariant() : QVariant(value));
}

std::shared_ptr<QlModelToolApi> QlTopic::tool()
{
    return QlModelToolApi::forContext(context());
}

QVariant QlTopic::valueForKey(const QString &key)
{
    // Covers may lie in a side file rather than in the attribute, so this key has to go through
    // thumbnails(); a plain attribute read could miss them.
    if (key == kThumbnails)
        return thumbnails();
    return primitiveValue(key);
}

void QlTopic::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == kThumbnails)
        setThumbnails(value.toList());
    else
        store::Record::setValueForKey(key, value);
}

QString QlTopic::coverPath(bool mainStoreOnly)
{
    store::Context *ctx = context();
    // A record that belongs to no context is treated as part of the global tool's store.
    if (!ctx) {
        const std::shared_ptr<QlModelToolApi> global = QlModelToolApi::globalTool();
        ctx = global ? global->managedObjectContext() : nullptr;
    }
    const QString storePath = QlStorePaths::storePathOf(ctx);
    // Writers pass true and get an empty path outside the main store, which tells them to use the
    // attribute. thumbnails() passes false, so a side file is read beside whichever store the
    // record is in.
    if (mainStoreOnly && !QlStorePaths::isMainStore(storePath))
        return {};
    return QlStorePaths::sideFilePath(storePath,
                                      primitiveValue(QStringLiteral("topicid")).toString());
}

QVariantList QlTopic::thumbnails()
{
    const QString path = coverPath(false);
    if (!path.isEmpty() && QFile::exists(path)) {
        // A file that cannot be read, or that holds something other than a list, falls through to
        // the attribute.
        Result<QVariant> covers = Archive::readFile(path);
        if (covers && covers->typeId() == QMetaType::QVariantList)
            return covers->toList();
    }
    return primitiveValue(kThumbnails).toList();
}

void QlTopic::setThumbnails(const QVariantList &covers)
{
    const QString path = coverPath(true);
    if (!path.isEmpty()) {
        if (!covers.isEmpty()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (Archive::writeFile(path, covers))
                return;
        } else if (!QFile::exists(path) || QFile::remove(path)) {
            return;
        }
    }
    store::Record::setValueForKey(kThumbnails, covers.isEmpty() ? QVariant() : QVariant(covers));
}

void QlTopic::upgrade()
{
    const QString path = coverPath(true);
    if (path.isEmpty())
        return;
    // thumbnails() prefers the side file, so running the upgrade again writes the same covers back
    // instead of losing them to the attribute that was already cleared.
    const QVariantList covers = thumbnails();
    if (!covers.isEmpty()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!Archive::writeFile(path, covers))
            return; // keep them in the store rather than lose them
    } else {
        QFile::remove(path);
    }
    // Cleared only once the file is written. The base class is called directly because this
    // class's setValueForKey() would route the key to setThumbnails() and touch the file again.
    store::Record::setValueForKey(kThumbnails, QVariant());
}

void QlTopic::deupgrade()
{
    const QString path = coverPath(true);
    if (path.isEmpty())
        return;
    const QVariantList covers = thumbnails();
    // The reverse of upgrade(), in the same protective order: the covers are in the attribute
    // before the file goes. Until then thumbnails() keeps answering from the file.
    store::Record::setValueForKey(kThumbnails, covers.isEmpty() ? QVariant() : QVariant(covers));
    QFile::remove(path);
}

QVariantMap QlTopic::options()
{
    // Missing and unreadable options both come back as an empty map; hasOptions() tells whether
    // the text could be read.
    return QlNoteFlags::optionsFromJson(optionsJson()).value_or(QVariantMap());
}

QVariantMap QlTopic::documentGroup(const QVariantMap &options, const QString &bookmd5)
{
    // A missing "bookGroupNotes" or an unknown book yields an empty map at its step, so the two
    // readers below return an empty id or list without checks of their own.
    return options.value(QStringLiteral("bookGroupNotes")).toMap().value(bookmd5).toMap();
}

QString QlTopic::documentNodeId(const QVariantMap &options, const QString &bookmd5)
{
    return documentGroup(options, bookmd5).value(QStringLiteral("noteid")).toString();
}

QStringList QlTopic::documentTocNoteIds(const QVariantMap &options, const QString &bookmd5)
{
    return documentGroup(options, bookmd5).value(QStringLiteral("tocNoteIds")).toStringList();
}

bool QlTopic::hasOptions()
{
    return QlNoteFlags::optionsFromJson(optionsJson()).has_value();
}

void QlTopic::setOptions(const QVariantMap &options)
{
    // No options are stored as no text rather than as an empty JSON object.
    if (options.isEmpty()) {
        setOptionsJson({});
        return;
    }
    // Options that cannot be turned into JSON leave the stored text untouched.
    if (const std::optional<QString> json = QlNoteFlags::optionsJsonFromOptions(options))
        setOptionsJson(*json);
}

void QlTopic::setTopicTitle(const QString &newTitle)
{
    // Setting the same title again must not mark the notebook dirty.
    if (newTitle == title())
        return;
    setTitle(newTitle);
    if (const std::shared_ptr<QlModelToolApi> lookup = tool())
        lookup->setTopicDirty(topicid());
}

QStringList QlTopic::hashtagList()
{
    static const QRegularExpression separators(QStringLiteral("[\\s\\n]"));
    // Empty parts are kept: "a  b" with two spaces gives "a", "" and "b", and a notebook without
    // hashtags gives one empty string, so callers cannot take an empty list as "none".
    return hashtags().split(separators);
}

bool QlTopic::isFlashcardDeck()
{
    return options().value(deckOptionKey()).toBool();
}

namespace {
const QString kFocusMap = QStringLiteral("focusMap");
}

// A shared notebook keeps its focus per device, in the interface status beside the store, so
// that two users of one notebook do not move each other's focus.
bool QlTopic::focusIsPerDevice()
{
    // The topicid is needed as well because it is the notebook's key in the focus map.
    return !primitiveValue(QStringLiteral("forumid")).isNull()
           && !primitiveValue(QStringLiteral("topicid")).toString().isEmpty();
}

QString QlTopic::focusNoteId()
{
    if (focusIsPerDevice()) {
        const std::shared_ptr<QlModelToolApi> t = tool();
        if (!t)
            return {};
        return t->interfaceStatus()
            .value(kFocusMap)
            .toMap()
            .value(primitiveValue(QStringLiteral("topicid")).toString())
            .toString();
    }
    return options().value(QStringLiteral("FocusNoteId")).toString();
}

void QlTopic::setFocusNoteId(const QString &noteid)
{
    if (focusIsPerDevice()) {
        const std::shared_ptr<QlModelToolApi> t = tool();
        if (!t)
            return;
        // The status is read, changed and written back whole, so its other entries and the focus
        // of other notebooks survive.
        QVariantMap status = t->interfaceStatus();
        QVariantMap focusMap = status.value(kFocusMap).toMap();
        const QString topicid = primitiveValue(QStringLiteral("topicid")).toString();
        // An empty id removes the entry, so no focus is stored as a missing key in both branches.
        if (noteid.isEmpty())
            focusMap.remove(topicid);
        else
            focusMap.insert(topicid, noteid);
        status.insert(kFocusMap, focusMap);
        t->setInterfaceStatus(status);
        return;
    }
    QVariantMap opts = options();
    if (noteid.isEmpty())
        opts.remove(QStringLiteral("FocusNoteId"));
    else
        opts.insert(QStringLiteral("FocusNoteId"), noteid);
    setOptions(opts);
}

QlBookNote *QlTopic::focusNote()
{
    const QString id = focusNoteId();
    if (id.isEmpty())
        return nullptr;
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    return lookup ? lookup->getNoteFromId(id) : nullptr;
}

void QlTopic::setFocusNote(QlBookNote *note)
{
    setFocusNoteId(note ? note->noteid() : QString());
}

QString QlTopic::bookmd5FromIndex(int index)
{
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    // The notebook that the tool finds under this id is preferred to this object, which serves
    // only when the lookup gives nothing.
    QlTopic *self = lookup ? lookup->getTopicFromId(topicid()) : nullptr;
    if (!self)
        self = this;
    QString md5;
    if (index == 0) {
        md5 = self->localbookmd5();
    } else if (index >= 1) {
        // Index 0 is the notebook's own book and the list starts at 1: with "a|b", index 2 gives
        // "b" and index 3 gives nothing. Empty parts are kept here, so they count as positions.
        const QStringList list = self->booklist().split(QLatin1Char('|'));
        if (index <= list.size())
            md5 = list.at(index - 1);
    }
    // 32 characters is the length of a hexadecimal MD5. A known book answers with its md5real();
    // otherwise the listed text is returned as it stands.
    if (md5.size() == 32 && lookup) {
        if (QlBook *book = lookup->getBookFromMd5(md5))
            return book->md5real();
    }
    return md5.isEmpty() ? QString() : md5;
}

QList<QlBook *> QlTopic::books()
{
    QList<QlBook *> found;
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    if (!lookup)
        return found;
    if (QlBook *main = lookup->getBookFromMd5(localbookmd5()))
        found << main;
    QStringList seen;
    for (const QString &id : booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // A repeated id is taken once, at its first place. Ids without a book are dropped, so
        // positions in this result need not match the indexes of bookmd5FromIndex().
        if (seen.contains(id))
            continue;
        seen << id;
        if (QlBook *book = lookup->getBookFromMd5(id))
            found << book;
    }
    return found;
}

QString QlTopic::focusMindlinks(QlBookNote *note)
{
    return focusMindlinksDefaultFocusNoteId(note, focusNoteId());
}

QString QlTopic::focusMindlinksDefaultFocusNoteId(QlBookNote *note, const QString &defaultId)
{
    QlBookNote *focus = nullptr;
    // A note counts as the focus only if it belongs to this notebook; otherwise the default id
    // decides.
    if (note && note->topicid() == topicid()) {
        focus = note;
    } else {
        if (defaultId.isEmpty())
            return mindlinks();
        const std::shared_ptr<QlModelToolApi> lookup = tool();
        focus = lookup ? lookup->getNoteFromId(defaultId) : nullptr;
        if (!focus)
            return mindlinks();
        // A default note from another notebook is replaced by this notebook's stored focus.
        // Without one, the links of the notebook itself are used.
        if (focus->topicid() != topicid()) {
            focus = focusNote();
            if (!focus)
                return mindlinks();
        }
    }
    // A summary note shows no links of its own. The result is empty but not null, and the setter
    // below likewise leaves such a note's links alone.
    return focus->summary() ? QString(QLatin1String("")) : focus->mindlinks();
}

void QlTopic::setFocusMindlinks(const QString &links, QlBookNote *focus)
{
    setFocusMindlinksFocusNoteDefaultFocusNoteId(links, focus, focusNoteId());
}

void QlTopic::setFocusMindlinksFocusNoteDefaultFocusNoteId(const QString &links, QlBookNote *focus,
                                                           const QString &defaultId)
{
    QlBookNote *target = nullptr;
    if (focus && focus->topicid() == topicid()) {
        target = focus;
    } else {
        const std::shared_ptr<QlModelToolApi> lookup = tool();
        QlBookNote *byId =
            (!defaultId.isEmpty() && lookup) ? lookup->getNoteFromId(defaultId) : nullptr;
        // The target is chosen by the same steps as in the getter above, so links are written to
        // the place they were read from; keep the two in step.
        if (byId && byId->topicid() != topicid())
            byId = focusNote();
        if (!byId) {
            setMindlinks(links);
            return;
        }
        target = byId;
    }
    // Unchanged links return before the date is set, so saving the same links does not make the
    // note look edited.
    if (links == target->mindlinks())
        return;
    if (!target->summary()) {
        target->setMindlinks(links);
        target->setNote_date(QDateTime::currentDateTimeUtc());
    }
}

QString QlTopic::topicTitleWithFocus(bool focus)
{
    const QString plain = title();
    if (!focus)
        return plain;
    // Read from the options and not through focusNoteId(), so a focus kept per device does not
    // enter the title.
    const QString id = options().value(QStringLiteral("FocusNoteId")).toString();
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    if (QlBookNote *note = (!id.isEmpty() && lookup) ? lookup->getNoteFromId(id) : nullptr) {
        // The note's question is used when it comes back as text; any other kind of value falls
        // back to the note id.
        const QVariant part = note->questionPart(true);
        if (part.typeId() == QMetaType::QString)
            return plain + QLatin1Char('_') + part.toString();
        return plain + QLatin1Char('_') + note->noteid();
    }
    // Reached when the id names no note. "SEARCH:abc" on a notebook titled "Plan" gives
    // "Plan_abc"; the bare prefix gives "Plan".
    if (id.size() >= 7 && id.startsWith(QLatin1String("SEARCH:"))) {
        const QString rest = id.mid(7);
        if (!rest.isEmpty())
            return plain + QLatin1Char('_') + rest;
    }
    return plain;
}

QString QlTopic::topicExportNameWithFocus(bool focus)
{
    return exportName(topicTitleWithFocus(focus), QDateTime::currentDateTime());
}

QString QlTopic::exportName(const QString &title, const QDateTime &stamp)
{
    QString name = title;
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    name = name.trimmed();
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\?%*|\"<>]"));
    name.remove(unsafe);
    if (name.size() > 250)
        name.truncate(250);
    // Keeps stamps from piling up when an exported title is exported again. Any parenthesised run
    // of digits and these separators matches, so "Plan(10-30)" becomes "Plan".
    static const QRegularExpression oldStamp(QStringLiteral("\\([0-9\\-\\|\\/\\:]+\\)"));
    name.remove(oldStamp);
    // A file name holds at most 255 bytes here, not 255 characters: what is kept of the title
    // leaves room for the stamp, the longest extension the name is given (".corvanellepkg")
    // and the journal SQLite puts beside a notebook file ("-journal"). Whole characters only.
    constexpr qsizetype kTitleBytes = 200;
    qsizetype bytes = 0, keep = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A character outside the basic plane takes two UTF-16 units and must be measured and kept
        // as a pair; half of one is not valid text.
        const qsizetype units = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const qsizetype size = name.mid(i, units).toUtf8().size();
        // With characters of three bytes each, 66 fit in 198 bytes and the 67th would make 201, so
        // the title is cut after 66.
        if (bytes + size > kTitleBytes)
            break;
        bytes += size;
        i += units;
        keep = i;
    }
    name.truncate(keep);
    // The stamp adds 21 bytes, so the longest result is 200 + 21 + 14 for the extension + 8 for
    // the journal, which is 243 of the 255 allowed.
    return name + stamp.toString(QStringLiteral("(yyyy-MM-dd-HH-mm-ss)"));
}

int QlTopic::flags()
{
    // A notebook with a sync mode reports 0 whatever its notes are, and the note lookups are
    // skipped.
    if (syncmode().toInt() != 0)
        return 0;
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    if (!lookup)
        return 0;
    const bool visible = lookup->hasNotesNotHidden(topicid());
    // The key is looked for in the JSON text itself, without parsing the options.
    if (visible && optionsJson().contains(deckOptionKey()))
        return 3;
    if (visible)
        return 2;
    // Asked only when no note is visible, so 1 means that the notebook has notes by this second
    // test but none that are shown.
    return lookup->hasNotesExcludeTOC(topicid(), true) ? 1 : 0;
}

// Sorts notebooks by the same tests as flags(), in the same order, but ignores the sync mode. Each
// code is four ASCII letters with the first in the highest byte: 0x4E is 'N' and 0x74 is 't'.
quint32 QlTopic::type()
{
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    const bool visible = lookup && lookup->hasNotesNotHidden(topicid());
    if (visible && optionsJson().contains(deckOptionKey()))
        return 0x4E744364; // 'NtCd'
    if (visible)
        return 0x4E744D6E; // 'NtMn'
    if (lookup && lookup->hasNotesExcludeTOC(topicid(), true))
        return 0x4E74446E; // 'NtDn'
    return 0x4E744E6E;     // 'NtNn'
}

void QlTopic::changeSyncMode(int mode)
{
    const int current = syncmode().toInt();
    if (mode == current)
        return;
    const std::shared_ptr<QlModelToolApi> lookup = tool();
    // With this setting on, the mode is only stored and the notebook marked dirty; the sync fields
    // of the notebook and its notes are kept, even when mode 2 is involved.
    if (UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_useicloudsync"))) {
        setSyncmode(mode);
        if (lookup) {
            lookup->setTopicDirty(topicid());
            lookup->savedb();
        }
        return;
    }
    // Entering or leaving mode 2 resets the sync state. Any other change, such as 0 to 1, only
    // saves the new mode.
    if (mode == 2 || current == 2) {
        changeSyncModeInternal(mode);
        return;
    }
    setSyncmode(mode);
    if (lookup)
        lookup->savedb();
}

void QlTopic::changeSyncModeInternal(int mode)
{
    setSyncmode(mode);
    store::Context *ctx = context();
    if (ctx) {
        store::FetchRequest notes(QStringLiteral("BookNote"));
        notes.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid()});
        // A failed fetch skips the notes, yet the notebook's own fields below are still reset.
        if (Result<QList<store::Record *>> found = ctx->fetch(notes)) {
            for (store::Record *note : *found) {
                // Clearing these removes what ties each note to its earlier sync, so nothing from
                // the old mode is carried into the new one.
                for (const char *key : {"syncapphash", "synchash", "author", "usn"})
                    note->setValueForKey(QString::fromLatin1(key), QVariant());
            }
        }
    }
    setValueForKey(QStringLiteral("synchash"), QVariant());
    // Set rather than cleared, unlike the fields around it: the notebook has to count as changed
    // under its new mode.
    setSyncdirty(true);
    setValueForKey(QStringLiteral("author"), QVariant());
    setValueForKey(QStringLiteral("usn"), QVariant());
    if (ctx) {
        // The notebook's BookNoteSync records go as well, since the notes they belong with have
        // just lost their sync fields.
        store::FetchRequest snapshots(QStringLiteral("BookNoteSync"));
        snapshots.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid()});
        if (Result<QList<store::Record *>> found = ctx->fetch(snapshots)) {
            for (store::Record *snapshot : *found)
                ctx->deleteObject(snapshot);
        }
    }
    // Saved last, so that the mode, the cleared fields and the deletions are written together.
    if (const std::shared_ptr<QlModelToolApi> lookup = tool())
        lookup->savedb();
    // Asking the Evernote sync to run belongs to that sync; it watches the saved mode.
}
