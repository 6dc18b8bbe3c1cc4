// SPDX-License-Identifier: AGPL-3.0-or-later
// The select tool and its bubble, the annotation tools, the palette and the crop screen.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"
#include "NoteLineColumn.h"

#include <notebookpane/NoteSearchViewController.h>
#include <sidenotes/NoteLineViewController.h>

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/AppPrompts.h>
#include <app/ShellServices.h>
#include <app/ui/QlUIToolBar.h>
#include <app/ui/QlUIView.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/WidgetAnchor.h>
#include <reader/BookViewController.h>
#include <reader/ReaderInk.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/QlUIPopoverController.h>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

// The first four values equal the highlight modes that panHighlight and selectionTool give the
// views, so Pan to Lasso are 0 to 3. A stored tool value holds one of these kinds in its low 16
// bits and, for Pen and Brush, the button's index above them: the third pen is (2 << 16) | 5 =
// 131077. Inserting a value in the middle would change what already held tool values mean.
enum Kind : int {
    Pan = 0, TextHighlight, RectHighlight, Lasso, Line, Pen, Brush, Eraser, TextBox, RectCut,
    ImageBox
};

// Position of the tapped button in its list, or -1 when it isn't there. A tool value that isn't
// negative never has an upper part of -1, so an unlisted button can't pass for a second tap in
// drawingTool.
int indexIn(const QList<Button *> &list, QWidget *sender)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i) == sender)
            return i;
    }
    return -1;
}

} // namespace

// ---- Tool values ----

void QlUIDetailViewController::setCurrTool(qint64 tool)
{
    // Choosing the current tool again must not touch the previous one, or goToPreviousTool would
    // lose its target. After 5 and then 7 the pair is last 5, current 7, and a second 7 leaves it
    // so.
    if (tool != m_currTool)
        m_lastTool = m_currTool;
    m_currTool = tool;
}

// The defaults are written on a change only, while the member is set in either case. The image box
// and cut setters below work the same way.
void QlUIDetailViewController::setTextboxMode(bool on)
{
    if (on != m_textboxMode)
        defaults()->setBoolForKey(on, QStringLiteral("quillon_textboxmode"));
    m_textboxMode = on;
}

void QlUIDetailViewController::setImageboxMode(bool on)
{
    if (on != m_imageboxMode)
        defaults()->setBoolForKey(on, QStringLiteral("quillon_imageboxmode"));
    m_imageboxMode = on;
}

void QlUIDetailViewController::setRectcutMode(bool on)
{
    if (on != m_rectcutMode)
        defaults()->setBoolForKey(on, QStringLiteral("quillon_rectcutmode"));
    m_rectcutMode = on;
}

// Sets the three flags as given, with no check that at most one is on; drawingTool is the place
// that turns on one and clears the others.
void QlUIDetailViewController::setBoxModes(const BoxModes &modes)
{
    setTextboxMode(modes.textbox);
    setImageboxMode(modes.imagebox);
    setRectcutMode(modes.rectcut);
}

void QlUIDetailViewController::toolAction(const QString &action, QWidget *sender)
{
    using Action = void (QlUIDetailViewController::*)(QWidget *);
    // Built once, on the first call, and shared by later ones. The two actions whose methods take
    // no button can't share this pointer type, so they are compared by name after the lookup. An
    // unknown action does nothing.
    static const QHash<QString, Action> actions = {
        {QStringLiteral("panHighlight:"), &QlUIDetailViewController::panHighlight},
        {QStringLiteral("textHighlight:"), &QlUIDetailViewController::textHighlight},
        {QStringLiteral("rectHighlight:"), &QlUIDetailViewController::rectHighlight},
        {QStringLiteral("scissorHighlight:"), &QlUIDetailViewController::scissorHighlight},
        {QStringLiteral("penDraw:"), &QlUIDetailViewController::penDraw},
        {QStringLiteral("brushDraw:"), &QlUIDetailViewController::brushDraw},
        {QStringLiteral("eraserDraw:"), &QlUIDetailViewController::eraserDraw},
        {QStringLiteral("textDraw:"), &QlUIDetailViewController::textDraw},
        {QStringLiteral("imageDraw:"), &QlUIDetailViewController::imageDraw},
        {QStringLiteral("rectCut:"), &QlUIDetailViewController::rectCut},
        {QStringLiteral("palette:"), &QlUIDetailViewController::palette},
        {QStringLiteral("textImageDraw:"), &QlUIDetailViewController::textImageDraw},
    };
    if (auto it = actions.find(action); it != actions.end())
        (this->*it.value())(sender);
    else if (action == QLatin1String("pencilHighlight:"))
        pencilHighlight();
    else if (action == QLatin1String("doneDraw:"))
        doneDraw();
}

