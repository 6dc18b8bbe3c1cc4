// SPDX-License-Identifier: AGPL-3.0-or-later
// Loading the outline: the query for the list's scope and filter, the filters after the
// fetch, row records and sections, the tree walk, heights with their cache, folding and the
// re-selection. Notebook lists fetch on the main thread; the many-notebooks list fetches on
// the fast worker, and only the newest request's completion is applied.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"
#include "RowMetrics.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/AsyncTaskManager.h>
#include <db/NoteTextIndex.h>
#include <db/QlModelTool.h>
#include <db/QlNoteTreeSort.h>
#include <db/TrashedNotes.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Predicate.h>
#include <platform/store/Store.h>

#include <QCollator>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

namespace {

const QString kSearch = QStringLiteral("SEARCH:");
const QString kObjectID = QStringLiteral("objectID");
const QString kDeckOption = QlTopic::deckOptionKey();
constexpr int kManyNotebooksLimit = 50;

// zindex bits the visibility rules read.
const QString kHiddenPlain = QStringLiteral("(zindex < 0 and (zindex & (536870912+8192+16384)) == 0)");
const QString kNotHidden = QStringLiteral("zindex >= 0");

AsyncTaskManager *g_fastManager = nullptr;

AsyncTaskManager *fastManager()
{
    if (g_fastManager)
        return g_fastManager;
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->asyncTaskManagerFast() : nullptr;
}

// Predicates the loads ask for again and again, parsed once per thread: every search of a list
// makes its request from the same few parts, and only the filter's own conditions differ from
// search to search. The values must be the program's own constants (texts, or a subquery over
// a predicate kept here), never a user's text: each set of them is kept for good.
const store::Predicate *keptPredicate(const QString &format, const QVariantList &args)
{
    thread_local QHash<QString, store::Predicate> kept;
    QString key = format;
    for (const QVariant &arg : args) {
        key += QChar(0x1f);
        if (arg.typeId() == QMetaType::QString) {
            key += arg.toString();
        } else if (arg.metaType() == QMetaType::fromType<store::Subquery>()) {
            // Only a subquery whose condition was itself kept here: its node names it.
            const auto sub = arg.value<store::Subquery>();
            const auto found = std::find_if(kept.cbegin(), kept.cend(), [&](const store::Predicate &p) {
                return &p.node() == &sub.where.node();
            });
            if (found == kept.cend())
                return nullptr;
            key += sub.entity + QChar(0x1e) + sub.key + QChar(0x1e) + found.key();
        } else {
            return nullptr;
        }
    }
    auto it = kept.find(key);
    if (it == kept.end()) {
        Result<store::Predicate> parsed = store::Predicate::parse(format, args);
        if (!parsed)
            return nullptr;
        it = kept.insert(key, parsed.value());
    }
    return &*it;
}

// A part of a request's predicate made ready, by its place in the parts.
using MadePart = std::optional<std::pair<qsizetype, store::Predicate>>;

// The request's predicate from its parts ("and"-ed), each taking as many of the values as it
// has placeholders (the parts here have only "%@" ones); the kept parts are not parsed again,
// nor the one `made` holds ready (by its place in `where`, which still gives its format).
// Malformed parts leave the whole format to the request, which reports it.
void setPredicateOfParts(store::FetchRequest &request, const QStringList &where, const QVariantList &args,
                         const MadePart &made = std::nullopt)
{
    QList<store::Predicate> parts;
    qsizetype used = 0;
    for (qsizetype i = 0; i < where.size(); ++i) {
        const QString &part = where.at(i);
        const qsizetype n = part.count(QLatin1String("%@"));
        if (used + n > args.size())
            break;
        if (made && made->first == i) {
            used += n;
            parts << made->second;
            continue;
        }
        const QVariantList values = args.mid(used, n);
        used += n;
        // Parts with no values or a subquery's are the list's own; the others may hold the
        // filter's words.
        const bool own = std::all_of(values.cbegin(), values.cend(), [](const QVariant &v) {
            return v.metaType() == QMetaType::fromType<store::Subquery>();
        });
        if (const store::Predicate *p = own ? keptPredicate(part, values) : nullptr) {
            parts << *p;
            continue;
        }
        Result<store::Predicate> parsed = store::Predicate::parse(part, values);
        if (!parsed)
            break;
        parts << parsed.value();
    }
    if (parts.size() != where.size() || used != args.size()) {
        request.setPredicateFormat(where.join(QStringLiteral(" and ")), args);
        return;
    }
    request.setPredicate(parts.size() == 1 ? parts.constFirst() : store::Predicate::andOf(parts));
}

} // namespace

// A library section's search request whose predicate is made only when the note text index
// cannot answer it from its copies (making it cost a search 20,000 to 35,000 instructions):
// the parts before the filter's conditions, the filter (of no notebook), and the visibility
// part after them.
struct DigestTableView::PendingPredicate
{
    QStringList where;
    QVariantList args;
    notefilter::Filter filter;
    QString visibility;

    // Gives `request` the predicate the parts make, as a load made at once would have.
    void setOn(store::FetchRequest &request) const
    {
        QStringList parts = where;
        QVariantList values = args;
        MadePart made;
        QVariantList conditionArgs;
        const QString conditions = notefilter::conditionFormat(filter, nullptr, conditionArgs);
        if (!conditions.isEmpty()) {
            made.emplace(parts.size(), notefilter::conditionPredicate(filter, nullptr));
            parts << conditions;
            values << conditionArgs;
        }
        parts << visibility;
        setPredicateOfParts(request, parts, values, made);
    }
};

void DigestTableView::setFastTaskManager(AsyncTaskManager *manager)
{
    g_fastManager = manager;
}

namespace {

// What a section of a grouped list groups by: its notebook or document, or its due day.
const QString &groupKeyOf(const OutlineSection &section, int sortType)
{
    return sortType == 2 ? section.modifiedDate : section.topicid;
}

// The notes of `ids` in their order (null for none), those not read yet read in one statement:
// one each was two statements and a read of the file a note.
QList<store::Record *> recordsReadAtOnce(QlModelTool &tool, store::Context *main,
                                         const QList<store::ObjectId> &ids)
{
    QList<store::Record *> records;
    records.reserve(ids.size());
    QVariantList unread;
    for (const store::ObjectId &id : ids) {
        store::Record *record = id.isNull() ? nullptr : main->objectWithId(id);
        if (record && record->isFault() && !record->isDeleted())
            unread << id.key();
        records << record;
    }
    if (!unread.isEmpty()) {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicate(store::Predicate::in(QString::fromLatin1(store::kObjectIdKey), unread));
        tool.fetchRecords(request);
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        // As existingObjectWithId answers: a record still a fault is one whose row is gone.
        store::Record *&record = records[i];
        if (ids.at(i).isNull())
            continue;
        if (!record || record->isDeleted() || record->isFault())
            record = main->existingObjectWithId(ids.at(i));
    }
    return records;
}

} // namespace

struct DigestTableView::Place
{
    QStringList notes; // of the shown rows, in order
    // Of a grouped list: where each group's rows start among them, and its key.
    QList<std::pair<int, QString>> groups;
    int at = 0;        // the first row in view
    qreal above = 0;   // how much of it was scrolled past the top of the view (less than 0: its
                       // group's header was in view above it)
};

struct DigestTableView::LoadContext
{
    std::shared_ptr<QlModelTool> tool;
    int number = 0;
    bool clear = false;
    QlTopic *topic = nullptr;
    QString topicid;
    QString bookmd5;      // document of document mode, or empty
    QString filterText;   // trimmed
    QlBookNote *select = nullptr;
    QlBookNote *previousFocus = nullptr;
    // Where a reload of the same list comes back to.
    std::optional<Place> place;
    // A reload asking for every page shown so far at once: one page's limit (0 otherwise).
    int pageLimit = 0;
    QStringList focusList;
    QSet<QString> focusSet;
    bool hasFocusSet = false;
    QHash<QString, QList<store::ObjectId>> refMap; // target id -> referring notes
    QHash<QString, QVariantMap> deckContent;
    bool deckSearched = false;
    QVariantMap reviewMap;
    bool due = false;
    bool queue = false;
    QStringList tocIds;
    QHash<QString, int> tocIndex;
    QVariantList toc;
    store::FetchRequest request;
    // The many-notebooks request with words to find: the note text index narrows it.
    bool narrows = false;
    notefilter::Filter filter;
    // The request is the filter's conditions over a library section's notes, which the note
    // text index can answer alone (see NoteTextIndex::ListScope).
    std::optional<NoteTextIndex::ListScope> scope;
    // With a scope: the request's predicate, not yet made (the request holds none).
    std::shared_ptr<const PendingPredicate> pendingPredicate;
    // A section's notes' notebooks as their rows were read, of each listed note from
    // `notebooksFrom` on (those before are the earlier pages'): the groups are made of them
    // without reading each record. Empty when the filters after the fetch left a note out.
    QStringList notebooks;
    qsizetype notebooksFrom = 0;
    // The rows the request's fetch gave, before the filters after it.
    qsizetype fetched = 0;
    QList<QlBookNote *> previousResult;
    QList<std::pair<PopupActionMenuItemPtr, QString>> menuTargets; // item -> note id of its row
    bool paging = false;
    bool deck = false;
    bool document = false;
    // The table was not reloaded empty when the rows were dropped (see prepare).
    bool afterEmpty = false;
};

namespace {

// The columns a load reads of each note, in this order.
enum FetchedColumn { kFetchedObjectID, kFetchedNoteid, kFetchedEvernoteid, kFetchedZindex, kFetchedTopicid };
const QStringList kFetchedColumns{kObjectID, QStringLiteral("noteid"), QStringLiteral("evernoteid"),
                                  QStringLiteral("zindex"), QStringLiteral("topicid")};
// A library section's search (a load with a scope) reads only what the filters after the fetch
// read there and the notebook its groups are made of, in this order. It lists no notebook's
// references or drafts, the only readers of a row's note id, which the row takes from its record
// (sharing the record's text; the index's would be a text made for each row).
enum SectionColumn { kSectionObjectID, kSectionEvernoteid, kSectionZindex, kSectionTopicid };
const QStringList kSectionColumns{kObjectID, QStringLiteral("evernoteid"), QStringLiteral("zindex"),
                                  QStringLiteral("topicid")};

// What the filters after the fetch read of a note's row.
struct FetchedRow
{
    QString noteid;
    QString evernoteid;
    int zindex = 0;
    QString topicid;
};

} // namespace

// A load's rows as read: the store's row values in the order of the load's columns, or a
// section's rows as the note text index answers them, read into values of their own (a list of
// variants a row, its id boxed, cost a search about a tenth of what the index's read did).
struct OutlineFetchedRows
{
    QList<QVariantList> values;
    std::optional<std::vector<NoteTextIndex::ScopeRow>> scoped;
};

namespace {

// The load's rows: narrowed by the note text index where the request narrows (the
// many-notebooks list with words to find), read plainly otherwise. Either thread: the tool
// answers with the calling thread's context.
OutlineFetchedRows fetchRowsNarrowed(QlModelTool &tool, const store::FetchRequest &request,
                                     bool narrows, const notefilter::Filter &filter,
                                     const std::optional<NoteTextIndex::ListScope> &scope,
                                     const std::function<void(store::FetchRequest &)> &setPredicate)
{
    OutlineFetchedRows rows;
    if (!narrows) {
        rows.values = tool.fetchRowValues(request);
        return rows;
    }
    if (!setPredicate || !scope) {
        rows.values = fetchNoteRowValuesMatching(tool, request, filter, scope ? &*scope : nullptr);
        return rows;
    }
    // The index answers from its copies, without the request's predicate; the store's
    // statement needs it.
    store::Context *context = tool.managedObjectContext();
    if (std::shared_ptr<NoteTextIndex> index = context ? NoteTextIndex::forStore(context->store()) : nullptr) {
        rows.scoped = index->scopeRows(*context, request, filter, *scope);
        if (rows.scoped)
            return rows;
    }
    store::FetchRequest made = request;
    setPredicate(made);
    rows.values = fetchNoteRowValuesMatching(tool, made, filter, nullptr);
    return rows;
}

} // namespace

