// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebooks pane: views, loading and sorting, grouping into sections, modes, selection,
// opening, renaming and the notifications it follows.
#include "QlUITopicSelectController.h"

#include "QlShelfHost.h"
#include "QlUIBookShelfViewController.h"
#include "QlTopicCollectionViewCell.h"
#include "ShelfGridKeys.h"
#include "TopicViewSources_p.h"

#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/DragListSelection.h>

#include <QLabel>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QUuid>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

const QString kListModeKey = QStringLiteral("quillon_bookslistmode");
// updateSort stores the chosen segment index under this key and loadView hands it to
// restoreListAndSort, so changing the string makes an already saved choice unreadable.
const QString kSortKey = QStringLiteral("quillon_currenttopicsort");

// Blends channel by channel, alpha included, with p as the weight of a and 1 - p as the weight of
// b. With p = 0.5, a red of 1.0 and a red of 0.2 give 0.6; p = 1 gives a and p = 0 gives b. A p
// from 0 to 1 keeps the result between the two inputs.
QColor paneMixColors(const QColor &a, const QColor &b, double p)
{
    return QColor::fromRgbF(float(a.redF() * p + b.redF() * (1 - p)), float(a.greenF() * p + b.greenF() * (1 - p)),
                            float(a.blueF() * p + b.blueF() * (1 - p)), float(a.alphaF() * p + b.alphaF() * (1 - p)));
}

// Writes the theme's colours into the style sheet as plain text, so the button does not follow a
// later theme change by itself; refreshUI calls this again for the bar's buttons. The #AARRGGBB
// form keeps the alpha of a translucent theme colour.
void paneStyleBarButton(QPushButton *b)
{
    const QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
    const QColor disabled = AppDelegate::themeColor(QlTheme::Role::Disable);
    const QColor pressed =
        paneMixColors(AppDelegate::themeColor(QlTheme::Role::TintForSelected),
                      AppDelegate::themeColor(QlTheme::Role::HighlightBlend), 0.5);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                       "QPushButton:disabled { color: %2; }"
                       "QPushButton:pressed { color: %3; }"
                       "QPushButton:hover { color: %4; }")
            .arg(tint.name(QColor::HexArgb), disabled.name(QColor::HexArgb),
                 pressed.name(QColor::HexArgb),
                 AppDelegate::themeColor(QlTheme::Role::TintForSelected).name(QColor::HexArgb)));
}

// An entry's date in milliseconds since 1970; 0 when it has none.
qint64 paneEntryMs(const QVariantMap &entry, const QString &key)
{
    const auto it = entry.constFind(key);
    if (it == entry.cend())
        return 0;
    // A value that cannot be read as a date counts like a missing one. Both give 0, which
    // sortEntries places after real dates, since it puts larger times first.
    const QDateTime d = it->toDateTime();
    return d.isValid() ? d.toMSecsSinceEpoch() : 0;
}

} // namespace

// The two sources must exist before loadView, which attaches them to the grid and the table. The
// observers come last because their handlers reach for the view and its widgets.
QlUITopicSelectController::QlUITopicSelectController(QlShelfHost *host, QObject *parent)
    : ShelfPaneController(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("topicSelectController"));
    m_gridSource = std::make_unique<TopicGridSource>(this);
    m_tableSource = std::make_unique<TopicTableSource>(this);
    loadView();
    registerObservers();
}

QlUITopicSelectController::~QlUITopicSelectController()
{
    // Notifications and delayed calls go first: their callbacks capture this, and one that ran
    // during the teardown would find the pane half taken apart.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    for (const auto &jobs : std::as_const(m_cellJobs))
        for (const auto &job : jobs)
            job->cancel();
    for (const auto &job : std::as_const(m_boardThumbWaitMap))
        if (job)
            job->cancel();
    removePopover();
    // The view may have gone first with the widget that holds it, and its lists with it. A
    // view of ours alone goes now, while the cells can still reach the pane.
    if (QWidget *v = view()) {
        if (m_dragSelection)
            m_dragSelection->setGridView(nullptr, nullptr);
        // The sources are members and die with the pane, while a view that has a parent lives on
        // until that parent deletes it. Detaching them keeps the lists from asking a source that
        // is gone.
        m_grid->setSource(nullptr);
        m_table->setSource(nullptr);
        if (!v->parentWidget())
            delete v;
    }
}

