// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"

#include <pageview/PageEditHosts.h>
#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <app/ui/QlMenuCommands.h>
#include <db/QlModelTool.h>
#include <editor/NotePasteboard.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <mindmap/NodePainter.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/ObjectId.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <platform/web/WebBrowsing.h>
#include <reader/BookViewController.h>
#include <sidenotes/NoteLineListing.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/StripTabBar.h>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QWidget>

using Autoresize::Flag;

NotebookPaneBoard::~NotebookPaneBoard() = default;

// Lets board() hand out a pointer that is not null, so the forwarding methods below need no check
// of their own. The object is built on the first call and has one address for the life of the
// program, which is how setTopicFocusNoteId() recognises it: by comparing pointers.
NotebookPaneBoard *NotebookPaneBoard::standIn()
{
    static NotebookPaneBoard none;
    return &none;
}

using mindmap::MindMapCanvas;
using mindmap::MindMapScrollView;

namespace {

// Looked up again at each call, so a delegate that appears later is picked up. The standard
// defaults serve both when there is no delegate and when the delegate has no defaults.
UserDefaults *paneDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

// The side-notes column lists what the window's notebook pane lists.
void installSideNotesLookup()
{
    // The hooks serve the whole process while this function runs for each pane built, so the flag
    // lets only the first pane install them. The lambdas capture no pane: they find one from the
    // view at call time, and so may outlive the pane that installed them.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The pane is a child controller of its window's board.
    const auto paneOf = [](const QWidget *view) -> NoteSearchViewController * {
        // From the view to its window, from the window to its board, and from the board to the
        // pane; a gap at any step ends in null. Only direct children are searched, so a pane
        // nested deeper under the board is not taken for the window's own.
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *window = CheckNotify::windowOfView(view);
        QlStudyBoard *board = app && window ? app->zizidozevuController(window) : nullptr;
        return board ? board->findChild<NoteSearchViewController *>(QString(),
                                                                    Qt::FindDirectChildrenOnly)
                     : nullptr;
    };
    NoteLineListing::setNotebookPaneLookup([paneOf](const QWidget *view) {
        // With no pane the lists go back as they were constructed. Only a found pane sets
        // available, which lets the caller tell a pane with an empty notebook from no pane at all.
        NoteLineListing::NotebookPaneLists lists;
        NoteSearchViewController *pane = paneOf(view);
        if (!pane)
            return lists;
        lists.topicList = pane->topicList();
        lists.currTopic = pane->currTopic();
        lists.available = true;
        return lists;
    });
    // The note commented inline beside the page.
    NoteLineListing::setNotebookPaneEditingNoteHook([paneOf](const QWidget *view, QlBookNote *note) {
        // The pane is looked up anew for each note, so the call lands in the window that shows the
        // view. Without a pane there the note is dropped.
        if (NoteSearchViewController *pane = paneOf(view))
            pane->setEditingFootNote(note);
    });
}

// The map nodes of child maps ask the pane of their own window for thumbnails.
class PaneDraftImages final : public mindmap::DraftImageSource
{
public:
    QImage queryDraftImage(const QString &noteid, const QSize &size,
                           std::weak_ptr<mindmap::TileInvalidator> view) override
    {
        // The request names the map view that asks, not a pane, so the panes are searched for the
        // one whose tiled view owns that invalidator. Panes without a map, or whose map has no
        // tiled view yet, are passed over.
        for (NoteSearchViewController *pane : panes()) {
            MindMapScrollView *map = pane->noteMindMap();
            mindmap::MindMapTiledViewCV *tiled =
                map && map->mindmapView() ? map->mindmapView()->tiledView() : nullptr;
            // Two owning pointers are the same when neither orders before the other. This compares
            // ownership without locking, so it also works if the view has expired meanwhile. With
            // only one of the two tests, some foreign views would pass as a match, depending on
            // how the addresses happen to order.
            if (!tiled || tiled->invalidator().owner_before(view) || view.owner_before(tiled->invalidator()))
                continue;
            // The callback may run after the map view is gone, so it holds only the weak pointer
            // and does nothing when the lock fails. The rectangle is given as origin and size:
            // from -1e7, 2e7 wide and high, it reaches to +1e7 on both axes and so covers the map
            // around its origin.
            return pane->queryDraftImage(noteid, QSizeF(size), [view] {
                if (std::shared_ptr<mindmap::TileInvalidator> v = view.lock())
                    v->invalidateMapRect(QRectF(-1e7, -1e7, 2e7, 2e7));
            });
        }
        return {};
    }
    // Plain pointers, so each pane must be in the list exactly as long as it lives: the
    // constructor adds it and the destructor takes it out. A function-local static is built on
    // first use and so does not depend on the order in which other statics start.
    static QList<NoteSearchViewController *> &panes()
    {
        static QList<NoteSearchViewController *> list;
        return list;
    }
};

} // namespace

// The order matters. loadView() makes the containers that viewDidLoad() fills, observe() comes
// after both because its handlers work on those widgets, and the event filter goes on last, so the
// resizing done while building does not set off a layout or an appearance pass.
NoteSearchViewController::NoteSearchViewController(QObject *parent)
    : QlUIViewController(parent)
{
    installSideNotesLookup();
    // One source serves all panes, since it keeps nothing but looks through the shared list. A
    // source installed by someone else is left in place. When the last pane goes the source may
    // stay: it then finds an empty list and answers with an empty image.
    if (PaneDraftImages::panes().isEmpty() && !mindmap::DraftImageSource::installed())
        mindmap::DraftImageSource::install(std::make_shared<PaneDraftImages>());
    PaneDraftImages::panes() << this;
    loadView();
    viewDidLoad();
    observe();
    view()->installEventFilter(this);
}