void DigestTableView::initTemplate()
{
    loadBookNotes(nullptr);
}

void DigestTableView::loadBookNotes(QlBookNote *select)
{
    // A long operation is letting input through with its own run-loop passes: the database is
    // mid-change, so the load waits until it is done. The note to select is found again by id
    // then, since it may be gone by that time. The same while the list draws itself into PDF
    // pages: its rows must stay what the pages were cut from.
    const AppDelegate *app = AppDelegate::sharedInstance();
    if ((app && app->inRunLoop()) || m_renderingPdf) {
        const QString noteid = select ? select->noteid() : QString();
        DelayedCall::perform(this, QStringLiteral("loadBookNotes"), 200, [this, noteid] {
            const std::shared_ptr<QlModelTool> tool = modelTool();
            loadBookNotes(noteid.isEmpty() || !tool ? nullptr : tool->getNoteFromId(noteid));
        });
        return;
    }
    loadBookNotesClear(select, false);
}

void DigestTableView::loadBookNotesClear(QlBookNote *select, bool clear)
{
    loadBookNotesClearLastFetchRequestLastFetchResult(select, clear, std::nullopt, {});
}

void DigestTableView::loadMore()
{
    if (!m_cachedFetchRequest)
        return;
    store::FetchRequest next = *m_cachedFetchRequest;
    next.setFetchOffset(next.fetchOffset() + next.fetchLimit());
    const QList<QlBookNote *> shown = m_cachedFetchResult;
    loadBookNotesClearLastFetchRequestLastFetchResult(nullptr, false, next, shown);
}

void DigestTableView::dropRows()
{
    m_infoLst.clear();
    m_infoLstBack.clear();
    m_sectionLst.clear();
    m_noteMap.clear();
    // The records serve the next load again, up to a few pages of them: each search freed its
    // rows and made as many new ones.
    constexpr size_t kSpareRows = 512;
    for (std::unique_ptr<OutlineRow> &row : m_rows) {
        if (m_spareRows.size() >= kSpareRows)
            break;
        m_spareRows.push_back(std::move(row));
    }
    m_rows.clear();
}

std::unique_ptr<OutlineRow> DigestTableView::takeRow()
{
    if (m_spareRows.empty())
        return std::make_unique<OutlineRow>();
    std::unique_ptr<OutlineRow> row = std::move(m_spareRows.back());
    m_spareRows.pop_back();
    *row = OutlineRow();
    return row;
}

namespace {

// Items of an open popup menu that act on a row: a reload replaces the rows, so each item
// remembers its note to find the note's new row afterwards.
QList<std::pair<PopupActionMenuItemPtr, QString>> rowMenuTargets()
{
    QList<std::pair<PopupActionMenuItemPtr, QString>> targets;
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu()) {
        for (const PopupActionMenuItemPtr &item : menu->items()) {
            const auto *cell = item ? qobject_cast<DigestTableViewCell *>(item->target()) : nullptr;
            if (cell && cell->note() && !cell->note()->noteid().isEmpty())
                targets.append({item, cell->note()->noteid()});
        }
    }
    return targets;
}

} // namespace

