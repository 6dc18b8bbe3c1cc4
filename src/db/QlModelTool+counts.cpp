// SPDX-License-Identifier: AGPL-3.0-or-later
// Counts of a notebook's notes on a document, excerpt lists, references from flashcards and
// reference notes, the text of a card deck and the lookup of notes by title.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/store/Context.h>
#include <platform/text/EmojiDetection.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using dbquery::kBookNote;

namespace {

using dbquery::kNoteid;
// Field in which a card or reference note stores the noteid of the note it points to. The queries
// and rows below both use this name.
const QString kEver = QStringLiteral("evernoteid");
// Takes three arguments in the order docArgs gives them: topic, identity, short identity. The
// parentheses around the "or" matter because callers append " and ..." conditions, which would
// otherwise bind to the second bookmd5 test only.
const QString kOnDoc = QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@)");

// The identity and its older 32-character form (the id twice when it is shorter).
QVariantList docArgs(const QString &topicid, const QString &bookmd5)
{
    return {topicid, bookmd5, QlDocIdentity::shortIdentity(bookmd5)};
}

bool isTrimChar(char32_t c)
{
    // The range 0x2460 to 0x24FF holds the enclosed numbers and letters, so "① Intro" trims to
    // "Intro". isSeparator leaves that range out, so inside a title such a sign counts as part of
    // a word.
    return QChar::isSpace(c) || QChar::isPunct(c) || (c >= 0x2460 && c <= 0x24FF);
}

bool isSeparator(char32_t c)
{
    return QChar::isSpace(c) || QChar::isPunct(c);
}

bool isNumbering(char32_t c)
{
    static const QString chinese = QStringLiteral("一二三四五六七八九十百〇零");
    // The bound is tested before the cast, since narrowing would fold a high code point onto a low
    // one: 0x14E00 would become 0x4E00, which is 一.
    return QChar::isDigit(c) || (c < 0x10000 && chinese.contains(QChar(char16_t(c))));
}

QList<char32_t> codes(const QString &text)
{
    // Works in whole code points, so a surrogate pair is one element. Indices into this list are
    // therefore not positions in the QString.
    const QList<uint> v = text.toUcs4();
    return QList<char32_t>(v.begin(), v.end());
}

QString fromCodes(const QList<char32_t> &c, qsizetype from, qsizetype to)
{
    // The range is half open: to is not included, and from equal to to gives an empty string.
    return QString::fromUcs4(c.constData() + from, to - from);
}

template<typename Pred>
QString trimBy(const QString &text, Pred pred)
{
    const QList<char32_t> c = codes(text);
    qsizetype a = 0;
    qsizetype b = c.size();
    while (a < b && pred(c.at(a)))
        ++a;
    // Testing b > a stops the second loop at the point the first one reached, so text made up only
    // of dropped characters ends as an empty range.
    while (b > a && pred(c.at(b - 1)))
        --b;
    return fromCodes(c, a, b);
}

