// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudNotebooksList.h"
#include "CloudListMenu.h"

#include "CloudCache.h"
#include "CloudRecords.h"
#include "iCloudSyncManager.h"

#include <platform/foundation/NotificationCenter.h>

#include <QCollator>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>

namespace cloudsync {

namespace {

// Lists the notebooks of the cloud: first one section per zone shared by others, then the user's
// own. A refresh shows the cached list, queries the own topics, and on success asks for the shared
// zones and then each zone's topics; rebuild recreates the rows after each answer. Every row
// stores its section and position, which selectedRows reads back and topicAt and zoneAt turn into
// a topic and its zone, so rows must be rebuilt whenever those lists change. Answers touch members
// only after checking that the list still exists.
enum ListRole : int {
    KindRole = CloudRowDelegate::KindRole, // 0 header, 1 notebook
    SectionRole,
    RowRole,
    LocalRole,
    BadgeRole,
    TopicRole,
};

// Numbers compare by value, so "Lesson 2" comes before "Lesson 10". The sort is stable: equal
// titles keep the order in which they arrived.
void sortByTitle(QList<CloudTopicSummary> &topics)
{
    const QCollator collator = CloudListBase::titleCollator();
    std::stable_sort(topics.begin(), topics.end(), [&collator](const CloudTopicSummary &a, const CloudTopicSummary &b) {
        return collator.compare(a.title, b.title) < 0;
    });
}

// Rows painted by hand: a header strip, or a title with a badge, a download arrow while there is
// no local copy, and the menu dots.
class NotebookRowDelegate final : public CloudRowDelegate
{
public:
    using CloudRowDelegate::CloudRowDelegate;

    // Both ways out restore the painter, because the view uses the same painter for the rows that
    // follow.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (index.data(KindRole).toInt() == 0) {
            paintHeader(p, option, index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        paintTitle(p, option, index.data(Qt::DisplayRole).toString(), option.palette.color(QPalette::Text));
        const QColor tint = option.palette.color(QPalette::Highlight);
        paintMenuDots(p, r, tint);
        // This must be the same test as offersDownload, or an arrow would be drawn that takes no
        // click, or a click taken where none is drawn.
        if (!index.data(LocalRole).toBool())
            paintDownloadArrow(p, r, tint);
        // The share's badge.
        const int count = index.data(BadgeRole).toInt();
        // Zero means not shared or not yet known, and draws nothing. The 20 px circle starts 10 px
        // down, which centres it in a row of 40.
        if (count > 0) {
            const QRectF b(r.right() - 120, r.top() + 10, 20, 20);
            p->setPen(QPen(Qt::white, 1.5));
            p->setBrush(tint);
            p->drawEllipse(b);
            QFont bf = option.font;
            bf.setPixelSize(11);
            bf.setBold(true);
            p->setFont(bf);
            p->setPen(Qt::white);
            p->drawText(b, Qt::AlignCenter, QString::number(count));
        }
        p->restore();
    }

protected:
    bool offersDownload(const QModelIndex &index) const override { return !index.data(LocalRole).toBool(); }
};

// What a screen reader says of a row: its title, whether there is a local copy, and how many
// people share it, as the badge shows.
QString rowAccessibleText(const QString &title, bool local, int participants)
{
    // Title "Algebra" without a local copy and with 3 participants gives "Algebra, not downloaded,
    // shared by 3 people". A count of 0 adds nothing. Both rebuild and participantCount use this,
    // so the spoken text keeps step with the badge.
    QString text = local ? title : CloudNotebooksList::tr("%1, not downloaded").arg(title);
    if (participants == 1)
        text += CloudNotebooksList::tr(", shared by 1 person");
    else if (participants > 1)
        text += CloudNotebooksList::tr(", shared by %1 people").arg(participants);
    return text;
}

} // namespace

CloudNotebooksList::CloudNotebooksList(iCloudSyncManager *engine, QWidget *parent)
    : CloudListBase(tr("Cloud notebooks"), tr("Notebooks in the cloud"), parent)
    , m_engine(engine)
{
    setRowDelegate(new NotebookRowDelegate(m_view));
    // A row opens its notebook when it is chosen (double click or Enter).
    connect(m_view, &QListView::activated, this, [this](const QModelIndex &index) {
        // Header strips are enabled items and can be activated too, so they are turned away here.
        if (index.data(KindRole).toInt() != 1)
            return;
        const QString id = index.data(TopicRole).toString();
        if (!index.data(LocalRole).toBool())
            return; // nothing local to open
        if (m_hooks.open)
            m_hooks.open(id);
    });
}

CloudNotebooksList::~CloudNotebooksList() = default;

void CloudNotebooksList::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
    // Reads the member because the argument has just been moved from.
    setAlert(m_hooks.alert);
}

