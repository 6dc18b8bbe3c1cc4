// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents pane: views, loading, sorting and grouping, folders, the grid and list, edit
// mode and selection, opening documents, and the notifications it follows.
#include "QlUITopicSwitchController.h"

#include <app/CloudDocuments.h>

#include "QlBookCollectionViewCell.h"
#include "QlShelfHost.h"
#include "QlUIBookShelfViewController.h"
#include "ShelfGridKeys.h"
#include "ShelfGridView.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <board/QlUIZizidozevuController.h>
#include <db/DocumentNotebooks.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/FetchRequest.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QThread>

// The pane's shelf grid: folder entries first, then the documents.
class DocumentGridSource final : public ShelfGridSource
{
public:
    // The pane is borrowed, not owned. It holds this source in m_gridSource and detaches it from
    // the grid in its destructor, so the pointer stays valid for as long as the grid can ask for
    // cells.
    explicit DocumentGridSource(QlUITopicSwitchController *pane) : m_pane(pane) {}

protected:
    int itemCount() const override { return m_pane->itemCount(); }
    bool listMode() const override { return m_pane->m_listMode; }
    QWidget *makeCell(QWidget *row) override { return new QlBookCollectionViewCell(row); }
    void fillCell(QWidget *cell, int item) override
    {
        static_cast<QlBookCollectionViewCell *>(cell)->fill(m_pane, item);
    }
    void resetCell(QWidget *cell) override { static_cast<QlBookCollectionViewCell *>(cell)->prepareForReuse(); }

private:
    QlUITopicSwitchController *m_pane;
};

namespace {

const QString kDocListModeKey = QStringLiteral("quillon_bookslistmode");
// updateSort writes under this key and restoreListAndSort is given it at load. A different string
// would make the pane forget the sort order that users have saved.
const QString kDocSortKey = QStringLiteral("quillon_currentbooksort");
// The value shelfCurrentTag() gives for the folder view. It is compared literally: loadTopics and
// refreshTagButton take their folder branches on an exact match.
const QString kFoldersTag = QStringLiteral("$$$Folders");

// The bar buttons' look, set once on the strip that holds them: one sheet for all of them
// instead of one per button.
QString docBarButtonSheet()
{
    // The three colours go into one multi-argument arg() call, in the order %1, %2, %3. HexArgb
    // writes them as #AARRGGBB, which keeps a theme colour's transparency.
    return QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                          "QPushButton:disabled { color: %2; }"
                          "QPushButton:hover { color: %3; }")
        .arg(AppDelegate::themeColor(QlTheme::Role::Tint).name(QColor::HexArgb),
             AppDelegate::themeColor(QlTheme::Role::Disable).name(QColor::HexArgb),
             AppDelegate::themeColor(QlTheme::Role::TintForSelected).name(QColor::HexArgb));
}

// Gives the text after the last slash: "a/b/c" gives "c", a name without a slash comes back whole,
// and a path ending in a slash gives an empty string.
QString docLastComponent(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Tells whether two identities mean the same document. Plain equality is tried first, and
// isEqualToMd5 then settles identities stored in different forms. Two empty strings count as
// equal, so callers must rule out empty input where that matters.
bool docSame(const QString &a, const QString &b)
{
    return a == b || QlDocIdentity::isEqualToMd5(a, b);
}

} // namespace

QlUITopicSwitchController::QlUITopicSwitchController(QlShelfHost *host, QObject *parent)
    : ShelfPaneController(parent)
    , m_host(host)
{
    // The order counts here: loadView hands the grid source to the grid and its key handler, so
    // the source must exist first, and the observers come last because their handlers touch the
    // widgets. The host may be null, and code here that calls it checks for that.
    setObjectName(QStringLiteral("topicSwitchController"));
    m_gridSource = std::make_unique<DocumentGridSource>(this);
    loadView();
    registerObservers();
}

QlUITopicSwitchController::~QlUITopicSwitchController()
{
    // Observers and delayed calls capture this pane, so they go before anything they use is torn
    // down.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    removePopover();
    if (QWidget *v = view()) {
        // The grid is a widget that may live on inside a parent after the pane is gone, while
        // m_gridSource dies with the pane. Detaching the source keeps the grid from calling into a
        // destroyed object.
        m_grid->setSource(nullptr);
        // A view placed in a parent widget is deleted by that parent under Qt's ownership rule.
        // Only a view that was never placed is deleted here.
        if (!v->parentWidget())
            delete v;
    }
}

QlModelTool *QlUITopicSwitchController::tool() const
{
    // The result can be null, so callers test it before use. chooseTopic is the exception and
    // relies on its callers having done so.
    return QlModelTool::globalInstance().get();
}