// Drops, at both ends, whole emoji sequences and the characters titles are trimmed of.
QString trimEmojiAndTrimChars(const QString &text, const QList<Emoji::Range> &emoji)
{
    // One flag per UTF-16 unit. The ranges must have been computed on this same text, because
    // their locations index straight into the list.
    QList<bool> inEmoji(text.size(), false);
    for (const Emoji::Range &r : emoji)
        for (qsizetype i = r.location; i < r.location + r.length; ++i)
            inEmoji[i] = true;
    // Tells whether the character at i goes, and reports its width in UTF-16 units. The emoji flag
    // is tested first, so joiners and modifiers inside a sequence go with it, whatever isTrimChar
    // says of them.
    auto dropAt = [&](qsizetype i, qsizetype *width) {
        *width = text.at(i).isSurrogate() ? 2 : 1;
        if (inEmoji.at(i))
            return true;
        const char32_t c = *width == 2 && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        return isTrimChar(c);
    };
    qsizetype a = 0;
    qsizetype b = text.size();
    qsizetype w = 1;
    while (a < b && dropAt(a, &w))
        a += text.at(a).isHighSurrogate() ? w : 1;
    while (b > a) {
        qsizetype at = b - 1;
        // Steps back to the high half, so that dropAt sees the whole pair and the cut never splits
        // it. The at > a test keeps the step inside what the first loop left.
        if (at > a && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
            --at;
        if (!dropAt(at, &w))
            break;
        b = at;
    }
    return text.mid(a, b - a);
}

// One part of a title as title links compare it: trimmed, emoji runs at both ends dropped,
// a leading number ("1.", "三、") dropped.
QString titleKey(const QString &part)
{
    QString text = trimBy(part, isTrimChar);
    // Nothing but spaces, punctuation or enclosed numbers gives an empty key, which
    // getNotesByTitleInTopics skips.
    if (text.isEmpty())
        return text;
    if (const QList<Emoji::Range> emoji = Emoji::emojiRanges(text); !emoji.isEmpty()) {
        const QString stripped = trimEmojiAndTrimChars(text, emoji);
        // A title made only of emoji would strip to nothing, so it keeps them as its key. The
        // second trim clears what the removed emoji had shielded.
        if (!stripped.isEmpty())
            text = trimBy(stripped, isTrimChar);
    }
    const QList<char32_t> c = codes(text);
    qsizetype i = 0;
    // Walks word by word past words that are pure numbering. For "1. Intro" the word "1" is
    // skipped, then ". ", and "Intro" starts the key. "2nd law" stays whole, since its first word
    // holds more than digits.
    while (i < c.size()) {
        while (i < c.size() && isSeparator(c.at(i)))
            ++i;
        qsizetype end = i;
        while (end < c.size() && !isSeparator(c.at(end)))
            ++end;
        if (i >= c.size())
            break;
        qsizetype first = i;
        while (first < end && isNumbering(c.at(first)))
            ++first;
        if (first < end) {
            // The first word that is more than numbering starts the text.
            return i > 0 ? fromCodes(c, i, c.size()) : text;
        }
        i = end;
    }
    // Reached when every word is numbering: a title such as "2024" keeps its digits instead of
    // ending with an empty key.
    return text;
}

} // namespace

QList<QVariantMap> QlModelTool::fetchNotesInfoBookmd5ExcludeTOCExcludeAnnotation(
    const QString &topicid, const QString &bookmd5, bool excludeTOC, bool excludeAnnotation)
{
    if (!managedObjectContext() || topicid.isNull() || bookmd5.isNull())
        return {};
    // Collects the optional conditions as text. They carry no placeholders, so the argument list
    // stays the same for each combination of flags.
    QString rest;
    if (excludeTOC)
        rest += QStringLiteral(" and (zindex & 16384) == 0");
    // With the flag set, a note with either bit is left out. Without it, such a note still needs a
    // non-nil notes field: zindex 8192 with notes nil is dropped in both cases, with notes present
    // only when excludeAnnotation is true.
    if (excludeAnnotation)
        rest += QStringLiteral(" and (zindex & (536870912+8192)) == 0");
    else
        rest += QStringLiteral(" and not ((zindex & (536870912+8192)) != 0 and notes == nil)");
    // Applies whatever the flags are: a note with a negative zindex counts only if it has a
    // startpage.
    rest += QStringLiteral(" and not (zindex < 0 and startpage = nil)");
    store::FetchRequest request =
        dbquery::request(kBookNote, kOnDoc + rest, docArgs(topicid, bookmd5));
    // Rows carry just these four fields; a caller that needs another must have it added here.
    request.setPropertiesToFetch({kNoteid, QStringLiteral("zindex"), QStringLiteral("groupnoteid"),
                                  QStringLiteral("startpage")});
    return fetchRows(request);
}

qint64 QlModelTool::getNoteCountBookmd5ExcludeTOCExcludeAnnotation(const QString &topicid,
                                                                  const QString &bookmd5,
                                                                  bool excludeTOC,
                                                                  bool excludeAnnotation)
{
    // Counts the rows of the list method, so the number and the list cannot drift apart when the
    // conditions change. Null arguments give 0.
    return fetchNotesInfoBookmd5ExcludeTOCExcludeAnnotation(topicid, bookmd5, excludeTOC,
                                                            excludeAnnotation)
        .size();
}

