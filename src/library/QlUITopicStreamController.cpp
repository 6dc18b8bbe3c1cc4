// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUITopicStreamController.h"

#include "QlShelfHost.h"
#include "QlUIFolderViewController.h"
#include "QlUITopicSelectController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <app/StudySets.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>

namespace {

const QString kStreamFolders = QStringLiteral("$$$Folders");

AppDelegate *streamApp()
{
    return AppDelegate::sharedInstance();
}

QColor streamColor(QlTheme::Role role)
{
    AppDelegate *app = streamApp();
    return app ? app->color(role) : QlTheme::color(role, QString());
}

QString streamJoin(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QIcon streamIcon(bool create, bool package)
{
    QPixmap pm(80, 80);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = streamColor(QlTheme::Role::Tint);
    p.setPen(Qt::NoPen);
    if (create) {
        p.setBrush(tint);
        p.drawRect(QRectF(36, 14, 8, 52));
        p.drawRect(QRectF(14, 36, 52, 8));
    } else {
        p.setBrush(tint.lighter(130));
        p.drawRoundedRect(QRectF(6, 14, 28, 12), 3, 3);
        p.setBrush(package ? tint.darker(120) : tint);
        p.drawRoundedRect(QRectF(6, 20, 68, 48), 5, 5);
        if (package) {
            // A project: a small board on the folder.
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(22, 32, 36, 24), 3, 3);
        }
    }
    return QIcon(pm);
}

// Files (links included) below a folder, never following links.
int streamFileCount(const QString &absolute)
{
    int count = 0;
    QDirIterator it(absolute, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink() || !it.fileInfo().isDir())
            ++count;
    }
    return count;
}

int streamPackageCount(const QString &absolute)
{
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
    : QlUIViewController(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("topicStreamController"));
    loadView();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("RefreshHomeList"), nullptr, [this](const Notification &) { refreshList(); });
    center->addObserver(this, QStringLiteral("EscapeCommand"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            removePopover();
    });
    center->addObserver(this, QStringLiteral("CloseTopicSwitchPopover"), nullptr, [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        if (m_host)
            m_host->shelfDismissPresented();
        removePopover();
    });
}

QlUITopicStreamController::~QlUITopicStreamController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    removePopover();
    if (QWidget *v = view(); v && !v->parentWidget())
        delete v;
}

void QlUITopicStreamController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("projectsPane"));
    view->setAccessibleName(tr("Projects"));
    view->setAutoFillBackground(true);
    view->resize(500, 300);
    setView(view);
    m_searchBar = new QLineEdit(view);
    m_searchBar->setObjectName(QStringLiteral("projectsSearch"));
    m_searchBar->setPlaceholderText(tr("Search projects"));
    m_searchBar->setAccessibleName(tr("Search projects"));
    m_searchBar->setClearButtonEnabled(true);
    connect(m_searchBar, &QLineEdit::textEdited, this, [this](const QString &t) { searchTextDidChange(t); });
    connect(m_searchBar, &QLineEdit::returnPressed, this, [this] {
        DelayedCall::cancelAll(this);
        loadTopics(m_searchBar->text());
    });
    m_grid = new QListWidget(view);
    m_grid->setObjectName(QStringLiteral("projectsGrid"));
    m_grid->setAccessibleName(tr("Projects"));
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->setWordWrap(true);
    connect(m_grid, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { didSelectItem(m_grid->row(item)); });
    connect(m_grid, &QListWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (QListWidgetItem *item = m_grid->itemAt(at))
            more(m_grid->row(item));
    });
    auto layout = [this, view] {
        m_searchBar->setGeometry(20, 4, std::max(40, view->width() - 40), 36);
        m_grid->setGeometry(0, 44, view->width(), std::max(0, view->height() - 44));
    };
    layout();
    if (UserDefaults *d = streamApp() ? streamApp()->defaults() : UserDefaults::standardUserDefaults())
        m_listMode = d->boolForKey(QStringLiteral("quillon_bookslistmode"));
    // Layout follows the view's size.
    struct Resizer : QObject
    {
        std::function<void()> run;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
                run();
            return false;
        }
    };
    auto *resizer = new Resizer;
    resizer->setParent(this);
    resizer->run = layout;
    view->installEventFilter(resizer);
    QPalette p = view->palette();
    p.setColor(QPalette::Window, streamColor(QlTheme::Role::Notebook));
    view->setPalette(p);
    reloadGrid();
}

