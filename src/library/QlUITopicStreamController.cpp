// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUITopicStreamController.h"

#include "QlShelfHost.h"
#include "PictureQueues.h"
#include "QlStreamCollectionViewCell.h"
#include "QlUIFolderViewController.h"
#include "QlUITopicSelectController.h"
#include "ShelfGridKeys.h"
#include "ShelfGridView.h"
#include "TopicGridLayout.h"

#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <app/StudySets.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <mindmap/MapEnvironment.h>
#include <mindmap/MindMapThumbnail.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLineEdit>
#include <QResizeEvent>

// The pane's shelf grid: the create tile, folders and packages, as the documents pane lays
// out its own.
class StreamGridSource final : public ShelfGridSource
{
public:
    // Keeps a bare pointer to the pane, which owns this source through m_gridSource. The pane's
    // destructor takes the source off the grid before the pointer can go stale.
    explicit StreamGridSource(QlUITopicStreamController *pane) : m_pane(pane) {}

protected:
    int itemCount() const override { return m_pane->itemCount(); }
    bool listMode() const override { return m_pane->m_listMode; }
    QWidget *makeCell(QWidget *row) override { return new QlStreamCollectionViewCell(row); }
    void fillCell(QWidget *cell, int item) override
    {
        static_cast<QlStreamCollectionViewCell *>(cell)->fill(m_pane, item);
    }
    // The pane's job table is keyed by the cell pointer, so the picture wait is dropped before the
    // cell is reset. Otherwise a reused cell would still count as waiting for its former package.
    void resetCell(QWidget *cell) override
    {
        auto *c = static_cast<QlStreamCollectionViewCell *>(cell);
        m_pane->cancelBoardThumb(c);
        c->prepareForReuse();
    }

private:
    QlUITopicStreamController *m_pane;
};

namespace {

// The shelf tag under which loadTopics() lists folders. With any other tag the pane shows an empty
// list; with no host this tag is assumed.
const QString kStreamFolders = QStringLiteral("$$$Folders");

AppDelegate *streamApp()
{
    return AppDelegate::sharedInstance();
}

// Files (links included) below a folder, never following links.
int streamFileCount(const QString &absolute)
{
    int count = 0;
    // Hidden and System bring in dot files and broken links, so a folder that merely looks empty
    // is not counted as empty.
    QDirIterator it(absolute, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Real directories are not counted themselves. A folder holding two files and an empty
        // subfolder gives 2, and a tree of nothing but empty folders gives 0, which delHighlight()
        // removes without asking.
        if (it.fileInfo().isSymLink() || !it.fileInfo().isDir())
            ++count;
    }
    return count;
}

int streamPackageCount(const QString &absolute)
{
    // The folder itself counts too: a package with no package inside gives 1, and a plain folder
    // holding two packages at any depth gives 2.
    int count = studysets::isPackage(absolute) ? 1 : 0;
    QDirIterator it(absolute, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (studysets::isPackage(it.next()))
            ++count;
    return count;
}

} // namespace

QlUITopicStreamController::QlUITopicStreamController(QlShelfHost *host, QObject *parent)
    : ShelfPaneController(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("topicStreamController"));
    // The source has to exist before loadView(), which hands it to the key handler and to the
    // grid.
    m_gridSource = std::make_unique<StreamGridSource>(this);
    loadView();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Answers to the drawing jobs started in requestBoardThumb() arrive through this notification,
    // not by a direct call. The observers capture this, so the destructor has to remove them.
    center->addObserver(this, QStringLiteral("SaveMindMapThumbnail"), nullptr,
                        [this](const Notification &n) { saveMindMapThumbnail(n); });
    center->addObserver(this, QStringLiteral("RefreshHomeList"), nullptr, [this](const Notification &) { refreshList(); });
    observePopoverClosing(m_host);
}