// Asks the palette widget itself, whereas paletteOpen asks the tool bar's slot. palette() fills
// both and removePalette clears both, so a change to one must keep the other in step.
bool QlUIDetailViewController::paletteMenuShown() const
{
    return m_palette && m_palette->isVisible();
}

void QlUIDetailViewController::clearViewsFocus()
{
    for (BookViewController *view : bookViewControllers())
        view->setFocusNote(QString(), false);
}

QWidget *QlUIDetailViewController::sideNotesHandle() const
{
    return m_marginBtn;
}

void QlUIDetailViewController::raiseSideNotes(bool front)
{
    QWidget *column = m_noteLine ? m_noteLine->view() : nullptr;
    if (!column)
        return;
    // Over the pages while its width is dragged (they keep their layout until the drop), back
    // under them after: the column's place when the pane is made.
    if (front) {
        column->raise();
        // Raised after the column, because the last widget raised ends on top; in the other order
        // the column would cover its own handle.
        m_marginBtn->raise();
    } else {
        column->lower();
    }
}

void QlUIDetailViewController::setSideNoteEditorLockScrollUpdate(bool on)
{
    // A missing column, or an editor of another class, gives a null cast and the call does
    // nothing.
    if (auto *editor = dynamic_cast<NoteEditView *>(m_noteLine ? m_noteLine->noteEditView() : nullptr))
        editor->setLockScrollUpdate(on);
}

void QlUIDetailViewController::refreshSideNotesSoon(double seconds)
{
    // One refresh for a burst of asks: the last one's delay counts.
    QPointer<QlUIDetailViewController> self(this);
    DelayedCall::perform(this, QStringLiteral("refreshSideNotesSoon"), int(seconds * 1000), [self] {
        // Tested when the delay ends, not when the refresh is asked for: a pane that has been
        // destroyed, has lost its active view or has gone to note mode 0 meanwhile refreshes
        // nothing.
        if (self && self->m_active && self->m_notemode != 0)
            self->m_active->refreshNoteline({{QStringLiteral("NotesDirty"), true}});
    });
}

QWidget *QlUIDetailViewController::sideNotesArea() const
{
    return m_noteLine ? m_noteLine->notelinePane() : nullptr;
}

QlDropTarget *QlUIDetailViewController::sideNotesDropTarget() const
{
    // Null when there is no column, when the column isn't a NoteLineColumn or when it has no
    // controller, so a caller must test the result.
    auto *column = dynamic_cast<NoteLineColumn *>(m_noteLine.get());
    return column && column->controller() ? column->controller()->dropTarget() : nullptr;
}

void QlUIDetailViewController::setApplePencilMode(bool on)
{
    m_applePencilMode = on;
}

// ---- Selection tools ----

// Handwriting on the document is the board's switch; leaving it there gives back the tools
// it put aside.
static bool endDocumentSketch(QlUIZizidozevuController *board)
{
    // True means that a sketch was really ended by this call. The selection tools use that to keep
    // the tap that leaves handwriting from also opening the text selection bubble.
    if (!board || !board->sketchModeInDoc())
        return false;
    board->editSketch(nullptr, 2);
    return true;
}

void QlUIDetailViewController::panHighlight(QWidget *sender)
{
    // A tap on the hand while it is already the tool opens the text selection bubble.
    // endDocumentSketch stands first because it has to run on every call, and the mode is tested
    // before the loop below, which sets it to 0 and would make a first tap look like a second.
    if (!endDocumentSketch(m_board) && highlightMode() == 0 && sender && hasPdf() && m_board
        && m_board->studyMode() > 0)
        textSelectMode(sender);
    for (const ViewSlot &slot : std::as_const(m_views)) {
        slot.view->closeHighlightEdit(false);
        slot.view->setHighlightMode(0);
    }
}

