// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIBookShelfViewController.h"

#include "QlUITopicSelectController.h"
#include "QlUITopicStreamController.h"
#include "QlUITopicSwitchController.h"

#include "EditBarButton.h"
#include "LibraryPanes.h"
#include "MediaRemovalQueue.h"
#include "QlShelfHost.h"
#include "ShelfTabOrder.h"

#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <studytools/FlashcardsSettingController.h>
#include <widgets/ButtonLooks.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/VisualTabOrder.h>
#include <widgets/WidgetImages.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace {

// Runs the library's home: a column of buttons beside a panel in which one list pane shows at a
// time. A choice passes from selectIndex through didSelectIndexPath, which stores it and ends
// editing, to reloadTopics, which puts the matching pane into m_panel and loads it. Notebooks and
// decks share m_topics; the documents pane m_books is made on first need, so code has to expect it
// to be null. m_currentHomeIndex is the state that layout, edit bar, drops and reloading all read.
// Other parts of the window reach the controller through notifications, and viewDidLoad has to
// build the widgets before it registers for them.
const QString kShelfIndex = QStringLiteral("quillon_libraryshelfindex");
// The value 1 selects the search by content and everything else the search by name. The two keys
// below keep a separate text for each method.
const QString kSearchMethod = QStringLiteral("quillon_homesearchmethod");
const QString kSearchName = QStringLiteral("quillon_homesearch_name");
const QString kSearchNote = QStringLiteral("quillon_homesearch_note");

UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

// White is handed over as the colour to use when the theme gives none, so callers need no test of
// their own.
QColor themeColor(QlTheme::Role role)
{
    return AppDelegate::themeColor(role, Qt::white);
}

// p is the share of the first colour, from 0 to 1, and alpha is mixed like the other channels. A
// red of 200 blended with black at 0.7 gives 140.
QColor blend(const QColor &a, const QColor &b, double p)
{
    return QColor::fromRgbF(a.redF() * p + b.redF() * (1 - p), a.greenF() * p + b.greenF() * (1 - p),
                            a.blueF() * p + b.blueF() * (1 - p), a.alphaF() * p + b.alphaF() * (1 - p));
}

// Setting a style sheet polishes the widget and its children again even when it is the same one.
void setStyleSheetIfChanged(QWidget *w, const QString &sheet)
{
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

// The home takes Tab and Shift+Tab itself: its side buttons are made before the panes and
// its panes' bars in an order of their own, none of it the order they show in.
class HomeView final : public QWidget
{
public:
    // Asked anew at each Tab press, so the stops follow the pane shown and the compact layout.
    // When it is unset, or visualtab::focusNext finds no target, Qt's own order applies.
    std::function<QList<QWidget *>()> tabStops;

protected:
    bool focusNextPrevChild(bool next) override
    {
        return (tabStops && visualtab::focusNext(this, tabStops(), next)) || QWidget::focusNextPrevChild(next);
    }
};

// A child widget does not paint its Window colour by itself, so the automatic background has to be
// switched on with it.
void fill(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The home's icons, drawn as glyphs the theme recolours: documents, notebooks, card decks,
// search, more and help.
constexpr int kHomeGlyphPixelSize = 30;
// layoutHomeButtons picks these by position, so the order is fixed: inserting a glyph shifts the
// pictures of the buttons after it.
const char *const kHomeGlyphs[] = {"▤", "⌘", "▭", "⌕", "⋯", "?"};

QImage icon(const char *glyph)
{
    return WidgetImages::glyphTemplate(QString::fromUtf8(glyph), kHomeGlyphPixelSize);
}

// Return and the keypad's Enter (without Ctrl, Alt or Shift, which make them window commands)
// press a focused button as Space does; Qt's buttons leave them to the dialog around them.
class ReturnPresses final : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries KeypadModifier, so that bit is masked out; any other modifier
        // lets the key pass on to the window commands.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // A held key repeats, and without this test each repeat would click again. The key is
        // still consumed for a disabled button or a repeat, so it does not go on to the dialog
        // around it.
        if (button && button->isEnabled() && !key->isAutoRepeat())
            button->click();
        return button != nullptr;
    }
};

// The title becomes both tooltip and accessible name, which matters for the buttons that show only
// a picture. Size and picture come later, from viewWillLayoutSubviews and layoutHomeButtons.
Button *makeHomeButton(QWidget *parent, const QString &name, const QString &title)
{
    auto *b = new Button(parent);
    b->setObjectName(name);
    b->setAccessibleName(title);
    b->setToolTip(title);
    // A column of buttons walked by Tab: Return and Enter press the one with the keys, as
    // Space does.
    static ReturnPresses presser;
    // One filter serves the buttons of every home, which works because it keeps no state and takes
    // the button from the event.
    b->installEventFilter(&presser);
    return b;
}

// A key missing from the table comes back unchanged, so a forgotten entry shows as its key and not
// as an empty caption.
QString localized(const QString &key)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("SearchBookByName"), QObject::tr("Search documents by name")},
        {QStringLiteral("SearchBookByNote"), QObject::tr("Search the notes of all notebooks")},
        {QStringLiteral("SearchTopicByName"), QObject::tr("Search notebooks by name")},
        {QStringLiteral("SearchTopicByNote"), QObject::tr("Search the notes of all notebooks")},
        {QStringLiteral("SearchDeckByName"), QObject::tr("Search card decks by name")},
        {QStringLiteral("SearchDeckByNote"), QObject::tr("Search the cards of all decks")},
        {QStringLiteral("EditBookTag"), QObject::tr("Document Tags")},
        {QStringLiteral("EditNotebookTag"), QObject::tr("Notebook Tags")},
        {QStringLiteral("EditDeckTag"), QObject::tr("Deck Tags")},
        {QStringLiteral("EditCategories"), QObject::tr("Tags")},
    };
    return texts.value(key, key);
}

} // namespace

QlUIBookShelfViewController::QlUIBookShelfViewController(QlShelfHost *host, QObject *parent)
    : QlUIViewController(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("bookShelfViewController"));
    // The panes of the window; later libraries give their own. The documents pane is made when
    // first needed (fBooksController).
    // Stream mode: the projects pane stands over the documents pane in the first tab.
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->isStream())
        m_projects = new QlUITopicStreamController(host, this);
    m_topics = new QlUITopicSelectController(host, this);
    addLiveHome(this);
    // Comes last in the constructor: it uses m_topics at once, and m_projects as well when there
    // is one.
    viewDidLoad();
}

// The observers and delayed calls capture this, so both are taken back here; one left behind would
// run on a destroyed controller.
QlUIBookShelfViewController::~QlUIBookShelfViewController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
}

