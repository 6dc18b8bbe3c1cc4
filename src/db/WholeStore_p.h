// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Helpers shared by the whole-store operations (store copy, backup, notebook files, archives,
// clones and upgrades). Internal to the database library.

#include <platform/foundation/Result.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QlBookNote;
class QlModelTool;
class QlTopic;
namespace store {
class Context;
class Store;
class Record;
} // namespace store

namespace wholestore {

// A single-file store of the notebook model (journal mode DELETE, so a closed file has no
// companions) and one context of the calling thread over it. The context goes before the store.
struct FileStore
{
    std::shared_ptr<store::Store> store;
    std::unique_ptr<store::Context> context;
    FileStore();
    FileStore(FileStore &&) noexcept;
    FileStore &operator=(FileStore &&) noexcept;
    ~FileStore();
};

// Opens (creating when missing) a notebook file or backup at `path`. Older files are migrated
// in place by the open; damaged or foreign files are refused with the store's error.
Result<FileStore> openFileStore(const QString &path);

// Saves a file being built (when it has changes). A refused save (a full disk, a failing
// device) is logged with the store's message and answers false: the file is then incomplete
// and must not be put in place.
bool saveFileStore(store::Context *file);

// The warning a whole-store copy gives for a portion the store refused (and left out).
inline const QString kRefusedPortion =
    QStringLiteral("A portion of the records could not be saved and was left out.");

// Removes a file built under a working name, with the journal a failed or interrupted save
// may have left beside it.
void removeWorkingFile(const QString &working);

// The media hashes a note names: its `recognize_media`, the "paint" entry of `highlight_pic`,
// then `media_list` split at "-" up to the first empty element.
QStringList mediaHashesOfNote(QlBookNote *note);

// A note record's own (never forwarded) string attribute.
QString rawString(store::Record *record, const QString &key);

// One guarded pass of the main event loop inside a long loop, at most every `seconds`
// (0: whenever asked). Only on the main thread and only when the tool allows it.
void responsivePass(QlModelTool *tool, QElapsedTimer &clock, double seconds);

// Whether a record identifier read from an outside file may be used as one here: not empty, no
// path separators, no "..", no control characters. Identifiers that become file names are
// further checked by QlStorePaths before any path is built.
bool isSafeIdentifier(const QString &id);

// Whether `bytes` really have the MD5 `hash`.
bool bytesMatchHash(const QByteArray &bytes, const QString &hash);

// A new record identity (36 upper-case hex characters in UUID groups).
QString newUuid();

// A '|'-separated list of note ids with each id the map holds replaced by its new id.
QString mapNoteIds(const QString &list, const QHash<QString, QString> &map);

// Points notes at the new ids of renamed notes: their child lists, groups, shown notes and
// note links inside comments (as fixNoteLinks). `noteIds` are the notes to rewrite, by their
// current ids.
void followRenamedIds(QlModelTool *tool, const QStringList &noteIds,
                      const QHash<QString, QString> &renamed);
// Points a notebook's root list and options (groups, contents lists, focus) at renamed notes.
void followRenamedIdsInTopic(QlTopic *topic, const QHash<QString, QString> &renamed);
// Points records that name one note by its "noteid" (activities, sync snapshots) at its new id.
void followRenamedIdsInRecords(const QList<store::Record *> &records,
                               const QHash<QString, QString> &renamed);

// Rewrites the note links of copied notes through the map of old to new note ids: text
// comments linking "corvanelle3app://note/<id>" and "LinkNote" comments (with the
// `groupnoteid` of the notes they name). Notes are looked up through `tool` (the target store).
// Ids the map does not hold stay as they are, except a named note's group: a copy of a whole
// notebook (`wholeCopy`) clears a group outside the map, which would point out of the copy;
// a rename of some notes keeps it, as the group simply was not renamed.
void fixNoteLinks(QlModelTool *tool, const QStringList &noteIds,
                  const QHash<QString, QString> &map, bool wholeCopy);

} // namespace wholestore
