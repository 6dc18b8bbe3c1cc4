// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteQuickSearchController.h"

#include "SearchTextStore.h"

#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/HostDragDrop.h>
#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <mindmap/ForumMindMapController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/CornerMask.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatLook.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

namespace {

// Runs the notes search pane: a search field and a bar of buttons over an outline of notes, which
// can give way to a document search or share its room with a docked map. Typed text is stored at
// once and reaches the outline after a delay, while mode(), read from the two segment controls,
// decides which notebook is listed and which path viewWillAppear takes. State changes go through
// the hiding rules first and the layout second, because the layout reads what the rules hid. Work
// that belongs to the surrounding board is handed to m_host, and other panes are reached through
// posted notifications. Delayed steps and observers hold a bare pointer to the controller, so its
// destructor drops them before anything else.
UserDefaults *defaults() { return UserDefaults::standardUserDefaults(); }

// The pane's template pictures, our own drawings; the button looks tint them.
// The notebook's contents group note of a document, as its options record it.
QString contentsGroupNoteId(const std::shared_ptr<QlModelTool> &tool, const QString &topicid,
                            const QString &md5)
{
    // Without a model tool or a notebook id no lookup is made, and the result is then an empty
    // string. toggleToc compares the id from before an import with the group the import returns,
    // so an empty result there means the document had no group yet.
    QlTopic *topic = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
    if (!topic || md5.isEmpty())
        return {};
    return topic->documentNodeId(md5);
}

// Returns a null image when the named drawing cannot be loaded, so a wrong imageName gives a
// button without a picture rather than a failure.
QImage paneImage(const QString &name)
{
    QSvgRenderer renderer(QStringLiteral(":/search/images/%1.svg").arg(name));
    if (!renderer.isValid())
        return {};
    // A fresh QImage holds undefined pixels, so it is cleared before the drawing goes on. The
    // ratio of 2 is set after the painting: the drawing fills all 44 by 44 pixels, which then
    // count as 22 by 22 in widget units.
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    image.setDevicePixelRatio(2);
    return image;
}

// Rounds outwards to whole pixels, so nothing of the computed frame is cut off: a left edge of
// 10.4 with a width of 20.2 ends at 30.6 and becomes 10 to 31, a width of 21.
void setFrame(QWidget *w, const QRectF &r) { w->setGeometry(r.toAlignedRect()); }

// Titles shrink to fit their frame down to half size; a right-aligned title that still does
// not fit grows its button to the left, keeping the right edge where the layout put it.
void fitTitle(QWidget *w, bool rightAligned)
{
    // Names that belong to other kinds of widget, and buttons that show a picture without a title,
    // pass through here untouched.
    auto *b = qobject_cast<Button *>(w);
    if (!b || b->title().isEmpty())
        return;
    // Measuring starts from 14 points on each call, not from the size the last layout left.
    // Otherwise a title once shrunk for a narrow pane would never grow back when the pane widens.
    QFont font = b->titleFont();
    font.setPointSizeF(14);
    const double room = b->width() - b->contentEdgeInsets().left() - b->contentEdgeInsets().right();
    const double needed = QFontMetricsF(font).horizontalAdvance(b->title()) + 4;
    // With room for 60 and a title needing 80 the size becomes 14 * 60 / 80 = 10.5. A title
    // needing 140 would come to 6 and is held at 7.
    if (!rightAligned && needed > room && needed > 0)
        font.setPointSizeF(std::max(7.0, 14 * room / needed));
    b->setTitleFont(font);
    if (rightAligned && needed > room) {
        // QRect::right() is one less than the true edge, hence the + 1. A button at 100 with width
        // 40 ends at 140; a title needing 54 asks for 64, so the button moves to 76 and still ends
        // at 140.
        const QRect g = b->geometry();
        b->setGeometry(g.right() + 1 - int(std::ceil(needed + 10)), g.y(),
                       int(std::ceil(needed + 10)), g.height());
    }
}

// A button shows only when it is not hidden and its alpha is 1; the alpha is kept as a
// property so that the rules and the size can each say their part.
void setAlpha(QWidget *w, double alpha)
{
    // The alpha only decides between shown and hidden here: any value above 0 shows the widget, so
    // 0.5 looks the same as 1. It is stored so that applyVisibility can still respect it when a
    // rule changes later.
    w->setProperty("alpha", alpha);
    w->setVisible(alpha > 0 && !w->property("ruleHidden").toBool());
}

// Combines the two say-sos on visibility after a rule changed. A widget the layout has never given
// an alpha has no such property, and that counts as shown.
void applyVisibility(QWidget *w)
{
    const QVariant alpha = w->property("alpha");
    const bool hidden = w->property("ruleHidden").toBool();
    w->setVisible(!hidden && (!alpha.isValid() || alpha.toDouble() > 0));
}

// The document search keeps its text per notebook under this key, apart from the notes search,
// whose key depends on the study mode. appearInBookMode reads it and changeText writes it, so both
// must use the same one.
const char *const kSearchBookKey = "quillon_searchtextinbooks";

} // namespace

QuickSearchHost::~QuickSearchHost() = default;

// One shared instance, made on first use, serves each controller built without a host. It is what
// lets the rest of the class call m_host without checking for null.
QuickSearchHost *QuickSearchHost::unavailable()
{
    static QuickSearchHost standIn;
    return &standIn;
}