// Shared path of the text, rectangle and lasso tools, modes 1 to 3. Setting a mode without bit 4
// also takes the views out of drawing.
void QlUIDetailViewController::selectionTool(int mode, QWidget *sender)
{
    // Kept apart from the condition below, where the test for mode 1 would skip the call for the
    // rectangle and the lasso and leave the sketch running.
    const bool ended = endDocumentSketch(m_board);
    if (mode == 1 && !ended && highlightMode() == 1 && sender && hasPdf())
        textSelectMode(sender);
    for (const ViewSlot &slot : std::as_const(m_views)) {
        slot.view->closeHighlightEdit(false);
        slot.view->setHighlightMode(mode);
    }
}

void QlUIDetailViewController::textHighlight(QWidget *sender)
{
    selectionTool(1, sender);
}

void QlUIDetailViewController::rectHighlight(QWidget *sender)
{
    selectionTool(2, sender);
}

void QlUIDetailViewController::scissorHighlight(QWidget *sender)
{
    selectionTool(3, sender);
}

// Puts the views into drawing mode by adding bit 4 to the selection mode, which stays in the low
// two bits. Rectangle highlight, 2, becomes 6, and doneDraw gets the 2 back with 6 & 3.
void QlUIDetailViewController::pencilHighlight()
{
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    // Read once before the loop, so that the views get the same value even after the first of them
    // has changed mode.
    const int mode = highlightMode();
    for (const ViewSlot &slot : std::as_const(m_views)) {
        // A view with no document open has nothing to draw on and keeps its mode.
        if (slot.view->pdfHandle() == 0)
            continue;
        slot.view->setFocusNote(QString(), false);
        slot.view->penHighlight(QPointF());
        slot.view->setHighlightMode(mode | 4);
    }
}

// ---- Drawing tools ----

void QlUIDetailViewController::removePalette()
{
    // Hidden at once but deleted later, from the event loop: the palette's own callback comes here
    // through cancelPalette, and an immediate delete would destroy the widget while its code is
    // still running.
    if (m_palette) {
        m_palette->hide();
        m_palette->deleteLater();
    }
    m_palette = nullptr;
    if (m_toolBar)
        m_toolBar->setPaletteContextMenu(nullptr);
}

// Common path of the drawing tools. A null sender means that the tool was chosen without a button:
// then open edits are closed, except for Line, and no notification, palette or hint follows.
void QlUIDetailViewController::drawingTool(int kind, QWidget *sender)
{
    const bool box = kind == TextBox || kind == ImageBox || kind == RectCut;
    const bool penLike = kind == Pen || kind == Brush || kind == Eraser;
    if (box)
        endDocumentSketch(m_board);
    // Taken before the mode changes and the notification, either of which may lead to a new
    // current tool. The second tap test at the end needs the tool as it was when the button was
    // pressed.
    const qint64 remembered = m_currTool;
    // The board reads the tool back from the views on each mode change: the views entering
    // drawing mode here would have it record a passing tool as the one before.
    if (m_board)
        m_board->setLockUpdateToolFocus(true);
    // Modes above 3 already have the drawing bit, so a switch from pen to eraser doesn't enter
    // drawing again.
    if (highlightMode() <= 3)
        pencilHighlight();
    if (m_board)
        m_board->setLockUpdateToolFocus(false);
    bool justClosed = false;
    // A tap that closes the palette must not open it again further down. The closing time also
    // covers the next tap: 400 ms later it still counts as just closed, and since the date is
    // cleared on that tap, the one after it can open the palette. Other tools simply remove the
    // palette.
    if (penLike) {
        if (paletteOpen()) {
            removePalette();
            m_lastPaletteDate = now();
            justClosed = true;
        } else if (m_lastPaletteDate.isValid()) {
            justClosed = m_lastPaletteDate.msecsTo(now()) < 600;
            m_lastPaletteDate = QDateTime();
        }
    } else {
        removePalette();
    }
    // The chosen record goes into the defaults before the ink layers change mode, so that a layer
    // reading them at the switch finds the new colour and width.
    if (kind == Pen)
        loadPenInfo();
    else if (kind == Brush)
        loadBrushInfo();
    for (const ViewSlot &slot : std::as_const(m_views)) {
        if (!sender && kind != Line)
            slot.view->closeHighlightEdit(true);
        if (box)
            slot.view->setFocusNote(QString(), false);
        slot.view->penHighlight(QPointF());
        // A layer already over the pages takes the new tool; the boxes and the cut erase.
        if (ReaderInkLayer *layer = slot.view->inkLayer()) {
            if (kind == Pen)
                layer->penMode();
            else if (kind == Brush)
                layer->brushMode();
            else if (kind == Line)
                layer->straightMode();
            else
                layer->eraserMode();
        }
    }
    // The three calls together keep the box modes exclusive. A pen, brush, line or eraser makes
    // all three comparisons false and so clears whichever box was on.
    setTextboxMode(kind == TextBox);
    setImageboxMode(kind == ImageBox);
    setRectcutMode(kind == RectCut);
    UserDefaults *d = defaults();
    // The eraser sets its own flag and leaves the last pen mode alone, so goToPreviousTool can
    // still tell which pen was used before it. The boxes and the cut change neither key.
    if (kind == Pen || kind == Brush || kind == Line) {
        d->setBoolForKey(false, QStringLiteral("quillon_lasterasermode"));
        d->setStringForKey(kind == Pen     ? QStringLiteral("pen")
                           : kind == Brush ? QStringLiteral("brush")
                                           : QStringLiteral("straight"),
                           QStringLiteral("quillon_lastpenmode"));
    } else if (kind == Eraser) {
        d->setBoolForKey(true, QStringLiteral("quillon_lasterasermode"));
    }
    if (sender)
        post(QStringLiteral("highlightModeChanged"));
    // A second tap on the tool in use opens its palette.
    if (sender && penLike && !justClosed && m_board) {
        bool same = false;
        // The index must match as well as the kind. With 131077 remembered, a tap on the third pen
        // gives 5 and 2 and opens the palette, while a tap on the first pen gives index 0 and just
        // changes pens. The eraser has no index, so its whole value is compared.
        if (kind == Pen)
            same = (remembered & 0xffff) == Pen
                   && (remembered >> 16) == indexIn(m_board->penBtnList(), sender);
        else if (kind == Brush)
            same = (remembered & 0xffff) == Brush
                   && (remembered >> 16) == indexIn(m_board->brushBtnList(), sender);
        else
            same = remembered == Eraser;
        if (same)
            palette(sender);
    }
    if (kind == RectCut && sender)
        showHud(tr("Drag the screen to select annotations and move them."), 2);
}

