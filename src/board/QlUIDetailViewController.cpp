// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIDetailViewController.h"

#include <platform/foundation/Modules.h>
#include <cards/NoteCardView.h>
#include <editor/NoteEditView.h>
#include <model/QlBookNote.h>
#include <platform/foundation/ProviderSlot.h>

#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"
#include "MissingDocumentNotice.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/ui/QlReaderBarHost.h>
#include <app/ui/QlSearchGridView.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>
#include <app/ui/QlUIView.h>
#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <reader/BookViewController.h>
#include <reader/ReaderVideo.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/WidgetImages.h>

#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSlider>

Q_LOGGING_CATEGORY(lcDocumentPane, "board.documentpane")

// The handles between split views: round-capped strokes over the pages, never in the way of
// a press.
class SplitShapeView final : public QWidget
{
public:
    // The layer covers the whole pane, since both viewDidLoad and viewWillLayoutSubviews give it
    // the root's rect. Anything drawn in root coordinates can therefore go into it unchanged.
    explicit SplitShapeView(QWidget *parent)
        : QWidget(parent)
    {
        // Without this attribute a layer as large as the pane would take every press meant for a
        // page, and also the presses on the root from which eventFilter starts a split drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("splitShapeLayer"));
    }
    // End points are in root coordinates. Assigning the list repaints nothing by itself, so
    // updateSplitShape calls update() after changing it, and refreshTheme does the same after
    // changing the stroke.
    QList<QLineF> lines;
    QColor stroke;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(stroke, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLines(lines);
    }
};

namespace {

// The toolbar's window as the pane sees it: its controls sit along the bottom of the active
// document view (in a split, that view's frame, not the whole pane), and the modes come from
// the pane's own board, whether or not the window registry knows the pane yet. The rest is
// the window's.
class PaneBarHost final : public QlReaderBarHost
{
public:
    // The pane and the root are held as weak pointers, because the toolbar that owns this host is
    // a child of the root and can outlive either of them for a moment during teardown. The
    // window's own host is made from the same root and answers whatever the pane cannot.
    PaneBarHost(QlUIDetailViewController *pane, QWidget *root)
        : m_pane(pane)
        , m_root(root)
        , m_window(QlReaderBarHost::application(root))
    {}

    QWidget *rootView() override { return m_root; }
    QMargins safeAreaInsets() override { return m_window->safeAreaInsets(); }
    // Null when the pane is gone or has no active view. The active view is looked up at each call,
    // so the bar follows a change of active view without being told.
    QWidget *documentView() override
    {
        BookViewController *active = m_pane ? m_pane->fBookViewController() : nullptr;
        return active ? active->view() : nullptr;
    }
    QWidget *readerView() override { return m_root; }
    QWidget *studyBoardView() override
    {
        return board() ? board()->view() : m_window->studyBoardView();
    }
    int studyMode() override { return board() ? board()->studyMode() : m_window->studyMode(); }
    int displayMode() override
    {
        return board() ? board()->displayMode() : m_window->displayMode();
    }
    int penButtonCount() override
    {
        return board() ? board()->penButtonCount() : m_window->penButtonCount();
    }
    int brushButtonCount() override
    {
        return board() ? board()->brushButtonCount() : m_window->brushButtonCount();
    }
    bool documentHasPdf() override { return m_pane && m_pane->hasPdf(); }
    // Without a board the answer is false; unlike the neighbouring queries, this one does not fall
    // back to the window. It takes study mode 1, a display mode other than 0 and stacked tool
    // strips together.
    bool penStripAlongBottom() override
    {
        return board() && board()->studyMode() == 1 && board()->displayMode() != 0
               && board()->toolStripsStacked();
    }
    bool documentIsEpub() override { return m_window->documentIsEpub(); }
    void limitHighlightModesToText() override { m_window->limitHighlightModesToText(); }

private:
    // Asked anew each time rather than stored, because the toolbar is built in the pane's
    // constructor while the board arrives later through attachBoard, and may be replaced or taken
    // away.
    QlUIZizidozevuController *board() const { return m_pane ? m_pane->studyBoard() : nullptr; }
    QPointer<QlUIDetailViewController> m_pane;
    QPointer<QWidget> m_root;
    std::unique_ptr<QlReaderBarHost> m_window;
};

// Draws a rounded rectangle that fills the given size. The side notes handle passes 50 by 44 with
// a radius of 22, half its height, so its left and right ends become full half circles.
QImage filledImage(const QSize &size, const QColor &color, double radius = 0)
{
    // A new QImage holds uninitialised memory, so it is cleared to transparent first. Otherwise
    // the corners outside the rounded shape, and the pixels under a half-transparent colour, would
    // show leftovers.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return image;
}

// "draghori": three short vertical strokes, the handle's grip.
QImage dragHoriImage(const QColor &color)
{
    // The strokes are centred in the 22-pixel square: x runs 7, 11, 15 around the middle at 11,
    // and y runs from 6 to 16 around the same middle.
    return WidgetImages::drawnImage(QSize(22, 22), [&color](QPainter &p) {
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        for (int x : {7, 11, 15})
            p.drawLine(QPointF(x, 6), QPointF(x, 16));
    });
}

// The parent may be null: the toolbar's buttons are made that way and handed to the bar by its
// setters. The frame is rounded to whole pixels, and an empty one, as for the page buttons, leaves
// the placing to someone else.
Button *makeButton(QWidget *parent, const QString &name, const QString &accessible,
                   const QRectF &frame)
{
    auto *b = new Button(parent);
    b->setObjectName(name);
    b->setAccessibleName(accessible);
    // Reached by Tab, but a click leaves the keyboard where it was: Space and Shift+Space go on
    // turning the pages after a press of a bar's button instead of pressing it again.
    b->setFocusPolicy(Qt::TabFocus);
    b->setGeometry(frame.toRect());
    return b;
}

} // namespace

// ---- Parts ----

SideNotesColumn::~SideNotesColumn() = default;

// The table is built on the first call, so it can be used during static initialisation whatever
// order the source files are initialised in. The reference is mutable: installers fill in the
// slots of this one shared table.
DocumentPaneMakers &DocumentPaneMakers::installed()
{
    static DocumentPaneMakers makers;
    return makers;
}