bool QlModelTool::hasHighlightedNoteIdsBookmd5(const QString &topicid, const QString &bookmd5)
{
    if (!managedObjectContext() || topicid.isNull() || bookmd5.isNull())
        return false;
    store::FetchRequest request = dbquery::request(
        kBookNote, kOnDoc + QStringLiteral(" and (highlight_text != nil or highlight_pic != nil)"),
        docArgs(topicid, bookmd5));
    // One hit settles the question, so the search stops there.
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}

QList<QVariantMap> QlModelTool::getHighlightedNoteIdsBookmd5(const QString &topicid,
                                                            const QString &bookmd5)
{
    if (!managedObjectContext() || topicid.isNull() || bookmd5.isNull())
        return {};
    // Uses the same condition as hasHighlightedNoteIdsBookmd5; change the two together, or the
    // yes/no answer and the list will disagree.
    store::FetchRequest request = dbquery::request(
        kBookNote, kOnDoc + QStringLiteral(" and (highlight_text != nil or highlight_pic != nil)"),
        docArgs(topicid, bookmd5));
    request.setPropertiesToFetch({kNoteid, QStringLiteral("startpage")});
    // startpage is the sole sort key, so excerpts on the same page come in no promised order.
    request.setSortDescriptors({{QStringLiteral("startpage"), true}});
    return fetchRows(request);
}

qint64 QlModelTool::getNoteCount(const QString &topicid)
{
    if (!managedObjectContext())
        return 0;
    // Only a null topicid asks for the total. An empty string that is not null is looked up like
    // any other id.
    if (!topicid.isNull())
        return fetchCount(dbquery::request(kBookNote, QStringLiteral("topicid = %@"), {topicid}));
    // The total covers topics without a historydate; notes whose topicid belongs to no such topic
    // are not counted.
    store::FetchRequest live =
        dbquery::request(QStringLiteral("Topic"), QStringLiteral("historydate = nil"));
    live.setPropertiesToFetch({QStringLiteral("topicid")});
    const QStringList ids = dbquery::column(fetchRows(live), QStringLiteral("topicid"));
    return fetchCount(
        dbquery::request(kBookNote, QStringLiteral("topicid in %@"), {dbquery::listValue(ids)}));
}

QStringList QlModelTool::getBookListOfTopic(const QString &topicid)
{
    if (!managedObjectContext() || topicid.isNull())
        return {};
    // Saves pending changes before the grouped fetch reads the store, so this getter has a side
    // effect: calling it writes what the caller has changed so far.
    savedb();
    store::FetchRequest request =
        dbquery::request(kBookNote, QStringLiteral("topicid = %@"), {topicid});
    request.setPropertiesToFetch({QStringLiteral("bookmd5")});
    // Grouping returns one row per document, however many notes the topic has on it.
    request.setPropertiesToGroupBy({QStringLiteral("bookmd5")});
    return dbquery::column(fetchRows(request), QStringLiteral("bookmd5"));
}

bool QlModelTool::hasDeckRefBookmd5(const QString &topicid, const QString &bookmd5)
{
    if (!managedObjectContext() || topicid.isNull())
        return false;
    const QString plain = QStringLiteral(" and (zindex & (536870912+8192)) = 0 and groupnoteid = nil");
    // An empty or null bookmd5 widens the search to the whole topic, unlike the excerpt methods
    // above, which return nothing for null.
    store::FetchRequest notes =
        bookmd5.isEmpty()
            ? dbquery::request(kBookNote, QStringLiteral("topicid = %@") + plain, {topicid})
            : dbquery::request(kBookNote, kOnDoc + plain, docArgs(topicid, bookmd5));
    notes.setPropertiesToFetch({kNoteid});
    const QStringList ids = dbquery::column(fetchRows(notes), kNoteid);
    if (ids.isEmpty())
        return false;
    // Second step: looks for a card (bit 32768) whose evernoteid is one of the collected notes.
    // There is no topic condition, because the cards may live in another topic.
    store::FetchRequest cards = dbquery::request(
        kBookNote, QStringLiteral("evernoteid in %@ and (zindex & 32768) != 0"),
        {dbquery::listValue(ids)});
    cards.setFetchLimit(1);
    return !fetchIds(cards).isEmpty();
}

