// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ForumMindMapController.h"

#include "MapBoardHost.h"
#include "MapCoordinates.h"
#include "MindMapCanvas.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"
#include "MiniMapImages.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/GeometryStrings.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/AsyncTaskManager.h>
#include <editor/CardMiniMap.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/CornerMask.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/WidgetImages.h>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>
#include <optional>

using mindmap::MapBoardHost;
using mindmap::MindMapScrollView;

namespace {

// Runs a small mind map window, either as a draft, which remembers its scroll position, or as a
// map around a note or topic with a back history. The views are built once, by the first
// loadedView(); viewWillAppear then hands the current ids to the map and picks the visible
// buttons, and viewWillLayoutSubviews places them, again on a resize. Notifications drive reloads,
// and refreshes are queued on the map by name, so repeated requests merge. Drag mode and frame are
// kept in the settings, scroll positions in the shared UI status under the key below.
const QString kPosEntry = QStringLiteral("MindMapScrollPosEx");

// Alpha is a fraction written with two decimals: white at 0.7 gives "rgba(255,255,255,0.70)".
QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(alpha, 'f', 2));
}

void postMini(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// The application's settings when it runs, else the process's.
UserDefaults *miniDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

std::shared_ptr<QlModelTool> miniTool()
{
    return QlModelTool::globalInstance();
}

} // namespace

ForumMindMapController::ForumMindMapController(QObject *parent) : QlUIViewController(parent) {}

ForumMindMapController::~ForumMindMapController()
{
    // The holder closes the window by deleting it, shown: the draft map keeps its place then
    // as when it disappears (at most once in ten seconds unless the user moved it).
    if (QWidget *v = view(); v && v->isVisible())
        saveScrollPos();
    // The observers capture this, and the calls queued on the map capture it as a plain pointer,
    // so both are dropped before the widgets are deleted. Blocks given to AsyncTaskManager are not
    // cancelled here; they hold QPointers and check them when they run. The map is null if the
    // view was never built.
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_map)
        DelayedCall::cancelAll(m_map);
    DelayedCall::cancelAll(this);
    delete m_popover.data();
    // The holder parented the view; the window goes with it.
    delete view();
}

// Builds the view on the first call and returns the same one afterwards. The draft flag has to be
// settled before that call: loadView decides on sketch mode by it, and viewDidLoad chooses the
// settings key for the drag mode.
QWidget *ForumMindMapController::loadedView()
{
    if (!view()) {
        loadView();
        viewDidLoad();
    }
    return view();
}

// Keeps only the id, and note() looks the record up on each use, so callers of note() check for
// null even when an id is set. The map does not change here: the new note reaches it with the next
// viewWillAppear or recentre.
void ForumMindMapController::setNote(QlBookNote *note)
{
    m_noteId = note ? note->noteid() : QString();
}

QlBookNote *ForumMindMapController::note() const
{
    return m_noteId.isEmpty() ? nullptr : miniTool()->getNoteFromId(m_noteId);
}

QlTopic *ForumMindMapController::topic() const
{
    return m_topicId.isEmpty() ? nullptr : miniTool()->getTopicFromId(m_topicId);
}

// Forces the view to be built, since the label does not exist before. The label shows the text as
// given, while the accessible name is trimmed and falls back to "Mind map" for blank text.
void ForumMindMapController::setTitleText(const QString &text)
{
    loadedView();
    m_titleLabel->setText(text);
    const QString trimmed = text.trimmed();
    view()->setAccessibleName(trimmed.isEmpty() ? tr("Mind map") : trimmed);
}

// ---- Construction ----

void ForumMindMapController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("forumMindMap"));
    root->setGeometry(0, 0, 600, 600);
    setView(root);
    m_container = new QWidget(root);
    m_container->setObjectName(QStringLiteral("miniMapContainer"));
    m_container->setGeometry(0, 0, 600, 600);
    m_container->setAttribute(Qt::WA_StyledBackground);
    // Decided once, when the map is built, as the flag goes into its constructor. The host is
    // asked only for a draft; other windows never open in sketch mode.
    const bool sketch = m_draftMode && MapBoardHost::installed()->sketchModeInMap(root);
    m_map = new MindMapScrollView(m_container, sketch);
    m_map->setGeometry(0, 0, 600, 600);
    m_map->setMindmapController(this);
    m_titleLabel = new QLabel(m_container);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setGeometry(0, 0, 600, 54);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setAccessibleName(tr("Move the map window"));
}

// The disc behind a round button. It ignores the mouse, so it never takes a click itself. Callers
// create it just before its button, which puts the button above it.
QWidget *ForumMindMapController::makeBack()
{
    auto *back = new QWidget(m_container);
    back->setAttribute(Qt::WA_StyledBackground);
    back->setAttribute(Qt::WA_TransparentForMouseEvents);
    return back;
}

// Makes a flat button that never takes the keyboard focus, so a click leaves the focus where it
// was. With an empty image name there is no icon and the object name is just "Button"; the
// child-map and focus buttons therefore set their own names afterwards.
QPushButton *ForumMindMapController::makeButton(const QString &image, const QString &accessible,
                                                int fontSize)
{
    auto *b = new QPushButton(m_container);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAccessibleName(accessible);
    b->setObjectName(image + QStringLiteral("Button"));
    QFont f = b->font();
    f.setPixelSize(fontSize);
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;}"));
    if (!image.isEmpty())
        b->setIcon(QIcon(QPixmap::fromImage(mindmap::miniMapImage(
            image, AppDelegate::themeColor(QlTheme::Role::Tint, QColor(40, 110, 200))))));
    b->setIconSize(QSize(24, 24));
    return b;
}

