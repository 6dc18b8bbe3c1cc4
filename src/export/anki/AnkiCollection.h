// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The collection database of a flashcard package ("collection.anki2"): a plain SQLite file
// with the collection row (configuration, note types, decks, deck options), one note and one
// card row per exported card, and the indexes the importer expects. Identifiers are stable
// across exports of one notebook: the deck by its notebook id, the built-in note type by its
// texts, notes by their guids.

#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <future>
#include <memory>
#include <vector>

namespace AnkiCollection {

// zlib's CRC-32 (initial value 0) of the UTF-8 bytes, plus `base`.
qint64 crcId(const QByteArray &utf8, qint64 base);
qint64 deckId(const QString &topicid);
// The notebook title with quotes as "_" and line feeds as blanks.
QString deckName(const QString &title);

QString frontTemplate();
QString backTemplate(bool includeQuestion);

// The built-in note type with nine fields, keyed by its id: the id is the CRC of the style
// sheet and both templates as the JSON holds them.
struct NoteType
{
    qint64 id = 0;
    QByteArray modelsJson;
};
NoteType builtInNoteType(const QString &styleSheet, qint64 deck, qint64 nowSeconds,
                         bool includeQuestion = false, const QString &topicid = {});

// The note type id of a chosen note-type text (the `models` JSON of another collection): its
// lowest numeric key. Fails on text that is not a JSON object with such a key.
Result<qint64> noteTypeIdOfModels(const QByteArray &modelsJson);
// The field names of that note type, in field order.
QStringList fieldNamesOfModels(const QByteArray &modelsJson);

// The tags column: a blank, then every distinct tag without its "#" and followed by a blank.
QString tagsText(const QStringList &hashtags);
// The fields of a chosen note type: one value per mapping entry, each the card parts named by
// the entry (";"-separated "#NoteTitle", "#NoteExcerpt", ...) one after the other, joined by
// the unit separator.
QString fieldsFromMapping(const QVariantMap &cardParts, const QStringList &fieldsMap);

// A text as a field may hold it: without the unit separator that joins the fields, nor any
// other ASCII control character but line feed and tab (the importer drops them as well).
QString fieldText(QString text);

// A field's text as the collection keeps it for duplicate checks: each picture's
// file name between blanks, tags, comments, style and script blocks removed, character
// references decoded, no-break spaces as blanks. Line ends and tabs stay.
QString plainField(const QString &html);
// A field's text as the collection sorts by it: its plain text with every run of breaks
// (line ends, <br>, the edges of paragraphs, blocks, lists, list items and table cells) one
// blank, trimmed, so the words on either side of a break stay apart.
QString sortText(const QString &html);
// Field `index` (0 the first) of `flds` as the collection sorts by it, empty past the last
// field.
QString sortField(const QString &flds, int index = 0);
// The first field of `flds` as the flashcard program checks it for duplicates: its plain text
// as the program strips it (a <br> gone, line ends kept).
QString checksumField(const QString &flds);
// The checksum of a plain text: its SHA-1's first 8 hex digits as a number. The collection's
// checksum is that of the first field's plain text, whatever field it sorts by.
qint64 fieldChecksum(const QString &plainText);
// The field a chosen note type sorts by ("sortf"); 0 when it names none.
int sortFieldOfModels(const QByteArray &modelsJson);

struct Row
{
    QString guid;
    QString flds;
    QString tags;
    qint64 modSeconds = 0;
};

struct Collection
{
    qint64 deckId = 0;
    QString deckName;
    qint64 noteTypeId = 0;
    QByteArray modelsJson;
    qint64 nowSeconds = 0;
    qint64 firstId = 0; // the first note id; its card takes the next number
    int sortField = 0;  // the note type's field that the sort field holds
};

// Writes the database at `path` (replacing what is there) in one transaction. Answers the
// number of rows that could not be written.
Result<int> write(const QString &path, const Collection &collection, const QList<Row> &rows);

// The same, row by row as the rows are made: a thread of its own opens the database and
// writes each row added (in their order) while the caller makes the next ones. finish()
// waits for every row and answers as write() does; a writer let go unfinished finishes.
class Writer
{
public:
    Writer(QString path, Collection collection);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void add(Row row);
    // No row is added after it: the rows not yet handed over go to the thread, which commits
    // them and makes the indexes without waiting to be asked (see waitCommitted).
    void endRows();
    // Waits until every row added is committed and answers the file's size then (or after an
    // index made since, which leaves the bytes before it as they are); 0 when the
    // rows could not be committed, or when no thread writes them (finish() then does). The
    // indexes made after the rows change the first page and add pages after the rows', so the
    // bytes from 64 KiB up to that size are as the finished file holds them. No row is added
    // after it.
    qint64 waitCommitted();
    // After waitCommitted(): waits until the file has grown past `size` by an index made (whose
    // pages, and those before them from 64 KiB up, the indexes after it leave as they are), or
    // until no index will come; answers the size then, `size` once none grew it.
    qint64 waitGrown(qint64 size);
    Result<int> finish();

private:
    // Rows handed to the thread at a time; the last of them are written after the last card
    // is made, while the package waits.
    static constexpr size_t kBatch = 64;
    void handOver(bool finished);

    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::vector<Row> m_batch; // added, not yet handed to the thread
    std::future<Result<int>> m_done;
    bool m_deferred = false; // no thread: the rows are written by finish()
    int m_sortField = 0;
};

} // namespace AnkiCollection