bool DigestTableView::prepare(LoadContext &ctx, QlBookNote *select, bool clear,
                              const std::optional<store::FetchRequest> &lastRequest,
                              const QList<QlBookNote *> &lastResult)
{
    ctx.tool = modelTool();
    if (!ctx.tool || !ctx.tool->managedObjectContext())
        return false;
    ctx.menuTargets = rowMenuTargets();
    ctx.number = ++m_requestNumber;
    // A newer load replaces a first screen's rows together with the rest still to come.
    m_firstScreenOnly = false;
    m_rest.reset();
    ctx.clear = clear;
    ctx.select = select;
    ctx.previousFocus = getFocusNote();
    // Ticks outlive a load only while the list is ticking (a list that left it keeps none for
    // the commands over chosen notes to find later): the notes of the rows ticked now, found
    // again by the load. A list emptied by a load still under way keeps the ticks it had.
    if (!isEditing()) {
        m_selNotes.clear();
    } else if (!m_infoLst.isEmpty()) {
        QSet<QString> ticked;
        for (const TableIndex &i : selectedRows()) {
            if (const OutlineRow *row = rowFromIndexPath(i); row && !row->noteid.isEmpty())
                ticked.insert(row->noteid);
        }
        m_selNotes = ticked;
    }
    // Taken before the rows go: the table goes to its top without them. While a load in the
    // background has dropped them, the place it took stands for the list.
    ctx.place = currentPlace();
    if (!ctx.place && m_infoLst.isEmpty() && m_placeInFlight)
        ctx.place = *m_placeInFlight;
    m_placeInFlight.reset();
    m_filter = {};
    m_lastWidthOnLoadBookNotes = viewport()->width();

    // The table must forget the old rows before their records go: it reloads with none, unless
    // the many-notebooks list reads its new rows at once, before anything draws or asks the
    // table again (nothing between here and the new rows does); then the reload of those leaves
    // the table as the pair would.
    m_selIndexPath = m_shiftStartIndexPath = {-1, -1};
    dropRows();
    ctx.afterEmpty = currTopic.isEmpty() && (clear || !fastManager() || disableAsyncLoad);
    if (!ctx.afterEmpty)
        reloadData();

    ctx.topic = topicRecord();
    ctx.topicid = currTopic;
    ctx.deck = deckMode();
    ctx.document = focusBookMode();
    const QVariantMap options = ctx.topic ? ctx.topic->options() : QVariantMap();
    m_innerFocusSearchText.clear();
    m_innerFocusNote = nullptr;
    if (ctx.deck)
        setContentInsets({});
    if (ctx.document)
        ctx.bookmd5 = m_host->currentBookMd5();

    // Focus of notebook lists.
    const bool searchWide = !focusSearchText.trimmed().isEmpty() && searchAcrossFocus;
    if (ctx.topic && !showHidden && !searchWide && !disableFocusMode && !ctx.document) {
        const QString f = m_host->topicFocusNoteId();
        QlBookNote *focus = f.isEmpty() || f.startsWith(kSearch)
                                ? nullptr
                                : ctx.tool->getNoteFromIdSwitchReference(f, false);
        if (focus) {
            ctx.focusList = ctx.tool->getAllChildnotesOfNote(focus);
            ctx.focusList.removeAll(focus->noteid());
            ctx.focusSet = QSet<QString>(ctx.focusList.begin(), ctx.focusList.end());
            ctx.hasFocusSet = !ctx.focusList.isEmpty();
            m_innerFocusNote = focus;
        } else if (f.startsWith(kSearch)) {
            m_innerFocusSearchText = f.mid(kSearch.size());
            if (ctx.deck)
                setContentInsets({0, 0, 0, 90});
        }
    }
    if (ctx.deck)
        m_deckSortMode = options.value(QStringLiteral("deckSortMode")).toInt();
    ctx.filterText =
        (!m_innerFocusSearchText.isEmpty() ? m_innerFocusSearchText : focusSearchText).trimmed();
    m_filter = notefilter::parse(ctx.filterText, ctx.topic != nullptr);
    const bool hasText = !notefilter::splitWords(ctx.filterText).isEmpty();
    const bool hidden = showHidden || m_filter.hidden;
    const ShownList shown{currTopic,
                          deckTopic,
                          ctx.bookmd5,
                          ctx.filterText,
                          m_innerFocusNote ? m_innerFocusNote->noteid() : QString(),
                          searchContextIndex,
                          sortType,
                          m_deckSortMode,
                          showHidden,
                          ctx.deck,
                          ctx.document,
                          searchAcrossFocus,
                          flashCardsOutline,
                          displayTocNotes};
    if (m_shownList != shown)
        ctx.place.reset();
    m_shownList = shown;
    if (ctx.place)
        m_placeInFlight = std::make_shared<const Place>(*ctx.place);

    if (clear)
        return true;
    ctx.tool->savedb();

    // Review maps; the many-notebooks query fetches only their notes.
    ctx.due = m_filter.onlyDue;
    ctx.queue = !ctx.due && (m_filter.onlyQueue || ctx.deck);
    if (ctx.due)
        ctx.reviewMap = ctx.tool->getDueNotes(currTopic);
    else if (ctx.queue)
        ctx.reviewMap = ctx.tool->getQueueNotes(currTopic);

    if (lastRequest) {
        ctx.request = *lastRequest;
        ctx.previousResult = lastResult;
        ctx.paging = true;
        if (currTopic.isEmpty()) {
            ctx.narrows = m_cachedNarrows;
            ctx.filter = m_filter;
            if (m_cachedScope) {
                ctx.scope = NoteTextIndex::ListScope{kDeckOption, m_cachedScope == 2};
                ctx.pendingPredicate = m_cachedPredicate;
            }
        }
    } else {
        QStringList where;
        QVariantList args;
        // References: a filter also finds notes through the notes they show.
        if (ctx.topic && !ctx.deck && hasText) {
            QHash<QString, QString> targetOf;
            for (const QVariantMap &row : ctx.tool->getRefNotesInTopics({currTopic})) {
                const QString target = row.value(QStringLiteral("evernoteid")).toString();
                ctx.refMap[target] << row.value(kObjectID).value<store::ObjectId>();
                targetOf.insert(row.value(QStringLiteral("noteid")).toString(), target);
            }
            for (const QString &id : QStringList(ctx.focusList)) {
                const QString target = targetOf.value(id);
                if (!target.isEmpty() && !ctx.focusSet.contains(target))
                    ctx.focusList << target;
            }
        }
        const QStringList refKeys = ctx.refMap.keys();
        const QStringList topicList = m_host->topicList();

        // Table-of-contents notes of document mode.
        if (ctx.document && !ctx.bookmd5.isEmpty()) {
            ctx.toc = m_host->tocAll();
            const QStringList ids = QlTopic::documentTocNoteIds(options, ctx.bookmd5);
            if (!ids.isEmpty() && ids.size() == ctx.toc.size()) {
                ctx.tocIds = ids;
                for (int i = 0; i < ids.size(); ++i)
                    ctx.tocIndex.insert(ids.at(i), i);
            }
        }

        // Base condition.
        if (ctx.document && !ctx.bookmd5.isEmpty()) {
            where << QStringLiteral("(topicid = %@ or noteid in %@)");
            args << currTopic << QVariant(QVariantList(refKeys.begin(), refKeys.end()));
            const QString group = QlTopic::documentNodeId(options, ctx.bookmd5);
            if (!group.isEmpty()) {
                where << QStringLiteral("noteid != %@");
                args << group;
            }
            where << QStringLiteral("(bookmd5 = %@ or bookmd5 = %@) and startpage != nil");
            args << ctx.bookmd5 << ctx.bookmd5.left(32);
            if (!displayTocNotes && !ctx.tocIds.isEmpty()) {
                where << QStringLiteral("not (noteid in %@)");
                args << QVariant(QVariantList(ctx.tocIds.begin(), ctx.tocIds.end()));
            }
        } else if (ctx.topic && !topicList.isEmpty()) {
            where << QStringLiteral("(topicid in %@ or noteid in %@) and groupnoteid = nil");
            args << QVariant(QVariantList(topicList.begin(), topicList.end()))
                 << QVariant(QVariantList(refKeys.begin(), refKeys.end()));
        } else if (!currTopic.isEmpty() && ctx.deck && hasText) {
            ctx.deckContent = ctx.tool->getDeckContentMap(currTopic);
            ctx.deckSearched = true;
            const QStringList keys = ctx.deckContent.keys();
            where << QStringLiteral("(topicid = %@ or noteid in %@) and groupnoteid = nil");
            args << currTopic << QVariant(QVariantList(keys.begin(), keys.end()));
        } else if (!currTopic.isEmpty()) {
            where << QStringLiteral("(topicid = %@ or noteid in %@) and groupnoteid = nil");
            args << currTopic << QVariant(QVariantList(refKeys.begin(), refKeys.end()));
        } else {
            // Many notebooks: the scope of the library section. The decks section lists
            // flashcards and the notes the decks' cards show.
            store::FetchRequest topics(QStringLiteral("Topic"));
            QVariantList cardTargets;
            bool cards = false;
            if (searchContextIndex == 2) {
                store::FetchRequest decks(QStringLiteral("Topic"));
                decks.setPredicateFormat(QStringLiteral(
                    "localbookmd5 != nil and historydate = nil and forumowner contains %@"),
                                         {kDeckOption});
                decks.setPropertiesToFetch({QStringLiteral("topicid")});
                QVariantList deckIds;
                for (const QVariantMap &row : ctx.tool->fetchRows(decks))
                    deckIds << row.value(QStringLiteral("topicid"));
                store::FetchRequest targets(QStringLiteral("BookNote"));
                targets.setPredicateFormat(QStringLiteral("topicid in %@"), {QVariant(deckIds)});
                targets.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("evernoteid")});
                for (const QVariantMap &row : ctx.tool->fetchRows(targets)) {
                    const QString target = row.value(QStringLiteral("evernoteid")).toString();
                    if (!target.isEmpty())
                        cardTargets << target;
                }
                cards = true;
            }
            const QString scope = searchContextIndex <= 1
                                      ? QStringLiteral("localbookmd5 != nil and historydate = nil "
                                                       "and not (forumowner contains %@)")
                                      : QStringLiteral("localbookmd5 != nil and historydate = nil");
            const QVariantList scopeArgs = searchContextIndex <= 1 ? QVariantList{kDeckOption} : QVariantList();
            if (const store::Predicate *kept = keptPredicate(scope, scopeArgs))
                topics.setPredicate(*kept);
            else
                topics.setPredicateFormat(scope, scopeArgs);
            if (searchContextIndex >= 3) {
                // Every trashed note filed under a live notebook, with or without notes left
                // (even when an older copy of that notebook is in the Trash too), or under one
                // that is gone, so that each can be recovered or deleted for good. The notes of
                // a trashed notebook whose notebook is not live come back with that notebook.
                const auto [liveTopics, trashedTopics] = TrashedNotes::topicsOf(*ctx.tool);
                where << QStringLiteral("noteid beginswith \"DELETED_\" and topicid beginswith \"DELETED_\" "
                                        "and (topicid in %@ or not (topicid in %@)) and groupnoteid = nil");
                args << QVariant(liveTopics) << QVariant(trashedTopics);
            } else {
                // The section's notebooks are read inside the notes' statement.
                where << QStringLiteral("topicid in %@ and groupnoteid = nil");
                args << QVariant::fromValue(store::Subquery{
                    QStringLiteral("Topic"), QStringLiteral("topicid"),
                    topics.predicate() ? *topics.predicate() : store::Predicate::falsePredicate()});
            }
            if (ctx.due || ctx.queue) {
                const QStringList keys = ctx.reviewMap.keys();
                where << QStringLiteral("noteid in %@");
                args << QVariant(QVariantList(keys.begin(), keys.end()));
            } else if (cards) {
                where << QStringLiteral("(noteid in %@ or (zindex & 32768) != 0)");
                args << QVariant(cardTargets);
            }
        }
        if (ctx.hasFocusSet || m_innerFocusNote) {
            where << QStringLiteral("noteid in %@");
            args << QVariant(QVariantList(ctx.focusList.begin(), ctx.focusList.end()));
        }
        // A text search of the documents or notebooks section is the section's notebooks less
        // the decks, no merged notes, the visible ones (those shown in search for the documents
        // section) and the filter's conditions: the note text index answers it from its copies
        // where it can, and its predicate is made only where it cannot.
        const bool scoped = currTopic.isEmpty() && hasText && searchContextIndex <= 1 && !ctx.topic && !ctx.due
                            && !ctx.queue && !ctx.hasFocusSet && !m_innerFocusNote && !hidden && !ctx.document
                            && !ctx.deck;
        // The filter's conditions come as a predicate made from the filter, not parsed again
        // from their format: every search has new words to parse.
        // (One part only: a hash of parts cost a search about 10,000 instructions to make.)
        MadePart made;
        if (!scoped) {
            QVariantList conditionArgs;
            const QString conditions = notefilter::conditionFormat(m_filter, ctx.topic, conditionArgs);
            if (!conditions.isEmpty()) {
                made.emplace(where.size(), notefilter::conditionPredicate(m_filter, ctx.topic));
                where << conditions;
                args << conditionArgs;
            }
        }
        // Visibility, last.
        const bool scopeFlag = currTopic.isEmpty() && (searchContextIndex == 0 || searchContextIndex >= 3);
        if (hidden)
            where << kHiddenPlain;
        else if (ctx.document)
            where << QStringLiteral("(zindex >= 0 or (zindex & (536870912+8192)) == 0) and startpage != nil");
        else if (ctx.deck && hasText)
            ; // a deck searched by text shows hidden excerpts its cards refer to
        else if (!currTopic.isEmpty())
            where << kNotHidden;
        else if (scopeFlag && hasText)
            where << QStringLiteral("(zindex >= 0 or (zindex & (536870912+8192+16384)) == 0)");
        else if (scopeFlag)
            where << QStringLiteral("(zindex & 16384) == 0 and (zindex >= 0 or (zindex & (536870912+8192)) == 0)");
        else if (hasText)
            where << kNotHidden;
        else
            where << QStringLiteral("zindex >= 0 and (zindex & 16384) == 0");

        ctx.request = store::FetchRequest(QStringLiteral("BookNote"));
        if (scoped) {
            auto pending = std::make_shared<PendingPredicate>();
            pending->visibility = where.takeLast();
            pending->where = where;
            pending->args = args;
            pending->filter = m_filter;
            ctx.pendingPredicate = std::move(pending);
        } else {
            setPredicateOfParts(ctx.request, where, args, made);
        }
        // Across every notebook the filter's words narrow through the note text index.
        if (currTopic.isEmpty() && hasText) {
            ctx.narrows = true;
            ctx.filter = m_filter;
            if (scoped)
                ctx.scope = NoteTextIndex::ListScope{kDeckOption, scopeFlag};
        }

        // Sort order.
        const int m = searchContextIndex == 3
                          ? 0
                          : int(UserDefaults::standardUserDefaults()->integerForKey(
                                QStringLiteral("quillon_currentnotesort")));
        QList<store::SortDescriptor> sort;
        if (sortType == 0) {
            if (ctx.document)
                sort << store::SortDescriptor{QStringLiteral("startpage"), true};
            else if (ctx.deck)
                sort << store::SortDescriptor{QStringLiteral("highlight_date"), false};
            else
                sort << store::SortDescriptor{QStringLiteral("note_date"), false};
        } else if (sortType == 1 && m == 1) {
            for (const char *key : {"topicid", "notetitle", "highlight_text", "notes_text"})
                sort << store::SortDescriptor{QString::fromLatin1(key), true};
        } else if (sortType == 1 && m == 2) {
            sort << store::SortDescriptor{QStringLiteral("highlight_date"), false};
        } else if (sortType == 1 || sortType == 2) {
            sort << store::SortDescriptor{QStringLiteral("note_date"), false};
        }
        ctx.request.setSortDescriptors(sort);

        // Limits.
        if (currTopic.isEmpty() && !disableFetchLimit)
            ctx.request.setFetchLimit(kManyNotebooksLimit);
        if (fetchLimit != 0 && (disableEdit || ctx.document || ctx.deck))
            ctx.request.setFetchLimit(fetchLimit);
        // The reader is in pages of the list that were loaded on request: they are read again
        // with the first, or the note in view would no longer be listed. A list at its top
        // starts again with its first page.
        const int page = ctx.request.fetchLimit();
        if (ctx.place && currTopic.isEmpty() && page > 0 && m_pagedThrough > page) {
            ctx.pageLimit = page;
            ctx.request.setFetchLimit(m_pagedThrough);
        }
    }

    return true;
}

void DigestTableView::loadBookNotesClearLastFetchRequestLastFetchResult(
    QlBookNote *select, bool clear, const std::optional<store::FetchRequest> &lastRequest,
    const QList<QlBookNote *> &lastResult)
{
    auto ctx = std::make_shared<LoadContext>();
    if (!prepare(*ctx, select, clear, lastRequest, lastResult))
        return;
    if (clear) {
        complete(*ctx, {});
        return;
    }
    if (!m_loadingRest && completeFirstScreen(ctx))
        return;
    store::FetchRequest request = ctx->request;
    request.setPropertiesToFetch(ctx->scope ? kSectionColumns : kFetchedColumns);
    resultFetchLimit = request.fetchLimit();
    // Either thread: the parts are plain values.
    const auto setPredicate = [](const LoadContext &c) -> std::function<void(store::FetchRequest &)> {
        if (!c.pendingPredicate)
            return {};
        return [pending = c.pendingPredicate](store::FetchRequest &r) { pending->setOn(r); };
    };
    AsyncTaskManager *manager = fastManager();
    if (!currTopic.isEmpty() || !manager || disableAsyncLoad) {
        complete(*ctx, fetchRowsNarrowed(*ctx->tool, request, ctx->narrows, ctx->filter, ctx->scope, setPredicate(*ctx)));
        return;
    }
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this, {{QStringLiteral("view"), QVariant::fromValue<QObject *>(this)}});
    QPointer<DigestTableView> self(this);
    std::shared_ptr<QlModelTool> tool = ctx->tool;
    manager->performBlock([self, ctx, tool, request, setPredicate] {
        // The worker's own context; only ids and plain values come back.
        OutlineFetchedRows rows = fetchRowsNarrowed(*tool, request, ctx->narrows, ctx->filter,
                                                    ctx->scope, setPredicate(*ctx));
        AsyncTaskManager::performBlockOnMain([self, ctx, rows] {
            if (!self)
                return;
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                      self.data());
            // Only the newest request's completion is shown; an older one that arrives late
            // would replace newer rows with stale ones.
            if (ctx->number != self->m_requestNumber || !self->QWidget::isVisible())
                return;
            self->complete(*ctx, rows);
        });
    });
}