void ForumMindMapController::viewDidLoad()
{
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("UpdateLinkCopyModeChanged"), nullptr,
                        [this](const Notification &n) {
                            if (!CheckNotify::checkNotifyObject(this, &n))
                                return;
                            applyButtonImages();
                        });
    // A theme change repeats the whole appearance pass, as a study mode change does below.
    // viewWillAppear must therefore stay repeatable on a window that is already shown.
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                        [this](const Notification &) { viewWillAppear(false); });
    center->addObserver(this, QStringLiteral("ReloadDigestNotes"), nullptr,
                        [this](const Notification &n) { reloadDigestNotes(n); });
    center->addObserver(this, QStringLiteral("RefreshAfterDBChange"), nullptr,
                        [this](const Notification &n) { refreshAfterDBChange(n); });
    center->addObserver(this, QStringLiteral("ReloadForumMindMap"), nullptr,
                        [this](const Notification &n) { reloadForumMindMap(n); });
    center->addObserver(this, QStringLiteral("RefreshAfterStudyModeChanged"), nullptr,
                        [this](const Notification &) { viewWillAppear(false); });

    // Mode 4 is the last row of dragModeMenuItems, Reference, and applies until a choice is
    // stored. Draft and other windows read different keys, so a choice in one kind does not carry
    // over to the other.
    m_draggingCopy = 4;
    const QString key = dragModeDefaultsKey(m_draftMode);
    const QVariant stored = miniDefaults()->objectForKey(key);
    if (stored.isValid() && stored.canConvert<qint64>())
        m_draggingCopy = stored.toLongLong();

    // First positions, worked out from the 600 by 600 container: W - 65 puts the right-hand
    // buttons at 535. viewWillLayoutSubviews moves the buttons later, but not the tooltip or the
    // floating label.
    const double W = m_container->width(), H = m_container->height();
    m_tooltip = new QLabel(m_container);
    m_tooltip->setGeometry(275, 117, 100, 24);
    m_tooltip->setAlignment(Qt::AlignCenter);
    m_tooltip->setStyleSheet(QStringLiteral("QLabel{color:white;background:rgba(0,0,0,204);font-weight:bold;}"));
    m_tooltip->hide();

    m_closeBack = makeBack();
    m_close = makeButton(QStringLiteral("close"), tr("Close"), 15);
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    m_ncopyBack = makeBack();
    m_ncopy = makeButton(QStringLiteral("link"), tr("Drag mode"), 15);
    connect(m_ncopy, &QPushButton::clicked, this, [this] { dragMode(); });
    m_idea = makeButton(QString(), tr("Child maps"), 14);
    m_idea->setObjectName(QStringLiteral("ideaButton"));
    connect(m_idea, &QPushButton::clicked, this, [this] { openIdea(); });
    m_historyBack = makeBack();
    m_history = makeButton(QStringLiteral("back"), tr("Back"), 15);
    // Stays disabled until reloadForumMindMap puts a note into the history; goBack disables it
    // again when the history runs empty.
    m_history->setEnabled(false);
    connect(m_history, &QPushButton::clicked, this, [this] { goBack(); });
    m_mindmapBack = makeBack();
    m_mindmapBtn = makeButton(QStringLiteral("mindmap"), tr("Show in the main map"), 15);
    connect(m_mindmapBtn, &QPushButton::clicked, this, [this] { goMindMap(); });
    // Shares its place with the main-map button. Each branch of viewWillAppear that sets the
    // buttons hides at least one of the two, and a new branch has to do the same or they overlap.
    m_focusBack = makeBack();
    m_focus = makeButton(QString(), tr("Focus"), 14);
    m_focus->setText(tr("Focus"));
    m_focus->setObjectName(QStringLiteral("focusButton"));
    connect(m_focus, &QPushButton::clicked, this, [this] { goFocus(); });
    m_closeBack->setGeometry(15, 15, 50, 50);
    m_close->setGeometry(15, 15, 50, 50);
    m_ncopyBack->setGeometry(int(W - 65), 15, 50, 50);
    m_ncopy->setGeometry(int(W - 65), 15, 50, 50);
    m_historyBack->setGeometry(15, int(H - 65), 50, 50);
    m_history->setGeometry(15, int(H - 65), 50, 50);
    m_mindmapBack->setGeometry(int(W - 65), int(H - 65), 50, 50);
    m_mindmapBtn->setGeometry(int(W - 65), int(H - 65), 50, 50);
    m_focusBack->setGeometry(int(W - 65), int(H - 65), 50, 50);
    m_focus->setGeometry(int(W - 65), int(H - 65), 50, 50);
    m_titleLabel->raise();
    m_resize = new QLabel(m_container);
    m_resize->setObjectName(QStringLiteral("resizeHandle"));
    m_resize->setAccessibleName(tr("Resize the map window"));
    // The handle's 30 points in the screen's pixels: the picture's own ratio of 2 made it 15.
    m_resize->setPixmap(WidgetImages::fittedPixmap(
        mindmap::miniMapImage(QStringLiteral("resize50"),
                              AppDelegate::themeColor(QlTheme::Role::Tint, QColor(40, 110, 200))),
        QSize(30, 30), Qt::KeepAspectRatio, m_resize->devicePixelRatioF()));
    m_floatBtn = new QLabel(m_container);
    m_floatBtn->setGeometry(int((view()->width() - 160) / 2), 50, 160, 32);
    m_floatBtn->setAlignment(Qt::AlignCenter);
    m_floatBtn->setStyleSheet(QStringLiteral(
        "QLabel{color:white;background:rgba(0,0,0,204);border-radius:15px;font-weight:bold;}"));
    m_floatBtn->hide();
    m_map->mindmapView()->setFloatBtnView(m_floatBtn);
    m_noteHistory.clear();
    // Starting colour of the five discs. viewWillAppear repaints four of them in the notebook
    // colour; the one behind Focus keeps this page colour.
    const QColor page = AppDelegate::themeColor(QlTheme::Role::BookPage, Qt::white);
    for (QWidget *b : {m_closeBack, m_ncopyBack, m_historyBack, m_mindmapBack, m_focusBack})
        b->setStyleSheet(QStringLiteral("background:%1;border-radius:25px;").arg(rgba(page, 0.7)));
    // The root is a plain widget with no resize handler of its own, so this filter is what lays
    // the window out again when its holder resizes or shows it.
    view()->installEventFilter(this);
}

// ---- Appearance ----

QString ForumMindMapController::noteFirstTextOrGroup(QlBookNote *n) const
{
    if (!n)
        return tr("Child Space");
    // The note's own first text wins, then that of its group note, then "Child Space", so the
    // button never ends up without a caption. A null note gives the same last caption.
    QString text = n->firstText();
    if (text.isEmpty() && !n->groupnoteid().isEmpty())
        if (QlBookNote *g = miniTool()->getNoteFromId(n->groupnoteid()))
            text = g->firstText();
    return text.isEmpty() ? tr("Child Space") : text;
}

// Hides or shows a button together with its disc; hiding the button alone would leave an empty
// circle on the map. A button outside these five has no disc and changes alone.
void ForumMindMapController::setPairHidden(QPushButton *b, bool hidden)
{
    b->setHidden(hidden);
    if (b == m_close)
        m_closeBack->setHidden(hidden);
    else if (b == m_ncopy)
        m_ncopyBack->setHidden(hidden);
    else if (b == m_history)
        m_historyBack->setHidden(hidden);
    else if (b == m_mindmapBtn)
        m_mindmapBack->setHidden(hidden);
    else if (b == m_focus)
        m_focusBack->setHidden(hidden);
}