void QlUITopicSelectController::loadView()
{
    QWidget *view = makePaneView(QStringLiteral("notebooksPane"), tr("Notebooks"));

    m_lineView = new QWidget(view);
    m_lineView->setObjectName(QStringLiteral("notebooksBar"));
    m_lineView->setGeometry(0, 44, 500, 46);
    m_editBtn = barButton(m_lineView, QStringLiteral("editButton"), tr("Select"));
    m_allBtn = barButton(m_lineView, QStringLiteral("allButton"), tr("View All"));
    m_allBtn->hide();
    m_createBtn = barButton(m_lineView, QStringLiteral("createButton"), tr("New"));
    m_createBtn->setAccessibleName(tr("New Notebook"));
    m_tagsBtn = barButton(m_lineView, QStringLiteral("tagsButton"), tr("View All"));
    m_tagsBtn->setAccessibleName(tr("Tags"));
    m_cloudBtn = barButton(m_lineView, QStringLiteral("cloudButton"), QString());
    m_cloudBtn->setAccessibleName(tr("Cloud settings"));
    m_cloudBtn->hide();
    m_line = new QWidget(m_lineView);
    // The separator takes the last pixel row of the 46 pixel bar, y = 45.
    m_line->setGeometry(0, 45, 500, 1);
    m_line->setAutoFillBackground(true);
    connect(m_editBtn, &QPushButton::clicked, this, [this] { edit(); });
    connect(m_allBtn, &QPushButton::clicked, this, [this] { toggleAll(); });
    connect(m_createBtn, &QPushButton::clicked, this, [this] { createNewNotebook(); });
    connect(m_cloudBtn, &QPushButton::clicked, this, [this] { cloudSetting(); });
    connect(m_tagsBtn, &QPushButton::clicked, this, [this] {
        if (m_host)
            m_host->shelfShowTags(m_tagsBtn);
    });

    m_searchBar = new QLineEdit(view);
    m_searchBar->setObjectName(QStringLiteral("notebooksSearch"));
    m_searchBar->setAccessibleName(tr("Search notebooks"));
    m_searchBar->setGeometry(237, 0, 172, 44);
    enableClearButton(m_searchBar);
    // This has to follow enableClearButton, because the clear button is a child tool button that
    // the search finds only once it has been made.
    for (QToolButton *clear : m_searchBar->findChildren<QToolButton *>())
        clear->setAccessibleName(tr("Clear the search"));
    m_searchBar->hide();
    connect(m_searchBar, &QLineEdit::textEdited, this, [this](const QString &t) { searchTextDidChange(t); });
    connect(m_searchBar, &QLineEdit::returnPressed, this, [this] { searchButtonClicked(); });

    m_grid = makeGrid(view, QStringLiteral("notebooksGrid"), tr("Notebooks"));
    // Arrow keys move between the items, Return opens one.
    new ShelfGridKeys(m_grid, m_gridSource.get(), [this](int item) { didSelectItem(item); });
    m_grid->setGeometry(0, 90, 500, 210);
    m_empty = new QLabel(view);
    m_empty->setObjectName(QStringLiteral("notebooksEmpty"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    m_table = new VirtualTableView(view);
    m_table->setObjectName(QStringLiteral("notebooksChooser"));
    m_table->setAccessibleName(tr("Notebooks to choose from"));
    // No stop of its own for Tab: its rows act through their buttons, which Tab reaches.
    m_table->setFocusPolicy(Qt::ClickFocus);
    m_table->setReusesRows(true);
    m_table->setGeometry(0, 90, 500, 210);
    m_table->hide();
    // One signal serves two uses. While the table is editing, a click changes the selection, which
    // is read again as a whole; otherwise the click goes to didSelectRow.
    connect(m_table, &VirtualTableView::didSelectRow, this, [this](TableIndex i) {
        if (m_table->isEditing())
            updateSelection();
        else
            didSelectRow(i.section, i.row);
    });
    connect(m_table, &VirtualTableView::didDeselectRow, this, [this](TableIndex) {
        if (m_table->isEditing())
            updateSelection();
    });

    // The strip above the first row: the sort switch and the list switch, scrolled with the
    // content.
    m_headerStrip = new QWidget;
    m_headerStrip->setObjectName(QStringLiteral("notebooksHeaderStrip"));
    std::tie(m_sortSegment, m_listBtn) = addSortAndListButtons(m_headerStrip, tr("Sort notebooks"));

    // The saved choices are restored before applyListMode reads m_listMode, and before the sources
    // are attached, so the first fill already has the right layout.
    restoreListAndSort(kSortKey);
    applyListMode();
    m_grid->setSource(m_gridSource.get());
    m_table->setSource(m_tableSource.get());
    m_dragSelection = new DragListSelection(m_grid);
    m_dragSelection->setGridView(m_grid, m_gridSource.get());
    // Dragging across cards to select them belongs to the home grid in select mode. A chooser
    // shows the table instead and selects there.
    m_dragSelection->setCollectionDragEnable(m_editing && !chooserMode());
    refreshUI();
}

// The observers name no sender, so postings from other windows arrive here too; handlers that
// concern one window test ownWindow themselves. The lambdas hold a bare this, which is why the
// destructor has to remove them.
void QlUITopicSelectController::registerObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("RefreshHomeList"), nullptr,
                        [this](const Notification &) { refreshList(); });
    center->addObserver(this, QStringLiteral("RefreshAfterDBChange"), nullptr, [this](const Notification &n) {
        AppDelegate *app = AppDelegate::sharedInstance();
        const bool mine = ownWindow(n);
        // A posting marked onlyOthers is dropped when it comes from this pane's own window, and
        // handled in the other windows.
        if (n.userInfo.value(QStringLiteral("onlyOthers")).toBool() && mine)
            return;
        // Only the main window's pane forgets: the other windows' panes follow their own loads.
        if (app && app->uikitBridgeApp() && view()->window()
            && app->sceneDelegateFromWindow(view()->window()) != app->uikitBridgeApp())
            return;
        forgetFlags(n.userInfo.value(QStringLiteral("topicid")).toString());
    });
    center->addObserver(this, QStringLiteral("RefreshTopicFlagMap"), nullptr, [this](const Notification &n) {
        forgetFlags(n.userInfo.value(QStringLiteral("topicid")).toString());
    });
    // Every change of a notebook's notes marks it dirty, on workers too.
    center->addObserver(this, QStringLiteral("TopicSetDirty"), nullptr, [this](const Notification &n) {
        const QString topicid = n.userInfo.value(QStringLiteral("topicid")).toString();
        // An empty id means every notebook to forgetFlags. Without this return, a posting that
        // names no notebook would throw away the caches of all of them.
        if (topicid.isEmpty())
            return;
        // The caches, the pending sets and the cells are used without a lock on the pane's own
        // thread, so a worker's posting is queued over to it. The id is copied into the call
        // because the notification is gone by the time it runs.
        if (QThread::currentThread() != thread())
            QMetaObject::invokeMethod(this, [this, topicid] { forgetFlags(topicid); }, Qt::QueuedConnection);
        else
            forgetFlags(topicid);
    });
    center->addObserver(this, QStringLiteral("RenameShelfItem"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            renameShelfItem(n);
    });
    center->addObserver(this, QStringLiteral("SaveMindMapThumbnail"), nullptr,
                        [this](const Notification &n) { saveMindMapThumbnail(n); });
    center->addObserver(this, QStringLiteral("TopicStudyDataUpdate"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            studyDataUpdate(n);
    });
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr, [this](const Notification &) { refreshUI(); });
    // A document's cover stored anew: a notebook's cover square is drawn from its documents',
    // so the squares shown are drawn again (the old ones stay until the new ones come).
    center->addObserver(this, QStringLiteral("RefreshBookThumbmails"), nullptr, [this](const Notification &n) {
        if (n.userInfo.value(QStringLiteral("bookmd5s")).toStringList().isEmpty())
            return;
        // The cache is emptied before the return below, so covers drawn later, after a change of
        // mode, are not taken from the old pictures either.
        m_bookThumbCache.clear();
        if (m_listMode || m_exerciseMode)
            return;
        for (QlTopicCollectionViewCell *cell : visibleCells())
            if (!cell->topicid().isEmpty())
                requestCover(cell, cell->topicid());
    });
}

void QlUITopicSelectController::postFrom(QObject *object, const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Drops what is remembered about one notebook, or about all of them when the id is empty, and
// arranges a recount of the cards on screen. The list itself stays as it is: a notebook that lost
// its last visible note leaves it at the next loadTopics.
void QlUITopicSelectController::forgetFlags(const QString &topicid)
{
    // The notes changed: whether the notebook is listed and the count its card shows are
    // both read again at the next load (the pane stays on screen under the board and the
    // library's sheets, so no new appearance clears them).
    if (topicid.isEmpty()) {
        m_topicFlagMap.clear();
        m_countCache.clear();
        m_dueCache.clear();
        m_countsAsked.clear();
        ++m_generation;
    } else {
        m_topicFlagMap.remove(topicid);
        m_countCache.remove(topicid);
        m_dueCache.remove(topicid);
        m_countsAsked.remove(topicid);
        // Its map may have changed too: the picture is drawn again, for this notebook alone.
        m_outdatedPictures << topicid;
    }
    // A card on screen counts again now: notes made or deleted while the library shows (a
    // script, another window, a sync) bring no load. Edits come in bursts, so once for a burst.
    m_recount << topicid;
    DelayedCall::perform(this, QStringLiteral("recountShown"), 200, [this] {
        // The set is taken and emptied before the loop, so a change that arrives from here on is
        // gathered for the next round instead of being lost.
        const QSet<QString> changed = std::exchange(m_recount, {});
        for (QlTopicCollectionViewCell *cell : visibleCells()) {
            // An empty id in the set stands for every notebook. With {"", "A"} each visible card
            // is counted again, with {"A"} only the card of A.
            if (!changed.contains(QString()) && !changed.contains(cell->topicid()))
                continue;
            requestCount(cell->topicid());
            if (pictureOutdated(cell->topicid()) && !m_listMode)
                requestPicture(cell, cell->topicid(), false);
        }
    });
}

// Tells whether the user can see the library now: the pane is visible and either no board view
// exists or that view is hidden. As a side effect it starts watching the board's view, which is
// how eventFilter learns that the library has come back into sight.
bool QlUITopicSelectController::libraryInView()
{
    // The pane stays shown under the study board; what the board covers waits for it to go.
    QlStudyBoard *board = m_host ? m_host->shelfStudyBoardIfMade() : nullptr;
    QWidget *cover = board ? board->view() : nullptr;
    if (cover && cover != m_coveringBoard) {
        // One board view is watched at a time. When the board has a new view, the filter moves
        // from the old one to it.
        if (m_coveringBoard)
            m_coveringBoard->removeEventFilter(this);
        m_coveringBoard = cover;
        cover->installEventFilter(this);
    }
    // The board is asked only when cover is set, and cover is set only when there is a board, so
    // the pointer is not null at that call.
    return view()->isVisible() && (!cover || board->isViewHidden());
}

// Catches up on the mind map pictures when the board that covered the library is hidden. Only
// visible cards whose picture is outdated are asked for again, and none in list mode or in a
// chooser.
bool QlUITopicSelectController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_coveringBoard && event->type() == QEvent::Hide) {
        DelayedCall::perform(this, QStringLiteral("drawOutdatedPictures"), 0, [this] {
            if (m_listMode || chooserMode())
                return;
            for (QlTopicCollectionViewCell *cell : visibleCells())
                if (pictureOutdated(cell->topicid()))
                    requestPicture(cell, cell->topicid(), false);
        });
    }
    // The event is watched, not consumed: what becomes of it is left to the base class.
    return ShelfPaneController::eventFilter(watched, event);
}

