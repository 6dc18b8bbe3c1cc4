// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebooks pane's grid, list and chooser rows on the virtual list view, and the data
// their cells show: note and due counts fetched in batches on the background task manager,
// covers and mind-map pictures on the document pane's queues, all kept in the pane's caches.
#include "QlUITopicSelectController.h"

#include "PictureQueues.h"
#include "QlTopicCollectionViewCell.h"
#include "TopicViewSources_p.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <mindmap/MapEnvironment.h>
#include <mindmap/MindMapThumbnail.h>
#include <pageview/BookThumbOperation.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/ObjectId.h>
#include <platform/store/Predicate.h>

#include <QPointer>

// ---- Grid ----

int TopicGridSource::itemCount() const
{
    // Empty in chooser mode, where the table shows the same entries instead. TopicTableSource
    // makes the opposite test, so only one of the two views has items at a time.
    return m_pane->chooserMode() ? 0 : int(m_pane->m_topicInfoList.size());
}

bool TopicGridSource::listMode() const
{
    return m_pane->m_listMode;
}

// The row becomes the parent and owns the cell. The cell has no notebook until fillCell gives it
// one, and the casts in fillCell and resetCell rely on this being the class made here.
QWidget *TopicGridSource::makeCell(QWidget *row)
{
    return new QlTopicCollectionViewCell(row);
}

// The item must be a valid index, since at() does not check it in release builds. The topic may
// come out null when the notebook no longer exists.
void TopicGridSource::fillCell(QWidget *cell, int item)
{
    const QVariantMap &entry = m_pane->m_topicInfoList.at(item);
    static_cast<QlTopicCollectionViewCell *>(cell)->fill(m_pane, entry.value(QStringLiteral("topicid")).toString(),
                                                         m_pane->topicOfEntry(entry));
}

QRectF TopicGridSource::dragItemFrame(int item) const
{
    return itemFrame(m_pane->m_grid, item, listMode());
}

bool TopicGridSource::isDragItemSelected(int item) const
{
    // value() gives an empty entry for an index past the end, so a drag that outlives a shorter
    // list asks about an empty id instead of reading out of range.
    return m_pane->m_selectTopics.contains(m_pane->m_topicInfoList.value(item).value(QStringLiteral("topicid")).toString());
}

void TopicGridSource::setDragItemSelected(int item, bool selected)
{
    m_pane->setItemSelected(item, selected);
}

void TopicGridSource::resetCell(QWidget *cell)
{
    static_cast<QlTopicCollectionViewCell *>(cell)->prepareForReuse();
}

// ---- Chooser table ----

int TopicTableSource::numberOfSections(VirtualTableView *)
{
    // One section for each entry of m_books. An entry holds an offset and a count, which mark out
    // its stretch of m_topicInfoList.
    return m_pane->chooserMode() ? int(m_pane->m_books.size()) : 0;
}

int TopicTableSource::numberOfRows(VirtualTableView *, int section)
{
    // Outside the chooser, or for a section that is no longer there, the answer is 0 rows, so a
    // late question from the view does no harm.
    if (!m_pane->chooserMode() || section >= m_pane->m_books.size())
        return 0;
    return m_pane->m_books.at(section).count;
}

// In dictionary mode the current notebook's row gets height 0, as a notebook is not offered as its
// own source. Hiding it this way keeps the numbering intact: a section with offset 5 still has
// entry 7 at row 2. Other rows are taller when there is no current notebook.
qreal TopicTableSource::rowHeight(VirtualTableView *, TableIndex index)
{
    if (m_pane->m_dictionaryMode && index.section < m_pane->m_books.size()) {
        const QString id = m_pane->m_topicInfoList.value(m_pane->m_books.at(index.section).offset + index.row)
                               .value(QStringLiteral("topicid"))
                               .toString();
        if (id == m_pane->m_currentTopic)
            return 0;
    }
    return m_pane->m_currentTopic.isEmpty() ? 200 : 60;
}