void NoteSearchViewController::checkMedia(const QString &noteid, const QString &hash)
{
    PageEditHosts::checkMediaHash(noteid, hash);
}

// Only a search bar event that searchBarEvent() claims is swallowed. The other branches merely
// react, then let the event go on to the base class and to the widget itself, so returning true
// from them would keep the widget from handling its own show or resize.
bool NoteSearchViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_searchBar && watched == m_searchBar.data() && searchBarEvent(event))
        return true;
    if (m_watchedBar && watched == m_watchedBar.data()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            // Put off rather than run here: the filter sees the event before the bar has handled
            // it, and a layout from inside a move or resize could set off further ones.
            DelayedCall::perform(this, QStringLiteral("layout"), 0, [this] { viewWillLayoutSubviews(); });
            break;
        default:
            break;
        }
    }
    if (watched == view()) {
        switch (event->type()) {
        case QEvent::Show:
            // Before its first paint: the looks asked for while the pane was out of sight.
            if (m_uiStatusPending)
                updateUIStatus();
            // Both appearance steps run back to back, before the widget handles the show event, so
            // viewDidAppear() cannot count on the pane having been painted. On hiding, this filter
            // calls only viewDidDisappear().
            viewWillAppear();
            viewDidAppear();
            break;
        case QEvent::Hide:
            viewDidDisappear();
            break;
        case QEvent::Resize:
            // The containers follow through their masks; the pass sets the rest.
            DelayedCall::perform(this, QStringLiteral("layout"), 0, [this] { viewWillLayoutSubviews(); });
            break;
        default:
            break;
        }
    }
    return QlUIViewController::eventFilter(watched, event);
}

NoteSearchViewController::~NoteSearchViewController()
{
    // Nothing deferred of the pane may run once it is gone.
    DelayedCall::cancelAll(this);
    // The handlers registered in observe() capture this as a plain pointer, so a notification
    // posted after this point must not find them.
    NotificationCenter::defaultCenter()->removeObserver(this);
    PaneDraftImages::panes().removeAll(this);
    dismissPanePopover(false);
    // The bubble may have the board's view as its host instead of the pane's, so it would not go
    // down with the pane's own widgets. A bubble already destroyed reads as null here, and
    // deleting null does nothing.
    delete m_bookToolTip.data();
    delete m_cacheView.data();
    // The progress display is detached first: its was-hidden report would reach a pane that
    // is going.
    if (PageProgressHUD *display = m_hud) {
        display->setWasHidden({});
        delete display;
    }
}

// The parent owns the new widget. The frame is rounded to whole pixels. Stacking follows creation:
// among siblings a later view lies above an earlier one, so the order of calls in loadView() is
// part of the layout.
QWidget *NoteSearchViewController::makeView(QWidget *parent, const QString &name, const QRectF &frame)
{
    auto *view = new QWidget(parent);
    view->setObjectName(name);
    view->setGeometry(frame.toRect());
    return view;
}

// No title is set here, so until a caller gives one the accessible name is what tells a screen
// reader what the button does. The font is a default that callers may replace, as the focus
// buttons do.
Button *NoteSearchViewController::makeButton(QWidget *parent, const QString &name,
                                             const QRectF &frame, const QString &accessible)
{
    auto *button = new Button(parent);
    button->setObjectName(name);
    button->setGeometry(frame.toRect());
    button->setAccessibleName(accessible);
    button->setTitleFont(nbpane::paneFont(15));
    return button;
}

