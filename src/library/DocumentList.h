// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The documents pane's list without widgets: the notebook records of the listed documents put
// in display order (one identity form per document, a sort key per document, the current
// notebook first within its document), grouped into one item per document; the names a user
// may give documents and folders; the file-type badge of a document. Plain functions.

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

namespace doclist {

enum Sort { Recent = 0, Name = 1 };

// One listed document: the index of its first notebook record and how many it has.
struct Item
{
    QString localbookmd5;
    int offset = 0;
    int count = 0;
    friend bool operator==(const Item &, const Item &) = default;
};

// One notebook record of the list, as the pane's search reads it.
struct Record
{
    QString topicid;
    QString localbookmd5;
    QDateTime lastvisit;
};

// A document row and a reading-state row, as the sort reads them.
struct BookRow
{
    QString md5;
    QString md5long;
    QString file;
    QDateTime lastvisit;
};
struct ConfigRow
{
    QString md5;
    QString md5long;
    QString title;
};

// What the order is made from.
struct SortInput
{
    int sort = Recent;
    QString currentTopic;    // its record sorts first within its document
    QString currentDocument; // counts as visited now under "Recent"
    QDateTime now;
    QList<BookRow> books;
    QList<ConfigRow> configs; // only read by "Name"
};

// Gives every record of one document the same identity string: records sorted by identity,
// neighbours naming one document take the later one's form.
void unifyIdentities(QList<Record> &records);

// Sorts notebook records for display: documents by their key (documents without a key last),
// then by identity, so a document's records stay together; within a document the current
// notebook first, then the latest visit. A total order, applied stably.
void sortRecords(QList<Record> &records, const SortInput &input);

// The items of sorted records; `kept` receives the records, which the offsets index.
QList<Item> group(QList<Record> records, QList<Record> *kept);

// A typed name with colons, slashes, backslashes, line breaks and control characters removed.
QString cleanName(const QString &name);
// The nine characters a file name may not carry here removed: / \ ? % * | " < >
QString sanitizeFileNameString(const QString &name);
// The file name a document gets for a new name: the name without what follows its last dot,
// with the file's own extension.
QString renamedFileName(const QString &sanitizedName, const QString &currentFile);

// The text and fill of a document's file-type badge (before the theme's blend).
struct Badge
{
    QString text;
    QColor fill;
};
Badge formatBadge(const QString &file, const QSet<QString> &videoExtensions);

} // namespace doclist