// Builds the widgets once, from the constructor. Geometry is left to viewWillLayoutSubviews and
// colours to refreshUI, which runs at the end when every widget it styles exists.
void QlUITopicSwitchController::loadView()
{
    QWidget *view = makePaneView(QStringLiteral("documentsPane"), tr("Documents"));

    m_lineView = new QWidget(view);
    m_lineView->setObjectName(QStringLiteral("documentsBar"));
    m_addBtn = barButton(m_lineView, QStringLiteral("addButton"), tr("Import"));
    m_addBtn->setAccessibleName(tr("Import documents"));
    m_allBtn = barButton(m_lineView, QStringLiteral("allButton"), tr("View All"));
    m_allBtn->setAccessibleName(tr("Select all"));
    m_allBtn->hide();
    m_tagsBtn = barButton(m_lineView, QStringLiteral("tagsButton"), tr("Root"));
    m_tagsBtn->setAccessibleName(tr("Tags and folders"));
    m_editBtn = barButton(m_lineView, QStringLiteral("editButton"), tr("Select"));
    // Cloud-setting mode is reached from the home's iCloud screen; its button stays hidden.
    m_cloudBtn = barButton(m_lineView, QStringLiteral("cloudButton"), QString());
    m_cloudBtn->setAccessibleName(tr("iCloud storage of documents"));
    m_cloudBtn->hide();
    m_line = new QWidget(m_lineView);
    // The separator is a bare widget. It shows only because it fills itself with the palette's
    // Window colour, which refreshUI sets.
    m_line->setAutoFillBackground(true);
    connect(m_addBtn, &QPushButton::clicked, this, [this] {
        if (m_host)
            m_host->shelfAddBook(m_addBtn);
    });
    connect(m_allBtn, &QPushButton::clicked, this, [this] { toggleAll(); });
    connect(m_editBtn, &QPushButton::clicked, this, [this] { edit(); });
    connect(m_cloudBtn, &QPushButton::clicked, this, [this] { cloudSetting(); });
    connect(m_tagsBtn, &QPushButton::clicked, this, [this] {
        if (m_host)
            m_host->shelfShowTags(m_tagsBtn);
    });

    m_searchBar = new QLineEdit(view);
    m_searchBar->setObjectName(QStringLiteral("documentsSearch"));
    m_searchBar->setAccessibleName(tr("Search books"));
    m_searchBar->setPlaceholderText(tr("Search books"));
    m_searchBar->hide();
    // textEdited fires for the user's typing but not for setText() or clear(). Text set from code
    // therefore does not queue a delayed search, which textChanged would do.
    connect(m_searchBar, &QLineEdit::textEdited, this, [this](const QString &t) { searchTextDidChange(t); });
    connect(m_searchBar, &QLineEdit::returnPressed, this, [this] { searchBarSearchButtonClicked(); });

    m_grid = makeGrid(view, QStringLiteral("documentsGrid"), tr("Documents"));
    // Arrow keys move between the items, Return opens one.
    new ShelfGridKeys(m_grid, m_gridSource.get(), [this](int item) { didSelectItem(item); });
    // What an empty library says, in the middle of the pane.
    m_empty = new QLabel(tr("Your documents and notebooks will appear here. Put PDF, EPUB, video and audio "
                            "files into the documents folder."),
                         view);
    m_empty->setObjectName(QStringLiteral("libraryEmpty"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);

    m_headerStrip = new QWidget;
    m_headerStrip->setObjectName(QStringLiteral("documentsHeaderStrip"));
    m_newFolderBtn = new QPushButton(QStringLiteral("+"), m_headerStrip);
    m_newFolderBtn->setObjectName(QStringLiteral("newFolderButton"));
    m_newFolderBtn->setAccessibleName(tr("New folder"));
    m_newFolderBtn->setToolTip(tr("New folder"));
    m_newFolderBtn->setFlat(true);
    m_newFolderBtn->resize(40, 40);
    std::tie(m_sortSegment, m_listBtn) = addSortAndListButtons(m_headerStrip, tr("Sort documents"));
    connect(m_newFolderBtn, &QPushButton::clicked, this, [this] { createFolder(); });

    // The saved state is restored first, since applyListMode and refreshUI both read m_listMode.
    // The grid gets its source only after the strips have been fitted for that mode.
    restoreListAndSort(kDocSortKey);
    applyListMode();
    m_grid->setSource(m_gridSource.get());
    refreshUI();
}

void QlUITopicSwitchController::registerObservers()
{
    // All observers are registered under this pane, so the single removeObserver(this) in the
    // destructor drops them. Handlers that concern one window test ownWindow(n) first, so that a
    // second window's pane stays still.
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("RefreshHomeList"), nullptr,
                        [this](const Notification &) { refreshList(); });
    // The pane stays on screen under the study board, so no new appearance drops the counts of
    // notes taken there. Notebooks are marked dirty on workers too.
    const auto notesChanged = [this](const Notification &) {
        // The counts belong to the pane's thread. A notification from a worker is queued over to
        // that thread, and Qt discards the queued call if the pane is destroyed before it runs.
        if (QThread::currentThread() != thread())
            QMetaObject::invokeMethod(this, [this] { forgetCounts(); }, Qt::QueuedConnection);
        else
            forgetCounts();
    };
    for (const char *name : {"TopicSetDirty", "RefreshAfterDBChange", "RefreshTopicFlagMap"})
        center->addObserver(this, QString::fromLatin1(name), nullptr, notesChanged);
    center->addObserver(this, QStringLiteral("OpenDocument"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            gotoBook(n.userInfo.value(QStringLiteral("bookmd5")).toString());
    });
    center->addObserver(this, QStringLiteral("RenameShelfItem"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            renameShelfItem(n);
    });
    observePopoverClosing(m_host);
    // Any window's thumbnails: an open menu or an edit selection is not disturbed.
    center->addObserver(this, QStringLiteral("RefreshBookThumbmails"), nullptr, [this](const Notification &n) {
        // Covers stored anew: the pane's copies of them go, even while the grid waits.
        forgetCovers(n.userInfo.value(QStringLiteral("bookmd5s")).toStringList());
        if (m_loaded && !isLocking())
            reloadGrid();
    });
    // Sending a notebook to a nearby device: the window's send dialog opens by itself (one per
    // window); the pane only leaves its cloud setting.
    center->addObserver(this, QStringLiteral("EvernoteShareTopic"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            post(QStringLiteral("ClearCloudSetting"));
    });
    center->addObserver(this, QStringLiteral("ClearNotebookShare"), nullptr, [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        removePopover();
        if (m_host)
            m_host->shelfDismissPresented();
    });
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr, [this](const Notification &) { refreshUI(); });
}