// Frames are written for a root of 650 by 850, and the masks carry them over to the real size.
// They have to agree with one another: the search bar's 40 and the container's 810 make up the
// 850. Change one number and its neighbours must follow.
void NoteSearchViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("noteSearchView"));
    root->resize(650, 850);
    setView(root);
    m_searchBarBackView = makeView(root, QStringLiteral("searchBarBackView"), {0, 0, 650, 40});
    Autoresize::setMask(m_searchBarBackView, Flag::FlexibleWidth | Flag::FlexibleBottomMargin);
    m_containerView = makeView(root, QStringLiteral("containerView"), {0, 40, 650, 810});
    Autoresize::setMask(m_containerView, Flag::FlexibleWidth | Flag::FlexibleHeight);
    // The focus bar lies above both note containers, the map above the outline.
    m_outlineContainer = makeView(m_containerView, QStringLiteral("outlineContainer"), {0, 0, 650, 740});
    m_mindmapContainer = makeView(m_containerView, QStringLiteral("mindmapContainer"), {0, 0, 650, 740});
    for (QWidget *c : {m_outlineContainer, m_mindmapContainer})
        Autoresize::setMask(c, Flag::FlexibleWidth | Flag::FlexibleHeight);
    // Made after the outline and map containers, which is what puts it on top of them: Qt draws
    // later siblings over earlier ones.
    m_focusContainer = makeView(m_containerView, QStringLiteral("focusContainer"), {0, 0, 650, 90});
    Autoresize::setMask(m_focusContainer, Flag::FlexibleWidth);
    m_focusContainer->hide();

    // Flexible left and top margins hold a view at its distance from the right and bottom edges.
    // The select-all button at 590 with width 50 ends 10 short of the 650-wide container; widened
    // to 800, it moves to 740 and is still 10 from the edge.
    const auto floating = Flag::FlexibleLeftMargin | Flag::FlexibleTopMargin;
    // The backgrounds are made before the buttons that share their frames, so each button lies
    // above its background and gets the clicks. Creating one after its button would cover the
    // button.
    m_shiftBack = makeView(m_mindmapContainer, QStringLiteral("shiftBack"), {0, 666, 50, 50});
    Autoresize::setMask(m_shiftBack, Flag::FlexibleTopMargin);
    m_selallBack = makeView(m_outlineContainer, QStringLiteral("selallBack"), {590, 666, 50, 50});
    m_snippetBack = makeView(m_mindmapContainer, QStringLiteral("snippetBack"), {580, 666, 50, 50});
    m_dragBack = makeView(m_mindmapContainer, QStringLiteral("dragBack"), {580, 666, 50, 50});
    m_arrangeBack = makeView(m_mindmapContainer, QStringLiteral("arrangeBack"), {5, 666, 50, 50});
    for (QWidget *b : {m_selallBack, m_snippetBack, m_dragBack})
        Autoresize::setMask(b, floating);
    // The hidden-notes button keeps to the map's left edge, where it starts: a flexible left
    // margin would carry it off the pane as the map narrows.
    const auto keepLeft = Flag::FlexibleRightMargin | Flag::FlexibleTopMargin;
    Autoresize::setMask(m_arrangeBack, keepLeft);
    m_emptyBtn = makeButton(m_mindmapContainer, QStringLiteral("emptyBtn"), {0, 666, 50, 50}, tr("Empty"));
    Autoresize::setMask(m_emptyBtn, Flag::FlexibleTopMargin);
    m_selallBtn = makeButton(m_outlineContainer, QStringLiteral("selallBtn"), {590, 666, 50, 50},
                             tr("Select all"));
    m_snippetBtn = makeButton(m_mindmapContainer, QStringLiteral("snippetBtn"), {580, 666, 50, 50},
                              tr("Select notes"));
    m_dragBtn = makeButton(m_mindmapContainer, QStringLiteral("dragBtn"), {580, 666, 50, 50},
                           tr("Drag and drop"));
    m_arrangeBtn = makeButton(m_mindmapContainer, QStringLiteral("arrangeBtn"), {5, 666, 50, 50},
                              tr("Hidden notes"));
    for (QWidget *b : {static_cast<QWidget *>(m_selallBtn), static_cast<QWidget *>(m_snippetBtn),
                       static_cast<QWidget *>(m_dragBtn)})
        Autoresize::setMask(b, floating);
    Autoresize::setMask(m_arrangeBtn, keepLeft);
    connect(m_snippetBtn, &QAbstractButton::clicked, this, [this] { edit(); });
    connect(m_selallBtn, &QAbstractButton::clicked, this, [this] { selall(); });
    connect(m_emptyBtn, &QAbstractButton::clicked, this, [this] { empty(); });
    connect(m_arrangeBtn, &QAbstractButton::clicked, this, [this] { viewHidden(); });
    // A tap switches node dragging; a long press opens the mode menu, once per press.
    m_dragBtn->setAutoRepeat(false);
    // Letting go after a long press still emits clicked, so the longPressed mark is what keeps the
    // tap action from running on top of the menu. It is cleared here so that the next tap counts
    // again.
    connect(m_dragBtn, &QAbstractButton::clicked, this, [this] {
        if (!m_dragBtn->property("longPressed").toBool())
            dragdrop();
        m_dragBtn->setProperty("longPressed", false);
    });
    // The mark is cleared on press as well, because a press released outside the button emits no
    // clicked and would leave it set. Releasing does not cancel the 500 ms call; the isDown() test
    // sorts that out: a tap of 200 ms finds the button up and opens no menu.
    connect(m_dragBtn, &QAbstractButton::pressed, this, [this] {
        m_dragBtn->setProperty("longPressed", false);
        DelayedCall::perform(this, QStringLiteral("dragLongPress"), 500, [this] {
            if (!m_dragBtn->isDown())
                return;
            m_dragBtn->setProperty("longPressed", true);
            refreshDragMenu(true);
        });
    });
    // With a mouse, a right-click opens the mode menu too.
    m_dragBtn->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_dragBtn, &QWidget::customContextMenuRequested, this, [this] { refreshDragMenu(true); });

    // Centred in the 650-wide map: 175 + 300 + 175. The label inside is centred the same way, 70 +
    // 160 + 70 = 300. Being transparent to the mouse, the holder and its label let clicks and
    // drags through to the map below.
    m_floatHolder = makeView(m_mindmapContainer, QStringLiteral("floatHolder"), {175, 80, 300, 32});
    m_floatHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_floatBtnView = new QLabel(tr("FloatMindNote"), m_floatHolder);
    m_floatBtnView->setObjectName(QStringLiteral("floatBtnView"));
    m_floatBtnView->setGeometry(70, 0, 160, 32);
    m_tooltipView = new QLabel(tr("AddChildMindNote"), m_mindmapContainer);
    m_tooltipView->setObjectName(QStringLiteral("tooltipView"));
    m_tooltipView->setGeometry(275, 117, 100, 24);
    // One loop styles both hints: the float label in bold 17 point with rounded corners, the other
    // in plain 14 point with square ones. The colours are fixed and not taken from the theme; an
    // alpha of 204 out of 255 is 80 percent opaque.
    for (QLabel *l : {m_floatBtnView, m_tooltipView}) {
        l->setAlignment(Qt::AlignCenter);
        QFont f = l->font();
        f.setBold(l == m_floatBtnView);
        f.setPointSizeF(l == m_floatBtnView ? 17 : 14);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: white; background: rgba(51,51,51,204); border-radius: %1px;")
                             .arg(l == m_floatBtnView ? 15 : 0));
        l->hide();
    }
    m_topicLabel = new QLabel(root);
    m_topicLabel->setObjectName(QStringLiteral("topicLabel"));
    m_topicLabel->setGeometry(215, 0, 220, 40);
    m_topicLabel->setAlignment(Qt::AlignCenter);
    m_topicLabel->hide();
    // The last pixel row of the 90-high focus bar: top 89, height 1. The flexible top margin keeps
    // it on the lower edge when the bar's height changes.
    m_focusContainerBorder = makeView(m_focusContainer, QStringLiteral("focusContainerBorder"), {0, 89, 650, 1});
    Autoresize::setMask(m_focusContainerBorder, Flag::FlexibleWidth | Flag::FlexibleTopMargin);
    // Drawn from the start, as a theme change draws it: a start showed no line under the focus
    // bar until the colours were switched.
    nbpane::paintView(m_focusContainerBorder, nbpane::themeColor(QlTheme::Role::BookHeader));
    m_focusExportButton = makeButton(m_focusContainer, QStringLiteral("focusExportButton"),
                                     {570, 30, 70, 60}, tr("Export the focus"));
    m_focusExportButton->setTitleFont(nbpane::paneFont(16));
    Autoresize::setMask(m_focusExportButton, Flag::FlexibleLeftMargin | Flag::FlexibleHeight);
    connect(m_focusExportButton, &QAbstractButton::clicked, this, [this] { focusExport(m_focusExportButton); });
    m_focusButton = makeButton(m_focusContainer, QStringLiteral("focusButton"), {0, 30, 600, 60},
                               tr("Focus"));
    m_focusButton->setTitleFont(nbpane::paneFont(20));
    Autoresize::setMask(m_focusButton, Flag::FlexibleWidth | Flag::FlexibleHeight);
    connect(m_focusButton, &QAbstractButton::clicked, this, [this] { focusClick(m_focusButton); });
    // Index 0 is the root button, 60 wide at the left edge. The others are 80 wide with a step of
    // 90, which leaves gaps of 10: number 1 starts at 70, number 2 at 160 and number 9 at 790,
    // already outside the 650-wide start frame.
    for (int i = 0; i < 10; ++i) {
        const QRectF frame = i == 0 ? QRectF(0, 0, 60, 30) : QRectF(70 + 90.0 * (i - 1), 0, 80, 30);
        Button *b = makeButton(m_focusContainer, QStringLiteral("focusAncestorButton%1").arg(i), frame,
                               i == 0 ? tr("Root Space") : tr("Ancestor %1").arg(i));
        b->setTitleFont(nbpane::paneFont(i == 0 ? 14 : 12));
        b->setProperty("tag", i);
        // The level is read from the tag at the moment of the click, not captured when connecting,
        // so the tag must stay the index that focusAncestorClick() expects.
        connect(b, &QAbstractButton::clicked, this, [this, b] { focusAncestorClick(b->property("tag").toInt()); });
        m_focusAncestor[i] = b;
    }
}

