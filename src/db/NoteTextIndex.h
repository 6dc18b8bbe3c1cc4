// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A trigram index of the folded title, excerpt and comment text of every note of one store,
// kept in a file beside the store ("<store file>.notetext"). The content search asks it for
// the notes that can hold each plain word of the filter and then runs the filter unchanged over
// those notes only, so its answers are the unindexed query's answers.
//
// The index follows the store's saves (the ids of each save), written by a thread of its own so
// that no save waits for them, and records the save stamp of the content it reflects. When it
// cannot vouch for the content a context reads (missing, still being built, behind, or the
// context holds unsaved changes) it answers nothing and the caller scans: a stale index costs
// speed, never a result. A missing or stale index is rebuilt in the background on first use.

#include <db/NoteFilter.h>
#include <platform/store/ObjectId.h>

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace store {
class Context;
class Store;
} // namespace store

class QlModelTool;
namespace store {
class FetchRequest;
class Record;
} // namespace store

class NoteTextIndex
{
public:
    // Words of fewer characters than this (after folding) do not narrow: a trigram index
    // cannot look them up.
    static constexpr int kShortestWord = 3;
    // A word matching more notes than this does not narrow: handing the query a list of so
    // many notes costs about what testing every note does.
    static constexpr int kMostCandidates = 2000;
    // The same for the annotations a word of the document search's drawing pass can be in.
    static constexpr int kMostBoxCandidates = 200;
    // The limit in use (kMostCandidates unless changed, as tests do on small stores).
    static int mostCandidates();
    static void setMostCandidates(int limit);

    // The index of a store with a file (none for a store in memory), made on first use and
    // kept while the process uses the store.
    static std::shared_ptr<NoteTextIndex> forStore(store::Store *store);

    ~NoteTextIndex();
    NoteTextIndex(const NoteTextIndex &) = delete;
    NoteTextIndex &operator=(const NoteTextIndex &) = delete;

    struct Narrowing
    {
        QString format;     // "noteid in %@ and …", one clause per narrowing word; empty when
                            // every word that could narrow is common
        QVariantList args;  // its values
        quint64 stamp = 0;  // the saved content it was made for
        // Some word is in more than mostCandidates() notes (and no word narrows): matches are
        // common, so a sorted, limited list finds its rows soonest by reading in sort order.
        bool common = false;
    };
    // The condition that narrows `filter` to the notes that can match its plain words, or
    // nothing when the index cannot answer for what `context` reads or no word can narrow (an
    // empty format with `common` set when its words are all common). Starts a background build
    // when the index is missing or behind.
    std::optional<Narrowing> narrowing(store::Context &context, const notefilter::Filter &filter);
    // The notes that can hold every plain word of `filter` a trigram index can look up, in the
    // order of their creation date ("highlight_date"; newest first unless `ascending`): up to `count` after the
    // place `after` (from the first when negative), then the rest of the millisecond the last one is
    // dated, so that no note left unread sorts before one read. Nothing when the index cannot
    // answer for what `context` reads or no word can be looked up.
    struct Candidates
    {
        QVariantList keys;       // their record keys (qint64), in that order
        qint64 last = 0;         // the place the next read goes on after
        bool exhausted = false;  // no note is left to read
        quint64 stamp = 0;       // the saved content they were read from
    };
    std::optional<Candidates> candidatesByDate(store::Context &context, const notefilter::Filter &filter,
                                               bool ascending, qint64 after, int count);
    // The same for the document search's drawing pass: the condition ("noteid in %@") that
    // narrows it to the page annotations whose drawn text boxes can hold `keyword`, or nothing
    // when the index cannot answer for what `context` reads, the word is too short to look up or
    // more than kMostBoxCandidates (or mostCandidates()) notes can hold it.
    std::optional<Narrowing> boxNarrowing(store::Context &context, const QString &keyword);
    // The rest of a notes list's conditions that the index answers from its own copy of each
    // note's columns and of the notebooks, beside the filter's words: notes of live notebooks
    // ("localbookmd5 != nil and historydate = nil"), less those whose forumowner holds
    // `withoutOwner` when it is not empty, and not merged ("groupnoteid = nil"); visible as
    // "zindex >= 0", or with `shownInSearch` as "(zindex >= 0 or (zindex & (536870912+8192+16384))
    // == 0)". A caller hands one only for a request whose predicate is exactly that and the
    // filter's conditions.
    struct ListScope
    {
        QString withoutOwner;
        bool shownInSearch = false;
    };
    // The rows of `request` (a limited window sorted by creation date alone, its properties of
    // objectID, noteid, evernoteid, zindex and topicid) read from the index alone, as the
    // store's row values would give them; nothing when the index cannot answer for what
    // `context` reads, a word of `filter` cannot be looked up or the text test of a match
    // needs the note's own texts.
    std::optional<QList<QVariantList>> rowsInScope(store::Context &context, const store::FetchRequest &request,
                                                   const notefilter::Filter &filter, const ListScope &scope);
    // The same rows as values of their own: a reader that knows the columns takes them without
    // a list of variants a row. Only the columns the request asks for are filled; a column the
    // store holds as NULL is a null string (and no flags).
    struct ScopeRow
    {
        store::ObjectId id;
        QString noteid;
        QString evernoteid;
        std::optional<qint32> zindex;
        QString topicid;
    };
    std::optional<std::vector<ScopeRow>> scopeRows(store::Context &context,
                                                   const store::FetchRequest &request,
                                                   const notefilter::Filter &filter,
                                                   const ListScope &scope);
    // Whether the store still holds the content a narrowing was made for: a save that
    // committed after it means the rows read with it may miss a match, so scan instead.
    bool stillCurrent(store::Context &context, const Narrowing &narrowing) const;

