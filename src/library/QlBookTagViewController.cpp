// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlBookTagViewController.h"

#include "QlBookTagTableView.h"
#include "QlUIFolderViewController.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <QAction>
#include <QButtonGroup>
#include <QSignalBlocker>
#include <QEvent>
#include <QLabel>
#include <QToolButton>

namespace {

// Builds the pane's bar and stacks two lists below it: the tag table, and a folder view that
// covers the table while it is shown. The folder view's hidden flag is the mode itself:
// showsFolders() reads it, and the add action branches on it. viewWillAppear() settles the title,
// the buttons and the list to show from the category and the current tag, and switchFolderMode()
// changes the list after that. Both call layoutViews() once visibility is decided, because the
// geometry depends on what is hidden.
constexpr int kBarHeight = 44;

// Lays the pane out again whenever its view changes size.
class ResizeWatcher final : public QObject
{
public:
    ResizeWatcher(QObject *parent, std::function<void()> fn)
        : QObject(parent)
        , m_fn(std::move(fn))
    {
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
            m_fn();
        // Returning false lets the view handle the event itself as well.
        return false;
    }

private:
    std::function<void()> m_fn;
};

} // namespace

QlBookTagViewController::QlBookTagViewController(QObject *parent)
    : ViewController(parent)
{
    m_addAction = new QAction(tr("Add Tag"), this);
    // The mode is read when the action fires, so one action serves the bar's button and the
    // navigation item in both modes.
    connect(m_addAction, &QAction::triggered, this, [this] {
        if (showsFolders())
            addFolder();
        else
            addTag();
    });
}

QlBookTagViewController::~QlBookTagViewController() = default;

void QlBookTagViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("tagPane"));
    root->setAccessibleName(tr("Tags"));
    m_barView = new QWidget(root);
    m_barView->setAutoFillBackground(true);
    m_addBtn = new QToolButton(m_barView);
    m_addBtn->setText(QStringLiteral("+"));
    m_addBtn->setAutoRaise(true);
    connect(m_addBtn, &QToolButton::clicked, m_addAction, &QAction::trigger);
    m_title = new QLabel(m_barView);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_tagsItem = new QToolButton(m_barView);
    m_foldersItem = new QToolButton(m_barView);
    auto *group = new QButtonGroup(m_barView);
    group->setExclusive(true);
    // The ids 0 and 1 reach switchFolderMode() as its item, so the order of the loop matters: tags
    // first, then folders.
    int id = 0;
    for (QToolButton *item : {m_tagsItem, m_foldersItem}) {
        item->setCheckable(true);
        item->setAutoRaise(true);
        group->addButton(item, id++);
    }
    m_tagsItem->setText(tr("Tags"));
    m_tagsItem->setAccessibleName(tr("Show tags"));
    m_foldersItem->setText(tr("Folders"));
    m_foldersItem->setAccessibleName(tr("Show folders"));
    // By the choice ticked, not by the click: a screen reader's Toggle ticks a choice without a
    // click. The pane's own ticking (on showing, and here) is silent.
    connect(group, &QButtonGroup::idToggled, this, [this](int item, bool on) {
        // A change in an exclusive group reports two buttons, the one unticked and the one ticked;
        // only the second may switch the mode.
        if (on)
            switchFolderMode(item);
    });
    m_tagsView = new QlBookTagTableView(root);
    setView(root);
    root->installEventFilter(new ResizeWatcher(this, [this] { layoutViews(); }));
}

void QlBookTagViewController::viewDidLoad()
{
    QWidget *folders = folderController()->view();
    folders->setParent(view());
    // A child that was not hidden explicitly would appear together with its parent.
    folders->hide();
    layoutViews();
}

QlBookTagTableView *QlBookTagViewController::tagsView()
{
    // Loading the view runs loadView(), which makes the table, so callers get it even before the
    // pane was ever shown.
    view();
    return m_tagsView;
}

QlUIFolderViewController *QlBookTagViewController::folderController()
{
    if (!m_folderController) {
        m_folderController = new QlUIFolderViewController(this);
        // A controller made after the host gave its provider still receives it here.
        if (m_currentTag)
            m_folderController->setCurrentTagProvider(m_currentTag);
    }
    return m_folderController;
}

void QlBookTagViewController::setCurrentTagProvider(std::function<QString()> fn)
{
    // A copy stays here because viewWillAppear() compares the current tag with the folder filter.
    m_currentTag = fn;
    tagsView()->setCurrentTagProvider(fn);
    folderController()->setCurrentTagProvider(fn);
}

void QlBookTagViewController::setHomeIndexProvider(std::function<int()> fn)
{
    m_homeIndex = fn;
    tagsView()->setHomeIndexProvider(std::move(fn));
}

void QlBookTagViewController::setNotifyObject(QObject *object)
{
    tagsView()->setNotifyObject(object);
    folderController()->setNotifyObject(object);
}

void QlBookTagViewController::setClosePopover(std::function<void()> fn)
{
    folderController()->setClosePopover(std::move(fn));
}