// The own section comes last and is present even when empty. The selection code relies on this
// order: a section index below m_shared.size() is someone else's zone, anything from there on is
// the user's own.
QList<CloudNotebooksList::Section> CloudNotebooksList::sections() const
{
    QList<Section> out = m_shared;
    out.append(Section{std::nullopt, tr("My Notebooks"), m_topics.value_or(QList<CloudTopicSummary>())});
    return out;
}

// Recreates all rows from the topic lists and the participants known so far. Clearing the model
// drops the selection, so it is carried over by topic id; positions would not do, because a new
// shared section moves the rows below it. Selected topics that are no longer listed drop out.
void CloudNotebooksList::rebuild()
{
    const QStringList selected = [this] {
        QStringList ids;
        for (const QModelIndex &i : m_view->selectionModel()->selectedIndexes())
            ids << i.data(TopicRole).toString();
        return ids;
    }();
    const QList<Section> all = sections();
    // Without shared sections the own notebooks stand alone and need no heading.
    const bool headers = !m_shared.isEmpty();
    m_model->clear();
    QList<QStandardItem *> rows;
    for (int s = 0; s < all.size(); ++s) {
        if (headers) {
            auto *h = new QStandardItem(all.at(s).name);
            h->setData(0, KindRole);
            h->setData(s, SectionRole);
            h->setData(-1, RowRole);
            // Not selectable, so a header cannot become part of a selection that is downloaded or
            // deleted.
            h->setFlags(Qt::ItemIsEnabled);
            h->setData(all.at(s).name, Qt::AccessibleTextRole);
            rows << h;
        }
        for (int r = 0; r < all.at(s).topics.size(); ++r) {
            const CloudTopicSummary &t = all.at(s).topics.at(r);
            auto *item = new QStandardItem(t.title);
            item->setData(1, KindRole);
            // With two shared sections, the first own notebook is stored as section 2, row 0.
            // Header strips do not count in the row number, so it differs from the row in the
            // view.
            item->setData(s, SectionRole);
            item->setData(r, RowRole);
            item->setData(t.topicId, TopicRole);
            // Without the hook every notebook counts as not downloaded and shows its arrow.
            const bool local = m_hooks.hasLocalTopic && m_hooks.hasLocalTopic(t.topicId);
            item->setData(local, LocalRole);
            // An id not in the map yields 0, hence no badge until participantCount gets an answer.
            const int participants = m_participants.value(t.topicId);
            item->setData(participants, BadgeRole);
            item->setData(rowAccessibleText(t.title, local, participants), Qt::AccessibleTextRole);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            rows << item;
        }
    }
    for (QStandardItem *item : rows)
        m_model->appendRow(item);
    if (!selected.isEmpty())
        selectTopics(selected);
}