QWidget *QlUITopicSwitchController::paneTagButton() const
{
    return m_tagsBtn;
}

// ---- Loading ----

QList<doclist::BookRow> QlUITopicSwitchController::getBooks() const
{
    // Reads plain column values instead of model objects. The BookRow fields are filled by
    // position, so the order of the properties to fetch must match indexes 0 to 3 below. Without a
    // model tool the list is empty.
    QlModelTool *t = tool();
    if (!t)
        return {};
    store::FetchRequest request(QStringLiteral("Book"));
    request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long"), QStringLiteral("file"),
                                  QStringLiteral("lastvisit")});
    QList<doclist::BookRow> books;
    const QList<QVariantList> rows = t->fetchRowValues(request);
    books.reserve(rows.size());
    for (const QVariantList &r : rows)
        books << doclist::BookRow{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                                  r.value(3).toDateTime()};
    return books;
}

QList<doclist::ConfigRow> QlUITopicSwitchController::getBookConfigs() const
{
    // Also filled by position: md5, md5long, title. loadTopics calls this only for sort orders
    // other than Recent, so the default path is spared the query.
    QlModelTool *t = tool();
    if (!t)
        return {};
    store::FetchRequest request(QStringLiteral("BookConfig"));
    request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long"), QStringLiteral("title")});
    QList<doclist::ConfigRow> configs;
    const QList<QVariantList> rows = t->fetchRowValues(request);
    configs.reserve(rows.size());
    for (const QVariantList &r : rows)
        configs << doclist::ConfigRow{r.value(0).toString(), r.value(1).toString(), r.value(2).toString()};
    return configs;
}

void QlUITopicSwitchController::setForumListMode(bool)
{
    m_searchBar->setPlaceholderText(tr("Search books"));
}

// Rebuilds the whole list. It resets the old state, collects the documents wanted by the tag or
// folder, searches for their notebooks, makes notebooks for documents that have none, filters,
// sorts, adds the folder entries and passes the result to loadTopicsObjects. With a search text,
// the steps that make notebooks, filter by tag and add folders are skipped.
void QlUITopicSwitchController::loadTopics(const QString &text)
{
    m_loaded = true;
    QlModelTool *t = tool();
    removePopover();
    // Selections are kept as item numbers, which mean nothing once the list behind them changes,
    // so they are dropped before the new rows arrive.
    m_selectFolders.clear();
    m_selectBooks.clear();
    m_selectedItems.clear();
    m_dirs.clear();
    const QString tag = m_host ? m_host->shelfCurrentTag() : QString();
    m_newFolderBtn->setVisible(tag == kFoldersTag);
    // Without an open store the pane shows an empty grid instead of stale rows. The folder entries
    // were already cleared above.
    if (!t || !t->managedObjectContext()) {
        m_books.clear();
        m_topicInfoList.clear();
        reloadGrid();
        return;
    }
    // The document of the current notebook, given to the sort along with the notebook's id. It
    // stays empty when there is no current notebook or its id is not found.
    QString current;
    if (QlTopic *topic = m_currentTopic.isEmpty() ? nullptr : t->getTopicFromId(m_currentTopic))
        current = topic->localbookmd5();

    // The saved document rows, read once: the wanted documents, the search's documents and
    // the sort keys all come from them.
    QList<doclist::BookRow> bookRows = getBooks();
    // Holds both identity forms of each document, hence the doubled reserve. The search gets a
    // pointer to it, so it must outlive both runs of the lambda below.
    QStringList identities;
    identities.reserve(bookRows.size() * 2);
    for (const doclist::BookRow &row : std::as_const(bookRows)) {
        if (!row.md5.isEmpty())
            identities << row.md5;
        if (!row.md5long.isEmpty())
            identities << row.md5long;
    }
    // The documents of the tag or folder, in either identity form.
    QSet<QString> wanted;
    // Each document goes in once, by its long identity if it has one. A row with md5 "a" and
    // md5long "ab" adds only "ab", which is why later comparisons cannot rely on exact matches
    // alone.
    if (tag.isEmpty()) {
        wanted.reserve(bookRows.size());
        for (const doclist::BookRow &row : std::as_const(bookRows))
            wanted.insert(row.md5long.isEmpty() ? row.md5 : row.md5long);
    } else {
        for (const QVariantMap &row : t->getAllBooksByTagAsID(tag)) {
            const QString full = row.value(QStringLiteral("md5long")).toString();
            wanted.insert(full.isEmpty() ? row.value(QStringLiteral("md5")).toString() : full);
        }
    }
    // The folder view is no tag of the store: its documents are the wanted ones.
    const QString searchTag = text.isEmpty() && tag != kFoldersTag ? tag : QString();
    // Only the columns the list uses.
    const QStringList columns{QStringLiteral("lastvisit"), QStringLiteral("localbookmd5"), QStringLiteral("topicid")};
    // A lambda because it may run twice: once for the notebooks there are, and again after missing
    // ones have been made.
    auto search = [&] {
        const QList<QVariantList> rows =
            t->searchTopicRowValues(text, searchTag, false, false, true, false, columns, &identities);
        QList<doclist::Record> found;
        found.reserve(rows.size());
        // The columns arrive as lastvisit, localbookmd5, topicid, while Record takes them in the
        // opposite order, hence the indexes 2, 1, 0. Changing the column list means changing these
        // too.
        for (const QVariantList &values : rows)
            found << doclist::Record{values.value(2).toString(), values.value(1).toString(),
                                     values.value(0).toDateTime()};
        return found;
    };
    QList<doclist::Record> records = search();
    if (text.isEmpty()) {
        QSet<QString> listed;
        listed.reserve(records.size());
        for (const doclist::Record &r : std::as_const(records))
            listed.insert(r.localbookmd5);
        bool made = false;
        for (const QString &md5 : std::as_const(wanted)) {
            // The hash lookup settles documents listed under the same identity form. Only a miss
            // pays for the scan through all listed identities, which finds a notebook stored under
            // the other form.
            bool found = listed.contains(md5);
            for (auto it = listed.cbegin(); !found && it != listed.cend(); ++it)
                found = QlDocIdentity::isEqualToMd5(*it, md5);
            if (found)
                continue;
            // A document of the tag without a listed notebook gets its own one.
            if (QlBook *book = t->getBookFromMd5(md5)) {
                // Called for its effect of giving the document a notebook. The id it returns is
                // not needed, because the second search picks the new notebook up.
                t->getMyTopicOfBook(book);
                made = true;
            }
        }
        // One save covers all notebooks made in the loop, and the search is repeated only if there
        // were some. Otherwise the first result stands.
        if (made) {
            t->savedb();
            records = search();
        }
    }
    // Only the documents of the tag or folder (the search with a text spans the library).
    if (text.isEmpty() && !tag.isEmpty()) {
        // Drops records whose document is not wanted. The exact lookup comes first, and the slower
        // comparison then keeps a record that names a wanted document in its other identity form.
        records.removeIf([&](const doclist::Record &r) {
            if (wanted.contains(r.localbookmd5))
                return false;
            for (const QString &w : std::as_const(wanted))
                if (QlDocIdentity::isEqualToMd5(w, r.localbookmd5))
                    return false;
            return true;
        });
    }
    // Brings records with the same identity string next to each other before unifyIdentities runs.
    // The stable sort keeps the search's order among them.
    std::stable_sort(records.begin(), records.end(), [](const doclist::Record &a, const doclist::Record &b) {
        return a.localbookmd5 < b.localbookmd5;
    });
    doclist::unifyIdentities(records);
    doclist::SortInput input;
    input.sort = sortIndex();
    input.currentTopic = m_currentTopic;
    input.currentDocument = current;
    AppDelegate *app = AppDelegate::sharedInstance();
    input.now = app ? app->now() : QDateTime::currentDateTimeUtc();
    // The rows are moved out here, so bookRows must not be read below this point. The identities
    // and wanted sets hold their own strings and are not affected.
    input.books = std::move(bookRows);
    if (input.sort != doclist::Recent)
        input.configs = getBookConfigs();
    doclist::sortRecords(records, input);
    // A search still waiting to run would only repeat this load. cancelAll also drops the pane's
    // other delayed calls, so anything that must survive a load has to be scheduled after it.
    DelayedCall::cancelAll(this);
    // The way up, "..", is added only when there is a parent folder, and always as the first
    // entry. toggleAll and updateSelection look for it at index 0 only, so it has to stay there.
    if (tag == kFoldersTag && text.isEmpty()) {
        if (!t->parentFolder().isNull())
            m_dirs << QStringLiteral("..");
        m_dirs << t->getSubFolders();
    }
    loadTopicsObjects(std::move(records));
}

