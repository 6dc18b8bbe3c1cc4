// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteListing.h"

#include "StudyList.h"

#include <cards/NoteCardView.h>
#include <db/NoteFilter.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/ObjectId.h>
#include <platform/store/Record.h>

#include <QCollator>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QWidget>

#include <algorithm>

// Builds the ordered list of notes that the side column and the note editor page through. The
// static list() works from a context snapshot: it turns notebooks, focus, filter text and study
// mode into one predicate with bound arguments, fetches once, then narrows, replaces and orders
// the notes in memory. The instance methods take that snapshot from the host, give the result back
// through setNoteInfoLst() and pass the host's new list to an open editor. Notifications end in
// refresh(), which holds back during a review, while a changed filter goes through reload(), which
// does not.
Q_LOGGING_CATEGORY(lcNoteListing, "sidenotes.listing")

namespace {

const QString kSearch = QStringLiteral("SEARCH:");
const QString kTopicList = QStringLiteral("topicList");
const QString kFilter = QStringLiteral("filter");
const QString kFocus = QStringLiteral("focus");
const QString kNoteid = QStringLiteral("noteid");
const QString kObjectID = QStringLiteral("objectID");

// Wraps the ids into a single QVariant, so that they fill one "%@" of an "in" clause. Streaming a
// bare QVariantList into the arguments would append its elements one by one and shift every later
// placeholder.
QVariant listValue(const QStringList &ids)
{
    return QVariant(QVariantList(ids.begin(), ids.end()));
}

// The column's reading of the shared filter grammar: "#HIDDEN#", "###DOCHASH…" and
// "###MAPHASH…" are words to look for, not switches or typed tokens.
notefilter::Filter parseFilter(const QString &text, bool hasNotebook)
{
    // The parser's result is rewritten rather than its input: a hidden switch becomes an ordinary
    // text word, and a typed hash alternative gets its prefix back. A DocHash alternative with
    // value "ab12" becomes the text "###DOCHASHab12"; the other alternatives of the same word keep
    // their kind.
    notefilter::Filter filter = notefilter::parse(text, hasNotebook);
    if (filter.hidden) {
        filter.hidden = false;
        notefilter::Alternative plain;
        plain.value = QStringLiteral("#HIDDEN#");
        filter.words << notefilter::Word{plain};
    }
    for (notefilter::Word &word : filter.words) {
        for (notefilter::Alternative &alt : word) {
            if (alt.kind == notefilter::Alternative::DocHash) {
                alt.kind = notefilter::Alternative::Text;
                alt.value.prepend(QStringLiteral("###DOCHASH"));
            } else if (alt.kind == notefilter::Alternative::MapHash) {
                alt.kind = notefilter::Alternative::Text;
                alt.value.prepend(QStringLiteral("###MAPHASH"));
            }
        }
    }
    // The filter handed back carries no search words; callers have to work from `words` and the
    // switches.
    filter.searchWords.clear();
    return filter;
}

// Runs one predicate over the notes. A predicate that does not parse is logged and gives an empty
// list, which the caller cannot tell from a search without hits; records of another class are left
// out.
QList<QlBookNote *> fetchNotes(QlModelTool &tool, const QString &format, const QVariantList &args)
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(format, args);
    if (!request.predicateError().isEmpty()) {
        qCWarning(lcNoteListing).noquote() << "bad predicate" << format << ":" << request.predicateError();
        return {};
    }
    QList<QlBookNote *> notes;
    const QList<store::Record *> records = tool.fetchRecords(request);
    notes.reserve(records.size());
    for (store::Record *record : records) {
        if (auto *note = dynamic_cast<QlBookNote *>(record))
            notes << note;
    }
    return notes;
}