QString QlUITopicStreamController::documents() const
{
    AppDelegate *app = streamApp();
    return app ? app->documentPath() : QlModelTool::allPathNameForPathFile(QString());
}

QString QlUITopicStreamController::absolute(const QString &relative) const
{
    return QDir::cleanPath(QDir(documents()).filePath(relative));
}

bool QlUITopicStreamController::ownWindow(const Notification &n) const
{
    return CheckNotify::checkNotifyObject(this, &n);
}

void QlUITopicStreamController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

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

void QlUITopicStreamController::refreshList()
{
    UserDefaults *d = streamApp() ? streamApp()->defaults() : UserDefaults::standardUserDefaults();
    const bool mode = d && d->boolForKey(QStringLiteral("quillon_bookslistmode"));
    if (mode != m_listMode) {
        m_listMode = mode;
        reloadGrid();
    }
}

void QlUITopicStreamController::reloadGrid()
{
    m_grid->clear();
    m_grid->setViewMode(m_listMode ? QListView::ListMode : QListView::IconMode);
    m_grid->setIconSize(m_listMode ? QSize(30, 30) : QSize(80, 80));
    m_grid->setGridSize(m_listMode ? QSize() : QSize(160, 140));
    m_grid->setSpacing(m_listMode ? 0 : 10);
    for (int i = 0; i < itemCount(); ++i) {
        const bool create = m_dirs.at(i) == QLatin1String("..");
        auto *item = new QListWidgetItem(streamIcon(create, isPackageItem(i)), itemTitle(i), m_grid);
        item->setData(Qt::AccessibleTextRole, itemTitle(i));
        item->setData(Qt::AccessibleDescriptionRole,
                      create ? tr("Create Project") : (isPackageItem(i) ? tr("Project") : tr("Folder")));
        item->setToolTip(create ? itemTitle(i) : m_dirs.at(i));
        if (!m_listMode)
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        if (m_editing && !create) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(m_selected.contains(i) ? Qt::Checked : Qt::Unchecked);
        }
    }
}

// ---- Choosing ----