QList<QlBookNote *> DigestTableView::filterFetched(LoadContext &ctx,
                                                   const OutlineFetchedRows &fetched)
{
    store::Context *main = ctx.tool->managedObjectContext();
    QList<QlBookNote *> notes;
    const qsizetype count =
        fetched.scoped ? qsizetype(fetched.scoped->size()) : fetched.values.size();
    ctx.fetched = count;
    notes.reserve(count);
    // A section's load keeps its rows in the order of its notes (nothing below reorders them
    // before they are read, and a hash of them cost about 300 instructions a row); the others
    // by note.
    const bool section = ctx.scope.has_value();
    // Of a section's rows only what the pass below reads: whether the note shows another, and
    // its flags (a row of four texts for each cost a search a few thousand instructions).
    struct RowFlags
    {
        bool reference = false;
        int zindex = 0;
    };
    std::vector<RowFlags> sectionRows;
    QHash<QlBookNote *, FetchedRow> rowOf;
    if (section) {
        sectionRows.reserve(size_t(count));
        ctx.notebooks.reserve(count);
    }
    else
        rowOf.reserve(count);
    // The fetched notes' ids, for the references below alone.
    const bool references = !ctx.refMap.isEmpty();
    QSet<store::ObjectId> fetchedIds;
    if (fetched.scoped) {
        // Only a section's load is answered so: its rows hold its few columns.
        Q_ASSERT(section && !references);
        // Most of a new search's notes are not read yet.
        QList<store::ObjectId> ids;
        ids.reserve(count);
        for (const NoteTextIndex::ScopeRow &row : *fetched.scoped)
            ids << row.id;
        const QList<store::Record *> records = recordsReadAtOnce(*ctx.tool, main, ids);
        for (qsizetype i = 0; i < count; ++i) {
            const NoteTextIndex::ScopeRow &row = fetched.scoped->at(size_t(i));
            auto *note = dynamic_cast<QlBookNote *>(records.at(i));
            if (!note)
                continue;
            sectionRows.push_back({!row.evernoteid.isEmpty(), row.zindex.value_or(0)});
            ctx.notebooks << row.topicid;
            notes << note;
        }
    }
    const qsizetype width = section ? kSectionColumns.size() : kFetchedColumns.size();
    const qsizetype idColumn = section ? qsizetype(kSectionObjectID) : qsizetype(kFetchedObjectID);
    // The same for the rows the store gave: a large notebook's first load read each of its
    // notes by a statement of its own, most of the time before the first row was painted.
    QList<store::ObjectId> ids;
    ids.reserve(fetched.values.size());
    for (const QVariantList &values : fetched.values)
        ids << (values.size() == width ? values.at(idColumn).value<store::ObjectId>()
                                       : store::ObjectId());
    const QList<store::Record *> fetchedRecords = recordsReadAtOnce(*ctx.tool, main, ids);
    for (qsizetype v = 0; v < fetched.values.size(); ++v) {
        const QVariantList &values = fetched.values.at(v);
        if (values.size() != width)
            continue;
        const auto id = ids.at(v);
        auto *note = dynamic_cast<QlBookNote *>(fetchedRecords.at(v));
        if (!note)
            continue;
        if (references)
            fetchedIds.insert(id);
        // The flags come as the column's 64-bit integer: read as one, not converted to int.
        if (section) {
            sectionRows.push_back({!values.at(kSectionEvernoteid).toString().isEmpty(),
                                   int(values.at(kSectionZindex).toLongLong())});
            ctx.notebooks << values.at(kSectionTopicid).toString();
        } else
            rowOf.insert(note, {values.at(kFetchedNoteid).toString(), values.at(kFetchedEvernoteid).toString(),
                                int(values.at(kFetchedZindex).toLongLong()), values.at(kFetchedTopicid).toString()});
        notes << note;
    }
    // References: targets found by the filter give way to the notes that show them here.
    if (references) {
        for (qsizetype i = notes.size() - 1; i >= 0; --i) {
            QlBookNote *note = notes.at(i);
            const FetchedRow row = rowOf.value(note);
            for (const store::ObjectId &ref : ctx.refMap.value(row.noteid)) {
                if (fetchedIds.contains(ref))
                    continue;
                auto *referring = dynamic_cast<QlBookNote *>(main->existingObjectWithId(ref));
                if (!referring || (ctx.hasFocusSet && !ctx.focusSet.contains(referring->noteid())))
                    continue;
                fetchedIds.insert(ref);
                rowOf.insert(referring, {referring->noteid(), referring->evernoteid(), int(referring->zindex()),
                                         referring->topicid()});
                notes << referring;
            }
            if (row.topicid != ctx.topicid || (ctx.hasFocusSet && !ctx.focusSet.contains(row.noteid)))
                notes.removeAt(i);
        }
    }
    QVariantMap easeMap;
    if (m_filter.scoreBits)
        easeMap = ctx.tool->getDeckNotesEaseMap(ctx.topicid);
    // A section's rows stand beside its notes after the earlier pages' notes.
    const qsizetype earlier = ctx.paging ? ctx.previousResult.size() : 0;
    if (ctx.paging)
        notes = ctx.previousResult + notes;
    ctx.notebooksFrom = earlier;
    Q_ASSERT(!section || (!references && notes.size() == earlier + qsizetype(sectionRows.size())));

    // References show their targets' content; drafts are collected.
    QList<QlBookNote *> drafts;
    if (!ctx.deck) {
        // Each row looked at where it stands (a copy of its texts cost a section's search a few
        // thousand instructions).
        FetchedRow byNote;
        for (qsizetype i = 0; i < notes.size(); ++i) {
            QlBookNote *note = notes.at(i);
            RowFlags row; // an earlier page's note: neither
            if (!section) {
                byNote = rowOf.value(note);
                row = {!byNote.evernoteid.isEmpty(), byNote.zindex};
            } else if (i >= earlier) {
                row = sectionRows[size_t(i - earlier)];
            }
            if (row.reference)
                note->switchReference();
            if ((row.zindex & int(QlNoteFlags::DraftMask)) && note->draft())
                drafts << note;
        }
    }
    // Draft branches stay folded away below their tops.
    const bool searchWide = !focusSearchText.trimmed().isEmpty() && searchAcrossFocus;
    if (ctx.topic && !ctx.document && !searchWide && !drafts.isEmpty()) {
        QSet<QString> hiddenIds;
        for (QlBookNote *top : std::as_const(drafts)) {
            if (top == m_innerFocusNote)
                continue;
            QStringList branch = ctx.tool->getAllChildnotesOfNote(top);
            branch.removeAll(top->noteid());
            if (m_innerFocusNote && branch.contains(m_innerFocusNote->noteid()))
                continue;
            for (const QString &id : branch)
                hiddenIds.insert(id);
        }
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [&](QlBookNote *n) {
                                       return hiddenIds.contains(rowOf.value(n).noteid);
                                   }),
                    notes.end());
    }
    // Merged notes show as their group note, once (document lists fetch them too).
    if (ctx.document && !ctx.bookmd5.isEmpty()) {
        const bool hiddenList = showHidden || m_filter.hidden;
        QSet<QString> listed;
        for (QlBookNote *n : std::as_const(notes))
            listed.insert(n->noteid());
        QList<QlBookNote *> kept;
        for (QlBookNote *n : std::as_const(notes)) {
            const QString group = n->groupnoteid();
            if (group.isEmpty()) {
                kept << n;
                continue;
            }
            QlBookNote *g = listed.contains(group) ? nullptr : ctx.tool->getNoteFromId(group);
            if (g && (!hiddenList || g->zindex() < 0)) {
                if (!ctx.deck)
                    g->switchReference();
                listed.insert(group);
                kept << g;
            }
        }
        notes = kept;
    }
    if (m_filter.qa) {
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [](QlBookNote *n) { return n->qaPartCount() <= 1; }),
                    notes.end());
    }
    // Review filter: due or queued cards, their score, cards shown in place of their notes.
    if (ctx.due || ctx.queue) {
        QSet<QString> kept;
        QList<QlBookNote *> cards;
        for (qsizetype i = notes.size() - 1; i >= 0; --i) {
            QlBookNote *note = notes.at(i);
            const QString id = note->noteid();
            const bool hasCard = ctx.deckSearched && ctx.deckContent.contains(id);
            const QVariantMap card = hasCard ? ctx.deckContent.value(id) : QVariantMap();
            const QString reviewId = hasCard ? card.value(QStringLiteral("noteid")).toString() : id;
            bool ok = (note->flashcard() || hasCard) &&
                      (ctx.due ? ctx.reviewMap.contains(reviewId)
                               : (ctx.deck || ctx.reviewMap.contains(reviewId)));
            if (ok && m_filter.scoreBits) {
                const QVariant ease = easeMap.value(reviewId);
                ok = ease.isValid() && ((1u << (ease.toUInt() % 32)) & unsigned(m_filter.scoreBits));
            }
            if (!ok || hasCard)
                notes.removeAt(i);
            if (ok && !hasCard)
                kept.insert(id);
            if (ok && hasCard) {
                auto *c = dynamic_cast<QlBookNote *>(
                    main->existingObjectWithId(card.value(kObjectID).value<store::ObjectId>()));
                if (c)
                    cards << c;
            }
        }
        // A card found through its note's text joins the list once, and only when the list
        // does not hold it already as a card of its own, wherever the store put it before its
        // note (the fetch's order follows the store's indexes, not when the rows were made).
        for (QlBookNote *c : std::as_const(cards)) {
            if (kept.contains(c->noteid()))
                continue;
            kept.insert(c->noteid());
            if (!ctx.deck)
                c->switchReference();
            notes << c;
        }
        // Card order.
        QHash<QlBookNote *, quint32> shuffle;
        if (m_deckSortMode >= 256) {
            std::stable_sort(notes.begin(), notes.end(), [](QlBookNote *a, QlBookNote *b) {
                return a->highlight_date() < b->highlight_date();
            });
            std::mt19937 generator{quint32(m_deckSortMode)};
            for (QlBookNote *n : std::as_const(notes))
                shuffle.insert(n, generator() & 0x7fffffffu);
        }
        auto reviewTime = [&](QlBookNote *n) {
            const QVariant t = ctx.reviewMap.value(n->noteid());
            return t.isValid() ? t.toDateTime() : n->highlight_date();
        };
        const int mode = (ctx.due || ctx.deck) ? m_deckSortMode : 1;
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(notes.begin(), notes.end(), [&](QlBookNote *a, QlBookNote *b) {
            switch (mode >= 256 ? 256 : mode) {
            case 1: return reviewTime(a) < reviewTime(b);
            case 2: {
                if (a->bookIndex() != b->bookIndex())
                    return a->bookIndex() < b->bookIndex();
                QlBookNote *ra = a->evernoteid().isEmpty() ? a : ctx.tool->getNoteFromId(a->evernoteid());
                QlBookNote *rb = b->evernoteid().isEmpty() ? b : ctx.tool->getNoteFromId(b->evernoteid());
                return ra && rb ? ctx.tool->lessInReadingOrder(ra, rb) : bool(rb) < bool(ra);
            }
            case 3: return collator.compare(a->firstText(), b->firstText()) < 0;
            case 256: return shuffle.value(a) < shuffle.value(b);
            default: return a->highlight_date() < b->highlight_date();
            }
        });
    }
    if (m_filter.onlyFlag) {
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [](QlBookNote *n) { return !n->flagged(); }),
                    notes.end());
    }
    // The filters above only leave notes out: while none is gone, the notebooks stand beside them.
    if (notes.size() != ctx.notebooksFrom + ctx.notebooks.size())
        ctx.notebooks.clear();
    return notes;
}

void DigestTableView::checkHeightCacheHeader()
{
    HeightHeader header{currTopic.isEmpty() ? QString() : currTopic, viewport()->width(), textFirst, disableEdit,
                        focusBookMode() ? m_host->currentBookMd5() : QString()};
    if (header != m_heightHeader) {
        m_heightHeader = std::move(header);
        m_heightCache.clear();
    }
}