void QlUITopicSwitchController::loadTopicsObjects(QList<doclist::Record> sorted)
{
    // group() fills m_topicInfoList along with m_books. Each item's offset is later used by
    // openBook as an index into that list, so the two must be replaced together.
    m_books = doclist::group(std::move(sorted), &m_topicInfoList);
    reloadGrid();
    // loadTopics has emptied the selection by now. Posting it again while edit mode is on tells
    // listeners that the items they were told of are no longer selected.
    if (m_editing)
        updateSelection();
    updateSpotLight();
}

void QlUITopicSwitchController::clear()
{
    DelayedCall::cancelAll(this);
    removePopover();
    m_topicInfoList.clear();
    m_books.clear();
    m_dirs.clear();
    m_selectedItems.clear();
    // With the flag down, a RefreshBookThumbmails notification no longer reloads the grid until
    // loadTopics runs again.
    m_loaded = false;
    reloadGrid();
}

// Item numbers count the folder entries first. With 2 folders and 3 documents, item 3 gives index
// 1, the second document, while item 1 gives -1 and so an empty string, as does any number past
// the end.
QString QlUITopicSwitchController::itemIdentity(int item) const
{
    const int d = item - int(m_dirs.size());
    return d >= 0 && d < m_books.size() ? m_books.at(d).localbookmd5 : QString();
}

// Empty for documents and for numbers out of range. Callers use a non-empty result as the test for
// a folder entry.
QString QlUITopicSwitchController::itemFolder(int item) const
{
    return item >= 0 && item < m_dirs.size() ? m_dirs.at(item) : QString();
}

QStringList QlUITopicSwitchController::rowTexts() const
{
    // Lists the entries in item order, whether or not they are on screen. A document whose book
    // cannot be found appears by its identity instead of its path.
    QStringList out;
    QlModelTool *t = tool();
    for (const QString &d : m_dirs)
        out << QStringLiteral("Folder: ") + (d == QLatin1String("..") ? d : docLastComponent(d));
    for (const doclist::Item &b : m_books) {
        QlBook *book = t ? t->getBookFromMd5(b.localbookmd5) : nullptr;
        out << QStringLiteral("Document: ") + (book ? book->pathFile() : b.localbookmd5);
    }
    return out;
}

// ---- Search, sort, list mode ----

void QlUITopicSwitchController::setSearchText(const QString &text)
{
    // Only stores and shows the text; loading is up to the caller. The comparison matters while
    // typing, because setText() on the field being edited would move the cursor to the end.
    m_searchText = text;
    if (m_searchBar->text() != text)
        m_searchBar->setText(text);
}