// A mode without a picture name leaves the current icon in place instead of blanking the button.
void ForumMindMapController::applyButtonImages()
{
    const QString name = mindmap::dragModeImageName(m_draggingCopy);
    if (name.isEmpty())
        return;
    m_ncopyImage = name;
    m_ncopy->setIcon(QIcon(QPixmap::fromImage(mindmap::miniMapImage(
        name, AppDelegate::themeColor(QlTheme::Role::Tint, QColor(40, 110, 200))))));
}

// Brings the window in line with its ids, flags, theme and host. It runs on each appearance and
// again on theme and study mode changes, so its slower steps are queued by name or guarded by a
// QPointer.
void ForumMindMapController::viewWillAppear(bool)
{
    loadedView();
    MapBoardHost *host = MapBoardHost::installed();
    const QColor notebook = AppDelegate::themeColor(QlTheme::Role::Notebook, QColor(70, 70, 70));
    // Half the width makes each disc round: 50 gives 25, and 30 gives 15. The layout pass sets the
    // two upper ones again once it knows their final size.
    for (QWidget *b : {m_closeBack, m_historyBack, m_mindmapBack, m_ncopyBack})
        b->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;")
                             .arg(rgba(notebook, 0.7))
                             .arg(b->width() / 2));
    m_idea->setHidden(!m_draftMode);
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text, Qt::black);
    m_titleLabel->setStyleSheet(
        QStringLiteral("QLabel{color:%1;background:%2;}")
            .arg(text.name(), m_draftMode ? rgba(notebook, 0.7) : notebook.name()));
    const QString paneTopic = host->notebookPaneTopic(m_map);
    QlBookNote *n = note();
    if (m_draftMode) {
        m_map->setCurrNote(m_noteId);
        m_map->setCurrTopic(m_topicId);
        // Without a note the draft shows the whole topic, so focus mode is off. scrollPosKey reads
        // this flag too, and then files the position under the topic alone.
        m_map->disableFocusMode = m_noteId.isEmpty();
        QPointer<ForumMindMapController> self(this);
        // The window can be deleted during the delay, hence the QPointer and the second check of
        // the view. The frame sent is the view's rectangle in its top-level window's coordinates,
        // cut to the upper 140 points.
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (!self || !self->view())
                    return;
                QWidget *v = self->view();
                QRectF r(QRectF(v->rect()).translated(v->mapTo(v->window(), QPoint())));
                r.setHeight(140);
                postMini(QStringLiteral("ShowHUD"), self,
                         {{QStringLiteral("message"),
                           tr("You can drag content from the main MindMap and global search results "
                              "to the draft window.")},
                          {QStringLiteral("frame"), r},
                          {QStringLiteral("duration"), 2},
                          {QStringLiteral("prompt_timeout0"), 5},
                          {QStringLiteral("prompt_timeout1"), 3600},
                          {QStringLiteral("prompt_name"), QStringLiteral("DrafMindMapPrompt01")}});
            },
            0.2);
        // With no note the child-map button carries the topic's title, and a missing topic or
        // blank title becomes "Untitled notebook".
        QString whole = topic() ? topic()->title().trimmed() : QString();
        if (whole.isEmpty())
            whole = tr("Untitled notebook");
        m_idea->setText(m_noteId.isEmpty() ? whole : noteFirstTextOrGroup(n));
        // A draft can be edited only while its topic is the one open in the notebook pane; when
        // the pane shows another topic, the draft is read only.
        m_map->readOnly = m_topicId != paneTopic;
    } else {
        m_map->onlyLinksOfCurrNote = n && n->noteid() == onlyLinksOfCurrNoteId;
        m_map->disableFocusMode = false;
        // The whole-topic map is centred on the note's parentDraft(), or on the note itself when
        // noParentDraft is set. If neither yields a note, the centre is cleared and focus mode
        // goes off with it.
        if (m_showAllTopic) {
            QlBookNote *centre = n ? (noParentDraft ? n : n->parentDraft()) : nullptr;
            m_map->setCurrNote(centre ? centre->noteid() : QString());
            m_map->disableFocusMode = !centre;
        } else {
            m_map->setCurrNote(m_noteId);
        }
        m_map->setCurrTopic(m_topicId);
        // The hidden-only view is requested through this special search text, and only when a
        // topic is set. Otherwise the text is set to empty, so a filter from an earlier pass does
        // not stay on.
        m_map->setFocusSeachText(!m_topicId.isEmpty() && onlyHidden ? QStringLiteral("#HIDDEN#")
                                                                    : QString());
        m_map->readOnly = disableCopy;
        m_map->mindmapView()->setShiftMode(false);
        m_map->disableDrag = disableCopy;
    }
    m_mindmapImage = fromSearch ? QStringLiteral("full") : QStringLiteral("mindmap");
    m_mindmapBtn->setIcon(QIcon(QPixmap::fromImage(mindmap::miniMapImage(
        m_mindmapImage, AppDelegate::themeColor(QlTheme::Role::Tint, QColor(40, 110, 200))))));
    // Queued, so it runs after the settings made in this pass, and several passes within one turn
    // of the run loop build the map once. The plain map pointer is sound because the destructor
    // cancels the calls queued on the map.
    DelayedCall::perform(m_map, QStringLiteral("initTemplate"), 0, [map = m_map] {
        map->initTemplate();
    });
    m_map->setMindmapColor(AppDelegate::themeColor(QlTheme::Role::MindMap, QColor(250, 250, 250)));

    // A draft has close and drag mode, plus Focus when its topic is the pane's. A map of a topic
    // alone has only close. A map around a note has the main-map button, back unless the whole
    // topic is shown, and close and drag mode as the flags allow. With neither id the buttons stay
    // as they were.
    if (m_draftMode) {
        setPairHidden(m_history, true);
        setPairHidden(m_mindmapBtn, true);
        setPairHidden(m_close, false);
        setPairHidden(m_ncopy, false);
        setPairHidden(m_focus, m_topicId != paneTopic);
    } else if (!m_topicId.isEmpty() && !m_showAllTopic) {
        setPairHidden(m_history, true);
        setPairHidden(m_mindmapBtn, true);
        setPairHidden(m_close, false);
        setPairHidden(m_ncopy, true);
        setPairHidden(m_focus, true);
    } else if (!m_noteId.isEmpty()) {
        setPairHidden(m_history, m_showAllTopic);
        setPairHidden(m_mindmapBtn, false);
        setPairHidden(m_close, !showCloseAndCopy);
        setPairHidden(m_ncopy, !showCloseAndCopy || disableCopy);
        setPairHidden(m_focus, true);
    }
    m_ncopy->setEnabled(host->isNoteEditable(m_map, QString()) && host->studyMode(m_map) == 2);
    if (mindmap::dragModeImageName(m_draggingCopy).isEmpty())
        return;
    applyButtonImages();
    if (m_draftMode) {
        // The delay lets the queued initTemplate run first. The zoom is queued before
        // loadScrollPos on purpose: when that finds a usable record it cancels the zoom and
        // restores the stored place, and when it returns early the zoom still runs.
        QPointer<ForumMindMapController> self(this);
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (!self || !self->m_map)
                    return;
                MindMapScrollView *map = self->m_map;
                DelayedCall::perform(map, QStringLiteral("zoomSelectionSet"), 0,
                                     [map] { map->zoomSelectionSet(nullptr); });
                self->loadScrollPos();
            },
            0.1);
    }
    viewWillLayoutSubviews();
}