QList<QVariantMap> QlModelTool::getCardsAssociatedWithNotes(const QStringList &noteids)
{
    if (!managedObjectContext() || noteids.isEmpty())
        return {};
    // Searches all topics. In each row noteid is the card and evernoteid the note it was asked
    // about, and one note can appear in several rows.
    store::FetchRequest request = dbquery::request(
        kBookNote, QStringLiteral("evernoteid in %@ and (zindex & 32768) != 0"),
        {dbquery::listValue(noteids)});
    request.setPropertiesToFetch({kNoteid, kEver});
    return fetchRows(request);
}

void QlModelTool::clearAllNotReferenced(const QString &topicid)
{
    store::Context *context = managedObjectContext();
    // This guard matters more than in the read methods, as what follows deletes records.
    if (!context || topicid.isNull())
        return;
    // Record fetches see the unsaved changes the caller just made (kept highlights).
    const QList<store::Record *> notes =
        fetchRecords(dbquery::request(kBookNote, QStringLiteral("topicid = %@"), {topicid}));
    const qint32 kindMask = qint32(536870912 + 8192);
    QStringList candidates;
    for (store::Record *r : notes) {
        const qint32 z = qint32(r->valueForKey(QStringLiteral("zindex")).toLongLong());
        // Only ungrouped notes with neither kindMask bit can be found as referenced. An ungrouped
        // note with one of those bits never enters the set and is deleted below.
        if (r->valueForKey(QStringLiteral("groupnoteid")).toString().isEmpty() && !(z & kindMask))
            candidates << r->valueForKey(kNoteid).toString();
    }
    QSet<QString> referenced;
    for (const QVariantMap &card : getCardsAssociatedWithNotes(candidates))
        referenced.insert(card.value(kEver).toString());
    for (store::Record *r : notes) {
        const QString group = r->valueForKey(QStringLiteral("groupnoteid")).toString();
        // A grouped note shares the fate of the note its groupnoteid names. If a card refers to A,
        // then A stays and so does B with groupnoteid A; without that card both go.
        const QString key = group.isEmpty() ? r->valueForKey(kNoteid).toString() : group;
        if (!referenced.contains(key))
            context->deleteObject(r);
    }
}

void QlModelTool::replaceAllReferenceNewNoteId(const QString &oldId, const QString &newId)
{
    if (!managedObjectContext() || oldId.isNull())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The list is complete before the first change, so rewriting evernoteid in the loop cannot
    // alter which notes are visited.
    const QList<store::Record *> refs =
        fetchRecords(dbquery::request(kBookNote, QStringLiteral("evernoteid = %@"), {oldId}));
    for (store::Record *r : refs) {
        auto *note = dynamic_cast<QlBookNote *>(r);
        if (!note)
            continue;
        // Unresolved first, so the date is the note's own and not written into its target.
        note->closeReference();
        note->setEvernoteid(newId);
        note->setNote_date(now);
    }
}

