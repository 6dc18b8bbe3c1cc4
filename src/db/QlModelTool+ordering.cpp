// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes of one notebook in the shapes the panes ask for, and the notebook's note tree put
// into reading order or creation order.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "QlPageOrder_p.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

using dbquery::asNotes;
using dbquery::kBookNote;
using store::FetchRequest;

namespace {

using dbquery::kNoteid;
using dbquery::kNoteDate;
// Sets no condition besides the notebook, so notes with a negative `zindex` or a `groupnoteid`
// match too.
const QString kTopicNotes = QStringLiteral("topicid = %@");
// Leaves out notes with a negative `zindex` and those that carry a `groupnoteid`.
const QString kVisibleUnmerged = QStringLiteral("topicid = %@ and zindex >= 0 and groupnoteid = nil");
// Both bits of the mask must be clear: a `zindex` of 8193 (8192 + 1) is dropped, 1 is kept.
const QString kForScripts =
    QStringLiteral("topicid = %@ and (zindex & (536870912+8192)) == 0");

// The false in the descriptor means descending, which puts the latest `note_date` first. The note
// lists of a notebook below share this order.
FetchRequest newestFirst(const QString &format, const QVariantList &args)
{
    FetchRequest request = dbquery::request(kBookNote, format, args);
    request.setSortDescriptors({{kNoteDate, false}});
    return request;
}

// One place in a child list being sorted: the listed note and the note it sorts by.
struct Entry
{
    QlBookNote *note = nullptr;
    QlBookNote *sortNote = nullptr;
};

} // namespace

namespace pageorder {

// Gives the note whose document, page and position count when notes are compared. Ids and
// highlight dates are still read from the note itself.
QlBookNote *anchorOf(QlModelTool &, QlBookNote *note)
{
    return note ? note->noteOnBook() : nullptr;
}

// A note with no position of its own is placed by the first note below it that has one, and by
// itself if there is none. The document index comes from the notebook, so documents follow the
// notebook's order.
Place placeOf(QlModelTool &tool, QlBookNote *note, QlTopic *topic)
{
    QlBookNote *sortNote = tool.getFirstBookMarkNote(note);
    if (!sortNote)
        sortNote = note;
    return {sortNote->bookIndexfromTopic(topic), keyOf(sortNote, anchorOf(tool, sortNote))};
}

// The document index outweighs the key: index 0 comes before index 2 whatever the pages are. The
// key offers just a less-than test, so it is asked both ways, and 0 means that neither comes
// first.
int compare(const Place &a, const Place &b)
{
    if (a.bookIndex != b.bookIndex)
        return a.bookIndex < b.bookIndex ? -1 : 1;
    if (less(a.key, b.key))
        return -1;
    if (less(b.key, a.key))
        return 1;
    return 0;
}

} // namespace pageorder

QList<QlBookNote *> QlModelTool::getTopicNotes(const QString &topicid)
{
    return getTopicNotesExcludeAnno(topicid, false);
}

QList<store::ObjectId> QlModelTool::getTopicNotesAsID(const QString &topicid)
{
    return getTopicNotesAsIDExcludeAnno(topicid, false);
}

// With `excludeAnno` set, notes with a negative `zindex` or a `groupnoteid` are left out;
// otherwise the whole notebook is returned. Either way the newest comes first.
QList<QlBookNote *> QlModelTool::getTopicNotesExcludeAnno(const QString &topicid, bool excludeAnno)
{
    if (topicid.isNull())
        return {};
    return asNotes(fetchRecords(newestFirst(excludeAnno ? kVisibleUnmerged : kTopicNotes, {topicid})));
}

// Same selection and order as getTopicNotesExcludeAnno, but no note objects are loaded. Keep both
// on the same two formats so that the lists agree.
QList<store::ObjectId> QlModelTool::getTopicNotesAsIDExcludeAnno(const QString &topicid,
                                                                 bool excludeAnno)
{
    if (topicid.isNull())
        return {};
    return fetchIds(newestFirst(excludeAnno ? kVisibleUnmerged : kTopicNotes, {topicid}));
}

// Selects by two `zindex` bits alone, so unlike the list without annotations it can include notes
// with a `groupnoteid`.
QList<QlBookNote *> QlModelTool::getTopicNotesForAppleScript(const QString &topicid)
{
    if (topicid.isNull())
        return {};
    return asNotes(fetchRecords(newestFirst(kForScripts, {topicid})));
}