void QlUIDetailViewController::penDraw(QWidget *sender)
{
    drawingTool(Pen, sender);
}

void QlUIDetailViewController::brushDraw(QWidget *sender)
{
    drawingTool(Brush, sender);
}

void QlUIDetailViewController::eraserDraw(QWidget *sender)
{
    drawingTool(Eraser, sender);
}

void QlUIDetailViewController::lineDraw(QWidget *sender)
{
    drawingTool(Line, sender);
}

void QlUIDetailViewController::textDraw(QWidget *sender)
{
    drawingTool(TextBox, sender);
}

void QlUIDetailViewController::imageDraw(QWidget *sender)
{
    drawingTool(ImageBox, sender);
}

void QlUIDetailViewController::rectCut(QWidget *sender)
{
    drawingTool(RectCut, sender);
}

void QlUIDetailViewController::textImageDraw(QWidget *sender)
{
    // Read before the bubble is built, since it both presets the bubble's segment and decides
    // which box tool is selected at the end.
    const bool images = m_board && m_board->textImageMode();
    // A second tap on the box button while a box tool is on offers the choice of box.
    if (sender && highlightMode() > 3 && (textboxMode() || imageboxMode()) && hasPdf() && m_board
        && m_board->studyMode() > 0) {
        // The tap that dismissed the bubble can also reach the button. Within 600 ms of the
        // dismissal it is dropped whole, without selecting the box tool again.
        if (m_bookToolTipDismissDate.isValid() && m_bookToolTipDismissDate.msecsTo(now()) < 600)
            return;
        if (m_bookToolTip)
            m_bookToolTip->hideAnimated(false);
        if (QWidget *host = m_board->view()) {
            const QRectF anchor(anchorRectIn(sender, host));
            // The direction follows the half of the board that the button is in. With a board 800
            // high, a button at 100 gives 0 and one at 500 gives 2.
            const int direction = host->height() / 2.0 > anchor.top() ? 0 : 2;
            auto *bubble = new BubbleTooltipView(sender, host, QString(), direction, 250, {},
                                                 [this] { m_bookToolTipDismissDate = now(); });
            bubble->setObjectName(QStringLiteral("boxChooser"));
            bubble->setAccessibleName(tr("Text box or image box"));
            if (FlatSegmentedControl *segment = bubble->tooltipSegment()) {
                segment->setTitle(tr("TextBox"), 0);
                segment->setTitle(tr("Image"), 1);
                // Set before the signal is connected, so that showing the present choice can't be
                // taken for a new one by textImageModeChg.
                segment->setSelectedSegmentIndex(images ? 1 : 0);
                segment->show();
                connect(segment, &FlatSegmentedControl::valueChanged, this,
                        [this](int index) { textImageModeChg(index); });
            }
            bubble->setTooltipBackgroundColour(AppDelegate::themeColor(QlTheme::Role::Notebook));
            bubble->setTextColour(AppDelegate::themeColor(QlTheme::Role::Text));
            bubble->setDismissOnTouch(true);
            bubble->showInView(host);
            m_bookToolTip = bubble;
        }
    }
    // Runs on a second tap too: the box tool is selected again beneath the open bubble.
    if (images)
        imageDraw(sender);
    else
        textDraw(sender);
}