void QlModelTool::replaceAllReferenceFromCloneMap(const QHash<QString, QStringList> &cloneMap)
{
    if (!managedObjectContext() || cloneMap.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // All keys go into one query, and each note found is handled once. With A mapped to B and B to
    // C, a note pointing to A ends at B, not at C.
    const QStringList keys = cloneMap.keys();
    const QList<store::Record *> refs = fetchRecords(dbquery::request(
        kBookNote, QStringLiteral("evernoteid in %@"), {dbquery::listValue(keys)}));
    for (store::Record *r : refs) {
        auto *note = dynamic_cast<QlBookNote *>(r);
        if (!note)
            continue;
        // The old target has to be read before setEvernoteid overwrites it. A key with an empty
        // list leaves its notes and their dates untouched.
        const QStringList ids = cloneMap.value(note->primitiveValue(kEver).toString());
        if (ids.isEmpty())
            continue;
        note->closeReference();
        // With several clones the first wins: A mapped to [B, C] sends each reference to B.
        note->setEvernoteid(ids.first());
        note->setNote_date(now);
    }
}

QString QlModelTool::getDeckText(const QString &topicid)
{
    if (!managedObjectContext() || topicid.isNull())
        return {};
    store::FetchRequest deck =
        dbquery::request(kBookNote, QStringLiteral("topicid = %@"), {topicid});
    deck.setPropertiesToFetch({kNoteid, kEver});
    QStringList targets = dbquery::column(fetchRows(deck), kEver);
    // Follows one more hop: where a target itself points to another note, that note's text is
    // taken in too. Longer chains are not followed.
    targets += dbquery::column(getNotesInfoFromIds(targets), kEver);
    if (targets.isEmpty())
        return {};
    // Asking by a set of ids yields a note's text once, even when several cards share it. No sort
    // is set, so the lines need not follow the order of the deck.
    store::FetchRequest texts = dbquery::request(kBookNote, QStringLiteral("noteid in %@"),
                                                 {dbquery::listValue(targets)});
    texts.setPropertiesToFetch({kNoteid, QStringLiteral("notes_text")});
    return dbquery::column(fetchRows(texts), QStringLiteral("notes_text"))
        .join(QLatin1Char('\n'));
}

QString QlModelTool::titleLinkKey(const QString &part)
{
    // Gives other code the same key the title lookup computes, so both sides of a comparison are
    // normalised alike.
    return titleKey(part);
}

QList<QlBookNote *> QlModelTool::getNotesByTitleInTopics(const QString &text,
                                                         const QStringList &topicids)
{
    if (text.isEmpty() || !managedObjectContext())
        return {};
    // Reference notes in the topics can point to notes elsewhere; their targets are searched as
    // well.
    const QStringList referred = dbquery::column(getRefNotesInTopics(topicids), kEver);
    const QString tail = QStringLiteral(
        " and groupnoteid = nil and (zindex & (536870912+8192+16384+32768)) == 0 and zindex >= 0");
    // The contains test is only a coarse filter in the store, and the loop below decides. The text
    // is used as given, so callers should pass a key from titleLinkKey or a full title.
    store::FetchRequest request =
        referred.isEmpty()
            ? dbquery::request(kBookNote,
                               QStringLiteral("notetitle contains[c] %@ and topicid in %@") + tail,
                               {text, dbquery::listValue(topicids)})
            : dbquery::request(
                  kBookNote,
                  QStringLiteral("notetitle contains[c] %@ and (topicid in %@ or noteid in %@)") +
                      tail,
                  {text, dbquery::listValue(topicids), dbquery::listValue(referred)});
    request.setPropertiesToFetch({dbquery::kObjectID, QStringLiteral("notetitle")});
    QList<QlBookNote *> result;
    for (const QVariantMap &row : fetchRows(request)) {
        const QString title = row.value(QStringLiteral("notetitle")).toString();
        bool match = false;
        // Splits at the ASCII and the full-width semicolon. "1. Intro; 2. Scope" gives the keys
        // "Intro" and "Scope", so the text "scope" matches.
        static const QRegularExpression split(QStringLiteral("[;；]"));
        for (const QString &part : title.split(split)) {
            const QString key = titleKey(part);
            if (!key.isEmpty() && key.compare(text, Qt::CaseInsensitive) == 0) {
                match = true;
                break;
            }
        }
        // Catches text that equals the full title but no key, such as "1. Intro", whose key is
        // just "Intro".
        if (!match)
            match = title.compare(text, Qt::CaseInsensitive) == 0;
        if (!match)
            continue;
        // Records are loaded only for titles that matched; one that is gone or of another type is
        // left out.
        if (auto *note = dynamic_cast<QlBookNote *>(
                getObjectByID(row.value(dbquery::kObjectID).value<store::ObjectId>())))
            result << note;
    }
    return result;
}