// Runs once, after loadView(), because it hangs further widgets on the containers made there. The
// stored view mode is read before the closing updateUIStatus(), so the first status pass already
// works with the user's choice.
void NoteSearchViewController::viewDidLoad()
{
    // Parked just above the visible area, from -50 to 0, as well as hidden. The cast is needed
    // because the width is an int, and a braced list does not allow an int variable to turn into a
    // double silently.
    m_statusView = makeView(view(), QStringLiteral("statusView"), {0, -50, double(view()->width()), 50});
    Autoresize::setMask(m_statusView, Flag::FlexibleWidth);
    m_statusView->setAutoFillBackground(true);
    m_statusView->hide();
    // Over the map and under the button: shown with the button, laid out with it.
    m_ideaBand = makeView(m_containerView, QStringLiteral("ideaBand"), {0, 0, 0, 0});
    m_ideaBand->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ideaBand->hide();
    m_ideaBandLine = makeView(m_ideaBand, QStringLiteral("ideaBandLine"), {0, 0, 0, 1});
    m_ideaButton = makeButton(m_containerView, QStringLiteral("ideaButton"), {0, 0, 44, 40}, tr("Idea box"));
    m_ideaButton->setTitleFont(nbpane::paneFont(13));
    connect(m_ideaButton, &QAbstractButton::clicked, this, [this] { openIdea(m_ideaButton); });
    m_ideaButton->hide();
    // The strip gets no room in the layout: its tabs are the handles of the spaces.
    m_mapsTabBar = new StripTabBar(m_containerView);
    m_mapsTabBar->setObjectName(QStringLiteral("mapsTabBar"));
    m_mapsTabBar->setTabBarDelegeate(this);
    m_mapsTabBar->setGeometry(0, 0, 0, 0);
    m_mapsTabBar->hide();
    m_tapG = new TapGestureRecognizer(this);
    // The pane can refuse a tap before it begins, through gestureRecognizerShouldBegin(). Of the
    // states reported afterwards only Ended is acted on, so the recognizer's other reports do not
    // run handleTap().
    m_tapG->setShouldBegin([this](GestureRecognizer *g) { return gestureRecognizerShouldBegin(g); });
    connect(m_tapG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleTap(g);
    });
    GestureRouter::routerForView(view())->addGestureRecognizer(m_tapG);
    m_lastUpdateFocusDate = QDateTime::currentDateTimeUtc().addSecs(-1);
    m_draftUpdateTimeStamp = QDateTime::currentDateTimeUtc();
    m_focusExportButton->hide();
    // A stored side-by-side choice comes back at start-up (a narrow board shows one view all
    // the same); otherwise the stored single mode, and the map when nothing is stored.
    m_seg = storedMode();
    m_mixMode = paneDefaults()->boolForKey(QStringLiteral("NoteViewMixMode"));
    // m_seg keeps the single view even while both are shown side by side, so there is one to fall
    // back on. With nothing stored but the mix switch on, m_seg is the map and m_segHybrid is
    // HybridIndex; with a stored 0 and the switch off, both are OutlineIndex.
    m_segHybrid = m_mixMode ? HybridIndex : m_seg;
    m_insertBtn = makeButton(m_mindmapContainer, QStringLiteral("insertBtn"), {580, 666, 220, 44},
                             tr("Insert position"));
    Autoresize::setMask(m_insertBtn, Flag::FlexibleLeftMargin | Flag::FlexibleRightMargin |
                                         Flag::FlexibleTopMargin);
    m_insertBtn->hide();
    connect(m_insertBtn, &QAbstractButton::clicked, this, [this] { changeInsertPosition(m_insertBtn); });
    updateInsertButton();
    updateUIStatus();
}