// A null host is replaced at once, so m_host is valid from the first line of the body on.
NoteQuickSearchController::NoteQuickSearchController(QuickSearchHost *host, QObject *parent)
    : ViewController(parent), m_host(host ? host : QuickSearchHost::unavailable())
{
    // schedule() and cancelScheduled() go through these two functions rather than to DelayedCall
    // directly. The controller itself is the owner of the calls, which is how the destructor can
    // drop them together.
    m_schedule = [this](const QString &name, int delayMs, std::function<void()> step) {
        DelayedCall::perform(this, name, delayMs, std::move(step));
    };
    // Cancels by owner and not by name: one call drops whatever this controller has pending,
    // whichever step it was.
    m_cancelAll = [this] { DelayedCall::cancelAll(this); };
    // The contents menu's rows reach only these two commands.
    QlMenuCommands::registerCommand(this, QStringLiteral("toggleToc:"),
                                    [this](const QVariant &) { toggleToc(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("goOutline:"),
                                    [this](const QVariant &) { goOutline(); });
    // The operation menu's rows.
    QlMenuCommands::registerCommand(this, QStringLiteral("snippet:"),
                                    [this](const QVariant &) { snippet(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("multiEdit:"),
                                    [this](const QVariant &) { multiEdit(); });
    // The more menu's rows.
    QlMenuCommands::registerCommand(this, QStringLiteral("toggleMultiEdit:"),
                                    [this](const QVariant &) { toggleMultiEdit(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("focus:"),
                                    [this](const QVariant &) { focus(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("mask:"),
                                    [this](const QVariant &) { mask(); });
}

NoteQuickSearchController::~NoteQuickSearchController()
{
    // The pending steps and the observers captured this controller by plain pointer. They go
    // first, so that nothing deleted below can set one of them off on a half-destroyed object.
    DelayedCall::cancelAll(this);
    NotificationCenter::defaultCenter()->removeObserver(this);
    delete m_copyMenu.data();
    if (m_popover)
        m_popover->dismissPopoverAnimated(false);
    delete m_popover.data();
    // Before the pane's view goes: the docked map's controller still points into its own view.
    delete m_mindmapController.data();
}

// An unknown name gives a null pointer. Many callers cast the result and use it unchecked, so
// renaming a control in loadView means changing its name everywhere it is looked up.
QWidget *NoteQuickSearchController::control(const QString &name) const
{
    return m_controls.value(name);
}

QString NoteQuickSearchController::currentTopic() const { return m_host->currentTopic(); }

int NoteQuickSearchController::studyMode() const { return m_host->studyMode(); }

// m_zoomField is just the user's choice; it takes effect only in study mode 2 while the outline
// can be edited. Code that needs the state in force must ask this method, and code that stores the
// choice must use the field.
bool NoteQuickSearchController::zoomMode() const
{
    return m_zoomField && m_table && !m_table->disableEdit && studyMode() == 2;
}

// Before the views exist both indexes count as 0, so the mode can be asked for at any time. The
// mode is derived on each call and never stored, so it cannot drift from the controls.
quicksearch::Mode NoteQuickSearchController::mode() const
{
    return quicksearch::modeOf(m_segControl ? m_segControl->selectedSegmentIndex() : 0,
                               m_researchSegControl ? m_researchSegControl->selectedSegmentIndex()
                                                    : 0);
}

// ---------------------------------------------------------------- views

Button *NoteQuickSearchController::makeButton(const char *name, const QString &title,
                                              const QString &tooltip, const QString &image,
                                              void (NoteQuickSearchController::*action)())
{
    // Creates a button in the container and files it under its object name, which is the key the
    // rules, the layout and the theme use to reach it. The button is returned so that a caller can
    // hide it straight away.
    auto *b = new Button(m_container);
    b->setObjectName(QString::fromLatin1(name));
    if (!title.isEmpty()) {
        b->setTitle(title);
        QFont font = b->titleFont();
        font.setBold(true);
        font.setPointSizeF(14);
        b->setTitleFont(font);
    }
    if (!tooltip.isEmpty())
        b->setToolTip(tooltip);
    // A button showing just a picture has no text for a screen reader, so the tooltip is taken
    // first, then the title, and the picture's name as the last resort.
    b->setAccessibleName(!tooltip.isEmpty() ? tooltip : !title.isEmpty() ? title : image);
    // refreshTheme reads this property: a non-empty name gives the button a tinted picture, an
    // empty one gives it title colours. Changing a button's picture therefore means setting the
    // property and running refreshTheme.
    b->setProperty("imageName", image);
    // A null action leaves the click unconnected. Such buttons are wired by the caller, since
    // their handlers take arguments or hand a command to the host along with the button.
    if (action)
        connect(b, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
    m_controls.insert(b->objectName(), b);
    return b;
}

// Builds the widget tree and connects it, and hands the root over with setView as the last step.
// Settings that need a laid-out pane wait for viewDidLoad.
void NoteQuickSearchController::loadView()
{
    auto *root = new QWidget;
    root->setAccessibleName(tr("Notes search"));
    m_container = new QWidget(root);
    m_container->setObjectName(QStringLiteral("containerView"));
    m_container->setAutoFillBackground(true);
    // A right click on the bars (their buttons pass it on) opens the more menu; the outline's
    // rows and the search field keep their own menus.
    m_container->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_container, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        more(m_container->mapTo(view(), at));
    });

    m_table = new DigestTableView(m_container);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setAccessibleName(tr("Notes"));
    // The outline takes its own host from the pane's host, so both act on the same board.
    m_table->setHost(m_host->outlineHost());

    m_searchBar = new QLineEdit(m_container);
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_searchBar->setAccessibleName(tr("Search notes"));
    enableClearButton(m_searchBar);
    m_controls.insert(m_searchBar->objectName(), m_searchBar);

    using C = NoteQuickSearchController;
    makeButton("layersButton", {}, tr("Idea boxes"), QStringLiteral("downarrow"), &C::layers);
    makeButton("filterButton", {}, tr("Filter"), QStringLiteral("filter"), &C::filter);
    makeButton("sortButton", {}, tr("Sort"), QStringLiteral("sort"), nullptr);
    connect(static_cast<Button *>(m_controls.value(QStringLiteral("sortButton"))),
            &QAbstractButton::clicked, this, [this] {
                if (!m_host->perform(QStringLiteral("sortMenu:"), control(QStringLiteral("sortButton"))))
                    showUnavailable(tr("Sorting"));
            });

    m_segControl = new FlatSegmentedControl(QVariantList{tr("Notes"), tr("Book contents")},
                                            false, m_container);
    m_segControl->setObjectName(QStringLiteral("segControl"));
    m_segControl->setAccessibleName(tr("Search scope"));
    m_segControl->setCornerRadius(5);
    m_researchSegControl = new FlatSegmentedControl(
        QVariantList{tr("Book contents"), tr("All MindMaps")}, false, m_container);
    m_researchSegControl->setObjectName(QStringLiteral("researchSegControl"));
    m_researchSegControl->setAccessibleName(tr("Search in"));
    m_researchSegControl->setCornerRadius(5);
    // Both segment controls share one handler, which gets the sender to tell them apart:
    // switchMode stores the chosen index for the research control alone.
    for (FlatSegmentedControl *seg : {m_segControl, m_researchSegControl}) {
        m_controls.insert(seg->objectName(), seg);
        connect(seg, &FlatSegmentedControl::valueChanged, this, [this, seg] { switchMode(seg); });
    }

    makeButton("toggleAllButton", tr("All"), tr("Select all or none"), {}, &C::toggleAll);
    makeButton("focusButton", tr("Focus"), tr("Focus on the results"), {}, &C::focus)->hide();
    makeButton("snippetButton", {}, tr("Toggle outline snippet mode"), QStringLiteral("fullmode"),
               &C::snippet);
    makeButton("operationButton", {}, tr("Operations"), QStringLiteral("menu"), &C::menuOperation)
        ->hide();
    makeButton("tocButton", {}, tr("Structure"), QStringLiteral("structured"), &C::organize);
    makeButton("splitButton", {}, tr("Doc Search"), QStringLiteral("naviright"), nullptr);
    makeButton("moreButton", tr("Edit"), tr("Edit Outline"), {}, nullptr);
    connect(static_cast<Button *>(m_controls.value(QStringLiteral("moreButton"))),
            &QAbstractButton::clicked, this, [this] { edit(control(QStringLiteral("moreButton"))); });
    makeButton("zoomButton", {}, tr("ZoomOutline"), QStringLiteral("expandall"), &C::toggleZoomMode);
    makeButton("swipeButton", {}, tr("SwipeGesture"), QStringLiteral("swipe"), &C::toggleSwipe);
    makeButton("closeSearchButton", tr("Close"), tr("Close the document search"), {}, nullptr)->hide();
    makeButton("doneButton", tr("View"), tr("View the outline"), {}, &C::done);
    makeButton("closeButton", {}, tr("Close"), QStringLiteral("downarrow"), &C::closeOutline);
    makeButton("multiButton", tr("Select"), tr("Select several notes"), {}, &C::toggleMultiEdit);
    makeButton("maskButton", tr("Emphasis"), tr("Mark emphasis"), {}, &C::toggleMaskMode);
    makeButton("syncTitleButton", tr("Sync title"), tr("Emphasis sets the title"), {}, &C::toggleSyncTitle);
    // Connects an existing button to a command of the board and shows a message when the host does
    // not take it. The button must have been made before, because it is looked up by name and used
    // without a check.
    auto boardCommand = [this](const char *name, const QString &command, const QString &what) {
        QWidget *b = control(QString::fromLatin1(name));
        connect(static_cast<Button *>(b), &QAbstractButton::clicked, this, [this, b, command, what] {
            if (!m_host->perform(command, b))
                showUnavailable(what);
        });
    };
    makeButton("exportButton", {}, tr("Export"), QStringLiteral("share"), nullptr);
    boardCommand("exportButton", QStringLiteral("exportNotebook:"), tr("Export"));
    makeButton("undoButton", {}, tr("Undo"), QStringLiteral("undo"), nullptr);
    boardCommand("undoButton", QStringLiteral("undo:"), tr("Undo"));
    makeButton("redoButton", {}, tr("Redo"), QStringLiteral("redo"), nullptr);
    boardCommand("redoButton", QStringLiteral("redo:"), tr("Redo"));
    boardCommand("splitButton", QStringLiteral("split:"), tr("Docking"));

    // The bar is filed among the controls as well, so setHidden can show and hide it by name
    // together with the two buttons lying on it.
    m_operationBar = new QWidget(m_container);
    m_operationBar->setObjectName(QStringLiteral("operationBar"));
    m_operationBar->setAutoFillBackground(true);
    m_operationBar->hide();
    m_controls.insert(m_operationBar->objectName(), m_operationBar);
    makeButton("cpyButton", tr("Copy"), tr("Copy the selected notes"), {}, nullptr)->hide();
    makeButton("cancelButton", tr("Cancel"), tr("End the selection"), {}, &C::cancelSelect)->hide();
    connect(static_cast<Button *>(m_controls.value(QStringLiteral("cpyButton"))),
            &QAbstractButton::clicked, this, [this] { cpyNotes(); });
    // The copy buttons sit on the bar.
    for (const char *name : {"cpyButton", "cancelButton"})
        control(QString::fromLatin1(name))->raise();

    // These two strips are children of the root and not of the container, so they can lie outside
    // the container's frame and do not move with it.
    m_statusView = new QWidget(root);
    m_statusViewBottom = new QWidget(root);
    for (QWidget *w : {m_statusView, m_statusViewBottom}) {
        w->setAutoFillBackground(true);
        w->hide();
    }

    // Dragging the lower edge of the pane changes its height. Whether a drag may start is judged
    // from the point where the press began and not from where the pointer has got to, so a drag
    // that wandered to the edge does not count.
    m_panG = new PanGestureRecognizer;
    m_panG->setShouldBegin([this](GestureRecognizer *g) {
        return panShouldBegin(static_cast<PanGestureRecognizer *>(g)->startPoint());
    });
    connect(m_panG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        const QPointF at = g->locationInView();
        switch (g->state()) {
        case GestureRecognizer::State::Began:
            panBegan(static_cast<PanGestureRecognizer *>(g)->startPoint());
            break;
        case GestureRecognizer::State::Changed:
            panChanged(at);
            break;
        case GestureRecognizer::State::Ended:
            panEnded();
            break;
        default:
            break;
        }
    });
    // From here on the router of the root view feeds the recognizer its events.
    GestureRouter::routerForView(root)->addGestureRecognizer(m_panG);

    m_table->displayTocNotes = defaults()->boolForKey(QStringLiteral("quillon_displaytocnotes"));
    m_researchSegControl->setSelectedSegmentIndex(
        int(defaults()->integerForKey(QStringLiteral("quillon_searchmethod_study_ex"))));
    setView(root);
}

void NoteQuickSearchController::viewDidLoad()
{
    // Swiping while zoomed is on until the user says otherwise. The test is for a missing value,
    // not a false one, so a stored false survives the next start.
    if (!defaults()->objectForKey(QStringLiteral("quillon_outlinezoom_swipemode")).isValid())
        defaults()->setBoolForKey(true, QStringLiteral("quillon_outlinezoom_swipemode"));
    m_zoomField = defaults()->boolForKey(QStringLiteral("quillon_outline_zoom"));

    // viewWillLayoutSubviews returns early while the drag handle is missing, so a layout that
    // comes before this point does nothing. The call at the end of this method makes up for it.
    m_dragHandler = new QWidget(view());
    m_dragHandler->setObjectName(QStringLiteral("dragHandler"));
    m_dragHandler->setAutoFillBackground(true);

    refreshTheme();
    observe("RefreshTheme", [this](const Notification &) {
        refreshTheme();
        // The rows keep the colours they were shown in: at night they stayed white until the
        // list was opened again.
        m_table->clearCache();
        if (view()->window() && view()->isVisible())
            m_table->loadBookNotes();
        else
            m_dirty = true;
    });
    // Does no loading itself: the flag makes the next refresh() reload the outline even when the
    // notebook is the same.
    observe("MindMapDirty", [this](const Notification &) { m_dirty = true; });
    // An empty currTopic means either all notebooks are listed or nothing has been listed yet, and
    // neither is reloaded here. A pane out of sight just keeps the flag, and refresh() loads when
    // it appears again.
    observe("ReloadDigestNotes", [this](const Notification &) {
        if (m_table->currTopic.isEmpty())
            return;
        m_dirty = true;
        if (view()->window() && view()->isVisible())
            m_table->loadBookNotes();
    });
    observe("RefreshAfterDBChange", [this](const Notification &n) {
        // A change meant for the other windows is not reloaded here, nor in a window the
        // application has put in the background.
        if (n.userInfo.value(QStringLiteral("onlyOthers")).toBool()
            && (CheckNotify::checkNotifyObject(this, &n) || inBackground()))
            return;
        if (m_table->currTopic.isEmpty())
            return;
        // The flag is set before the checks below, so a change skipped by any of them is still
        // picked up by the next refresh().
        m_dirty = true;
        if (!view()->isVisible())
            return;
        // A change that came from the outline itself, or from a widget inside it, does not make it
        // reload under the user's hands.
        auto *from = qobject_cast<QWidget *>(n.object);
        if (from && (from == m_table || m_table->isAncestorOf(from)))
            return;
        // A notification without a notebook id may concern any notebook, so it counts as one for
        // this pane.
        const QString topicid = n.userInfo.value(QStringLiteral("topicid")).toString();
        if (!topicid.isEmpty() && topicid != currentTopic())
            return;
        m_table->loadBookNotes();
    });
    observe("MindMapSelChanged", [this](const Notification &n) {
        if (!CheckNotify::checkNotifyObject(this, &n))
            return;
        // The title names what the next press does. With 3 of 5 rows selected it offers All; with
        // 5 of 5, and also with an empty list, where 0 is not less than 0, it reads None.
        const bool fewer = m_table->selectedRows().size() < m_table->infoLst().size();
        static_cast<Button *>(control(QStringLiteral("toggleAllButton")))
            ->setTitle(fewer ? tr("All") : tr("None"));
    });
    observe("UpdateSearchText", [this](const Notification &n) {
        if (!CheckNotify::checkNotifyObject(this, &n) || m_searchBookMode || n.object != m_table)
            return;
        const QString text = n.userInfo.value(QStringLiteral("text")).toString();
        // Setting the text would also emit textChanged. The blocker holds that back and the
        // handler is called by hand, so it runs exactly once, even when the field already held
        // this text.
        const QSignalBlocker block(m_searchBar);
        m_searchBar->setText(text);
        searchTextDidChange(m_searchBar->text());
    });
    observe("RefreshSearchMindMapShortcut", [this](const Notification &n) {
        auto *from = qobject_cast<QWidget *>(n.object);
        if (!CheckNotify::checkNotifyObject(this, &n) || !from || !view()->isAncestorOf(from)
            || !view()->window())
            return;
        if (!m_table->currTopic.isEmpty())
            m_searchBar->clearFocus();
        // The wait of a second gives the user time to go on typing: a further key cancels the
        // pending step, since searchTextDidChange drops all delayed steps.
        schedule(QStringLiteral("delaySetShortcut"), 1000, [this] { delaySetShortcut(); });
    });
    // A null sender tells edit() that no button was pressed here, and it then leaves out the
    // delayed scroll to the focused note.
    observe("OutlineEdit", [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            edit(nullptr);
    });
    observe("MultiEditModeChange", [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            multiEditModeChange();
    });
    observe("OpenNoteMindMap", [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            openMindMap(n);
    });
    observe("CloseNoteMindMap", [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            closeMindMap();
    });
    observe("AnnotationsDirty", [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            annotationsDirty(n);
    });
    // The snippet button shows the outline's fold after a pinch changed it; the close button
    // points to the side the notebook pane now takes.
    observe("OutlinePinch", [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            control(QStringLiteral("snippetButton"))
                ->setProperty("imageName", m_table->foldScale() > 1 ? QStringLiteral("compactmode")
                                                                    : QStringLiteral("fullmode"));
    });
    observe("RefreshAfterRightModeChanged", [this](const Notification &) {
        const QString close = studyMode() == 2
                                  ? (m_host->rightMapMode() ? QStringLiteral("righthide")
                                                            : QStringLiteral("lefthide"))
                                  : QStringLiteral("downarrow");
        control(QStringLiteral("closeButton"))->setProperty("imageName", close);
    });

    m_segControl->setSelectedSegmentIndex(0);
    // The pane starts on the notes and as a read-only outline. edit() lifts the read-only state
    // and done() puts it back.
    m_searchBookMode = false;
    m_table->focusSearchText = m_searchBar->text();
    m_table->disableEdit = true;
    connect(m_searchBar, &QLineEdit::textChanged, this,
            [this](const QString &text) { searchTextDidChange(text); });
    // The application's signal tells of each change of focus in all windows, so both ends are
    // compared with the field. Moves between two other widgets match neither branch.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == m_searchBar && old != m_searchBar)
            beginEditing();
        else if (old == m_searchBar && now != m_searchBar)
            endEditing();
    });
    // Return ends the typing, once the key is spent: the field passes it on to the panes
    // around it, and left at once the window took it as its own Return, which made a new note
    // in the map behind.
    connect(m_searchBar, &QLineEdit::returnPressed, m_searchBar,
            [this] { QTimer::singleShot(0, m_searchBar, [this] { m_searchBar->clearFocus(); }); });
    m_searchBar->installEventFilter(this);
    // The common rules come second because they set the segment controls and the split button by
    // their own conditions, which must win. The layout comes last because it reads which controls
    // are hidden.
    applyControlRules();
    applyCommonRules();
    viewWillLayoutSubviews();
}

// Registers with this controller as the observer, so the single removeObserver call in the
// destructor covers each handler added here.
void NoteQuickSearchController::observe(const char *name,
                                        std::function<void(const Notification &)> handler,
                                        QObject *object)
{
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(name), object,
                                                     std::move(handler));
}

void NoteQuickSearchController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void NoteQuickSearchController::showUnavailable(const QString &what)
{
    post(QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), tr("%1 not available").arg(what)},
          {QStringLiteral("duration"), 1.5}});
}

