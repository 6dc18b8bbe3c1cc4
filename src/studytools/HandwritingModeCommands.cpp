// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's switches between the excerpt tool and handwriting (plain or converted to text),
// the snapshots that cover the panes while a switch rebuilds them, the handwriting settings and
// the add-to-map switch-off.
#include "HandwritingModes.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/AsyncTaskManager.h>
#include <editor/NoteEditView.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace handwriting {

// Switches the board between the excerpt tool, plain handwriting and handwriting turned into text,
// and covers the panes with pictures while they rebuild. The board keeps a drawing flag each for
// document and map, and Tools keeps the chosen tool and the conversion; the commands change both
// and write the settings to the user defaults. Order matters in a switch: the old state is read
// first, then the flags are set, then the buttons and the scribble rule are brought up to date,
// and last the change is posted. Snapshots are found again by object name and taken away by one
// delayed call.
bool inEffect(int studyMode, int displayMode, bool pdfOpen, bool inDoc, bool inMap)
{
    // Only the document side counts in these cases, and only with a PDF open: study mode 1 with
    // just the map flag set gives false.
    if (studyMode == 0 || studyMode == 1 || (studyMode == 2 && displayMode == 2))
        return pdfOpen && inDoc;
    // Here the map flag alone decides; an open PDF and the document flag change nothing.
    if (studyMode == 2 && displayMode == 0)
        return inMap;
    // Study mode 2 with a display mode other than 0 or 2 accepts either side. Other study modes,
    // such as 3, end in false even with both flags set.
    if ((inDoc && pdfOpen) || inMap)
        return studyMode == 2;
    return false;
}

// The button shows only when four things hold together: handwriting is in effect, the shortcut is
// on, the edit bar is hidden and the side editor is not modal.
bool scribbleButtonHidden(bool handwriting, bool shortcut, bool editBarHidden,
                          bool sideEditorModal)
{
    if (!(handwriting && shortcut && editBarHidden))
        return true;
    return sideEditorModal;
}

Tools::Tools()
{
    UserDefaults *d = AppDelegate::sharedInstance()->defaults();
    // Handwriting is off after the board's start-up, so its conversion starts off too.
    preferScribble = d->boolForKey(QStringLiteral("quillon_preferscribble"));
    scribbleShortcut = d->boolForKey(QStringLiteral("quillon_scribbleshortcut"));
}

} // namespace handwriting

namespace handwritingcmd {

using B = QlUIZizidozevuController;
using handwriting::Tool;
using handwriting::Tools;

// covers() finds snapshots by these names, so a cover whose name is cleared no longer counts as
// one. Two names let the map's and the document's picture be replaced separately.
const QString kCover = QStringLiteral("tempSwitchView");
const QString kDocCover = QStringLiteral("tempSwitchViewDoc");
// Key of the delayed removal. A new capture cancels the pending one by it, so an old timer cannot
// take away a fresh cover.
const QString kCloseCapture = QStringLiteral("delayCloseCapture");
constexpr int kCoverMs = 700;

// A picture of a pane laid over it while the pane rebuilds; presses on it go nowhere.
class SnapshotCover final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // An accepted event stops at the cover; an ignored one would travel on to the parent, the pane
    // being rebuilt.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void wheelEvent(QWheelEvent *e) override { e->accept(); }
};

// Free functions have no tr() of their own, so the translation context is named here and must
// match the one the strings are filed under.
QString text(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

UserDefaults *defaults()
{
    return AppDelegate::sharedInstance()->defaults();
}

void postFrom(B &b, const QString &name, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, &b, info);
}

bool pdfOpen(const B &b)
{
    const BoardDocumentPane *pane = b.documentPane();
    return pane && pane->hasPdf();
}

// Feeds the board's present state to the rule above, so the answer can change with the study or
// display mode while the flags stay the same.
bool inEffect(const B &b)
{
    return handwriting::inEffect(b.studyMode(), b.displayMode(), pdfOpen(b),
                                 b.sketchModeInDocFlag(), b.sketchModeInMapFlag());
}