QList<store::ObjectId> QlModelTool::getTopicNotesForAppleScriptAsID(const QString &topicid)
{
    if (topicid.isNull())
        return {};
    return fetchIds(newestFirst(kForScripts, {topicid}));
}

// Both checks on `media_list` are needed, since an empty string isn't nil. The note must also have
// a `notes` value.
QList<QlBookNote *> QlModelTool::getTopicNotesContainsPicture(const QString &topicid)
{
    if (topicid.isNull())
        return {};
    return asNotes(fetchRecords(newestFirst(
        QStringLiteral("topicid = %@ and notes != nil and media_list != nil and media_list != \"\""),
        {topicid})));
}

namespace {

// Adds the short identity of each 64-character one, so notes stored under either form are found.
// One long identity becomes two entries; identities of other lengths stay as they are.
QStringList withShortForms(const QStringList &bookmd5s)
{
    QStringList forms = bookmd5s;
    for (const QString &md5 : bookmd5s) {
        if (md5.size() == 64)
            forms << QlDocIdentity::shortIdentity(md5);
    }
    return forms;
}

// With `onlyHighlight`, a `zindex` of zero or more passes at once, whatever its bits. A negative
// one passes only if the bits 536870912, 8192 and 16384 are all clear.
FetchRequest inBooksRequest(const QString &topicid, const QStringList &bookmd5s, bool onlyHighlight)
{
    const QString format =
        onlyHighlight
            ? QStringLiteral("topicid = %@ and bookmd5 in %@ and (zindex >= 0 or ((zindex & "
                             "(536870912+8192)) == 0 && (zindex & 16384) == 0))")
            : QStringLiteral("topicid = %@ and bookmd5 in %@");
    return newestFirst(format, {topicid, dbquery::listValue(withShortForms(bookmd5s))});
}

} // namespace

// Returns the notes newest first, except when `onlyHighlight` is set for exactly one document:
// then they come in reading order. Page numbers of different documents can't be compared, so
// several documents keep the fetch order.
QList<QlBookNote *> QlModelTool::getTopicNotesInBooksOnlyHighlight(const QString &topicid,
                                                                   const QStringList &bookmd5s,
                                                                   bool onlyHighlight)
{
    if (topicid.isNull())
        return {};
    QList<QlBookNote *> notes = asNotes(fetchRecords(inBooksRequest(topicid, bookmd5s, onlyHighlight)));
    if (!onlyHighlight || bookmd5s.size() != 1)
        return notes;

    // Holds the sort values of a note, so positions are parsed once for each note and not at every
    // comparison.
    struct Place
    {
        QlBookNote *note;
        int page;
        double fraction;
        double x;
        double y;
    };
    QList<Place> places;
    places.reserve(notes.size());
    // One flag for the whole list, because the sort needs the same rule for each pair. Once a note
    // has a fraction, notes on the same page without one count as 0.0.
    bool anyFraction = false;
    for (QlBookNote *note : notes) {
        QlBookNote *anchor = pageorder::anchorOf(*this, note);
        const QString pos = anchor->startpos();
        Place place{note, anchor->startpage().toInt(), 0.0, 0.0, 10000.0};
        const QStringList fields = pos.split(QLatin1Char('|'));
        // A fraction is read only from a position that has a "/" and at least three "|" fields:
        // "a/b|c|0.25" gives 0.25.
        if (pos.split(QLatin1Char('/')).size() > 1 && fields.size() > 2) {
            place.fraction = pageorder::leadingDouble(fields.at(2));
            anyFraction = true;
        }
        pageorder::readPoint(pos, place.x, place.y);
        places << place;
    }
    // Page, then the fraction of a reflowed document (when any note has one), else the PDF
    // point, top first, then left first. Equal places keep the fetch order (newest first).
    std::stable_sort(places.begin(), places.end(), [anyFraction](const Place &a, const Place &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (anyFraction)
            return a.fraction < b.fraction;
        if (a.y != b.y)
            return a.y > b.y;
        return a.x < b.x;
    });
    notes.clear();
    for (const Place &place : places)
        notes << place.note;
    return notes;
}

// The rows stay newest first even for one document; the reading order of the method above isn't
// applied here.
QList<QVariantMap> QlModelTool::getTopicNotesInBooksOnlyHighlightAsID(const QString &topicid,
                                                                      const QStringList &bookmd5s,
                                                                      bool onlyHighlight)
{
    if (topicid.isNull())
        return {};
    FetchRequest request = inBooksRequest(topicid, bookmd5s, onlyHighlight);
    request.setPropertiesToFetch({kNoteid});
    return fetchRows(request);
}