// Gives the button and its disc the same rounded rectangle, so the two cannot drift apart by a
// pixel.
void ForumMindMapController::setPair(QPushButton *b, QWidget *back, const QRectF &r, bool)
{
    b->setGeometry(r.toRect());
    back->setGeometry(r.toRect());
}

void ForumMindMapController::viewWillLayoutSubviews()
{
    if (!view())
        return;
    m_container->setGeometry(view()->rect());
    // A holder that rounds the window names the radius on the container ("cornerRadius"): a
    // style sheet's rounded background does not clip the map and buttons over it, a mask does.
    if (const double corner = m_container->property("cornerRadius").toDouble(); corner > 0)
        roundCorners(m_container, corner);
    const double X = 0, Y = 0, W = m_container->width(), H = m_container->height();
    // Places for a window without a title bar: 50-point buttons, 20 points in from the edges. The
    // title bar branch below overrides them, so these lines have to come first.
    setPair(m_close, m_closeBack, {20, 20, 50, 50}, false);
    setPair(m_ncopy, m_ncopyBack, {W - 70, 20, 50, 50}, false);
    setPair(m_history, m_historyBack, {20, H - 70, 50, 50}, false);
    setPair(m_mindmapBtn, m_mindmapBack, {W - 70, H - 70, 50, 50}, false);
    int radius = 25;
    const double V = view()->width();
    // The child-map button starts at 80 and is V - 160 wide, so at the limit of 240 it still has
    // 80 points for its text. It is also hidden outside a draft and when the draft's topic is not
    // the pane's.
    const bool ideaHidden = V < 240 || !m_draftMode ||
                            m_topicId != MapBoardHost::installed()->notebookPaneTopic(m_map);
    if (titleBar) {
        // The draft map runs under its bar: the bar reaches down under the child-space button,
        // so its title and chevron stand on the bar and not on the nodes beneath.
        m_titleLabel->setGeometry(QRectF(X, Y, W, ideaHidden ? 30 : 55).toRect());
        // A draft map fills the whole window, beneath the bar; the others start below the 30-point
        // bar and lose that much height.
        m_map->setGeometry(m_draftMode ? QRectF(X, Y, W, H).toRect()
                                       : QRectF(X, Y + 30, W, H - 30).toRect());
        // The bar takes smaller buttons, 30 points square. In a draft they stand 7 points in from
        // both sides, which on the right makes W - 37.
        setPair(m_close, m_closeBack, {X + (m_draftMode ? 7 : 0), Y, 30, 30}, false);
        setPair(m_ncopy, m_ncopyBack, {W - (m_draftMode ? 37 : 30), Y, 30, 30}, false);
        radius = 15;
        m_resize->setGeometry(QRectF(X + W - 30, Y + H - 30, 30, 30).toRect());
        m_resize->show();
        m_titleLabel->show();
        // Moved further in to make room for the resize handle: the main-map button spans W - 80 to
        // W - 30 and ends where the handle begins. The same holds for the height.
        setPair(m_history, m_historyBack, {30, H - 80, 50, 50}, false);
        setPair(m_mindmapBtn, m_mindmapBack, {W - 80, H - 80, 50, 50}, false);
    } else {
        m_map->setGeometry(QRectF(X, Y, W, H).toRect());
        m_resize->hide();
        m_titleLabel->hide();
    }
    const QColor notebook = AppDelegate::themeColor(QlTheme::Role::Notebook, QColor(70, 70, 70));
    // Repeats the discs' style because the radius depends on the branch taken above: 25 for the
    // 50-point buttons, 15 for the 30-point ones in the bar.
    for (QWidget *b : {m_closeBack, m_ncopyBack})
        b->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;")
                             .arg(rgba(notebook, 0.7))
                             .arg(radius));
    m_idea->setHidden(ideaHidden);
    m_idea->setGeometry(QRectF(80, 0, V - 160, 55).toRect());
    // Copies the main-map button's rectangle, so it has to run after both branches have placed
    // that button.
    setPair(m_focus, m_focusBack, QRectF(m_mindmapBtn->geometry()), false);
    // The order matters, as each raise puts its widget on top: a disc goes up before its button,
    // or it would cover the icon. The resize handle comes last and lies above them all.
    for (QWidget *w : {static_cast<QWidget *>(m_closeBack), static_cast<QWidget *>(m_close),
                       static_cast<QWidget *>(m_ncopyBack), static_cast<QWidget *>(m_ncopy),
                       static_cast<QWidget *>(m_idea), static_cast<QWidget *>(m_historyBack),
                       static_cast<QWidget *>(m_history), static_cast<QWidget *>(m_mindmapBack),
                       static_cast<QWidget *>(m_mindmapBtn), static_cast<QWidget *>(m_focusBack),
                       static_cast<QWidget *>(m_focus), static_cast<QWidget *>(m_resize)})
        w->raise();
}

void ForumMindMapController::viewWillDisappear(bool)
{
    saveScrollPos();
    // The window is gone by then; its top-level window still finds the board.
    QPointer<QWidget> window = view() ? view()->window() : nullptr;
    AsyncTaskManager::performBlockDelay(
        [window] {
            if (window)
                MapBoardHost::installed()->restoreNotebookPaneMultiEditButton(window);
        },
        0.2);
}

// Returns false after the layout, so the view still receives its own resize or show event. Other
// events go to the base class.
bool ForumMindMapController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        viewWillLayoutSubviews();
        return false;
    }
    return QlUIViewController::eventFilter(watched, event);
}

// ---- Navigation ----