// Tells whether a flag is set, not whether drawing is possible now: in study mode 3 with both
// flags set this is true and inEffect() is false.
bool handwritingOn(const B &b)
{
    return b.sketchModeInDocFlag() || b.sketchModeInMapFlag();
}

bool sideEditorModal(const B &b)
{
    NoteLineViewController *column = b.sideNotesColumn();
    NoteEditView *editor = column ? column->noteEditView() : nullptr;
    return editor && editor->modalMode();
}

// Reads the flags and the shortcut setting, so it must run after either has changed. A missing
// edit bar counts as hidden.
void applyScribbleRule(B &b, Tools &t)
{
    t.scribbleHidden = handwriting::scribbleButtonHidden(
        inEffect(b), t.scribbleShortcut, !b.organizeEditBar || b.organizeEditBar->isHidden(),
        sideEditorModal(b));
}

// The board's handwriting buttons show the sides it draws on.
void selectTool(B &b, Tools &t, Tool tool)
{
    t.tool = tool;
    // The buttons copy what the board reports, so setSketchModes() has to be called before this.
    if (b.docsketchBtn)
        b.docsketchBtn->setSelected(b.sketchModeInDoc());
    if (b.mapsketchBtn)
        b.mapsketchBtn->setSelected(b.sketchModeInMap());
}

void setReadersHighlightMode(B &b, int mode)
{
    if (BoardDocumentPane *pane = b.documentPane())
        pane->setHighlightMode(mode);
}

void endNotebookEditing(B &b)
{
    NoteSearchViewController *pane = b.fSearchViewController();
    if (pane && pane->isEditing())
        pane->setEditing(false);
}

// On the next pass: the snapshot, then the panes rebuild for the new tool.
void captureAndAnnounceSoon(B &b)
{
    // The board may be gone when the block runs; the QPointer is null then and nothing happens.
    QPointer<B> board(&b);
    AsyncTaskManager::performBlockDelay(
        [board] {
            if (!board)
                return;
            // The picture comes first, because after the notification the panes start to rebuild
            // and it would show them half done.
            board->runCommandIfAvailable(QStringLiteral("captureScreen"), nullptr);
            postFrom(*board, QStringLiteral("SketchModeChange"));
        },
        0);
}

// Step one of both handwriting commands: coming from the excerpt tool, the main reader's
// highlight mode is kept to come back to.
bool keepHighlightModeFromExcerptTool(B &b, const Tools &t)
{
    // Once handwriting is on, the reader's highlight mode is no longer the excerpt tool's. Saving
    // it again would overwrite the mode that excerpt() has to bring back.
    if (handwritingOn(b) || t.sketchWriteMode)
        return false;
    const BoardDocumentPane *pane = b.documentPane();
    defaults()->setIntegerForKey(pane ? pane->highlightMode() : 0,
                                 QStringLiteral("quillon_backhighlightmode0"));
    return true;
}

void sketch(StudyCommands &c)
{
    B &b = c.board();
    Tools &t = c.state<Tools>();
    // This and wasOn describe the state before the switch, so both must be taken before
    // setSketchModes(), after which handwritingOn() could not tell the difference.
    const bool fromExcerpt = keepHighlightModeFromExcerptTool(b, t);
    const bool wasOn = handwritingOn(b);
    b.setSketchModes(true, true);
    t.sketchWriteMode = false;
    t.preferScribble = false;
    selectTool(b, t, Tool::Sketch);
    applyScribbleRule(b, t);
    UserDefaults *d = defaults();
    d->setBoolForKey(false, QStringLiteral("quillon_preferscribble"));
    d->setBoolForKey(true, QStringLiteral("quillon_sketchmode"));
    d->setBoolForKey(false, QStringLiteral("quillon_sketchwritemode"));
    // If handwriting was on already, as when conversion is switched off, the panes stay and only
    // the canvas is told. Otherwise notebook editing ends and the panes rebuild under a snapshot.
    if (wasOn) {
        c.post(QStringLiteral("RefreshCanvasResponder"));
    } else {
        endNotebookEditing(b);
        captureAndAnnounceSoon(b);
    }
    c.post(QStringLiteral("ScribbleChanged"));
    // Cleared only when the old mode has just been saved, so excerpt() has something to return to.
    if (fromExcerpt)
        setReadersHighlightMode(b, 0);
}