// Read as an object, not as a number, because a missing value would read as 0 too, and 0 means the
// outline. A stored value that is not a number converts to 0 and so also gives the outline; any
// other number gives the map.
int NoteSearchViewController::storedMode() const
{
    const QVariant stored = paneDefaults()->objectForKey(QStringLiteral("NoteViewMode"));
    if (!stored.isValid() || stored.isNull())
        return MindMapIndex;
    return stored.toLongLong() != 0 ? MindMapIndex : OutlineIndex;
}

// No sender is named when registering, so notifications from other windows arrive here as well. A
// handler that should act for its own window only has to test own(n), either here or in the method
// it calls. The handlers capture this, and the destructor removes them.
void NoteSearchViewController::observe()
{
    NotificationCenter *c = NotificationCenter::defaultCenter();
    auto on = [this, c](const char *name, std::function<void(const Notification &)> fn) {
        c->addObserver(this, QString::fromLatin1(name), nullptr, std::move(fn));
    };
    on("RefreshMindMapColor", [this](const Notification &) { refreshMindMapColor(); });
    on("RefreshTextLinks", [this](const Notification &n) { refreshTextLinks(n); });
    on("FocusInPopupEdit", [this](const Notification &n) { focusInPopupEdit(n); });
    on("DismissPopover", [this](const Notification &n) {
        if (own(n))
            dismissPopover();
    });
    // Escape ends selecting first and then closes the pane's popover. edit() is also what the
    // select button calls, so it is run only while editing is on; without that test Escape could
    // start a selection.
    on("EscapeCommand", [this](const Notification &n) {
        if (!own(n))
            return;
        if (isEditing())
            edit();
        dismissPanePopover(false);
    });
    on("OpenBookDigestView", [this](const Notification &n) { openBookDigestView(n); });
    on("BookTopicSwitch", [this](const Notification &n) { bookTopicSwitch(n); });
    on("RefreshAfterDBChange", [this](const Notification &n) { refreshAfterDBChange(n); });
    // Once the whole step is undone or redone: each of its records tells of itself.
    on("RefreshAfterUndoRedo", [this](const Notification &) {
        DelayedCall::perform(this, QStringLiteral("leaveGoneSpace"), 0, [this] { leaveGoneSpace(); });
    });
    on("ReloadDigestNotes", [this](const Notification &n) { reloadDigestNotes(n); });
    on("RefreshTheme", [this](const Notification &) { refreshTheme(); });
    on("RefreshMap", [this](const Notification &n) { refreshMapNotification(n); });
    on("ToggleEditMode", [this](const Notification &n) { toggleEditMode(n); });
    on("SaveMindMapThumbnail", [this](const Notification &n) { saveMindMapThumbnail(n); });
    on("FocusSiblingList", [this](const Notification &n) { focusList(n); });
    on("ShowBookTips", [this](const Notification &n) { showBookTips(n); });
    on("ApplicationResignActive", [this](const Notification &) { saveScrollPos(); });
    // The application leaving the front lets go of the kept note view and the thumbnails.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            clearCache();
    });
    on("MindMapSelChanged", [this](const Notification &n) { mindMapSelChanged(n); });
    on("UpdateFromFocusChanged", [this](const Notification &n) { updateFromFocusChanged(&n); });
    // Whether the notification concerns this window is decided on arrival, but the work runs a
    // second later, when the focus may already be another one. A pane destroyed within that second
    // cancels the call in its destructor.
    on("SetFocusShortcut", [this](const Notification &n) {
        if (own(n))
            DelayedCall::perform(this, QStringLiteral("delaySetFocusShortcut"), 1000,
                                 [this] { delaySetFocusShortcut(); });
    });
    // Menu rows reach the pane only through these commands.
    QlMenuCommands::registerCommand(this, QStringLiteral("focusSiblingNote:"),
                                    [this](const QVariant &v) { focusSiblingNote(noteFromValue(v)); });
    QlMenuCommands::registerCommand(this, QStringLiteral("renameTab:"),
                                    [this](const QVariant &v) { renameTab(v.toUInt()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("deleteTab:"),
                                    [this](const QVariant &v) { deleteTab(v.toUInt()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("revertTab:"),
                                    [this](const QVariant &v) { revertTab(v.toUInt()); });
    // An empty id is a real choice: it passes a null note on, which leaves no note in focus. An id
    // that no longer finds its note, say because it was deleted while the menu was open, changes
    // nothing; without that test it would look like the empty choice and drop the current focus.
    QlMenuCommands::registerCommand(this, QStringLiteral("chooseSpace:"), [this](const QVariant &v) {
        dismissPanePopover(false);
        std::shared_ptr<QlModelTool> tool = modelTool();
        const QString id = v.toString();
        QlBookNote *note = tool && !id.isEmpty() ? tool->getNoteFromId(id) : nullptr;
        if (id.isEmpty() || note)
            changeFocusToNote(note);
    });
    on("UpdateInsertButton", [this](const Notification &) { updateInsertButton(); });
    on("InputSuggestion", [this](const Notification &n) { inputSuggestion(n); });
    on("ImportNotesFromEvernote", [this](const Notification &n) { importNotesFromEvernote(n); });
    on("EvernoteImportFinished", [this](const Notification &n) { evernoteImportFinished(n); });
    // Passes the address of the notification, which is good only during this call, so the method
    // must not keep it for later work. The menu command of the same name calls the method without
    // one.
    on("CreateNoteFromPDF", [this](const Notification &n) { createNoteFromPDF(&n); });
    // The text is the key the command is registered under, so its case and the colon at the end
    // are part of it.
    auto command = [this](const char *selector, std::function<void(const QVariant &)> fn) {
        QlMenuCommands::registerCommand(this, QString::fromLatin1(selector), std::move(fn));
    };
    command("changeInsertPositionMode:", [this](const QVariant &v) { changeInsertPositionMode(v); });
    // Does not call inputSuggestion() itself but posts the notification this pane observes above,
    // so a suggestion from the menu takes the same path as one from elsewhere. The userInfo entry
    // is present but null.
    command("inputSuggestion:", [this](const QVariant &v) {
        post(QStringLiteral("InputSuggestion"), {{QStringLiteral("text"), v.toString()}, {QStringLiteral("userInfo"), QVariant()}});
    });
    // The three commands share one method, and the first argument tells it where the question
    // comes from: 0 the title, 1 the emphasis, 2 the note.
    command("multiquestionfromtitle:", [this](const QVariant &v) { multiquestionFrom(0, notesFromValue(v)); });
    command("multiquestionfromemphasis:", [this](const QVariant &v) { multiquestionFrom(1, notesFromValue(v)); });
    command("multiquestionfromnote:", [this](const QVariant &v) { multiquestionFrom(2, notesFromValue(v)); });
    // The numbers 0 to 4 are the drag modes as setDragMode() knows them, so a new mode needs a
    // number of its own and these must not be renumbered on one side only.
    command("drag_linkone:", [this](const QVariant &) { setDragMode(0); });
    command("drag_link:", [this](const QVariant &) { setDragMode(1); });
    command("drag_copy:", [this](const QVariant &) { setDragMode(2); });
    command("drag_cut:", [this](const QVariant &) { setDragMode(3); });
    command("drag_reference:", [this](const QVariant &) { setDragMode(4); });
    command("dragoff:", [this](const QVariant &) { dragoff(); });
    command("sortRootByPage:", [this](const QVariant &) { sortRootByPage(); });
    command("sortRootByDate:", [this](const QVariant &) { sortRootByDate(); });
    command("expandAll:", [this](const QVariant &) { expandAll(); });
    command("collapseAll:", [this](const QVariant &) { collapseAll(); });
    command("arrangeMindmap:", [this](const QVariant &) { arrangeMindmap(); });
    command("zoomToFit:", [this](const QVariant &) { zoomToFit(); });
    command("toggleVerticalMindmap:", [this](const QVariant &) { toggleVerticalMindmap(); });
    command("toggleLinkComment:", [this](const QVariant &) { toggleLinkComment(); });
    command("snippet:", [this](const QVariant &) { snippet(); });
    command("snippetMindMap:", [this](const QVariant &) { snippetMindMap(); });
    command("importFromMindmap:", [this](const QVariant &) { importFromMindmap(); });
    command("importFromEvernote:", [this](const QVariant &) { importFromEvernote(); });
    command("CreateNoteFromTOC:", [this](const QVariant &) { createNoteFromTOC(); });
    command("CreateNoteFromPDF:", [this](const QVariant &) { createNoteFromPDF(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("addIdea:"), [this](const QVariant &) { addIdea(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("splitIdea:"), [this](const QVariant &) { splitIdea(); });
}

DigestTableView *NoteSearchViewController::noteTableView() const
{
    return m_table;
}

// May be null, so callers test it before use, as the thumbnail source above does.
MindMapScrollView *NoteSearchViewController::noteMindMap() const
{
    return m_map;
}

// ----- Whom the pane asks -----

QlWindow *NoteSearchViewController::window() const
{
    return CheckNotify::windowOfController(this);
}

// A board from the registry is taken only if it really sits in the pane's own window; otherwise
// the container controller is tried. The result is null when neither is a study board, so each
// caller has to check.
QlStudyBoard *NoteSearchViewController::studyBoard() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *w = window();
    if (app && w) {
        if (QlStudyBoard *board = app->zizidozevuController(w);
            board && CheckNotify::windowOfController(board) == w)
            return board;
    }
    // A board not (yet) in the registry still is the pane's container.
    return qobject_cast<QlStudyBoard *>(containerController());
}

NotebookPaneBoard *NoteSearchViewController::board() const
{
    return paneBoardOf(studyBoard());
}

NotebookPaneBoard *NoteSearchViewController::paneBoardOf(QlStudyBoard *board) const
{
    if (!board || m_castBoard.data() != board) {
        m_castBoard = board;
        m_castPaneBoard = dynamic_cast<NotebookPaneBoard *>(board);
    }
    return m_castPaneBoard ? m_castPaneBoard : NotebookPaneBoard::standIn();
}

QlDocumentPane *NoteSearchViewController::documentPane() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *w = window();
    return app && w ? app->readerViewController(w) : nullptr;
}

// The window's own tool comes first, the global one when the pane has no window or the window has
// no tool. The answer can therefore change once the pane enters a window, so ask again for each
// job instead of keeping it.
std::shared_ptr<QlModelTool> NoteSearchViewController::modelTool() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && window())
        if (std::shared_ptr<QlModelTool> tool = app->dbTool(window()))
            return tool;
    return QlModelTool::globalInstance();
}

double NoteSearchViewController::boardWidth() const
{
    QlStudyBoard *b = studyBoard();
    return b && b->view() ? b->view()->width() : 0;
}

// Null comes back for an empty value and for a missing tool alike, so callers must be ready for it
// even when the notification did carry a note.
QlBookNote *NoteSearchViewController::noteFromValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return nullptr;
    std::shared_ptr<QlModelTool> tool = modelTool();
    return tool ? tool->noteFromValue(value) : nullptr;
}

bool NoteSearchViewController::own(const Notification &n) const
{
    return CheckNotify::checkNotifyObject(this, &n);
}

// The pane goes along as the sender, which is what lets receivers work out the window with a check
// like own().
void NoteSearchViewController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void NoteSearchViewController::usageEvent(const QString &name, const QVariantMap &properties)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(name, properties);
}

// The id is stored first, so that whatever the calls below ask of the pane is answered for the new
// notebook. An empty id clears the state: no focused note, no hidden notes, and the tabs are left
// as they are, since no tool is fetched.
void NoteSearchViewController::setCurrTopic(const QString &topicid)
{
    m_currTopic = topicid;
    // The focused note, not the focus: a search focus has no note, so leaving it is no change
    // between a focused note and the whole notebook.
    QlBookNote *focus = topicid.isEmpty() ? nullptr : topicFocusNote();
    m_lastFocusNoteId = focus ? focus->noteid() : QString();
    std::shared_ptr<QlModelTool> tool = topicid.isEmpty() ? nullptr : modelTool();
    m_hasHiddenNotes = tool && tool->hasNotesHiddenBookmd5(topicid, QString());
    // The idea button and the space tabs name the notebook from the start, not only after the
    // first change of focus.
    if (tool && m_ideaButton && tool->managedObjectContext())
        refreshTabsBar();
}

// The buttons are made elsewhere and any of them may be null. The status pass comes last so that
// the new buttons get their looks at once instead of at the next change.
void NoteSearchViewController::setEditButtons(const NotebookPaneEditButtons &buttons)
{
    m_edit = buttons;
    for (Button *b : {m_edit.colorBtn, m_edit.tagBtn, m_edit.regroupBtn, m_edit.mergeBtn})
        if (b)
            b->setTitleFont(nbpane::paneFont(14));
    updateUIStatus();
}

// ----- OutlineHost -----

// The outline's document mode lists the notes of the document the window's reader shows, in
// the order of its table of contents; a window without a reader lists the pane's document.
BookViewController *NoteSearchViewController::documentReader() const
{
    return qobject_cast<BookViewController *>(readerController());
}

// If there is a reader its answer counts, even an empty one; the pane's own document is used only
// when there is no reader at all.
QString NoteSearchViewController::currentBookMd5() const
{
    BookViewController *reader = documentReader();
    return reader ? reader->currentBookMd5() : m_currBook;
}

QVariantList NoteSearchViewController::tocAll() const
{
    BookViewController *reader = documentReader();
    return reader ? reader->tocAll() : QVariantList();
}

bool NoteSearchViewController::isEpubDocument() const
{
    BookViewController *reader = documentReader();
    return reader && reader->isEpubOpen();
}

// Without a board this gives -1, while displayMode() gives 0 in the same case, so only this one
// shows that the board is missing.
int NoteSearchViewController::studyMode() const
{
    QlStudyBoard *b = studyBoard();
    return b ? b->studyMode() : -1;
}

int NoteSearchViewController::displayMode() const
{
    QlStudyBoard *b = studyBoard();
    return b ? b->displayMode() : 0;
}

int NoteSearchViewController::browserMode() const
{
    // The browser of the pane's window, when it shows one.
    QWidget *v = view();
    return v ? WebBrowsing::loaded().browserModeOfWindow(v->window()) : 0;
}

QString NoteSearchViewController::topicFocusNoteId() const
{
    return board()->topicFocusNoteId();
}

bool NoteSearchViewController::pastable() const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard && NotePasteboard::canPaste(clipboard->mimeData());
}

