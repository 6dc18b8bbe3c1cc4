// SPDX-License-Identifier: AGPL-3.0-or-later
// Which notes of a notebook the user means at the moment: all visible notes, the branch of the
// focus note, or what a filter text selects; decks give their cards in the deck's order.
//
// Filter words are handed to the store as bound values only: a word never becomes part of the
// predicate text, so quotes, operators or "%@" in it are just characters to look for.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "NoteFilter.h"
#include "QlPageOrder_p.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QCollator>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace {

// Marks a focus string as filter text; without this prefix the string is taken as the id of a
// note.
const QString kSearch = QStringLiteral("SEARCH:");
// The conditions below are joined as plain text into larger formats, so they hold no placeholders
// and can't shift the order of bound arguments.
const QString kBase = QStringLiteral("groupnoteid = nil");
const QString kVisible = QStringLiteral("zindex >= 0");
// Hidden notes that are neither annotations, map sketches nor table-of-contents entries.
const QString kHiddenOnly =
    QStringLiteral("zindex < 0 and (zindex & (536870912+8192+16384)) == 0");

// Orders a deck's selection by its sort mode; ties fall back to the note id so the order is
// fixed for equal keys (apart from the shuffled modes).
void sortDeckNotes(QlModelTool &tool, QList<QlBookNote *> &notes, int sortMode,
                   const QVariantMap &reviewTimes)
{
    // Sort keys are worked out once per note, so the comparator does no lookups. The shuffle
    // number has to be fixed up front as well: drawn anew at each comparison it would give
    // std::sort a contradictory order.
    struct Keyed
    {
        QlBookNote *note = nullptr;
        QString id;
        QString text;
        int bookIndex = 0;
        pageorder::Key key;
        QDateTime time;
        quint64 shuffle = 0;
    };
    QList<Keyed> keyed;
    keyed.reserve(notes.size());
    for (QlBookNote *note : notes) {
        Keyed k;
        k.note = note;
        k.id = note->noteid();
        if (sortMode == 3) {
            k.text = note->firstText();
        } else if (sortMode == 2) {
            k.bookIndex = note->bookIndex();
            // A card made from another note is placed where its source note stands in the
            // document; if that source can't be found, the card's own position counts.
            QlBookNote *shown = note->evernoteid().isEmpty()
                                    ? nullptr
                                    : tool.getNoteFromIdSwitchReference(note->evernoteid(), false);
            if (!shown)
                shown = note;
            k.key = pageorder::keyOf(shown, pageorder::anchorOf(tool, shown));
        } else if (sortMode == 1) {
            // The review time orders a card when the map holds a valid one, otherwise the date of
            // its highlight does.
            const QVariant time = reviewTimes.value(k.id);
            k.time = time.isValid() ? time.toDateTime() : note->highlight_date();
        } else if (sortMode >= 256) {
            k.shuffle = QRandomGenerator::global()->generate64();
        } else {
            k.time = note->highlight_date();
        }
        keyed << k;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Notes without a valid date come before all dated ones.
    auto timeLess = [](const QDateTime &a, const QDateTime &b) {
        if (a.isValid() != b.isValid())
            return !a.isValid();
        return a < b;
    };
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        if (sortMode == 3) {
            if (const int c = collator.compare(a.text, b.text); c != 0)
                return c < 0;
        } else if (sortMode == 2) {
            if (a.bookIndex != b.bookIndex)
                return a.bookIndex < b.bookIndex;
            // Keys are compared both ways, because "neither is less" means a tie, which must fall
            // through to the note id.
            if (pageorder::less(a.key, b.key))
                return true;
            if (pageorder::less(b.key, a.key))
                return false;
        } else if (sortMode >= 256) {
            if (a.shuffle != b.shuffle)
                return a.shuffle < b.shuffle;
        } else {
            if (timeLess(a.time, b.time))
                return true;
            if (timeLess(b.time, a.time))
                return false;
        }
        return a.id < b.id;
    });
    notes.clear();
    for (const Keyed &k : keyed)
        notes << k.note;
}

} // namespace

// The result has one open placeholder, so the caller must bind the notebook id there.
QString QlModelTool::topicNotesCondition()
{
    return QStringLiteral("topicid = %@ and ") + kBase + QStringLiteral(" and ") + kVisible;
}