// The counterpart of sketch() with conversion on. It also becomes the preference, so
// runPreferred() comes back here until sketch() is chosen. A change of mode is posted at once,
// without a snapshot.
void scribbleToText(StudyCommands &c)
{
    B &b = c.board();
    Tools &t = c.state<Tools>();
    // As in sketch(), the earlier state is read before the flags change.
    const bool fromExcerpt = keepHighlightModeFromExcerptTool(b, t);
    const bool wasOn = handwritingOn(b);
    b.setSketchModes(true, true);
    t.sketchWriteMode = true;
    t.preferScribble = true;
    selectTool(b, t, Tool::Scribble);
    applyScribbleRule(b, t);
    UserDefaults *d = defaults();
    d->setBoolForKey(true, QStringLiteral("quillon_preferscribble"));
    d->setIntegerForKey(1, QStringLiteral("quillon_sketchmode"));
    d->setBoolForKey(true, QStringLiteral("quillon_sketchwritemode"));
    c.post(wasOn ? QStringLiteral("RefreshCanvasResponder") : QStringLiteral("SketchModeChange"));
    c.post(QStringLiteral("ScribbleChanged"));
    QWidget *top = b.view() ? b.view()->window() : nullptr;
    c.post(QStringLiteral("ShowHUD"),
           {{QStringLiteral("message"), text("You need to use Apple Pencil to write text")},
            {QStringLiteral("duration"), 2.0},
            {QStringLiteral("frame"), top ? QRectF(top->rect()) : QRectF()},
            {QStringLiteral("opacity"), 0.5}});
    if (fromExcerpt)
        setReadersHighlightMode(b, 0);
}

void excerpt(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    Tools &t = c.state<Tools>();
    UserDefaults *d = defaults();
    // Brings back the highlight mode that keepHighlightModeFromExcerptTool() saved: if the reader
    // was in mode 2 when handwriting began, it returns to 2. The condition is the opposite of that
    // function's and must be tested before the flags are cleared.
    if (handwritingOn(b) || t.sketchWriteMode)
        setReadersHighlightMode(b,
                                int(d->integerForKey(QStringLiteral("quillon_backhighlightmode0"))));
    const bool wasOn = handwritingOn(b);
    // Read before selectTool(), which would make it true on each call.
    const bool wasSelected = t.tool == Tool::Excerpt;
    b.setSketchModes(false, false);
    // Ends the conversion but leaves preferScribble alone, so the next runPreferred() returns to
    // the same kind of handwriting.
    t.sketchWriteMode = false;
    selectTool(b, t, Tool::Excerpt);
    applyScribbleRule(b, t);
    d->setIntegerForKey(0, QStringLiteral("quillon_sketchmode"));
    d->setBoolForKey(false, QStringLiteral("quillon_sketchwritemode"));
    c.post(QStringLiteral("ScribbleChanged"));
    if (wasSelected) {
        // A second press on the excerpt tool opens its settings.
        b.runCommandIfAvailable(QStringLiteral("excerptSetting:"), sender);
    } else if (wasOn) {
        endNotebookEditing(b);
        captureAndAnnounceSoon(b);
    }
}

void runPreferred(StudyCommands &c, QObject *sender)
{
    if (c.state<Tools>().preferScribble)
        scribbleToText(c);
    else
        sketch(c);
    Q_UNUSED(sender)
}