// ---- Chooser configuration ----

void QlUITopicSelectController::configure(const NotebookSelectRequest &r)
{
    // configure turns the home's pane into a chooser for one request, and resetChooser undoes it.
    // It fetches no list itself: until loadTopics or updateDB runs, the table holds at most the
    // row of the current notebook.
    m_currentTopic = r.topicid;
    if (m_currentTopic.isEmpty()) {
        // A new notebook: the first row stands for a notebook nobody has yet.
        AppDelegate *app = AppDelegate::sharedInstance();
        m_currentTopic = app ? app->GetUUID() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    m_searchBar->clear();
    m_searchText.clear();
    cancelDelayedCalls();
    m_books.clear();
    m_topicInfoList.clear();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // A notebook that is already stored gets its row at once, as a section of one. A freshly made
    // id is not in the store yet, so the lists stay empty until loadTopics puts the placeholder
    // row in front.
    if (QlTopic *topic = tool ? tool->getTopicFromId(m_currentTopic) : nullptr) {
        m_books << Section{topic->localbookmd5(), 0, 1};
        m_topicInfoList << QVariantMap{{QStringLiteral("topicid"), m_currentTopic}};
    }
    m_notes = r.noteids;
    m_importURL = r.importURL;
    m_exerciseMode = r.exerciseMode;
    m_bindingMode = r.binding;
    m_dictionaryMode = r.dictionary;
    QPalette p = view()->palette();
    p.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Background));
    view()->setPalette(p);
    m_table->reloadData();
    viewWillAppear();
}

void QlUITopicSelectController::resetChooser()
{
    // Back from serving as a chooser, the home's own grid and bars show again.
    const bool wasChooser = chooserMode();
    // chooserMode() was read before these fields are emptied, since it can no longer tell
    // afterwards. The home is set up again only when the pane really leaves the chooser's role.
    m_currentTopic.clear();
    m_notes.clear();
    m_importURL.clear();
    m_exerciseMode = false;
    m_bindingMode = false;
    m_dictionaryMode = false;
    if (wasChooser)
        viewWillAppear();
}

// ---- Loading ----

QList<QVariantMap> QlUITopicSelectController::fetchEntries(const QString &text) const
{
    // With no tool or no store context the result is an empty list, which the callers treat like a
    // library without notebooks.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool || !tool->managedObjectContext())
        return {};
    QString tag;
    // The tag narrows the home's list only while nothing is searched. A search under a chosen tag
    // therefore looks through the notebooks of all tags, and a chooser ignores the tag altogether.
    // "$$$Folders" counts as no tag.
    if (!chooserMode() && text.isEmpty() && m_host) {
        tag = m_host->shelfCurrentTag();
        if (tag == QLatin1String("$$$Folders"))
            tag.clear();
    }
    // The text reaches the store only as bound values of the notebook search.
    return tool->searchTopicsAsIDCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
        text, tag, true, false, false, m_exerciseMode);
}

// Answers from m_topicFlagMap when it can and asks the store once otherwise. A "no" is remembered
// as well as a "yes", so a notebook that gains its first note stays unlisted until forgetFlags
// removes its entry.
bool QlUITopicSelectController::visibleNotes(const QString &topicid)
{
    auto it = m_topicFlagMap.constFind(topicid);
    if (it != m_topicFlagMap.constEnd())
        return it.value();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const bool has = tool && tool->hasNotesNotHidden(topicid);
    m_topicFlagMap.insert(topicid, has);
    return has;
}

// Collects the notebooks whose titles the current notebook links to; sortEntries puts them first
// in dictionary mode. The set is empty when there is no current notebook or its text links are
// switched off.
QSet<QString> QlUITopicSelectController::linkSources() const
{
    QSet<QString> set;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlTopic *topic = tool && !m_currentTopic.isEmpty() ? tool->getTopicFromId(m_currentTopic) : nullptr;
    if (!topic)
        return set;
    const QVariantMap options = topic->options();
    if (!options.value(QStringLiteral("enableTextLinks")).toBool())
        return set;
    // The notebook itself counts as a source when selfDictionary is absent or true, or when
    // dictNotesInfo exists. With selfDictionary false, no dictNotesInfo and dicTopics [B] the
    // result is {B}; without the selfDictionary entry it is {current, B}.
    const QVariant self = options.value(QStringLiteral("selfDictionary"));
    if (!self.isValid() || self.toBool() || options.contains(QStringLiteral("dictNotesInfo")))
        set.insert(m_currentTopic);
    for (const QVariant &id : options.value(QStringLiteral("dicTopics")).toList())
        set.insert(id.toString());
    return set;
}

// Orders the entries in place: the current notebook and, in dictionary mode, the link sources come
// first, then the rest by last visit or, for sort index 1, by title. loadTopics relies on the
// current notebook ending up in front when it is among the entries.
void QlUITopicSelectController::sortEntries(QList<QVariantMap> &entries, const QString &mainDocument) const
{
    // The keys are read once per entry, not on every comparison.
    struct Key
    {
        int index;
        QString book;
        qint64 date;
        int rank;
        qint64 visited;
        QString title;
    };
    const QSet<QString> priority = m_dictionaryMode ? linkSources() : QSet<QString>();
    // The class name is needed here: inside its own initialiser, a plain now would mean the
    // variable being declared, not the function.
    const qint64 now = QlUITopicSelectController::now().toMSecsSinceEpoch();
    const int sort = sortIndex();
    const QString dateKey = QStringLiteral("date"), visitKey = QStringLiteral("lastvisit");
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const QVariantMap &e = entries.at(i);
        Key k;
        k.index = i;
        k.book = e.value(QStringLiteral("localbookmd5")).toString();
        k.date = paneEntryMs(e, dateKey);
        const QString id = e.value(QStringLiteral("topicid")).toString();
        const bool own = !m_currentTopic.isEmpty() && id == m_currentTopic;
        k.rank = (own || priority.contains(id)) ? 0 : 1;
        // Made-up visit times lift two kinds of entry above real ones. With now = 10000, the
        // current notebook gets 11000, a notebook of the same main document 10000, and one last
        // visited at 5000 keeps 5000, so they sort in that order. In title order the current
        // notebook gets its place from its title being left empty.
        if (own)
            k.visited = now + 1000;
        else if (!mainDocument.isEmpty() && QlDocIdentity::isEqualToMd5(k.book, mainDocument))
            k.visited = now;
        else
            k.visited = paneEntryMs(e, visitKey);
        // Folded, so the name order ignores case in every locale (the C locale's comparison
        // would not).
        if (sort == 1 && !own)
            k.title = e.value(QStringLiteral("title")).toString().toCaseFolded();
        keys.push_back(std::move(k));
    }
    // By rank, then last visit (or title); ties by main document, then newest date first, then
    // as fetched. One sort: the documents are compared only for the few ties.
    std::sort(keys.begin(), keys.end(), [sort](const Key &a, const Key &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (sort == 1) {
            // Titles that compare equal give 0 and fall through to the ties below instead of
            // ending the comparison.
            if (const int c = QString::localeAwareCompare(a.title, b.title))
                return c < 0;
        } else if (a.visited != b.visited) {
            return a.visited > b.visited;
        }
        // Entries that tie so far are brought together by document, which lets loadTopicsObjects
        // put them into one section.
        if (a.book != b.book)
            return a.book < b.book;
        if (a.date != b.date)
            return a.date > b.date;
        // std::sort does not keep the order of equal elements. The fetch position settles the last
        // ties, so the same entries come out in the same order on each load.
        return a.index < b.index;
    });
    QList<QVariantMap> sorted;
    sorted.reserve(entries.size());
    for (const Key &k : keys)
        sorted << entries.at(k.index);
    entries = sorted;
}