// Orders a review deck by the notebook's "deckSortMode"; ties go by note id so the order is
// fixed for equal keys (apart from the shuffle, which is new at every listing).
void sortDeck(QlModelTool &tool, QList<QlBookNote *> &notes, int sortMode,
              const QVariantMap &reviewTimes)
{
    // The sort keys of one note, read once before sorting. The comparison needs keys that stay the
    // same throughout the sort: a random number drawn inside it would give std::sort contradictory
    // answers, which is undefined behaviour.
    struct Keyed
    {
        QlBookNote *note = nullptr;
        QString id;
        QString text;
        int bookIndex = 0;
        QlBookNote *shown = nullptr;
        QDateTime time;
        quint32 shuffle = 0;
    };
    QList<Keyed> keyed;
    keyed.reserve(notes.size());
    for (QlBookNote *note : std::as_const(notes)) {
        Keyed k;
        k.note = note;
        k.id = note->noteid();
        // Every mode from 256 up shuffles. The modes 3, 2 and 1 have keys of their own, and any
        // other value falls through to the highlight date.
        if (sortMode >= 256) {
            k.shuffle = QRandomGenerator::global()->generate() >> 1;
        } else if (sortMode == 3) {
            k.text = note->firstText();
        } else if (sortMode == 2) {
            k.bookIndex = note->bookIndex();
            // The book index comes from the note itself, but the page order is compared on the
            // note it refers to. Without such a note, or when it is not found, the note stands for
            // itself, so `shown` is not null in this mode.
            const QString source = note->evernoteid();
            k.shown = source.isEmpty() ? nullptr : tool.getNoteFromIdSwitchReference(source, false);
            if (!k.shown)
                k.shown = note;
        } else if (sortMode == 1) {
            // A note without a time in the review map, or with a null one, is placed by its
            // highlight date among the review times.
            const QVariant time = reviewTimes.value(k.id);
            k.time = time.isValid() && !time.isNull() ? time.toDateTime() : note->highlight_date();
        } else {
            k.time = note->highlight_date();
        }
        keyed << k;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Notes without a valid date come before all dated ones.
    const auto timeLess = [](const QDateTime &a, const QDateTime &b) {
        if (a.isValid() != b.isValid())
            return !a.isValid();
        return a < b;
    };
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        if (sortMode >= 256) {
            if (a.shuffle != b.shuffle)
                return a.shuffle < b.shuffle;
        } else if (sortMode == 3) {
            // The collator ignores case, so "Apple" and "apple" compare equal here and the note id
            // decides.
            if (const int c = collator.compare(a.text, b.text); c != 0)
                return c < 0;
        } else if (sortMode == 2) {
            if (a.bookIndex != b.bookIndex)
                return a.bookIndex < b.bookIndex;
            if (const int c = StudyList::comparePageOrder(tool, a.shown, b.shown); c != 0)
                return c < 0;
        } else {
            // Asked in both directions, because only when neither time is less may the id decide.
            if (timeLess(a.time, b.time))
                return true;
            if (timeLess(b.time, a.time))
                return false;
        }
        return a.id < b.id;
    });
    notes.clear();
    for (const Keyed &k : std::as_const(keyed))
        notes << k.note;
}

} // namespace

NoteListing::NoteListing(NoteListingHost &host, QlModelTool *tool) : m_host(host), m_tool(tool)
{
}

// The tool is looked up at each call, so a listing constructed with a null tool uses the global
// instance.
QlModelTool &NoteListing::tool() const
{
    return m_tool ? *m_tool : *QlModelTool::globalInstance();
}