// Each slot pairs a name with a test that is true while the maker is missing. The test reads the
// table when it runs, so makers installed later count. The EPUB search counts as missing only if
// there is neither a maker nor a loader for web views.
PROVIDER_SLOT("DocumentPaneMakers.epubSearch", [] { return !DocumentPaneMakers::installed().epubSearch && !WebViewsModule::hasLoader(); });
PROVIDER_SLOT("DocumentPaneMakers.sideNotes", [] { return !DocumentPaneMakers::installed().sideNotes; });
PROVIDER_SLOT("DocumentPaneMakers.palette", [] { return !DocumentPaneMakers::installed().palette; });
PROVIDER_SLOT("DocumentPaneMakers.cropScreen", [] { return !DocumentPaneMakers::installed().cropScreen; });
PROVIDER_SLOT("DocumentPaneMakers.cloudScreen", [] { return !DocumentPaneMakers::installed().cloudScreen; });
PROVIDER_SLOT("DocumentPaneMakers.cloudPanel", [] { return !DocumentPaneMakers::installed().cloudPanel; });
PROVIDER_SLOT("DocumentPaneMakers.hashtagPicker", [] { return !DocumentPaneMakers::installed().hashtagPicker; });
PROVIDER_SLOT("DocumentPaneMakers.userSwitcher", [] { return !DocumentPaneMakers::installed().userSwitcher; });
PROVIDER_SLOT("DocumentPaneMakers.layerSwitcher", [] { return !DocumentPaneMakers::installed().layerSwitcher; });
PROVIDER_SLOT("DocumentPaneMakers.renderNotedBookToPdf", [] { return !DocumentPaneMakers::installed().renderNotedBookToPdf; });
PROVIDER_SLOT("DocumentPaneMakers.bookStyle", [] { return !DocumentPaneMakers::installed().bookStyle; });
PROVIDER_SLOT("DocumentPaneMakers.notebookSelect", [] { return !DocumentPaneMakers::installed().notebookSelect; });
PROVIDER_SLOT("DocumentPaneMakers.bookSwitch", [] { return !DocumentPaneMakers::installed().bookSwitch; });
PROVIDER_SLOT("DocumentPaneMakers.importableNotes", [] { return !DocumentPaneMakers::installed().importableNotes; });
PROVIDER_SLOT("DocumentPaneMakers.suggestionController", [] { return !DocumentPaneMakers::installed().suggestionController; });
PROVIDER_SLOT("DocumentPaneMakers.hashtagController", [] { return !DocumentPaneMakers::installed().hashtagController; });
// The exporters are a collection rather than a single function, so the slot is empty when the
// collection has no entries.
PROVIDER_SLOT("DocumentPaneMakers.exporters", [] { return DocumentPaneMakers::installed().exporters.isEmpty(); });

PlainSideNotesColumn::PlainSideNotesColumn()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("sideNotesColumn"));
    m_view->resize(324, 800);
    m_pane = new QLabel(QObject::tr("Side notes are not available in this version."), m_view);
    m_pane->setObjectName(QStringLiteral("notelinePane"));
    static_cast<QLabel *>(m_pane)->setWordWrap(true);
    static_cast<QLabel *>(m_pane)->setAlignment(Qt::AlignCenter);
    m_pane->setAccessibleName(QObject::tr("Side notes"));
    m_pane->setGeometry(24, 0, 300, 800);
    m_pane->setAutoFillBackground(true);
}

PlainSideNotesColumn::~PlainSideNotesColumn() = default;

// ---- Construction ----

QlUIDetailViewController::QlUIDetailViewController(QObject *parent)
    : QlDocumentPane(parent)
{
    // The order is fixed: viewDidLoad stacks, sizes and wires widgets that loadView has made, such
    // as the root, the documents bar, the navigation bar and the contents table.
    loadView();
    viewDidLoad();
}

// Teardown goes from the outside in: first nothing new may call in, then background work is
// finished, then the panels and the document views go. Deleting the views earlier would leave
// queued work or a late notification with a dangling reader.
QlUIDetailViewController::~QlUIDetailViewController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    // Work not yet started is dropped; what runs is waited for.
    for (SerialQueue *q : {m_queue.get(), m_queueLink.get(), m_queueSearch.get()}) {
        q->cancelAll();
        q->waitForDone();
    }
    dismissPopover();
    // The root is a widget and may already have been destroyed along with its window, in which
    // case the palette is left alone.
    if (m_root)
        removePalette();
    for (ViewSlot &slot : m_views)
        delete slot.view;
    // The slots and the active pointer are emptied straight after the deletes, so that code
    // running later in the teardown finds no views instead of deleted ones.
    m_views.clear();
    m_active = nullptr;
}

void QlUIDetailViewController::loadView()
{
    m_root = new QlUIView;
    m_root->setObjectName(QStringLiteral("documentPane"));
    // The root can be destroyed before this object, for instance by its parent widget. From then
    // on a delayed call or a notification would work on widgets that no longer exist, so both are
    // cut off at that moment and not just in the destructor.
    connect(m_root, &QObject::destroyed, this, [this] {
        DelayedCall::cancelAll(this);
        NotificationCenter::defaultCenter()->removeObserver(this);
    });
    // A provisional size that the fixed frames below are written for. The documents bar, for
    // example, starts at 192 and is 384 wide, which leaves 192 on the right and centres it in 768.
    m_root->resize(768, 1004);
    setView(m_root);

    m_booksView = new QWidget(m_root);
    m_booksView->setObjectName(QStringLiteral("booksView"));
    m_booksView->setGeometry(192, 40, 384, 40);
    m_booksScrollView = new QWidget(m_booksView);
    m_booksScrollView->setGeometry(m_booksView->rect());
    m_root->setBooksView(m_booksView);
    m_root->setBooksScrollView(m_booksScrollView);

    m_navigationBar = new QlUINavigationBar(m_root);
    m_navigationBar->setObjectName(QStringLiteral("fNavigationBar"));
    m_navigationBar->setGeometry(0, 0, m_root->width(), 40);
    auto *title = new QLabel(m_navigationBar);
    title->setGeometry(170, 24, 428, 12);
    title->setAlignment(Qt::AlignCenter);
    m_navigationBar->setTitle(title);
    // The button covers the title label's span over the full 40 pixels of the bar. Being made
    // after the label it lies above it, so a press on the title text reaches the button and
    // toggles the documents bar.
    auto *titleBtn = makeButton(m_navigationBar, QStringLiteral("titleBtn"), tr("Notebook"),
                                {170, 0, 428, 40});
    connect(titleBtn, &QAbstractButton::clicked, this, [this] { switchBooksBar(); });
    m_navigationBar->setTitleBtn(titleBtn);
    m_navigationBar->setBooksBtn(
        makeButton(m_navigationBar, QStringLiteral("booksBtn"), tr("Documents"), {107, 0, 51, 40}));
    m_navigationBar->setContentsBtn(makeButton(m_navigationBar, QStringLiteral("contentsBtn"),
                                               tr("Contents"), {660, 0, 51, 40}));
    m_navigationBar->setFontBtn(
        makeButton(m_navigationBar, QStringLiteral("fontBtn"), tr("Reading style"), {711, 0, 51, 40}));
    m_navigationBar->setHomeBtn(
        makeButton(m_navigationBar, QStringLiteral("homeBtn"), tr("Library"), {55, 0, 51, 40}));
    auto *rootBtn =
        makeButton(m_navigationBar, QStringLiteral("rootBtn"), tr("Guidance"), {0, 0, 51, 40});
    // The board is attached after construction, so it is tested at each click rather than when the
    // button is wired.
    connect(rootBtn, &QAbstractButton::clicked, this, [this] {
        if (m_board)
            m_board->popupGuidance();
    });
    m_navigationBar->setRootBtn(rootBtn);
    auto *markBtn =
        makeButton(m_navigationBar, QStringLiteral("markBtn"), tr("Bookmark"), {609, 0, 50, 40});
    connect(markBtn, &QAbstractButton::clicked, this, [this] { bookmark(); });
    m_navigationBar->setMarkBtn(markBtn);

    // The summary's contents table, results grid and search field; the contents popover that
    // shows them comes with the study switchers.
    m_contentsTable = new QTreeView(m_root);
    m_contentsTable->setObjectName(QStringLiteral("fSummaryTableView"));
    m_contentsTable->setAccessibleName(tr("Contents"));
    m_contentsTable->hide();
    // Return goes to the entry the arrows came to, as a click on it does.
    m_contentsTable->installEventFilter(this);
    m_root->setFSummaryTableView(m_contentsTable);
    auto *grid = new QlSearchGridView(m_root);
    grid->hide();
    grid->setDataSource(m_root);
    m_root->setFSearchTableView(grid);
    m_searchBar = new QLineEdit(m_root);
    m_searchBar->setObjectName(QStringLiteral("fSearchBar"));
    m_searchBar->setAccessibleName(tr("Search in book"));
    m_searchBar->hide();
    // The filter lets eventFilter see Escape before the field does; the window's own handling
    // depends on the field giving up the focus first.
    m_searchBar->installEventFilter(this);
    m_root->setFSearchBar(m_searchBar);
    auto *progress = new QProgressBar(m_root);
    progress->hide();
    m_root->setFProgress(progress);
}