// The handwriting options: three switches in a popover hanging from the sender.
void showHandwritingMenu(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    Tools &t = c.state<Tools>();
    b.setPopover(nullptr);
    QWidget *boardView = b.view();
    QlWidgetHost *host = QlWidgetHost::shared();
    if (!boardView || !host || !host->isTabletIdiom())
        return;
    QPointer<B> board(&b);
    // Registers a menu command under the selector's name that runs the board command of the same
    // name. Its callback holds the board by QPointer, since the menu command may be called after
    // the board is gone.
    const auto row = [&b, board](const char *title, const char *selector, bool checked) {
        const QString name = QString::fromLatin1(selector);
        QlMenuCommands::registerCommand(&b, name, [board, name](const QVariant &) {
            if (board)
                board->runCommandIfAvailable(name, nullptr);
        });
        return QVariantMap{{QStringLiteral("title"), text(title)},
                           {QStringLiteral("object"), QlMenuCommands::object(&b)},
                           {QStringLiteral("selector"), name},
                           {QStringLiteral("checked"), checked},
                           {QStringLiteral("switch"), true}};
    };
    const QVariantList rows{
        row("SketchGesture", "toggleSketchGesture:", b.sketchGesture()),
        row("Handwriting Recognition", "toggleScribble:", t.sketchWriteMode),
        row("Scribble Shortcut", "toggleScribbleShortcut:", t.scribbleShortcut)};
    auto *menu = new QlUIMenuController;
    menu->setSections({});
    menu->setCommandTable(rows);
    menu->setRowHeight(44);
    auto *popover = QlUIPopoverController::initWithContentViewController(menu, &b);
    // The menu was made without a parent; this ties its life to the popover's.
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(host->defaultBackgroundColor(), 9);
    // The height has to agree with the row height set above: three rows of 44 make 132.
    popover->setPopoverContentSize(QSize(300, 44 * int(rows.size())));
    const QRect from = QlUIPopoverController::anchorRect(sender, boardView);
    b.setPopover(popover);
    popover->presentPopoverFromRect(from, boardView, PopoverArrow::Up | PopoverArrow::Down, true);
}

// From the excerpt tool a press turns on the preferred handwriting and normally stops there. A
// press while handwriting is on applies it again and opens the options.
void sketchOrScribble(StudyCommands &c, QObject *sender)
{
    if (handwritingOn(c.board())) {
        runPreferred(c, sender);
    } else {
        // Read before runPreferred(), since scribbleToText() sets it. If conversion was already on
        // while both flags were off, the options open as well.
        const bool converting = c.state<Tools>().sketchWriteMode;
        runPreferred(c, sender);
        if (!converting)
            return;
    }
    showHandwritingMenu(c, sender);
}

// The snapshot views of the board, wherever they were put.
QList<QWidget *> covers(B &b)
{
    QList<QWidget *> out;
    for (QWidget *root : {b.view(), b.detailController() ? b.detailController()->view() : nullptr}) {
        if (!root)
            continue;
        // When one root lies inside the other, a cover turns up in both searches; the contains()
        // test keeps it single, so callers handle it once.
        for (QWidget *w : root->findChildren<QWidget *>())
            if ((w->objectName() == kCover || w->objectName() == kDocCover) && !out.contains(w))
                out << w;
    }
    return out;
}

void removeCover(B &b, const QString &name)
{
    for (QWidget *w : covers(b)) {
        if (w->objectName() == name) {
            // deleteLater() leaves the widget alive until control is back in the event loop.
            // Hiding takes it out of sight now, and clearing the name keeps covers() from finding
            // it again.
            w->hide();
            w->deleteLater();
            w->setObjectName(QString());
        }
    }
}

// Removes the covers of both names. With none left it does nothing, so it may run early as a
// command and again from the timer.
void delayCloseCapture(B &b)
{
    for (QWidget *w : covers(b)) {
        w->hide();
        w->setObjectName(QString());
        w->deleteLater();
    }
}

void closeCoversLater(B &b)
{
    QPointer<B> board(&b);
    // Runs 700 ms after the latest capture and clears the map's and the document's cover together.
    DelayedCall::perform(&b, kCloseCapture, kCoverMs, [board] {
        if (board)
            delayCloseCapture(*board);
    });
}