QlUITopicStreamController::~QlUITopicStreamController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    removePopover();
    // Jobs still queued need not draw for a pane that is gone. One already running can finish,
    // since it captures values and not the pane; its notification no longer finds this observer.
    for (const auto &job : std::as_const(m_boardThumbWaitMap))
        job->cancel();
    if (QWidget *v = view()) {
        // The grid belongs to the view and may outlive the pane when the view has a parent, so it
        // must let go of the source here. A view without a parent has no other owner and is
        // deleted.
        m_grid->setSource(nullptr);
        if (!v->parentWidget())
            delete v;
    }
}

void QlUITopicStreamController::loadView()
{
    QWidget *view = makePaneView(QStringLiteral("projectsPane"), tr("Projects"), false);
    m_searchBar = new QLineEdit(view);
    m_searchBar->setObjectName(QStringLiteral("projectsSearch"));
    m_searchBar->setPlaceholderText(tr("Search projects"));
    m_searchBar->setAccessibleName(tr("Search projects"));
    enableClearButton(m_searchBar);
    // textEdited fires for typing only, not for setText() or clear(). That lets
    // searchTextDidChange() write to the field without calling itself, and package() empty it
    // without starting a delayed search.
    connect(m_searchBar, &QLineEdit::textEdited, this, [this](const QString &t) { searchTextDidChange(t); });
    connect(m_searchBar, &QLineEdit::returnPressed, this, [this] {
        // Return searches at once; the cancelled call would otherwise load the same text a second
        // time up to 400 ms later.
        DelayedCall::cancelAll(this);
        loadTopics(m_searchBar->text());
    });
    m_grid = makeGrid(view, QStringLiteral("projectsGrid"), tr("Projects"));
    // Arrow keys move between the items, Return opens one.
    new ShelfGridKeys(m_grid, m_gridSource.get(), [this](int item) { didSelectItem(item); });
    // The header above the tiles holds the (hidden) sort control's place.
    m_headerStrip = new QWidget;
    m_headerStrip->setObjectName(QStringLiteral("projectsHeaderStrip"));
    // The search field ends at y = 40 and the grid starts at 44. In a 600 by 800 view the field is
    // 560 wide and the grid 756 high. The max() calls keep sizes valid in a tiny view: at width 60
    // the field stays 40 wide, and the grid's height never drops below 0.
    auto layout = [this, view] {
        m_searchBar->setGeometry(20, 4, std::max(40, view->width() - 40), 36);
        const int before = m_grid->viewport()->width();
        m_grid->setGeometry(0, 44, view->width(), std::max(0, view->height() - 44));
        // Tiles depend on the viewport's width, so a change of height alone moves the grid without
        // reloading it. The viewport is measured, not the view, because a scroll bar can change
        // the one without the other.
        if (m_grid->viewport()->width() != before) {
            applyListMode();
            m_grid->reloadData();
        }
    };
    // The application's defaults are used when it exists, the standard ones otherwise. If that
    // yields null, m_listMode keeps its initial value.
    if (UserDefaults *d = streamApp() ? streamApp()->defaults() : UserDefaults::standardUserDefaults())
        m_listMode = d->boolForKey(QStringLiteral("quillon_bookslistmode"));
    applyListMode();
    m_grid->setSource(m_gridSource.get());
    layout();
    // Layout follows the view's size.
    struct Resizer : QObject
    {
        std::function<void()> run;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
                run();
            // false passes the event on, so the view still handles its own resize and show.
            return false;
        }
    };
    auto *resizer = new Resizer;
    // The filter is owned by the pane, not by the view, because its layout function uses the
    // pane's members. Qt drops an event filter that is destroyed, so a view that lives on no
    // longer calls it.
    resizer->setParent(this);
    resizer->run = layout;
    view->installEventFilter(resizer);
    refreshUI();
    reloadGrid();
}

void QlUITopicStreamController::refreshUI()
{
    // Pictures are drawn with the application's fonts and colours, so a refresh discards them all.
    // Clearing m_boardThumbNone as well gives packages that had nothing to draw another try.
    m_boardThumbCache.clear();
    m_boardThumbNone.clear();
    for (QWidget *v : {view(), m_grid->viewport()}) {
        QPalette p = v->palette();
        p.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Notebook));
        v->setPalette(p);
        v->setAutoFillBackground(true);
    }
}

