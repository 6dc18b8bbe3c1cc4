// SPDX-License-Identifier: AGPL-3.0-or-later
// Presence tests (one object id at most, no values), small id lists and the paged text search
// over notes. The flag word is tested with decimal masks: hidden is the sign bit, toc 16384,
// mapSketch 8192, annotation 536870912.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>

#include <QRegularExpression>
#include <QSet>

using dbquery::asNotes;
using dbquery::kBookNote;

namespace {

// Two ways to count as visible: neither sign bit nor 16384 set, or 8192 set on a note that has no
// startpage but has notes. The second overrides the first: zindex 24576 (16384 + 8192) fails the
// first half and still passes when startpage is nil and notes is not. The outer parentheses let
// other conditions be joined in front with "and".
const QString kVisibleNote = QStringLiteral("((zindex >= 0 and (zindex & 16384) == 0) or ((zindex "
                                            "& 8192) != 0 and startpage = nil and notes != nil))");

} // namespace

// Splits user text into search words: backslashes become spaces and double quotes single
// quotes (the words are bound as values, so this only keeps the words users type today
// matching what they matched before), then the text is split at white space.
QStringList QlModelTool::searchTokens(const QString &text)
{
    QString cleaned = text;
    cleaned.replace(QLatin1Char('\\'), QLatin1Char(' '));
    cleaned = cleaned.trimmed();
    cleaned.replace(QLatin1Char('"'), QLatin1Char('\''));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Skipping empty parts makes blank text give an empty list, so searchNoteRequest then adds no
    // text condition at all.
    return cleaned.split(space, Qt::SkipEmptyParts);
}

// Answers by fetching at most one matching id, so no note or book record is built. The args fill
// the %@ marks of the format in order. False also covers a tool without a context.
bool QlModelTool::exists(const QString &entity, const QString &format, const QVariantList &args)
{
    if (!managedObjectContext())
        return false;
    store::FetchRequest request = dbquery::request(entity, format, args);
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}

bool QlModelTool::hasTopic(const QString &topicid)
{
    return exists(QStringLiteral("Topic"), QStringLiteral("topicid = %@"), {topicid});
}

// Matches the id against both stored forms, so a caller may hold either. Only a null string is
// turned away here; an empty, non-null one still goes to the query.
bool QlModelTool::hasBook(const QString &md5)
{
    return !md5.isNull() &&
           exists(QStringLiteral("Book"), QStringLiteral("md5 = %@ or md5long = %@"), {md5, md5});
}

bool QlModelTool::hasBookConfig(const QString &md5)
{
    return !md5.isNull() && exists(QStringLiteral("BookConfig"),
                                   QStringLiteral("md5 = %@ or md5long = %@"), {md5, md5});
}

bool QlModelTool::hasNotesInTopic(const QString &topicid)
{
    return !topicid.isNull() && exists(kBookNote, QStringLiteral("topicid = %@"), {topicid});
}

bool QlModelTool::hasNotesNotHiddenInTopics(const QStringList &topicids)
{
    // An empty list names no topic, so the answer is false without a query.
    if (topicids.isEmpty())
        return false;
    return exists(kBookNote, QStringLiteral("topicid in %@ and ") + kVisibleNote,
                  {dbquery::listValue(topicids)});
}

// A document id under 32 characters, null included, answers false at once. Notes may carry the id
// as given or its short identity, so both are compared.
bool QlModelTool::hasNotesBookmd5(const QString &topicid, const QString &bookmd5)
{
    if (topicid.isNull() || bookmd5.size() < 32)
        return false;
    return exists(kBookNote, QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@)"),
                  {topicid, bookmd5, QlDocIdentity::shortIdentity(bookmd5)});
}

namespace {

// The sign bit must be set and 536870912, 8192 and 16384 all clear. The summed mask has two
// separate bits, so either one makes the result non-zero: -2147483648 passes, -2147475456 (the
// same plus 8192) does not. This is not the opposite of kVisibleNote: zindex 16384 matches
// neither. The noteid mark comes last, so the excluded id must be the last argument.
const QString kHiddenOnly = QStringLiteral(
    "zindex < 0 and (zindex & (536870912+8192)) == 0 and (zindex & 16384) == 0 and noteid != %@");

} // namespace