// Static, hence shared by all library windows: the first home to finish starting schedules the
// upkeep and later ones find it done. resetUpkeep lets the next delayInit schedule it again.
bool QlUIBookShelfViewController::s_upkeepScheduled = false;

bool QlUIBookShelfViewController::upkeepScheduled()
{
    return s_upkeepScheduled;
}

void QlUIBookShelfViewController::resetUpkeep()
{
    s_upkeepScheduled = false;
}

void QlUIBookShelfViewController::viewDidLoad()
{
    auto *view = new HomeView;
    view->tabStops = [this, view] {
        QList<QWidget *> column;
        // In the compact layout the list stays empty, so the side buttons are not offered as a
        // column of their own.
        if (!m_compact)
            column = {m_searchBtn, m_booksBtn, m_mapsBtn, m_decksBtn, m_helpBtn, m_moreBtn};
        return shelf::tabOrder(view, column);
    };
    view->setObjectName(QStringLiteral("libraryHome"));
    view->setAccessibleName(tr("Library home"));
    view->resize(768, 1048);
    // Set before the panes are touched, because fBooksController makes nothing while view() is
    // null.
    setView(view);
    m_topics->setContainerController(this);

    // Made before the panel, since Qt stacks later siblings on top: the shadow lies under the
    // panel without any raising.
    m_shadow = new QWidget(view);
    m_shadow->setObjectName(QStringLiteral("topicsPanelShadow"));
    m_shadow->hide();
    m_panel = new QWidget(view);
    m_panel->setObjectName(QStringLiteral("topicsPanel"));
    buildButtons(view);
    buildSearchStrip(view);
    buildEditBar(view);

    // The switch and the field start from the remembered mode and its text.
    if (UserDefaults *d = defaults()) {
        // Reduces whatever is stored to 0 or 1, because the value is used as an index into the
        // two-element m_switch.
        m_searchMethod = d->integerForKey(kSearchMethod) == 1 ? 1 : 0;
        // setText does not emit textEdited, so filling in the remembered text starts no search.
        m_searchBar->setText(d->stringForKey(m_searchMethod == 1 ? kSearchNote : kSearchName));
    }
    // This emits toggled, but the handler sees that the button's index equals m_searchMethod and
    // does nothing.
    m_switch[m_searchMethod]->setChecked(true);
    m_searchStrip->hide();

    // Registered after the widgets exist, because handlers such as onSwitchBar use the edit bar
    // and its buttons without testing them.
    registerObservers();
    registerMenuCommands();
    registerUpgradeObservers();

    // The documents pane hears, before it is made, the posts that ask it for something.
    NotificationCenter::defaultCenter()->addBuilder(
        this,
        [](const QString &name) {
            return name == QLatin1String("OpenDocument") || name == QLatin1String("RenameShelfItem")
                   || name == QLatin1String("EvernoteShareTopic") || name == QLatin1String("ClearNotebookShare");
        },
        [this] { fBooksController(); });
    // Does nothing outside stream mode. In stream mode it makes the documents pane right away, as
    // the projects pane is placed only over that one.
    placeProjects(true);
    // The notebooks pane waits without a parent until reloadTopics puts it into the panel.
    m_topics->view()->setParent(nullptr);
    styleEditButtons();
    // Installed once everything is built: from here on Show leads to delayInit and Resize to the
    // layout, and both need the finished widgets.
    view->installEventFilter(this);
    // The pictures are drawn at the buttons' sizes, so after they are placed.
    viewWillLayoutSubviews();
    layoutHomeButtons();
}

// Makes the documents pane on the first call and returns the same one afterwards. It is const so
// that getters such as tagsButton can use it, which is why the members are set through a
// const_cast. Before the view exists it returns null. Code that should not bring the pane into
// being tests m_books instead.
QlUITopicSwitchController *QlUIBookShelfViewController::fBooksController() const
{
    if (m_books || !view())
        return m_books;
    auto *self = const_cast<QlUIBookShelfViewController *>(this);
    // The builder has done its work once the pane is being made; removed first, it cannot ask for
    // the pane again during the construction below.
    NotificationCenter::defaultCenter()->removeBuilder(self);
    self->m_books = new QlUITopicSwitchController(m_host, self);
    QlUITopicSwitchController *books = m_books;
    books->setContainerController(self);
    // In the panel, under what the panel shows; hidden while the notebooks or the decks show, as
    // their loading would have hidden it.
    QWidget *pane = books->view();
    // Reparenting hides a widget, so its visibility has to be set explicitly afterwards.
    pane->setParent(m_panel);
    pane->setGeometry(m_panel->rect());
    pane->setVisible(m_currentHomeIndex != shelf::Notebooks && m_currentHomeIndex != shelf::Decks);
    // The first other child in the list is the lowest in the stack, so going under it puts the
    // pane beneath everything in the panel, the projects pane included. With no other child there
    // is nothing to do.
    for (QWidget *child : m_panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child != pane) {
            pane->stackUnder(child);
            break;
        }
    }
    // What refreshHome gave it, had it been made then.
    self->styleLibraryPane(pane);
    books->setCurrentTopic(m_host ? m_host->shelfReaderTopic() : QString());
    books->refreshTagButton();
    return books;
}

void QlUIBookShelfViewController::styleLibraryPane(QWidget *pane)
{
    fill(pane, themeColor(QlTheme::Role::Background));
    // The panes' hints are drawn on their own background, not on the dark header.
    QPalette p = pane->palette();
    // Works on the palette read back after fill(), so the background set there is kept and only
    // the text colour changes.
    p.setColor(QPalette::WindowText, themeColor(QlTheme::Role::Text));
    pane->setPalette(p);
}

// The buttons only call the controller's actions; which one looks selected is set by selectIndex,
// so a change of pane made in code looks the same as a click.
void QlUIBookShelfViewController::buildButtons(QWidget *view)
{
    m_booksBtn = makeHomeButton(view, QStringLiteral("booksButton"), tr("Documents"));
    m_mapsBtn = makeHomeButton(view, QStringLiteral("mapsButton"), tr("Notebooks"));
    m_decksBtn = makeHomeButton(view, QStringLiteral("decksButton"), tr("Card Decks"));
    m_searchBtn = makeHomeButton(view, QStringLiteral("searchButton"), tr("Search"));
    m_moreBtn = makeHomeButton(view, QStringLiteral("moreButton"), tr("More"));
    m_helpBtn = makeHomeButton(view, QStringLiteral("helpButton"), tr("Help"));
    connect(m_booksBtn, &QAbstractButton::clicked, this, [this] { goBook(); });
    connect(m_mapsBtn, &QAbstractButton::clicked, this, [this] { goNoteBook(); });
    connect(m_decksBtn, &QAbstractButton::clicked, this, [this] { goDeck(); });
    connect(m_searchBtn, &QAbstractButton::clicked, this, [this] { search(); });
    connect(m_moreBtn, &QAbstractButton::clicked, this, [this] { more(); });
    connect(m_helpBtn, &QAbstractButton::clicked, this, [this] { helpDesk(); });
}