// Control runs in a fixed order: clauses, review map, fetch, grouping, review filter, flags,
// sorting. Each stage relies on the ones before it; the review filter, for example, must see group
// notes already in place of their members. With no notebook it returns an empty result without
// params.
NoteListingResult NoteListing::list(QlModelTool &tool, const NoteListingContext &context)
{
    NoteListingResult result;
    const QStringList &topics = context.topicList;
    if (topics.isEmpty())
        return result;
    // Recorded with the list so that its origin can be read later: resortNoteInfoLst() takes the
    // notebook from here.
    result.params = {{kTopicList, topics},
                     {kFilter, context.searchFilter.isNull() ? QString(QLatin1String(""))
                                                             : context.searchFilter},
                     {kFocus, context.topicFocusNoteId.isNull() ? QString(QLatin1String(""))
                                                                : context.topicFocusNoteId}};

    // Context.
    const int mode = context.studyMode;
    // Set only for exactly one notebook that can be found. With several, or an unknown id, `topic`
    // stays null, the options are empty and the deck sort mode is 0; focus and exercise mode then
    // do not apply.
    QlTopic *topic = topics.size() == 1 ? tool.getTopicFromId(topics.first()) : nullptr;
    const QVariantMap options = topic ? topic->options() : QVariantMap();
    const int deckSort = options.value(QStringLiteral("deckSortMode")).toInt();
    QString extra;
    QVariantList extraArgs;

    // Focus: a note's branch, or a search text.
    QString focusText;
    if (topic && mode >= 2) {
        const QString focus = context.topicFocusNoteId;
        QlBookNote *focusNote = focus.isEmpty() || focus.startsWith(kSearch)
                                    ? nullptr
                                    : tool.getNoteFromId(focus);
        // The branch clause includes the focus note itself even if the child list lacks it. A
        // focus id that finds no note adds no clause, so the whole notebook is listed.
        if (focusNote) {
            QStringList branch = tool.getAllChildnotesOfNote(focusNote);
            if (!branch.contains(focus))
                branch.prepend(focus);
            extra += QStringLiteral(" and noteid in %@");
            extraArgs << listValue(branch);
        } else if (focus.startsWith(kSearch)) {
            // "SEARCH:cell" gives the focus text "cell", which takes the place of the filter text
            // below.
            focusText = focus.mid(kSearch.size());
        }
    }

    // Filter text.
    const bool exercise = mode == 3 && topic;
    // A focus search wins over the search filter, except in exercise mode with a temporary review
    // selection, where the search filter is used even if it is empty.
    QString filterText = focusText;
    if (focusText.isEmpty() || (!context.tempReviewNoteIds.isEmpty() && exercise))
        filterText = context.searchFilter;
    // "a\b" is searched as "a b". Text made only of blanks and backslashes ends up empty and
    // counts as no filter, which matters for the later tests on filterText.
    filterText = filterText.replace(QLatin1Char('\\'), QLatin1Char(' ')).trimmed();

    // Filter words: switches, and clauses whose every word is a bound value.
    notefilter::Filter filter;
    if (!filterText.isEmpty()) {
        filter = parseFilter(filterText, topic != nullptr);
        QVariantList args;
        const QString conditions = notefilter::conditionFormat(filter, topic, args);
        if (!conditions.isEmpty()) {
            // The brackets keep an "or" inside the conditions from escaping the surrounding "and"
            // clauses. Whatever adds a placeholder to `extra` must add its value to `extraArgs` in
            // the same order, since both are joined to the fetch format as they stand.
            extra += QStringLiteral(" and (") + conditions + QLatin1Char(')');
            extraArgs << args;
        }
    }

    // Exercise mode with one notebook lists its review queue.
    bool queueOnly = filter.onlyQueue || exercise;
    const bool dueOnly = filter.onlyDue;

    // Mode clause: hidden notes never; in reading and note-taking only notes on a page,
    // hidden ones included unless they are annotations or table-of-contents entries.
    if (mode >= 2) {
        // Exercise mode with a filter text leaves the zindex clause out, so the fetch also returns
        // notes with a negative zindex.
        if (!(mode == 3 && !filterText.isEmpty()))
            extra += QStringLiteral(" and zindex >= 0");
    } else {
        // The mask tests bits 29 and 13. A negative zindex passes only with both clear: -1 has
        // every bit set and is excluded, while -2147483648 has neither and is kept.
        extra += QStringLiteral(" and (zindex >= 0 or (zindex & (536870912+8192)) == 0) and "
                                "startpage != nil");
    }

    // Review map.
    QVariantMap review;
    bool hasReview = false;
    const QString reviewTopic = topic ? topic->topicid() : QString();
    // The due map takes precedence when both switches are set. The temporary selection narrows
    // only the queue map, not the due map.
    if (dueOnly) {
        review = tool.getDueNotes(reviewTopic);
        hasReview = true;
    } else if (queueOnly) {
        review = tool.getQueueNotes(reviewTopic);
        if (!context.tempReviewNoteIds.isEmpty()) {
            const QSet<QString> keep(context.tempReviewNoteIds.begin(), context.tempReviewNoteIds.end());
            for (auto it = review.begin(); it != review.end();)
                it = keep.contains(it.key()) ? std::next(it) : review.erase(it);
        }
        hasReview = true;
    }

    // Document context.
    const QString doc = context.currentBookMd5;
    // Notes may carry the full document hash or just its first 32 characters, so the fetch matches
    // both. A shorter value is used unchanged, and the two comparisons are then the same.
    const QString shortDoc = doc.size() >= 32 ? doc.left(32) : doc;
    const QVariantMap group = QlTopic::documentGroup(options, doc);
    const QString groupNoteId = group.value(kNoteid).toString();
    StudyList::DocumentOrderInput documentInput;
    documentInput.tocAll = context.tocAll;
    documentInput.epubDocument = context.epubDocument;
    QStringList tocNoteIds;
    for (const QVariant &v : group.value(QStringLiteral("tocNoteIds")).toList())
        tocNoteIds << v.toString();
    const bool documentMode = mode <= 1 && !doc.isEmpty();
    // The stored ids are matched to the table of contents by position, so the counts must agree:
    // with 12 ids and 12 entries, id 5 belongs to entry 5. If they differ, no index is filled and
    // those notes stay in the fetch like ordinary ones.
    const bool tocUsable = documentMode && group.contains(QStringLiteral("tocNoteIds")) &&
                           tocNoteIds.size() == context.tocAll.size();
    if (tocUsable) {
        for (int i = 0; i < tocNoteIds.size(); ++i)
            documentInput.tocIndex.insert(tocNoteIds.at(i), i);
    }

    // Fetch. Every listing fetches all matching notes: card runs and exports page through
    // this list, so a cut would lose cards without a word.
    QString format;
    QVariantList args;
    QHash<QString, QVariantMap> deckContent;
    bool deckContentRead = false;
    // Four shapes of the fetch. A document listing uses only the first notebook and also fetches
    // notes that belong to a group, which are folded further down; the other three ask for notes
    // without a group.
    if (documentMode) {
        format = QStringLiteral("topicid = %@");
        args << topics.first();
        if (!groupNoteId.isEmpty()) {
            format += QStringLiteral(" and noteid != %@");
            args << groupNoteId;
        }
        format += QStringLiteral(" and (bookmd5 = %@ or bookmd5 = %@) and startpage != nil");
        args << doc << shortDoc;
        if (tocUsable) {
            format += QStringLiteral(" and not (noteid in %@)");
            args << listValue(tocNoteIds);
        }
    } else if (topics.size() != 1) {
        format = QStringLiteral("topicid in %@ and groupnoteid = nil");
        args << listValue(topics);
        // With several notebooks the review map already limits the fetch. With one notebook that
        // is left to the review filter below, which may have to keep cards that are not in the
        // map.
        if (hasReview) {
            format += QStringLiteral(" and noteid in %@");
            args << listValue(review.keys());
        }
    } else if (exercise && !filterText.isEmpty()) {
        // A filter in exercise mode also searches the notes that make up the content of the cards.
        // The map leads from such a note to its card, and the review filter swaps the hit for the
        // card. The brackets keep the group condition valid for both sides of the "or".
        deckContent = tool.getDeckContentMap(topics.first());
        deckContentRead = true;
        format = QStringLiteral("(topicid = %@ or noteid in %@) and groupnoteid = nil");
        args << topics.first() << listValue(deckContent.keys());
    } else {
        format = QStringLiteral("topicid = %@ and groupnoteid = nil");
        args << topics.first();
    }
    // The arguments are joined in the same order as the formats; swapping one pair would bind
    // values to the wrong clauses.
    QList<QlBookNote *> notes = fetchNotes(tool, format + extra, args + extraArgs);
    // Each note goes through switchReference() before its fields are read. Group notes and cards
    // added later get the same call, and so should any further source of notes.
    for (QlBookNote *note : std::as_const(notes))
        note->switchReference();

    // Score map.
    QVariantMap ease;
    if (filter.scoreBits)
        ease = tool.getDeckNotesEaseMap(reviewTopic);

    // Group notes stand for the notes merged into them.
    if (documentMode) {
        // Notes with a group are replaced by their group note, once per group, behind the
        // ungrouped notes. From A, B and C, with B and C in group G, the list becomes A, G. If G
        // was fetched itself, its members are just dropped. G is looked up by id, so the clauses
        // of the fetch were not tested on it.
        QSet<QString> fetched;
        for (QlBookNote *note : std::as_const(notes))
            fetched.insert(note->noteid());
        QSet<QString> added;
        QList<QlBookNote *> kept;
        kept.reserve(notes.size());
        QList<QlBookNote *> groups;
        for (QlBookNote *note : std::as_const(notes)) {
            const QString groupId = note->groupnoteid();
            if (groupId.isEmpty()) {
                kept << note;
                continue;
            }
            if (fetched.contains(groupId) || added.contains(groupId))
                continue;
            // Remembered before the lookup, so a group that cannot be found is looked up only once
            // and its members drop out.
            added.insert(groupId);
            if (QlBookNote *groupNote = tool.getNoteFromId(groupId)) {
                groupNote->switchReference();
                groups << groupNote;
            }
        }
        notes = kept + groups;
    }

    // Question-and-answer notes only.
    if (filter.qa) {
        // Runs after the grouping, so a group note is judged by its own part count.
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [](QlBookNote *n) { return n->qaPartCount() < 2; }),
                    notes.end());
    }

    // Review filter and deck order.
    if (dueOnly || queueOnly) {
        // In this case the review map does not limit the list: every flashcard fetched stays, in
        // the queue or not. A due switch or a temporary selection brings the map back into play.
        const bool wholeDeck = !dueOnly && mode >= 3 && context.tempReviewNoteIds.isEmpty();
        QSet<QString> remembered;
        QList<QVariantMap> setAside;
        // Runs backwards because removeAt() shifts only the entries behind `i`, which have been
        // visited already.
        for (qsizetype i = notes.size() - 1; i >= 0; --i) {
            QlBookNote *note = notes.at(i);
            const QString id = note->noteid();
            const bool hasCard = deckContentRead && deckContent.contains(id);
            const QVariantMap card = hasCard ? deckContent.value(id) : QVariantMap();
            // A content hit is judged by the id of its card, because the review and score maps are
            // looked up by card.
            const QString key = hasCard ? card.value(kNoteid).toString() : id;
            bool keep = wholeDeck || review.contains(key);
            keep = keep && (note->flashcard() || hasCard);
            if (keep && filter.scoreBits) {
                const QVariant e = ease.value(key);
                // Each score owns one bit: a mask of 10 (binary 1010) keeps the scores 1 and 3. "&
                // 31" keeps the shift within 0 to 31. A note without a score is dropped.
                keep = e.isValid() && ((filter.scoreBits >> (e.toInt() & 31)) & 1);
            }
            // A content hit leaves the list even when it passes; its card is set aside to be added
            // below.
            if (!keep || hasCard)
                notes.removeAt(i);
            if (keep && hasCard)
                setAside << card;
            else if (keep)
                remembered.insert(id);
        }
        store::Context *ctx = tool.managedObjectContext();
        // Done after the loop, when `remembered` holds every card that was fetched directly, so a
        // card found by its own text and by its content is listed once. Without a store context no
        // set-aside card can be loaded and they are left out.
        for (const QVariantMap &card : std::as_const(setAside)) {
            if (!ctx || remembered.contains(card.value(kNoteid).toString()))
                continue;
            const auto id = card.value(kObjectID).value<store::ObjectId>();
            if (auto *cardNote = dynamic_cast<QlBookNote *>(ctx->existingObjectWithId(id))) {
                cardNote->switchReference();
                remembered.insert(cardNote->noteid());
                notes << cardNote;
            }
        }
        // The final order for queue and exercise listings. A listing that is only due goes on to
        // the document or tree order below.
        sortDeck(tool, notes, deckSort, review);
    }

    // Flagged notes only.
    if (filter.onlyFlag) {
        // Tests the cards and group notes that were put in, not the notes they replaced.
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [](QlBookNote *n) { return !n->flagged(); }),
                    notes.end());
    }

    // Entries.
    NoteInfoList &list = result.list;
    list.reserve(notes.size());
    for (QlBookNote *note : std::as_const(notes)) {
        NoteInfo info;
        info.note = note;
        list << info;
    }

    // Order.
    if (!queueOnly) {
        if (documentMode) {
            // The percents are stored per document inside the settings record; a missing level
            // yields an empty map, not a failure.
            if (store::Record *setting = tool.getSetting()) {
                documentInput.epubPercents = setting->valueForKey(QStringLiteral("uistatus"))
                                                 .toMap()
                                                 .value(QStringLiteral("epubpercents"))
                                                 .toMap()
                                                 .value(doc)
                                                 .toMap();
            }
            StudyList::sortInDocumentOrder(tool, list, documentInput);
        } else {
            // The tree sort also reports notebooks it repaired, and the result passes them to the
            // caller.
            result.repairedNotebooks = StudyList::sortInTreeOrder(tool, list, topics, topic).notebooks;
        }
    }
    return result;
}