namespace {
BookViewController *readerOfView(QWidget *v)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && v ? qobject_cast<BookViewController *>(app->bookViewController(v->window()))
                    : nullptr;
}
} // namespace

// Without a reader in the window every note counts as editable. With one the reader decides, and a
// null note is put to it as an empty id.
bool NoteSearchViewController::isNoteEditable(QlBookNote *note) const
{
    BookViewController *reader = readerOfView(view());
    return !reader || reader->isNoteEditable(note ? note->noteid() : QString());
}

int NoteSearchViewController::windowCount() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? int(app->delegateSet().size()) : 1;
}

bool NoteSearchViewController::lockFocusNote() const
{
    return board()->lockFocusNote();
}

namespace {
// Null notes and notes without an id are left out, so the result can be shorter than the input and
// positions need not match: {a, null, b} gives {a, b}. Order and duplicates are kept.
QStringList idsOf(const QList<QlBookNote *> &notes)
{
    QStringList ids;
    for (QlBookNote *note : notes)
        if (note && !note->noteid().isEmpty())
            ids << note->noteid();
    return ids;
}
} // namespace

// Shares the board's picker with copyNotesToDeck(): the third argument is false here and true
// there. This one passes no top notes and always asks for the alert, while the deck version leaves
// that to its caller. The widget is not used.
bool NoteSearchViewController::copyNotesToNotebook(QWidget *, const QString &topicid,
                                                   const QList<QlBookNote *> &notes)
{
    return board()->pickNotebookForNotes(topicid, idsOf(notes), false, {}, true);
}