// The strip holds the field and the two method choices. Strip and field are hidden separately:
// later layouts show the field only while the strip is not hidden and no notebook covers the
// library.
void QlUIBookShelfViewController::buildSearchStrip(QWidget *view)
{
    m_searchStrip = new QWidget(view);
    m_searchStrip->setObjectName(QStringLiteral("searchBarBackView"));
    m_searchBar = new QLineEdit(m_searchStrip);
    m_searchBar->setObjectName(QStringLiteral("homeSearchBar"));
    m_searchBar->setAccessibleName(tr("Search the library"));
    enableClearButton(m_searchBar);
    m_searchBar->hide();
    // textEdited reports typing only, so text set by the code does not come back as a new search.
    connect(m_searchBar, &QLineEdit::textEdited, this,
            [this](const QString &text) { searchTextDidChange(text); });
    // Return gives up the focus, and leaving the field ends its editing, so searchEditingEnded is
    // reached the same way as by clicking elsewhere.
    connect(m_searchBar, &QLineEdit::returnPressed, m_searchBar, [this] { m_searchBar->clearFocus(); });
    connect(m_searchBar, &QLineEdit::editingFinished, this, [this] { searchEditingEnded(); });
    // Needed for Escape, which eventFilter turns into closing the search.
    m_searchBar->installEventFilter(this);
    const QString titles[2] = {tr("Name"), tr("Content")};
    for (int i = 0; i < 2; ++i) {
        m_switch[i] = new QPushButton(titles[i], m_searchStrip);
        m_switch[i]->setObjectName(i == 0 ? QStringLiteral("searchByName")
                                          : QStringLiteral("searchByContent"));
        m_switch[i]->setAccessibleName(i == 0 ? tr("Search by name") : tr("Search by content"));
        m_switch[i]->setCheckable(true);
        // The two choices share a parent, so Qt unticks one when the other is ticked.
        m_switch[i]->setAutoExclusive(true);
        // A click on the switch leaves the field editing: taking its focus would end an empty
        // field's editing, which closes the search under the click.
        m_switch[i]->setFocusPolicy(Qt::TabFocus);
        // By the choice ticked, not by the click: a screen reader's Toggle ticks a choice
        // without a click.
        connect(m_switch[i], &QPushButton::toggled, this, [this, i](bool on) {
            // A switch from name to content emits twice: button 0 goes off and is ignored, button
            // 1 goes on with i = 1 while m_searchMethod is still 0, and the search changes once.
            if (on && i != m_searchMethod) {
                m_searchMethod = i;
                searchMethodSwitch();
            }
        });
    }
}

// The bar's buttons are all made here, hidden and disabled. The layout shows those that belong to
// the current index, and onUpdateSelection enables those that the selection allows.
void QlUIBookShelfViewController::buildEditBar(QWidget *view)
{
    m_editBar = new QWidget(view);
    m_editBar->setObjectName(QStringLiteral("floatEditBar"));
    m_editBar->hide();
    auto add = [this](shelf::EditButton which, const QString &name, const QString &title) {
        auto *b = new EditBarButton(title, m_editBar);
        b->setObjectName(name);
        b->setAccessibleName(title);
        b->setFlat(true);
        b->setEnabled(false);
        b->hide();
        // Every value in this map has to be an EditBarButton, because styleEditButtons casts them
        // back without a check.
        m_editButtons.insert(int(which), b);
        return b;
    };
    add(shelf::EditButton::Delete, QStringLiteral("deleteButton"), tr("Delete"));
    // Only the first caption; didSelectIndexPath replaces it with the wording for documents,
    // notebooks or decks.
    add(shelf::EditButton::Category, QStringLiteral("categoryButton"), localized(QStringLiteral("EditCategories")));
    add(shelf::EditButton::Move, QStringLiteral("moveButton"), tr("Move to"));
    add(shelf::EditButton::Study, QStringLiteral("studyButton"), tr("Add to Study"));
    add(shelf::EditButton::Upload, QStringLiteral("uploadButton"), tr("Backup"));
    add(shelf::EditButton::Merge, QStringLiteral("mergeButton"), tr("Merge"));
    connect(editButton(shelf::EditButton::Delete), &QPushButton::clicked, this, [this] { deleteItem(); });
    connect(editButton(shelf::EditButton::Category), &QPushButton::clicked, this,
            [this] { categoryItem(editButton(shelf::EditButton::Category)); });
    connect(editButton(shelf::EditButton::Move), &QPushButton::clicked, this,
            [this] { moveItem(editButton(shelf::EditButton::Move)); });
    connect(editButton(shelf::EditButton::Study), &QPushButton::clicked, this, [this] { studyItem(); });
    connect(editButton(shelf::EditButton::Upload), &QPushButton::clicked, this, [this] { uploadItem(); });
    connect(editButton(shelf::EditButton::Merge), &QPushButton::clicked, this, [this] { mergeItem(); });
    m_closeBtn = new QPushButton(QStringLiteral("✕"), m_editBar);
    m_closeBtn->setObjectName(QStringLiteral("closeFloatBarButton"));
    m_closeBtn->setAccessibleName(tr("End selection"));
    m_closeBtn->setFlat(true);
    connect(m_closeBtn, &QPushButton::clicked, this, [this] { closeFloatBar(); });
}