bool QlModelTool::hasNotesHiddenBookmd5ExcludeNote(const QString &topicid, const QString &bookmd5,
                                                   const QString &excludeNoteid)
{
    if (topicid.isNull())
        return false;
    // A null document id widens the test to the whole topic instead of failing it.
    if (bookmd5.isNull())
        return exists(kBookNote, QStringLiteral("topicid = %@ and ") + kHiddenOnly,
                      {topicid, excludeNoteid});
    return exists(kBookNote,
                  QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@) and ") +
                      kHiddenOnly,
                  {topicid, bookmd5, QlDocIdentity::shortIdentity(bookmd5), excludeNoteid});
}

// Shares the query above, so a null bookmd5 asks about the whole topic here too.
bool QlModelTool::hasNotesHiddenBookmd5(const QString &topicid, const QString &bookmd5)
{
    return hasNotesHiddenBookmd5ExcludeNote(topicid, bookmd5, QString());
}

// Returns the ids of the books found, not the ids passed in: a book with an md5long is reported by
// it even when its md5 was what matched.
QSet<QString> QlModelTool::checkBooks(const QStringList &md5s)
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("Book"), QStringLiteral("md5long in %@ or md5 in %@"),
                         {dbquery::listValue(md5s), dbquery::listValue(md5s)});
    request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
    QSet<QString> found;
    for (const QVariantMap &row : fetchRows(request)) {
        const QString md5long = row.value(QStringLiteral("md5long")).toString();
        found.insert(md5long.isEmpty() ? row.value(QStringLiteral("md5")).toString() : md5long);
    }
    return found;
}

// The sort and limit pick the most recently visited books, but the result follows the order of
// md5s. With a, b, c last visited at 1, 5, 9 and maxCount 2, the rows come as c, b and the result
// is b, c.
QStringList QlModelTool::fetchLastVisitMacCount(const QStringList &md5s, int maxCount)
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("Book"), QStringLiteral("md5long in %@ or md5 in %@"),
                         {dbquery::listValue(md5s), dbquery::listValue(md5s)});
    request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    request.setFetchLimit(qMax(0, maxCount));
    QSet<QString> recent;
    for (const QVariantMap &row : fetchRows(request)) {
        const QString md5long = row.value(QStringLiteral("md5long")).toString();
        recent.insert(md5long.isEmpty() ? row.value(QStringLiteral("md5")).toString() : md5long);
    }
    QStringList result;
    for (const QString &md5 : md5s) {
        if (recent.contains(md5))
            result << md5;
    }
    return result;
}

// Gives the topics that have at least one note matching kVisibleNote; grouping yields one row per
// topic instead of one per note.
QStringList QlModelTool::topicIdsForNoteHidden()
{
    store::FetchRequest request = dbquery::request(kBookNote, kVisibleNote);
    request.setPropertiesToFetch({QStringLiteral("topicid")});
    request.setPropertiesToGroupBy({QStringLiteral("topicid")});
    return dbquery::column(fetchRows(request), QStringLiteral("topicid"));
}

QStringList QlModelTool::getNoteIdsExcludeArr(const QString &topicid, const QStringList &excluded)
{
    store::FetchRequest request =
        dbquery::request(kBookNote, QStringLiteral("topicid = %@ and not (noteid in %@)"),
                         {topicid, dbquery::listValue(excluded)});
    request.setPropertiesToFetch({QStringLiteral("noteid")});
    return dbquery::column(fetchRows(request), QStringLiteral("noteid"));
}

// Finds the document's notes that belong to no topic, under either id its book record holds.
// Without a book record the list is empty.
QList<QlBookNote *> QlModelTool::getTOCNotes(const QString &md5)
{
    QlBook *book = getBookFromMd5(md5);
    if (!book)
        return {};
    return asNotes(fetchRecords(dbquery::request(
        kBookNote, QStringLiteral("(bookmd5 = %@ or bookmd5 = %@) and topicid = nil"),
        {book->md5(), book->md5real()})));
}

QList<QlBookNote *> QlModelTool::getNotesHiddenBookmd5ExcludeNote(const QString &topicid,
                                                                  const QString &bookmd5,
                                                                  const QString &excludeNoteid)
{
    // Stricter than hasNotesHiddenBookmd5ExcludeNote: a null or short document id gives an empty
    // list here, not the whole topic.
    if (topicid.isNull() || bookmd5.size() < 32)
        return {};
    return asNotes(fetchRecords(dbquery::request(
        kBookNote,
        QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@) and ") + kHiddenOnly,
        {topicid, bookmd5, QlDocIdentity::shortIdentity(bookmd5), excludeNoteid})));
}