// Leaves topicList empty; listNotesInTopics() has to fill it before calling list().
NoteListingContext NoteListing::currentContext() const
{
    NoteListingContext c;
    c.studyMode = m_host.studyMode();
    c.topicFocusNoteId = m_host.topicFocusNoteId();
    c.currentBookMd5 = m_host.currentBookMd5();
    c.tocAll = m_host.tocAll();
    c.epubDocument = m_host.epubDocument();
    c.searchFilter = m_host.searchFilter();
    c.tempReviewNoteIds = m_host.tempReviewNoteIds();
    return c;
}

// Without notebooks the host's present list and params stay as they are, rather than being
// emptied.
void NoteListing::listNotesInTopics(const QStringList &topicIds)
{
    if (topicIds.isEmpty())
        return;
    NoteListingContext context = currentContext();
    context.topicList = topicIds;
    NoteListingResult result = list(tool(), context);
    m_host.setNoteInfoLst(result.list, result.params);
}

// Uses the host's notebook list and falls back to the current notebook; with neither, nothing is
// listed.
void NoteListing::listNotes()
{
    QStringList topics = m_host.topicList();
    if (topics.isEmpty()) {
        const QString current = m_host.currTopic();
        if (!current.isEmpty())
            topics << current;
    }
    listNotesInTopics(topics);
}