// ---------------------------------------------------------------- layout

void NoteQuickSearchController::setHidden(const char *name, bool hidden)
{
    // Records the rule and lets applyVisibility weigh it against the alpha of the last layout, so
    // lifting the rule does not bring back a button the layout had no room for. A name without a
    // control is ignored.
    if (QWidget *w = control(QString::fromLatin1(name))) {
        w->setProperty("ruleHidden", hidden);
        applyVisibility(w);
    }
}

bool NoteQuickSearchController::isHidden(const char *name) const
{
    // Reads the rule and not the visibility. The layout asks this to decide on room, and if its
    // own alpha counted, a button once left out for lack of width would stay out. A missing
    // control counts as hidden.
    QWidget *w = control(QString::fromLatin1(name));
    return !w || w->property("ruleHidden").toBool();
}

void NoteQuickSearchController::setCornerRadius(double radius)
{
    // The radius is kept even when the view is not loaded yet, and the next layout applies it.
    // Asking for view() here would load it too early.
    m_cornerRadius = radius;
    if (!isViewLoaded())
        return;
    roundCorners(view(), radius);
    roundCorners(m_container, radius);
}

// Gathers the pane's state into one plain input, lets quicksearch::layout work out the frames and
// then applies them. A new condition on positions belongs into that input, so that the computation
// stays apart from the widgets.
void NoteQuickSearchController::viewWillLayoutSubviews()
{
    if (!m_container || !m_dragHandler)
        return;
    QWidget *root = view();
    quicksearch::LayoutInput in;
    in.bounds = QRectF(root->rect());
    in.safeArea = in.bounds;
    in.keyboard = m_keyboard;
    in.marginMode = m_marginMode;
    in.searchEditing = m_searchEditing;
    in.zoomMode = zoomMode();
    in.layersShown = !isHidden("layersButton");
    // The room for the docked map depends on the pointer alone. openMindMap therefore sets it
    // before calling the layout, and closeMindMap clears it before doing so.
    in.miniMap = m_mindmapController != nullptr;
    in.doneHidden = isHidden("doneButton");
    in.maskSelected = static_cast<Button *>(control(QStringLiteral("maskButton")))->isSelected();
    in.outlineEditing = m_table->isEditing();
    in.outlineReadOnly = m_table->disableEdit;
    in.organize = studyMode() == 2;
    in.hasTopic = !m_table->currTopic.isEmpty();
    in.searchBookMode = m_searchBookMode;
    // isHidden() tells whether the control itself was hidden. isVisible() would also be false
    // while the whole pane is not on screen, and the layout would then leave out a row it needs.
    in.segShown = !m_segControl->isHidden() || !m_researchSegControl->isHidden();
    QWidget *summary = m_host->documentSummaryView();
    in.summaryInContainer = summary && summary->parentWidget() == m_container;
    in.closeSearchShown = false;
    const quicksearch::LayoutResult r = quicksearch::layout(in);

    setFrame(m_statusView, r.statusView);
    setFrame(m_statusViewBottom, r.statusViewBottom);
    setFrame(m_container, r.container);
    setFrame(m_table, r.outline);
    if (m_mindmapController)
        setFrame(m_mindmapController->loadedView(), r.miniMap);
    if (in.summaryInContainer)
        setFrame(summary, r.summary);
    // Each entry may leave something unsaid: a null rectangle keeps the control where it is, and a
    // negative alpha keeps its visibility as it was.
    for (auto it = r.frames.constBegin(); it != r.frames.constEnd(); ++it) {
        QWidget *w = control(it.key());
        if (!w)
            continue;
        if (!it->rect.isNull())
            setFrame(w, it->rect);
        if (it->alpha >= 0)
            setAlpha(w, it->alpha);
    }
    // Titles are fitted after the frames are set, as both the room and the right edge are taken
    // from the button's new geometry.
    for (const char *name : {"moreButton", "doneButton", "closeSearchButton"})
        fitTitle(control(QString::fromLatin1(name)), true);
    for (const char *name : {"maskButton", "syncTitleButton", "multiButton", "toggleAllButton",
                             "focusButton", "cpyButton", "cancelButton"})
        fitTitle(control(QString::fromLatin1(name)), false);
    // The plates are drawn to the buttons' sizes, so they are made again once those sizes are
    // final.
    refreshTogglePlates();
    setFrame(m_operationBar, r.operationBar);
    setFrame(m_dragHandler, r.dragHandler);
    m_dragHandler->setHidden(r.dragHandlerHidden || r.dragHandlerAlpha == 0);
    // Views added since the last layout, such as the docked map's, may lie above the handle, so it
    // is brought to the front each time.
    m_dragHandler->raise();
    if (m_cornerRadius > 0) {
        roundCorners(root, m_cornerRadius);
        roundCorners(m_container, m_cornerRadius);
    }
    // Sent last, so that a listener finds the final frames.
    emit laidOut();
}

void NoteQuickSearchController::setKeyboardFrame(const QRectF &frame)
{
    // The frame is stored before the map is closed: closeMindMap runs the layout itself, which
    // already needs the new value. That is also why this branch returns without a second layout.
    m_keyboard = frame;
    // The keyboard needs the room the docked map takes.
    if (!frame.isEmpty() && m_mindmapController) {
        closeMindMap();
        return;
    }
    viewWillLayoutSubviews();
}

// ---------------------------------------------------------------- theme