// Carries the links and the `zindex` next to both ids, enough to follow the note tree without
// loading note objects.
QList<QVariantMap> QlModelTool::getTopicNotesCache(const QString &topicid)
{
    if (topicid.isNull())
        return {};
    FetchRequest request = newestFirst(kTopicNotes, {topicid});
    request.setPropertiesToFetch({dbquery::kObjectID, kNoteid, QStringLiteral("mindlinks"),
                                  QStringLiteral("zindex")});
    return fetchRows(request);
}

namespace {

// Tests the note itself, then goes through its children in stored order, finishing one branch
// before the next. Changing the order of `mindlinks` can therefore change the result, which the
// page sort depends on.
QlBookNote *firstBookMark(QlModelTool &tool, QlBookNote *note, QSet<QString> &visited)
{
    if (!note->startpos().isEmpty())
        return note;
    visited.insert(note->noteid());
    for (const QString &id : QlModelTool::mindlinksToArray(note->mindlinks())) {
        if (visited.contains(id))
            continue;
        QlBookNote *child = tool.getNoteFromId(id);
        if (!child)
            continue;
        if (QlBookNote *found = firstBookMark(tool, child, visited))
            return found;
    }
    return nullptr;
}

} // namespace

// Returns the note itself when it has a position, and null when neither it nor a note below it has
// one.
QlBookNote *QlModelTool::getFirstBookMarkNote(QlBookNote *note)
{
    if (!note)
        return nullptr;
    // Links that loop end the search at the repeated note.
    QSet<QString> visited;
    return firstBookMark(*this, note, visited);
}

// Negative means that `left` comes first. Compares document, page, position, and at last the
// highlight date. Only the sign has a meaning: pages 3 and 7 give -4, other steps give -1 or a
// distance. A null note on either side gives 0.
int QlModelTool::comparePageOrder(QlBookNote *left, QlBookNote *right)
{
    if (!left || !right)
        return 0;
    QlBookNote *a = pageorder::anchorOf(*this, left);
    QlBookNote *b = pageorder::anchorOf(*this, right);
    const QString da = a->bookmd5();
    const QString db = b->bookmd5();
    // Compares just the length that both identities share, so "abcd" and "abcdef" count as the
    // same document, and an empty identity matches any other.
    const qsizetype common = std::min(da.size(), db.size());
    if (const int c = QStringView(da).left(common).compare(QStringView(db).left(common)); c != 0)
        return c < 0 ? -1 : 1;
    const int pa = a->startpage().toInt();
    const int pb = b->startpage().toInt();
    if (pa != pb)
        return pa - pb;

    // The operands are swapped on purpose for the result: the greater note id comes first. For
    // left "A" and right "B" the tie is 1, which puts B ahead.
    const int c = right->noteid().compare(left->noteid());
    const int tie = c < 0 ? -1 : (c > 0 ? 1 : 0);
    const QString posA = a->startpos();
    const QString posB = b->startpos();
    int result = 0;
    // The pages are equal at this point, so page 0 or a missing position leaves nothing but the
    // note ids to decide.
    if (pa == 0 || posA.isEmpty() || posB.isEmpty()) {
        result = tie;
    } else if (posA.split(QLatin1Char('/')).size() > 1 || posB.split(QLatin1Char('/')).size() > 1) {
        bool decided = false;
        const QStringList fa = posA.split(QLatin1Char('|'));
        const QStringList fb = posB.split(QLatin1Char('|'));
        // Fractions decide only if both positions have one and they differ. Otherwise the "/"
        // paths are compared step by step.
        if (fa.size() >= 3 && fb.size() >= 3) {
            const double va = pageorder::leadingDouble(fa.at(2));
            const double vb = pageorder::leadingDouble(fb.at(2));
            if (va != vb) {
                result = va < vb ? -1 : 1;
                decided = true;
            }
        }
        if (!decided) {
            const QStringList sa = posA.split(QLatin1Char('/'));
            const QStringList sb = posB.split(QLatin1Char('/'));
            result = tie;
            // The first differing step decides. When one path is the beginning of the other, as
            // with "a/b" and "a/b/c", no step differs and the tie stands.
            for (qsizetype i = 0; i < sa.size(); ++i) {
                if (i >= sb.size())
                    break;
                if (sa.at(i) == sb.at(i))
                    continue;
                const int steps = pageorder::compareSteps(sa.at(i).toUtf8(), sb.at(i).toUtf8());
                result = steps != 0 ? steps : tie;
                break;
            }
        }
    } else {
        double xa = 0, ya = 10000, xb = 0, yb = 10000;
        pageorder::readPoint(posA, xa, ya);
        pageorder::readPoint(posB, xb, yb);
        // The greater y comes first: 700 against 500 gives -200. For equal y the smaller x comes
        // first. The cast cuts toward zero, so 700.4 against 700.0 gives 0 and passes the decision
        // to the highlight dates.
        if (ya != yb)
            result = static_cast<int>(std::trunc(yb - ya));
        else if (xa != xb)
            result = static_cast<int>(std::trunc(xa - xb));
        else
            result = tie;
    }
    // Reached with 0 when the note ids are equal or a distance was cut to 0. The earlier highlight
    // comes first; without two valid, different dates the result stays 0.
    if (result == 0) {
        const QDateTime la = left->highlight_date();
        const QDateTime ra = right->highlight_date();
        if (la.isValid() && ra.isValid() && la != ra)
            result = la < ra ? -1 : 1;
    }
    return result;
}