QWidget *addCover(QWidget *parent, const QString &name, const QRect &frame, const QPixmap &shot)
{
    auto *cover = new SnapshotCover(parent);
    cover->setObjectName(name);
    // Tells Qt that the cover paints its whole area, so no background is drawn beneath the picture
    // first.
    cover->setAttribute(Qt::WA_OpaquePaintEvent);
    cover->setPixmap(shot);
    cover->setGeometry(frame);
    cover->show();
    cover->raise();
    return cover;
}

double screenScale(const QWidget *w)
{
    return w ? w->devicePixelRatioF() : 1.0;
}

// The board below the study navigation bar, as it looks now.
void captureScreen(B &b)
{
    DelayedCall::cancel(&b, kCloseCapture);
    QWidget *view = b.view();
    if (!view || view->width() <= 0 || view->height() <= 0)
        return;
    double below = 0;
    // Gives the bar's lower edge in the view's own coordinates. A bar at y 20 with height 44 in a
    // view 800 high leaves an area from 64 with height 736; a bar reaching past the bottom leaves
    // nothing to capture.
    if (QWidget *bar = b.studyENavigationBar)
        below = bar->mapTo(view, QPoint()).y() + bar->height();
    const QRect area(0, int(below), view->width(), std::max(0, view->height() - int(below)));
    if (area.isEmpty())
        return;
    // The size is in device pixels and the ratio is stored with the pixmap: 400 by 300 at scale 2
    // gives 800 by 600 pixels, shown again as 400 by 300.
    QPixmap shot(area.size() * screenScale(view));
    shot.setDevicePixelRatio(screenScale(view));
    shot.fill(view->palette().color(QPalette::Window));
    view->render(&shot, QPoint(), QRegion(area));
    // The old cover goes only after the new picture is taken. A second capture during a switch
    // therefore copies the cover still showing, not the panes being rebuilt under it.
    removeCover(b, kCover);
    addCover(view, kCover, area, shot);
    closeCoversLater(b);
}

QPixmap snapshotOf(QWidget *w, const QColor &under)
{
    QPixmap shot(w->size() * screenScale(w));
    shot.setDevicePixelRatio(screenScale(w));
    shot.fill(under);
    // DrawChildren alone leaves out the widget's own background, so the fill colour is what shows
    // between the children.
    w->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    return shot;
}

// The mind map and, unless a video shows, the document pane.
void captureMapScreen(B &b)
{
    DelayedCall::cancel(&b, kCloseCapture);
    NoteSearchViewController *notebook = b.fSearchViewController();
    QWidget *map = notebook ? notebook->mindmapContainer() : nullptr;
    QlWidgetHost *host = QlWidgetHost::shared();
    // A map without a size is skipped, and the document pane below still gets its turn.
    if (map && !map->size().isEmpty()) {
        const QColor mapColor = host ? host->defaultNotebookColor()
                                     : map->palette().color(QPalette::Window);
        const QPixmap shot = snapshotOf(map, mapColor);
        // As in captureScreen(), the earlier cover stays up until its replacement has been drawn.
        removeCover(b, kCover);
        addCover(map, kCover, map->rect(), shot);
    }
    const BoardDocumentPane *pane = b.documentPane();
    const bool video = pane && pane->documentKind() == BoardDocumentPane::DocumentKind::Video;
    QWidget *doc = b.detailController() ? b.detailController()->view() : nullptr;
    if (!video && doc && !doc->size().isEmpty()) {
        const QPixmap shot = snapshotOf(doc, doc->palette().color(QPalette::Window));
        removeCover(b, kDocCover);
        addCover(doc, kDocCover, doc->rect(), shot);
    }
    closeCoversLater(b);
}