void NoteQuickSearchController::refreshTheme()
{
    using R = QlTheme::Role;
    // Colouring through the palette's Window role shows because these widgets fill their own
    // background; a widget added to the list below needs setAutoFillBackground too.
    auto paint = [](QWidget *w, const QColor &c) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, c);
        w->setPalette(p);
    };
    const QColor containerColor = AppDelegate::themeColor(m_marginMode ? R::Notebook : R::BookPage);
    paint(m_container, containerColor);
    for (QWidget *w : {m_operationBar, m_statusView, m_statusViewBottom})
        paint(w, containerColor);
    // The list's empty area below its rows is its viewport's base, which no theme sets: it
    // stayed white at night.
    if (m_table) {
        QPalette list = m_table->viewport()->palette();
        list.setColor(QPalette::Base, containerColor);
        list.setColor(QPalette::Window, containerColor);
        m_table->viewport()->setPalette(list);
    }
    QColor handle = AppDelegate::themeColor(R::Text);
    handle.setAlphaF(0.5);
    if (m_dragHandler)
        paint(m_dragHandler, handle);
    QPalette field = m_searchBar->palette();
    field.setColor(QPalette::Base, AppDelegate::themeColor(R::Background));
    field.setColor(QPalette::Text, AppDelegate::themeColor(R::Text));
    m_searchBar->setPalette(field);

    // The picture names are brought up to date before the loop below turns names into pictures.
    // Setting one after the loop would leave the old picture in place until the next theme
    // refresh.
    const QString close = studyMode() == 2
                              ? (m_host->rightMapMode() ? QStringLiteral("righthide")
                                                        : QStringLiteral("lefthide"))
                              : QStringLiteral("downarrow");
    control(QStringLiteral("closeButton"))->setProperty("imageName", close);
    control(QStringLiteral("snippetButton"))
        ->setProperty("imageName", m_table->foldScale() > 1 ? QStringLiteral("compactmode")
                                                            : QStringLiteral("fullmode"));
    // The picture follows the zoom in force, so it shows expandall while the outline is read-only,
    // even if the user's choice is on. edit() and done() call refreshTheme for this reason too.
    control(QStringLiteral("zoomButton"))
        ->setProperty("imageName",
                      zoomMode() ? QStringLiteral("collapseall") : QStringLiteral("expandall"));
    const QColor tint = AppDelegate::themeColor(R::Tint);
    const QColor pressed = QlTheme::blend(AppDelegate::themeColor(R::TintForSelected),
                                          AppDelegate::themeColor(R::HighlightBlend), 0.5);
    for (auto it = m_controls.constBegin(); it != m_controls.constEnd(); ++it) {
        auto *b = qobject_cast<Button *>(it.value());
        if (!b)
            continue;
        const QString image = b->property("imageName").toString();
        if (!image.isEmpty()) {
            const QImage picture = paneImage(image);
            // These two are toggles without a title, so their picture has to show the selected
            // state. The other pictures use the plain look.
            if (it.key() == u"splitButton" || it.key() == u"swipeButton")
                ButtonLooks::setSimpleImageForSelect(b, picture);
            else
                ButtonLooks::setSimpleImage(b, picture);
        } else {
            b->setTitleColor(tint);
            b->setTitleColor(AppDelegate::themeColor(R::Disable), Button::State::Disabled);
            b->setTitleColor(pressed, Button::State::Highlighted);
            b->setTitleColor(AppDelegate::themeColor(R::Notebook), Button::State::Selected);
            ButtonLooks::setHoverEffect(b);
        }
    }
    // The plates take their fill from the theme, so they must follow a change of it even when no
    // size changed.
    refreshTogglePlates();
}

void NoteQuickSearchController::refreshTogglePlates()
{
    // The toggles' titles turn the notebook colour when on: the tinted plate behind them is what
    // lets them be read on the pane, which has that colour too.
    auto *mask = qobject_cast<Button *>(control(QStringLiteral("maskButton")));
    auto *multi = qobject_cast<Button *>(control(QStringLiteral("multiButton")));
    auto *sync = qobject_cast<Button *>(control(QStringLiteral("syncTitleButton")));
    // All three toggles are needed, so nothing is drawn unless each of them exists.
    if (!mask || !multi || !sync)
        return;
    const QColor fill = AppDelegate::themeColor(QlTheme::Role::TintForSelected);
    auto setPlate = [&fill](Button *b, const QSizeF &size, const QRectF &rect) {
        // Before the first layout a button can have no size. Clearing both states then also takes
        // away a plate left from earlier, instead of stretching it.
        if (size.isEmpty() || rect.isEmpty()) {
            b->setBackgroundImage(QImage(), Button::State::Highlighted);
            b->setBackgroundImage(QImage(), Button::State::Selected);
            return;
        }
        const QImage plate = FlatLook::plate(fill, size, rect, rect.height() / 10);
        b->setBackgroundImage(plate, Button::State::Highlighted);
        b->setBackgroundImage(plate, Button::State::Selected);
    };
    // The emphasis plate keeps the full width and loses a tenth of the height at top and bottom: a
    // button 30 high gets a plate 24 high, whose corner radius is 2.4.
    const QSizeF maskSize = mask->size();
    setPlate(mask, maskSize, QRectF(QPointF(), maskSize).adjusted(0, maskSize.height() / 10, 0,
                                                                   -maskSize.height() / 10));
    const QSizeF multiSize = multi->size();
    // This plate is set in by the same margin on all four sides: at 60 by 30 the margin is 3,
    // which leaves 54 by 24.
    const double d = multiSize.height() / 10;
    const QRectF multiRect = QRectF(QPointF(), multiSize).adjusted(d, d, -d, -d);
    setPlate(multi, multiSize, multiRect);
    setPlate(sync, multiSize, multiRect);
}

// ---------------------------------------------------------------- appearing

void NoteQuickSearchController::viewWillAppear(bool)
{
    // Besides the view's real appearance, switchMode calls this to change between notes and
    // documents. It must therefore give the right result when run again on a pane already on
    // screen.
    if (m_searchBookMode) {
        appearInBookMode();
    } else {
        // A popover search never shows the zoomed outline. Only the field is changed; the stored
        // setting stays for the other panes.
        if (m_popoverSearch)
            m_zoomField = false;
        // The summary view belongs to the host. It is taken out of the container, since a widget
        // is deleted along with its parent, and then it can be placed elsewhere.
        if (QWidget *summary = m_host->documentSummaryView();
            summary && summary->parentWidget() == m_container) {
            summary->hide();
            summary->setParent(nullptr);
        }
        m_table->show();
        m_searchBar->show();
        setHidden("filterButton", false);
        const int s = studyMode();
        setHidden("sortButton", !((s == 2 || s == 3) && !m_table->disableEdit
                                   && !m_table->currTopic.isEmpty()));
        refresh();
    }
    if (m_selectTextOnAppear) {
        // The field is looked up when the step runs and not when it is planned, because the mode
        // or the visibility may change within the 200 ms.
        schedule(QStringLiteral("selectSearchText"), 200, [this] {
            if (!view()->window() || !view()->isVisible())
                return;
            // In documents the pane's own field is hidden: the keys go to the field shown.
            QWidget *shown = m_searchBookMode ? m_host->documentSearchField() : m_searchBar;
            auto *field = qobject_cast<QLineEdit *>(shown);
            if (!field || !field->isVisible())
                return;
            field->setFocus();
            field->selectAll();
        });
    }
    // The first segment is named by the study mode, which can have changed since the pane was last
    // shown.
    m_segControl->setTitle(studyMode() == 2 ? tr("Outline") : tr("Notes"), 0);
    applyCommonRules();
    viewWillLayoutSubviews();
}

void NoteQuickSearchController::appearInBookMode()
{
    m_table->hide();
    m_searchBar->hide();
    m_operationBar->hide();
    // Hides by rule and not by hide(), so a later layout that gives one of these buttons an alpha
    // cannot bring it back.
    for (const char *name :
         {"snippetButton", "cpyButton", "cancelButton", "operationButton", "tocButton", "moreButton",
          "doneButton", "toggleAllButton", "filterButton", "sortButton", "multiButton", "closeButton",
          "maskButton", "syncTitleButton", "exportButton", "undoButton", "redoButton", "zoomButton",
          "swipeButton", "layersButton"})
        setHidden(name, true);
    // setParent hides a widget, so show() has to come after it. The 40 left free at the bottom
    // keeps the summary off the lowest strip of the pane.
    if (QWidget *summary = m_host->documentSummaryView()) {
        summary->setParent(m_container);
        summary->setGeometry(0, 0, view()->width(), view()->height() - 40);
        summary->show();
    }
    // Re-run the document search only when something it depends on changed.
    const QString topic = currentTopic();
    const QString text = getSearchText(QString::fromLatin1(kSearchBookKey), topic);
    // In study mode 2 the search is not tied to one document, so a change of document does not
    // count as a reason to run it again.
    const QString md5 = studyMode() == 2 ? QString() : m_searchTopicMd5;
    // Skips the run when text, notebook and document are the same. The exception is an empty text
    // after annotations changed: that runs again, while a search with words keeps its results.
    if (text == m_host->documentSearchText() && m_searchBookTopic == topic && m_searchBookMd5 == md5
        && (!m_annotationsDirty || !text.isEmpty()))
        return;
    // What the run depends on is recorded before it starts, so the next appearance compares with
    // this run.
    m_annotationsDirty = false;
    m_searchBookMd5 = md5;
    m_searchBookTopic = topic;
    m_host->runDocumentSearch(text);
}

void NoteQuickSearchController::viewWillDisappear(bool)
{
    // Lets the notebook's map show all notes again once the pane is gone. The stored text is left
    // alone, and refresh() hands it back to the map when the pane returns.
    if (m_host->mindMapHasSearchText() && m_segControl->selectedSegmentIndex() == 0) {
        m_host->setMindMapSearchText(QString(), false);
        m_table->dbDirty = false;
    } else if (m_table->dbDirty) {
        // The flag is cleared before the host is asked to refresh, so if that leads back here the
        // refresh is not asked for twice.
        m_table->dbDirty = false;
        m_host->perform(QStringLiteral("refreshFromDB"), this);
    }
}

void NoteQuickSearchController::viewDidDisappear(bool)
{
    // Gives the host's summary view back, hidden and without a parent, so that it does not go down
    // with this pane.
    if (QWidget *summary = m_host->documentSummaryView();
        summary && summary->parentWidget() == m_container) {
        summary->hide();
        summary->setParent(nullptr);
    }
}

// ---------------------------------------------------------------- outline set-up