// Loads the list in a fixed sequence: fetch, drop notebooks without visible notes, sort, group
// into sections, show. It returns the number of rows, which in a chooser includes the row of the
// current notebook. The selection is lost, since the new rows may no longer hold what was
// selected.
int QlUITopicSelectController::loadTopics(const QString &text)
{
    m_createBtn->setText(tr("New"));
    m_createBtn->setAccessibleName(m_exerciseMode ? tr("New Card Deck") : tr("New Notebook"));
    // One pane shows the notebooks and the decks: a screen reader hears the one on screen.
    const QString paneName = m_exerciseMode ? tr("Card Decks") : tr("Notebooks");
    view()->setAccessibleName(paneName);
    m_grid->setAccessibleName(paneName);
    m_sortSegment->setAccessibleName(m_exerciseMode ? tr("Sort card decks") : tr("Sort notebooks"));
    m_selectTopics.clear();
    m_tagTexts.clear();
    // From here on an empty list is a real result, so emptyText may explain it.
    m_loaded = true;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QString mainDocument;
    // Only a chooser has a main document to favour. At home the string stays empty and sortEntries
    // skips that comparison.
    if (QlTopic *current = tool && chooserMode() ? tool->getTopicFromId(m_currentTopic) : nullptr)
        mainDocument = current->localbookmd5();
    QList<QVariantMap> entries = fetchEntries(text);
    // The notebooks not yet known are tested together.
    QStringList unknown;
    for (const QVariantMap &e : std::as_const(entries)) {
        const QString id = e.value(QStringLiteral("topicid")).toString();
        if (!m_topicFlagMap.contains(id))
            unknown << id;
    }
    // One query answers for the whole batch. Ids missing from the answer are stored as false, so
    // the filter below finds each of them in the map and does not go to the store one by one.
    if (tool && !unknown.isEmpty()) {
        const QSet<QString> shown = tool->topicsWithNotesNotHidden(unknown);
        for (const QString &id : std::as_const(unknown))
            m_topicFlagMap.insert(id, shown.contains(id));
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [this](const QVariantMap &e) {
                                     return !visibleNotes(e.value(QStringLiteral("topicid")).toString());
                                 }),
                  entries.end());
    sortEntries(entries, mainDocument);
    cancelDelayedCalls();
    resetGrouping();
    // Starting with the first entry's document keeps loadTopicsObjects from seeing a change of
    // document at the first row, which would open the list with an empty section.
    if (!chooserMode() && !entries.isEmpty())
        m_lastBook = entries.first().value(QStringLiteral("localbookmd5")).toString();
    if (chooserMode()) {
        // If the fetch returned the current notebook, sorting has put it first. It is taken out
        // because the row added next stands for it; otherwise it would be listed twice.
        if (!entries.isEmpty() && entries.first().value(QStringLiteral("topicid")).toString() == m_currentTopic)
            entries.removeFirst();
        // The row of the current notebook carries neither an objectID nor a document. Fetched A,
        // X, B with X current are sorted to X, A, B and end as bare X, A, B; with a new notebook
        // X, not yet stored, A, B also become X, A, B.
        entries.prepend({{QStringLiteral("topicid"), m_currentTopic}, {QStringLiteral("localbookmd5"), QString()}});
    }
    m_books.clear();
    m_topicInfoList.clear();
    loadTopicsObjects(entries);
    return int(m_topicInfoList.size());
}

// Splits the sorted entries into runs that share a document. Only neighbours are joined: documents
// D1, D1, D2, D1 give the sections {D1, 0, 2}, {D2, 2, 1} and {D1, 3, 1}. Each section holds an
// offset into m_topicInfoList and a count, so a row is found at offset + row.
void QlUITopicSelectController::loadTopicsObjects(QList<QVariantMap> entries)
{
    QList<QVariantMap> kept = m_topicInfoList;
    const QString bookKey = QStringLiteral("localbookmd5");
    for (int i = m_lastTopicOff; i < entries.size();) {
        const QVariantMap &e = entries.at(i);
        const QString book = e.value(bookKey).toString();
        if (!QlDocIdentity::isEqualToMd5(book, m_lastBook)) {
            m_books << Section{m_lastBook, m_lastTopicOff, m_lastTopicCount};
            m_lastTopicOff = int(kept.size());
            m_lastTopicCount = 0;
            m_lastBook = book;
        }
        // An entry without an objectID is let through only when it is the current notebook, which
        // covers the row loadTopics puts in front.
        const bool placeholder = !m_currentTopic.isEmpty()
                                 && e.value(QStringLiteral("topicid")).toString() == m_currentTopic
                                 && !e.contains(QStringLiteral("objectID"));
        if (!e.contains(QStringLiteral("objectID")) && !placeholder) {
            // The next entry moves into position i, so i must not advance here or that entry would
            // be passed over.
            entries.removeAt(i);
            continue;
        }
        kept << e;
        ++m_lastTopicCount;
        ++i;
    }
    // The kept entries are the list whatever the last section holds.
    m_topicInfoList = kept;
    // The loop closes a section when the document changes, which does not happen after the last
    // entry; the open section is closed here.
    if (m_lastTopicCount > 0) {
        m_books << Section{m_lastBook, m_lastTopicOff, m_lastTopicCount};
        m_lastTopicOff += m_lastTopicCount;
        m_lastTopicCount = 0;
    }
    reloadViews();
    updateSpotLight();
}

void QlUITopicSelectController::resetGrouping()
{
    // loadTopicsObjects starts reading at m_lastTopicOff. An offset left from an earlier list
    // would make it skip the first entries of the next one.
    m_lastBook.clear();
    m_lastTopicOff = 0;
    m_lastTopicCount = 0;
}

// Drops the pane's delayed calls whatever their key, among them the search, the grid reload and
// the recount. Ids already gathered in m_recount stay there and are dealt with by the next
// recount.
void QlUITopicSelectController::cancelDelayedCalls()
{
    // The deferred title-link rebuild stays marked and runs when the pane disappears.
    DelayedCall::cancelAll(this);
}