void QlUIBookShelfViewController::registerObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Registers without a sender, so a handler hears the posts of all windows. Those that concern
    // one window test ownWindow, while a theme change is meant for every home.
    auto on = [this, center](const char *name, std::function<void(const Notification &)> fn) {
        center->addObserver(this, QLatin1String(name), nullptr, std::move(fn));
    };
    on("UpdateSearchText", [this](const Notification &n) { onUpdateSearchText(n); });
    on("ChangeSearchText", [this](const Notification &n) { onChangeSearchText(n); });
    on("SwitchTag", [this](const Notification &) {
        // A chosen tag closes the home's popover; the root switches the tag.
        removePopover();
    });
    on("OpenImportBookMenu", [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        goBook();
        // Goes through fBooksController and not m_books, since the button is needed even if the
        // documents pane has not been made yet.
        if (m_host)
            m_host->shelfAddBook(fBooksController()->tagButton());
    });
    on("RefreshTheme", [this](const Notification &) {
        refreshHome();
        m_topics->refreshUI();
        if (m_books)
            m_books->refreshUI();
        styleEditButtons();
    });
    on("RefreshTagOnShelf", [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        if (m_books)
            m_books->refreshUI();
        // The shown pane's items show the tags they have now. The list is not read again: a
        // search or a selection being tagged stays as it is.
        if (m_books && shownPane() == m_books && m_books->isLoaded())
            m_books->tagsChanged();
        else if (shownPane() == m_topics && m_topics->isLoaded())
            m_topics->tagsChanged();
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookMetaDirty"), this);
        // A burst of tag changes indexes once, a second after the last.
        DelayedCall::cancel(this, QStringLiteral("refreshBookTagSpotLight"));
        DelayedCall::perform(this, QStringLiteral("refreshBookTagSpotLight"), 1000,
                             [] { refreshBookTagSpotLight(); });
    });
    on("BackupAllData", [this](const Notification &n) { backupAllData(n); });
    on("BackupDB", [this](const Notification &n) { backupDB(n); });
    on("RestoreDB", [this](const Notification &n) { restoreDB(n); });
    on("RefreshBookTagSpotLight", [this](const Notification &n) {
        if (ownWindow(n))
            refreshBookTagSpotLight();
    });
    on("RefreshSpotLightOfTopic", [this](const Notification &n) {
        if (ownWindow(n))
            refreshSpotLightOfTopic(n.userInfo.value(QStringLiteral("topicid")).toString());
    });
    on("SwitchBar", [this](const Notification &n) { onSwitchBar(n); });
    on("UpdateShelfEditSelection", [this](const Notification &n) { onUpdateSelection(n); });
    on("UIApplicationDidReceiveMemoryWarningNotification",
       [this](const Notification &) { didReceiveMemoryWarning(); });
    on("CloseCategory", [](const Notification &) {
        // The tag popover stays as it is while a pane enters or leaves its edit mode.
    });
}

bool QlUIBookShelfViewController::ownWindow(const Notification &n) const
{
    return CheckNotify::checkNotifyObject(this, &n);
}

// Watches the home view and the search field. The view's Show and Resize are acted on and then
// passed along; only an Escape that closes an open search is consumed. With the search closed,
// Escape goes on to whoever else handles it.
bool QlUIBookShelfViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view()) {
        if (event->type() == QEvent::Show)
            delayInit();
        else if (event->type() == QEvent::Resize)
            viewWillLayoutSubviews();
    }
    // Escape in the search field is its cancel button: the search closes, its text kept.
    if (watched == m_searchBar && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && m_searchOpen) {
        closeSearch();
        return true;
    }
    return QlUIViewController::eventFilter(watched, event);
}

// The library counts as showing unless a study board exists, has a view and is not hidden. It uses
// the getter that does not create a board, so the question has no side effect.
bool QlUIBookShelfViewController::libraryShowing() const
{
    QlStudyBoard *board = m_host ? m_host->shelfStudyBoardIfMade() : nullptr;
    return !board || !board->view() || board->isViewHidden();
}

// May return null: at the Documents index before that pane is made, and at an index that has no
// pane. In stream mode the projects pane is the one on top, so it is the answer for Documents.
LibraryPane *QlUIBookShelfViewController::shownPane() const
{
    if (m_currentHomeIndex == shelf::Documents)
        return m_projects ? static_cast<LibraryPane *>(m_projects) : m_books;
    if (m_currentHomeIndex == shelf::Notebooks || m_currentHomeIndex == shelf::Decks)
        return m_topics;
    return nullptr;
}

Button *QlUIBookShelfViewController::homeButton(int index) const
{
    switch (index) {
    case shelf::Documents: return m_booksBtn;
    case shelf::Notebooks: return m_mapsBtn;
    case shelf::Decks: return m_decksBtn;
    default: return nullptr;
    }
}

// --- Start-up ---

void QlUIBookShelfViewController::delayInit()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && !app->appStarted()) {
        // Tries again every 200 ms until the application has started; the settings and the store
        // are not asked for the stored index before that.
        DelayedCall::perform(this, QStringLiteral("delayInit"), 200, [this] { delayInit(); });
        return;
    }
    UserDefaults *d = defaults();
    // Read as an object first to tell a missing value from a stored 0: without a value the home
    // opens on Notebooks, while a stored number is used as it is.
    const QVariant stored = d ? d->objectForKey(kShelfIndex) : QVariant();
    selectIndex(stored.isValid() ? int(d->integerForKey(kShelfIndex)) : shelf::Notebooks);
    // Needed even after selectIndex, which loads nothing when the index is unchanged, for example
    // when the view is shown a second time.
    refreshHome();
    if (!s_upkeepScheduled)
        scheduleUpkeep();
}


// --- Home index ---

void QlUIBookShelfViewController::selectIndex(int index)
{
    // The buttons are marked before the index is compared, so they are right even when
    // didSelectIndexPath returns early.
    m_booksBtn->setSelected(index == shelf::Documents);
    m_mapsBtn->setSelected(index == shelf::Notebooks);
    m_decksBtn->setSelected(index == shelf::Decks);
    didSelectIndexPath(updateIndex(index));
}

// Keeps m_selectedRow in step with the index. reloadTopics calls it too, so the row is also right
// after a reload that no click began.
shelf::IndexPath QlUIBookShelfViewController::updateIndex(int index)
{
    m_selectedRow = shelf::indexPathForIndex(index);
    return m_selectedRow;
}