void NoteQuickSearchController::refresh()
{
    // While documents are searched the outline is out of sight and stays as it is; it is brought
    // up to date when switchMode returns to the notes.
    if (!isViewLoaded() || m_searchBookMode)
        return;
    const quicksearch::Mode m = mode();
    const QString topic = m == quicksearch::Mode::AllMaps ? QString() : currentTopic();
    // Compared before currTopic is overwritten on the next line; afterwards the change of notebook
    // could no longer be seen.
    const bool changed = !m_digestInited || m_dirty || m_table->currTopic != topic;
    m_table->currTopic = topic;
    m_table->sortType = m == quicksearch::Mode::AllMaps ? 1 : 0;
    m_table->searchContextIndex = m == quicksearch::Mode::AllMaps ? 1 : 0;
    // The remembered text of this notebook and study mode.
    const QString stored = m_popoverSearch
                               ? defaults()->stringForKey(QStringLiteral("quillon_searchtext_allnotes"))
                               : getSearchText(notesSearchKey(studyMode()), currentTopic());
    if (stored != m_searchBar->text()) {
        // Putting back the remembered text is not typing. With the signal through, it would be
        // stored again and start a delayed second load.
        const QSignalBlocker block(m_searchBar);
        m_searchBar->setText(stored);
    }
    m_table->focusSearchText = m_searchBar->text();
    // The notebook's map dims again what the words shown do not match: it let them go when the
    // pane went away, and came back showing every note under a field still holding them.
    if (!m_searchBar->text().isEmpty() && m_segControl->selectedSegmentIndex() == 0)
        m_host->setMindMapSearchText(m_searchBar->text(), false);
    // The key is chosen at run time and translated here, so the translations must hold each key
    // that placeholderKey can return.
    m_searchBar->setPlaceholderText(tr(qPrintable(quicksearch::placeholderKey(m, studyMode()))));
    setHidden("focusButton", true);
    control(QStringLiteral("focusButton"))->setEnabled(!m_searchBar->text().isEmpty());
    // Without a change the rows stay as they are, and with them the user's place in the list. The
    // rules and the layout below are run in either case.
    if (changed) {
        m_digestInited = true;
        m_dirty = false;
        m_table->loadBookNotes();
    }
    multiEditModeChange();
}

// ---------------------------------------------------------------- search text

QString NoteQuickSearchController::getSearchText(const QString &key, const QString &topicid)
{
    return SearchTextStore::text(key, topicid);
}

void NoteQuickSearchController::setSearchText(const QString &text, const QString &key,
                                              const QString &topicid)
{
    SearchTextStore::setText(text, key, topicid);
}

void NoteQuickSearchController::storeTyped(const QString &text)
{
    // Must stay the mirror of the reading in refresh(): the popover has one text for all
    // notebooks, other panes have one per notebook and study mode. A null text is stored as an
    // empty one.
    if (m_popoverSearch)
        defaults()->setObjectForKey(text.isNull() ? QStringLiteral("") : text,
                                    QStringLiteral("quillon_searchtext_allnotes"));
    else
        setSearchText(text.isNull() ? QStringLiteral("") : text, notesSearchKey(studyMode()),
                      currentTopic());
}

void NoteQuickSearchController::searchTextDidChange(const QString &text)
{
    // Stored before the delay, so the text is kept even if the pane closes before the load runs.
    storeTyped(text);
    if (QWidget *focus = control(QStringLiteral("focusButton")))
        focus->setEnabled(!text.isEmpty());
    // Each key restarts the wait: letters typed at 0, 200 and 400 ms lead to a single load at 900
    // ms. Other pending steps, such as a delayed scroll to a note, are dropped as well.
    cancelScheduled();
    schedule(QStringLiteral("loadNotes"), 500, [this, text] { loadNotes(text); });
}

void NoteQuickSearchController::loadNotes(const QString &text)
{
    m_table->focusSearchText = text;
    if (m_segControl->selectedSegmentIndex() == 0)
        m_host->setMindMapSearchText(text, false);
    // Looked up before the reload, while the rows on screen still tell whether the focused note is
    // among them. Afterwards the outline is asked to bring that note back into view.
    QlBookNote *visible = visibleFocusNote();
    m_table->loadBookNotes();
    // Across all notebooks no notification goes out, since the selection and the focused note
    // belong to a single one.
    if (!m_table->currTopic.isEmpty()) {
        post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 0}});
        if (visible)
            post(QStringLiteral("FocusNoteInDigestView"),
                 {{QStringLiteral("noteid"), visible->noteid()}});
    }
}

void NoteQuickSearchController::changeText(const QString &text)
{
    // For text set from code rather than typed. It takes effect at once, without the typing delay,
    // and goes to the document search or to the outline, whichever is in use.
    if (m_searchBookMode) {
        setSearchText(text, QString::fromLatin1(kSearchBookKey), currentTopic());
        m_host->runDocumentSearch(text);
        return;
    }
    putText(text);
    m_table->focusSearchText = m_searchBar->text();
    m_table->loadBookNotes();
}

void NoteQuickSearchController::putText(const QString &text)
{
    {
        // The inner braces end the blocker's life here, so the field's signals work again for
        // whatever follows. storeTyped and the focus button then do what the blocked handler would
        // have done, apart from planning a load.
        const QSignalBlocker block(m_searchBar);
        m_searchBar->setText(text);
    }
    storeTyped(text);
    if (QWidget *focus = control(QStringLiteral("focusButton")))
        focus->setEnabled(!text.isEmpty());
}

QlBookNote *NoteQuickSearchController::visibleFocusNote() const
{
    QlBookNote *note = m_table->getFocusNote();
    if (!note)
        return nullptr;
    // A note can have the focus without being among the listed rows, for instance when the search
    // text leaves it out. It then counts as no focus note.
    const int index = m_table->indexOfNote(note);
    return index >= 0 ? note : nullptr;
}

void NoteQuickSearchController::beginEditing()
{
    // The layout takes the editing state into account, but it is run again for it just in the
    // zoomed outline outside margin mode.
    m_searchEditing = true;
    if (zoomMode() && !m_marginMode)
        viewWillLayoutSubviews();
}

void NoteQuickSearchController::endEditing()
{
    m_searchEditing = false;
    if (zoomMode() && !m_marginMode)
        viewWillLayoutSubviews();
}

bool NoteQuickSearchController::inBackground()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // Does not load the view to find out. Without a view, or in a window of another kind, the pane
    // counts as being in front.
    auto *window = isViewLoaded() ? qobject_cast<QlWindow *>(view()->window()) : nullptr;
    return app && window && app->appInBackground(window);
}

void NoteQuickSearchController::closePopover()
{
    if (m_popover) {
        m_popover->dismissPopoverAnimated(true);
        // Cleared at once although the dismissal is animated, so a menu opened in the meantime
        // does not dismiss the old one a second time.
        m_popover = nullptr;
    }
}

void NoteQuickSearchController::focusAfterLayout(int delayMs)
{
    QlBookNote *focus = m_table->getFocusNote();
    if (!focus)
        return;
    // The id is kept and not the note: the record may be reloaded or deleted before the delay is
    // over.
    const QString noteid = focus->noteid();
    schedule(QStringLiteral("focusAfterLayout"), delayMs, [this, noteid] {
        post(QStringLiteral("FocusNoteInDigestView"),
             {{QStringLiteral("noteid"), noteid},
              {QStringLiteral("view"), QVariant::fromValue(static_cast<QObject *>(m_table))}});
    });
}

void NoteQuickSearchController::schedule(const QString &name, int delayMs,
                                         std::function<void()> step)
{
    m_schedule(name, delayMs, std::move(step));
}

void NoteQuickSearchController::cancelScheduled() { m_cancelAll(); }

// ---------------------------------------------------------------- modes

void NoteQuickSearchController::switchMode(QObject *sender)
{
    // The controls already hold the new choice here, so this is the mode to go to, while
    // m_searchBookMode still tells which one is being left.
    const quicksearch::Mode m = mode();
    if (sender == m_researchSegControl)
        defaults()->setIntegerForKey(m_researchSegControl->selectedSegmentIndex(),
                                     QStringLiteral("quillon_searchmethod_study_ex"));
    if (m == quicksearch::Mode::BookContents) {
        // Changing between two choices that both mean documents must not set the view up again.
        // The flag is set first, because viewWillAppear branches on it.
        if (!m_searchBookMode) {
            m_searchBookMode = true;
            viewWillAppear(false);
        }
        return;
    }
    if (m_searchBookMode) {
        // Cleared before viewWillAppear, which then takes the notes path and gives back the
        // summary view.
        m_searchBookMode = false;
        m_host->perform(QStringLiteral("stopBookSearch"), this);
        viewWillAppear(false);
    }
    // A docked map is opened from the list of all notebooks and has no place beside the notes of
    // one.
    if (m != quicksearch::Mode::AllMaps && m_mindmapController)
        closeMindMap();
    m_table->currTopic = m == quicksearch::Mode::AllMaps ? QString() : currentTopic();
    m_table->sortType = m == quicksearch::Mode::AllMaps ? 1 : 0;
    m_table->searchContextIndex = m == quicksearch::Mode::AllMaps ? 1 : 0;
    applyControlRules();
    applyCommonRules();
    m_searchBar->setPlaceholderText(tr(qPrintable(quicksearch::placeholderKey(m, studyMode()))));
    // Before the first refresh() there is nothing to reload, as that one loads anyway. Afterwards
    // the load is put off to the next turn of the event loop, so the control can show its new
    // state first.
    if (m_digestInited) {
        schedule(QStringLiteral("reload"), 0, [this] {
            m_table->loadBookNotes();
            post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 1}});
        });
    }
    viewWillLayoutSubviews();
}

// Collects the state and applies what quicksearch::controlRules decides. Controls the rules do not
// name keep their state, so a button with conditions of its own has to be handled by setHidden.
void NoteQuickSearchController::applyControlRules()
{
    quicksearch::RuleInput in;
    in.mode = mode();
    in.editing = m_table->isEditing();
    in.readOnly = m_table->disableEdit;
    in.focusBook = m_table->focusBookMode();
    in.maskMode = m_table->maskMode;
    in.zoom = zoomMode();
    in.margin = m_marginMode;
    in.studyMode = studyMode();
    in.maskSelected = static_cast<Button *>(control(QStringLiteral("maskButton")))->isSelected();
    const auto rules = quicksearch::controlRules(in);
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it) {
        if (QWidget *w = control(it.key())) {
            // The property is set directly and applyVisibility called after it, the same two steps
            // as setHidden, since the control is already at hand.
            w->setProperty("ruleHidden", !it->shown);
            w->setEnabled(it->enabled);
            applyVisibility(w);
        }
    }
}

void NoteQuickSearchController::applyCommonRules()
{
    // The scope control is kept out of sight in each state, yet its index still feeds mode() and
    // decides whether the notebook's map follows the search text.
    setHidden("segControl", true);
    setHidden("researchSegControl", !m_popoverSearch);
    setHidden("splitButton", !(m_popoverSearch && m_host->canDockSearch()));
    // Selected stands for docked, the opposite of what the host reports.
    static_cast<Button *>(control(QStringLiteral("splitButton")))
        ->setSelected(!m_host->forceFloatSearch());
}