// Fills a recycled row or a new one. A reused widget can be cast without a test because this
// method makes no other kind.
QWidget *TopicTableSource::rowWidget(VirtualTableView *view, TableIndex index, QWidget *reused)
{
    auto *row = static_cast<QlTopicSelectTableViewCell *>(reused);
    if (!row)
        row = new QlTopicSelectTableViewCell;
    const QString id = m_pane->m_topicInfoList.value(m_pane->m_books.value(index.section).offset + index.row)
                           .value(QStringLiteral("topicid"))
                           .toString();
    row->resize(view->viewport()->width(), int(rowHeight(view, index)));
    row->fill(m_pane, id);
    // Selected if either side says so: the pane's own set, which goes by notebook id, or the
    // table's, which goes by position.
    row->setRowSelected(m_pane->m_selectTopics.contains(id) || view->isSelected(index));
    return row;
}

void TopicTableSource::setRowSelected(VirtualTableView *, QWidget *row, TableIndex, bool selected)
{
    static_cast<QlTopicSelectTableViewCell *>(row)->setRowSelected(selected);
}

// Tries the quick way through the stored object id and falls back to a search by topicid. If the
// entry for notebook A holds an object id that now belongs to B, the comparison of topicids fails
// and A is searched for, so B is not shown in its place. Returns null without a store or an id.
QlTopic *QlUITopicSelectController::topicOfEntry(const QVariantMap &entry) const
{
    const QString topicid = entry.value(QStringLiteral("topicid")).toString();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context || topicid.isEmpty())
        return nullptr;
    const auto id = entry.value(QStringLiteral("objectID")).value<store::ObjectId>();
    // A row id may be given again to a later notebook once its own is deleted.
    auto *topic = dynamic_cast<QlTopic *>(context->existingObjectWithId(id));
    if (topic && topic->topicid() == topicid)
        return topic;
    return tool->getTopicFromId(topicid);
}

// ---- Visible cells ----

QList<QlTopicCollectionViewCell *> QlUITopicSelectController::visibleCells() const
{
    // Cells without a notebook id are left out, so callers can use the id as a key.
    QList<QlTopicCollectionViewCell *> cells;
    for (QWidget *w : ShelfGridSource::visibleCells(m_grid)) {
        auto *cell = static_cast<QlTopicCollectionViewCell *>(w);
        if (!cell->topicid().isEmpty())
            cells << cell;
    }
    return cells;
}

// Null when the notebook is not on screen. Each call goes through the visible cells again, so
// flushCounts builds a table of its own for a whole batch.
QlTopicCollectionViewCell *QlUITopicSelectController::visibleCellOf(const QString &topicid) const
{
    for (QlTopicCollectionViewCell *cell : visibleCells())
        if (cell->topicid() == topicid)
            return cell;
    return nullptr;
}

QlTopicSelectTableViewCell *QlUITopicSelectController::visibleRowOf(const QString &topicid) const
{
    for (QWidget *w : m_table->visibleRowWidgets()) {
        auto *row = static_cast<QlTopicSelectTableViewCell *>(w);
        if (row->topicid() == topicid)
            return row;
    }
    return nullptr;
}

// ---- Counts ----

bool QlUITopicSelectController::cachedDue(const QString &topicid, qint64 *count) const
{
    // The return value says whether the count is known, which keeps a known 0 apart from one not
    // fetched yet. On a miss `count` is left untouched, and it may be null when only the answer
    // matters.
    const qint64 *c = m_dueCache.object(topicid);
    if (c && count)
        *count = *c;
    return c != nullptr;
}

// Counts the notes that lie in no group, have a zindex of 0 or more and do not have the 16384 bit
// set: a zindex of 3 counts, while -1 and 16387 (16384 + 3) do not. getNoteCounts uses the same
// condition for batches, so a change to one must be made in the other.
qint64 QlUITopicSelectController::getNoteCount(const QString &topicid, QlModelTool &tool)
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("topicid = %@ and groupnoteid = nil and zindex >= 0 and (zindex & 16384) == 0"),
                               {topicid});
    return tool.fetchCount(request);
}