void QlUITopicStreamController::applyListMode()
{
    m_gridSource->setMetricsWidth(-1);
    ShelfGridSource::fitStrips(m_grid, m_headerStrip, m_listMode);
}

QList<QlStreamCollectionViewCell *> QlUITopicStreamController::visibleCells() const
{
    return ShelfGridSource::visibleCellsAs<QlStreamCollectionViewCell>(m_grid);
}

QlStreamCollectionViewCell *QlUITopicStreamController::visibleCellOf(int item) const
{
    return ShelfGridSource::visibleCellOf<QlStreamCollectionViewCell>(m_grid, item);
}

QString QlUITopicStreamController::documents() const
{
    AppDelegate *app = streamApp();
    return app ? app->documentPath() : QlModelTool::allPathNameForPathFile(QString());
}

QString QlUITopicStreamController::absolute(const QString &relative) const
{
    // An empty path yields the documents folder itself. Leading ".." parts are resolved and can
    // lead out of it, and an absolute argument is taken as it is; therefore setTitle() and
    // delHighlight() check the result against the root before touching the disk.
    return QDir::cleanPath(QDir(documents()).filePath(relative));
}

// Rebuilds m_dirs, the list that item numbers index into. Every pending delayed call is cancelled
// first, reloads after a rename or delete included, since this load already shows the current
// state. The selection holds item numbers, which mean nothing in a new list, so it is emptied too.
void QlUITopicStreamController::loadTopics(const QString &text)
{
    DelayedCall::cancelAll(this);
    m_searchText = text;
    m_dirs.clear();
    m_selected.clear();
    m_selectFolders.clear();
    const QString tag = m_host ? m_host->shelfCurrentTag() : kStreamFolders;
    if (tag == kStreamFolders) {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        const QString current = tool ? tool->currentFolder() : QString();
        if (text.isEmpty()) {
            // No new project inside a project.
            if (!studysets::insidePackage(current))
                m_dirs << QStringLiteral("..");
            m_dirs << studysets::subFolders(documents(), current, true);
        } else {
            m_dirs << studysets::search(documents(), text);
        }
    }
    reloadGrid();
}

void QlUITopicStreamController::searchTextDidChange(const QString &text)
{
    if (m_searchBar->text() != text)
        m_searchBar->setText(text);
    m_searchText = text;
    DelayedCall::cancelAll(this);
    // Each keystroke restarts the 400 ms wait, so typing "map" quickly loads once, with the whole
    // word. The text is read from m_searchText when the call runs.
    DelayedCall::perform(this, QStringLiteral("searchReload"), 400, [this] { loadTopics(m_searchText); });
}

void QlUITopicStreamController::clear()
{
    DelayedCall::cancelAll(this);
    removePopover();
    m_dirs.clear();
    m_selected.clear();
    reloadGrid();
}

QString QlUITopicStreamController::itemTitle(int item) const
{
    // value() gives an empty string for a number outside the list, where at() would not be
    // allowed.
    const QString entry = m_dirs.value(item);
    if (entry == QLatin1String(".."))
        return tr("Create Project");
    return studysets::title(entry);
}

bool QlUITopicStreamController::isPackageItem(int item) const
{
    const QString entry = m_dirs.value(item);
    return entry != QLatin1String("..") && studysets::isPackage(entry);
}

void QlUITopicStreamController::reloadGrid()
{
    m_grid->reloadData();
    // A list shorter than the view starts at the top again.
    QPointer<QlUITopicStreamController> self(this);
    DelayedCall::perform(this, QStringLiteral("scrollBack"), 200, [self] {
        // Example: with an offset of 900 left from a long list and a new maximum of 300, the grid
        // goes to the top. An offset still within the new range is kept.
        if (self && self->m_grid->contentOffset() > self->m_grid->maximumContentOffset())
            self->m_grid->scrollToTop();
    });
}