void NoteListing::checkNoteInfoLst()
{
    if (!m_host.hasList())
        listNotes();
}

// Works only in study mode 3 and for a list made from one notebook that still exists; otherwise it
// returns false and changes nothing. A list the host already holds goes to the editor as it
// stands.
bool NoteListing::resortNoteInfoLst()
{
    if (m_host.studyMode() != 3)
        return false;
    const QStringList topics = m_host.noteInfoParams().value(QStringLiteral("topicList")).toStringList();
    if (topics.size() != 1 || !tool().getTopicFromId(topics.first()))
        return false;
    if (!m_host.hasList())
        listNotes();
    if (NoteEditView *editor = m_host.noteEditView())
        editor->refreshNoteList(m_host.noteInfoLst());
    return true;
}

// The text must be stored first, since reload() reads the filter back from the host.
void NoteListing::setSearchFilter(const QString &filter)
{
    m_host.setSearchFilterText(filter);
    reload();
}

void NoteListing::reloadDigestNotes()
{
    reload();
}

// Rebuilds a list only where one exists. Without one, just the note shown in the open editor is
// refreshed, which avoids a full fetch nobody has asked for yet.
void NoteListing::reload()
{
    NoteEditView *editor = m_host.noteEditView();
    if (!m_host.hasList()) {
        if (editor && editor->noteEditor())
            editor->noteEditor()->refresh();
        return;
    }
    listNotes();
    if (editor)
        editor->refreshNoteList(m_host.noteInfoLst());
}