// The order of the steps matters. The toolbar controls exist before the first view is given them,
// the settings are read before the column is told whether it is open, and the notifications, the
// theme and the side notes layout come last because they touch nearly every widget made here.
void QlUIDetailViewController::viewDidLoad()
{
    // The split handles lie over the pages.
    m_splitShape = new SplitShapeView(m_root);
    m_splitShape->setGeometry(m_root->rect());
    m_splitShape->stroke = AppDelegate::themeColor(QlTheme::Role::Text);
    m_splitShape->stroke.setAlphaF(0.3);
    m_missingNotice = new MissingDocumentNotice(m_root);

    // The toolbar with the slider and the history buttons.
    m_toolBar = new QlUIToolBar(std::make_unique<PaneBarHost>(this, m_root), m_root);
    m_toolBar->setObjectName(QStringLiteral("fToolBar"));
    m_toolBar->setAccessibleName(tr("Page controls"));
    m_toolBar->setGeometry(0, m_root->height() - 40, m_root->width(), 40);
    auto *progressView = new QProgressBar;
    progressView->setAccessibleName(tr("Progress"));
    m_toolBar->setProgressView(progressView);
    auto *progressInfo = new QLabel(tr("Page range"));
    m_toolBar->setProgressInfo(progressInfo);
    auto *sliderLabel = new QLabel;
    sliderLabel->setAlignment(Qt::AlignCenter);
    m_toolBar->setSliderLabel(sliderLabel);
    auto *slider = new QSlider(Qt::Horizontal);
    // One page from 1 to 1 is a valid range for a slider with no document behind it.
    slider->setRange(1, 1);
    m_toolBar->setFSlider(slider);
    auto *back = makeButton(nullptr, QStringLiteral("gobackBtn"), tr("Back"), {560, 0, 51, 40});
    connect(back, &QAbstractButton::clicked, this, [this] { goBack(); });
    m_toolBar->setGobackBtn(back);
    auto *forward =
        makeButton(nullptr, QStringLiteral("goforwardBtn"), tr("Forward"), {610, 0, 51, 40});
    connect(forward, &QAbstractButton::clicked, this, [this] { goForward(); });
    m_toolBar->setGoforwardBtn(forward);
    // The page buttons beside the page label turn a screen or a page, as Page Up and Page
    // Down do; the history buttons at the bar's ends go back and forth between places read.
    auto *pageup = makeButton(nullptr, QStringLiteral("pageupBtn"), QString(), {});
    connect(pageup, &QAbstractButton::clicked, this, [this] { this->pageup(); });
    m_toolBar->setPageupBtn(pageup);
    auto *pagedown = makeButton(nullptr, QStringLiteral("pagedownBtn"), QString(), {});
    connect(pagedown, &QAbstractButton::clicked, this, [this] { this->pagedown(); });
    m_toolBar->setPagedownBtn(pagedown);
    // The page controls hide two seconds after each change; the pointer over the bar brings
    // them back, where a tap on the page would.
    connect(m_toolBar, &QlUIToolBar::pointerOver, this, [this] {
        // With no document open there is no page to show controls for, so passing the pointer over
        // the bar does nothing.
        if (m_active && m_active->isOpen())
            m_active->showSliderLabel();
    });

    // 4-5.
    readSettings();
    // The destructor uses all three queues without a null test, so each has to exist by the time
    // construction ends.
    m_queue = std::make_unique<SerialQueue>(nullptr);
    m_queueLink = std::make_unique<SerialQueue>(nullptr);
    m_queueSearch = std::make_unique<SerialQueue>(nullptr);

    // 16-17 come before the first view so that it can go above the shadow strip.
    DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    // The plain column steps in both when no maker is installed and when the maker returns null.
    // After the next line m_noteLine holds a column, which syncNoteLine, refreshTheme and others
    // rely on without testing.
    SideNotesColumn *column = makers.sideNotes ? makers.sideNotes(this) : nullptr;
    m_noteLine.reset(column ? column : new PlainSideNotesColumn);
    m_noteLine->view()->setParent(m_root);
    m_noteLine->view()->lower();
    m_noteLine->view()->show();
    m_noteLine->setSwitchOpen(m_notemode == 1);
    // Back to front: the column, the shadow strip, the document views with their companions
    // (each made directly under the documents bar), the bars, the split handles.
    m_marginShadow = new QWidget(m_root);
    m_marginShadow->setObjectName(QStringLiteral("marginShadow"));
    m_marginShadow->setAutoFillBackground(true);
    m_marginShadow->stackUnder(m_booksView);
    m_noteLine->view()->stackUnder(m_marginShadow);

    // The first document view.
    BookViewController *first = makeBookView();
    // Set before the toolbar wiring and the layout that follow, since those work on the active
    // view. The same view gets the slider, the history buttons and the contents table, as it is
    // the only one so far.
    m_active = first;
    m_noteLine->setReader(first);
    first->setSliderControls(slider, sliderLabel, pageup, pagedown);
    first->setHistoryButtons(back, forward);

    // 7, 12.
    slider->hide();
    progressInfo->hide();
    progressView->hide();
    back->setEnabled(false);
    forward->setEnabled(false);
    pageup->hide();
    pagedown->hide();
    sliderLabel->hide();
    m_booksView->hide();
    // 10: the contents table serves the active view.
    first->setTocView(m_contentsTable);

    // The documents bar sits under the navigation bar on larger screens.
    UserDefaults *d = defaults();
    // Asking whether the stored value is valid tells a setting that was never written from one
    // stored as false. The first run stores true; a later false is respected.
    if (d && !d->objectForKey(QStringLiteral("quillon_booksbarstatus")).isValid())
        d->setBoolForKey(true, QStringLiteral("quillon_booksbarstatus"));
    const bool barStatus = d && d->boolForKey(QStringLiteral("quillon_booksbarstatus"));
    // With the bar switched on it sits at y 40, its own height, just below the navigation bar.
    // Switched off it is parked at y 0.
    m_booksView->move(m_booksView->x(), barStatus ? m_booksView->height() : 0);
    m_fullScreenSummary = true;
    // Written on every load, so whatever value an earlier session left under this key is replaced.
    if (d)
        d->setBoolForKey(true, QStringLiteral("FullscreenSummary"));

    // The round handle of the column.
    m_marginBtn = makeButton(m_root, QStringLiteral("marginBtn"), tr("Side notes"), {0, 0, 50, 44});
    // The fromHandle entry lets switchNoteLine tell a press on this handle from the SwitchNoteLine
    // notification, which calls the same method with the sender's own entries.
    connect(m_marginBtn, &QAbstractButton::clicked, this,
            [this] { switchNoteLine({{QStringLiteral("fromHandle"), true}}); });
    m_marginBtn->raise();

    m_navigationBar->hide();
    m_toolBar->raise();
    m_splitShape->raise();
    m_toolBar->raise();
    // The last raise decides the order. From the top down it ends as the side notes handle, the
    // toolbar, then the split handles, so a split stroke reaching the bottom edge does not draw
    // over the page controls.
    m_marginBtn->raise();

    // Observing starts once all the widgets exist, because the handlers use them without further
    // tests. refreshTheme follows it and itself posts a notification.
    observeNotifications();
    m_root->installEventFilter(this);
    refreshTheme();
    syncNoteLine();
}