void QlUIBookShelfViewController::didSelectIndexPath(const shelf::IndexPath &path)
{
    const int n = shelf::indexForIndexPath(path);
    // Stored before the test below, so the same index is written again.
    if (UserDefaults *d = defaults())
        d->setIntegerForKey(n, kShelfIndex);
    // Choosing the current index again ends here, so neither the edit mode nor the list is
    // disturbed.
    if (n == m_currentHomeIndex)
        return;
    // Set before the rest, because the SwitchBar post and reloadTopics further down lead to code
    // that reads the new index.
    m_currentHomeIndex = n;
    if (n >= shelf::Documents && n <= shelf::Decks) {
        const QString key = shelf::categoryTitleKey(n);
        editButton(shelf::EditButton::Category)->setText(localized(key));
        editButton(shelf::EditButton::Category)->setAccessibleName(localized(key));
        UserDefaults *d = defaults();
        const QString remembered = d ? d->stringForKey(shelf::rememberedTagKey(n)) : QString();
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        // A remembered tag is used only if it is one of the two fixed names or the store still
        // finds it. A tag deleted since then fails the lookup, and the empty string is set as the
        // current tag instead.
        const bool known = remembered == QLatin1String("Uncategorized")
                           || remembered == QLatin1String("$$$Folders")
                           || (!remembered.isEmpty() && tool && tool->managedObjectContext()
                               && tool->getBookTag(remembered));
        if (m_host)
            m_host->shelfSetCurrentTag(known ? remembered : QString());
    }
    if (m_searchOpen) {
        if (m_notesList) {
            m_notesList->setSearchContextIndex(n - 1);
            searchTextDidChange(m_searchBar->text());
        } else if (!m_searchBar->text().isEmpty()) {
            // The delay lets this method finish first: the call to reloadTopics below empties the
            // pane's search text, and a search started now would lose its filter again.
            DelayedCall::perform(this, QStringLiteral("research"), 200,
                                 [this] { searchTextDidChange(m_searchBar->text()); });
        }
    }
    // edit() is called only on a pane that is editing, as it is used here to leave that mode; the
    // post below then hides the edit bar for this window.
    if (n == shelf::Documents && m_books && m_books->isEditing())
        m_books->edit();
    if ((n == shelf::Notebooks || n == shelf::Decks) && m_topics->isEditing())
        m_topics->edit();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SwitchBar"), this,
                                                              {{QStringLiteral("editmode"), false}});
    if (m_books)
        m_books->refreshTagButton();
    m_topics->refreshTagButton();
    reloadTopics();
}

// Puts the pane of the current index into the panel, takes the other one out or hides it, and
// loads the list with no filter. It can be called repeatedly. While a notebook covers the library
// it loads nothing and only ends the wait display.
void QlUIBookShelfViewController::reloadTopics()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    if (!libraryShowing()) {
        center->postNotificationName(QStringLiteral("StopWaitHUD"), this);
        return;
    }
    const int n = m_currentHomeIndex;
    // A pane is not reloaded under its own popover (the popover's cell would go); it is tried
    // again until the popover has closed.
    if ((n == shelf::Documents && m_books && m_books->hasPopover())
        || ((n == shelf::Notebooks || n == shelf::Decks) && m_topics->hasPopover())) {
        // Returns without ending the wait display; the retry, 200 ms later, does that when it gets
        // through.
        DelayedCall::perform(this, QStringLiteral("reloadTopicsAfterPopover"), 200,
                             [this] { reloadTopics(); });
        return;
    }
    m_switch[1]->setText(n == shelf::Decks ? tr("Note") : tr("Content"));
    QWidget *topicsView = m_topics->view();
    // A notebooks pane that sits in some other widget is taken back first, so that the cases below
    // start from a pane in the panel or one without a parent.
    if (topicsView->parentWidget() && topicsView->parentWidget() != m_panel)
        topicsView->setParent(nullptr);
    switch (n) {
    case shelf::Documents: {
        m_topics->clear();
        topicsView->setParent(nullptr);
        // Opening Documents for the first time makes the pane here.
        QlUITopicSwitchController *books = fBooksController();
        if (books->view()->parentWidget() != m_panel) {
            books->view()->setParent(m_panel);
        }
        books->view()->setGeometry(m_panel->rect());
        books->view()->show();
        // Emptied before the load, so the list comes in whole; an open name search is applied
        // again further down.
        books->setSearchText(QString());
        books->loadTopics(QString());
        // In stream mode the projects pane now goes over the documents just loaded and loads its
        // own list.
        placeProjects(true);
        break;
    }
    case shelf::Notebooks:
    case shelf::Decks:
        topicsView->setParent(m_panel);
        topicsView->setGeometry(m_panel->rect());
        // setParent hides the pane even if the parent stays the same, so it has to be shown again
        // each time.
        topicsView->show();
        topicsView->raise();
        // Hidden, not only covered: Tab would otherwise walk through the Documents pane's
        // controls under the notebooks.
        if (m_books) {
            m_books->view()->hide();
            m_books->clear();
        }
        if (m_projects && m_projects->view()->parentWidget() == m_panel)
            m_projects->view()->hide();
        m_topics->resetChooser();
        // One pane serves both indexes, so the mode is set before loadTopics; the other way round
        // the list would load under the previous index's mode.
        m_topics->setExerciseMode(n == shelf::Decks);
        m_topics->setSearchText(QString());
        m_topics->loadTopics(QString());
        break;
    case shelf::EmptyPanes:
        topicsView->setParent(nullptr);
        if (m_books)
            m_books->clear();
        m_topics->clear();
        break;
    default:
        break;
    }
    if (n >= shelf::Documents && n <= shelf::Decks)
        applyPlaceholder();
    // A search that is open filters the freshly loaded pane again.
    if (m_searchOpen && m_searchMethod == 0 && !m_searchBar->text().isEmpty())
        handTextToPane(m_searchBar->text());
    if (m_searchMethod == 1 && m_filterPanel)
        m_filterPanel->updateFromText(m_searchBar->text());
    updateIndex(n);
    if (m_host && n >= shelf::Documents && n <= shelf::Decks)
        m_host->shelfUpdateTags();
    center->postNotificationName(QStringLiteral("StopWaitHUD"), this);
}

// Applies theme colours, sizes and tag captions to the home, then reloads the list. With reloadNow
// false the reload is put off by 50 ms, and each further refresh replaces the pending one, so a
// burst ends in one reload. With true the list is loaded before the method returns.
void QlUIBookShelfViewController::refreshHome(bool reloadNow)
{
    QWidget *home = view();
    fill(home, themeColor(QlTheme::Role::DarkBookHeader));
    if (libraryShowing()) {
        fill(m_shadow, themeColor(QlTheme::Role::Notebook));
        if (m_books) {
            if (m_books->view()->parentWidget() && m_books->view()->parentWidget() != m_panel)
                m_books->view()->setParent(nullptr);
            m_books->view()->setGeometry(m_panel->rect());
        }
        // Only places the projects pane; its list is loaded by the reload at the end of the
        // refresh.
        placeProjects(false);
        if (!m_topics->view()->parentWidget() || m_topics->view()->parentWidget() == m_panel)
            m_topics->view()->setGeometry(m_panel->rect());
        // Asks isHidden and not isVisible: the latter is also false while the home itself is not
        // shown yet, and the field would then be hidden by mistake.
        m_searchBar->setVisible(!m_searchStrip->isHidden());
    } else {
        fill(m_shadow, themeColor(QlTheme::Role::BookPage));
        m_searchBar->hide();
    }
    // The documents of the notebook just read sort as read now; a search the pane still waited
    // to run is dropped with its text.
    if (m_books) {
        m_books->setCurrentTopic(m_host ? m_host->shelfReaderTopic() : QString());
        m_books->setSearchText(QString());
        // The pane's pending reload is registered under the pane, not this controller, so it is
        // cancelled with m_books as its owner.
        DelayedCall::cancel(m_books, QStringLiteral("searchReload"));
    }
    QColor bar = themeColor(QlTheme::Role::Text);
    bar.setAlphaF(0.7);
    setStyleSheetIfChanged(m_editBar,
                           QStringLiteral("#floatEditBar { background: rgba(%1,%2,%3,%4); border-radius: 20px; }")
                               .arg(bar.red())
                               .arg(bar.green())
                               .arg(bar.blue())
                               .arg(bar.alphaF()));
    m_editBar->setAttribute(Qt::WA_StyledBackground, true);
    if (m_books)
        styleLibraryPane(m_books->view());
    styleLibraryPane(m_topics->view());
    fill(m_searchStrip, themeColor(QlTheme::Role::BookPage));
    fill(m_panel, themeColor(QlTheme::Role::Notebook));
    // A folder chosen in the tag pane's tree, or a tag changed elsewhere, reaches the panes'
    // tag buttons here.
    if (m_books)
        m_books->refreshTagButton();
    m_topics->refreshTagButton();
    if (!reloadNow) {
        DelayedCall::cancel(this, QStringLiteral("reloadTopics"));
        DelayedCall::perform(this, QStringLiteral("reloadTopics"), 50, [this] { reloadTopics(); });
    }
    styleEditButtons();
    viewWillLayoutSubviews();
    layoutHomeButtons();
    // Runs after the layout, because the panes take their geometry from the panel.
    if (reloadNow)
        reloadTopics();
}