void DigestTableView::buildRows(LoadContext &ctx, const QList<QlBookNote *> &notes)
{
    m_rows.reserve(size_t(notes.size()));
    m_noteMap.reserve(notes.size());
    m_infoLst.reserve(notes.size());
    QlBookNote::AttributeReader noteid("noteid");
    for (QlBookNote *note : notes) {
        std::unique_ptr<OutlineRow> row = takeRow();
        row->note = note;
        row->noteid = noteid.str(note);
        row->toc = ctx.tocIndex.contains(row->noteid);
        m_noteMap.insert(row->noteid, row.get());
        m_infoLst << row.get();
        m_rows.push_back(std::move(row));
    }
}

void DigestTableView::buildSections(const LoadContext &ctx, const QList<QlBookNote *> &notes)
{
    m_sectionLst.clear();
    const int n = int(m_infoLst.size());
    if (sortType == 0 || (sortType == 1 && !currTopic.isEmpty())) {
        OutlineSection section;
        section.topicid = notes.isEmpty() ? currTopic : notes.first()->topicid();
        section.count = n;
        m_sectionLst << section;
        return;
    }
    const int m = int(UserDefaults::standardUserDefaults()->integerForKey(
        QStringLiteral("quillon_currentnotesort")));
    // The rows stand in the order of `notes` here.
    auto keyOf = [&](int i) {
        QlBookNote *note = m_infoLst.at(i)->note;
        if (sortType == 2)
            return QLocale::c().toString(note->dueDate().toLocalTime(), QStringLiteral("yyyy MMM d"));
        if (searchContextIndex == 0 && currTopic.isEmpty())
            return note->bookmd5();
        const qsizetype listed = ctx.notebooks.isEmpty() ? -1 : i - ctx.notebooksFrom;
        return listed >= 0 ? ctx.notebooks.at(listed) : note->topicid();
    };
    if (sortType == 1 && m == 1) {
        // Ordered by notebook then text: one group per notebook, as the order allows.
    }
    int start = 0;
    QString key = n ? keyOf(0) : QString();
    for (int i = 0; i <= n; ++i) {
        const bool end = i == n;
        const QString k = end ? QString() : keyOf(i);
        if (end || k != key) {
            if (i > start || m_sectionLst.isEmpty()) {
                OutlineSection section;
                section.offset = start;
                section.count = i - start;
                (sortType == 2 ? section.modifiedDate : section.topicid) = key;
                m_sectionLst << std::move(section);
            }
            start = i;
            key = k;
        }
    }
}

void DigestTableView::orderDocumentRows(LoadContext &ctx)
{
    if (!ctx.document || ctx.bookmd5.isEmpty())
        return;
    // Where the reader found the table-of-contents links of this book, by link; the entries'
    // notes carry no reflowed position of their own.
    const bool epub = m_host->isEpubDocument();
    QVariantMap epubPercents;
    if (store::Record *setting = epub ? ctx.tool->getSetting() : nullptr) {
        epubPercents = setting->valueForKey(QStringLiteral("uistatus"))
                           .toMap()
                           .value(QStringLiteral("epubpercents"))
                           .toMap()
                           .value(ctx.bookmd5)
                           .toMap();
    }
    for (OutlineRow *row : std::as_const(m_infoLst)) {
        row->noteOnBook = row->note->noteOnBook();
        if (!row->noteOnBook)
            row->noteOnBook = row->note;
        const int t = ctx.tocIndex.value(row->noteid, -1);
        if (t >= 0) {
            const QVariantMap entry = ctx.toc.value(t).toMap();
            row->tocLevel = entry.value(QStringLiteral("level")).toInt();
            const QVariant link = entry.value(QStringLiteral("link"));
            if (link.typeId() == QMetaType::QString)
                row->percent = epubPercents.value(link.toString()).toDouble();
        } else {
            const QString pos = row->noteOnBook->startpos();
            const QStringList parts = pos.split(QLatin1Char('|'));
            if (pos.contains(QLatin1Char('/')) && parts.size() > 2)
                row->percent = parts.at(2).toDouble();
        }
    }
    // A PDF section's note stands where its page begins (its position is the page's corner, y
    // 0): above every note of the page, whatever their heights.
    auto sectionStart = [&](const OutlineRow *row) {
        if (epub || !row->toc)
            return false;
        // A position that does not read as a point counts as the top of the page too.
        const QStringList xy = row->noteOnBook->startpos().split(QLatin1Char(','));
        bool okX = false, okY = false;
        const double y = xy.size() == 2 ? xy.at(1).toDouble(&okY) : 0;
        if (xy.size() == 2)
            xy.at(0).toDouble(&okX);
        return !(okX && okY) || y == 0;
    };
    // Document order through the database's one reading order; in an EPUB book the percentage
    // through the chapter decides first, so the table-of-contents rows take their places among
    // the notes. Table-of-contents rows at the same place keep their table order.
    std::stable_sort(m_infoLst.begin(), m_infoLst.end(), [&](OutlineRow *a, OutlineRow *b) {
        const int pa = a->noteOnBook->startpage().toInt();
        const int pb = b->noteOnBook->startpage().toInt();
        if (pa != pb)
            return pa < pb;
        if (epub && a->percent != b->percent)
            return a->percent < b->percent;
        const bool sa = sectionStart(a), sb = sectionStart(b);
        if (sa != sb)
            return sa;
        if (sa)
            return ctx.tocIndex.value(a->noteid, -1) < ctx.tocIndex.value(b->noteid, -1);
        if (ctx.tool->lessInReadingOrder(a->noteOnBook, b->noteOnBook))
            return true;
        if (ctx.tool->lessInReadingOrder(b->noteOnBook, a->noteOnBook))
            return false;
        const int ta = ctx.tocIndex.value(a->noteid, -1);
        const int tb = ctx.tocIndex.value(b->noteid, -1);
        return ta >= 0 && tb >= 0 && ta < tb;
    });
    if (!ctx.tocIds.isEmpty()) {
        OutlineRow *lastToc = nullptr;
        for (OutlineRow *row : std::as_const(m_infoLst)) {
            const int t = ctx.tocIndex.value(row->noteid, -1);
            if (t < 0) {
                row->parentNote = lastToc;
                continue;
            }
            int p = ctx.toc.value(t).toMap().value(QStringLiteral("parent"), -1).toInt();
            OutlineRow *parent = nullptr;
            for (int guard = 0; p >= 0 && p < ctx.tocIds.size() && !parent && guard < ctx.tocIds.size(); ++guard) {
                parent = m_noteMap.value(ctx.tocIds.at(p));
                if (!parent)
                    p = ctx.toc.value(p).toMap().value(QStringLiteral("parent"), -1).toInt();
            }
            row->parentNote = parent;
            lastToc = row;
        }
    }
    for (OutlineRow *row : std::as_const(m_infoLst)) {
        int level = 0;
        for (OutlineRow *p = row->parentNote; p && level <= m_infoLst.size(); p = p->parentNote)
            ++level;
        row->level = sortType == 0 ? level : 0;
    }
}

void DigestTableView::orderTreeRows(LoadContext &ctx, const QList<QlBookNote *> &notes)
{
    if (!ctx.topic || ctx.document || ctx.deck)
        return;
    QlModelTool::OutlineTreeOptions options;
    const QStringList topicList = m_host->topicList();
    for (int i = 0; i < topicList.size(); ++i)
        options.topicIndex.insert(topicList.at(i), i);
    if (ctx.filterText.isEmpty())
        options.rootLinks = ctx.topic->focusMindlinksDefaultFocusNoteId(nullptr, m_host->topicFocusNoteId());
    options.repair = !disableEdit && ctx.filterText.isEmpty() && ctx.bookmd5.isEmpty();
    QSet<QString> loops;
    const QlModelTool::NoteTree tree = ctx.tool->getOutlineTree(notes, options, &loops);
    if (!loops.isEmpty()) {
        qInfo("outline: found %lld child lists that closed loops", qlonglong(loops.size()));
        // One event per note whose children looped, whether or not the list may repair it.
        if (AppDelegate *app = AppDelegate::sharedInstance()) {
            for (qsizetype i = 0; i < loops.size(); ++i)
                app->analytics().event(QStringLiteral("OutlineLoopError"), {});
        }
    }

    // Rows take the tree's walk order (sortType 0) or keep the fetch order with tree links.
    QList<OutlineRow *> ordered;
    ordered.reserve(tree.entries.size());
    QList<OutlineRow *> byEntry(tree.entries.size(), nullptr);
    for (int e = 0; e < tree.entries.size(); ++e)
        byEntry[e] = m_noteMap.value(tree.entries.at(e).note->noteid());
    for (int e = 0; e < tree.entries.size(); ++e) {
        const QlModelTool::NoteTree::Entry &entry = tree.entries.at(e);
        OutlineRow *row = byEntry.at(e);
        if (!row)
            continue;
        row->parentNote = entry.parent >= 0 ? byEntry.at(entry.parent) : nullptr;
        row->parentIndex = entry.parentIndex;
        row->level = sortType == 0 ? entry.level : 0;
        row->minInfo = entry.minInfo >= 0 ? byEntry.at(entry.minInfo) : nullptr;
        row->topicIndex = options.topicIndex.value(row->note->topicid(), -1);
        ordered << row;
    }
    if (sortType == 0 && ordered.size() == m_infoLst.size())
        m_infoLst = ordered;
}

const RowMetrics &DigestTableView::metricsForLevel(int level)
{
    return *sharedMetricsForLevel(level);
}

const std::shared_ptr<const RowMetrics> &DigestTableView::sharedMetricsForLevel(int level)
{
    // One measure per level and pass: fonts and widths are the same for all notes of a level.
    const int key = std::min(level, 10);
    auto it = m_metrics.find(key);
    if (it == m_metrics.end()) {
        auto made = std::make_shared<const RowMetrics>(RowMetrics::forList(this, key));
        // A level measured as the pass before measured it keeps that pass's object: the heights
        // kept from it are then current by their pointer, without comparing fonts again.
        if (const auto last = m_lastMetrics.constFind(key); last != m_lastMetrics.cend() && **last == *made)
            made = *last;
        it = m_metrics.insert(key, std::move(made));
    }
    return *it;
}

void DigestTableView::measureRow(OutlineRow *row, QlBookNote *note)
{
    const std::shared_ptr<const RowMetrics> &metrics = sharedMetricsForLevel(row->level);
    row->parts = DigestTableViewCell::partHeights(note, *metrics);
    row->measures = metrics;
    row->maxHeight = DigestTableViewCell::heightOf(row->parts, *metrics);
    row->minHeight = DigestTableViewCell::getHeight(note, *metrics, 1);
    row->estimated = false;
}

void DigestTableView::scheduleReleaseOfOffscreenNotes()
{
    // Once loading or scrolling has rested: a long notebook's note values are most of the
    // memory the outline holds, and only the rows on the screen need them.
    DelayedCall::perform(this, QStringLiteral("releaseOffscreenNotes"), 500, [this] { releaseOffscreenNotes(); });
}

void DigestTableView::releaseOffscreenNotes()
{
    if (m_renderingPdf)
        return;
    QSet<const QlBookNote *> shown;
    for (QWidget *w : visibleRowWidgets()) {
        if (auto *cell = qobject_cast<DigestTableViewCell *>(w); cell && cell->note())
            shown.insert(cell->note());
    }
    for (const OutlineRow *row : std::as_const(m_infoLstBack)) {
        QlBookNote *note = row ? row->note : nullptr;
        if (!note || shown.contains(note))
            continue;
        if (store::Context *context = note->context())
            context->releaseValuesIfUnchanged(note);
    }
}