void CloudNotebooksList::selectTopics(const QStringList &topicIds)
{
    QItemSelection selection;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const QModelIndex index = m_model->index(i, 0);
        if (index.data(KindRole).toInt() == 1 && topicIds.contains(index.data(TopicRole).toString()))
            selection.select(index, index);
    }
    // Collecting the rows first replaces the selection in one step, rather than once per row. Ids
    // without a row are ignored, and if none match the selection ends up empty.
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// One own-topics query runs at a time, and a call made during it returns without doing anything.
// The last list fetched for this kind is shown while the query runs, and the shared sections are
// emptied to be filled again by queryZone.
void CloudNotebooksList::refreshAllTopics()
{
    if (m_querying || !m_engine || !m_engine->queries())
        return;
    m_shared.clear();
    m_topics = m_cache.contains(m_flags) ? std::optional(m_cache.value(m_flags)) : std::nullopt;
    rebuild();
    const qint64 kind = m_flags;
    m_querying = true;
    QPointer<CloudNotebooksList> self(this);
    m_engine->queries()->queryTopics(std::nullopt, kind, [this, self, kind](const QList<CloudTopicSummary> &records,
                                                                           const QString &, const cloud::CloudError &e) {
        // Sorting and filtering work on a local copy; members are touched only in the block handed
        // to performBlockOnMain.
        QList<CloudTopicSummary> sorted = records;
        sortByTitle(sorted);
        // The bookmarks notebook is kept like a history copy: never listed.
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                    [](const CloudTopicSummary &t) { return t.topicId == SyncKeys::BookmarksTopicId; }),
                     sorted.end());
        m_engine->performBlockOnMain([this, self, kind, sorted, e] {
            if (!self)
                return;
            // Cleared before the error test, as otherwise one failed query would block every later
            // refresh.
            m_querying = false;
            if (e)
                return; // the cached list stays, and the shared zones are not asked
            // The tab may have changed during the query. An answer for kind 1 that arrives while
            // kind 3 is shown goes into the cache only.
            if (m_flags == kind)
                m_topics = sorted;
            m_cache.insert(kind, sorted);
            rebuild();
            // Our own notebooks we share carry the badge too; a notebook without a share in the
            // cache gets no answer, so the look-up costs nothing for the others.
            for (const CloudTopicSummary &t : std::as_const(sorted))
                participantCount(t.topicId);
            m_engine->checkSync();
            announce();
            queryShareZones(3);
        });
    });
}

// Repeats only when the service is unavailable, and at once: tries runs 3, 2, 1, so three requests
// at most. Any other error ends the look-up and leaves the own notebooks as they are. Each zone
// found then gets three tries of its own.
void CloudNotebooksList::queryShareZones(int tries)
{
    QPointer<CloudNotebooksList> self(this);
    m_engine->queries()->querySharedZones([this, self, tries](const std::optional<QList<CloudZone>> &zones,
                                                              const cloud::CloudError &e) {
        m_engine->performBlockOnMain([this, self, tries, zones, e] {
            if (!self)
                return;
            if (e) {
                if (e.code == cloud::ServiceUnavailable && tries >= 2)
                    queryShareZones(tries - 1);
                return;
            }
            for (const CloudZone &z : zones.value_or(QList<CloudZone>()))
                queryZone(z, 3);
        });
    });
}

void CloudNotebooksList::queryZone(const CloudZone &zone, int tries)
{
    ++m_lockWait;
    const qint64 kind = m_flags;
    QPointer<CloudNotebooksList> self(this);
    m_engine->queries()->queryTopics(zone, kind, [this, self, zone, tries](const QList<CloudTopicSummary> &records,
                                                                          const QString &owner, const cloud::CloudError &e) {
        m_engine->performBlockOnMain([this, self, zone, tries, records, owner, e] {
            if (!self)
                return;
            // Counted down before a retry, because the nested call counts itself up again.
            --m_lockWait;
            if (e) {
                if (e.code == cloud::ServiceUnavailable && tries >= 2)
                    queryZone(zone, tries - 1);
                return;
            }
            QList<CloudTopicSummary> sorted = records;
            sortByTitle(sorted);
            // Sections appear in the order in which the zones answer. The zone's own owner name
            // stands in when the answer brings none.
            m_shared.append(Section{zone, owner.isEmpty() ? zone.owner : owner, sorted});
            for (const CloudTopicSummary &t : std::as_const(sorted))
                participantCount(t.topicId);
            // The appended section pushes the own notebooks one section further, say from 1 to 2.
            // The stored section numbers are stale until the rows are rebuilt.
            rebuild();
            announce();
        });
    });
}