void QlBookTagViewController::layoutViews()
{
    // The pointer is null until loadView() has made the table and again once the table is
    // destroyed; the bar's plain pointers are not touched then.
    if (!m_tagsView)
        return;
    QWidget *root = view();
    const int w = root->width();
    const int h = root->height();
    // isHidden() reports the widget's own flag, not whether it is on screen, so the layout is
    // right before the window shows.
    const bool bar = !m_barView->isHidden();
    const int top = bar ? kBarHeight : 0;
    m_barView->setGeometry(0, 0, w, kBarHeight);
    m_addBtn->setGeometry(0, 0, kBarHeight, kBarHeight);
    const bool segments = !m_tagsItem->isHidden();
    if (segments) {
        // The halves meet in the middle: at a width of 320 they cover 60 to 160 and 160 to 260.
        // The 9 above and below the height of 26 fill the bar's 44.
        m_tagsItem->setGeometry(w / 2 - 100, 9, 100, 26);
        m_foldersItem->setGeometry(w / 2, 9, 100, 26);
    }
    // The button's width is left free on both sides to keep the title centred: at a width of 320
    // it starts at 44 and is 232 wide. It shows only when the switch does not.
    m_title->setGeometry(kBarHeight, 0, std::max(0, w - 2 * kBarHeight), kBarHeight);
    m_title->setVisible(!segments);
    m_tagsView->setGeometry(0, top, w, std::max(0, h - top));
    // The check keeps a mere layout from loading the folder view.
    if (m_folderController && m_folderController->isViewLoaded())
        m_folderController->view()->setGeometry(0, top, w, std::max(0, h - top));
}

int QlBookTagViewController::barHeight() const
{
    return m_barView && !m_barView->isHidden() ? kBarHeight : 0;
}

QString QlBookTagViewController::paneTitle() const
{
    // Without a provider the category counts as 0, which gives the bare title; category 1 gives
    // "TAGS (Documents)".
    const int category = m_homeIndex ? m_homeIndex() : 0;
    const QString tags = tr("TAGS");
    switch (category) {
    case 1:
        return tags + QStringLiteral(" (%1)").arg(tr("Documents"));
    case 2:
        return tags + QStringLiteral(" (%1)").arg(tr("Notebooks"));
    case 3:
        return tags + QStringLiteral(" (%1)").arg(tr("Decks"));
    default:
        return tags;
    }
}

bool QlBookTagViewController::showsFolders() const
{
    return m_folderController && m_folderController->isViewLoaded()
           && !m_folderController->view()->isHidden();
}

void QlBookTagViewController::viewWillAppear(bool)
{
    // Comes first because it loads the view; the bar and its buttons are null before that.
    QlBookTagTableView *tags = tagsView();
    // The bar's words take the theme's text colour: the popover sits in the main window, whose
    // own letters are light for its dark header.
    m_barView->setPalette(QlTheme::windowPalette(m_barView->palette(),
                                                 AppDelegate::themeColor(QlTheme::Role::Background),
                                                 AppDelegate::themeColor(QlTheme::Role::Text)));
    QPalette tp = tags->viewport()->palette();
    tp.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookShelf));
    tags->viewport()->setPalette(tp);
    // Without the fill the viewport would not reliably paint the Window colour just set.
    tags->viewport()->setAutoFillBackground(true);
    setTitle(paneTitle());
    m_title->setText(paneTitle());
    QWidget *folders = folderController()->view();
    const bool chooser = tags->tagsSelecting();
    if (chooser) {
        m_tagsItem->hide();
        m_foldersItem->hide();
        m_addBtn->hide();
        folders->hide();
        navigationItem().leftBarItems.clear();
    } else {
        m_addBtn->show();
        const bool documents = tags->homeIndex() == 1;
        const bool folderFilter = m_currentTag && m_currentTag() == QLatin1String("$$$Folders");
        const bool stream = streamMode();
        m_tagsItem->setVisible(documents && !stream);
        m_foldersItem->setVisible(documents && !stream);
        if (documents) {
            {
                // Blocks the group, not the button: the tick and its exclusivity still work, but
                // idToggled does not call switchFolderMode() in the middle of this step.
                const QSignalBlocker silent(m_tagsItem->group());
                (folderFilter ? m_foldersItem : m_tagsItem)->setChecked(true);
            }
            folders->setVisible(folderFilter);
            if (folderFilter)
                folderController()->refresh();
        } else {
            folders->hide();
        }
        // Must follow the choice of list above, since the button's wording depends on it.
        setAddButtonForFolders(!folders->isHidden());
        navigationItem().leftBarItems = {m_addAction};
    }
    layoutViews();
    folders->raise();
}

bool QlBookTagViewController::streamMode() const
{
    // A host's answer wins even when it is false; the application's flag counts only without a
    // provider, and with no application the switch stays.
    if (m_stream)
        return m_stream();
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->isStream();
}

void QlBookTagViewController::setAddButtonForFolders(bool folders)
{
    m_addAction->setText(folders ? tr("New Folder") : tr("Add Tag"));
    m_addBtn->setAccessibleName(m_addAction->text());
    m_addBtn->setToolTip(m_addAction->text());
}

void QlBookTagViewController::switchFolderMode(int item)
{
    QWidget *folders = folderController()->view();
    // Any value other than 1 shows the tags.
    if (item == 1) {
        folders->show();
        folders->raise();
        folderController()->refresh();
    } else {
        folders->hide();
    }
    {
        // Needed for direct callers, whose choice is not ticked yet; silent so that the tick does
        // not enter this method again.
        const QSignalBlocker silent(m_tagsItem->group());
        (item == 1 ? m_foldersItem : m_tagsItem)->setChecked(true);
    }
    setAddButtonForFolders(item == 1);
    layoutViews();
}

void QlBookTagViewController::addTag()
{
    tagsView()->addTag();
}

void QlBookTagViewController::addFolder()
{
    folderController()->createFolder();
}

void QlBookTagViewController::editMode()
{
    // Flips the mode on each call, while enableEditMode() only turns it on and reloads nothing if
    // it was on already.
    tagsView()->setEditMode(!tagsView()->editMode());
    updateTableViewStatus();
}

void QlBookTagViewController::enableEditMode()
{
    if (!tagsView()->editMode()) {
        tagsView()->setEditMode(true);
        updateTableViewStatus();
    }
}

void QlBookTagViewController::updateTableViewStatus()
{
    tagsView()->reloadData();
}