void QlUITopicSwitchController::searchTextDidChange(const QString &text)
{
    setSearchText(text);
    // Each keystroke cancels the waiting search and starts the delay anew, so a quickly typed word
    // causes one load. The call reads m_searchText when it runs, not when it was queued.
    DelayedCall::cancelAll(this);
    DelayedCall::perform(this, QStringLiteral("searchReload"), 400, [this] { loadTopics(m_searchText); });
}

void QlUITopicSwitchController::updateSort(int index)
{
    // A call with the index already shown leaves the control alone. The control and the saved
    // value are both updated before loadTopics, which asks sortIndex() for the order to use.
    if (m_sortSegment->selectedSegmentIndex() != index)
        m_sortSegment->setSelectedSegmentIndex(index);
    if (UserDefaults *d = shelfDefaults())
        d->setIntegerForKey(index, kDocSortKey);
    DelayedCall::cancelAll(this);
    loadTopics(m_searchText);
}

// ---- Views ----

void QlUITopicSwitchController::reloadGrid()
{
    ++m_reloadCount;
    m_grid->reloadData();
    // The hint is for an empty library, so a search without hits shows a blank grid instead. A
    // ".." entry counts as an item, so an empty subfolder does not show the hint either.
    m_empty->setVisible(itemCount() == 0 && m_searchText.isEmpty());
    // The label and the grid overlap in the same view, so it has to be lifted above the grid to be
    // seen.
    m_empty->raise();
}

void QlUITopicSwitchController::applyListMode()
{
    m_gridSource->setMetricsWidth(-1);
    ShelfGridSource::fitStrips(m_grid, m_headerStrip, m_listMode);
}

QList<QlBookCollectionViewCell *> QlUITopicSwitchController::visibleCells() const
{
    return ShelfGridSource::visibleCellsAs<QlBookCollectionViewCell>(m_grid);
}

QlBookCollectionViewCell *QlUITopicSwitchController::visibleCellOf(int item) const
{
    return ShelfGridSource::visibleCellOf<QlBookCollectionViewCell>(m_grid, item);
}

void QlUITopicSwitchController::viewWillLayoutSubviews()
{
    QWidget *v = view();
    const int w = v->width(), h = v->height();
    placeBar(v->size(), m_lineView, m_allBtn, m_tagsBtn, m_editBtn, m_line, m_grid);
    m_addBtn->setGeometry(30, 1, 60, 44);
    // Leaves 40 on each side and caps the height at 120, with max() guarding against negative
    // sizes. A view 200 high gives min(120, 70) = 70, and one only 100 high gives 0.
    m_empty->setGeometry(40, 130, std::max(0, w - 80), std::max(0, std::min(120, h - 130)));
    placeHeaderStrip(m_grid, m_headerStrip, m_sortSegment, m_listBtn, m_listMode);
    m_newFolderBtn->move(24, 0);
    // Placing the bars is cheap and happens on each pass, but the grid is reloaded only when the
    // size has changed. The new bounds are stored before the reload, so a layout pass it set off
    // would find nothing to do.
    if (v->rect() != m_lastBounds) {
        m_lastBounds = v->rect();
        applyListMode();
        reloadGrid();
    }
}

void QlUITopicSwitchController::viewWillAppear()
{
    m_appeared = true;
    DelayedCall::perform(this, QStringLiteral("refreshTagButton"), 200, [this] { refreshTagButton(); });
    // Each appearance starts outside cloud-setting mode, while edit mode is kept and the
    // select-all button follows it.
    m_cloudSettingMode = false;
    refreshUI();
    m_allBtn->setVisible(m_editing);
    // The counts are dropped before the layout call below, so that the reload it brings does not
    // show old numbers.
    forgetCounts();
    // An empty rectangle differs from the bounds of any view that has a size, so the layout call
    // that follows refits the strips and reloads the grid even if the size is the same as last
    // time.
    m_lastBounds = QRect();
    viewWillLayoutSubviews();
}

void QlUITopicSwitchController::viewWillDisappear()
{
    m_appeared = false;
    // A hidden pane should not load. This also drops a search whose typing delay has not run out
    // yet.
    DelayedCall::cancelAll(this);
    forgetCounts();
}

void QlUITopicSwitchController::refreshUI()
{
    // Starts from the widget's own palette and replaces just the background roles, so its other
    // colours stay as they were.
    QPalette p = m_grid->viewport()->palette();
    p.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Notebook));
    p.setColor(QPalette::Base, AppDelegate::themeColor(QlTheme::Role::Notebook));
    m_grid->viewport()->setPalette(p);
    m_grid->viewport()->setAutoFillBackground(true);
    QPalette bp = m_lineView->palette();
    bp.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Notebook));
    m_lineView->setPalette(bp);
    m_lineView->setAutoFillBackground(true);
    // Setting a style sheet makes Qt restyle the strip and all its children. The comparison below
    // skips that when the colours have not changed.
    const QString sheet = docBarButtonSheet();
    for (QWidget *strip : {m_lineView, m_headerStrip}) {
        if (strip->styleSheet() != sheet)
            strip->setStyleSheet(sheet);
    }
    QPalette lp = m_line->palette();
    lp.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::OutlineSeparator));
    m_line->setPalette(lp);
    m_listBtn->setChecked(m_listMode);
    styleListButton(m_listBtn);
}