// Asks who shares a notebook and updates its rows in place, which leaves the selection and scroll
// position alone. The count is also kept in m_participants, so later rebuilds show it without
// asking. Without an answer the badge stays as it was.
void CloudNotebooksList::participantCount(const QString &topicId)
{
    QPointer<CloudNotebooksList> self(this);
    m_engine->fetchShareParticipants(topicId, [this, self, topicId](const std::optional<QList<QVariantMap>> &people) {
        if (!self || !people)
            return;
        m_participants.insert(topicId, int(people->size()));
        // Only the row's badge changes.
        for (int i = 0; i < m_model->rowCount(); ++i) {
            QStandardItem *item = m_model->item(i);
            if (item && item->data(TopicRole).toString() == topicId) {
                item->setData(int(people->size()), BadgeRole);
                item->setData(rowAccessibleText(item->text(), item->data(LocalRole).toBool(), int(people->size())),
                              Qt::AccessibleTextRole);
            }
        }
    });
}

QList<CloudNotebooksList::RowRef> CloudNotebooksList::selectedRows() const
{
    QList<RowRef> out;
    QModelIndexList indexes = m_view->selectionModel()->selectedIndexes();
    // Qt gives selected indexes in no particular order. Sorting by row makes downloads and the
    // confirmation text run from top to bottom.
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &i : indexes)
        if (i.data(KindRole).toInt() == 1)
            out.append({i.data(SectionRole).toInt(), i.data(RowRole).toInt()});
    return out;
}

// The pointer leads into m_shared or m_topics and is valid only until that list changes, so copy
// what must outlast a query. Null means that the position is out of range or that the own topics
// have not been fetched.
const CloudTopicSummary *CloudNotebooksList::topicAt(const RowRef &ref) const
{
    const QList<CloudTopicSummary> *list = nullptr;
    if (ref.section < m_shared.size())
        list = &m_shared.at(ref.section).topics;
    else if (m_topics)
        list = &*m_topics;
    if (!list || ref.row < 0 || ref.row >= list->size())
        return nullptr;
    return &list->at(ref.row);
}

// A shared row takes its section's zone. An own row takes the topic's zone, which is empty unless
// the notebook has one.
std::optional<CloudZone> CloudNotebooksList::zoneAt(const RowRef &ref) const
{
    if (ref.section < m_shared.size())
        return m_shared.at(ref.section).zone;
    const CloudTopicSummary *t = topicAt(ref);
    return t ? t->zone : std::nullopt;
}

bool CloudNotebooksList::deletableFromCloud(const RowRef &ref) const
{
    // Others' notebooks are never deleted from the cloud from here, nor our own shared ones,
    // whose records are in their share database: sharing is stopped first.
    return ref.section >= m_shared.size() && !zoneAt(ref);
}

bool CloudNotebooksList::manageEnabled() const
{
    return !selectedRows().isEmpty();
}

// One deletable row is enough. In a mixed selection deleteFromServer leaves out the others.
bool CloudNotebooksList::deleteEnabled() const
{
    for (const RowRef &r : selectedRows())
        if (deletableFromCloud(r))
            return true;
    return false;
}

void CloudNotebooksList::download()
{
    dismissMenu();
    downloadRows(selectedRows());
}

// Fetches one notebook at a time: it takes the first row and hands the rest to the answer, which
// calls this again until none are left. If the second of three fails, the first stays downloaded
// and the third is never requested.
void CloudNotebooksList::downloadRows(QList<RowRef> rows)
{
    if (rows.isEmpty() || !m_engine || !m_engine->queries())
        return;
    const RowRef first = rows.takeFirst();
    const CloudTopicSummary *t = topicAt(first);
    // A position that no longer leads to a topic is skipped and the rest go on.
    if (!t) {
        downloadRows(rows);
        return;
    }
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this,
        {{QStringLiteral("text"), QStringLiteral("<%1> %2").arg(t->title, tr("Downloading..."))}});
    QPointer<CloudNotebooksList> self(this);
    m_engine->queries()->queryTopic(t->topicId, zoneAt(first), false, [this, self, rows](const cloud::CloudError &e) {
        m_engine->performBlockOnMain([this, self, rows, e] {
            if (!self)
                return;
            // Posted before the error test, so each WaitHUD is matched whether the download worked
            // or not.
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
            if (e) {
                // The rest of the selection is not fetched.
                ask({{}, e.description(), {}, {tr("OK")}});
                rebuild();
                return;
            }
            // Asks the hook about local copies again, so the arrow of a fetched notebook goes
            // away.
            rebuild();
            downloadRows(rows);
        });
    });
}