void QlUIDetailViewController::readSettings()
{
    UserDefaults *d = defaults();
    // Without a settings store every member below keeps its initial value, including the side
    // notes mode, which does not come from the store.
    if (!d)
        return;
    const QVariant split = d->objectForKey(QStringLiteral("quillon_splitmode"));
    // A missing value and 0 both mean automatic, where viewWillLayoutSubviews picks the direction
    // from the pane's shape. With 1 the direction is fixed with m_horizonalSplit false, and with 2
    // or more it is fixed with it true.
    const qint64 mode = split.isValid() ? split.toLongLong() : 0;
    m_autoSplit = mode == 0;
    if (!m_autoSplit)
        m_horizonalSplit = mode > 1;
    m_textboxMode = d->boolForKey(QStringLiteral("quillon_textboxmode"));
    m_imageboxMode = d->boolForKey(QStringLiteral("quillon_imageboxmode"));
    m_rectcutMode = d->boolForKey(QStringLiteral("quillon_rectcutmode"));
    m_applePencilMode = d->boolForKey(QStringLiteral("quillon_applepencilmode"));
    // The interface status is read as untrusted: anything but a number reads as off.
    const QVariant noteline = QlModelTool::getUiStatus().value(QStringLiteral("notelinemode"));
    bool ok = false;
    const double n = noteline.toDouble(&ok);
    // Text such as "1" would also convert to a number successfully, so strings are refused by
    // type. A missing entry fails the conversion and reads as closed. Any non-zero number becomes
    // exactly 1, so the mode is 0 or 1 from here on.
    m_notemode = ok && noteline.typeId() != QMetaType::QString && n != 0 ? 1 : 0;
    // The stored setting is the negative one, so it is inverted here.
    m_wholeWord = !boardsettings::nonWholeWord(d);
}

// Without an application delegate the standard store is used. The callers in this file test the
// result before using it.
UserDefaults *QlUIDetailViewController::defaults() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

// The delegate's clock comes first, so that the pane agrees with the rest of the application on
// the time. Without a delegate it is the system time in UTC.
QDateTime QlUIDetailViewController::now()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->now() : QDateTime::currentDateTimeUtc();
}

// The cast yields null for a null board and for a board of another class. Code using m_board
// therefore has to cope with its absence at any time, as syncNoteLine does by taking study mode 0.
void QlUIDetailViewController::attachBoard(QlStudyBoard *board)
{
    m_board = qobject_cast<QlUIZizidozevuController *>(board);
}

bool QlUIDetailViewController::ownWindow(const Notification &n) const
{
    return CheckNotify::checkNotifyObject(this, &n);
}

// The handler receives just the notification's entries, after the window check. It is registered
// under this pane, so the single removeObserver call in the destructor removes it with the rest.
// The name is expected in Latin-1.
void QlUIDetailViewController::observeOwnWindow(const char *name,
                                                std::function<void(const QVariantMap &)> handler)
{
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(name), nullptr,
        [this, handler = std::move(handler)](const Notification &n) {
            if (ownWindow(n))
                handler(n.userInfo);
        });
}

// The pane goes along as the sender, which gives receivers something to run their own window check
// on.
void QlUIDetailViewController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void QlUIDetailViewController::writeUiStatus(const QString &key, const QVariant &value)
{
    QlModelTool::setUiStatusValue(key, value);
}

void QlUIDetailViewController::showHud(const QString &message, double seconds)
{
    // The receiver needs window coordinates. A pane of 800 by 600 placed at 200, 50 in its window
    // sends the frame 200, 50, 800, 600.
    const QRect frame = m_root->rect().translated(m_root->mapTo(m_root->window(), QPoint()));
    post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), message},
                                     {QStringLiteral("duration"), seconds},
                                     {QStringLiteral("frame"), QRectF(frame)}});
}

// ---- Layout ----

double QlUIDetailViewController::sideNotesWidth() const
{
    // Returns the width the column has when open; whether it is open is not considered here, so
    // callers combine it with m_notemode. A negative m_settlingSideNotesWidth means that no glide
    // is running. Without a delegate the width is 300 but at most half the pane: a pane 500 wide
    // gets 250.
    AppDelegate *app = AppDelegate::sharedInstance();
    // A column gliding to its new width shows the glide's width, bounded as the stored one is.
    if (m_settlingSideNotesWidth >= 0) {
        if (app && app->disableMargin())
            return 0;
        return std::min(m_settlingSideNotesWidth, m_root->width() / 2.0);
    }
    if (!app)
        return std::min(300.0, m_root->width() / 2.0);
    return app->marginPanelWidthForPaneWidth(m_root->width());
}