// ---- Choosing ----

void QlUITopicStreamController::didSelectItem(int item)
{
    // The number comes from a click or a key press and may refer to a list that has since become
    // shorter, and at() below needs a valid index.
    if (item < 0 || item >= itemCount())
        return;
    const QString entry = m_dirs.at(item);
    // In edit mode a click only toggles the mark; nothing is opened and the create tile does not
    // react.
    if (m_editing) {
        if (entry != QLatin1String(".."))
            setItemSelected(item, !m_selected.contains(item));
        return;
    }
    if (entry == QLatin1String("..")) {
        post(QStringLiteral("CreateStudySet"), {{QStringLiteral("template"), QStringLiteral("Corvanelle")}});
        createProject();
        return;
    }
    // A package is opened as a project through a notification, while a plain folder becomes the
    // current folder and is listed in this pane. package() is the way to list the inside of a
    // package.
    if (studysets::isPackage(entry)) {
        post(QStringLiteral("OpenStudySet"),
             {{QStringLiteral("storePath"), absolute(entry)}, {QStringLiteral("open"), true}});
        return;
    }
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    if (std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance())
        tool->setCurrentFolder(entry);
    loadTopics(m_searchBar->text());
    post(QStringLiteral("StopWaitHUD"));
}

void QlUITopicStreamController::createProject()
{
    // The check rejects a blank name and one whose first visible character is a dot. No value
    // comes back when the prompt is dismissed, and then nothing is created.
    const std::optional<QString> name = QlUITopicSelectController::promptForText(
        tr("Create Project"), tr("Name of the new project"), [](const QString &text) {
            const QString t = text.trimmed();
            return !t.isEmpty() && !t.startsWith(QLatin1Char('.'));
        });
    if (!name)
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString folder = absolute(tool ? tool->currentFolder() : QString());
    Result<QString> made = studysets::create(folder, *name);
    if (!made) {
        if (AppPrompts *prompts = streamApp() ? streamApp()->prompts() : nullptr)
            prompts->runAlert({tr("Create Project"), made.error().message, QString(), {tr("OKButton")}});
        return;
    }
    // The list is reloaded before the new project is opened, so the pane already shows it. A
    // failed creation returns earlier and leaves the list as it was.
    loadTopics(m_searchText);
    post(QStringLiteral("OpenStudySet"), {{QStringLiteral("storePath"), made.value()}, {QStringLiteral("open"), true}});
}

// ---- Edit mode ----

void QlUITopicStreamController::edit()
{
    // Toggles, so the same call enters and leaves edit mode. The marks are dropped in both
    // directions, and the grid is reloaded so the tiles match.
    m_editing = !m_editing;
    post(QStringLiteral("CloseCategory"));
    post(QStringLiteral("SwitchBar"), {{QStringLiteral("editmode"), m_editing}});
    m_selected.clear();
    m_selectFolders.clear();
    m_searchBar->clearFocus();
    post(QStringLiteral("UpdateNaviButtonItems"));
    reloadGrid();
}

void QlUITopicStreamController::setItemSelected(int item, bool selected)
{
    if (!m_editing || item < 0 || item >= itemCount() || m_dirs.at(item) == QLatin1String(".."))
        return;
    if (selected)
        m_selected.insert(item);
    else
        m_selected.remove(item);
    // Only an item on screen has a cell to update; m_selected is the record for the others.
    if (QlStreamCollectionViewCell *cell = visibleCellOf(item))
        cell->setCellSelected(selected);
    updateSelection();
}

void QlUITopicStreamController::updateSelection()
{
    m_selectFolders.clear();
    QVariantList selection;
    for (int i : std::as_const(m_selected)) {
        const QString entry = m_dirs.value(i);
        // m_selectFolders keeps the last part of the path and the notification carries the whole
        // entry: "Work/Biology" gives "Biology" in the one and "Work/Biology" in the other. Marked
        // items with equal names in different folders share one name here.
        m_selectFolders.insert(QFileInfo(entry).fileName());
        selection << entry;
    }
    post(QStringLiteral("UpdateShelfEditSelection"), {{QStringLiteral("selection"), selection}});
}