namespace {

// The note's stored date as the heights cache keys it. It is read where the value holds it,
// and none is the invalid date: the conversion of each row's value cost about 100
// instructions.
QDateTime outlineContentDateOf(QlBookNote::AttributeReader &noteDate, QlBookNote *note)
{
    const QVariant &dateValue = noteDate.held(note);
    if (dateValue.metaType() == QMetaType::fromType<QDateTime>())
        return *static_cast<const QDateTime *>(dateValue.constData());
    return dateValue.isValid() ? dateValue.toDateTime() : QDateTime();
}

} // namespace

const DigestTableView::HeightEntry &DigestTableView::heightEntryFor(const OutlineRow *row,
                                                                   const std::shared_ptr<const RowMetrics> &metrics,
                                                                   const QDateTime &contentDate)
{
    auto it = m_heightCache.constFind(row->noteid);
    if (it != m_heightCache.cend() && it->contentDate == contentDate && it->level == row->level &&
        (it->measures == metrics || (it->measures && *it->measures == *metrics)))
        return *it;
    HeightEntry entry;
    entry.contentDate = contentDate; // taken before the measures read the note again
    entry.parts = DigestTableViewCell::partHeights(row->note, *metrics);
    entry.measures = metrics;
    entry.maxHeight = DigestTableViewCell::heightOf(entry.parts, *metrics);
    entry.minHeight = DigestTableViewCell::getHeight(row->note, *metrics, 1);
    entry.level = row->level;
    ++m_heightMeasurements;
    m_measuredHeightSum += entry.maxHeight;
    return *m_heightCache.insert(row->noteid, entry);
}

qreal DigestTableView::estimatedMaxHeight(const RowMetrics &metrics) const
{
    if (m_heightMeasurements > 0)
        return std::round(m_measuredHeightSum / m_heightMeasurements);
    // Before any row is measured: a titled row with three lines of excerpt.
    const int line = QFontMetrics(metrics.highlightFont).lineSpacing();
    return DigestTableViewCell::heightOf({36, 3 * line, 0}, metrics);
}

bool DigestTableView::settleRow(OutlineRow *row)
{
    if (!row || !row->estimated)
        return false;
    row->estimated = false;
    QlBookNote::AttributeReader noteDate("note_date");
    const std::shared_ptr<const RowMetrics> &metrics = sharedMetricsForLevel(row->level);
    const HeightEntry &entry = heightEntryFor(row, metrics, outlineContentDateOf(noteDate, row->note));
    row->maxHeight = entry.maxHeight;
    row->minHeight = entry.minHeight;
    row->parts = entry.parts;
    row->measures = entry.measures;
    const qreal before = row->currHeight;
    row->currHeight = row->minHeight + (m_foldScale - 0.5) * (row->maxHeight - row->minHeight);
    return row->currHeight != before;
}

bool DigestTableView::settleRowHeights(VirtualTableView *, TableIndex first, TableIndex last)
{
    const int from = flatIndex(first);
    const int to = std::min(flatIndex(last), int(m_infoLst.size()) - 1);
    bool changed = false;
    for (int i = std::max(from, 0); from >= 0 && i <= to; ++i)
        changed = settleRow(m_infoLst.at(i)) || changed;
    return changed;
}

void DigestTableView::settleAllRows()
{
    bool changed = false;
    for (OutlineRow *row : std::as_const(m_infoLstBack))
        changed = settleRow(row) || changed;
    if (changed)
        reloadHeights();
}

void DigestTableView::measureRows()
{
    // Measured again each pass (a font, width or mode may have changed since the last).
    m_lastMetrics = std::exchange(m_metrics, {});
    // The rows of a pass share its measures of a level: each earlier set is compared once.
    QHash<const RowMetrics *, bool> earlier;
    const auto measuredAt = [&earlier](const HeightEntry &entry, const RowMetrics &now) {
        if (entry.measures.get() == &now)
            return true;
        if (!entry.measures)
            return false;
        auto it = earlier.constFind(entry.measures.get());
        if (it == earlier.cend())
            it = earlier.insert(entry.measures.get(), *entry.measures == now);
        return *it;
    };
    // Rows of one level come in runs (a search's are all of one): its measures are looked up
    // once a run.
    int runLevel = -1;
    std::shared_ptr<const RowMetrics> runMetrics;
    qreal runEstimate = 0;
    QlBookNote::AttributeReader noteDate("note_date");
    for (OutlineRow *row : std::as_const(m_infoLst)) {
        if (row->noteid.isEmpty()) {
            row->maxHeight = row->minHeight = row->currHeight = 0;
            continue;
        }
        const QDateTime date = outlineContentDateOf(noteDate, row->note);
        if (row->level != runLevel || !runMetrics) {
            runMetrics = sharedMetricsForLevel(row->level);
            runLevel = row->level;
            runEstimate = estimatedMaxHeight(*runMetrics);
        }
        const std::shared_ptr<const RowMetrics> &metrics = runMetrics;
        auto it = m_heightCache.constFind(row->noteid);
        // Heights hold at the measures they were taken at: a font, case or mode the list's
        // header does not name measures the row again. A row without them is measured when it
        // comes near the view (settleRowHeights); its folded height costs no layout and is
        // taken now, so a folded list stands where it will stay.
        if (it == m_heightCache.cend() || it->contentDate != date || it->level != row->level ||
            !measuredAt(*it, *metrics)) {
            row->estimated = true;
            row->minHeight = DigestTableViewCell::getHeight(row->note, *metrics, 1);
            row->maxHeight = std::max(row->minHeight, runEstimate);
            row->parts = {};
            row->measures.reset();
        } else {
            row->estimated = false;
            row->maxHeight = it->maxHeight;
            row->minHeight = it->minHeight;
            row->parts = it->parts;
            row->measures = it->measures;
        }
        row->currHeight = row->minHeight + (m_foldScale - 0.5) * (row->maxHeight - row->minHeight);
    }
}

void DigestTableView::applyFolding(LoadContext &ctx)
{
    m_infoLstBack = m_infoLst;
    if (sortType != 0)
        return;
    // With a filter every match is shown: ancestors open in the rows, the notes' own fold
    // state stays as the user left it.
    if (!ctx.filterText.isEmpty()) {
        m_sectionLst.first().count = int(m_infoLst.size());
        return;
    }
    QList<OutlineRow *> shown;
    shown.reserve(m_infoLst.size());
    for (OutlineRow *row : std::as_const(m_infoLst)) {
        if (isVisible(row))
            shown << row;
    }
    m_infoLst = shown;
    m_sectionLst.first().count = int(m_infoLst.size());
}

void DigestTableView::restoreSelection(LoadContext &ctx)
{
    QlBookNote *target = ctx.select ? ctx.select : ctx.previousFocus;
    const bool scroll = ctx.select || requireScrollToFocusAfterReload;
    requireScrollToFocusAfterReload = false;
    for (int i = 0; target && i < m_infoLst.size(); ++i) {
        if (m_infoLst.at(i)->note != target)
            continue;
        const int s = findSection(i);
        if (s < 0)
            break;
        m_selIndexPath = m_shiftStartIndexPath = {s, i - m_sectionLst.at(s).offset};
        m_selectType = 1;
        selectRow(m_selIndexPath, scroll ? ScrollPosition::Middle : ScrollPosition::None);
        break;
    }
    if (isEditing() && allowsMultipleSelection())
        showTickedNotes();
}

void DigestTableView::showTickedNotes()
{
    // Ticks belong to notes, not to places: a list filled anew (a search settling while the
    // user ticks, a refresh) ticks the rows of the ticked notes wherever they now stand, and
    // no other row, not even the one the cursor was left on after an untick.
    clearSelection();
    if (m_selNotes.isEmpty())
        return;
    for (int s = 0; s < m_sectionLst.size(); ++s) {
        for (int r = 0; r < m_sectionLst.at(s).count; ++r) {
            if (const OutlineRow *row = rowFromIndexPath({s, r}); row && m_selNotes.contains(row->noteid))
                selectRow({s, r});
        }
    }
}

std::optional<DigestTableView::Place> DigestTableView::currentPlace() const
{
    // A list at its top stays there: a note added first is then in view.
    if (contentOffset() <= 0 || m_infoLst.isEmpty())
        return std::nullopt;
    const QList<TableIndex> inView = indexesForVisibleRows();
    const int at = inView.isEmpty() ? -1 : flatIndex(inView.first());
    if (at < 0 || at >= m_infoLst.size())
        return std::nullopt;
    Place place;
    place.at = at;
    place.above = contentOffset() - rectForRow(inView.first()).top();
    place.notes.reserve(m_infoLst.size());
    for (const OutlineRow *row : std::as_const(m_infoLst))
        place.notes << row->noteid;
    // A notebook's list by date is one group (named by its first note, which may change).
    if (sortType == 2 || (sortType == 1 && currTopic.isEmpty())) {
        place.groups.reserve(m_sectionLst.size());
        for (const OutlineSection &section : std::as_const(m_sectionLst))
            place.groups.append({section.offset, groupKeyOf(section, sortType)});
    }
    return place;
}

void DigestTableView::returnToPlace(const Place &place)
{
    const int count = int(place.notes.size());
    if (place.at < 0 || place.at >= count)
        return;
    QHash<QString, int> shownAt;
    shownAt.reserve(m_infoLst.size());
    for (int i = int(m_infoLst.size()) - 1; i >= 0; --i)
        shownAt.insert(m_infoLst.at(i)->noteid, i); // a note's first row
    const bool grouped = !place.groups.isEmpty();
    std::vector<int> sectionOfRow;
    if (grouped) {
        sectionOfRow.resize(size_t(m_infoLst.size()), -1);
        for (int s = 0; s < m_sectionLst.size(); ++s) {
            const OutlineSection &section = m_sectionLst.at(s);
            const int end = std::min(section.offset + section.count, int(m_infoLst.size()));
            for (int i = std::max(section.offset, 0); i < end; ++i)
                sectionOfRow[size_t(i)] = s;
        }
    }
    const auto goTo = [&](int i, qreal above) {
        const int s = grouped ? sectionOfRow[size_t(i)] : findSection(i);
        if (s < 0)
            return;
        const int row = i - m_sectionLst.at(s).offset;
        const QRectF rect = rectForRow({s, row});
        // Above the first row of a section its header; no other row has anything of its own there.
        const qreal header = row == 0 ? rectForHeader(s).height() : 0;
        setContentOffset(rect.top() + std::clamp(above, -header, rect.height()));
    };

    // A note folded away: the row that folds it takes its place, at the top of the view.
    if (sortType == 0 && !shownAt.contains(place.notes.at(place.at))) {
        const OutlineRow *row = m_noteMap.value(place.notes.at(place.at));
        for (int guard = 0; row && guard <= m_infoLstBack.size(); ++guard) {
            row = row->parentNote;
            const int i = row ? shownAt.value(row->noteid, -1) : -1;
            if (i >= 0 && m_infoLst.at(i) == row) {
                goTo(i, 0);
                return;
            }
        }
    }

    // The old rows [from, to) of the place's group, and its key; ungrouped, the whole list.
    int from = 0;
    int to = count;
    QString key;
    if (grouped) {
        auto group = std::upper_bound(place.groups.begin(), place.groups.end(), place.at,
                                      [](int at, const std::pair<int, QString> &g) { return at < g.first; });
        if (group != place.groups.begin())
            --group;
        from = group->first;
        to = group + 1 == place.groups.end() ? count : (group + 1)->first;
        key = group->second;
    }
    // The new row of old row j when it is still shown (in a grouped list, under its group).
    const auto shownInGroup = [&](int j) {
        const int i = shownAt.value(place.notes.at(j), -1);
        if (i < 0 || !grouped)
            return i;
        const int s = sectionOfRow[size_t(i)];
        return s >= 0 && groupKeyOf(m_sectionLst.at(s), sortType) == key ? i : -1;
    };
    int found = -1;
    for (int d = 0; found < 0 && (place.at + d < to || place.at - d >= from); ++d) {
        // At the same distance the row below wins: it moves up into the gone row's place.
        for (const int j : {place.at + d, place.at - d}) {
            if (j >= from && j < to && (found = shownInGroup(j)) >= 0)
                break;
        }
    }
    if (found >= 0) {
        goTo(found, place.above);
        return;
    }
    // The whole group is gone: the group that followed it moves up into its place, header
    // first; after the last group, the row before it.
    for (int j = to; j < count; ++j) {
        if (const int i = shownAt.value(place.notes.at(j), -1); i >= 0) {
            goTo(i, -std::numeric_limits<qreal>::infinity());
            return;
        }
    }
    for (int j = from - 1; j >= 0; --j) {
        if (const int i = shownAt.value(place.notes.at(j), -1); i >= 0) {
            goTo(i, 0);
            return;
        }
    }
}