// Compares the notes by their own anchors. Unlike the sort of child lists, it uses neither the
// notebook's document index nor the first positioned note below.
bool QlModelTool::lessInReadingOrder(QlBookNote *left, QlBookNote *right)
{
    return pageorder::less(pageorder::keyOf(left, pageorder::anchorOf(*this, left)),
                           pageorder::keyOf(right, pageorder::anchorOf(*this, right)));
}

// Works in tiers: different documents give 1000000, different pages 1000 for each page between
// them (3 and 5 give 2000), and the same page the gap between the two position values. A null note
// gives 0.
float QlModelTool::distantceBetweenNote1Note2(QlBookNote *first, QlBookNote *second)
{
    if (!first || !second)
        return 0;
    if (!QlDocIdentity::isEqualToMd5(first->bookmd5(), second->bookmd5()))
        return 1000000.0f;
    const int pa = first->startpage().toInt();
    const int pb = second->startpage().toInt();
    if (pa != pb)
        return 1000.0f * std::abs(pa - pb);
    // Takes the third "|" field if there is one, else the second "," field, so "10,700" gives 700.
    // A position with neither counts as 0.
    auto value = [](const QString &pos) {
        const QStringList bars = pos.split(QLatin1Char('|'));
        if (bars.size() >= 3)
            return pageorder::leadingDouble(bars.at(2));
        const QStringList commas = pos.split(QLatin1Char(','));
        if (commas.size() >= 2)
            return pageorder::leadingDouble(commas.at(1));
        return 0.0;
    };
    return static_cast<float>(std::abs(value(first->startpos()) - value(second->startpos())));
}

// ----- Sorting child lists -----

namespace {

enum class Order { Page, Date };

// Lives for one sort call. The visited set must start empty, as notes already in it are not sorted
// again.
struct SortJob
{
    QlModelTool &tool;
    Order order;
    QSet<QString> visited; // notes already sorted in this run: loops end here
};

void sortChildren(SortJob &job, QlBookNote *note);

// Orders entries, sorting each entry's own branch first.
QStringList orderedIds(SortJob &job, const QList<QlBookNote *> &notes, QlTopic *topic)
{
    // The sort value is worked out once for each note; `place` is filled for page order and `date`
    // for date order.
    struct Keyed
    {
        QlBookNote *note;
        pageorder::Place place;
        QDateTime date;
    };
    QList<Keyed> keyed;
    keyed.reserve(notes.size());
    for (QlBookNote *note : notes) {
        // The branch has to be sorted before the note gets its place, since a note without a
        // position is placed by the first positioned note below it. With children on pages 9 and
        // 2, sorting first puts the parent at page 2 instead of 9. Children of summary notes
        // aren't sorted here.
        if (!note->summary() && !QlModelTool::mindlinksToArray(note->mindlinks()).isEmpty())
            sortChildren(job, note);
        if (job.order == Order::Page) {
            keyed.append({note, pageorder::placeOf(job.tool, note, topic), {}});
        } else {
            keyed.append({note, {}, note->highlight_date()});
        }
    }
    if (job.order == Order::Page) {
        // The note id settles equal places. `std::sort` isn't stable, so without it such notes
        // could change places between runs, and the list would be written again.
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            if (const int c = pageorder::compare(a.place, b.place); c != 0)
                return c < 0;
            return a.note->noteid() < b.note->noteid();
        });
    } else {
        // Notes without a valid highlight date come first, then the others from oldest to newest,
        // with the note id settling ties.
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            if (a.date.isValid() != b.date.isValid())
                return !a.date.isValid();
            if (a.date != b.date)
                return a.date < b.date;
            return a.note->noteid() < b.note->noteid();
        });
    }
    QStringList ids;
    ids.reserve(keyed.size());
    for (const Keyed &k : keyed)
        ids << k.note->noteid();
    return ids;
}