void QlUIBookShelfViewController::clearTopics()
{
    if (m_books)
        m_books->clear();
    m_topics->clear();
    // Detached as well as emptied; reloadTopics attaches the pane again when notebooks or decks
    // are next shown.
    m_topics->view()->setParent(nullptr);
}

void QlUIBookShelfViewController::loadTopics()
{
    // A documents pane not made yet loads its list when it first shows.
    if (m_books)
        m_books->loadTopics(QString());
}

void QlUIBookShelfViewController::didReceiveMemoryWarning()
{
    // The lists are dropped only while a notebook covers them; they reload when the library
    // shows again.
    if (libraryShowing())
        return;
    if (m_books)
        m_books->clear();
    m_topics->clear();
}

// --- Keyboard ---

bool QlUIBookShelfViewController::canProcessKeyDown(const QString &input, int flags, bool *)
{
    // Commands come without modifier flags, so any flag means the input is not meant for this
    // controller.
    if (flags != 0)
        return false;
    // Joining waits for the cloud sync that accepts the share.
    if (input == QLatin1String("JoinSharedNotebook"))
        return m_topics && bool(SyncServices::cloudSharing().acceptShareURL);
    return input == QLatin1String("BackupDB");
}

// Checks again for itself, so a caller that did not ask canProcessKeyDown first cannot start a
// join without a sync service.
void QlUIBookShelfViewController::keyDown(const QString &input, int flags)
{
    if (!canProcessKeyDown(input, flags, nullptr))
        return;
    if (input == QLatin1String("JoinSharedNotebook")) {
        m_topics->createNotebookFromShareURL();
        return;
    }
    // The BackupDB command is sent out as the BackupAllData post, which registerObservers leads to
    // backupAllData; the post named BackupDB has a handler of its own.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BackupAllData"), this);
}

// --- Layout ---

void QlUIBookShelfViewController::setCompactLayout(bool on)
{
    // The geometry has to come first: the pictures are drawn for the buttons' sizes, which
    // buttonLooksInputs reads after the layout.
    m_compact = on;
    viewWillLayoutSubviews();
    layoutHomeButtons();
}

// Collects what the drawn buttons depend on, so that layoutHomeButtons can compare it with the
// last drawing. Anything new that affects a picture or title has to be added here, or the old look
// stays when it changes.
QlUIBookShelfViewController::ButtonLooksInputs QlUIBookShelfViewController::buttonLooksInputs() const
{
    ButtonLooksInputs in;
    in.compact = m_compact;
    // As the translators in force give them: a language change draws the titles anew. The
    // words shown are the buttons' names, so what a screen reader says is what is seen.
    in.titles = {tr("Documents"), tr("Notebooks"), tr("Card Decks")};
    for (const Button *b : {m_booksBtn, m_mapsBtn, m_decksBtn, m_searchBtn, m_moreBtn, m_helpBtn})
        in.sizes << b->size();
    const QlWidgetHost *host = QlWidgetHost::shared();
    for (const QColor &c : {themeColor(QlTheme::Role::HighlightBlend), themeColor(QlTheme::Role::Background),
                            host->defaultHighlightBlendColor(), host->defaultDisableColor(),
                            host->defaultDarkBookHeaderColor(), host->defaultTintColorForSelected(),
                            host->defaultTextColor(), host->defaultNotebookColor()})
        in.colors << c.rgba();
    in.font = m_booksBtn->font();
    return in;
}

// Has the glyphs drawn ahead of their first use, with the same size constant as icon(); a
// different size here would prepare pictures that are not the ones asked for.
void QlUIBookShelfViewController::prepareHomeIcons()
{
    QStringList glyphs;
    for (const char *glyph : kHomeGlyphs)
        glyphs << QString::fromUtf8(glyph);
    WidgetImages::prepareGlyphTemplates(glyphs, kHomeGlyphPixelSize);
}

// Refreshes come often while the looks seldom change, so the drawing is skipped when all inputs
// equal those of the last time. The first call draws, as the stored inputs still lack the titles
// and sizes.
void QlUIBookShelfViewController::layoutHomeButtons()
{
    ButtonLooksInputs inputs = buttonLooksInputs();
    if (inputs == m_buttonLooks)
        return;
    // From here on inputs is moved away, so the titles below are read from the member.
    m_buttonLooks = std::move(inputs);
    const QStringList &titles = m_buttonLooks.titles;
    const struct
    {
        Button *button;
        const char *glyph;
        QString title;
    } looks[] = {
        {m_booksBtn, kHomeGlyphs[0], titles.at(0)}, {m_mapsBtn, kHomeGlyphs[1], titles.at(1)},
        {m_decksBtn, kHomeGlyphs[2], titles.at(2)}, {m_searchBtn, kHomeGlyphs[3], QString()},
        {m_moreBtn, kHomeGlyphs[4], QString()},     {m_helpBtn, kHomeGlyphs[5], QString()},
    };
    QFont font = m_booksBtn->font();
    font.setPixelSize(10);
    const QColor normal = themeColor(QlTheme::Role::HighlightBlend);
    // Three tenths of the normal colour and seven tenths of the background: a red of 200 on a
    // background of 100 gives 130, so a pressed title fades towards the background.
    const QColor pressed = blend(normal, themeColor(QlTheme::Role::Background), 0.3);
    for (const auto &look : looks) {
        ButtonLooks::setSimpleImageForHomeNaviSelect(look.button, icon(look.glyph),
                                                     look.button == m_searchBtn, m_compact);
        // Search, More and Help have no title in the table; they keep the name and tooltip set
        // when they were made.
        if (look.title.isEmpty())
            continue;
        look.button->setTitle(look.title);
        look.button->setAccessibleName(look.title);
        look.button->setToolTip(look.title);
        look.button->setTitleFont(font);
        look.button->setTitleColor(normal);
        look.button->setTitleColor(pressed, Button::State::Highlighted);
        ButtonLooks::alignVerticalWithSpacing(look.button, 6, true);
    }
}