void ForumMindMapController::recentre()
{
    // Shows m_noteId and m_topicId in the map at once; goBack and reloadForumMindMap set both
    // before they call this.
    QlBookNote *n = note();
    m_map->onlyLinksOfCurrNote = n && n->noteid() == onlyLinksOfCurrNoteId;
    m_map->setCurrNote(m_noteId);
    m_map->setCurrTopic(m_topicId);
    m_map->disableFocusMode = false;
    m_map->setFocusSeachText(!m_topicId.isEmpty() && onlyHidden ? QStringLiteral("#HIDDEN#")
                                                                : QString());
    // An initTemplate still queued by viewWillAppear would build the map a second time, so it is
    // dropped before the direct call.
    DelayedCall::cancel(m_map, QStringLiteral("initTemplate"));
    m_map->initTemplate();
    if (mindmap::MindMapTiledViewCV *t = m_map->mindmapView()->tiledView())
        t->setNeedsDisplay();
    if (n)
        postMini(QStringLiteral("FocusNoteInDigestView"), this,
                 {{QStringLiteral("note"), QVariant::fromValue(n)},
                  {QStringLiteral("onlyForum"), true}});
}

// Steps back one note without recording the one being left, so there is no way forward again.
// After opening A, then B, then C, the history is [A, B]; going back shows B and leaves [A]. Only
// note ids are kept, so the topic is cleared and the note is shown by itself.
void ForumMindMapController::goBack()
{
    if (m_noteHistory.isEmpty() || m_draftMode)
        return;
    m_noteId = m_noteHistory.takeLast();
    m_history->setEnabled(!m_noteHistory.isEmpty());
    m_topicId.clear();
    recentre();
}

void ForumMindMapController::reloadForumMindMap(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(this, &n) || m_draftMode)
        return;
    // The canvas names the tapped note by its object id, other posters by the record itself.
    QlBookNote *tapped = miniTool()->noteFromValue(n.userInfo.value(QStringLiteral("note")));
    // The record's id comes first, and the plain "noteid" text serves when the value leads to no
    // record. If both are missing the id is empty, and the map is centred on no note.
    const QString tappedId = tapped ? tapped->noteid() : n.userInfo.value(QStringLiteral("noteid")).toString();
    const QVariant topicValue = n.userInfo.value(QStringLiteral("topic"));
    QlTopic *t = topicValue.value<QlTopic *>();
    const QString topicId = t ? t->topicid() : QString();
    // A repeat of what is already shown is ignored; otherwise a second tap on the same note would
    // put that note into the back history.
    if (tappedId == m_noteId && topicId == m_topicId)
        return;
    // A notification posted by a widget counts only if the widget lies inside this window, so a
    // tap in another map does not move this one. Senders that are no widgets pass this check.
    if (auto *w = qobject_cast<QWidget *>(n.object))
        if (!view() || !view()->isAncestorOf(w))
            return;
    // The note being left goes into the history before its id is overwritten. A map that had no
    // note leaves nothing to go back to.
    if (!m_noteId.isEmpty()) {
        m_noteHistory.append(m_noteId);
        m_history->setEnabled(true);
    }
    m_noteId = tappedId;
    m_topicId = topicId;
    recentre();
}

void ForumMindMapController::goFocus()
{
    // Only the board's draft window can set the notebook's focus; in any other slot the call does
    // nothing.
    if (slot != Slot::BoardDraft)
        return;
    MapBoardHost *host = MapBoardHost::installed();
    // The host may refuse the change. The method then ends before it touches the note or posts
    // anything, and the draft window stays open.
    if (!host->setBoardFocusNoteId(m_map, m_topicId, m_noteId)) {
        qInfo("map focus: the board does not take focus changes here");
        return;
    }
    // A draft note gets "mindclose" set to true; for any other note the key is given an invalid
    // value. This precedes the pane's refresh, so the map is redrawn with the note's new state.
    if (QlBookNote *n = note()) {
        n->setValueForKey(QStringLiteral("mindclose"),
                          n->draft() ? QVariant(true) : QVariant());
    }
    // The notebook's map shows the new focus whole at once, under the closing draft window.
    if (auto *paneMap = qobject_cast<MindMapScrollView *>(host->notebookPaneMap(m_map))) {
        // The refresh comes before the zoom, so the zoom works on the reloaded contents.
        paneMap->refreshFromDB();
        paneMap->zoomSelectionSet(nullptr);
    }
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("DraftMindMapFocus"), {});
    // The close request goes last: the holder closes the window by deleting it, and the earlier
    // notifications still name this controller as their sender.
    postMini(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), m_topicId}});
    postMini(QStringLiteral("UpdateFromFocusChanged"), this);
    postMini(QStringLiteral("SetFocusShortcut"), this);
    postMini(QStringLiteral("CloseDraftMindMap"), this, {{QStringLiteral("nodelete"), true}});
}

// Takes one of three ways. In study mode 2, a note of the pane's own topic is located there, while
// a map from the search is closed and reopened as a floating map of the whole topic. Anything else
// switches the map's context to the note. Without a note nothing happens.
void ForumMindMapController::goMindMap()
{
    QlBookNote *n = note();
    if (!n)
        return;
    MapBoardHost *host = MapBoardHost::installed();
    const int mode = host->studyMode(m_map);
    if (n->topicid() == host->notebookPaneTopic(m_map) && mode == 2 && !fromSearch) {
        // A notebook side shown narrow grows first, so the note is seen in its map.
        if (host->displayMode(m_map) == 2)
            host->widenNotebookSide(m_map);
        postMini(QStringLiteral("OpenBookDigestView"), this,
                 {{QStringLiteral("noteid"), n->noteid()}, {QStringLiteral("topicid"), n->topicid()},
                  {QStringLiteral("noselect"), false}, {QStringLiteral("focus"), true},
                  {QStringLiteral("delay"), 0.8}, {QStringLiteral("checkBook"), false},
                  {QStringLiteral("nomenu"), true}, {QStringLiteral("focusAlert"), true},
                  {QStringLiteral("FromNotebook"), true}, {QStringLiteral("forceUpdate"), true},
                  {QStringLiteral("forceLocate"), true}});
        return;
    }
    if (mode == 2 && fromSearch) {
        QlTopic *t = miniTool()->getTopicFromId(n->topicid());
        close();
        postMini(QStringLiteral("OpenFloatMindMap"), this,
                 {{QStringLiteral("note"), QVariant::fromValue(n)},
                  {QStringLiteral("topic"), QVariant::fromValue(t)},
                  {QStringLiteral("showAllTopic"), true}});
        return;
    }
    // Reviewing goes on from the card the side notes show.
    if (mode == 3)
        host->setReviewingNote(m_map, host->sideNotesEditorNoteId(m_map));
    postMini(QStringLiteral("SwitchMindMapContext"), this,
             {{QStringLiteral("note"), QVariant::fromValue(n)}, {QStringLiteral("forceLocate"), true}});
}