void DigestTableView::complete(LoadContext &ctx, const OutlineFetchedRows &fetched)
{
    m_placeInFlight.reset();
    const QList<QlBookNote *> notes = ctx.clear ? QList<QlBookNote *>() : filterFetched(ctx, fetched);
    // One read of the ui status for both (each read finds its file and looks at it).
    const QVariantMap status = QlModelTool::getUiStatus();
    textFirst = status.value(QStringLiteral("TextFirstModeMap")).toMap().value(currTopic).toBool();
    loadFoldScale(status);
    checkHeightCacheHeader();
    // Date badges read the C library's zone as last set, which it does not read again by
    // itself: a zone changed while the program runs shows from the next load.
    tzset();

    dropRows();
    buildRows(ctx, notes);
    buildSections(ctx, notes);
    orderDocumentRows(ctx);
    orderTreeRows(ctx, notes);
    for (OutlineRow *row : std::as_const(m_infoLst)) {
        if (row->parentNote)
            row->parentNote->hasChildren = true;
    }
    measureRows();
    showRows(ctx, notes);
}

void DigestTableView::showRows(LoadContext &ctx, const QList<QlBookNote *> &notes, bool folded)
{
    if (!folded)
        applyFolding(ctx);
    if (!m_sectionLst.isEmpty() && sortType == 0)
        m_sectionLst.first().topicid = notes.isEmpty() ? currTopic : notes.first()->topicid();

    updateFocusNote();
    if (ctx.afterEmpty)
        reloadDataAfterEmpty();
    else
        reloadData();
    // The rows were dropped while they were read again, which took the list to its top.
    if (ctx.place)
        returnToPlace(*ctx.place);
    restoreSelection(ctx);

    // Paging of the many-notebooks list. A filter after the fetch that only leaves notes out
    // (flags, questions) thins every page: while a page's fetch came back full, more may follow.
    const int total = ctx.request.fetchLimit() + ctx.request.fetchOffset();
    const bool thinned = (m_filter.onlyFlag || m_filter.qa) && !ctx.due && !ctx.queue;
    const bool full = thinned ? ctx.fetched == ctx.request.fetchLimit() : m_infoLstBack.size() == total;
    m_pagedThrough = currTopic.isEmpty() ? std::max(total, 0) : 0;
    if (!currTopic.isEmpty() || ctx.request.fetchLimit() == 0 || !full) {
        m_cachedFetchRequest.reset();
        m_cachedFetchResult.clear();
        m_cachedNarrows = false;
        m_cachedScope = 0;
        m_cachedPredicate.reset();
        if (QWidget *footer = searchFooter(false))
            showFooter(footer);
        else
            updateFooter();
    } else {
        m_cachedFetchRequest = ctx.request;
        if (ctx.pageLimit > 0) {
            // Read as one, the pages go on as pages: the next starts after the last one read.
            m_cachedFetchRequest->setFetchLimit(ctx.pageLimit);
            m_cachedFetchRequest->setFetchOffset(total - ctx.pageLimit);
        }
        m_cachedFetchResult = notes;
        m_cachedNarrows = ctx.narrows;
        m_cachedScope = !ctx.scope ? 0 : ctx.scope->shownInSearch ? 2 : 1;
        m_cachedPredicate = ctx.pendingPredicate;
        showFooter(searchFooter(true));
    }
    if (!showHidden) {
        const int sync = ctx.select && m_host->isMixMode() ? 0 : -1;
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), sync}});
    }
    checkTopicDirty();
    if (QWidget::isVisible())
        retargetMenuItems(ctx.menuTargets);
    if (m_infoLstBack.size() > m_noteMap.size()) {
        ctx.tool->checkDuplicateOfEntityKeyNameTimeStampName(
            QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("note_date"));
    }
    scheduleReleaseOfOffscreenNotes();
    emit loaded();
}

namespace {

// Posted after a first screen, at the low priority of the window's paint requests and so
// behind the paint of that screen.
const QEvent::Type kLoadRestEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

bool DigestTableView::completeFirstScreen(const std::shared_ptr<LoadContext> &shared)
{
    LoadContext &ctx = *shared;
    const QStringList topics = m_host->topicList();
    if (ctx.paging || !ctx.topic || ctx.document || ctx.deck || sortType != 0 || !ctx.filterText.isEmpty() ||
        showHidden || ctx.hasFocusSet || m_innerFocusNote || !m_innerFocusSearchText.isEmpty() || ctx.due ||
        ctx.queue || ctx.place || ctx.select || requireScrollToFocusAfterReload ||
        !m_host->topicFocusNoteId().isEmpty() || m_renderingPdf ||
        (!topics.isEmpty() && topics != QStringList{currTopic}) || firstScreenFrom <= 0)
        return false;
    // Whether the notebook reaches the size: one row read past the first so many, however
    // large it is.
    store::FetchRequest probe(QStringLiteral("BookNote"));
    probe.setPredicateFormat(QStringLiteral("topicid = %@ and groupnoteid = nil and zindex >= 0"), {currTopic});
    probe.setPropertiesToFetch({kObjectID});
    probe.setFetchOffset(firstScreenFrom - 1);
    probe.setFetchLimit(1);
    if (ctx.tool->fetchRowValues(probe).isEmpty())
        return false;

    const QVariantMap status = QlModelTool::getUiStatus();
    textFirst = status.value(QStringLiteral("TextFirstModeMap")).toMap().value(currTopic).toBool();
    loadFoldScale(status);
    checkHeightCacheHeader();
    tzset();

    // The tree walked from the notebook's roots in their order, as the whole load walks it,
    // until the rows fill two screens. Notes the whole load would place otherwise (a root the
    // order does not name, which goes first; a note two lists claim) take their places when
    // the rest comes.
    struct Walked
    {
        QlBookNote *note;
        int parent;
        int parentIndex;
        int level;
        bool children;
    };
    std::vector<Walked> walked;
    struct Next
    {
        QString id;
        int parent;
        int parentIndex;
        int level;
    };
    std::vector<Next> stack;
    const QStringList roots = ctx.topic->focusMindlinksDefaultFocusNoteId(nullptr, QString()).split(QLatin1Char('|'));
    for (qsizetype i = roots.size() - 1; i >= 0; --i)
        stack.push_back({roots.at(i), -1, int(i), 0});
    QSet<QString> seen;
    const qreal wanted = 2.0 * std::max(viewport()->height(), 1);
    qreal filled = 0;
    while (!stack.empty() && filled < wanted) {
        const Next next = std::move(stack.back());
        stack.pop_back();
        if (next.id.isEmpty() || seen.contains(next.id))
            continue;
        seen.insert(next.id);
        QlBookNote *note = ctx.tool->getNoteFromId(next.id);
        if (!note || note->isDeleted() || note->topicid() != currTopic || !note->groupnoteid().isEmpty() ||
            note->zindex() < 0)
            continue;
        if (!note->evernoteid().isEmpty())
            note->switchReference();
        const QStringList children = note->summary() ? QStringList() : note->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts);
        walked.push_back({note, next.parent, next.parentIndex, next.level, !children.isEmpty()});
        const RowMetrics &metrics = metricsForLevel(next.level);
        const qreal folded = DigestTableViewCell::getHeight(note, metrics, 1);
        filled += m_foldScale > 0.5 ? folded + (m_foldScale - 0.5) * (DigestTableViewCell::getHeight(note, metrics, 0) - folded)
                                    : folded;
        // Folded notes and draft branches keep their children out of view.
        const bool draftTop = (note->zindex() & int(QlNoteFlags::DraftMask)) && note->draft();
        if (note->_mindclose() || draftTop)
            continue;
        const int self = int(walked.size()) - 1;
        for (qsizetype i = children.size() - 1; i >= 0; --i)
            stack.push_back({children.at(i), self, int(i), next.level + 1});
    }
    if (walked.empty())
        return false;

    m_placeInFlight.reset();
    QList<QlBookNote *> notes;
    notes.reserve(qsizetype(walked.size()));
    for (const Walked &w : walked)
        notes << w.note;
    dropRows();
    buildRows(ctx, notes);
    buildSections(ctx, notes);
    const int topicIndex = topics.isEmpty() ? -1 : 0;
    for (qsizetype i = 0; i < m_infoLst.size(); ++i) {
        OutlineRow *row = m_infoLst.at(i);
        const Walked &w = walked[size_t(i)];
        row->parentNote = w.parent >= 0 ? m_infoLst.at(w.parent) : nullptr;
        row->parentIndex = w.parentIndex;
        row->level = w.level;
        row->hasChildren = w.children;
        row->topicIndex = topicIndex;
    }
    measureRows();
    applyFolding(ctx);
    m_sectionLst.first().topicid = currTopic;
    updateFocusNote();
    if (ctx.afterEmpty)
        reloadDataAfterEmpty();
    else
        reloadData();
    restoreSelection(ctx);
    m_firstScreenOnly = true;
    // A tool bound to one context would give the worker the main thread's.
    if (fastManager() && !disableAsyncLoad && !ctx.tool->innerContext())
        startRest(shared);
    else
        QCoreApplication::postEvent(this, new QEvent(kLoadRestEvent), Qt::LowEventPriority);
    return true;
}

bool DigestTableView::finishLoading()
{
    if (!m_firstScreenOnly)
        return false;
    m_firstScreenOnly = false;
    m_rest.reset();
    m_loadingRest = true;
    loadBookNotes(nullptr);
    m_loadingRest = false;
    return true;
}

bool DigestTableView::loadRestEvent(QEvent *event)
{
    if (event->type() != kLoadRestEvent)
        return false;
    finishLoading();
    return true;
}