// Empties the pane and its picture and count caches. The visible cards give up their pictures
// first, while they are still there to be reached.
void QlUITopicSelectController::clear()
{
    for (QlTopicCollectionViewCell *cell : visibleCells()) {
        cell->setPicture(QImage());
        cell->setCover(QImage());
    }
    cancelDelayedCalls();
    m_topicInfoList.clear();
    m_books.clear();
    resetGrouping();
    // This has to come before reloadViews: with m_loaded still set, emptyText would tell the user
    // that there are no notebooks, though none have been looked for.
    m_loaded = false;
    reloadViews();
    m_countsAsked.clear();
    m_countCache.clear();
    m_dueCache.clear();
    m_bookThumbCache.clear();
    m_boardThumbCache.clear();
    ++m_generation;
}

void QlUITopicSelectController::updateDB()
{
    m_books.clear();
    m_topicInfoList.clear();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (QlTopic *topic = tool ? tool->getTopicFromId(m_currentTopic) : nullptr) {
        m_books << Section{topic->localbookmd5(), 0, 1};
        m_topicInfoList << QVariantMap{{QStringLiteral("topicid"), m_currentTopic}};
    }
    loadTopics(QString());
}

// Index 1 sorts by title, other values by last visit, as sortEntries reads them. The choice is
// saved when the defaults are available, and the list is loaded again with the current search text
// kept.
void QlUITopicSelectController::updateSort(int index)
{
    // The segment is brought into line before loading, so that the control shows the order about
    // to be used even when the change did not come from a click on it.
    if (m_sortSegment->selectedSegmentIndex() != index)
        m_sortSegment->setSelectedSegmentIndex(index);
    if (UserDefaults *d = shelfDefaults())
        d->setIntegerForKey(index, kSortKey);
    cancelDelayedCalls();
    loadTopics(m_searchText);
}

void QlUITopicSelectController::setSearchText(const QString &text)
{
    m_searchText = text;
    // While the user types, the field already holds this text; setting it again would move the
    // cursor to the end. setText does not emit textEdited, so this cannot lead back into
    // searchTextDidChange.
    if (m_searchBar->text() != text)
        m_searchBar->setText(text);
}

void QlUITopicSelectController::searchTextDidChange(const QString &text)
{
    setSearchText(text);
    cancelDelayedCalls();
    // Each keystroke cancels the waiting load and starts a new wait. Keys at 0, 150 and 300 ms
    // give one load at about 700 ms. The text is read when the load runs, not when it is planned.
    DelayedCall::perform(this, QStringLiteral("searchReload"), 400, [this] { loadTopics(m_searchText); });
}

// Return searches at once: the wait left over from typing is cancelled, so the same search does
// not run a second time a moment later.
void QlUITopicSelectController::searchButtonClicked()
{
    m_searchText = m_searchBar->text();
    cancelDelayedCalls();
    loadTopics(m_searchText);
    // The keys go on to what the search found, where the field letting go of them left them
    // with no control at all.
    if (QPushButton *action = firstRowAction(!m_searchText.isEmpty()))
        action->setFocus(Qt::TabFocusReason);
    else
        m_searchBar->clearFocus();
}