void QlUIDetailViewController::viewWillLayoutSubviews()
{
    // The split direction follows the pane's shape.
    if (m_autoSplit) {
        // Only the width left for the pages counts. In a pane of 1200 by 800 the limit is about
        // 1067: with the column closed, 1200 exceeds it and the direction turns horizontal; with a
        // column of 300 open, 900 are left and it does not.
        const double available = m_root->width() - (m_notemode ? sideNotesWidth() : 0);
        m_horizonalSplit = available > m_root->height() * 4.0 / 3.0;
    }
    // The documents bar centres a short list.
    const int content = m_booksScrollView->childrenRect().width();
    // A list 200 wide in a bar of 384 starts at 92. An empty list, or one as wide as the bar or
    // wider, gets the whole bar instead, so that the start of a long list stays at the left edge.
    if (m_booksView->width() > content && content > 0)
        m_booksScrollView->setGeometry((m_booksView->width() - content) / 2, 0, content,
                                       m_booksView->height());
    else
        m_booksScrollView->setGeometry(m_booksView->rect());
    m_navigationBar->setGeometry(0, 0, m_root->width(), 40);
    // The bar goes to the bottom of the pane first. placeCompanions may then lift it to the active
    // view's bottom edge, which is known only after the views have been laid out. The width is
    // kept here and settled by layoutBookHeader at the end.
    m_toolBar->setGeometry(m_toolBar->x(), m_root->height() - 40, m_toolBar->width(), 40);
    m_splitShape->setGeometry(m_root->rect());
    // While the lock is set the views keep their frames, but everything around them is still
    // placed again.
    if (!m_lockBookRelayout) {
        for (const ViewSlot &slot : std::as_const(m_views))
            slot.view->layoutBookView(false);
    }
    // Comes after the views because it copies their finished frames; run earlier, the shadows,
    // borders and close buttons would trail one layout behind.
    placeCompanions();
    // 4-5.
    updateSplitShape();
    syncNoteLine();
    layoutBookHeader();
}

// A lighter pass than viewWillLayoutSubviews: it neither chooses the split direction again nor
// resizes the navigation bar or the split layer, so it relies on the pane's size being unchanged.
// The animated flag is passed on to the document views.
void QlUIDetailViewController::layoutDetailView(bool animated)
{
    if (!m_lockBookRelayout) {
        for (const ViewSlot &slot : std::as_const(m_views))
            slot.view->layoutBookView(animated);
    }
    placeCompanions();
    m_toolBar->layoutSubviews();
    updateSplitShape();
    syncNoteLine();
}

void QlUIDetailViewController::placeCompanions()
{
    for (const ViewSlot &slot : std::as_const(m_views)) {
        const QRect frame = slot.view->view()->geometry();
        if (slot.shadow)
            slot.shadow->setGeometry(frame);
        if (slot.border)
            slot.border->setGeometry(frame);
        // QRect::right() is the last column inside the frame. For a view at x 0 and 400 wide it is
        // 399, so the 26-pixel button starts at 369 and leaves a 5-pixel margin on the right.
        if (slot.closeBtn)
            slot.closeBtn->setGeometry(frame.right() - 30, frame.top() + 4, 26, 26);
    }
    if (m_missingNotice && m_active)
        m_missingNotice->setGeometry(m_active->view()->geometry());
    // The slider, its labels and the history buttons follow the active view's frame. They are
    // the bar's children and the bar cuts them at its edges, so with views stacked the bar
    // itself moves to the active view's bottom edge; side by side that is the pane's bottom.
    if (m_active) {
        // One is added because QRect::bottom() is the last row inside the frame. In a pane 1000
        // high with the active view in the upper half, bottom is 500 and the 40-pixel bar moves to
        // 460. A view no taller than the bar, or one reaching past the pane, leaves the bar where
        // it is.
        const int bottom = m_active->view()->geometry().bottom() + 1;
        if (bottom > m_toolBar->height() && bottom <= m_root->height())
            m_toolBar->move(m_toolBar->x(), bottom - m_toolBar->height());
    }
    m_toolBar->layoutSubviews();
}

// Places the column, its inner pane, the handle and the shadow strip from a single value, R, the
// right edge of the pages. In a pane 1000 wide with an open column of 300, R is 700; closed, R is
// 1000.
void QlUIDetailViewController::syncNoteLine()
{
    const double W = sideNotesWidth();
    const QRectF bounds = m_root->rect();
    const double R = bounds.x() + bounds.width() - (m_notemode ? W : 0);
    QWidget *column = m_noteLine->view();
    // The inset is read from the inner pane and written back unchanged below, so it survives
    // repeated layouts. A column from a maker decides its own inset by where it first puts this
    // pane.
    const double inset = m_noteLine->notelinePane()->x();
    // The column starts left of R by the inset so that the inner pane begins exactly at R. With R
    // 700, an inset of 24 and W 300, it spans 676 to 1000 and the pane 700 to 1000. Closed, the
    // view stays mostly beyond the right edge and the inner pane is hidden.
    column->setGeometry(QRectF(R - inset, column->y(), W + 24, bounds.height()).toRect());
    m_noteLine->notelinePane()->setGeometry(QRectF(inset, 0, W, bounds.height()).toRect());
    m_noteLine->notelinePane()->setHidden(m_notemode == 0);
    // The handle straddles the side notes' edge; with them closed that edge is the window's,
    // and the handle stays whole inside it rather than half past it.
    const double handle = std::min(R - m_marginBtn->width() / 2.0,
                                   bounds.x() + bounds.width() - m_marginBtn->width());
    // In a pane 1000 wide the open handle stands at 675, centred on the edge at 700. Closed,
    // centring would give 975, so the limit of 950 applies. The vertical position is left as it
    // is.
    m_marginBtn->move(int(handle), m_marginBtn->y());
    m_marginShadow->setGeometry(QRectF(bounds.x(), bounds.y() + 5, R, bounds.height() - 10).toRect());
    // Without a board the mode counts as 0 and the strip shows; it is hidden in study modes 2 and
    // 3.
    const int study = m_board ? m_board->studyMode() : 0;
    m_marginShadow->setHidden(study == 2 || study == 3);
}

// Follows the frames of the views, so it has to run after they are laid out. With one view there
// is nothing to divide and the strokes go; with two or three they are computed from the frames in
// slot order. Close buttons show only when there are at least two views.
void QlUIDetailViewController::updateSplitShape()
{
    const int n = int(m_views.size());
    if (n == 1) {
        m_splitShape->lines.clear();
    } else if (n == 2 || n == 3) {
        QList<QRectF> frames;
        for (const ViewSlot &slot : std::as_const(m_views))
            frames << QRectF(slot.view->view()->geometry());
        m_splitShape->lines = DocumentSplit::handles(frames);
    }
    m_splitShape->update();
    for (const ViewSlot &slot : std::as_const(m_views)) {
        if (slot.closeBtn)
            slot.closeBtn->setHidden(n < 2);
    }
}

QList<QLineF> QlUIDetailViewController::splitHandles() const
{
    // These are the strokes as of the last updateSplitShape call, in root coordinates.
    return m_splitShape->lines;
}