    // Waits for a background build, and the writes of the saves followed so far, to end; true
    // when the index is current then.
    bool waitUntilBuilt();
    // Starts a background build now (a build replaces everything the file holds).
    void rebuild();
    QString path() const;

private:
    struct Private;
    explicit NoteTextIndex(store::Store *store);
    // Runs `answer(out)` with the file locked while it reflects what `context` reads (starting
    // a rebuild when it is behind); nothing otherwise or when `answer` gives up.
    template<typename Answer>
    std::optional<Narrowing> whileCurrent(store::Context &context, Answer &&answer);
    // The narrowing of each plain word of `filter`; with the file locked.
    bool narrowWords(Narrowing &out, const notefilter::Filter &filter);
    // Reads candidates in date order (see candidatesByDate); with the file locked.
    bool readByDate(Candidates &out, const QString &match, bool ascending, qint64 after, int count);
    // Reads a scope's rows (see rowsInScope); with the file locked.
    bool readInScope(std::vector<ScopeRow> &out, const store::FetchRequest &request,
                     const QString &match, const ListScope &scope);
    std::shared_ptr<Private> d;
};

// Runs `request` with the predicate `format`/`args` — which must hold `filter`'s conditions —
// narrowed by the index of the tool's store where it can answer, scanning otherwise. The
// records are the tool's context's, as fetchRecords gives them.
QList<store::Record *> fetchNotesMatching(QlModelTool &tool, store::FetchRequest request,
                                          const QString &format, const QVariantList &args,
                                          const notefilter::Filter &filter);
// The same for row results (`request`'s properties), as fetchRows gives them; any thread, with
// the tool's context of that thread.
QList<QVariantMap> fetchNoteRowsMatching(QlModelTool &tool, store::FetchRequest request,
                                         const QString &format, const QVariantList &args,
                                         const notefilter::Filter &filter);
// The same for a request whose predicate already holds `filter`'s conditions.
QList<QVariantMap> fetchNoteRowsMatching(QlModelTool &tool, store::FetchRequest request,
                                         const notefilter::Filter &filter);
// The same as lists of values in the order of `request`'s properties, as fetchRowValues gives
// them: no map of names a row. With a scope, the index answers the whole request where it can
// (see NoteTextIndex::rowsInScope).
QList<QVariantList> fetchNoteRowValuesMatching(QlModelTool &tool, store::FetchRequest request,
                                               const notefilter::Filter &filter,
                                               const NoteTextIndex::ListScope *scope = nullptr);