// Finds the button that should take the focus, from the top row down. With found set, the row of
// the current notebook is passed over as long as another row has a usable button, and serves only
// as the fallback. The result is null when no row has one. The rows of m_table must be
// QlTopicSelectTableViewCell objects, because the cast is unchecked.
QPushButton *QlUITopicSelectController::firstRowAction(bool found) const
{
    QList<QlTopicSelectTableViewCell *> rows;
    for (QWidget *w : m_table->visibleRowWidgets())
        rows << static_cast<QlTopicSelectTableViewCell *>(w);
    // The rows are sorted by their position on screen, so that "first" means the topmost whatever
    // order the table hands them out in.
    std::sort(rows.begin(), rows.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    QPushButton *first = nullptr;
    for (QlTopicSelectTableViewCell *row : std::as_const(rows)) {
        QPushButton *action = row->cpyBtn();
        // A hidden or disabled button, or one in a row without height, would be a poor place for
        // the focus.
        if (!action || action->isHidden() || !action->isEnabled() || row->height() == 0)
            continue;
        // A search's first find, over the row that stands for a new notebook or deck.
        if (!found || row->topicid() != m_currentTopic)
            return action;
        if (!first)
            first = action;
    }
    return first;
}

void QlUITopicSelectController::cancelButtonClicked()
{
    setSearchText(QString());
    cancelDelayedCalls();
    loadTopics(QString());
    m_searchBar->clearFocus();
}

void QlUITopicSelectController::allBooksChged()
{
    loadTopics(m_searchBar->text());
}

// ---- Views ----

void QlUITopicSelectController::reloadViews()
{
    reloadGrid();
    m_table->reloadData();
    // The selection is kept as notebook ids, not as row numbers. After a reload the rows are
    // looked up by id and selected again wherever they now stand.
    if (m_table->isEditing()) {
        for (int s = 0; s < m_books.size(); ++s)
            for (int r = 0; r < m_books.at(s).count; ++r) {
                const QString id = m_topicInfoList.value(m_books.at(s).offset + r).value(QStringLiteral("topicid")).toString();
                if (m_selectTopics.contains(id))
                    m_table->selectRow({s, r});
            }
    }
}

void QlUITopicSelectController::reloadGrid()
{
    ++m_gridReloads;
    m_grid->reloadData();
    const QString words = emptyText();
    m_empty->setText(words);
    m_empty->setAccessibleName(words);
    m_empty->setVisible(!words.isEmpty());
    // The label and the grid are siblings that overlap, so the label has to be on top to be seen.
    m_empty->raise();
}

// Returns the words for an empty home list, or an empty string, which makes reloadGrid hide the
// label. The latter holds for a chooser, before the first load and whenever there are rows.
QString QlUITopicSelectController::emptyText() const
{
    if (chooserMode() || !m_loaded || !m_topicInfoList.isEmpty())
        return {};
    // The search is looked at before the tag because fetchEntries ignores the tag during a search.
    // Naming the tag here would give the wrong reason for the empty list.
    if (!m_searchText.isEmpty())
        return m_exerciseMode ? tr("No card deck's title holds \u201c%1\u201d.").arg(m_searchText)
                              : tr("No notebook's title holds \u201c%1\u201d.").arg(m_searchText);
    QString tag = m_host ? m_host->shelfCurrentTag() : QString();
    if (tag == QLatin1String("$$$Folders"))
        tag.clear();
    if (!tag.isEmpty())
        return m_exerciseMode ? tr("No card deck is filed under the chosen tag. View All shows every deck.")
                              : tr("No notebook is filed under the chosen tag. View All shows every notebook.");
    return m_exerciseMode
               ? tr("Card decks hold the flashcards you review. To make a deck, choose Add to Review in "
                    "the menu of a note, or click New and add notes to it.")
               : tr("Notebooks hold the notes you make while reading. To make one, click New, or open "
                    "a document and highlight a passage.");
}

// The first request starts a wait of one second and later ones join it. Requests at 0, 400 and 900
// ms give one reload at about 1000 ms, so a steady stream of them cannot put the reload off for
// ever.
void QlUITopicSelectController::scheduleGridReload()
{
    if (!DelayedCall::isPending(this, QStringLiteral("gridReload")))
        DelayedCall::perform(this, QStringLiteral("gridReload"), 1000, [this] { reloadGrid(); });
}

topicgrid::Metrics QlUITopicSelectController::gridMetrics() const
{
    return topicgrid::metrics(m_grid->viewport()->width(), m_listMode);
}

void QlUITopicSelectController::applyListMode()
{
    m_gridSource->setMetricsWidth(-1);
    ShelfGridSource::fitStrips(m_grid, m_headerStrip, m_listMode);
}

void QlUITopicSelectController::viewWillLayoutSubviews()
{
    QWidget *v = view();
    const int w = v->width(), h = v->height();
    placeBar(v->size(), m_lineView, m_allBtn, m_tagsBtn, m_editBtn, m_line, m_grid);
    // A chooser that was opened with notes, with a file to import or for binding gets the small 44
    // by 44 button in the corner.
    const bool smallCreate = chooserMode() && (!m_notes.isEmpty() || !m_importURL.isEmpty() || m_bindingMode);
    m_createBtn->setGeometry(smallCreate ? QRect(0, 0, 44, 44) : QRect(30, 1, 60, 44));
    m_cloudBtn->setGeometry(w - 52, 0, 52, 46);
    m_table->setGeometry(0, 44, w, std::max(0, h - 44));
    // Both sizes are kept from going negative. The height is at most 120 and shrinks with the
    // pane: 50 for a pane 200 high, 0 for one 150 high or less.
    m_empty->setGeometry(40, 150, std::max(0, w - 80), std::max(0, std::min(120, h - 150)));
    if (chooserMode()) {
        m_searchBar->setGeometry(0, 0, w, 44);
        m_searchBar->setPlaceholderText(m_exerciseMode ? tr("Search card decks") : tr("Search notebooks"));
        m_searchBar->setAccessibleName(m_searchBar->placeholderText());
        m_searchBar->show();
        m_table->setGeometry(0, 44, w, std::max(0, h - 44));
    } else {
        m_searchBar->hide();
    }
    placeHeaderStrip(m_grid, m_headerStrip, m_sortSegment, m_listBtn, m_listMode);
    // Layout can be asked for often, but the thumbnails are dropped and the lists reloaded only
    // when the bounds have changed since the last time. viewWillAppear resets m_lastBounds to
    // bring this about on purpose.
    if (v->rect() != m_lastBounds) {
        m_lastBounds = v->rect();
        m_boardThumbCache.clear();
        applyListMode();
        reloadViews();
    }
}

// Sets the pane up for its current role, home or chooser, and is also called by configure and
// resetChooser when that role changes. It shows the grid or the table accordingly and drops counts
// and pictures that may have aged while the pane was away. It does not fetch the list.
void QlUITopicSelectController::viewWillAppear()
{
    m_appeared = true;
    refreshTagButton();
    forgetCounts();
    m_dueCache.clear();
    m_bookThumbCache.clear();
    m_boardThumbCache.clear();
    const bool chooser = chooserMode();
    m_editBtn->setVisible(!chooser);
    m_createBtn->setVisible(!chooser && !m_editing);
    m_lineView->setVisible(!chooser);
    m_cloudSettingMode = false;
    m_cloudBtn->hide();
    m_allBtn->setVisible(!chooser && m_editing);
    // Several notebooks can be ticked only in a plain chooser. When notes, an import, binding or
    // the dictionary is involved, the table stays out of editing and the rows act through their
    // buttons.
    const bool multi = chooser && m_notes.isEmpty() && m_importURL.isEmpty() && !m_bindingMode && !m_dictionaryMode;
    m_table->setAllowsMultipleSelection(multi);
    m_table->setEditing(multi);
    m_grid->setVisible(!chooser);
    m_table->setVisible(chooser);
    updateCloudButton();
    refreshUI();
    // An empty rectangle differs from the bounds of a view that has a size, so the layout below
    // takes its reload branch even if the size is the same as before.
    m_lastBounds = QRect();
    viewWillLayoutSubviews();
    // A chooser opens with the keys in its search: typing narrows the list at once, and Tab
    // goes on to the rows' buttons, the new deck's or notebook's first.
    if (chooser)
        m_searchBar->setFocus(Qt::OtherFocusReason);
}

void QlUITopicSelectController::viewWillDisappear()
{
    m_appeared = false;
    // A link rebuild still waiting is done now. cancelDelayedCalls further down would drop the
    // waiting call, and the board would keep its old links.
    if (m_needRefreshTextLinks) {
        DelayedCall::cancel(this, QStringLiteral("delayRefreshLinks"));
        m_needRefreshTextLinks = false;
        if (QlUIZizidozevuController *board = studyBoard())
            board->refreshTextLinks(board->currTopic());
    }
    m_countCache.clear();
    m_dueCache.clear();
    m_bookThumbCache.clear();
    m_boardThumbCache.clear();
    // The counts remembered so far are gone; the new number sets the time after this clearing
    // apart from the time before it.
    ++m_generation;
    cancelDelayedCalls();
    resetGrouping();
}

// Applies the theme's colours afresh and ends with a reload of the grid. The picture caches are
// emptied before that, so the reload does not draw on pictures kept from the earlier look.
void QlUITopicSelectController::refreshUI()
{
    QPalette p = m_grid->viewport()->palette();
    p.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Notebook));
    p.setColor(QPalette::Base, AppDelegate::themeColor(QlTheme::Role::Notebook));
    m_grid->viewport()->setPalette(p);
    m_grid->viewport()->setAutoFillBackground(true);
    updateCloudButton();
    m_bookThumbCache.clear();
    m_boardThumbCache.clear();
    // The colours sit in each button's style sheet as text, so each sheet has to be built again
    // after a theme change.
    for (QPushButton *b : {m_createBtn, m_editBtn, m_allBtn, m_tagsBtn, m_cloudBtn})
        paneStyleBarButton(b);
    m_listBtn->setChecked(m_listMode);
    styleListButton(m_listBtn);
    QPalette lp = m_line->palette();
    lp.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::OutlineSeparator));
    m_line->setPalette(lp);
    reloadGrid();
}

void QlUITopicSelectController::refreshTagButton()
{
    QString title;
    const QString tag = m_host ? m_host->shelfCurrentTag() : QString();
    // "Uncategorized" is a fixed key rather than a tag's path, so it is given its translated name
    // here; other values are shown as a path.
    if (tag == QLatin1String("Uncategorized"))
        title = tr("Uncategorized");
    else
        title = getTagPathString(tag);
    m_tagsBtn->setText(title + QStringLiteral(" ▼"));
}

void QlUITopicSelectController::updateCloudButton()
{
    if (m_cloudSettingMode) {
        m_cloudBtn->setText(tr("Done"));
        m_cloudBtn->setIcon(QIcon());
    } else {
        m_cloudBtn->setText(QString());
        m_cloudBtn->setIcon(QIcon::fromTheme(QStringLiteral("weather-overcast")));
    }
}

void QlUITopicSelectController::tagsChanged()
{
    // tagTextOf fills this map as texts are asked for. Emptied before the reload, it makes the
    // cells read the new tag names.
    m_tagTexts.clear();
    reloadViews();
}

// Gives a notebook's tag names joined with semicolons, such as "Biology;Exam", leaving out names
// that are empty. The text is remembered, even when it is empty, until loadTopics or tagsChanged
// clears the map, so both have to go on doing so.
QString QlUITopicSelectController::tagTextOf(const QString &topicid)
{
    auto it = m_tagTexts.constFind(topicid);
    if (it != m_tagTexts.constEnd())
        return it.value();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    QStringList names;
    if (topic)
        for (QlBookTag *tag : tool->getTopicTags(topic)) {
            const QString name = tag->cleanTagName();
            if (!name.isEmpty())
                names << name;
        }
    const QString text = names.join(QLatin1Char(';'));
    m_tagTexts.insert(topicid, text);
    return text;
}