// Does not close anything itself: it posts the name that belongs to its slot and leaves the
// closing to whoever holds the window. A slot that is neither of the two board ones uses the note
// map's name.
void ForumMindMapController::close()
{
    const QString name = slot == Slot::BoardFloat   ? QStringLiteral("CloseFloatMindMap")
                         : slot == Slot::BoardDraft ? QStringLiteral("CloseDraftMindMap")
                                                    : QStringLiteral("CloseNoteMindMap");
    postMini(name, this);
}

void ForumMindMapController::openIdea()
{
    if (!MapBoardHost::installed()->openIdeaFromDraft(m_map, m_idea))
        qInfo("child maps: no notebook pane in this window");
}

void ForumMindMapController::reloadDigestNotes(const Notification &n)
{
    // Handled only by a visible window with a topic, and only when a note is named. A map around a
    // note alone has an empty topic id and ignores this.
    if (!view() || !view()->isVisible() || m_topicId.isEmpty() ||
        !n.userInfo.contains(QStringLiteral("note")))
        return;
    MindMapScrollView *map = m_map;
    // Uses the same name as the refresh in refreshAfterDBChange, so when both notifications arrive
    // close together the map reloads once.
    DelayedCall::perform(map, QStringLiteral("refreshFromDB"), 200, [map] { map->refreshFromDB(); });
    const QVariant focusNote = n.userInfo.value(QStringLiteral("note"));
    QPointer<ForumMindMapController> self(this);
    // At 0.4 s this falls after the 200 ms refresh, so the note is normally focused in a map that
    // already contains it. It is posted only if the controller still exists.
    AsyncTaskManager::performBlockDelay(
        [self, focusNote] {
            if (self)
                postMini(QStringLiteral("FocusNoteInDigestView"), self,
                         {{QStringLiteral("note"), focusNote}, {QStringLiteral("onlyForum"), true}});
        },
        0.4);
}

// Follows the note the map is centred on, which need not be m_noteId. With no such note the
// caption is left alone, so a whole-topic draft keeps its title; an id without a record gives
// "Child Space".
void ForumMindMapController::updateIdeaTitle()
{
    const QString current = m_map->currNote();
    if (current.isEmpty())
        return;
    if (QlBookNote *n = miniTool()->getNoteFromId(current))
        m_idea->setText(noteFirstTextOrGroup(n));
    else
        m_idea->setText(tr("Child Space"));
}

void ForumMindMapController::refreshAfterDBChange(const Notification &n)
{
    if (!view() || !view()->isVisible())
        return;
    // With "onlyOthers" set the usual test is turned round: a notification that matches this
    // window is skipped, and so is one that arrives while the window's app is in the background.
    if (n.userInfo.value(QStringLiteral("onlyOthers")).toBool()) {
        if (CheckNotify::checkNotifyObject(this, &n))
            return;
        AppDelegate *app = AppDelegate::sharedInstance();
        if (app && app->appInBackground(CheckNotify::windowOfController(this)))
            return;
    }
    MindMapScrollView *map = m_map;
    if (m_draftMode)
        updateIdeaTitle();
    // A burst of changes ends in one refresh, 200 ms after the last of them, because each request
    // replaces the pending one.
    DelayedCall::perform(map, QStringLiteral("refreshFromDB"), 200, [map] { map->refreshFromDB(); });
    // Left out for a draft, which keeps the place the user gave it even if the content has moved
    // out of sight.
    if (!m_draftMode)
        DelayedCall::perform(map, QStringLiteral("checkContentVisible"), 200,
                             [map] { map->checkContentVisible(); });
}

// ---- Drag modes ----

QString ForumMindMapController::dragModeDefaultsKey(bool draft)
{
    return draft ? QStringLiteral("quillon_draftdraggingmode")
                 : QStringLiteral("quillon_floatdraggingmode");
}

// Stores the choice at once under the key for this kind of window. The button's icon does not
// follow from here; it changes through the notification that chooseDragMode posts.
void ForumMindMapController::setDraggingCopy(qint64 mode)
{
    m_draggingCopy = mode;
    miniDefaults()->setObjectForKey(QVariant(mode),
                                                          dragModeDefaultsKey(m_draftMode));
}

QList<QVariantMap> ForumMindMapController::dragModeMenuItems() const
{
    // The row index is the mode number that gets stored. The selectors in dragMode and the details
    // in chooseDragMode use the same order, so a new mode belongs at the end of all three; moving
    // a row would change what a stored number means.
    const QStringList titles{tr("Drag node as LINK 1"), tr("Drag node as LINK 2"),
                             tr("Drag node as COPY"), tr("Drag node as CUT"),
                             tr("Drag node as Reference")};
    QList<QVariantMap> rows;
    for (int i = 0; i < titles.size(); ++i)
        rows.append({{QStringLiteral("title"), titles[i]},
                     {QStringLiteral("checked"), m_draggingCopy == i ? 1 : 0},
                     {QStringLiteral("image"), mindmap::dragModeImageName(i)}});
    return rows;
}

void ForumMindMapController::dismissModePopover()
{
    // The pointer is cleared first, so a nested call during the dismissal finds no popover.
    // deleteLater matters because the call can come from a command of the popover's own menu,
    // which must not vanish while it is running.
    QObject *p = m_popover.data();
    m_popover.clear();
    if (auto *popover = qobject_cast<QlUIPopoverController *>(p)) {
        popover->dismissPopoverAnimated(false);
        popover->deleteLater();
    } else {
        delete p;
    }
}