void QlUIDetailViewController::layoutBookHeader()
{
    const double width = m_root->width() - (m_notemode ? sideNotesWidth() : 0);
    // Both sides are compared as whole numbers, because the bar's width is stored truncated. A
    // computed 700.5 matches a bar of 700, and the bar is not laid out again on every pass.
    if (m_toolBar->width() == int(width))
        return;
    m_toolBar->setGeometry(m_toolBar->x(), m_toolBar->y(), int(width), m_toolBar->height());
    m_toolBar->layoutSubviews();
}

QColor QlUIDetailViewController::bookBackgroundColor() const
{
    return AppDelegate::themeColor(QlTheme::Role::Background);
}

// Runs at the end of loading and again on every RefreshTheme. Colours are baked into the handle's
// images and into palettes, so a theme change reaches them only by making them afresh. It needs
// the strip, the handle and the column to exist.
void QlUIDetailViewController::refreshTheme()
{
    m_splitShape->stroke = AppDelegate::themeColor(QlTheme::Role::Text);
    m_splitShape->stroke.setAlphaF(0.3);
    m_splitShape->update();
    // A palette is copied, changed and set again: changing the copy alone has no effect on the
    // widget, and setting it also triggers the repaint.
    QPalette shadow = m_marginShadow->palette();
    shadow.setColor(QPalette::Window, bookBackgroundColor());
    m_marginShadow->setPalette(shadow);
    QColor handle = AppDelegate::themeColor(QlTheme::Role::BookPage);
    handle.setAlphaF(0.7);
    m_marginBtn->setBackgroundImage(filledImage(QSize(50, 44), handle, 22));
    m_marginBtn->setImage(dragHoriImage(AppDelegate::themeColor(QlTheme::Role::Text)));
    QPalette column = m_noteLine->notelinePane()->palette();
    column.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Margin));
    column.setColor(QPalette::WindowText, AppDelegate::themeColor(QlTheme::Role::TitleText));
    m_noteLine->notelinePane()->setPalette(column);
    for (const ViewSlot &slot : std::as_const(m_views)) {
        QPalette p = slot.view->view()->palette();
        p.setColor(QPalette::Window, bookBackgroundColor());
        slot.view->view()->setPalette(p);
        if (slot.shadow)
            slot.shadow->update();
    }
    QPalette root = m_root->palette();
    root.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookPage));
    m_root->setPalette(root);
    // Qt paints the Window colour of a plain child widget only when this flag is set.
    m_root->setAutoFillBackground(true);
    QPalette nav = m_navigationBar->palette();
    nav.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookHeader));
    m_navigationBar->setPalette(nav);
    m_navigationBar->layoutSubviews();
    m_toolBar->layoutSubviews();
    // Contents kept open beside the notes were dressed in the old colours: they close.
    post(QStringLiteral("StopBookSummary"));
    applyBorders();
}

// ---- Notifications ----

void QlUIDetailViewController::observeNotifications()
{
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    // Wraps a handler in the window check, so that one window's commands do not act on the panes
    // of another. Unlike observeOwnWindow it hands over the whole notification. A handler
    // registered directly on the centre, as the two below are, runs for all windows.
    const auto on = [this, nc](const char *name, std::function<void(const Notification &)> f) {
        nc->addObserver(this, QString::fromLatin1(name), nullptr,
                        [this, f = std::move(f)](const Notification &n) {
                            if (ownWindow(n))
                                f(n);
                        });
    };
    // The theme changes in every window at once.
    nc->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                    [this](const Notification &) { refreshTheme(); });
    // The library took in new documents (a scan after the document drive brought files, an
    // import): a missing document that has come opens where its notice stood.
    nc->addObserver(this, QStringLiteral("RefreshHomeWebView"), nullptr,
                    [this](const Notification &) { openArrivedDocument(); });
    on("ActiveBookViewController", [this](const Notification &n) { activeBookViewController(n); });
    on("DismissPopover", [this](const Notification &) { dismissPopover(); });
    on("EscapeCommand", [this](const Notification &) { escapeCommand(); });
    on("ChangeCurrentTopic", [this](const Notification &n) { changeCurrentTopic(n.userInfo); });
    on("SwitchNoteLine", [this](const Notification &n) { switchNoteLine(n.userInfo); });
    on("RefreshCurrentTopic", [this](const Notification &n) {
        // The entries are copied into the timer's closure, since the notification itself is not
        // kept for the 200 milliseconds. With the pane as the timer's context, Qt drops the call
        // if the pane is destroyed before then.
        const QVariantMap info = n.userInfo;
        // Each notification schedules its own call.
        QTimer::singleShot(200, this, [this, info] { delaySwitchTopic(info); });
    });
    on("EditTagOfNote", [this](const Notification &n) { editTagOfNote(n.userInfo); });
    on("ShowBar", [this](const Notification &n) {
        // A notification without a show entry reads as false.
        showBar(n.userInfo.value(QStringLiteral("show")).toBool());
    });
    on("RefreshStatusView", [this](const Notification &) { refreshStatusView(); });
    on("ApplePencilDirty", [this](const Notification &) { cancelPalette(); });
    on("iCloudManage", [this](const Notification &) { iCloudManage(); });
    on("RefreshBookStyleDialog", [this](const Notification &) { dismissPopover(); });
    observePackageNotifications();
    observePickerNotifications();
    registerAnnotationServices();
    observeSearchNotifications();
    observeExportNotifications();
    observePopoverNotifications();
}

void QlUIDetailViewController::escapeCommand()
{
    dismissPopover();
    m_noteLine->closePopover();
    // The pen palette is a panel over the pages like the popovers.
    cancelPalette();
}

// Handles the search field's Escape, Return in the contents table, presses that change the active
// view, dragging of a split and the root's resizing. Returning true keeps the event from the
// widget; whatever is not taken here goes to the base class.
bool QlUIDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The window leaves the keys of a field that has them, so Escape in the search field did
    // nothing. Leaving the field first, the key goes on to the window, whose Escape closes what
    // lies over the pages, then the search docked beside them.
    if (watched == m_searchBar && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Just the bare key counts, not a combination with modifiers. The method returns false in
        // any case, so the key still continues on its way.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
            && m_searchBar->hasFocus())
            m_searchBar->clearFocus();
        return false;
    }
    if (watched == m_contentsTable && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex entry = m_contentsTable->currentIndex();
        // The keypad modifier is masked out because the Enter key of the number pad carries it;
        // any other modifier leaves the key to the table. An entry with internal id 0 is left to
        // the table too.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier) && m_active && entry.isValid()
            && entry.internalId() != 0) {
            // The internal id holds the section plus one, which keeps 0 free. An entry with id 3
            // in row 5 is row 5 of section 2.
            m_active->selectTocRowInSection(int(entry.internalId()) - 1, entry.row());
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // A press in a view (or on its dimming) makes it the active one.
        for (const ViewSlot &slot : std::as_const(m_views)) {
            if ((watched == slot.shadow || watched == slot.view->view())
                && slot.view != m_active) {
                // The change goes through the notification rather than a direct call, so that this
                // pane's own handler and any other listener in the window learn of it in the same
                // way.
                post(QStringLiteral("ActiveBookViewController"),
                     {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(slot.view)}});
                // A press on the dimming is used up by activating the view. A press on the view
                // itself goes on, so the same click also acts on the page.
                return watched == slot.shadow;
            }
        }
        if (watched == m_root && m_views.size() >= 2) {
            auto *e = static_cast<QMouseEvent *>(event);
            // The press is taken only if it is over a split and a drag really began; otherwise it
            // goes on as an ordinary press on the root.
            if (isOverSplit(e->position()) && beginSplitDrag(e->position()))
                return true;
        }
    } else if (watched == m_root && m_dragIndex > 0) {
        // Qt keeps sending mouse moves to the widget that took the press until the button is
        // released. Watching the root is therefore enough, even while the pointer is over a page.
        if (event->type() == QEvent::MouseMove) {
            moveSplitDrag(static_cast<QMouseEvent *>(event)->position());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            endSplitDrag();
            return true;
        }
    } else if (watched == m_root && event->type() == QEvent::Resize) {
        viewWillLayoutSubviews();
    }
    return QlDocumentPane::eventFilter(watched, event);
}