// Works on every selected notebook, shared ones included, and asks for no confirmation here. The
// cloud is not touched and the topic lists stay as they are, so the rows remain and rebuild gives
// them back their download arrow.
void CloudNotebooksList::deleteFromLocal()
{
    dismissMenu();
    QStringList ids;
    for (const RowRef &r : selectedRows())
        if (const CloudTopicSummary *t = topicAt(r))
            ids << t->topicId;
    if (ids.isEmpty())
        return;
    for (const QString &id : std::as_const(ids)) {
        if (m_hooks.deleteLocal)
            m_hooks.deleteLocal(id, false);
        if (m_engine)
            m_engine->removeLocalCacheOfTopic(id);
    }
    rebuild();
    announce();
    if (m_hooks.deleted)
        m_hooks.deleted(ids);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshHomeWebView"), this);
}

// Names only what will be deleted, but the layout follows the size of the whole selection. Of A, B
// and C with B not deletable, the text is "1: A" and "2: C", each on a new line, because the
// counter moves only for listed titles. A single selected notebook gives its bare title.
QString CloudNotebooksList::deleteConfirmationText() const
{
    const QList<RowRef> rows = selectedRows();
    const qsizetype n = rows.size();
    QString text;
    int c = 1;
    for (const RowRef &r : rows) {
        if (!deletableFromCloud(r))
            continue;
        const CloudTopicSummary *t = topicAt(r);
        if (!t)
            continue;
        if (!text.isEmpty() || n >= 2)
            text += QLatin1Char('\n');
        text += n <= 1 ? t->title : QStringLiteral("%1: %2").arg(c).arg(t->title);
        ++c;
    }
    return text;
}

void CloudNotebooksList::deleteFromServer()
{
    dismissMenu();
    QStringList ids;
    for (const RowRef &r : selectedRows())
        if (deletableFromCloud(r))
            if (const CloudTopicSummary *t = topicAt(r))
                ids << t->topicId;
    if (ids.isEmpty())
        return;
    const int answer = ask({{}, tr("Delete these notebooks from the cloud and from this computer?%1").arg(deleteConfirmationText()),
                            {}, {tr("Yes"), tr("No")}});
    // Only 0 goes on, the position of Yes in the button list.
    if (answer != 0)
        return;
    deleteFromServerTries(ids, 7);
}

// Local copies are removed only once the cloud deletion has succeeded, so a failure leaves them in
// place. Unlike the zone queries, this repeats on any error: starting from 7, there are up to six
// repeats before the error is shown.
void CloudNotebooksList::deleteFromServerTries(const QStringList &ids, int tries)
{
    if (!m_engine)
        return;
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WaitHUD"), this);
    QPointer<CloudNotebooksList> self(this);
    m_engine->deleteTopics(ids, [this, self, ids, tries](const cloud::CloudError &e) {
        m_engine->performBlockOnMain([this, self, ids, tries, e] {
            if (!self)
                return;
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
            if (e) {
                if (tries > 1) {
                    deleteFromServerTries(ids, tries - 1);
                    return;
                }
                ask({{}, e.description(), {}, {tr("OK")}});
                return; // nothing local changed
            }
            for (const QString &id : ids)
                if (m_hooks.deleteLocal)
                    m_hooks.deleteLocal(id, true);
            // The rebuild below still works from the old topic list; this later refresh queries
            // the cloud for the new one. With this list as its context, the timer is dropped if
            // the list is destroyed first.
            QTimer::singleShot(300, this, [this] { refreshAllTopics(); });
            rebuild();
            announce();
            if (m_hooks.deleted)
                m_hooks.deleted(ids);
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshHomeWebView"), this);
        });
    });
}

// Offers the same commands as the window's manage menu, without the upload, and enables them by
// the same tests, so the two agree for a given selection.
void CloudNotebooksList::showMenu(QWidget *anchor, const QRect &rect)
{
    showCloudListMenu(this, m_popover, anchor, rect,
                      {{tr("Download from the cloud"), "download:", !manageEnabled()},
                       {tr("Delete from the cloud and this computer"), "deleteFromServer:", !deleteEnabled()},
                       {tr("Delete from this computer"), "deleteFromLocal:", !manageEnabled()}},
                      tr("Notebook commands"));
}

} // namespace cloudsync