void NoteQuickSearchController::multiEditModeChange()
{
    if (mode() == quicksearch::Mode::Notes) {
        auto *mask = static_cast<Button *>(control(QStringLiteral("maskButton")));
        // Picking rows and marking emphasis exclude each other, and the picking wins: the marking
        // is switched off on the button and in the outline before the rules read either of them.
        if (m_table->isEditing() && mask->isSelected()) {
            mask->setSelected(false);
            m_table->setMaskMode(false);
            m_table->reloadData();
        }
        static_cast<Button *>(control(QStringLiteral("multiButton")))->setSelected(m_table->isEditing());
    }
    applyControlRules();
    applyCommonRules();
    viewWillLayoutSubviews();
}

// ---------------------------------------------------------------- editing commands

void NoteQuickSearchController::edit(QObject *sender)
{
    // A list across all notebooks cannot be edited, so the command does nothing there.
    if (mode() == quicksearch::Mode::AllMaps)
        return;
    m_table->disableEdit = false;
    // Set before reloadData, because it asks that very reload to scroll to the focused note.
    m_table->requireScrollToFocusAfterReload = true;
    setHidden("sortButton", !(studyMode() >= 2 && !m_table->currTopic.isEmpty()));
    m_table->reloadData();
    m_host->layoutBoard();
    // A press on the button scrolls to the focused note after half a second, when the board has
    // settled. The notification passes no sender and goes without.
    if (sender)
        focusAfterLayout(500);
    defaults()->setBoolForKey(true, QStringLiteral("quillon_outline_edit"));
    // Leaving the read-only state can bring the zoom into force, so the zoom button's picture has
    // to be chosen again. multiEditModeChange then runs the rules and the layout on the new state.
    refreshTheme();
    multiEditModeChange();
}

void NoteQuickSearchController::done()
{
    // The selection is ended and pending changes are passed on while the outline is still
    // editable. Only then is it made read-only.
    if (static_cast<Button *>(control(QStringLiteral("multiButton")))->isSelected())
        toggleMultiEdit();
    if (m_table->dbDirty) {
        m_table->dbDirty = false;
        m_host->perform(QStringLiteral("refreshFromDB"), this);
    }
    m_table->disableEdit = true;
    m_table->requireScrollToFocusAfterReload = true;
    setHidden("sortButton", true);
    m_table->setMaskMode(false);
    static_cast<Button *>(control(QStringLiteral("maskButton")))->setSelected(false);
    m_table->reloadData();
    m_host->layoutBoard();
    focusAfterLayout(500);
    defaults()->setBoolForKey(false, QStringLiteral("quillon_outline_edit"));
    refreshTheme();
    multiEditModeChange();
}

void NoteQuickSearchController::snippet()
{
    control(QStringLiteral("snippetButton"))
        ->setProperty("imageName", m_table->foldScale() > 1 ? QStringLiteral("fullmode")
                                                            : QStringLiteral("compactmode"));
    // refreshTheme reads the fold scale after the switch, so the button ends up with the picture
    // that fits the outline's real state.
    m_table->switchSnippet();
    refreshTheme();
}

void NoteQuickSearchController::toggleMultiEdit()
{
    closePopover();
    // Multi-selection runs through the notebook pane, which toggles it on the outline in use.
    if (!m_host->perform(QStringLiteral("editMulti:"), this)) {
        // Both lines read the old editing state, so the order matters: starting from off, multiple
        // selection is allowed and editing then begins. The other way round the first change would
        // spoil the second test.
        m_table->setAllowsMultipleSelection(!m_table->isEditing());
        m_table->setEditing(!m_table->isEditing());
    }
    static_cast<Button *>(control(QStringLiteral("multiButton")))->setSelected(m_table->isEditing());
    m_host->layoutBoard();
    // Run whichever way the selection was toggled, as the host may have changed the outline behind
    // the pane's back.
    multiEditModeChange();
}

void NoteQuickSearchController::multiEdit()
{
    // Starts the selection in the outline itself, without the host, and shows the copy bar.
    // cancelSelect undoes it, and choosing a row of the copy menu ends it too.
    closePopover();
    m_table->setAllowsMultipleSelection(true);
    m_table->setEditing(true);
    for (const char *name : {"operationBar", "cpyButton", "cancelButton"})
        setHidden(name, false);
    m_table->reloadData();
    // The docked map of a note would sit under the rows being picked.
    if (m_mindmapController)
        closeMindMap();
}

void NoteQuickSearchController::cancelSelect()
{
    m_table->setAllowsMultipleSelection(false);
    m_table->setEditing(false);
    for (const char *name : {"operationBar", "cpyButton", "cancelButton"})
        setHidden(name, true);
    m_table->reloadData();
}

void NoteQuickSearchController::delaySetShortcut()
{
    const QString text = m_searchBar->text();
    const QString topicid = currentTopic();
    // A shortcut needs both the words and the notebook. Both are read now and not when the step
    // was planned, so they are what the user sees.
    if (text.isEmpty() || topicid.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = m_table->modelTool();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    const QString title = topic ? topic->title() : QString();
    const bool all = m_table->currTopic.isEmpty();
    const QVariantMap data{{QStringLiteral("topicid"), topicid},
                           {QStringLiteral("keywords"), text},
                           {QStringLiteral("allrange"), all ? 1 : 0},
                           {QStringLiteral("mode"), studyMode()}};
    // The words and the title go into one arg call, which fills both places in a single pass. A
    // "%2" typed into the field is thus kept as typed and not replaced by the title.
    post(QStringLiteral("SetShortcutUserActivity"),
         {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.SearchMindMap")},
          {QStringLiteral("title"), (all ? tr("Searching %1 from %2(A)") : tr("Searching %1 from %2(O)"))
                                        .arg(text, title)},
          {QStringLiteral("suggestedInvocationPhrase"), text},
          {QStringLiteral("userInfo"), data},
          {QStringLiteral("requiredUserInfoKeys"), QStringList(data.keys())}});
}

void NoteQuickSearchController::focus()
{
    closePopover();
    if (m_copyMenu)
        m_copyMenu->dismissAnimated(true);
    // The first match is noted before the host focuses the search, because that can change the
    // list. An empty list leaves the ids empty, and nothing is activated afterwards.
    QString noteid, topicid;
    if (!m_table->infoLst().isEmpty()) {
        if (QlBookNote *first = m_table->infoLst().constFirst()->note) {
            noteid = first->noteid();
            topicid = first->topicid();
        }
    }
    if (!m_host->focusSearch(m_searchBar->text())) {
        showUnavailable(tr("Search focus"));
        return;
    }
    if (noteid.isEmpty())
        return;
    // The outline and the map show the first match once the focus has settled.
    schedule(QStringLiteral("activeAfterFocus"), 500, [this, noteid, topicid] {
        post(QStringLiteral("ActiveDigestNote"),
             {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), topicid}});
    });
}

PopupActionMenu *NoteQuickSearchController::copyMenu() const { return m_copyMenu.data(); }

void NoteQuickSearchController::cpyNotes()
{
    // What a later paste or drop of the items does names each row; none acts on nothing.
    struct Row
    {
        const char *title;
        int mode;
    };
    // The numbers are the modes of cpyNotesMode: 2 for references, 1 for cutting, and 0 for
    // copies. The titles are keys that are translated when the rows are made.
    static constexpr Row rows[] = {{"Reference", 2}, {"Clone", 0}, {"CUT", 1}};
    const bool any = !m_table->selNotes().isEmpty();
    QList<PopupActionMenuItemPtr> items;
    for (const Row &row : rows) {
        auto item = PopupActionMenuItem::itemWithTitleBlock(tr(row.title), [this, mode = row.mode] {
            if (m_copyMenu)
                m_copyMenu->dismissAnimated(true);
            // The notes must be taken before the selection ends, since cancelSelect clears the
            // state that cpyNotesMode reads.
            cpyNotesMode(mode);
            cancelSelect();
        });
        item->setEnabled(any);
        items << item;
    }
    // One menu at a time: the former one is deleted before its pointer is reused. Deleting null
    // does nothing, so the first call needs no test.
    delete m_copyMenu.data();
    m_copyMenu = new PopupActionMenu(items);
    m_copyMenu->setObjectName(QStringLiteral("copyModeMenu"));
    QWidget *anchor = control(QStringLiteral("cpyButton"));
    m_copyMenu->showInView(view(), QRectF(anchor->mapTo(view(), QPoint()), anchor->size()), true);
}

int NoteQuickSearchController::cpyNotesMode(int mode)
{
    QList<QVariantMap> items;
    std::shared_ptr<QlModelTool> tool = m_table->modelTool();
    const QStringList ids(m_table->selNotes().cbegin(), m_table->selNotes().cend());
    if (tool && !ids.isEmpty()) {
        // The selection has no order one could rely on, so the tool sorts the notes and the items
        // land on the clipboard in that order.
        const QList<QlBookNote *> notes = tool->getSortedNotes(tool->getNotesFromIds(ids));
        for (QlBookNote *note : notes) {
            if (!note || note->noteid().isEmpty())
                continue;
            items << (mode == 1   ? note->pasteboardItemForCut()
                      : mode == 2 ? note->pasteboardItemForRef()
                                  : note->pasteboardItemForCopy());
        }
    }
    // Counts the items made and not the rows selected, so skipped notes do not appear in the
    // message: of 5 rows with one record missing, 4 are reported.
    const int count = int(items.size());
    // The clipboard takes ownership of the new object. With nothing selected it would be filled
    // with an empty list, which the menu prevents by disabling its rows.
    QGuiApplication::clipboard()->setMimeData(new QlPasteboardItems(items));
    const char *message = mode == 1 ? "CutNoteMsg %1" : mode == 2 ? "RefNoteMsg %1" : "CopyNoteMsg %1";
    post(QStringLiteral("ShowHUD"), {{QStringLiteral("message"), tr(message).arg(count)},
                                     {QStringLiteral("duration"), 1.5}});
    return count;
}

void NoteQuickSearchController::mask()
{
    closePopover();
    // Emphasis cannot be marked while rows are being picked, so that is ended first, whether the
    // host's pane or the outline itself is in that state.
    if (m_host->notebookPaneMultiEditing() || m_table->isEditing())
        toggleMultiEdit();
    if (m_table->foldScale() < 1)
        snippet();
    m_table->setMaskMode(true);
    m_table->reloadData();
    multiEditModeChange();
}