// Builds one predicate and its arguments, fetches, then applies in memory what the predicate
// doesn't cover. Only decks and due or queue filters are sorted by sortDeckNotes; other results
// keep the order of the fetch. For an id without a notebook record, focus and text are ignored and
// its visible notes are returned.
QList<QlBookNote *> QlModelTool::getFocusNotesFromTopicFocusText(const QString &topicid, bool focus,
                                                                 const QString &text)
{
    store::Context *context = managedObjectContext();
    if (!context || topicid.isNull())
        return {};
    QlTopic *topic = getTopicFromId(topicid);
    const QVariantMap options = topic ? topic->options() : QVariantMap();
    const bool deck = options.value(QlTopic::deckOptionKey()).toBool();
    const int sortMode = options.value(QStringLiteral("deckSortMode")).toInt();

    QString focusId;
    if (topic) {
        if (focus)
            focusId = topic->focusNoteId();
        // Filter text takes precedence over the focus note. A null text leaves the focus alone,
        // while an empty one still replaces it.
        if (!text.isNull())
            focusId = kSearch + text;
    }

    QString format = QStringLiteral("topicid = %@ and ") + kBase;
    QVariantList args{topicid};
    notefilter::Filter filter;
    QHash<QString, QVariantMap> contentMap;
    bool contentMapLoaded = false;

    QlBookNote *focusNote = (!focusId.isEmpty() && !focusId.startsWith(kSearch))
                                ? getNoteFromIdSwitchReference(focusId, false)
                                : nullptr;
    // In a deck the focus note doesn't narrow the selection.
    if (focusNote && !deck) {
        format += QStringLiteral(" and noteid in %@");
        args << dbquery::listValue(getAllChildnotesOfNote(focusNote));
    } else if (focusId.startsWith(kSearch)) {
        filter = notefilter::parse(focusId.mid(kSearch.size()), topic != nullptr);
        // A deck's cards can refer to source notes in other notebooks, so a word search must look
        // at those too. The format is replaced, not extended: the topic id is already the first
        // argument and the source ids become the second, in step with the placeholders.
        if (deck && !notefilter::splitWords(focusId.mid(kSearch.size())).isEmpty()) {
            contentMap = getDeckContentMap(topicid);
            contentMapLoaded = true;
            format = QStringLiteral("(topicid = %@ or noteid in %@) and groupnoteid = nil");
            args << dbquery::listValue(contentMap.keys());
        }
        QVariantList conditionArgs;
        const QString conditions = notefilter::conditionFormat(filter, topic, conditionArgs);
        if (!conditions.isEmpty()) {
            format += QStringLiteral(" and ") + conditions;
            args << conditionArgs;
        }
    }
    // "#HIDDEN#" shows hidden notes instead of visible ones.
    format += QStringLiteral(" and ") +
              (filter.hidden ? kHiddenOnly : kVisible);

    QList<QlBookNote *> notes;
    for (store::Record *record : fetchRecords(dbquery::request(QStringLiteral("BookNote"), format, args))) {
        if (auto *note = dynamic_cast<QlBookNote *>(record))
            notes << note;
    }

    QVariantMap easeMap;
    QVariantMap reviewMap;
    if (filter.scoreBits)
        easeMap = getDeckNotesEaseMap(topicid);
    // Due cards take precedence over the queue. For a deck without either filter the map removes
    // nothing and only supplies times for the sort.
    if (filter.onlyDue)
        reviewMap = getDueNotes(topicid);
    else if (deck || filter.onlyQueue)
        reviewMap = getQueueNotes(topicid);

    if (filter.qa) {
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [](QlBookNote *note) { return note->qaPartCount() <= 1; }),
                    notes.end());
    }

    if (filter.onlyDue || deck || filter.onlyQueue) {
        QList<store::ObjectId> cards;
        // Walks backwards so that removeAt(i) doesn't shift the notes still to be visited.
        for (qsizetype i = notes.size() - 1; i >= 0; --i) {
            QlBookNote *note = notes.at(i);
            const QString id = note->noteid();
            // A referred note is a source note that matched the search for a card. The review maps
            // are keyed by card, so the card's id is looked up in its place.
            const bool referred = contentMapLoaded && contentMap.contains(id);
            const QString reviewId =
                referred ? contentMap.value(id).value(QStringLiteral("noteid")).toString() : id;
            bool keep = true;
            if (filter.onlyDue)
                keep = reviewMap.contains(reviewId);
            else if (filter.onlyQueue && !deck)
                keep = reviewMap.contains(reviewId);
            // A source note needn't be a flashcard itself, since its card stands in for it.
            if (keep && !referred && !note->flashcard())
                keep = false;
            if (keep && filter.scoreBits) {
                // Each ease from 0 to 2 is one bit: scoreBits 5 keeps ease 0 and 2 (bits 1 and 4)
                // and drops ease 1 (bit 2). A card without a recorded ease is dropped.
                const QVariant ease = easeMap.value(reviewId);
                keep = ease.isValid() && ease.toInt() >= 0 && ease.toInt() < 3 &&
                       ((1 << ease.toInt()) & filter.scoreBits);
            }
            // Source notes leave the list even when they match; their cards are added after the
            // loop.
            if (!keep || referred)
                notes.removeAt(i);
            if (keep && referred)
                cards << contentMap.value(id).value(dbquery::kObjectID).value<store::ObjectId>();
        }
        // A card may also have matched by its own text, so the set keeps it from being listed
        // twice.
        QSet<QlBookNote *> present(notes.begin(), notes.end());
        for (const store::ObjectId &id : cards) {
            auto *card = dynamic_cast<QlBookNote *>(context->existingObjectWithId(id));
            if (card && !present.contains(card)) {
                present.insert(card);
                notes << card;
            }
        }
        sortDeckNotes(*this, notes, sortMode, reviewMap);
    }

    // Runs after source notes were exchanged for cards, so in a deck the card's own flag decides.
    if (filter.onlyFlag) {
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [](QlBookNote *note) { return !note->flagged(); }),
                    notes.end());
    }
    return notes;
}