// Newest by note_date; null when the topic has no notes, so callers must check.
QlBookNote *QlModelTool::newestNote(const QString &topicid)
{
    store::FetchRequest request =
        dbquery::request(kBookNote, QStringLiteral("topicid = %@"), {topicid});
    request.setSortDescriptors({{QStringLiteral("note_date"), false}});
    request.setFetchLimit(1);
    const QList<QlBookNote *> notes = asNotes(fetchRecords(request));
    return notes.isEmpty() ? nullptr : notes.first();
}

// Clauses and args grow side by side, and each %@ needs its value at the same position. "red fox"
// in one topic with includingNoBook false binds 3 + 3 + 1 + 1 = 8 values.
store::FetchRequest QlModelTool::searchNoteRequest(const QString &text, const QString &topicid,
                                                   int offset, int maxCount, bool includingNoBook)
{
    store::FetchRequest books(QStringLiteral("Book"));
    books.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
    const QList<QVariantMap> bookRows = fetchRows(books);
    const QStringList docs = dbquery::column(bookRows, QStringLiteral("md5")) +
                             dbquery::column(bookRows, QStringLiteral("md5long"));

    QStringList clauses;
    QVariantList args;
    // Every word must be found, but each may be in a different one of the three columns; [cd]
    // ignores case and diacritics.
    for (const QString &token : searchTokens(text)) {
        clauses << QStringLiteral("(notetitle contains[cd] %@ or highlight_text contains[cd] %@ or "
                                  "notes_text contains[cd] %@)");
        args << token << token << token;
    }
    // One of these two branches always adds a clause, so the joined condition is never empty, even
    // for blank text.
    if (!topicid.isNull()) {
        clauses << QStringLiteral("topicid = %@");
        args << topicid;
    } else {
        QStringList live;
        for (const QVariantMap &row : getTopicsInfo({QStringLiteral("topicid")}))
            live << row.value(QStringLiteral("topicid")).toString();
        clauses << QStringLiteral("topicid in %@");
        args << dbquery::listValue(live);
    }
    // Notes of documents still in the library; with includingNoBook also those of removed
    // documents and those made without one (bookmd5 nil, as scripts create them).
    if (!includingNoBook) {
        clauses << QStringLiteral("bookmd5 in %@");
        args << dbquery::listValue(docs);
    }
    store::FetchRequest request =
        dbquery::request(kBookNote, clauses.join(QStringLiteral(" and ")), args);
    // The order is fixed before paging: offset 20 with maxCount 10 gives the 21st to 30th newest
    // by highlight_date. Negative values are raised to 0.
    request.setSortDescriptors({{QStringLiteral("highlight_date"), false}});
    request.setFetchOffset(qMax(0, offset));
    request.setFetchLimit(qMax(0, maxCount));
    return request;
}

QList<QlBookNote *> QlModelTool::searchNoteTopicidOffsetMaxcnt(const QString &text,
                                                               const QString &topicid, int offset,
                                                               int maxCount)
{
    return searchNoteTopicidOffsetMaxcntIncludingNoBook(text, topicid, offset, maxCount, false);
}

QList<QlBookNote *> QlModelTool::searchNoteTopicidOffsetMaxcntIncludingNoBook(
    const QString &text, const QString &topicid, int offset, int maxCount, bool includingNoBook)
{
    // Checked first because building the request already runs a fetch for the books.
    if (!managedObjectContext())
        return {};
    return asNotes(
        fetchRecords(searchNoteRequest(text, topicid, offset, maxCount, includingNoBook)));
}

QList<QVariantMap> QlModelTool::searchNoteTopicidOffsetMaxcntIncludingNoBookAsID(
    const QString &text, const QString &topicid, int offset, int maxCount, bool includingNoBook)
{
    if (!managedObjectContext())
        return {};
    store::FetchRequest request =
        searchNoteRequest(text, topicid, offset, maxCount, includingNoBook);
    // Narrows only the columns; filter, order and page stay those of the record search, so both
    // return matching pages.
    request.setPropertiesToFetch({dbquery::kObjectID, QStringLiteral("noteid")});
    return fetchRows(request);
}