void NoteQuickSearchController::doneMask()
{
    m_table->setMaskMode(false);
    m_table->reloadData();
    multiEditModeChange();
}

void NoteQuickSearchController::toggleMaskMode()
{
    if (m_table->maskMode)
        doneMask();
    else
        mask();
    // The rules and the layout also look at whether this button is selected. mask() and doneMask()
    // ran them with the old state, so they run once more after the button follows the outline.
    static_cast<Button *>(control(QStringLiteral("maskButton")))->setSelected(m_table->maskMode);
    multiEditModeChange();
}

void NoteQuickSearchController::toggleSyncTitle()
{
    auto *b = static_cast<Button *>(control(QStringLiteral("syncTitleButton")));
    // The button holds the state and the outline and the stored setting are copied from it, so the
    // three agree after each press.
    b->setSelected(!b->isSelected());
    m_table->syncTitle = b->isSelected();
    defaults()->setBoolForKey(m_table->syncTitle, QStringLiteral("quillon_synctitleandemphasis"));
}

void NoteQuickSearchController::toggleZoomMode()
{
    const bool wasOn = m_zoomField;
    m_zoomField = !m_zoomField;
    // Changes made while zoomed are passed to the board when the zoom ends, and the flag is
    // cleared first so that it happens once.
    if (wasOn && m_table->dbDirty) {
        m_table->dbDirty = false;
        m_host->perform(QStringLiteral("refreshFromDB"), this);
    }
    defaults()->setBoolForKey(m_zoomField, QStringLiteral("quillon_outline_zoom"));
    // Swiping has one setting for the zoomed outline and one for the plain one. Which is read
    // depends on zoomMode(), not on the choice just stored: with a read-only outline the plain
    // setting stays in use.
    const bool swipe = defaults()->boolForKey(zoomMode()
                                                  ? QStringLiteral("quillon_outlinezoom_swipemode")
                                                  : QStringLiteral("quillon_outline_swipemode"));
    static_cast<Button *>(control(QStringLiteral("swipeButton")))->setSelected(swipe);
    m_table->swipeMode = swipe;
    m_host->layoutBoard();
    refreshTheme();
    multiEditModeChange();
    focusAfterLayout(600);
}

void NoteQuickSearchController::toggleSwipe()
{
    auto *b = static_cast<Button *>(control(QStringLiteral("swipeButton")));
    // Flips the button and copies its state to the outline. The setting of the current view is
    // stored below, and the other one only where the two have to agree.
    b->setSelected(!b->isSelected());
    m_table->swipeMode = b->isSelected();
    const bool zoom = zoomMode();
    defaults()->setBoolForKey(m_table->swipeMode, zoom ? QStringLiteral("quillon_outlinezoom_swipemode")
                                                       : QStringLiteral("quillon_outline_swipemode"));
    // Off while zoomed is off everywhere; on while not zoomed is on everywhere.
    if (zoom && !m_table->swipeMode)
        defaults()->setBoolForKey(false, QStringLiteral("quillon_outline_swipemode"));
    if (!zoom && m_table->swipeMode)
        defaults()->setBoolForKey(true, QStringLiteral("quillon_outlinezoom_swipemode"));
    // The message tells the state just reached, and the hint on how to swipe comes with switching
    // it on.
    post(QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), m_table->swipeMode ? tr("SwipeOutlineOn") : tr("SwipeOutlineOff")},
          {QStringLiteral("detail"), m_table->swipeMode ? tr("SwipeOutlineDetail") : QString()},
          {QStringLiteral("duration"), 2}});
}

void NoteQuickSearchController::toggleAll()
{
    // With 3 of 5 rows selected the rest are added, with 5 of 5 all are cleared. An empty list
    // changes nothing, though the notification still goes out.
    const int n = int(m_table->infoLst().size());
    const int s = int(m_table->selectedRows().size());
    if (n > 0 && s < n) {
        for (int row = 0; row < m_table->numberOfRows(0); ++row)
            m_table->selectRow({0, row});
    } else if (n > 0) {
        m_table->clearSelection();
    }
    post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 0}});
}

// ---------------------------------------------------------------- board commands

void NoteQuickSearchController::filter()
{
    // Across all notebooks the panel offers no notebook's own choices.
    const QString topicid = m_segControl->selectedSegmentIndex() == 0 ? currentTopic() : QString();
    // The panel may stay open longer than this controller lives, so its callback holds a guarded
    // pointer and does nothing once the controller is gone.
    QPointer<NoteQuickSearchController> self(this);
    const bool shown = m_host->showCardFilter(
        control(QStringLiteral("filterButton")), topicid, m_searchBar->text(),
        [self](const QString &text) {
            if (self)
                self->filterChosen(text);
        });
    if (!shown)
        showUnavailable(tr("Card filter"));
}

void NoteQuickSearchController::filterChosen(const QString &text)
{
    // putText keeps the field quiet, so no delayed load starts. One still waiting from earlier
    // typing is cancelled, as it would bring back the old words, and the chosen text is loaded at
    // once.
    putText(text);
    cancelScheduled();
    loadNotes(m_searchBar->text());
}

void NoteQuickSearchController::organize()
{
    QVariantList rows;
    // A row names its command by the object and the selector, and the selector must match one
    // registered in the constructor. The row is disabled when the document has no contents to
    // list.
    rows << QVariantMap{{QStringLiteral("title"), tr("View Notes with Table of Contents")},
                        {QStringLiteral("object"), QlMenuCommands::object(this)},
                        {QStringLiteral("selector"), QStringLiteral("toggleToc:")},
                        {QStringLiteral("checked"), m_table->displayTocNotes ? 1 : 0},
                        {QStringLiteral("disabled"), m_host->documentHasContents() ? 0 : 1},
                        {QStringLiteral("switch"), 1}};
    // The second row leads to the mind map and is offered when the notebook has at least one note
    // that is not hidden.
    const QString topic = currentTopic();
    std::shared_ptr<QlModelTool> tool = m_table->modelTool();
    if (tool && !topic.isEmpty() && tool->hasNotesNotHidden(topic))
        rows << QVariantMap{{QStringLiteral("title"), tr("Go to Mindmap to Organize Notes in Outline Mode")},
                            {QStringLiteral("object"), QlMenuCommands::object(this)},
                            {QStringLiteral("selector"), QStringLiteral("goOutline:")}};
    presentMenu(rows, 60, control(QStringLiteral("tocButton")), tr("Contents"));
}

void NoteQuickSearchController::menuOperation()
{
    // The switch reads as on while the fold scale is 1 or less, the reverse of the test for the
    // compactmode picture.
    QVariantList rows;
    if (mode() != quicksearch::Mode::BookContents) {
        rows << QVariantMap{{QStringLiteral("title"), tr("Toggle outline snippet mode")},
                            {QStringLiteral("object"), QlMenuCommands::object(this)},
                            {QStringLiteral("selector"), QStringLiteral("snippet:")},
                            {QStringLiteral("checked"), m_table->foldScale() > 1 ? 0 : 1},
                            {QStringLiteral("switch"), 1}}
             << QVariantMap{{QStringLiteral("title"), tr("MultiEdit")},
                            {QStringLiteral("object"), QlMenuCommands::object(this)},
                            {QStringLiteral("selector"), QStringLiteral("multiEdit:")}};
    }
    presentMenu(rows, 44, control(QStringLiteral("operationButton")), tr("Operations"));
}

void NoteQuickSearchController::more(const QPoint &at)
{
    const QVariant self = QlMenuCommands::object(this);
    // The commands are the ones the constructor registered for this menu. Focus needs words to
    // focus on and is disabled while the field is empty.
    const QVariantList rows{
        QVariantMap{{QStringLiteral("title"), tr("Edit Several Notes")},
                    {QStringLiteral("object"), self},
                    {QStringLiteral("selector"), QStringLiteral("toggleMultiEdit:")},
                    {QStringLiteral("checked"), m_host->notebookPaneMultiEditing() ? 1 : 0}},
        QVariantMap{{QStringLiteral("title"), tr("Focus")},
                    {QStringLiteral("object"), self},
                    {QStringLiteral("selector"), QStringLiteral("focus:")},
                    {QStringLiteral("disabled"), m_searchBar->text().isEmpty() ? 1 : 0}},
        QVariantMap{{QStringLiteral("title"), tr("Emphasis Highlight")},
                    {QStringLiteral("object"), self},
                    {QStringLiteral("selector"), QStringLiteral("mask:")}}};
    // The click becomes a rectangle of one pixel for the menu to point at. A null point, which
    // QPoint also reports for (0, 0), puts the menu at the centre of the pane.
    presentMenuFrom(rows, 44, at.isNull() ? QRect() : QRect(at, QSize(1, 1)), tr("More"));
}

void NoteQuickSearchController::presentMenu(const QVariantList &rows, int rowHeight, QWidget *anchor,
                                            const QString &name)
{
    // A button hidden by the rules has no useful place on screen, so the menu then falls back to
    // the centre of the pane.
    presentMenuFrom(rows, rowHeight,
                    anchor && anchor->isVisible() ? QlUIPopoverController::anchorRect(anchor, view())
                                                  : QRect(),
                    name);
}

void NoteQuickSearchController::presentMenuFrom(const QVariantList &rows, int rowHeight,
                                                const QRect &shown, const QString &name)
{
    if (m_popover) {
        m_popover->dismissPopoverAnimated(false);
        // Deleted later and not at once, because the new menu may be asked for from a handler of
        // the old one.
        m_popover->deleteLater();
    }
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(rowHeight);
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(name);
    // The menu is as high as its rows: three rows of 44 give 300 by 132. The popover gets the same
    // size below, so the two must be set together.
    const QSize size(300, int(rowHeight * rows.size()));
    menu->setPreferredContentSize(size);
    auto *popover = new QlUIPopoverController(menu, 0, this);
    // The popover owns the menu and the controller owns the popover, so deleting the popover
    // removes both.
    menu->setParent(popover);
    popover->setPopoverPreferContentSize(size);
    m_popover = popover;
    const QRect from = !shown.isNull() ? shown : QRect(view()->rect().center(), QSize(1, 1));
    popover->presentPopoverFromRect(from, view(), PopoverArrow::Up | PopoverArrow::Down, true);
}

QlUIPopoverController *NoteQuickSearchController::popover() const
{
    return m_popover.data();
}