void ForumMindMapController::dragMode()
{
    dismissModePopover();
    // One row a mode, the mode in use checked, under the menu's title in a navigation bar.
    static const char *selectors[] = {"drag_linkone:", "drag_link:", "drag_copy:", "drag_cut:",
                                      "drag_reference:"};
    const QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint, QColor(40, 110, 200));
    const QList<QVariantMap> items = dragModeMenuItems();
    QVariantList rows;
    for (int i = 0; i < items.size(); ++i) {
        const QString selector = QString::fromLatin1(selectors[i]);
        QPointer<ForumMindMapController> self(this);
        // Registered afresh each time the menu opens. The command captures the row index as the
        // mode, and a QPointer, since it may be called after the controller is gone.
        QlMenuCommands::registerCommand(this, selector, [self, i](const QVariant &) {
            if (self)
                self->chooseDragMode(i);
        });
        QVariantMap row{{QStringLiteral("title"), items[i].value(QStringLiteral("title"))},
                        {QStringLiteral("object"), QlMenuCommands::object(this)},
                        {QStringLiteral("selector"), selector},
                        {QStringLiteral("image"),
                         mindmap::miniMapImage(items[i].value(QStringLiteral("image")).toString(),
                                               tint)},
                        {QStringLiteral("checked"), items[i].value(QStringLiteral("checked"))}};
        if (i < 4)
            row.insert(QStringLiteral("disabled"), 0);
        rows << row;
    }
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(50);
    menu->setTitle(tr("Switch Drag Mode"));
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(tr("Switch Drag Mode"));
    // The menu becomes a child of the navigation controller and that a child of the popover, so
    // deleting the popover frees all three. The destructor and dismissModePopover rely on this.
    auto *nav = new NavigationController(menu);
    menu->setParent(nav);
    nav->refreshNavigationBar();
    auto *popover = new QlUIPopoverController(nav, 1, this);
    nav->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(
        AppDelegate::themeColor(QlTheme::Role::Background, QColor(Qt::white)), 9);
    // Five rows of 50 and another 44 make the popover 294 high. The 50 has to match setRowHeight
    // above.
    popover->setPopoverPreferContentSize(QSize(300, int(50 * rows.size()) + 44));
    m_popover = popover;
    QWidget *host = view();
    // The button's rectangle is converted to the view's coordinates, because the popover is
    // presented from the view.
    const QRect anchor = m_ncopy ? QRect(m_ncopy->mapTo(host, QPoint()), m_ncopy->size()) : QRect();
    popover->presentPopoverFromRect(anchor, host, PopoverArrow::Up | PopoverArrow::Down, true);
}

// The mode is stored before the notification goes out, since the observer in viewDidLoad picks the
// new icon from it. A draft stops there; the other windows also show what a drag to the main map
// will now do.
void ForumMindMapController::chooseDragMode(qint64 mode)
{
    setDraggingCopy(mode);
    dismissModePopover();
    postMini(QStringLiteral("UpdateLinkCopyModeChanged"), this);
    if (m_draftMode)
        return;
    // The texts are only marked for translation here and translated when used below. The index is
    // checked there, so a mode outside 0 to 4 gives an empty detail.
    static const char *details[] = {
        QT_TR_NOOP("Dragging a node to the main map links it one way."),
        QT_TR_NOOP("Dragging a node to the main map links it both ways."),
        QT_TR_NOOP("Dragging a node to the main map copies it."),
        QT_TR_NOOP("Dragging a node to the main map moves it."),
        QT_TR_NOOP("Dragging a node to the main map adds a reference to it.")};
    QWidget *v = view();
    postMini(QStringLiteral("ShowHUD"), this,
             {{QStringLiteral("message"), tr("Set node drag mode")},
              {QStringLiteral("detail"), mode >= 0 && mode <= 4 ? tr(details[mode]) : QString()},
              {QStringLiteral("duration"), 3.0},
              {QStringLiteral("frame"),
               v ? QRectF(QRectF(v->rect()).translated(v->mapTo(v->window(), QPoint())))
                 : QRectF()}});
}

// ---- Position and frame ----

QString ForumMindMapController::scrollPosKey() const
{
    // Built from the map's ids, not the controller's, so it names what is on screen. Topic "T1"
    // with note "N2" gives "T1N2". Without a note, the board's focus note is appended if focus
    // mode is on and the board reports one; otherwise the topic stands alone.
    QString key = m_map->currTopic();
    if (!m_map->currNote().isEmpty())
        return key + m_map->currNote();
    if (!m_map->disableFocusMode)
        if (std::optional<QString> focus =
                MapBoardHost::installed()->boardFocusNoteId(m_map, m_map->currTopic()))
            return key + *focus;
    return key;
}

void ForumMindMapController::saveScrollPos()
{
    if (!m_draftMode || !m_map || m_map->currTopic().isEmpty())
        return;
    // Reads the whole status, changes one entry and writes everything back, so positions of other
    // maps and unrelated settings survive.
    QVariantMap status = QlModelTool::getUiStatus();
    QVariantMap maps = status.value(kPosEntry).toMap();
    // The size is asked first, so for a map that has none yet the second call, which may clear the
    // flag, is not made.
    if (!m_map->hasViewSize() || !m_map->checkDrityThenClear())
        return;
    const ZoomingScrollView *inner = m_map->innerScrollView();
    const QPointF C = inner->contentOffset();
    const double z = inner->zoomScale();
    const QPointF O = m_map->mindmapOffset();
    const QSizeF S = m_map->mindmapSize();
    // The stored form multiplies in single precision, as the notebook pane's records do.
    const double big = double(float(20000.0f * float(z)));
    // Expresses the offset relative to the middle of the map and free of the zoom. A map 600 wide
    // with its origin at 0 gives 1 when the offset is 300 at zoom 1, and also 1 when it is 600 at
    // zoom 2.
    auto axis = [&](double c, double o, double s) { return (c - z * o - z * s / 2 + big) / 20000 / z; };
    maps.insert(scrollPosKey(),
                QVariantMap{{QStringLiteral("offset"),
                             QPointF(axis(C.x(), O.x(), S.width()), axis(C.y(), O.y(), S.height()))},
                            {QStringLiteral("scale"), QVariant(float(z))}});
    status.insert(kPosEntry, maps);
    QlModelTool::setUiStatus(status);
}