// Sorts the child list of one note and, through orderedIds, the branches below it. The note is
// marked before its children are visited, so in a loop from A to B and back to A the second visit
// returns at once.
void sortChildren(SortJob &job, QlBookNote *note)
{
    const QString id = note->noteid();
    if (job.visited.contains(id))
        return;
    job.visited.insert(id);
    const QStringList children = QlModelTool::mindlinksToArray(note->mindlinks());
    // Ids without a note aren't returned and a repeated id comes back once, so the list written
    // below loses dead and doubled entries as well as being sorted.
    const QList<QlBookNote *> entries = job.tool.getNotesFromIds(children);
    const QString joined = orderedIds(job, entries, note->topic()).join(QLatin1Char('|'));
    // An unchanged list is left alone: stamping it would send the note to sync for nothing.
    if (joined != note->mindlinks() || note->mindlinks().isNull()) {
        // Null and "" compare equal, which is why the condition tests for null separately: a null
        // list is written and dated even when there are no children to join.
        note->setMindlinks(joined);
        note->setNote_date(QDateTime::currentDateTimeUtc());
    }
}

// Sorts the top level of a notebook: the notes that no note of the notebook lists as a child. The
// notebook's list is built anew from these, not from its earlier content. Notes linked only in a
// loop are all children of one another, so they don't appear in it.
void sortTopicRoots(SortJob &job, QlTopic *topic)
{
    const QList<QlBookNote *> notes = job.tool.getTopicNotes(topic->topicid());
    // All child ids are gathered before roots are picked, because a child can come ahead of its
    // parent in the newest-first list.
    QSet<QString> children;
    for (QlBookNote *note : notes) {
        for (const QString &id : QlModelTool::mindlinksToArray(note->mindlinks()))
            children.insert(id);
    }
    QList<QlBookNote *> roots;
    for (QlBookNote *note : notes) {
        if (!children.contains(note->noteid()))
            roots << note;
    }
    const QString joined = orderedIds(job, roots, topic).join(QLatin1Char('|'));
    // As with child lists, an unchanged list isn't written and a null one is. No date is set on
    // the notebook here.
    if (joined != topic->mindlinks() || topic->mindlinks().isNull())
        topic->setMindlinks(joined);
}

} // namespace

// Sorts the branch below one note into reading order; an unknown id does nothing. The note is
// loaded without `switchReference()`.
void QlModelTool::sortNotesByPage(const QString &noteid)
{
    if (QlBookNote *note = getNoteFromIdSwitchReference(noteid, false)) {
        SortJob job{*this, Order::Page, {}};
        sortChildren(job, note);
    }
}

// Sorts the whole notebook, starting from its root notes and going down through their branches; an
// unknown notebook does nothing.
void QlModelTool::sortTopicNotesByPage(const QString &topicid)
{
    if (QlTopic *topic = getTopicFromId(topicid)) {
        SortJob job{*this, Order::Page, {}};
        sortTopicRoots(job, topic);
    }
}

// Same walk as sortNotesByPage, but ordered by highlight date, so positions and documents play no
// part.
void QlModelTool::sortNotesByDate(const QString &noteid)
{
    if (QlBookNote *note = getNoteFromIdSwitchReference(noteid, false)) {
        SortJob job{*this, Order::Date, {}};
        sortChildren(job, note);
    }
}

// Orders roots and their branches by highlight date. The stored lists are replaced, so an earlier
// page order isn't kept.
void QlModelTool::sortTopicNotesByDate(const QString &topicid)
{
    if (QlTopic *topic = getTopicFromId(topicid)) {
        SortJob job{*this, Order::Date, {}};
        sortTopicRoots(job, topic);
    }
}