// Three cases make the title: the folder view shows "Root" or, for a current folder "a/b",
// "Folder: b"; the uncategorized tag shows its translated name; any other tag shows its path.
void QlUITopicSwitchController::refreshTagButton()
{
    const QString tag = m_host ? m_host->shelfCurrentTag() : QString();
    QString title;
    if (tag == kFoldersTag) {
        QlModelTool *t = tool();
        const QString folder = t ? t->currentFolder() : QString();
        title = folder.isEmpty() ? tr("Root") : tr("%1: %2").arg(tr("Folder"), docLastComponent(folder));
    } else if (tag == QLatin1String("Uncategorized")) {
        title = tr("Uncategorized");
    } else {
        title = getTagPathString(tag);
    }
    m_tagsBtn->setText(title + QStringLiteral(" ▼"));
    // Its name says what it does; the folder or tag it shows is read from its description.
    m_tagsBtn->setAccessibleDescription(title);
}

QString QlUITopicSwitchController::getTagPathString(const QString &tagid) const
{
    QlModelTool *t = tool();
    QStringList names;
    QSet<QString> seen; // a damaged tree with a loop ends here
    for (QlBookTag *tag = t && !tagid.isEmpty() ? t->getBookTag(tagid) : nullptr; tag && !seen.contains(tag->tagid());
         tag = t->getParentBookTag(tag->tagid())) {
        // The walk goes from the tag up to its root, so names are put in front. Tag C under B
        // under A gives "A :: B :: C". With an empty or unknown id the loop never starts and the
        // title is "View All".
        seen.insert(tag->tagid());
        names.prepend(tag->cleanTagName());
    }
    return names.isEmpty() ? tr("View All") : names.join(QStringLiteral(" :: "));
}

// ---- Edit mode and selection ----

void QlUITopicSwitchController::edit()
{
    post(QStringLiteral("CloseCategory"));
    const bool on = !m_editing;
    post(QStringLiteral("SwitchBar"), {{QStringLiteral("editmode"), on}});
    // Entering edit mode leaves cloud-setting mode. No separate reload is needed for this, since
    // setEditing reloads the grid at the end.
    if (on && m_cloudSettingMode) {
        m_cloudSettingMode = false;
        updateCloudButton();
    }
    setEditing(on);
}

void QlUITopicSwitchController::cloudSetting()
{
    m_cloudSettingMode = !m_cloudSettingMode;
    updateCloudButton();
    reloadGrid();
}

void QlUITopicSwitchController::updateCloudButton()
{
    if (m_cloudSettingMode) {
        m_cloudBtn->setText(tr("Done"));
        m_cloudBtn->setIcon(QIcon());
        const QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
        const QColor white(Qt::white);
        // The pressed colour is 30 % tint and 70 % white. A channel of 0.2 becomes 0.2 * 0.3 + 0.7
        // = 0.76, and a full alpha of 1 stays 1.
        const QColor high = QColor::fromRgbF(float(tint.redF() * 0.3 + white.redF() * 0.7),
                                             float(tint.greenF() * 0.3 + white.greenF() * 0.7),
                                             float(tint.blueF() * 0.3 + white.blueF() * 0.7),
                                             float(tint.alphaF() * 0.3 + white.alphaF() * 0.7));
        m_cloudBtn->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                                                 "QPushButton:pressed { color: %2; }")
                                      .arg(tint.name(QColor::HexArgb), high.name(QColor::HexArgb)));
    } else {
        m_cloudBtn->setText(QString());
        m_cloudBtn->setStyleSheet(QString()); // the bar's look
        const QImage image = ButtonLooks::imageNamed(QStringLiteral("cloud64"));
        m_cloudBtn->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(ButtonLooks::tintImage(image))));
    }
}

bool QlUITopicSwitchController::cloudModeSwitchOfBook(QlBook *book, int mode, std::function<void(bool on)> settle)
{
    // Returns false when there is no book or it has no file, and then settle is never called. True
    // only means that the request was passed on; the outcome is reported through settle. Mode 1
    // asks for on, any other value for off.
    if (!book || book->file().isEmpty())
        return false;
    CloudDocuments &drive = CloudDocuments::instance();
    if (mode == 1 && !drive.available())
        post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), tr("The cloud drive is not available")},
                                         {QStringLiteral("duration"), 2.0}});
    drive.cloudModeSwitchOfBook(book, mode == 1, std::move(settle));
    return true;
}

void QlUITopicSwitchController::searchBarSearchButtonClicked()
{
    // Return searches at once, so the delayed search from the last keystroke is cancelled. Moving
    // the focus to the view takes it out of the search field.
    DelayedCall::cancelAll(this);
    m_searchText = m_searchBar->text();
    loadTopics(m_searchText);
    view()->setFocus();
}

void QlUITopicSwitchController::searchBarCancelButtonClicked()
{
    // clear() does not emit textEdited, so no delayed search is queued and the load below is the
    // only one.
    m_searchBar->clear();
    m_searchText.clear();
    loadTopics(QString());
    m_searchBar->clearFocus();
}

void QlUITopicSwitchController::setEditing(bool editing)
{
    m_editing = editing;
    m_addBtn->setVisible(!editing);
    m_allBtn->setVisible(editing);
    m_allBtn->setText(tr("View All"));
    m_editBtn->setText(editing ? tr("Done") : tr("Select"));
    m_editBtn->setAccessibleName(m_editBtn->text());
    // Both entering and leaving edit mode start from an empty selection. The reload then redraws
    // the cells without their marks.
    m_selectedItems.clear();
    m_selectBooks.clear();
    m_selectFolders.clear();
    reloadGrid();
}