// The batch form of getNoteCount. It reads through the tool it is given and touches no pane, so
// flushCounts can run it on a worker.
QHash<QString, qint64> QlUITopicSelectController::getNoteCounts(const QStringList &topicids, QlModelTool &tool)
{
    // Every notebook asked for starts at 0, because neither query returns anything for a notebook
    // without notes. Ids given twice fall together into one entry.
    QHash<QString, qint64> counts;
    for (const QString &id : topicids)
        counts.insert(id, 0);
    store::Context *context = tool.managedObjectContext();
    if (counts.isEmpty() || !context)
        return counts;
    const QString shown =
        QStringLiteral("groupnoteid = nil and zindex >= 0 and (zindex & 16384) == 0");
    // A notebook's notes lie scattered through the file: once nearly every notebook is asked,
    // seeking each one's notes through the notebook index costs more than one pass over all
    // notes in stored order, counted here by notebook (the notebooks not asked left out)
    // rather than grouped and sorted by SQLite.
    static const Result<store::Predicate> everyShown =
        store::Predicate::parse(shown + QStringLiteral(" and noteid != nil"));
    // If the predicate could not be parsed, the number of notebooks counts as 0, which rules out
    // the single pass and leaves the grouped query.
    const Result<qint64> notebooks =
        everyShown ? context->count(store::FetchRequest(QStringLiteral("Topic")))
                   : Result<qint64>(qint64(0));
    // Written with whole numbers, this asks for at least nine tenths. Of 20 notebooks, 18 asked
    // give 180 against 180 and take the single pass; 17 give 170 and take the grouped query.
    if (notebooks && *notebooks > 0 && counts.size() * 10 >= *notebooks * 9) {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicate(everyShown.value());
        request.setPropertiesToFetch({QStringLiteral("topicid")});
        const Result<void> read =
            context->readRows(request, [&counts](const store::RowCursor &row) {
                // find() instead of [] keeps notebooks that were not asked for out of the result.
                auto it = counts.find(row.text(0));
                if (it != counts.end())
                    ++*it;
            });
        if (read)
            return counts;
        // A pass that failed half way may have counted some notes already. The grouped query
        // writes only the notebooks it has rows for, so without this reset the others would keep a
        // partial count.
        for (qint64 &c : counts)
            c = 0;
    }
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("topicid in %@ and ") + shown,
                               {QVariant(QVariantList(topicids.begin(), topicids.end()))});
    request.setPropertiesToFetch({QStringLiteral("topicid")});
    request.setPropertiesToGroupBy({QStringLiteral("topicid")});
    // The count is taken over noteid, and the single pass asks for noteid != nil so that both ways
    // count the same notes.
    request.addCount(QStringLiteral("noteid"), QStringLiteral("count"));
    for (const QVariantList &row : tool.fetchRowValues(request)) {
        auto it = counts.find(row.value(0).toString());
        if (it != counts.end())
            *it = row.value(1).toLongLong();
    }
    return counts;
}

// Counts the ids that getNoteIdsFromIds returns for the due entries, not the entries themselves.
// With nothing due the second lookup is skipped.
int QlUITopicSelectController::getDueCount(const QString &topicid, QlModelTool &tool)
{
    const QVariantMap due = tool.getDueNotes(topicid);
    if (due.isEmpty())
        return 0;
    return int(tool.getNoteIdsFromIds(due.keys()).size());
}

// Collects the ids whose count is missing. An id stays in m_countsAsked until its answer is
// applied, so a cell filled again meanwhile adds no second request. Thirty cells filled in one
// turn of the event loop lead to one flush with up to thirty ids.
void QlUITopicSelectController::requestCount(const QString &topicid)
{
    if (topicid.isEmpty() || m_countsAsked.contains(topicid))
        return;
    m_countsAsked.insert(topicid);
    m_countBatch << topicid;
    // Every miss of this turn of the event loop goes into one query.
    if (!DelayedCall::isPending(this, QStringLiteral("countBatch")))
        DelayedCall::perform(this, QStringLiteral("countBatch"), 0, [this] { flushCounts(); });
}