void NoteQuickSearchController::toggleToc()
{
    m_table->displayTocNotes = !m_table->displayTocNotes;
    std::shared_ptr<QlModelTool> tool = m_table->modelTool();
    if (m_table->displayTocNotes && tool) {
        // Known contents notes are counted against the records still found: 10 ids with 9 notes
        // mean that one is gone, and the import is run again. Without any ids the notes have never
        // been imported for this outline.
        const QStringList ids = m_table->tocNoteIds();
        if (!ids.isEmpty()) {
            // Contents notes deleted since the import come back.
            if (tool->getNotesFromIds(ids).size() != ids.size())
                m_host->importContentsNotes();
        } else {
            // Must be read before the import, which can create the group. An empty id or a
            // different one afterwards shows that the group is new.
            const QString before = contentsGroupNoteId(tool, currentTopic(), m_host->currentDocument());
            QlBookNote *group = m_host->importContentsNotes();
            // A contents group made just now stays out of the outline's own rows.
            if (group && group->noteid() != before)
                group->setHidden(true);
        }
    }
    defaults()->setBoolForKey(m_table->displayTocNotes, QStringLiteral("quillon_displaytocnotes"));
    // A load waiting from typing would run on top of this one, so it is dropped. The new one runs
    // on the next turn of the event loop with the text now in the field.
    cancelScheduled();
    const QString text = m_searchBar->text();
    schedule(QStringLiteral("loadNotes"), 0, [this, text] { loadNotes(text); });
}

void NoteQuickSearchController::goOutline()
{
    if (m_popover) {
        m_popover->dismissPopoverAnimated(true);
        m_popover = nullptr;
    }
    // Runs after the menu's own handler has returned, and asks for the focused note then and not
    // now.
    schedule(QStringLiteral("goOutline"), 0, [this] {
        if (!m_host->organizeInOutline(m_table->getFocusNote()))
            showUnavailable(tr("Organizing in the outline"));
    });
}

bool NoteQuickSearchController::eventFilter(QObject *watched, QEvent *event)
{
    // The field types no Escape and the window leaves the keys of a field that has them, so
    // Escape did nothing while the field had the keys. Leaving the field first, the unused
    // key goes on to the window, whose Escape closes what lies over the search, then the
    // search itself.
    if (watched == m_searchBar && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
            && m_searchBar->hasFocus())
            m_searchBar->clearFocus();
        // The key is not consumed, with or without Escape: the filter just drops the focus and
        // lets the event take its normal way.
        return false;
    }
    return ViewController::eventFilter(watched, event);
}

void NoteQuickSearchController::closeOutline()
{
    // Without a board to close the search, the pane simply hides itself.
    if (!m_host->perform(QStringLiteral("search:"), control(QStringLiteral("closeButton"))))
        view()->hide();
}

void NoteQuickSearchController::layers()
{
    if (!m_host->perform(QStringLiteral("openIdea:"), control(QStringLiteral("layersButton"))))
        showUnavailable(tr("Idea boxes"));
}

// ---------------------------------------------------------------- resizing

bool NoteQuickSearchController::panShouldBegin(QPointF start) const
{
    // A drag may start in the lowest 40 of the pane: with a height of 500, from about 460 down.
    // Margin mode and the zoomed outline have no height of their own to drag, and the host must
    // hold this pane as its notes search.
    const QRectF bounds = const_cast<NoteQuickSearchController *>(this)->view()->rect();
    return start.y() >= bounds.bottom() - 40 && !m_marginMode && !zoomMode()
           && m_host->isNotesSearch(this);
}

void NoteQuickSearchController::panBegan(QPointF start)
{
    const QRectF bounds = view()->rect();
    // Keeps how far from the lower edge the press was, so the edge does not jump to the pointer. A
    // press at 480 in a pane 500 high gives -20, and moving to 550 makes the height 570.
    m_panOffset = start.y() - (bounds.y() + bounds.height());
}

void NoteQuickSearchController::panChanged(QPointF location)
{
    const double height = std::max(80.0, location.y() - m_panOffset);
    // The height is read back from the host after it was set, so a limit the host puts on it shows
    // in the pane too.
    m_host->setOutlineHeight(height);
    QWidget *v = view();
    v->resize(v->width(), int(std::lround(m_host->outlineHeight())));
}

void NoteQuickSearchController::panEnded()
{
    // The height is stored once at the end of the drag and not on each move.
    m_host->layoutBoard();
    defaults()->setDoubleForKey(m_host->outlineHeight(), QStringLiteral("quillon_outlineheight"));
}

void NoteQuickSearchController::setStatusViewsHidden(bool hidden)
{
    // Asking for the view loads it if need be; the two strips do not exist before that.
    view();
    m_statusView->setHidden(hidden);
    m_statusViewBottom->setHidden(hidden);
}

// ---------------------------------------------------------------- docked map

void NoteQuickSearchController::openMindMap(const Notification &n)
{
    if (mode() != quicksearch::Mode::AllMaps)
        return;
    m_searchBar->clearFocus();
    std::shared_ptr<QlModelTool> tool = m_table->modelTool();
    // The record is looked up again: the one in the notification may belong to another context.
    // The outline's rows name it by its object id.
    QlBookNote *given = tool ? tool->noteFromValue(n.userInfo.value(QStringLiteral("note")))
                             : n.userInfo.value(QStringLiteral("note")).value<QlBookNote *>();
    // Needs the tool of this outline: without one no record is found, and the map is then docked
    // without a note.
    QlBookNote *note = given && tool ? tool->getNoteFromId(given->noteid()) : nullptr;
    // When a document is on show it follows the note. If the note lies in another document, that
    // one is made current first, as the link can only be opened there.
    if (note && m_host->displayMode() > 0) {
        if (note->bookmd5() != m_host->currentDocument())
            post(QStringLiteral("ChangeCurrentTopic"),
                 {{QStringLiteral("topicid"), currentTopic()},
                  {QStringLiteral("bookmd5"), note->bookmd5()},
                  {QStringLiteral("sync"), true}});
        post(QStringLiteral("openLinkWithNote"),
             {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("noswitch"), true},
              {QStringLiteral("nomenu"), true}});
    }
    // The host fills in the notebook and the note that a floating map shows. It is asked only when
    // no map is docked here; a docked one is replaced further down.
    QString floatTopic, floatNote;
    QObject *floating = note && !m_mindmapController
                            ? m_host->floatingAllNotesMap(&floatTopic, &floatNote)
                            : nullptr;
    // A floating map implies a note, and a note was found only through the tool, so the tool can
    // be used here without a test.
    if (floating) {
        if (QlTopic *topic = tool->getTopicFromId(note->topicid())) {
            QlBookNote *draft = note->parentDraft();
            // If the floating map already shows this notebook and the same parent draft, it just
            // moves to the note; otherwise it is told to open the right one. A note without a
            // draft takes the second way.
            if (floatTopic == topic->topicid() && draft && floatNote == draft->noteid()) {
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("FocusNoteInDigestView"), floating,
                    {{QStringLiteral("note"), QVariant::fromValue(note)},
                     {QStringLiteral("view"), QVariant::fromValue<QObject *>(m_host->floatingMapView())},
                     {QStringLiteral("onlyForum"), true}});
            } else {
                post(QStringLiteral("OpenFloatMindMap"),
                     {{QStringLiteral("note"), QVariant::fromValue(note)},
                      {QStringLiteral("topic"), QVariant::fromValue(topic)},
                      {QStringLiteral("showAllTopic"), true}});
            }
            return;
        }
    }
    if (m_mindmapController)
        closeMindMap();
    auto *map = new ForumMindMapController(this);
    map->titleBar = false;
    map->fromSearch = true;
    map->showCloseAndCopy = true;
    map->slot = ForumMindMapController::Slot::Search;
    QWidget *mapView = map->loadedView();
    mapView->setParent(m_container);
    mapView->setAccessibleName(tr("Note map"));
    mapView->show();
    // Set before the layout, which gives the map its room by this pointer. The note follows once
    // the map's view has its size.
    m_mindmapController = map;
    viewWillLayoutSubviews();
    map->setNote(note);
    map->viewWillAppear(false);
    const QString noteid = note ? note->noteid() : QString();
    QPointer<ForumMindMapController> docked(map);
    // The step holds the tool, keeping it alive for the delay, and a guarded pointer to the map,
    // which may be closed within the 200 ms. The note is looked up again by its id.
    schedule(QStringLiteral("focusDockedMap"), 200, [docked, noteid, tool] {
        if (!docked || !tool)
            return;
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("FocusNoteInDigestView"), docked.data(),
            {{QStringLiteral("note"), QVariant::fromValue(tool->getNoteFromId(noteid))},
             {QStringLiteral("view"), QVariant::fromValue<QObject *>(docked->loadedView())},
             {QStringLiteral("onlyForum"), true}});
    });
}

ForumMindMapController *NoteQuickSearchController::mindmapController() const
{
    return m_mindmapController;
}

void NoteQuickSearchController::closeMindMap()
{
    if (!m_mindmapController)
        return;
    // Later: the close may come from inside the map's own button handler. The controller
    // deletes its view with it.
    m_mindmapController->viewWillDisappear(false);
    QWidget *mapView = m_mindmapController->loadedView();
    mapView->hide();
    mapView->setParent(nullptr); // the controller's until it goes, whatever goes first
    m_mindmapController->deleteLater();
    // Cleared before the layout so that it gives the room back to the outline, and so that a
    // second close finds nothing to do.
    m_mindmapController = nullptr;
    viewWillLayoutSubviews();
}

void NoteQuickSearchController::annotationsDirty(const Notification &)
{
    if (mode() == quicksearch::Mode::AllMaps)
        return;
    // The flag outlasts a hidden pane: appearInBookMode reads it and lists the annotations anew. A
    // pane on screen gets the same after two seconds.
    m_annotationsDirty = true;
    if (view() && view()->window() && view()->isVisible())
        schedule(QStringLiteral("refreshAnnotationSearch"), 2000,
                 [this] { refreshAnnotationSearch(); });
}

void NoteQuickSearchController::refreshAnnotationSearch()
{
    m_annotationsDirty = false;
    // A hidden outline is the sign that the documents are being searched. With the notes showing
    // there is no annotation list to renew.
    if (!view() || !view()->window() || !view()->isVisible() || !m_table->isHidden())
        return;
    // Annotations are listed while no words are searched for; the results of a search with words
    // are left as they are.
    if (!m_host->documentSearchText().isEmpty())
        return;
    m_host->relistDocumentAnnotations();
}