// ---- Item commands ----

QVariantList QlUITopicStreamController::menuItems(int item) const
{
    if (item < 0 || item >= itemCount() || m_dirs.at(item) == QLatin1String(".."))
        return {};
    // The menu needs a target it can call commands on, hence the cast in a const method. Each row
    // also carries the item number, which comes back as the command's parameter.
    const QVariant object = QlMenuCommands::object(const_cast<QlUITopicStreamController *>(this));
    QVariantList rows;
    auto add = [&](const QString &title, const char *selector) {
        rows << QVariantMap{{QStringLiteral("title"), title},
                            {QStringLiteral("object"), object},
                            {QStringLiteral("selector"), QString::fromLatin1(selector)},
                            {QStringLiteral("param"), item}};
    };
    add(tr("Move to"), "moveBookTo:");
    // A package gets four rows and a plain folder three; more() sizes the popover by this number.
    if (isPackageItem(item))
        add(tr("Show Package Contents"), "package:");
    add(tr("Rename"), "renameBookTitle:");
    add(tr("Delete"), "delHighlight:");
    return rows;
}

void QlUITopicStreamController::more(int item, const QRect &anchorRect)
{
    const QVariantList rows = menuItems(item);
    if (rows.isEmpty())
        return;
    // The selector strings must match those in menuItems() exactly, as they are what links a row
    // to its handler.
    QlMenuCommands::registerCommand(this, QStringLiteral("moveBookTo:"), [this](const QVariant &p) { moveBookTo(p.toInt()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("package:"), [this](const QVariant &p) { package(p.toInt()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("renameBookTitle:"),
                                    [this](const QVariant &p) { renameBookTitle(p.toInt()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("delHighlight:"), [this](const QVariant &p) { delHighlight(p.toInt()); });
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(50);
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(isPackageItem(item) ? tr("Project menu") : tr("Folder menu"));
    QlUIPopoverController *popover = createPopover(menu);
    // The popover becomes the menu's parent, so the menu is destroyed along with it.
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(
        AppDelegate::themeColor(QlTheme::Role::Background), 9);
    // 50 is the row height set above: a package's four rows need 200, a folder's three 150. Both
    // places have to change together.
    popover->setPopoverPreferContentSize(QSize(200, 50 * int(rows.size())));
    QRect anchor = anchorRect;
    // A caller without a rectangle passes a null one. The item's cell then serves as anchor, or
    // the view's centre if the item is off screen.
    if (anchor.isNull()) {
        if (QlStreamCollectionViewCell *cell = visibleCellOf(item))
            anchor = QRect(cell->mapTo(view(), QPoint(0, 0)), cell->size());
        else
            anchor = QRect(view()->rect().center(), QSize(1, 1));
    }
    // Remembered for moveBookTo(), whose chooser opens after this menu has closed.
    m_popoverRect = anchor;
    popover->presentPopoverFromRect(anchor, view(), PopoverArrow::Up | PopoverArrow::Down, true);
}

void QlUITopicStreamController::moveBookTo(int item)
{
    // The item's menu is still open when its command runs and has to close before the chooser's
    // popover is created.
    removePopover();
    const QString source = m_dirs.value(item);
    if (source.isEmpty() || source == QLatin1String(".."))
        return;
    auto *chooser = new QlUIFolderViewController;
    chooser->setSourceFiles({source});
    chooser->setNotifyObject(this);
    QPointer<QlUITopicStreamController> self(this);
    // Called by the chooser when it is done, possibly after the pane is gone, hence the guarded
    // pointer. The reload shows the folder without the moved item.
    chooser->setClosePopover([self] {
        if (self) {
            self->removePopover();
            self->loadTopics(self->m_searchText);
        }
    });
    chooser->refresh();
    // Counted after refresh(), so the height fits the current folders: five rows of 40 plus 44
    // give 244.
    const int rows = int(chooser->tree().toc().size());
    NavigationController *navigation = chooser->inNavigation();
    QlUIPopoverController *popover = createPopover(navigation);
    navigation->setParent(popover);
    popover->setPopoverPreferContentSize(QSize(300, 40 * rows + 44));
    // The chooser opens where the item's menu was.
    const QRect at = m_popoverRect.isNull() ? QRect(view()->rect().center(), QSize(1, 1)) : m_popoverRect;
    popover->presentPopoverFromRect(at, view(), PopoverArrow::Up | PopoverArrow::Down, true);
}

void QlUITopicStreamController::package(int item)
{
    removePopover();
    if (!isPackageItem(item))
        return;
    const QString entry = m_dirs.at(item);
    // loadTopics() lists the current folder only when the search text is empty, so a search left
    // in the field is removed before stepping into the package.
    if (!m_searchBar->text().isEmpty()) {
        m_searchBar->clear();
        m_searchText.clear();
    }
    if (std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance())
        tool->setCurrentFolder(entry);
    loadTopics(QString());
}

void QlUITopicStreamController::renameBookTitle(int item)
{
    removePopover();
    const QString entry = m_dirs.value(item);
    if (entry.isEmpty() || entry == QLatin1String(".."))
        return;
    QlStreamCollectionViewCell *cell = visibleCellOf(item);
    if (!cell) {
        // The grid scrolls by rows, each holding several tiles: item 7 with three columns is in
        // row 2, counted from 0. The max() guards the division against a column count of 0.
        const int columns = topicgrid::metrics(m_grid->viewport()->width(), m_listMode).columns;
        m_grid->scrollToRow(TableIndex{0, item / std::max(1, columns)}, VirtualTableView::ScrollPosition::Middle);
        // Scrolling may have brought the cell on screen, so it is looked up again. If there is
        // still none, the command does nothing.
        cell = visibleCellOf(item);
    }
    if (cell)
        cell->renameBookTitle();
}

// Renames the folder or package at folderPath and returns its new path relative to the documents
// folder, or an empty string if nothing was renamed. Packages go through studysets::rename(),
// plain folders are renamed here.
QString QlUITopicStreamController::setTitle(const QString &title, const QString &folderPath)
{
    const QString from = absolute(folderPath);
    const QString root = QDir::cleanPath(documents());
    // The slash added to the root matters twice: with the root "/data" it rejects "/data2/x", and
    // it rejects the root itself, which must not be renamed.
    if (title.isEmpty() || folderPath.isEmpty() || !from.startsWith(root + QLatin1Char('/')) || !QFileInfo(from).isDir())
        return {};
    QString renamed;
    if (studysets::isPackage(from)) {
        Result<QString> r = studysets::rename(from, title);
        if (r)
            renamed = r.value();
    } else {
        // Separators, colons and invisible characters are dropped, not replaced: "Bio: 1/2"
        // becomes "Bio 12". Without this a slash would turn the title into a path to another
        // folder.
        QString n;
        for (QChar c : title)
            if (c != QLatin1Char(':') && c != QLatin1Char('/') && c != QLatin1Char('\\') && c.category() != QChar::Other_Control
                && c.category() != QChar::Other_Format)
                n += c;
        n = n.trimmed();
        const QString target = QFileInfo(from).dir().filePath(n);
        // The conditions run from left to right and the rename comes last, so the disk is touched
        // only for a non-empty, visible, changed name that is not taken yet.
        if (!n.isEmpty() && !n.startsWith(QLatin1Char('.')) && target != from && !QFileInfo::exists(target)
            && QDir().rename(from, target))
            renamed = target;
    }
    QPointer<QlUITopicStreamController> self(this);
    // Runs after a failed rename too, so the tile shows the name on disk again.
    DelayedCall::perform(this, QStringLiteral("renameReload"), 200, [self] {
        if (self)
            self->loadTopics(self->m_searchBar->text());
    });
    return renamed.isEmpty() ? QString() : QDir(root).relativeFilePath(renamed);
}

void QlUITopicStreamController::delHighlight(int item)
{
    removePopover();
    const QString entry = m_dirs.value(item);
    if (entry.isEmpty() || entry == QLatin1String(".."))
        return;
    const QString path = absolute(entry);
    const QString root = QDir::cleanPath(documents());
    // Same root check as in setTitle(): the documents folder itself and anything outside it are
    // never deleted.
    if (!path.startsWith(root + QLatin1Char('/')) || !QFileInfo(path).isDir())
        return;
    // A project, or any file, is lost only after a yes.
    const int projects = streamPackageCount(path);
    const int files = streamFileCount(path);
    // Only empty folders are left in the tree, so nothing can be lost and no question is asked.
    if (projects == 0 && files == 0) {
        QDir(path).removeRecursively();
        post(QStringLiteral("RefreshHomeWebView"));
        loadTopics(m_searchBar->text());
        return;
    }
    AppPrompts *prompts = streamApp() ? streamApp()->prompts() : nullptr;
    // The projects are named first, as the greater loss; files are mentioned only when there is no
    // project in the folder.
    const QString message = projects > 0
                                ? tr("%n project(s) and everything in them will be deleted.", nullptr, projects)
                                : tr("The folder and the %n file(s) in it will be deleted.", nullptr, files);
    // The answer is the button's position, Cancel 0 and Delete 1. Any other result keeps the
    // folder, and so does the lack of a prompt service.
    if (!prompts || prompts->runAlert({tr("Delete"), message, QString(), {tr("CancelButton"), tr("DeleteButton")}}) != 1)
        return;
    QDir(path).removeRecursively();
    QPointer<QlUITopicStreamController> self(this);
    DelayedCall::perform(this, QStringLiteral("deleteReload"), 500, [self] {
        if (self)
            self->loadTopics(self->m_searchBar->text());
    });
}

// ---- Package pictures ----

QImage QlUITopicStreamController::cachedBoardThumb(const QString &packagePath) const
{
    const QImage *image = m_boardThumbCache.object(packagePath);
    // A null image means no picture is held. It does not tell whether one is being drawn or there
    // was nothing to draw.
    return image ? *image : QImage();
}

void QlUITopicStreamController::cancelBoardThumb(QlStreamCollectionViewCell *cell)
{
    // take() removes this cell's entry first, so the loop below finds only other cells. One job
    // can serve several cells and is cancelled when the last of them leaves.
    const auto waited = m_cellJobs.take(cell);
    if (!waited.second)
        return;
    for (auto it = m_cellJobs.cbegin(); it != m_cellJobs.cend(); ++it)
        if (it.value().second == waited.second)
            return; // another cell shows the same package
    waited.second->cancel();
    // The entry is removed only if it still holds this very job, as a later job for the same
    // package may have taken its place.
    if (m_boardThumbWaitMap.value(waited.first) == waited.second)
        m_boardThumbWaitMap.remove(waited.first);
}

void QlUITopicStreamController::requestBoardThumb(QlStreamCollectionViewCell *cell, int item)
{
    const QString key = absolute(m_dirs.value(item));
    // A cell asking again for the package it already waits for keeps its job; one that now shows
    // another package gives up the old wait first.
    if (m_cellJobs.value(cell).first != key)
        cancelBoardThumb(cell);
    if (const QImage *image = m_boardThumbCache.object(key)) {
        cell->setBoardThumb(*image);
        return;
    }
    if (m_boardThumbNone.contains(key))
        return; // the folder picture stays
    cell->setBoardThumb(QImage());
    const std::shared_ptr<SerialJob> waiting = m_boardThumbWaitMap.value(key);
    // A job still under way for this package is shared, so it is not drawn twice. A finished or
    // cancelled one will not serve this cell, and a new job is started.
    if (waiting && !waiting->isFinished() && !waiting->isCancelled()) {
        m_cellJobs.insert(cell, {key, waiting});
        return;
    }
    // The picture is drawn at twice the tile's size in each direction: a tile picture of 120 by 90
    // gives 240 by 180. The grid's measures are used even in list mode.
    const QSizeF size = topicgrid::pictureSize(topicgrid::metrics(m_grid->viewport()->width(), false).item) * 2;
    const double zoom = 0.15;
    // The map's fonts and colours are the application's, read here on the main thread.
    const mindmap::MapEnvironment env = mindmap::MapEnvironment::fromApplication();
    std::shared_ptr<SerialJob> job = picturequeues::forWindow(view()->window(), picturequeues::Lane::Search, m_ownQueue)
                                        .asyncCancellable([key, size, zoom, env](const SerialJob &j) {
        // Checked once, before the costly drawing. A job cancelled later still posts its result,
        // which saveMindMapThumbnail() ignores when the package is no longer awaited.
        if (j.isCancelled())
            return;
        const QImage image = renderBoardThumb(key, size, zoom, env);
        // The result is posted in the application's context, not the pane's, because the pane may
        // be gone by then. It is posted without an image too, or the package would stay in the
        // wait table.
        runOnMainThread(qApp, [key, image, size, zoom] {
            QVariantMap info{{QStringLiteral("storePath"), key}};
            if (!image.isNull()) {
                info.insert(QStringLiteral("image"), image);
                info.insert(QStringLiteral("outputSize"), size);
                info.insert(QStringLiteral("zoomScale"), QVariant(float(zoom)));
            }
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SaveMindMapThumbnail"), nullptr,
                                                                      info);
        });
    });
    m_boardThumbWaitMap.insert(key, job);
    m_cellJobs.insert(cell, {key, job});
}

QImage QlUITopicStreamController::renderBoardThumb(const QString &packagePath, const QSizeF &size, double zoom,
                                                   const mindmap::MapEnvironment &env)
{
    // The package's store opens on this thread and closes with the drawing.
    std::shared_ptr<QlModelTool> tool = studysets::openPrivate(packagePath);
    // A package that cannot be opened gives the same null image as one with nothing to draw, so
    // the pane treats both alike.
    if (!tool)
        return {};
    for (QlTopic *topic : tool->getTopics()) {
        // The first topic that is no flashcard deck and has a note that is not hidden supplies the
        // picture; the rest are not looked at.
        if (!topic || topic->isFlashcardDeck())
            continue;
        const QString id = topic->topicid();
        if (id.isEmpty() || !tool->hasNotesNotHidden(id))
            continue;
        mindmap::MindMapThumbnailRender render(id, QString(), QString(), size, zoom, tool, env);
        return render.drawToImage();
    }
    return {};
}

void QlUITopicStreamController::saveMindMapThumbnail(const Notification &n)
{
    const QString key = n.userInfo.value(QStringLiteral("storePath")).toString();
    // Takes only results this pane waits for. Those for cancelled jobs, and notifications of the
    // same name for other packages, end here.
    if (key.isEmpty() || !m_boardThumbWaitMap.contains(key))
        return;
    m_boardThumbWaitMap.remove(key);
    // Every cell waiting for this package is served below, so their entries go without cancelling
    // anything. erase() returns the next entry, which keeps the loop valid while it removes.
    for (auto it = m_cellJobs.begin(); it != m_cellJobs.end();)
        it = it.value().first == key ? m_cellJobs.erase(it) : std::next(it);
    const QImage image = n.userInfo.value(QStringLiteral("image")).value<QImage>();
    if (image.isNull()) {
        // Nothing to draw: the tile shows its folder again, and is not drawn again until the
        // pane refreshes.
        m_boardThumbNone.insert(key);
    } else {
        m_boardThumbCache.insert(key, new QImage(image));
    }
    for (QlStreamCollectionViewCell *cell : visibleCells())
        if (!listMode() && isPackageItem(cell->item()) && absolute(m_dirs.value(cell->item())) == key) {
            if (image.isNull())
                cell->fill(this, cell->item());
            else
                cell->setBoardThumb(image);
        }
}