void QlUITopicSelectController::flushCounts()
{
    // The batch is taken over and the list emptied first, so ids asked for from now on go into the
    // next flush.
    const QStringList batch = m_countBatch;
    m_countBatch.clear();
    if (batch.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!tool)
        return;
    // The mode and the generation are copied here because the worker must not read the pane, which
    // may change or be destroyed while the query runs.
    const bool decks = m_exerciseMode;
    const quint64 generation = m_generation;
    QPointer<QlUITopicSelectController> self(this);
    // Runs on the main thread, where the pane and its cells may be touched. An answer fetched for
    // an earlier generation is dropped as a whole.
    auto apply = [self, generation, decks](const QHash<QString, qint64> &counts, const QHash<QString, qint64> &due) {
        if (!self || self->m_generation != generation)
            return;
        // The cells on screen looked up once for the whole batch.
        QHash<QString, QlTopicCollectionViewCell *> shown;
        for (QlTopicCollectionViewCell *cell : self->visibleCells())
            shown.insert(cell->topicid(), cell);
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            // Asked again only once the cache lets the count go.
            self->m_countsAsked.remove(it.key());
            // The cache owns the number and may let it go at any time, so the cell is given the
            // value from the batch and not one read back from the cache.
            self->m_countCache.insert(it.key(), new qint64(it.value()));
            if (QlTopicCollectionViewCell *cell = shown.value(it.key()))
                cell->setNoteCount(it.value());
        }
        // Comes after the loop over the note counts, so a deck cell filled anew here can find both
        // of its numbers in the caches.
        for (auto it = due.begin(); it != due.end(); ++it) {
            self->m_dueCache.insert(it.key(), new qint64(it.value()));
            if (QlTopicCollectionViewCell *cell = shown.value(it.key()); cell && decks)
                cell->fill(self, it.key());
        }
        emit self->countsArrived();
    };
    // The work holds the tool by shared pointer, so it lives as long as the query, and goes back
    // to the main thread for everything that concerns the pane. Due counts are worked out for
    // decks only, as they take separate lookups for each one.
    auto work = [batch, decks, tool, apply] {
        const QHash<QString, qint64> counts = getNoteCounts(batch, *tool);
        QHash<QString, qint64> due;
        if (decks)
            for (const QString &id : batch)
                due.insert(id, getDueCount(id, *tool));
        AsyncTaskManager::performBlockOnMain([apply, counts, due] { apply(counts, due); });
    };
    if (app && app->asyncTaskManager()) {
        app->asyncTaskManager()->performBlockDbTool(work, tool);
    } else {
        // Without the application (tools, benchmarks) a worker of the pane's own.
        static AsyncTaskManager *own = new AsyncTaskManager(AsyncTaskManager::Quality::Utility);
        own->performBlockDbTool(work, tool);
    }
}

// ---- Covers and pictures ----

QImage QlUITopicSelectController::cachedCover(const QString &topicid) const
{
    // A null image means not cached. The copy shares its pixels with the cached image, so it costs
    // little and stays valid if the cache drops its own.
    const QImage *image = m_bookThumbCache.object(topicid);
    return image ? *image : QImage();
}

QImage QlUITopicSelectController::cachedPicture(const QString &topicid) const
{
    const QImage *image = m_boardThumbCache.object(topicid);
    return image ? *image : QImage();
}

// Replaces the window's queues for this pane. After this call an empty runner means that its kind
// of picture is not drawn at all, and the flag tells that apart from runners that were never set.
void QlUITopicSelectController::setJobRunners(JobRunner covers, JobRunner pictures)
{
    m_coverRunner = std::move(covers);
    m_pictureRunner = std::move(pictures);
    m_runnersSet = true;
}

// Drops what a cell was waiting for. Jobs look at the cancel mark only when they start, so a
// drawing already under way runs to its end.
void QlUITopicSelectController::cancelCellJobs(QObject *cell)
{
    m_coverPending.remove(cell);
    const QList<std::shared_ptr<SerialJob>> jobs = m_cellJobs.take(cell);
    for (const auto &job : jobs) {
        job->cancel();
        // The wait entries of the cancelled jobs must go as well: requestPicture refuses a
        // notebook that has one, and a job cancelled before it starts sends no notice that would
        // clear it.
        for (auto it = m_boardThumbWaitMap.begin(); it != m_boardThumbWaitMap.end();) {
            if (it.value() == job)
                it = m_boardThumbWaitMap.erase(it);
            else
                ++it;
        }
    }
}