void QlUIDetailViewController::textImageModeChg(int segment)
{
    // The board keeps the choice and re-selects the box tool when it changed.
    if (m_board)
        m_board->setTextImageMode(segment != 0);
    if (m_bookToolTip)
        m_bookToolTip->hideAnimated(true);
    if (m_board) {
        // The board may be destroyed during the half second wait, so the delayed call holds a
        // guarded pointer and tests it.
        QPointer<QlUIZizidozevuController> board = m_board;
        DelayedCall::perform(this, QStringLiteral("dismissBookTips"), 500, [board] {
            if (board)
                board->dismissBookTips();
        });
    }
}

// Leaves drawing in up to two presses: with a palette open, the first press closes just the
// palette and returns, and the next one ends drawing.
void QlUIDetailViewController::doneDraw()
{
    if (endDocumentSketch(m_board)) {
        setTextboxMode(false);
        setImageboxMode(false);
        setRectcutMode(false);
    }
    if (paletteOpen()) {
        cancelPalette();
        return;
    }
    // The press that ends drawing must not go on to start a comment.
    if (Button *comment = m_toolBar->commentBtn())
        comment->setEnabled(false);
    removePalette();
    // Dropping bit 4 brings back the selection tool that was in use before drawing: 5 gives 1,
    // text highlight, and 4 gives 0, the hand.
    const int mode = highlightMode() & 3;
    for (const ViewSlot &slot : std::as_const(m_views)) {
        slot.view->closeHighlightEdit(false);
        slot.view->setHighlightMode(mode);
    }
    // Gives the comment button back after half a second. Without this call it would stay disabled,
    // since it was turned off above.
    DelayedCall::perform(this, QStringLiteral("delayEnableComment"), 500,
                         [this] { delayEnableComment(); });
}

void QlUIDetailViewController::delayEnableComment()
{
    if (Button *comment = m_toolBar->commentBtn())
        comment->setEnabled(true);
}

// Closes the open edits in the views but leaves their highlight mode as it is, unlike doneDraw.
void QlUIDetailViewController::resetDraw()
{
    for (const ViewSlot &slot : std::as_const(m_views))
        slot.view->closeHighlightEdit(true);
}