namespace {

// The rows of a notebook's outline in the whole load's order, read on the fast worker from its
// own context: only ids and plain values come back.
struct RestOrder
{
    struct Entry
    {
        store::ObjectId id;
        int parent = -1; // an earlier entry
        int parentIndex = -1;
        int level = 0;
        int firstNoteOf = -1; // the root (an earlier entry, or itself) whose first note in page order it is
        bool reference = false; // the note shows another's content
    };
    std::vector<Entry> entries;
    // The order needs a repair the worker may not write (a child list closing a loop or naming
    // a note another claims), or the tree leaves a note out: the main thread reads the list.
    bool refused = false;
};

// The whole load of a notebook without filter, focus or document (see filterFetched and
// orderTreeRows), its child lists read and not repaired.
// Stops early, refused, once `dropped` is set (a newer load or an edit took over).
RestOrder orderRest(QlModelTool &tool, store::FetchRequest request, const QString &rootLinks,
                    const QHash<QString, int> &topicIndex, const std::atomic_bool &dropped)
{
    RestOrder out;
    out.refused = true;
    store::Context *context = tool.managedObjectContext();
    if (!context)
        return out;
    // The worker's context starts afresh (notes it kept from earlier work may be older than the
    // store) and keeps none of these afterwards: the main thread reads the notes it shows.
    context->reset();
    const auto cleared = qScopeGuard([context] { context->reset(); });
    request.setPropertiesToFetch(kFetchedColumns);
    const QList<QVariantList> values = tool.fetchRowValues(request);
    if (dropped)
        return out;
    QList<store::ObjectId> ids;
    ids.reserve(values.size());
    for (const QVariantList &row : values)
        ids << (row.size() == kFetchedColumns.size() ? row.at(kFetchedObjectID).value<store::ObjectId>()
                                                      : store::ObjectId());
    const QList<store::Record *> records = recordsReadAtOnce(tool, context, ids);
    QList<QlBookNote *> notes;
    notes.reserve(records.size());
    QSet<const QlBookNote *> references;
    QList<QlBookNote *> drafts;
    for (qsizetype i = 0; i < values.size(); ++i) {
        auto *note = dynamic_cast<QlBookNote *>(records.at(i));
        if (!note)
            continue;
        const QVariantList &row = values.at(i);
        if (!row.at(kFetchedEvernoteid).toString().isEmpty()) {
            note->switchReference();
            references.insert(note);
        }
        if ((int(row.at(kFetchedZindex).toLongLong()) & int(QlNoteFlags::DraftMask)) && note->draft())
            drafts << note;
        notes << note;
    }
    // Draft branches stay folded away below their tops.
    if (!drafts.isEmpty()) {
        QSet<QString> hidden;
        for (QlBookNote *top : std::as_const(drafts)) {
            QStringList branch = tool.getAllChildnotesOfNote(top);
            branch.removeAll(top->noteid());
            for (const QString &id : std::as_const(branch))
                hidden.insert(id);
        }
        notes.removeIf([&](QlBookNote *n) { return hidden.contains(n->noteid()); });
    }
    if (dropped)
        return out;
    QlModelTool::OutlineTreeOptions options;
    options.rootLinks = rootLinks;
    options.topicIndex = topicIndex;
    QSet<QString> loops;
    const QlModelTool::NoteTree tree = tool.getOutlineTree(notes, options, &loops);
    out.refused = !loops.isEmpty() || tree.entries.size() != notes.size() || tree.index.size() != notes.size();
    if (!out.refused) {
        out.entries.reserve(size_t(tree.entries.size()));
        for (const QlModelTool::NoteTree::Entry &entry : tree.entries) {
            out.entries.push_back({entry.note->objectId(), entry.parent, entry.parentIndex, entry.level, -1,
                                   references.contains(entry.note)});
            if (entry.parent >= qsizetype(out.entries.size()) - 1)
                out.refused = true;
        }
        // A root's first note is of its own tree, which the walk gives after the root.
        for (qsizetype e = 0; e < tree.entries.size() && !out.refused; ++e) {
            const int first = tree.entries.at(e).minInfo;
            if (first < 0)
                continue;
            if (first < e || first >= tree.entries.size())
                out.refused = true;
            else
                out.entries[size_t(first)].firstNoteOf = int(e);
        }
    }
    return out;
}

} // namespace

struct DigestTableView::RestLoad
{
    int number = 0; // of the load whose first screen it completes
    std::shared_ptr<LoadContext> ctx;
    std::optional<RestOrder> order;
    std::vector<std::unique_ptr<OutlineRow>> rows; // in the order's order
    QList<QlBookNote *> notes;
    QHash<QString, OutlineRow *> noteMap;
    // Of each row: folded away under a folded parent; its note folds its children.
    std::vector<char> hidden;
    std::vector<char> folds;
    double foldScale = -1; // the rows' heights were set at (-1: at more than one)
    // Tells the worker its order is no longer wanted.
    std::shared_ptr<std::atomic_bool> dropped = std::make_shared<std::atomic_bool>(false);
    ~RestLoad() { *dropped = true; }
};

qsizetype DigestTableView::restRowsMade() const
{
    return m_rest ? qsizetype(m_rest->rows.size()) : 0;
}

void DigestTableView::startRest(const std::shared_ptr<LoadContext> &ctx)
{
    auto rest = std::make_shared<RestLoad>();
    rest->number = ctx->number;
    rest->ctx = ctx;
    m_rest = rest;
    QHash<QString, int> topicIndex;
    const QStringList topics = m_host->topicList();
    for (int i = 0; i < topics.size(); ++i)
        topicIndex.insert(topics.at(i), i);
    const QString rootLinks = ctx->topic->focusMindlinksDefaultFocusNoteId(nullptr, QString());
    QPointer<DigestTableView> self(this);
    std::shared_ptr<QlModelTool> tool = ctx->tool;
    const store::FetchRequest request = ctx->request;
    const int number = ctx->number;
    fastManager()->performBlock([self, tool, request, rootLinks, topicIndex, number, dropped = rest->dropped] {
        auto order = std::make_shared<RestOrder>(orderRest(*tool, request, rootLinks, topicIndex, *dropped));
        AsyncTaskManager::performBlockOnMain([self, order, number] {
            // A newer load, an edit that read the rest at once, or a closed list: not wanted.
            if (!self || !self->m_rest || self->m_rest->number != number)
                return;
            if (order->refused) {
                self->finishLoading();
                return;
            }
            self->m_rest->order = std::move(*order);
            self->makeRestRows();
        });
    });
}

void DigestTableView::makeRestRows()
{
    const std::shared_ptr<RestLoad> rest = m_rest;
    if (!rest || !rest->order)
        return;
    const std::vector<RestOrder::Entry> &entries = rest->order->entries;
    store::Context *main = rest->ctx->tool->managedObjectContext();
    if (!main) {
        finishLoading();
        return;
    }
    // A pass takes a few milliseconds, so that input and paints are answered between passes.
    constexpr qint64 kPassNs = 4'000'000;
    const size_t chunk = restRowsPerPass > 0 ? size_t(restRowsPerPass) : 256;
    QElapsedTimer clock;
    clock.start();
    if (rest->rows.empty())
        rest->foldScale = m_foldScale;
    else if (rest->foldScale != m_foldScale)
        rest->foldScale = -1;
    QlBookNote::AttributeReader noteid("noteid");
    QlBookNote::AttributeReader noteDate("note_date");
    const QStringList topics = m_host->topicList();
    do {
        const size_t from = rest->rows.size();
        const size_t to = std::min(entries.size(), from + chunk);
        QList<store::ObjectId> ids;
        ids.reserve(qsizetype(to - from));
        for (size_t i = from; i < to; ++i)
            ids << entries[i].id;
        const QList<store::Record *> records = recordsReadAtOnce(*rest->ctx->tool, main, ids);
        for (size_t i = from; i < to; ++i) {
            const RestOrder::Entry &entry = entries[i];
            auto *note = dynamic_cast<QlBookNote *>(records.at(qsizetype(i - from)));
            // A note gone since the worker read the list: read it again here.
            if (!note || note->isDeleted()) {
                finishLoading();
                return;
            }
            if (entry.reference)
                note->switchReference();
            std::unique_ptr<OutlineRow> row = takeRow();
            row->note = note;
            row->noteid = noteid.str(note);
            row->parentNote = entry.parent >= 0 ? rest->rows[size_t(entry.parent)].get() : nullptr;
            if (row->parentNote)
                row->parentNote->hasChildren = true;
            row->parentIndex = entry.parentIndex;
            row->level = entry.level;
            row->topicIndex = topics.isEmpty() ? -1 : int(topics.indexOf(note->topicid()));
            // As measureRows: the folded height now, the full one from the cache or estimated.
            const std::shared_ptr<const RowMetrics> &metrics = sharedMetricsForLevel(row->level);
            const QDateTime date = outlineContentDateOf(noteDate, note);
            auto it = m_heightCache.constFind(row->noteid);
            if (it != m_heightCache.cend() && it->contentDate == date && it->level == row->level &&
                (it->measures == metrics || (it->measures && *it->measures == *metrics))) {
                row->maxHeight = it->maxHeight;
                row->minHeight = it->minHeight;
                row->parts = it->parts;
                row->measures = it->measures;
            } else {
                row->estimated = true;
                row->minHeight = DigestTableViewCell::getHeight(note, *metrics, 1);
                row->maxHeight = std::max(row->minHeight, estimatedMaxHeight(*metrics));
            }
            row->currHeight = row->minHeight + (m_foldScale - 0.5) * (row->maxHeight - row->minHeight);
            if (entry.firstNoteOf >= 0)
                (entry.firstNoteOf == int(i) ? row.get() : rest->rows[size_t(entry.firstNoteOf)].get())->minInfo = row.get();
            rest->hidden.push_back(entry.parent >= 0 && (rest->hidden[size_t(entry.parent)] ||
                                                         rest->folds[size_t(entry.parent)]));
            rest->folds.push_back(note->_mindclose());
            rest->noteMap.insert(row->noteid, row.get());
            rest->notes << note;
            rest->rows.push_back(std::move(row));
        }
    } while (restRowsPerPass <= 0 && rest->rows.size() < entries.size() && clock.nsecsElapsed() < kPassNs);
    if (rest->rows.size() < entries.size()) {
        const int number = rest->number;
        QTimer::singleShot(0, this, [this, number] {
            if (m_rest && m_rest->number == number)
                makeRestRows();
        });
        return;
    }
    showRest();
}

void DigestTableView::showRest()
{
    const std::shared_ptr<RestLoad> rest = std::exchange(m_rest, {});
    LoadContext &ctx = *rest->ctx;
    // At the fold scale of now: a pinch may have moved it meanwhile.
    if (rest->foldScale != m_foldScale) {
        for (const std::unique_ptr<OutlineRow> &row : rest->rows)
            row->currHeight = row->minHeight + (m_foldScale - 0.5) * (row->maxHeight - row->minHeight);
    }
    // As a reload of the first screen: what the user did there since is kept.
    m_firstScreenOnly = false;
    ctx.menuTargets = rowMenuTargets();
    ctx.select = nullptr;
    ctx.previousFocus = getFocusNote();
    ctx.place = currentPlace();
    m_placeInFlight.reset();
    m_selIndexPath = m_shiftStartIndexPath = {-1, -1};
    dropRows();
    reloadData();
    m_rows = std::move(rest->rows);
    // Folded as applyFolding folds (a fold since the rows were made reads the rest at once).
    m_infoLstBack.reserve(qsizetype(m_rows.size()));
    m_infoLst.reserve(qsizetype(m_rows.size()));
    for (size_t i = 0; i < m_rows.size(); ++i) {
        OutlineRow *row = m_rows[i].get();
        m_infoLstBack << row;
        if (!rest->hidden[i])
            m_infoLst << row;
    }
    m_noteMap = std::move(rest->noteMap);
    m_sectionLst = {OutlineSection{}};
    m_sectionLst.first().count = int(m_infoLst.size());
    ctx.afterEmpty = false;
    showRows(ctx, rest->notes, true);
}

void DigestTableView::retargetMenuItems(const QList<std::pair<PopupActionMenuItemPtr, QString>> &targets)
{
    if (targets.isEmpty())
        return;
    const QList<QWidget *> rows = visibleRowWidgets();
    for (const auto &[item, noteid] : targets) {
        for (QWidget *w : rows) {
            auto *cell = qobject_cast<DigestTableViewCell *>(w);
            if (cell && cell->note() && cell->note()->noteid() == noteid) {
                item->setTarget(cell);
                break;
            }
        }
    }
}