// Asks for the cover of one cell's notebook, one request per cell at a time. The result comes back
// with the notebook's id, and that id, not the cell that asked, decides where the cover goes.
void QlUITopicSelectController::requestCover(QlTopicCollectionViewCell *cell, const QString &topicid)
{
    if (m_coverPending.contains(cell))
        return; // asked already for the notebook the cell shows
    SerialQueue *queue =
        m_runnersSet ? nullptr : &picturequeues::forWindow(view()->window(), picturequeues::Lane::Links, m_ownCoverQueue);
    if (m_runnersSet ? !m_coverRunner : !queue)
        return; // nowhere to draw covers
    QPointer<QlUITopicSelectController> self(this);
    QPointer<QlTopicCollectionViewCell> target(cell);
    const quint64 generation = m_generation;
    auto op = std::make_shared<BookThumbOperation>(
        topicid, QSizeF(60, 60), [self, target, generation](const QImage &image, const QString &id) {
            if (!self)
                return;
            // Cleared even when no cover was found, so that the cell can ask again.
            if (target)
                self->m_coverPending.remove(target.data());
            const QImage blended = ShelfPaneController::blendedThumb(image);
            // A missing cover is not cached, so a later request tries again, and neither is one
            // from an earlier generation.
            if (!image.isNull() && self->m_generation == generation)
                self->m_bookThumbCache.insert(id, new QImage(blended));
            // The asking cell may have been destroyed or given another notebook since. If it asked
            // for A and now shows B, the cover goes to whichever visible cell shows A, if there is
            // one.
            if (target && target->topicid() == id)
                target->setCover(blended);
            else if (QlTopicCollectionViewCell *other = self->visibleCellOf(id))
                other->setCover(blended);
        });
    auto job = [op](const SerialJob &j) {
        if (!j.isCancelled())
            op->main();
    };
    const std::shared_ptr<SerialJob> handle = queue ? queue->asyncCancellable(job) : m_coverRunner(job);
    // Without a handle the job was not taken on. Nothing is marked as pending then, and the cell
    // is free to ask again.
    if (handle) {
        m_cellJobs[cell] << handle;
        m_coverPending.insert(cell);
    }
}

// Asks for the mind-map picture of a notebook. Unlike covers, requests are kept by notebook and
// not by cell, so two cells showing the same one share a single render. The result arrives in
// saveMindMapThumbnail.
void QlUITopicSelectController::requestPicture(QObject *cell, const QString &topicid, bool chooserRow)
{
    // A render under way is asked again when it ends if the notebook changed meanwhile.
    if (m_boardThumbWaitMap.contains(topicid))
        return;
    const bool outdated = m_outdatedPictures.contains(topicid);
    if (outdated) {
        // An outdated picture still shows; it is drawn anew once the library is in view.
        if (m_boardThumbCache.contains(topicid) && !libraryInView())
            return;
        // Cleared before the render starts, so a change made while it runs sets the mark anew, and
        // saveMindMapThumbnail can see that another round is needed.
        m_outdatedPictures.remove(topicid);
    }
    SerialQueue *queue =
        m_runnersSet ? nullptr : &picturequeues::forWindow(view()->window(), picturequeues::Lane::Search, m_ownPictureQueue);
    if (m_runnersSet ? !m_pictureRunner : !queue)
        return; // nowhere to draw pictures
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // The picture is drawn on a worker from the saved store: what the user has just done in
    // the open notebook (a note typed, moved or deleted within the board's wait for a save) is
    // saved first, or the tile would show the notebook without it.
    if (store::Context *context = tool->managedObjectContext(); context && context->hasChanges())
        tool->savedb();
    // The picture is rendered at twice this size in each direction: a chooser row's 256 by 256
    // becomes 512 by 512. Decks are drawn at twice the zoom of notebooks in both views.
    QSizeF size;
    double zoom;
    if (chooserRow) {
        size = QSizeF(256, 256);
        zoom = m_exerciseMode ? 0.6 : 0.3;
    } else {
        size = topicgrid::pictureSize(gridMetrics().item);
        zoom = m_exerciseMode ? 0.3 : 0.15;
    }
    auto render = std::make_shared<mindmap::MindMapThumbnailRender>(
        topicid, QString(), QString(), size * 2, zoom, tool, mindmap::MapEnvironment::fromApplication());
    // saveMindMapThumbnail passes over notices with any other tokenId. The end notice posted by
    // the job below has to carry the same one.
    render->setTokenId(QStringLiteral("NotebookThumbnail"));
    // The picture kept on disk for the notebook may show it before the change.
    render->setRedraw(outdated);
    // The pane that asked takes the picture, in whichever window it is.
    render->setTokenObject(this);
    auto job = [render, topicid](const SerialJob &j) {
        if (j.isCancelled())
            return;
        render->run();
        // A render with nothing to draw reports nothing: say so, so that its wait ends.
        AsyncTaskManager::performBlockOnMain([topicid] {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("SaveMindMapThumbnail"), nullptr,
                {{QStringLiteral("tokenId"), QStringLiteral("NotebookThumbnail")},
                 {QStringLiteral("topicid"), topicid},
                 {QStringLiteral("renderEnded"), true}});
        });
    };
    const std::shared_ptr<SerialJob> handle = queue ? queue->asyncCancellable(job) : m_pictureRunner(job);
    if (!handle)
        return;
    // From here on the notebook counts as being drawn. The entry goes when the picture arrives,
    // when the asking cell is cancelled, or some time after a render that brought nothing.
    m_boardThumbWaitMap.insert(topicid, handle);
    // A chooser row's render is not tied to its row, so cancelCellJobs does not stop it.
    if (!chooserRow)
        m_cellJobs[cell] << handle;
}