void QlUITopicSwitchController::toggleAll()
{
    // The ".." entry can never be selected, so it is left out of the count. With "..", one folder
    // and 3 documents there are 4 selectable items: with 3 selected a click selects all 4, and
    // with 4 selected it clears them. value(0) gives an empty string when there are no folders.
    const int selectable = itemCount() - (m_dirs.value(0) == QLatin1String("..") ? 1 : 0);
    const bool all = m_selectedItems.size() < selectable;
    m_selectedItems.clear();
    if (all)
        for (int i = 0; i < itemCount(); ++i)
            if (itemFolder(i) != QLatin1String(".."))
                m_selectedItems.insert(i);
    updateSelection();
    reloadGrid();
}

bool QlUITopicSwitchController::isItemSelected(int item) const
{
    return m_selectedItems.contains(item);
}

void QlUITopicSwitchController::didSelectItem(int item)
{
    // The check guards the index into m_books below. What a click does is then decided in order:
    // edit mode toggles the item, cloud-setting mode ignores the click, a folder is entered, and a
    // document is opened.
    if (item < 0 || item >= itemCount())
        return;
    const QString folder = itemFolder(item);
    if (m_editing) {
        if (folder == QLatin1String(".."))
            return;
        if (m_selectedItems.contains(item))
            m_selectedItems.remove(item);
        else
            m_selectedItems.insert(item);
        updateSelection();
        // Only the touched cell is updated, which avoids a full reload per click. A cell that is
        // scrolled out of sight has nothing to update.
        if (QlBookCollectionViewCell *cell = visibleCellOf(item))
            cell->setCellSelected(m_selectedItems.contains(item));
        return;
    }
    if (m_cloudSettingMode)
        return;
    if (!folder.isEmpty()) {
        openFolder(folder);
        return;
    }
    QlModelTool *t = tool();
    const int d = item - int(m_dirs.size());
    QlBook *book = t ? t->getBookFromMd5(m_books.at(d).localbookmd5) : nullptr;
    if (book)
        openBook(book, m_books.at(d).offset);
}

void QlUITopicSwitchController::didDeselectItem(int item)
{
    // remove() tells whether the item was in the set, so a deselection of an item that was not
    // selected posts nothing.
    if (m_editing && m_selectedItems.remove(item))
        updateSelection();
}

void QlUITopicSwitchController::openFolder(const QString &entry)
{
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    // On the next pass of the run loop, so that the wait display shows first.
    DelayedCall::perform(this, QStringLiteral("openFolder"), 0, [this, entry] {
        // The entry was copied into the lambda because the caller's string is gone by the time
        // this runs. It may be ".." as well as a folder, and is passed on as it is.
        if (QlModelTool *t = tool())
            t->setCurrentFolder(entry);
        loadTopics(m_searchBar->text());
        post(QStringLiteral("StopWaitHUD"));
        // The title is taken from the tool's current folder, so it can be refreshed only after
        // setCurrentFolder.
        refreshTagButton();
    });
}

void QlUITopicSwitchController::updateSelection()
{
    m_selectBooks.clear();
    m_selectFolders.clear();
    QVariantList selection;
    QlModelTool *t = tool();
    // The set has no order of its own. Sorting the numbers makes the posted selection follow the
    // order on screen.
    QList<int> items(m_selectedItems.begin(), m_selectedItems.end());
    std::sort(items.begin(), items.end());
    for (int i : std::as_const(items)) {
        const QString folder = itemFolder(i);
        if (!folder.isEmpty()) {
            if (folder != QLatin1String(".."))
                selection << folder;
            m_selectFolders.insert(docLastComponent(folder));
            continue;
        }
        const QString md5 = itemIdentity(i);
        if (QlBook *book = t && !md5.isEmpty() ? t->getBookFromMd5(md5) : nullptr) {
            // The posted list mixes two forms: a folder is a plain string and a document is a map
            // with kind and id. renameShelfItem tells folders from documents by the same
            // difference. A document whose book is not found is left out.
            selection << QVariantMap{{QStringLiteral("kind"), QStringLiteral("book")},
                                     {QStringLiteral("id"), book->md5real()}};
            m_selectBooks.insert(book->md5real());
        }
    }
    // The label names what the next click will do, so this condition has to stay the same as the
    // one in toggleAll.
    m_allBtn->setText(m_selectedItems.size() < itemCount() - (m_dirs.value(0) == QLatin1String("..") ? 1 : 0)
                          ? tr("View All")
                          : tr("Empty"));
    post(QStringLiteral("UpdateShelfEditSelection"), {{QStringLiteral("selection"), selection}});
}

// ---- Opening ----

QString QlUITopicSwitchController::chooseTopic(QlBook *book, const QString &fallback) const
{
    // Needs a valid tool and book; openBook and gotoBook both return early without them. One
    // candidate wins outright and none gives the fallback. With several, say A, B and C, a last
    // used notebook B is taken again, while one that is not among them, or is a flashcard deck,
    // gives A.
    QlModelTool *t = tool();
    const DocumentNotebooks lists = documentNotebooks(*t, book->md5real());
    const QStringList candidates = lists.candidates();
    if (candidates.size() == 1)
        return candidates.first();
    if (candidates.isEmpty())
        return fallback;
    // Several candidates but no last used notebook: the caller's fallback decides, not the order
    // of the candidates.
    const QString last = book->currenttopicid();
    if (last.isEmpty())
        return fallback;
    QlTopic *n = t->getTopicFromId(last);
    if (n && !n->isFlashcardDeck() && candidates.contains(last))
        return last;
    return candidates.first();
}