// ---- The shell's pane interface ----

QObject *QlUIDetailViewController::currentBookViewController() const
{
    return m_active;
}

QVariantMap QlUIDetailViewController::selectionData() const
{
    return m_active ? m_active->selectionDataDictionary() : QVariantMap();
}

void QlUIDetailViewController::refreshNotelineAsync(const QVariantMap &params, double seconds)
{
    if (m_active)
        m_active->refreshNotelineAsync(params, seconds);
}

// The two popups are made on first use and live as long as the pane.
QObject *QlUIDetailViewController::suggestionController() const
{
    // A const getter that fills its cache, hence the const_cast for the maker, which needs a pane
    // it can change. While no maker is installed it returns null and stores nothing, so a maker
    // installed later is still picked up by the next call.
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    if (!m_suggestionController && makers.suggestionController)
        m_suggestionController = makers.suggestionController(const_cast<QlUIDetailViewController *>(this));
    return m_suggestionController;
}

QObject *QlUIDetailViewController::hashtagController() const
{
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    if (!m_hashtagController && makers.hashtagController)
        m_hashtagController = makers.hashtagController(const_cast<QlUIDetailViewController *>(this));
    return m_hashtagController;
}

bool QlUIDetailViewController::noteEditorOpen() const
{
    return m_noteLine->noteEditorOpen();
}

QString QlUIDetailViewController::sideNoteEditorNoteId() const
{
    // Each link of the chain may be missing: no editor open, an editor view of another class, no
    // card in it, no notes on the card, or a null first note. All of these give an empty string.
    auto *editor = noteEditorOpen() ? qobject_cast<NoteEditView *>(sideNoteEditView()) : nullptr;
    const NoteCardView *card = editor ? editor->noteEditor() : nullptr;
    const QList<QlBookNote *> notes = card ? card->notes() : QList<QlBookNote *>();
    return notes.isEmpty() || !notes.front() ? QString() : notes.front()->noteid();
}

QStringList QlUIDetailViewController::sideNoteEditorNoteIds() const
{
    auto *editor = noteEditorOpen() ? qobject_cast<NoteEditView *>(sideNoteEditView()) : nullptr;
    const NoteCardView *card = editor ? editor->noteEditor() : nullptr;
    // Ids come in the card's order. Null notes are skipped, so the list can be shorter than the
    // card's and positions in the two need not match.
    QStringList ids;
    if (card)
        for (QlBookNote *note : card->notes())
            if (note)
                ids << note->noteid();
    return ids;
}

bool QlUIDetailViewController::sideNoteEditorInBookView() const
{
    auto *editor = noteEditorOpen() ? qobject_cast<NoteEditView *>(sideNoteEditView()) : nullptr;
    return editor && editor->bookViewMode();
}

void QlUIDetailViewController::refreshSideNoteEditor()
{
    auto *editor = noteEditorOpen() ? qobject_cast<NoteEditView *>(sideNoteEditView()) : nullptr;
    if (NoteCardView *card = editor ? editor->noteEditor() : nullptr)
        card->refresh();
}

void QlUIDetailViewController::saveSideNoteEditorProgress()
{
    if (auto *editor = noteEditorOpen() ? qobject_cast<NoteEditView *>(sideNoteEditView()) : nullptr)
        editor->saveProgress();
}

void QlUIDetailViewController::endSideNoteEdit()
{
    if (m_noteLine)
        m_noteLine->endFootNoteEditing();
}

void QlUIDetailViewController::startSideNoteComment(const QString &noteid)
{
    if (m_noteLine)
        m_noteLine->startNoteEditing(noteid);
}

QString QlUIDetailViewController::sideNoteEditingNoteId() const
{
    return m_noteLine ? m_noteLine->editingFootNoteNoteId() : QString();
}

QString QlUIDetailViewController::sideNoteEditorFirstNoteId() const
{
    return m_noteLine ? m_noteLine->noteEditorFirstNoteId() : QString();
}

bool QlUIDetailViewController::linkPopupOpen() const
{
    return m_noteLine->linkPopupOpen();
}

int QlUIDetailViewController::reviewMode() const
{
    return m_noteLine->reviewMode();
}

void QlUIDetailViewController::setHandoffBookLocation(const QString &bookmd5, int page,
                                                      double percent, const QString &mark)
{
    // The place is kept by document until it is wanted, and a second one for the same document
    // replaces the first. Only the page, the share and the mark are set; the other fields keep
    // their defaults.
    BookLocation l;
    l.currpage = page;
    l.currpagepercent = percent;
    l.currpagemark = mark;
    m_handoff.insert(bookmd5, l);
}

QString QlUIDetailViewController::currentDocumentMd5() const
{
    // Empty unless a document is really open. currentBookMd5 further down has no such condition
    // and asks the view a different question, so the two are not interchangeable.
    return m_active && m_active->isOpen() ? m_active->currBookMd5Real() : QString();
}

QString QlUIDetailViewController::currentDocumentPath() const
{
    return m_active && m_active->isOpen() ? m_active->pdfPath() : QString();
}

QString QlUIDetailViewController::currentDocumentTopicId() const
{
    return m_active ? m_active->currTopicId() : QString();
}

bool QlUIDetailViewController::currentDocumentIsEpub() const
{
    return m_active && m_active->isEpubOpen();
}

QWidget *QlUIDetailViewController::currentEpubPageView() const
{
    // Null both for another kind of document and for an EPUB that has no page view at the moment.
    ReaderEpubPage *page = m_active && m_active->isEpubOpen() ? m_active->epubPage() : nullptr;
    return page ? page->widget() : nullptr;
}

void QlUIDetailViewController::setPageAtIndex(int index)
{
    if (m_active && m_active->isOpen())
        m_active->setPageAtIndex(index);
}