// Receives two kinds of notice under one name: a finished picture, and the word that a render has
// ended. Pictures for other purposes are sorted out first by the token id and by the presence of a
// focused note.
void QlUITopicSelectController::saveMindMapThumbnail(const Notification &n)
{
    const QVariantMap &info = n.userInfo;
    if (info.value(QStringLiteral("tokenId")).toString() != QLatin1String("NotebookThumbnail"))
        return;
    const QString id = info.value(QStringLiteral("topicid")).toString();
    if (id.isEmpty() || info.contains(QStringLiteral("focusNoteId")))
        return;
    QObject *token = info.value(QStringLiteral("tokenObject")).value<QObject *>();
    if (info.value(QStringLiteral("renderEnded")).toBool()) {
        // The render is over; one that delivered no picture may be asked again 5 s later.
        if (!m_boardThumbCache.contains(id) && m_boardThumbWaitMap.contains(id)) {
            // The job is remembered so that only its own wait is ended. If the notebook has been
            // asked for again within the 5 s, the entry holds a newer job and stays. The wait also
            // keeps a notebook with nothing to draw from being rendered over and over.
            const std::shared_ptr<SerialJob> job = m_boardThumbWaitMap.value(id);
            QPointer<QlUITopicSelectController> self(this);
            AsyncTaskManager::performBlockDelay(
                [self, id, job] {
                    if (self && self->m_boardThumbWaitMap.value(id) == job)
                        self->m_boardThumbWaitMap.remove(id);
                },
                5);
        }
        return;
    }
    // A notice that names a pane is taken by that pane alone; one without a name is judged by its
    // window.
    if (token ? token != this : !ownWindow(n))
        return;
    if (!view()->window() || !view()->isVisible())
        return;
    const QImage image = info.value(QStringLiteral("image")).value<QImage>();
    if (image.isNull())
        return;
    m_boardThumbCache.insert(id, new QImage(image));
    // Must come before the calls to requestPicture below, which would otherwise find the notebook
    // still waiting and return at once.
    m_boardThumbWaitMap.remove(id);
    if (!chooserMode()) {
        if (QlTopicCollectionViewCell *cell = visibleCellOf(id)) {
            cell->setPicture(image);
            // The notebook changed while this was drawn: once more.
            if (pictureOutdated(id))
                requestPicture(cell, id, false);
        } else {
            scheduleGridReload();
        }
    } else if (QlTopicSelectTableViewCell *row = visibleRowOf(id)) {
        row->setPicture(image);
        if (pictureOutdated(id))
            requestPicture(row, id, true);
    }
}