namespace {

// The fallback when it is archived: the first notebook referring to the document, else the
// fallback taken back from the archive (a history copy stays one).
QString docUnarchived(QlModelTool &t, QlTopic *f, const QString &md5)
{
    if (!f)
        return {};
    // A valid history date marks a notebook as archived. One without it is used directly, so the
    // steps below concern archived notebooks only.
    if (!f->historydate().isValid())
        return f->topicid();
    const QList<QlTopic *> refs = t.getRefTopicsOfBook(md5);
    if (!refs.isEmpty())
        return refs.first()->topicid();
    // Ids starting with BACKUP$ are the history copies and keep their date. For other notebooks
    // the date is cleared and the notebook marked dirty, so that the change is noticed.
    if (!f->topicid().startsWith(QLatin1String("BACKUP$"))) {
        f->setHistorydate(QDateTime());
        t.setTopicDirty(f->topicid());
    }
    return f->topicid();
}

bool docUsableAsOwn(QlTopic *n, QlBook *book)
{
    // A null notebook gives false, so callers may pass the result of a failed lookup. The document
    // is compared in either identity form.
    return n && docSame(n->localbookmd5(), book->md5real()) && !n->historydate().isValid();
}

} // namespace

QString QlUITopicSwitchController::openBook(QlBook *book, int offset)
{
    QlModelTool *t = tool();
    if (!t || !book)
        return {};
    QString fallback;
    QlTopic *last = book->currenttopicid().isEmpty() ? nullptr : t->getTopicFromId(book->currenttopicid());
    // The last used notebook is the fallback if it is the document's own, not archived and not a
    // flashcard deck. Otherwise the notebook listed for this row is used, and value() makes an
    // offset out of range give an empty id instead of failing.
    if (last && !last->isFlashcardDeck() && docUsableAsOwn(last, book)) {
        fallback = last->topicid();
    } else {
        const QString listed = m_topicInfoList.value(offset).topicid;
        fallback = docUnarchived(*t, listed.isEmpty() ? nullptr : t->getTopicFromId(listed), book->md5real());
    }
    QlStudyBoard *board = m_host ? m_host->shelfStudyBoard() : nullptr;
    if (board)
        board->setContextIndex(0);
    const QString chosen = chooseTopic(book, fallback);
    // The cast gives null both for a missing board and for a board of another kind, so the display
    // mode is set only where it exists.
    if (auto *zz = dynamic_cast<QlUIZizidozevuController *>(board))
        zz->setDisplayMode(2);
    // Nothing to open. The empty result tells the caller so, while any other result is the id of
    // the notebook that was requested.
    if (chosen.isEmpty())
        return {};
    const QVariantMap info{{QStringLiteral("topicid"), chosen}, {QStringLiteral("bookmd5"), book->md5real()}};
    // With a host the request goes straight to it, with a delay of 0 added. Without one the same
    // two values are sent as a notification.
    if (m_host) {
        QVariantMap request = info;
        request.insert(QStringLiteral("delaytime"), 0);
        m_host->shelfOpen(request);
    } else {
        post(QStringLiteral("ChangeCurrentTopic"), info);
    }
    return chosen;
}

QString QlUITopicSwitchController::gotoBook(const QString &md5)
{
    QlModelTool *t = tool();
    if (!t)
        return {};
    // Works like openBook but starts from an identity instead of a list row, so it does not need
    // the document to be in the current list.
    QlBook *book = md5.isEmpty() ? nullptr : t->getBookFromMd5(md5);
    QlStudyBoard *board = m_host ? m_host->shelfStudyBoard() : nullptr;
    auto *zz = dynamic_cast<QlUIZizidozevuController *>(board);
    if (zz && zz->fSearchViewController() && !zz->currTopic().isEmpty())
        zz->goRoot(QVariant(1));
    // This comes before the check for the book, so the board's context is set to 0 even when the
    // document is unknown and an empty id is returned.
    if (board)
        board->setContextIndex(0);
    if (!book)
        return {};
    QString fallback;
    QlTopic *last = book->currenttopicid().isEmpty() ? nullptr : t->getTopicFromId(book->currenttopicid());
    if (docUsableAsOwn(last, book)) {
        fallback = last->topicid();
    } else {
        // There is no row to take a notebook from, so the document's own notebook is asked for
        // and, if archived, goes through docUnarchived.
        const QString own = t->getMyTopicOfBook(book);
        fallback = docUnarchived(*t, own.isEmpty() ? nullptr : t->getTopicFromId(own), book->md5real());
    }
    const QString chosen = chooseTopic(book, fallback);
    if (zz)
        zz->setDisplayMode(2);
    if (chosen.isEmpty())
        return {};
    const QVariantMap info{{QStringLiteral("topicid"), chosen}, {QStringLiteral("bookmd5"), book->md5real()}};
    if (m_host) {
        QVariantMap request = info;
        request.insert(QStringLiteral("delaytime"), 0);
        m_host->shelfOpen(request);
    } else {
        post(QStringLiteral("ChangeCurrentTopic"), info);
    }
    return chosen;
}

void QlUITopicSwitchController::renameShelfItem(const Notification &n)
{
    const QVariant item = n.userInfo.value(QStringLiteral("item"));
    QString md5, folder;
    // The item comes in the forms updateSelection posts: a string is a folder, anything else is
    // read as a map whose id is the document.
    if (item.typeId() == QMetaType::QString)
        folder = item.toString();
    else
        md5 = item.toMap().value(QStringLiteral("id")).toString();
    // The title is edited inside the cell, so only visible cells are searched and the first match
    // ends the loop. For an item that is off screen nothing happens.
    for (QlBookCollectionViewCell *cell : visibleCells()) {
        const int i = cell->item();
        // The tests for empty strings are needed: itemFolder is empty for document cells and
        // itemIdentity for folder cells, so an empty search value would match the wrong kind of
        // cell.
        if ((!folder.isEmpty() && itemFolder(i) == folder) || (!md5.isEmpty() && docSame(itemIdentity(i), md5))) {
            cell->renameBookTitle();
            return;
        }
    }
}