void QlUIDetailViewController::goToPreviousTool()
{
    if (!m_board)
        return;
    QlUIZizidozevuController *b = m_board;
    // The tools are chosen with study mode on, so a board in mode 0 is first moved to mode 1 and
    // its bar shown.
    const auto studyAndBars = [this, b] {
        if (b->studyMode() == 0) {
            b->setStudyMode(1);
            showBar(true);
        }
    };
    // With no different tool to go back to, the command toggles instead: it ends drawing if that
    // is on, and otherwise picks up the pen or brush by the last pen mode stored in the defaults.
    if (m_lastTool == m_currTool) {
        if (highlightMode() > 3) {
            doneDraw();
            return;
        }
        studyAndBars();
        resetDraw();
        const QList<Button *> pens = b->penBtnList();
        const QList<Button *> brushes = b->brushBtnList();
        if (defaults()->stringForKey(QStringLiteral("quillon_lastpenmode")) == QLatin1String("pen"))
            penDraw(pens.value(int(std::clamp<qint64>(b->penIndex(), 0, pens.size() - 1))));
        else
            brushDraw(brushes.value(int(std::clamp<qint64>(b->brushIndex(), 0, brushes.size() - 1))));
        return;
    }
    studyAndBars();
    const int kind = int(m_lastTool & 0xffff);
    switch (kind) {
    case Pan: panHighlight(b->panHighlightBtn); break;
    case TextHighlight: textHighlight(b->textHighlightBtn); break;
    case RectHighlight: rectHighlight(b->rectHighlightBtn); break;
    case Lasso: scissorHighlight(b->lassoHighlightBtn); break;
    case Pen:
    case Brush: {
        const QList<Button *> list = kind == Pen ? b->penBtnList() : b->brushBtnList();
        // Takes the button's index from the upper bits. 196613 is 3 << 16 plus 5, the fourth pen;
        // if two pens are left, index 3 is past the end and the first is used.
        qint64 index = m_lastTool < 0 ? 0 : m_lastTool >> 16;
        if (index >= list.size())
            index = 0;
        // Must come before penDraw or brushDraw, whose drawingTool loads the colour and width
        // through the board's current index.
        kind == Pen ? b->setPenIndex(index) : b->setBrushIndex(index);
        resetDraw();
        kind == Pen ? penDraw(list.value(int(index))) : brushDraw(list.value(int(index)));
        break;
    }
    case Eraser:
        resetDraw();
        eraserDraw(b->eraserBtn);
        break;
    case RectCut:
        resetDraw();
        rectCut(b->rectCutBtn);
        break;
    case TextBox:
    case ImageBox:
        resetDraw();
        // Both boxes share one button, so the board is also told which of the two it now stands
        // for.
        kind == TextBox ? textDraw(b->textBtn) : imageDraw(b->textBtn);
        b->setTextImageMode(kind == ImageBox);
        break;
    default:
        break;
    }
}

// Writes each field of the chosen record whose stored key differs.
static void storeToolRecord(UserDefaults *d, const QVariantMap &record,
                            const std::initializer_list<std::pair<const char *, const char *>> &keys)
{
    for (const auto &[field, key] : keys) {
        const QString k = QString::fromLatin1(key);
        // A field that the record lacks leaves its stored key as it was, so the value of the tool
        // used before stays in force.
        const QVariant value = record.value(QString::fromLatin1(field));
        if (!value.isValid())
            continue;
        if (qstrcmp(field, "color") == 0) {
            // Colours are stored in archived form, so the new one is encoded first and the
            // comparison is made on bytes.
            const QByteArray bytes = Archive::encode(QVariant(value.value<QColor>()));
            if (d->dataForKey(k) != bytes)
                d->setObjectForKey(bytes, k);
        } else if (d->objectForKey(k) != value) {
            d->setObjectForKey(value, k);
        }
    }
}

void QlUIDetailViewController::loadPenInfo()
{
    if (!m_board)
        return;
    const QVariantList list = m_board->penInfoList();
    // An index out of range falls back to the first pen. With an empty list the lookup yields an
    // empty map, and storeToolRecord then writes nothing. loadBrushInfo follows the same rule with
    // its own keys.
    qint64 i = m_board->penIndex();
    if (i < 0 || i >= list.size())
        i = 0;
    storeToolRecord(defaults(), list.value(int(i)).toMap(),
                    {{"color", "quillon_paintercolor"},
                     {"width", "quillon_painterwidth"},
                     {"ballpen", "quillon_ballpenmode"},
                     {"straight", "quillon_straightlinemode"}});
}

void QlUIDetailViewController::loadBrushInfo()
{
    if (!m_board)
        return;
    const QVariantList list = m_board->brushInfoList();
    qint64 i = m_board->brushIndex();
    if (i < 0 || i >= list.size())
        i = 0;
    storeToolRecord(defaults(), list.value(int(i)).toMap(),
                    {{"color", "quillon_brushcolor_ex"},
                     {"width", "quillon_brushwidth"},
                     {"straight", "quillon_straightlinemode_brush"}});
}

// ---- Palette ----

bool QlUIDetailViewController::paletteOpen() const
{
    return m_toolBar && m_toolBar->paletteContextMenu() != nullptr;
}