void NoteListing::refresh()
{
    NoteEditView *editor = m_host.noteEditView();
    if (!m_host.hasList()) {
        if (editor && editor->noteEditor())
            editor->noteEditor()->refresh();
        return;
    }
    // A running review keeps its list, because rebuilding would change the cards under the reader
    // and, in a shuffled deck, their order. The host is only told that the data changed.
    if (m_host.reviewMode() != 0) {
        m_host.setDBDirtyInReview();
        return;
    }
    listNotes();
    if (editor)
        editor->refreshNoteList(m_host.noteInfoLst());
}

void NoteListing::refreshNoteList(const Notification &notification)
{
    if (m_host.checkNotifyObject(notification))
        refresh();
}

void NoteListing::refreshAfterDBChange(const Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    // A change meant for other windows is skipped by the window it came from and by any window in
    // the background.
    if (info.value(QStringLiteral("onlyOthers")).toBool() &&
        (m_host.checkNotifyObject(notification) || m_host.windowInBackground()))
        return;
    // The open editor made the change itself and shows it already.
    if (auto *view = qobject_cast<QWidget *>(notification.object)) {
        NoteEditView *editor = m_host.noteEditView();
        if (editor && (view == editor || editor->isAncestorOf(view)))
            return;
    }
    // A change that names no notebook concerns every window; one that names a notebook counts only
    // where it is the current one.
    const QVariant topicid = info.value(QStringLiteral("topicid"));
    if (topicid.isValid() && topicid.toString() != m_host.currTopic())
        return;
    refresh();
}