// Restores what saveScrollPos stored under the same key. Each early return leaves the map and its
// queued zooms untouched, so a missing or unusable record falls back to the zoom that
// viewWillAppear queued.
void ForumMindMapController::loadScrollPos()
{
    if (!m_draftMode || !m_map || m_map->currTopic().isEmpty())
        return;
    const QVariantMap status = QlModelTool::getUiStatus();
    const QVariant maps = status.value(kPosEntry);
    if (maps.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant entry = maps.toMap().value(scrollPosKey());
    // Stored records are read with their types checked; a foreign one is ignored.
    if (entry.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap record = entry.toMap();
    const QVariant offset = record.value(QStringLiteral("offset"));
    const QVariant scale = record.value(QStringLiteral("scale"));
    if (offset.typeId() != QMetaType::QPointF ||
        !(scale.typeId() == QMetaType::Float || scale.typeId() == QMetaType::Double))
        return;
    const double z = scale.toDouble();
    const QPointF o = offset.toPointF();
    // A zoom the map does not accept, or a coordinate that is infinite or not a number, rejects
    // the record as a whole; no part of it is applied.
    if (!mindmap::zoomInRange(*m_map, z) || !std::isfinite(o.x()) || !std::isfinite(o.y()))
        return;
    // A focus made less than two seconds ago wins over the stored place, so the map does not jump
    // away from a note that was just brought into view.
    if (m_map->lastFocusDate().isValid() &&
        m_map->lastFocusDate().msecsTo(QDateTime::currentDateTimeUtc()) < 2000)
        return;
    // Cancelled only now that the record is known to be usable. Any of these calls, still pending,
    // could move the map away from the restored place.
    DelayedCall::cancel(m_map, QStringLiteral("zoomSelectionSetWithDateCheck"));
    DelayedCall::cancel(m_map, QStringLiteral("zoomSelectionSet"));
    DelayedCall::cancel(m_map, QStringLiteral("delayCheckContentVisible"));
    // Multiplying by 20000 undoes the last scaling of saveScrollPos; the map's present size and
    // origin then turn the result into an offset, even if the map has grown since.
    const QPointF p = mindmap::oldPosToNewPos(o * 20000, m_map->mindmapSize(), m_map->mindmapOffset());
    QPointer<MindMapScrollView> map(m_map);
    m_map->zoomScaleOffset(z, p, [map] {
        if (map)
            map->checkContentVisible();
    });
}

// The draft flag decides before the ids, and a note before a topic: a draft with a note still uses
// the draft's key. With none of them the key is empty, and saveFrame stores nothing.
QString ForumMindMapController::frameDefaultsKey(bool draft, bool hasNote, bool hasTopic)
{
    if (draft)
        return QStringLiteral("quillon_floatmindmapframe_draft");
    if (hasNote)
        return QStringLiteral("quillon_floatmindmapframe");
    if (hasTopic)
        return QStringLiteral("quillon_floatmindmapframe_ex");
    return {};
}

QString ForumMindMapController::frameDefaultsKey() const
{
    return frameDefaultsKey(m_draftMode, !m_noteId.isEmpty(), !m_topicId.isEmpty());
}

void ForumMindMapController::saveFrame()
{
    const QString key = frameDefaultsKey();
    if (key.isEmpty() || !view())
        return;
    // The frame is in the parent's coordinates and is stored as text of the form "{{x, y}, {w,
    // h}}", the form rememberedFrame accepts.
    miniDefaults()->setObjectForKey(NSStringFromCGRect(QRectF(view()->geometry())),
                                                          key);
}

std::optional<QRectF> ForumMindMapController::rememberedFrame(const QVariant &stored,
                                                              const QRectF &board)
{
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = stored.toString().trimmed();
    // "{{x, y}, {w, h}}" and nothing else.
    static const QRegularExpression form(QStringLiteral(
        R"(^\{\{\s*-?[0-9.eE+-]+\s*,\s*-?[0-9.eE+-]+\s*\}\s*,\s*\{\s*[0-9.eE+-]+\s*,\s*[0-9.eE+-]+\s*\}\}$)"));
    // The pattern is checked before parsing, so text of another form is refused here and not
    // turned into some rectangle. It admits a minus sign only before the position, not before the
    // size.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QRectF r = CGRectFromString(text);
    // The pattern still lets through a size of 0 or an exponent too large for a double, so the
    // numbers themselves are checked as well.
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
        !std::isfinite(r.height()) || r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    // Only the upper left 150 by 150 has to lie on the board, enough to reach the window. On a
    // board of 1000 by 800 an x of 850 passes and 900 does not, as 900 + 150 exceeds 1000. A
    // window larger than the board can pass.
    if (!board.contains(QRectF(r.topLeft(), QSizeF(150, 150))))
        return std::nullopt;
    return r;
}

QRectF ForumMindMapController::defaultSquare(const QRectF &board, bool phone)
{
    // The side is limited by the board too. A board of 1000 by 800 gives 500, centred at (250,
    // 150); on a phone 300 wide the side is 300 instead of 320.
    const double side = std::min({phone ? 320.0 : 500.0, board.width(), board.height()});
    return {board.x() + (board.width() - side) / 2, board.y() + (board.height() - side) / 2, side,
            side};
}

QRectF ForumMindMapController::defaultExcerptFrame(const QRectF &board)
{
    QRectF b = board;
    // Uses at most the lowest 320 points of the board, inset by 30 above and below and by a sixth
    // of the width, at least 30, at the sides. A board of 900 by 800 gives x 150, y 510, 600 wide
    // and 260 high.
    if (b.height() > 320)
        b = QRectF(b.x(), b.bottom() - 320, b.width(), 320);
    const double dx = std::max(b.width() / 6, 30.0);
    return b.adjusted(dx, 30, -dx, -30);
}

QWidget *ForumMindMapController::boardHostView() const
{
    return view() ? view()->parentWidget() : nullptr;
}

// ---- The note card's map page ----

namespace {

// Lets a note card use the map window through the CardMiniMap interface; each call is passed on to
// a controller of its own. The constructor only builds and shows the view, so setNote and then
// viewWillAppear have to follow before the map has a note to show.
class CardMapWindow final : public CardMiniMap
{
public:
    explicit CardMapWindow(QWidget *parent)
    {
        QWidget *v = m_window->loadedView();
        v->setParent(parent);
        v->show();
    }
    // The card's map page going (another card mode, the editor closing) is the window
    // disappearing, as for the board's and the search pane's maps.
    ~CardMapWindow() override { m_window->viewWillDisappear(false); }
    CardMapWindow(const CardMapWindow &) = delete;
    CardMapWindow &operator=(const CardMapWindow &) = delete;
    QWidget *view() override { return m_window->view(); }
    QlBookNote *note() const override { return m_window->note(); }
    void setNote(QlBookNote *note) override { m_window->setNote(note); }
    void viewWillAppear() override { m_window->viewWillAppear(false); }

private:
    // Created before the constructor's body runs, which already needs it, and destroyed after the
    // destructor's body, so viewWillDisappear still reaches a live controller.
    std::unique_ptr<ForumMindMapController> m_window =
        std::make_unique<ForumMindMapController>();
};

} // namespace

namespace mindmap {
// Has to run before a card asks for its map page. The maker builds a separate window on each call
// and hands its ownership to the caller, while the view is placed under the given parent.
void installCardMiniMap()
{
    CardMiniMap::setMaker([](QWidget *parent) -> std::unique_ptr<CardMiniMap> {
        auto map = std::make_unique<CardMapWindow>(parent);
        return map;
    });
}
} // namespace mindmap