QWidget *QlUITopicSelectController::paneTagButton() const
{
    return m_tagsBtn;
}

// ---- Modes and selection ----

bool QlUITopicSelectController::isEditing() const
{
    // The two roles keep this state in different places: a chooser in its table, the home in
    // m_editing.
    return chooserMode() ? m_table->isEditing() : m_editing;
}

void QlUITopicSelectController::edit()
{
    post(QStringLiteral("CloseCategory"));
    if (m_editing) {
        post(QStringLiteral("SwitchBar"), {{QStringLiteral("editmode"), false}});
        m_editBtn->setText(tr("Select"));
        setEditing(false);
        reloadGrid();
    } else {
        post(QStringLiteral("SwitchBar"), {{QStringLiteral("editmode"), true}});
        m_editBtn->setText(tr("Done"));
        setEditing(true);
        // Selecting and the cloud settings exclude each other, so entering one leaves the other.
        m_cloudSettingMode = false;
        updateCloudButton();
        reloadViews();
    }
    m_editBtn->setAccessibleName(m_editBtn->text());
}

void QlUITopicSelectController::setEditing(bool editing)
{
    // A chooser switches only its table. Returning here leaves m_editing and the home's buttons as
    // they were for the time when the home is shown again.
    if (chooserMode()) {
        m_table->setEditing(editing);
        m_table->setAllowsMultipleSelection(editing);
        return;
    }
    m_editing = editing;
    if (m_dragSelection)
        m_dragSelection->setCollectionDragEnable(editing);
    m_createBtn->setVisible(!editing);
    m_allBtn->setVisible(editing);
    m_allBtn->setText(tr("View All"));
    // The selection is dropped on entering select mode as well as on leaving it, so marks from an
    // earlier round do not come back.
    m_selectTopics.clear();
    reloadGrid();
}

// Posts the current selection and sets the label of the button that selects everything. In a
// chooser the table is the source and m_selectTopics is rebuilt from it; at home m_selectTopics is
// the source. Notebooks the store no longer finds are left out of the posting.
void QlUITopicSelectController::updateSelection()
{
    QVariantList selection;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (chooserMode()) {
        m_selectTopics.clear();
        for (const TableIndex &i : m_table->selectedRows()) {
            // The table may still report a row of a section that the current list no longer has.
            if (i.section >= m_books.size())
                continue;
            const QString id = m_topicInfoList.value(m_books.at(i.section).offset + i.row)
                                   .value(QStringLiteral("topicid"))
                                   .toString();
            m_selectTopics.insert(id);
            if (QlTopic *t = tool ? tool->getTopicFromId(id) : nullptr)
                selection << itemRef(id, !t->forumid().isEmpty());
        }
    } else {
        // Going through the list rather than the set posts the notebooks in the order they are
        // shown, since a set has no order of its own.
        for (const QVariantMap &e : std::as_const(m_topicInfoList)) {
            const QString id = e.value(QStringLiteral("topicid")).toString();
            if (!m_selectTopics.contains(id))
                continue;
            if (QlTopic *t = tool ? tool->getTopicFromId(id) : nullptr)
                selection << itemRef(id, !t->forumid().isEmpty());
        }
    }
    // With 3 of 5 notebooks selected the label is "View All", with 5 of 5 it is "Empty". toggleAll
    // makes the same comparison, so the two must change together for the button to do what it
    // says.
    m_allBtn->setText(m_selectTopics.size() < m_topicInfoList.size() ? tr("View All") : tr("Empty"));
    m_allBtn->setAccessibleName(m_allBtn->text());
    post(QStringLiteral("UpdateShelfEditSelection"), {{QStringLiteral("selection"), selection}});
}

void QlUITopicSelectController::toggleAll()
{
    // This is worked out before the selection is cleared; afterwards the set is empty and the
    // comparison would no longer tell whether everything had been selected.
    const bool all = m_selectTopics.size() < m_topicInfoList.size();
    m_selectTopics.clear();
    if (chooserMode()) {
        m_table->clearSelection();
        if (all)
            for (int s = 0; s < m_books.size(); ++s)
                for (int r = 0; r < m_books.at(s).count; ++r)
                    m_table->selectRow({s, r});
    } else if (all) {
        for (const QVariantMap &e : std::as_const(m_topicInfoList))
            m_selectTopics.insert(e.value(QStringLiteral("topicid")).toString());
    }
    for (QlTopicCollectionViewCell *cell : visibleCells())
        cell->setCellSelected(m_selectTopics.contains(cell->topicid()));
    updateSelection();
}

void QlUITopicSelectController::cloudSetting()
{
    m_cloudSettingMode = !m_cloudSettingMode;
    updateCloudButton();
    reloadViews();
}

// A click on a card has three outcomes: it toggles the card in select mode, does nothing while the
// cloud settings are on, and opens the notebook otherwise. An index outside the list is ignored.
void QlUITopicSelectController::didSelectItem(int index)
{
    if (index < 0 || index >= m_topicInfoList.size())
        return;
    // A copy, not a reference: opening the notebook can lead to a reload that replaces
    // m_topicInfoList while the entry is still in use.
    const QVariantMap entry = m_topicInfoList.at(index);
    const QString id = entry.value(QStringLiteral("topicid")).toString();
    if (m_editing) {
        if (m_selectTopics.contains(id))
            m_selectTopics.remove(id);
        else
            m_selectTopics.insert(id);
        if (QlTopicCollectionViewCell *cell = visibleCellOf(id))
            cell->setCellSelected(m_selectTopics.contains(id));
        updateSelection();
        return;
    }
    if (m_cloudSettingMode)
        return;
    openEntry(entry);
}

DragListSelection *QlUITopicSelectController::dragSelection() const
{
    return m_dragSelection;
}

void QlUITopicSelectController::setItemSelected(int index, bool selected)
{
    if (!m_editing || index < 0 || index >= m_topicInfoList.size())
        return;
    const QString id = m_topicInfoList.at(index).value(QStringLiteral("topicid")).toString();
    // This sets a state where didSelectItem toggles it, so asking twice for the same state changes
    // nothing and posts no second notification.
    if (m_selectTopics.contains(id) == selected)
        return;
    if (selected)
        m_selectTopics.insert(id);
    else
        m_selectTopics.remove(id);
    if (QlTopicCollectionViewCell *cell = visibleCellOf(id))
        cell->setCellSelected(selected);
    updateSelection();
}

void QlUITopicSelectController::didSelectRow(int, int)
{
    // Rows act through their action button; a click alone does nothing.
}

void QlUITopicSelectController::openEntry(const QVariantMap &entry)
{
    const QString id = entry.value(QStringLiteral("topicid")).toString();
    QlStudyBoard *board = m_host ? m_host->shelfStudyBoard() : nullptr;
    if (board)
        board->setContextIndex(m_exerciseMode ? 2 : 1);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (chooserMode() || !tool || !tool->getTopicFromId(id))
        return;
    QVariantMap info{{QStringLiteral("topicid"), id}};
    // The document is added for notebooks alone. With the board in context 2, the one set for card
    // decks, the request carries just the notebook's id.
    if (!board || board->contextIndex() == 1) {
        QlTopic *topic = tool->getTopicFromId(id);
        // The choice goes in steps: the document remembered for this notebook, then, if that one
        // is missing or no longer usable, the one getOpenBookOfTopic finds. If both are empty, the
        // request names no document.
        QString book =
            QlModelTool::getUiStatus().value(QStringLiteral("TopicStatusMap")).toMap().value(id).toString();
        // A remembered document that is neither in the library nor the notebook's own any more
        // (the stand-in of a notebook made empty, before its first document came) would open
        // nothing: the notebook opens with the document it has now.
        if (!book.isEmpty() && !tool->getBookFromMd5(book) && book != topic->localbookmd5())
            book.clear();
        // Nothing remembered: the document the notebook opens with, as the document pane finds it.
        if (book.isEmpty())
            book = getOpenBookOfTopic(topic);
        if (!book.isEmpty())
            info.insert(QStringLiteral("bookmd5"), book);
    }
    info.insert(QStringLiteral("delaytime"), 0);
    if (m_host)
        m_host->shelfOpen(info);
    else
        post(QStringLiteral("ChangeCurrentTopic"), info);
}