bool NoteSearchViewController::copyNotesToDeck(QWidget *, const QString &topicid,
                                               const QList<QlBookNote *> &notes,
                                               const QList<QlBookNote *> &topNotes, bool alert)
{
    return board()->pickNotebookForNotes(topicid, idsOf(notes), true, idsOf(topNotes), alert);
}

bool NoteSearchViewController::clearTopicFocusNote()
{
    return setTopicFocusNoteId(QString());
}

bool NoteSearchViewController::setTopicFocusNoteId(const QString &noteid)
{
    NotebookPaneBoard *b = board();
    if (b == NotebookPaneBoard::standIn())
        return false;
    b->setTopicFocusNoteId(noteid);
    return true;
}

bool NoteSearchViewController::rightMapMode() const
{
    QlStudyBoard *b = studyBoard();
    return b && b->rightMapMode();
}

bool NoteSearchViewController::hasDraftMindMap() const
{
    return board()->draftMindMap() != nullptr;
}

// Empty when there is no draft map; hasDraftMindMap() tells that apart from a draft without a
// current note.
QString NoteSearchViewController::draftMapCurrentNoteId() const
{
    mindmap::MindMapScrollView *draft = board()->draftMindMap();
    return draft ? draft->currNote() : QString();
}

// The null test is needed: while no search list is shown the board answers null, and a null
// argument would then compare equal and pass for the search list.
bool NoteSearchViewController::isDocumentSearchList(const QObject *list) const
{
    return list && board()->digestTableViewInSearch() == list;
}

bool NoteSearchViewController::documentSearchListShown() const
{
    return board()->digestTableViewInSearch() != nullptr;
}

// A missing board counts as hidden, so callers need no separate check for it.
bool NoteSearchViewController::studyBoardHidden() const
{
    QlStudyBoard *b = studyBoard();
    return !b || b->isViewHidden();
}

QWidget *NoteSearchViewController::studyBoardView() const
{
    QlStudyBoard *b = studyBoard();
    return b ? b->view() : nullptr;
}

void NoteSearchViewController::setBoardContextIndex(int index)
{
    if (QlStudyBoard *b = studyBoard())
        b->setContextIndex(index);
}

void NoteSearchViewController::goBoardRoot()
{
    if (QlStudyBoard *b = studyBoard())
        b->goRoot(1);
}

void NoteSearchViewController::refreshMap(int flags)
{
    refreshMap(nullptr, false, flags);
}

// Closes the board's popover. The pane's own is closed by dismissPanePopover(), which Escape and
// the destructor use, so the two are not interchangeable.
void NoteSearchViewController::dismissPopover()
{
    if (QlStudyBoard *b = studyBoard())
        b->dismissPopover();
}