void QlUITopicStreamController::didSelectItem(int item)
{
    if (item < 0 || item >= itemCount())
        return;
    const QString entry = m_dirs.at(item);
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
    const auto prompt = QlUITopicSelectController::textPrompt();
    const std::optional<QString> name = prompt(tr("Create Project"), tr("Name of the new project"), [](const QString &text) {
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
    loadTopics(m_searchText);
    post(QStringLiteral("OpenStudySet"), {{QStringLiteral("storePath"), made.value()}, {QStringLiteral("open"), true}});
}

// ---- Edit mode ----

void QlUITopicStreamController::edit()
{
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
    if (QListWidgetItem *row = m_grid->item(item))
        row->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
    updateSelection();
}

void QlUITopicStreamController::updateSelection()
{
    m_selectFolders.clear();
    QVariantList selection;
    for (int i : std::as_const(m_selected)) {
        const QString entry = m_dirs.value(i);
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
    const QVariant object = QlMenuCommands::object(const_cast<QlUITopicStreamController *>(this));
    QVariantList rows;
    auto add = [&](const QString &title, const char *selector) {
        rows << QVariantMap{{QStringLiteral("title"), title},
                            {QStringLiteral("object"), object},
                            {QStringLiteral("selector"), QString::fromLatin1(selector)},
                            {QStringLiteral("param"), item}};
    };
    add(tr("Move to"), "moveBookTo:");
    if (isPackageItem(item))
        add(tr("Show Package Contents"), "package:");
    add(tr("Rename"), "renameBookTitle:");
    add(tr("Delete"), "delHighlight:");
    return rows;
}

void QlUITopicStreamController::more(int item)
{
    const QVariantList rows = menuItems(item);
    if (rows.isEmpty())
        return;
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
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(streamColor(QlTheme::Role::Background), 9);
    popover->setPopoverPreferContentSize(QSize(200, 50 * int(rows.size())));
    QRect anchor = m_grid->visualItemRect(m_grid->item(item));
    anchor.moveTopLeft(m_grid->viewport()->mapTo(view(), anchor.topLeft()));
    popover->presentPopoverFromRect(anchor, view(), PopoverArrow::Up | PopoverArrow::Down, true);
}

void QlUITopicStreamController::moveBookTo(int item)
{
    removePopover();
    const QString source = m_dirs.value(item);
    if (source.isEmpty() || source == QLatin1String(".."))
        return;
    auto *chooser = new QlUIFolderViewController;
    chooser->setSourceFiles({source});
    chooser->setNotifyObject(this);
    QPointer<QlUITopicStreamController> self(this);
    chooser->setClosePopover([self] {
        if (self) {
            self->removePopover();
            self->loadTopics(self->m_searchText);
        }
    });
    chooser->refresh();
    const int rows = int(chooser->tree().toc().size());
    QlUIPopoverController *popover = createPopover(chooser);
    chooser->setParent(popover);
    popover->setPopoverPreferContentSize(QSize(300, 40 * rows + 44));
    popover->presentPopoverFromRect(QRect(view()->rect().center(), QSize(1, 1)), view(),
                                    PopoverArrow::Up | PopoverArrow::Down, true);
}

void QlUITopicStreamController::package(int item)
{
    removePopover();
    if (!isPackageItem(item))
        return;
    const QString entry = m_dirs.at(item);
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
    const auto prompt = QlUITopicSelectController::textPrompt();
    const std::optional<QString> name = prompt(tr("Rename"), studysets::title(entry), [](const QString &text) {
        return !text.trimmed().isEmpty();
    });
    if (name)
        setTitle(*name, entry);
}

QString QlUITopicStreamController::setTitle(const QString &title, const QString &folderPath)
{
    const QString from = absolute(folderPath);
    const QString root = QDir::cleanPath(documents());
    if (title.isEmpty() || folderPath.isEmpty() || !from.startsWith(root + QLatin1Char('/')) || !QFileInfo(from).isDir())
        return {};
    QString renamed;
    if (studysets::isPackage(from)) {
        Result<QString> r = studysets::rename(from, title);
        if (r)
            renamed = r.value();
    } else {
        QString n;
        for (QChar c : title)
            if (c != QLatin1Char(':') && c != QLatin1Char('/') && c != QLatin1Char('\\') && c.category() != QChar::Other_Control
                && c.category() != QChar::Other_Format)
                n += c;
        n = n.trimmed();
        const QString target = QFileInfo(from).dir().filePath(n);
        if (!n.isEmpty() && !n.startsWith(QLatin1Char('.')) && target != from && !QFileInfo::exists(target)
            && QDir().rename(from, target))
            renamed = target;
    }
    QPointer<QlUITopicStreamController> self(this);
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
    if (!path.startsWith(root + QLatin1Char('/')) || !QFileInfo(path).isDir())
        return;
    // A project, or any file, is lost only after a yes.
    const int projects = streamPackageCount(path);
    const int files = streamFileCount(path);
    if (projects == 0 && files == 0) {
        QDir(path).removeRecursively();
        post(QStringLiteral("RefreshHomeWebView"));
        loadTopics(m_searchBar->text());
        return;
    }
    AppPrompts *prompts = streamApp() ? streamApp()->prompts() : nullptr;
    const QString message = projects > 0
                                ? tr("%n project(s) and everything in them will be deleted.", nullptr, projects)
                                : tr("The folder and the %n file(s) in it will be deleted.", nullptr, files);
    if (!prompts || prompts->runAlert({tr("Delete"), message, QString(), {tr("CancelButton"), tr("DeleteButton")}}) != 1)
        return;
    QDir(path).removeRecursively();
    QPointer<QlUITopicStreamController> self(this);
    DelayedCall::perform(this, QStringLiteral("deleteReload"), 500, [self] {
        if (self)
            self->loadTopics(self->m_searchBar->text());
    });
}

// ---- Popover ----

QlUIPopoverController *QlUITopicStreamController::createPopover(ViewController *content)
{
    removePopover();
    auto *popover = new QlUIPopoverController(content, 1, this);
    m_popover = popover;
    return popover;
}

bool QlUITopicStreamController::hasPopover() const
{
    return m_popover != nullptr;
}

void QlUITopicStreamController::removePopover()
{
    if (QlUIPopoverController *p = m_popover) {
        m_popover = nullptr;
        QlUIPopoverController::dismissAndRelease(p, false);
    }
}