void sketchEnableChanged(StudyCommands &c)
{
    B &b = c.board();
    if (!b.isViewHidden()) {
        b.viewWillLayoutSubviews();
        BoardDocumentPane *pane = b.documentPane();
        // The layout is brought up to date first. Then either the drawing tool starts, or a reader
        // still in a highlight mode above 3 is led back.
        if (inEffect(b)) {
            b.editSketch(nullptr, 3);
        } else if (pane && pane->highlightMode() > 3) {
            const BoardDocumentPane::BoxModes boxes = pane->boxModes();
            // A text box, image box or rectangle cut in use keeps its mode; only a reader with
            // none of them returns to the first segment.
            if (!boxes.textbox && !boxes.imagebox && !boxes.rectcut && b.annoSegControl) {
                // Back to the excerpt segment: drawing in the document ends.
                b.annoSegControl->setSelectedSegmentIndex(0);
                b.runCommandIfAvailable(QStringLiteral("annoSegChange:"), b.annoSegControl);
            }
        }
    } else {
        // A hidden board gives up both drawing flags and is not laid out; the two notifications
        // below go out either way.
        b.setSketchModes(false, false);
    }
    c.post(QStringLiteral("highlightModeChanged"));
    c.post(QStringLiteral("CancelEditNote"));
}

} // namespace handwritingcmd

// The handlers capture nothing and take the board and its Tools from the StudyCommands passed with
// each call, so the table holds on to no board.
void addHandwritingModeCommands(StudyCommandTable &table)
{
    using namespace handwritingcmd;
    using Call = const StudyCommandCall &;
    table.add(QStringLiteral("sketch:"), [](StudyCommands &c, Call) { sketch(c); });
    table.add(QStringLiteral("scribbleToText:"), [](StudyCommands &c, Call) { scribbleToText(c); });
    table.add(QStringLiteral("excerpt:"),
              [](StudyCommands &c, Call call) { excerpt(c, call.sender); });
    // Switches the conversion, not handwriting as a whole: turning it off leads to plain
    // handwriting, and turning it on from the excerpt tool starts handwriting too.
    table.add(QStringLiteral("toggleScribble:"), [](StudyCommands &c, Call) {
        if (c.state<Tools>().sketchWriteMode)
            sketch(c);
        else
            scribbleToText(c);
    });
    table.add(QStringLiteral("sketchOrScribble:"),
              [](StudyCommands &c, Call call) { sketchOrScribble(c, call.sender); });
    table.add(QStringLiteral("toggleSketchGesture:"), [](StudyCommands &c, Call) {
        B &b = c.board();
        b.setSketchGesture(!b.sketchGesture());
        // Saves what the board reports after the change, so the stored setting agrees with the
        // board.
        defaults()->setBoolForKey(b.sketchGesture(), QStringLiteral("quillon_sketchgesture"));
    });
    table.add(QStringLiteral("scrollWithPencil:"), [](StudyCommands &c, Call) {
        B &b = c.board();
        b.setApplePencilScroll(!b.applePencilScroll());
        defaults()->setBoolForKey(b.applePencilScroll(),
                                  QStringLiteral("quillon_pencilscrollmode"));
    });
    table.add(QStringLiteral("toggleScribbleShortcut:"), [](StudyCommands &c, Call) {
        Tools &t = c.state<Tools>();
        t.scribbleShortcut = !t.scribbleShortcut;
        defaults()->setBoolForKey(t.scribbleShortcut, QStringLiteral("quillon_scribbleshortcut"));
        endNotebookEditing(c.board());
        // The shortcut setting is part of the button's rule, so the rule is worked out again after
        // the flip.
        applyScribbleRule(c.board(), t);
    });
    table.add(QStringLiteral("captureScreen"), [](StudyCommands &c, Call) { captureScreen(c.board()); });
    table.add(QStringLiteral("captureMapScreen"),
              [](StudyCommands &c, Call) { captureMapScreen(c.board()); });
    table.add(QStringLiteral("delayCloseCapture"),
              [](StudyCommands &c, Call) { delayCloseCapture(c.board()); });
    table.add(QStringLiteral("disableAddMap"),
              [](StudyCommands &c, Call) { c.board().setAddToMapMode(false); });
    table.add(QStringLiteral("sketchEnableChanged:"),
              [](StudyCommands &c, Call) { sketchEnableChanged(c); });
}