// Prefers the notebook's main document if the library has it, then the first one in its document
// list that the library has. If none is there, the main document's id is returned all the same, so
// the result can name a document that is not in the library.
QString QlUITopicSelectController::getOpenBookOfTopic(QlTopic *topic) const
{
    if (!topic)
        return {};
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString main = topic->localbookmd5();
    if (!tool || tool->getBookFromMd5(main))
        return main;
    // The list is one string separated by "|". "m1||m2" gives m1 and m2, the empty part being
    // skipped; if the library lacks m1, the md5real of m2's document is returned.
    for (const QString &md5 : topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts))
        if (QlBook *book = tool->getBookFromMd5(md5))
            return book->md5real();
    return main;
}

void QlUITopicSelectController::setTitleTopic(const QString &title, QlTopic *topic)
{
    // An empty or unchanged title ends here, so the notebook is not marked dirty and nothing is
    // reloaded for an edit that changed nothing.
    if (!topic || title.isEmpty() || title == topic->title())
        return;
    topic->setTitle(title);
    if (std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance())
        tool->setTopicDirty(topic->topicid());
    DelayedCall::perform(this, QStringLiteral("renameReload"), 200, [this] { reloadGrid(); });
    post(QStringLiteral("RefreshHomeWebView"));
}

// The form in which a notebook is named in the UpdateShelfEditSelection posting. renameShelfItem
// reads the same "kind" and "id" keys, so the two have to agree.
QVariantMap QlUITopicSelectController::itemRef(const QString &topicid, bool forum)
{
    return {{QStringLiteral("kind"), QStringLiteral("topic")}, {QStringLiteral("id"), topicid}, {QStringLiteral("forum"), forum}};
}

void QlUITopicSelectController::renameShelfItem(const Notification &n)
{
    // The item names a notebook ({"kind": "topic", "id"}); anything else is not ours.
    const QVariantMap item = n.userInfo.value(QStringLiteral("item")).toMap();
    if (item.value(QStringLiteral("kind")).toString() != QLatin1String("topic"))
        return;
    const QString id = item.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return;
    // The title is edited in place, in the row or card itself. A notebook that is scrolled out of
    // sight has neither, and the request then does nothing.
    if (chooserMode()) {
        if (QlTopicSelectTableViewCell *row = visibleRowOf(id))
            row->renameNotebookTitle();
    } else if (QlTopicCollectionViewCell *cell = visibleCellOf(id)) {
        cell->renameNotebookTitle();
    }
}

void QlUITopicSelectController::studyDataUpdate(const Notification &n)
{
    const QString id = n.userInfo.value(QStringLiteral("topicid")).toString();
    // The remembered numbers have to go before the cells are filled, or fill could take the old
    // ones from the caches again.
    m_countCache.remove(id);
    m_dueCache.remove(id);
    m_countsAsked.remove(id);
    if (QlTopicCollectionViewCell *cell = visibleCellOf(id))
        cell->fill(this, id);
    if (QlTopicSelectTableViewCell *row = visibleRowOf(id))
        row->fill(this, id);
}

// The row standing for the current notebook in a chooser is left out, so there the positions in
// the result can differ from those in m_topicInfoList.
QStringList QlUITopicSelectController::rowTexts() const
{
    QStringList texts;
    for (const QVariantMap &e : m_topicInfoList) {
        const QString id = e.value(QStringLiteral("topicid")).toString();
        if (chooserMode() && id == m_currentTopic && !e.contains(QStringLiteral("objectID")))
            continue;
        const QString title = e.value(QStringLiteral("title")).toString();
        texts << (m_exerciseMode ? tr("Deck: %1") : tr("Notebook: %1")).arg(title);
    }
    return texts;
}

void QlUITopicSelectController::selectRows(const QStringList &texts)
{
    const QStringList shown = rowTexts();
    for (const QString &t : texts) {
        // The position in the texts is used as an index into the list. That holds because a
        // chooser, the one case where rowTexts leaves out a row, is excluded here. If two
        // notebooks have the same title, the first one is taken.
        const qsizetype i = shown.indexOf(t);
        if (i >= 0 && !chooserMode())
            didSelectItem(int(i));
    }
}

// ---- Popovers ----

QlUIPopoverController *QlUITopicSelectController::createPopover(ViewController *content)
{
    QlUIPopoverController *popover = ShelfPaneController::createPopover(content);
    // The pane becomes the delegate so that it hears of the dismissal and can let go of m_popover.
    popover->setDelegate(this);
    return popover;
}

void QlUITopicSelectController::popoverControllerDidDismissPopover(QlUIPopoverController *p)
{
    // A late dismissal of an earlier popover must not clear the pointer to a newer one.
    if (p == m_popover)
        m_popover = nullptr;
}

// ---- Title links ----

void QlUITopicSelectController::refreshLinks()
{
    // The mark outlives the delayed call. If the pane disappears within the five seconds,
    // viewWillDisappear finds it set and does the rebuild itself.
    m_needRefreshTextLinks = true;
    // Its own key, so that the pane's other delayed calls do not carry it away.
    DelayedCall::perform(this, QStringLiteral("delayRefreshLinks"), 5000, [this] {
        m_needRefreshTextLinks = false;
        if (QlUIZizidozevuController *board = studyBoard())
            board->refreshTextLinks(board->currTopic());
    });
}

// Asks the host for the board first and falls back to the application's board for this window. The
// result is null when there is none or when the board is of another type, so callers have to test
// it.
QlUIZizidozevuController *QlUITopicSelectController::studyBoard() const
{
    QlStudyBoard *board = m_host ? m_host->shelfStudyBoard() : nullptr;
    if (!board) {
        AppDelegate *app = AppDelegate::sharedInstance();
        board = app ? app->zizidozevuController(view()->window()) : nullptr;
    }
    return dynamic_cast<QlUIZizidozevuController *>(board);
}

QDateTime QlUITopicSelectController::now()
{
    return QlUIDetailViewController::now();
}

// ---- Installation ----

void installNotebooksPane()
{
    // The home is looked up each time the maker is called, from the window of the asking pane.
    // What comes back is the home's own notebooks controller, so one object serves as library and
    // as chooser, which is why resetChooser has to undo what configure sets.
    DocumentPaneMakers::installed().notebookSelect = [](QlUIDetailViewController *pane) -> NotebookSelectPane * {
        AppDelegate *app = AppDelegate::sharedInstance();
        QWidget *window = pane && pane->view() ? pane->view()->window() : nullptr;
        // The cast gives null when the window's shelf controller is of another type; the caller
        // then gets no chooser, just as when there is no application object.
        auto *home = app ? qobject_cast<QlUIBookShelfViewController *>(app->bookshelfController(window)) : nullptr;
        return home ? home->fTopicsController() : nullptr;
    };
}