// Works out the palette's place in board coordinates: 234 wide, with four rows of 36 for a pen or
// brush (144) and three for other tools (108). It goes below an anchor whose top is under 108 and
// above any other, then is moved sideways to fit.
QRectF QlUIDetailViewController::paletteFrame(const QRectF &anchor, double boardWidth, qint64 tool)
{
    const int kind = int(tool & 0xffff);
    const double height = 36.0 * (kind == Pen || kind == Brush ? 4 : 3);
    QRectF frame(anchor.x(), 0, 234, height);
    if (anchor.y() < 108)
        frame.moveTop(anchor.bottom());
    else
        frame.moveBottom(anchor.top());
    if (frame.x() < 0)
        frame.moveLeft(0);
    // On a board 1000 wide, an anchor at x 900 would put the right edge at 1134, so the frame
    // moves left to 766.
    if (frame.x() + 234 > boardWidth)
        frame.moveLeft(boardWidth - 234);
    return frame;
}

// Works as a toggle: an open palette is closed even with a null anchor, but opening needs an
// anchor to place it by.
void QlUIDetailViewController::palette(QWidget *anchor)
{
    if (paletteOpen()) {
        removePalette();
        if (Button *b = m_toolBar->paletteBtn())
            b->setSelected(false);
    } else {
        if (!anchor)
            return;
        for (const ViewSlot &slot : std::as_const(m_views))
            if (slot.view == m_active)
                slot.view->penHighlight(QPointF());
        QWidget *boardView = m_board ? m_board->view() : nullptr;
        const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
        // Without a palette library the tool is still chosen and nothing opens.
        if (boardView && makers.palette) {
            const QRectF anchorInBoard(anchorRectIn(anchor, boardView));
            const QRectF frame = paletteFrame(anchorInBoard, boardView->width(), m_currTool);
            // The callback lets the palette ask for its own closing. The maker may also return
            // null, in which case neither the slot nor the button changes.
            QWidget *menu = makers.palette(boardView, frame, [this] { cancelPalette(); });
            if (menu) {
                m_palette = menu;
                m_toolBar->setPaletteContextMenu(menu);
                // Keeps the edit bar above the palette where they overlap. stackUnder works
                // between siblings, so both need the same parent widget.
                if (m_board->organizeEditBar)
                    menu->stackUnder(m_board->organizeEditBar);
                menu->show();
                if (Button *b = m_toolBar->paletteBtn())
                    b->setSelected(true);
            }
        }
    }
    if (anchor)
        post(QStringLiteral("highlightModeChanged"));
}

void QlUIDetailViewController::cancelPalette()
{
    // Makes a repeated call harmless: once the palette is gone, no second notification is posted.
    if (!paletteOpen())
        return;
    removePalette();
    if (Button *b = m_toolBar->paletteBtn())
        b->setSelected(false);
    post(QStringLiteral("highlightModeChanged"));
}

void QlUIDetailViewController::stopApplePencil()
{
    setApplePencilMode(false);
    post(QStringLiteral("ApplePencilDirty"));
    // The key is removed rather than set to false, so no stored choice remains.
    defaults()->removeObjectForKey(QStringLiteral("quillon_applepencilmode"));
    defaults()->synchronize();
    post(QStringLiteral("highlightModeChanged"));
}

void QlUIDetailViewController::cropPdf()
{
    resetDraw();
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    // The crop screen finds its reader from a view the reader holds: the pane's root view
    // holds the reader, not the other way round.
    QWidget *readerView = m_active && m_active->view() ? m_active->view() : nullptr;
    // The tests run from left to right, so the maker is called only when it is installed and there
    // is a view to give it. A maker that returns false ends in the same log line.
    if (!makers.cropScreen || !readerView || !makers.cropScreen(readerView))
        qCInfo(lcDocumentPane) << "the crop screen is not available";
}

void QlUIDetailViewController::iCloudManage()
{
    post(QStringLiteral("ClearCloudSetting"));
    AppDelegate *app = AppDelegate::sharedInstance();
    // Without an account the user is told so; with one, the cloud window opens.
    if (app && !app->syncServices().isCloudAuthenticated()) {
        // The alert is for a user who has turned iCloud sync on. With sync off, or no prompts, the
        // method returns without a word, but the cloud window stays closed all the same.
        if (app->defaults()->boolForKey(QStringLiteral("quillon_useicloudsync")) && app->prompts())
            app->prompts()->runAlert({QString(), tr("You're not signed into iCloud."),
                                      tr("You must be signed into iCloud for syncing to work."),
                                      {tr("OK")}});
        return;
    }
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    if (!makers.cloudScreen || !makers.cloudScreen(m_root))
        qCInfo(lcDocumentPane) << "the cloud screen is not available";
}