void QlUIDetailViewController::openEpubPage(int page, double percent)
{
    // Ignored unless an EPUB is open, just as openPdfPage is ignored without a PDF; a caller gets
    // no sign that nothing happened.
    if (m_active && m_active->isEpubOpen())
        m_active->openLinkWithEpubPageNo(page, percent);
}

void QlUIDetailViewController::openEpubSearchHit(int page, double percent, const QString &hitText, int hitRank)
{
    if (m_active && m_active->isEpubOpen())
        m_active->openLinkWithEpubPageNo(page, percent, hitText, hitRank);
}

void QlUIDetailViewController::openPdfPage(int page, const QRectF &rect)
{
    if (m_active && m_active->pdfHandle() != 0)
        m_active->openLinkWithPdfPageNoRect(page, rect);
}

void QlUIDetailViewController::setTempReviewNoteIds(const QStringList &noteIds)
{
    m_noteLine->setTempReviewNoteIds(noteIds);
}

double QlUIDetailViewController::navigationHeight() const
{
    return m_navigationBar->height();
}

bool QlUIDetailViewController::hasPdf() const
{
    // A handle of 0 stands for no PDF.
    return m_active && m_active->pdfHandle() != 0;
}

// A pane showing no document keeps its commands: only a document's reader can refuse notes.
bool QlUIDetailViewController::noteEditable(const QString &noteid) const
{
    return !m_active || m_active->isNoteEditable(noteid);
}

bool QlUIDetailViewController::epubOpen() const
{
    return m_active && m_active->isEpubOpen();
}

BoardDocumentPane::DocumentKind QlUIDetailViewController::documentKind() const
{
    // The order decides when several apply: a view with a video is reported as Video before EPUB
    // or PDF is considered. A view with none of the three is None, the same as no view at all.
    if (!m_active)
        return DocumentKind::None;
    if (m_active->videoBookView())
        return DocumentKind::Video;
    if (m_active->isEpubOpen())
        return DocumentKind::Epub;
    return hasPdf() ? DocumentKind::Pdf : DocumentKind::None;
}

bool QlUIDetailViewController::videoPlaying() const
{
    ReaderVideoView *video = m_active ? m_active->videoBookView() : nullptr;
    return video && video->isPlaying();
}

void QlUIDetailViewController::playVideo()
{
    if (ReaderVideoView *video = m_active ? m_active->videoBookView() : nullptr)
        video->playVideo();
}

int QlUIDetailViewController::highlightMode() const
{
    return m_active ? m_active->highlightMode() : 0;
}

void QlUIDetailViewController::setHighlightMode(int mode)
{
    // All views of a split get the mode, while highlightMode reads the active one only.
    for (const ViewSlot &slot : std::as_const(m_views))
        slot.view->setHighlightMode(mode);
}

void QlUIDetailViewController::capHighlightMode(int most)
{
    // Lowers but does not raise: with a limit of 2, views in modes 1 and 3 end up in 1 and 2.
    for (const ViewSlot &slot : std::as_const(m_views))
        if (slot.view->highlightMode() > most)
            slot.view->setHighlightMode(most);
}

QString QlUIDetailViewController::currentBookMd5() const
{
    return m_active ? m_active->currentBookMd5() : QString();
}

QVariantMap QlUIDetailViewController::currentLocation() const
{
    // The front view's place, for the window's activity: without it a window restored from its
    // activity would open the document at its first page.
    QVariantMap place;
    if (!m_active || !m_active->currBookLocation())
        return place;
    const BookLocation &location = *m_active->currBookLocation();
    // The test is for a missing value, not for zero, so page 0 is still recorded. Parts that are
    // unknown are left out of the map, which lets a reader tell them from real values.
    if (!location.currpage.isNull())
        place.insert(QStringLiteral("page"), location.currpage);
    if (!location.currpagepercent.isNull())
        place.insert(QStringLiteral("percent"), location.currpagepercent);
    // An EPUB's screen by its words: restored at another width the share of the chapter
    // starts another screen.
    if (!location.currpagemark.isEmpty())
        place.insert(QStringLiteral("mark"), location.currpagemark);
    return place;
}

QString QlUIDetailViewController::focusNoteId() const
{
    return m_active ? m_active->focusNoteId() : QString();
}

void QlUIDetailViewController::closeHighlightEdit()
{
    for (const ViewSlot &slot : std::as_const(m_views))
        slot.view->closeHighlightEdit(false);
}

void QlUIDetailViewController::closeBook()
{
    // Leaving the notebook: the place left joins the history, one view, the active one,
    // closes its document, and the reading modes end with it: recall mode and editing the
    // file's pages would otherwise greet the next notebook.
    if (m_active) {
        // Has to happen while the document is still open, since the place is taken from it.
        m_active->addCurrToAnchorHistory();
        m_active->setFiltedUserIdLst(std::nullopt); // the users singled out were this notebook's
    }
    // The flag covers both the reduction to one view and the closing of its document, and is
    // lowered again right after. A return added between the two assignments would leave it set for
    // the next notebook.
    m_disableSaveBookViewStatus = true;
    setMultiViewCount(1);
    // Tested again because setMultiViewCount has just changed the set of views.
    if (m_active) {
        m_active->closeBook();
        m_active->setBlurMode(false);
    }
    m_disableSaveBookViewStatus = false;
    if (m_pdfEditMode)
        setPdfEditMode(false);
    clearPdfApiCache();
}

void QlUIDetailViewController::clearSideNotesImages()
{
    if (m_noteLine)
        m_noteLine->clearImageCache();
}

void QlUIDetailViewController::resetForNotebook()
{
    // What belongs to the notebook before must not carry over: neither its search text nor its
    // cached PDF data.
    m_searchBar->clear();
    clearPdfApiCache();
}

// ---- Makers ----

void installDocumentPaneMakers()
{
    // The owner becomes the pane's QObject parent, so the pane is deleted along with it unless it
    // is deleted earlier.
    QlPaneFactory::makers().documentPane = [](UIKitBridgeAppDelegate *owner) -> QlDocumentPane * {
        return new QlUIDetailViewController(owner);
    };
    ReaderHosts &hosts = ReaderHosts::shared();
    // A document view's pane: the pane that holds it.
    hosts.documentPane = [](const QObject *reader) -> ReaderDocumentPane * {
        // The search starts at the reader's parent and climbs until it meets a pane of this class.
        // A null reader, or one that is not held by such a pane, gives null.
        for (QObject *o = reader ? reader->parent() : nullptr; o; o = o->parent()) {
            if (auto *pane = qobject_cast<QlUIDetailViewController *>(o))
                return pane;
        }
        return nullptr;
    };
    // The same climb, but the answer is the pane's own current view. In a split that can be a
    // different reader from the one that was passed in.
    hosts.mainReader = [](const QObject *reader) -> BookViewController * {
        for (QObject *o = reader ? reader->parent() : nullptr; o; o = o->parent()) {
            if (auto *pane = qobject_cast<QlUIDetailViewController *>(o))
                return pane->fBookViewController();
        }
        return nullptr;
    };
}