void QlUIBookShelfViewController::styleEditButtons()
{
    const QColor normal = themeColor(QlTheme::Role::Notebook);
    const QColor pressed = blend(normal, Qt::black, 0.7);
    const QColor disabled = blend(themeColor(QlTheme::Role::Disable), themeColor(QlTheme::Role::Text), 0.7);
    for (QPushButton *b : std::as_const(m_editButtons))
        static_cast<EditBarButton *>(b)->setColors(normal, pressed, disabled);
    // HexArgb keeps the alpha of the tint; the plain colour name would drop it.
    setStyleSheetIfChanged(m_closeBtn, QStringLiteral("QPushButton { color: %1; font-size: 20px; border: none; }")
                                           .arg(themeColor(QlTheme::Role::Tint).name(QColor::HexArgb)));
}

// Places everything from the home's size, the compact flag and the current index, and loads
// nothing, so it can run on each resize. It also sets which buttons show, and must therefore run
// again when the index changes; the SwitchBar post in didSelectIndexPath brings that about.
void QlUIBookShelfViewController::viewWillLayoutSubviews()
{
    QWidget *home = view();
    const QSizeF size = home->size();
    const shelf::Frames f = shelf::frames(size, m_compact);
    m_booksBtn->setGeometry(f.books.toRect());
    m_mapsBtn->setGeometry(f.maps.toRect());
    m_decksBtn->setGeometry(f.decks.toRect());
    m_searchBtn->setGeometry(f.search.toRect());
    m_moreBtn->setGeometry(f.more.toRect());
    m_helpBtn->setGeometry(f.help.toRect());
    m_helpBtn->setVisible(f.helpShown);
    m_searchStrip->setGeometry(f.strip.toRect());
    m_searchBar->setGeometry(f.searchBar.toRect());
    // The two choices split one frame in the middle: at x = 300 with a width of 120, Name gets 300
    // to 360 and Content 360 to 420.
    m_switch[0]->setGeometry(f.searchSwitch.adjusted(0, 0, -f.searchSwitch.width() / 2, 0).toRect());
    m_switch[1]->setGeometry(f.searchSwitch.adjusted(f.searchSwitch.width() / 2, 0, 0, 0).toRect());
    m_panel->setGeometry(f.panel.toRect());
    // Hidden panes are sized too, so they already fit when they are shown.
    for (QWidget *child : m_panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setGeometry(m_panel->rect());

    // The edit bar and the buttons of the index.
    const shelf::EditBarFrames bar = shelf::editBarFrames(m_currentHomeIndex, size.width(), f.panel, m_compact);
    m_editBar->setGeometry(bar.bar.toRect());
    // All are hidden first and then those listed for the index are shown, so no button of the
    // previous index stays behind.
    for (QPushButton *b : std::as_const(m_editButtons))
        b->hide();
    for (const auto &[which, rect] : bar.buttons) {
        QPushButton *b = editButton(which);
        b->setGeometry(rect.toRect());
        b->show();
    }
    m_closeBtn->setGeometry(bar.close.toRect());
    m_closeBtn->setVisible(bar.closeShown);

    if (libraryShowing()) {
        m_shadow->setGeometry(f.shadow.toRect());
        m_shadow->setVisible(f.shadowShown);
        m_searchBar->setVisible(!m_searchStrip->isHidden());
    } else {
        m_searchBar->hide();
    }
    // The note-search columns, while a content search shows them.
    const shelf::NoteSearchFrames ns = shelf::noteSearchFrames(size, m_compact);
    // Both note-search views are tested separately, since they need not exist while the layout
    // runs.
    if (m_filterPanel && m_filterPanel->view())
        m_filterPanel->view()->setGeometry(ns.filterPanel.toRect());
    if (m_notesList)
        m_notesList->view()->setGeometry(ns.notesList.toRect());
    // Raised last, the edit bar above the strip, because panes raised or added since the last
    // layout could cover them.
    m_searchStrip->raise();
    m_editBar->raise();
}

// --- Edit bar ---

void QlUIBookShelfViewController::onSwitchBar(const Notification &n)
{
    if (!ownWindow(n))
        return;
    const bool editmode = n.userInfo.value(QStringLiteral("editmode")).toBool();
    // Laid out before the bar shows, so it appears with the buttons of the current index and not
    // those of the last one.
    viewWillLayoutSubviews();
    m_editBar->setVisible(editmode);
    if (editmode) {
        // Editing starts with nothing selected, so the buttons stay disabled until the first
        // selection arrives.
        m_selItems.clear();
        for (QPushButton *b : std::as_const(m_editButtons))
            b->setEnabled(false);
    }
}

void QlUIBookShelfViewController::onUpdateSelection(const Notification &n)
{
    if (!ownWindow(n))
        return;
    m_selItems = n.userInfo.value(QStringLiteral("selection")).toList();
    QList<shelf::SelectedItem> items;
    for (const QVariant &v : std::as_const(m_selItems)) {
        shelf::SelectedItem item;
        // A plain string in the selection is a folder's id; documents and notebooks come as maps.
        // A map whose kind is not "topic" counts as a document, and missing "forum" or "synced"
        // entries read as false.
        if (v.typeId() == QMetaType::QString) {
            item.kind = shelf::SelectedItem::Folder;
            item.id = v.toString();
        } else {
            const QVariantMap m = v.toMap();
            item.kind = m.value(QStringLiteral("kind")) == QLatin1String("topic")
                            ? shelf::SelectedItem::Notebook
                            : shelf::SelectedItem::Document;
            item.id = m.value(QStringLiteral("id")).toString();
            item.forum = m.value(QStringLiteral("forum")).toBool();
            item.synced = m.value(QStringLiteral("synced")).toBool();
        }
        items << item;
    }
    // Which actions a mixed selection allows is decided in shelf::editEnabling, for the whole list
    // at once; an empty selection goes through it as well.
    const shelf::EditEnabling e = shelf::editEnabling(items);
    editButton(shelf::EditButton::Delete)->setEnabled(e.remove);
    editButton(shelf::EditButton::Category)->setEnabled(e.category);
    editButton(shelf::EditButton::Move)->setEnabled(e.move);
    editButton(shelf::EditButton::Upload)->setEnabled(e.upload);
    editButton(shelf::EditButton::Study)->setEnabled(e.study);
    editButton(shelf::EditButton::Merge)->setEnabled(e.merge);
}

// Asks the shown pane to end its editing instead of just hiding the bar, so that pane and bar do
// not disagree. A pane that is not editing is left alone, as the call would otherwise start it.
void QlUIBookShelfViewController::closeFloatBar()
{
    if (LibraryPane *pane = shownPane(); pane && pane->paneEditing())
        pane->paneEdit();
}

// --- What the root asks ---

void QlUIBookShelfViewController::refreshTagButton(const QString &title)
{
    // Both panes get the title, shown or not, so the caption is already right when the other one
    // comes up.
    if (m_books)
        m_books->refreshTagButton(title);
    m_topics->refreshTagButton(title);
}

QWidget *QlUIBookShelfViewController::tagsButton() const
{
    LibraryPane *pane = shownPane();
    // With no pane to show, the documents pane's button stands in, and asking for it makes that
    // pane if necessary.
    return pane ? pane->paneTagButton() : fBooksController()->tagButton();
}

// The names here have to match the branches of openPage: one added only here would be offered and
// then do nothing.
bool QlUIBookShelfViewController::offersPage(const QString &command) const
{
    return command == QLatin1String("OpenTrash") || command == QLatin1String("OpenHistory")
           || command == QLatin1String("OpenExtensions") || command == QLatin1String("OpenLostNotes");
}

void QlUIBookShelfViewController::openPage(const QString &command)
{
    if (command == QLatin1String("OpenTrash"))
        trashClick();
    else if (command == QLatin1String("OpenHistory"))
        archiveClick();
    else if (command == QLatin1String("OpenExtensions"))
        extensionsClick();
    else if (command == QLatin1String("OpenLostNotes"))
        bindClick();
}

// --- Drops and media removal ---

namespace {

// The local files a drag carries (text/uri-list); other addresses are not files to open.
QStringList droppedLocalFiles(const QVariantMap &info)
{
    // A missing or foreign entry makes the cast give null, so the pasteboard is tested before it
    // is used.
    auto *mime = qobject_cast<QMimeData *>(info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
    QList<QUrl> urls;
    for (const QVariant &item : info.value(QStringLiteral("draggingItems")).toList())
        urls << item.toUrl();
    // The pasteboard is read only when the drag lists no items, so files named in both places are
    // not opened twice.
    if (urls.isEmpty() && mime)
        urls = mime->urls();
    QStringList files;
    for (const QUrl &url : std::as_const(urls)) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace

// The pane's own drop target is asked first, so a drop it accepts is not taken for files to open.
// The home itself answers only when one of its three lists is current and the drag holds at least
// one local file; null refuses the drag.
QlDropTarget *QlUIBookShelfViewController::checkDragging(const QVariantMap &info)
{
    if (!libraryShowing())
        return nullptr;
    if (m_paneDrop) {
        if (QlDropTarget *target = m_paneDrop->checkDragging(info))
            return target;
    }
    auto *mime = qobject_cast<QMimeData *>(info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
    // A drag that carries the application's own book link is refused here even if it also brings
    // files.
    if (mime && mime->hasFormat(pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink"))))
        return nullptr;
    if (m_currentHomeIndex < shelf::Documents || m_currentHomeIndex > shelf::Decks)
        return nullptr;
    return droppedLocalFiles(info).isEmpty() ? nullptr : this;
}

void QlUIBookShelfViewController::exitDragging(const QVariantMap &info)
{
    // Passed on without asking whether the pane had accepted the drag.
    if (m_paneDrop)
        m_paneDrop->exitDragging(info);
}

// Reads the files from the drag again, as checkDragging keeps nothing between the calls; opening
// them is left to whoever observes the post.
bool QlUIBookShelfViewController::performDragOperation(const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OpenMultipleFiles"), this, {{QStringLiteral("files"), droppedLocalFiles(info)}});
    return true;
}

void QlUIBookShelfViewController::removeMedias(const QStringList &hashes)
{
    MediaRemovalQueue::shared().removeMedias(hashes, defaults());
}

// The queue gets a function that removes a batch of hashes on the start-up worker and then reports
// through done. Without a task manager nothing is handed over and the queue stays as it is.
void QlUIBookShelfViewController::delayRemoveMedias()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    AsyncTaskManager *init = app ? app->asyncTaskManagerInit() : nullptr;
    if (!init)
        return;
    MediaRemovalQueue::shared().delayRemoveMedias(
        defaults(), [init](const QStringList &hashes, std::function<void(bool)> done) {
            init->performBlock([hashes, done] {
                // Fetched inside the block, so it is the worker thread's tool and not that of the
                // caller.
                std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
                store::Context *context = tool ? tool->managedObjectContext() : nullptr;
                bool saved = false;
                if (context) {
                    // Resetting a context without pending changes lets the check for media still
                    // in use see notes saved in the meantime.
                    if (!context->hasChanges())
                        context->reset();
                    // The tool keeps every medium a note (trash and history copies included)
                    // still lists.
                    tool->removeMedias(hashes);
                    saved = tool->savedb();
                }
                // Called in every case, with false when there was no context or the save failed,
                // so the queue can tell removed media from media still to be removed. It runs on
                // the main thread, where the queue is used elsewhere in this class.
                AsyncTaskManager::performBlockOnMain([done, saved] { done(saved); });
            });
        });
}

// Keeps the projects pane tied to the documents pane: while that one sits in the panel, the
// projects pane covers it, otherwise it is detached. Outside stream mode there is no projects
// pane, and the early return also avoids making the documents pane for nothing.
void QlUIBookShelfViewController::placeProjects(bool reload)
{
    if (!m_projects)
        return;
    QWidget *pane = m_projects->view();
    if (fBooksController()->view()->parentWidget() == m_panel) {
        // Reparented only when needed, since setParent hides the pane and would make it flicker on
        // each refresh.
        if (pane->parentWidget() != m_panel)
            pane->setParent(m_panel);
        pane->setGeometry(m_panel->rect());
        pane->show();
        pane->raise();
        if (reload)
            m_projects->loadTopics(QString());
    } else if (pane->parentWidget()) {
        pane->setParent(nullptr);
    }
}