void QlUIDetailViewController::evernoteSetting(QWidget *sender, const QString &topicid)
{
    // Saves the database before the panel is made, so that pending changes are already written
    // when it opens for the topic.
    if (auto tool = QlModelTool::globalInstance())
        tool->savedb();
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    ViewController *panel = makers.cloudPanel ? makers.cloudPanel(this, topicid) : nullptr;
    if (!panel) {
        qCInfo(lcDocumentPane) << "the notebook cloud panel is not available";
        return;
    }
    QWidget *anchorView = m_root;
    // The button need not be a child of the root view, so both are mapped to the shared window and
    // subtracted: a button at (500, 60) with the root at (200, 40) gives (300, 20). Without a
    // button the anchor is an empty rectangle.
    const QRect anchor = sender ? QRect(sender->mapTo(anchorView->window(), QPoint()) -
                                            anchorView->mapTo(anchorView->window(), QPoint()),
                                        sender->size())
                                : QRect();
    // Done after the panel is known to exist, so a failed request leaves an open popover alone,
    // and before the member is given the new one.
    dismissTopicSwitch();
    const QSize size(320, 370);
    panel->setPreferredContentSize(size);
    auto *popover = QlUIPopoverController::initWithContentViewController(panel, this);
    popover->setPopoverPreferContentSize(size);
    popover->setPopoverContentSize(size);
    m_popoverTopicSwitch = popover;
    popover->presentPopoverFromRect(anchor, anchorView, PopoverArrow::Up | PopoverArrow::Down, true);
}

// ---- Text selection mode ----

BubbleTooltipView *QlUIDetailViewController::bookToolTip() const
{
    return m_bookToolTip;
}

void QlUIDetailViewController::textSelectMode(QWidget *sender)
{
    // As in textImageDraw, a tap within 600 ms of the bubble's dismissal doesn't bring it straight
    // back.
    if (m_bookToolTipDismissDate.isValid() && m_bookToolTipDismissDate.msecsTo(now()) < 600)
        return;
    if (m_bookToolTip)
        m_bookToolTip->hideAnimated(false);
    // Without a board the bubble is placed in the pane's own root view.
    QWidget *host = m_board ? m_board->view() : m_root;
    if (!sender || !host)
        return;
    const QRectF anchor(anchorRectIn(sender, host));
    const int direction = host->height() / 2.0 > anchor.top() ? 0 : 2;
    auto *bubble = new BubbleTooltipView(sender, host, tr("Text selection mode"), direction, 250,
                                         {}, [this] { m_bookToolTipDismissDate = now(); });
    if (FlatSegmentedControl *segment = bubble->tooltipSegment()) {
        segment->setTitle(tr("Select character"), 0);
        segment->setTitle(tr("Select word"), 1);
        segment->setSelectedSegmentIndex(m_wholeWord ? 1 : 0);
        segment->show();
        connect(segment, &FlatSegmentedControl::valueChanged, this,
                [this](int index) { textSelectModeChg(index); });
    }
    bubble->setAccessibleName(tr("Text selection mode"));
    bubble->setTooltipBackgroundColour(AppDelegate::themeColor(QlTheme::Role::Notebook));
    bubble->setTextColour(AppDelegate::themeColor(QlTheme::Role::Text));
    bubble->showInView(host);
    m_bookToolTip = bubble;
    // The window's tip slot: Escape and a press outside the bubble close whatever it holds.
    if (m_board)
        m_board->fSearchViewController()->setBookToolTip(bubble);
}

void QlUIDetailViewController::textSelectModeChg(int segment)
{
    m_wholeWord = segment != 0;
    // The key holds the opposite of the member: segment 0, by character, stores true and segment
    // 1, by word, stores false. Code that reads it must invert it again.
    defaults()->setBoolForKey(!m_wholeWord, QStringLiteral("quillon_nonwholeword"));
    if (m_bookToolTip)
        m_bookToolTip->hideAnimated(true);
    if (m_board) {
        QPointer<QlUIZizidozevuController> board = m_board;
        DelayedCall::perform(this, QStringLiteral("dismissBookTips"), 500, [board] {
            if (board)
                board->dismissBookTips();
        });
    }
}
