// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's layout pass: bars and buttons for the modes and width, the frames of the two
// panes, the document tool bars, the organize edit bar, the add-on toolbar and the mode bars.
// Frames are set directly in points; nothing animates here.
#include "QlUIZizidozevuController.h"

#include "QlUIDetailViewController.h"
#include "BoardViewAlpha.h"

#include <app/AddonLoader.h>
#include <reader/BookViewController.h>
#include <reader/ReaderVideo.h>
#include <outline/DigestTableView.h>
#include <search/NoteQuickSearchController.h>

#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>

#include <QLabel>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/StripTabBar.h>

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Returns the geometry in the parent's coordinates, so frames of widgets with different parents
// can't be compared without a conversion. A null widget gives an empty rectangle at the origin,
// which lets the layout code read optional views without a check.
QRectF fr(const QWidget *w)
{
    return w ? QRectF(w->geometry()) : QRectF();
}

void setFr(QWidget *w, const QRectF &r)
{
    if (!w)
        return;
    const QRect rect(int(std::lround(r.x())), int(std::lround(r.y())),
                     int(std::lround(r.width())), int(std::lround(r.height())));
    if (w->geometry() != rect)
        w->setGeometry(rect);
}

// Keeps the y and the size the widget has now, so whatever sets its height must have run before if
// that height matters.
void moveX(QWidget *w, double x)
{
    if (w)
        setFr(w, QRectF(x, w->y(), w->width(), w->height()));
}

// Compares with the widget's own hidden flag, not with isVisible(): a child of a hidden bar is not
// visible although its own flag says shown, and the flag is what the layout code reads back to
// choose offsets.
void setHiddenIf(QWidget *w, bool hidden)
{
    if (w && w->isHidden() != hidden)
        w->setHidden(hidden);
}

// A view's alpha, kept apart from its hidden flag: 0 keeps its place but shows nothing.
void setAlpha(QWidget *w, double alpha)
{
    // An unset property also converts to 0, so the validity test is needed: without it a first
    // call with alpha 0 would be taken as already done and the view would stay opaque.
    if (!w || (w->property("alpha").toDouble() == alpha && w->property("alpha").isValid()))
        return;
    // The stored value is more than a cache: layoutOrganizeEditBar copies it from one button to
    // another, and refreshDisplayModeFocus reads it on the study bar.
    w->setProperty("alpha", alpha);
    // A fade of the bars under way would set its own look over this one.
    ViewAnimation::stopAlpha(w);
    if (alpha >= 1) {
        // Passing null removes and deletes the current effect, so an opaque view is painted
        // directly again.
        w->setGraphicsEffect(nullptr);
    } else {
        // The widget takes ownership of the effect and deletes the one it replaces, so repeated
        // changes between partial values don't pile up objects.
        auto *effect = new QGraphicsOpacityEffect(w);
        effect->setOpacity(alpha);
        w->setGraphicsEffect(effect);
    }
}

// The edge just past the rectangle, where a neighbour can start: x 10 and width 44 give 54.
// QRect::right() on whole numbers would give 53.
double maxX(const QRectF &r)
{
    return r.x() + r.width();
}

// Whether one of the view's own animations is moving it.
bool geometryAnimating(const QWidget *w)
{
    // Finds only animations whose direct parent is the widget. One parented elsewhere goes
    // unnoticed, and layoutOutline would then set the frame in the middle of the slide.
    const auto animations = w->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly);
    return std::any_of(animations.cbegin(), animations.cend(), [](const QPropertyAnimation *a) {
        return a->propertyName() == "geometry" && a->state() == QAbstractAnimation::Running;
    });
}

} // namespace

// This method changes no hidden flag itself; those belong to the layout pass and
// refreshDisplayModeFocus. The flashcards bar, the organize edit bar and the document tabs are not
// in the list, so they don't take part in the fade.
void QlUIZizidozevuController::setReadingBarsAlpha(double alpha, int durationMs)
{
    for (QWidget *bar : {studyNavigationBar, notetakeNavigationBar, toolBarBorderLine, drawBar,
                         separateLineView, clipBar, drawBarBack, clipBarBack,
                         organizeNavigationBar, exerciseNavigationBar})
        btools::fadeAlpha(bar, alpha, durationMs);
}

// Setting frames can ask for another layout while the pass is running; the flag makes such a
// nested call return at once. Only this overload checks it, so a direct call of the overload with
// a parameter runs without the guard.
void QlUIZizidozevuController::viewWillLayoutSubviews()
{
    if (m_lockLayout)
        return;
    m_lockLayout = true;
    viewWillLayoutSubviews(true);
    m_lockLayout = false;
}

// barX and barWidth describe the organize bar, sideLeft and sideRight the limits of the notebook's
// side, all in the root's coordinates. The field ends up hidden, beside the bar, or under it and
// visible only while it has the focus.
void QlUIZizidozevuController::layoutNotebookSearchBar(double barX, double barWidth, double sideLeft,
                                                       double sideRight)
{
    QLineEdit *field = m_notebookSearchBar;
    if (!field)
        return;
    // A zoomed outline covers the notebook side and brings its own search field.
    if (!(m_studyMode == 2 && m_displayMode != 2) || outlineZoomedOverNotebook()) {
        field->hide();
        return;
    }
    // The bar's top is 10, as the caller sets it, and the field is centred on its height: a bar 44
    // high puts the field at 10 + (44 - 32) / 2 = 16.
    const double barHeight = fr(organizeNavigationBar).height();
    const double h = 32;
    const double y = 10 + (barHeight - h) / 2;
    // Beside the organize bar, on the notebook's side, when it fits.
    const bool rightOfBar = barX - sideLeft < sideRight - (barX + barWidth);
    // The 18 points are 8 between bar and field plus 10 to the edge of the side. With a side from
    // 0 to 600 and a bar at 10, 330 wide, 260 points are free on the right, room is 242, and the
    // field runs from 348 to 590.
    const double room = rightOfBar ? sideRight - (barX + barWidth) - 18 : barX - sideLeft - 18;
    const double w = std::min(280.0, room);
    if (!isNarrowMode() && w >= 160) {
        setFr(field, {rightOfBar ? barX + barWidth + 8 : barX - 8 - w, y, w, h});
        field->show();
        field->raise();
        return;
    }
    // No room: under the organize bar, shown only when asked.
    setFr(field, {barX, 10 + barHeight + 6, barWidth, h});
    // The focus is what keeps the field open here: showNotebookSearch gives it the focus, so
    // passes during typing leave it alone, and the first pass after the focus has gone hides it.
    if (!field->hasFocus())
        field->hide();
}

void QlUIZizidozevuController::showNotebookSearch()
{
    // These are the modes in which layoutNotebookSearchBar places the field. This method sets no
    // frame and relies on the one the last pass gave.
    if (!m_notebookSearchBar || isViewHidden() || m_studyMode != 2 || m_displayMode == 2)
        return;
    m_notebookSearchBar->show();
    m_notebookSearchBar->raise();
    m_notebookSearchBar->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old text lets the first key typed replace it.
    m_notebookSearchBar->selectAll();
}

// The order carries state: the hidden flags of the undo buttons come before the panes and tool
// bars, which pick their offsets from them, and the outline comes after the panes and the edit
// bar. With layoutPanes false the pane frames and document tool bars stay as they are, while the
// rest is laid out again.
void QlUIZizidozevuController::viewWillLayoutSubviews(bool layoutPanes)
{
    const double W = m_root->width();
    const double H = m_root->height();
    const int S = m_studyMode;
    const int D = m_displayMode;
    const bool right = rightMapMode();
    BoardDocumentPane *pane = documentPane();
    QWidget *paneView = m_detail ? m_detail->view() : nullptr;
    // A card under review trades the bars' Done and Library buttons for their review twins.
    const bool reviewing = isReviewing();
    const bool narrow = isNarrowMode();

    setFr(blockUIView, m_root->rect());
    // The width this pass gives the document pane (layoutMapAndBooks), not the width an earlier
    // pass left it: after View ▸ Document the pane is still full width here, and the notebook
    // side's bar would collapse to nothing until some later pass.
    double paneWidth = 0;
    // In sync mode layoutMapAndBooks leaves the pane's frame alone, so its present width is the
    // right one. Otherwise, with W 1200 and a panel of 500, display mode 1 gives a pane of 700 and
    // a notebook side of 500; display mode 2 gives 1200 and 0; display mode 0 leaves the whole
    // width to the notebook.
    if ((D == 1 || D == 2) && paneView)
        paneWidth = pane->syncmode() ? paneView->width() : D == 1 ? W - layoutPanelWidth() : W;
    const double side = W - paneWidth;
    // Buttons are 44 wide; below a width of 640 they touch, above it they stand 6 apart, a step of
    // 50.
    const double gap = W < 640 ? 0 : 6;
    const double step = 44 + gap;

    // The floating organize bar over the notebook side.
    const double barWidth = side < 350 ? std::min(side - 20, 230.0) : std::min(side - 20, 330.0);
    // The bar keeps to the window's outer edge on the notebook's side, 10 points in. A side of 600
    // gives a width of 330, one of 300 gives 230, and one of 240 gives 220; on the right at W
    // 1200, the 330 wide bar starts at 860.
    const double barX = right ? W - barWidth - 10 : 10;
    setFr(organizeNavigationBar, {barX, 10, barWidth, fr(studyNavigationBar).height()});
    layoutNotebookSearchBar(barX, barWidth, right ? paneWidth : 0.0, right ? W : side);
    setHiddenIf(bookShadowView, S != 2);

    if (narrow) {
        // Comparing with the last width posts this once for each new narrow width instead of on
        // every pass.
        if (m_lastWidth != W)
            postFromBoard(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("notemode"), 0}});
        if (wantsBookSplitReset()) {
            // The reset waits 200 ms instead of changing the split inside the running pass. The
            // condition is asked again when the call fires, because the width, the mode or the
            // relayout lock may have changed meanwhile.
            DelayedCall::perform(this, QStringLiteral("delayResetBookSplitMode"), 200, [this] {
                if (wantsBookSplitReset())
                    setBookSplitMode(0);
            });
        }
    }
    // Must stay below the comparison above; stored earlier, the width would always look unchanged.
    m_lastWidth = W;

    // Title and document buttons of the study bar.
    setHiddenIf(contentsBtn, false);
    setHiddenIf(layersBtn, false);
    const QRectF sb = studyNavigationBar->rect();
    if (W >= 500) {
        setHiddenIf(titleLabel, false);
        // Equal margins of 210 keep the title centred between the button rows: a bar 500 wide
        // leaves it 80 points.
        setFr(titleLabel, {210, 0, sb.width() - 420, sb.height()});
    } else {
        setHiddenIf(titleLabel, true);
        setFr(titleLabel, {90, 0, sb.width() - 180, sb.height()});
    }
    // This reads the edit bar's flag as the last pass left it. refreshDisplayModeFocus, called
    // below, updates that flag and applies the same condition again, so its result is the one that
    // stays; change the condition in both places.
    setHiddenIf(splitBorderLine, !(S == 3 && D == 1 && organizeEditBar->isHidden()));
    setHiddenIf(toolBarBorderLine, !((S == 1 || S == 3) && !pane->sideNotesReviewing()));
    const QRectF sbf = fr(studyNavigationBar);
    setFr(toolBarBorderLine, {sbf.x(), sbf.y() + sbf.height(), sbf.width(), 1});
    const QRectF nbp = fr(m_notebookPane->view());
    // Stands as the final frame only when the panes are not laid out in this pass; otherwise it is
    // set again after layoutMapAndBooks.
    setFr(splitBorderLine, {maxX(nbp), sbf.height(), 1, nbp.height()});
    if (narrow) {
        setHiddenIf(exportBtn, true);
        setHiddenIf(studyModeBtn, true);
    }
    // The book and video controls (text selection, excerpt settings, play and pause) follow
    // the document shown: refreshClipAndAnnotate shows and hides them.
    // Done and review twins.
    setHiddenIf(notetakeDoneBtn, S == 2 || S == 3 || reviewing);
    // In study modes 0 and 1 exactly one of the two notetake buttons shows; in 2 and 3 neither
    // does. The twins take the frames of their originals near the end of the pass.
    setHiddenIf(notetakeReviewBtn, !((S == 0 || S == 1) && reviewing));
    setHiddenIf(organizeDoneBtn, reviewing);
    setHiddenIf(rootBtn, reviewing);
    setHiddenIf(organizeReviewBtn, !reviewing);
    setHiddenIf(rootReviewBtn, !reviewing);
    refreshDisplayModeFocus();

    // Undo, redo and add on the study bar.
    if (S != 2) {
        const double startX = S == 3 ? maxX(fr(exerciseDoneBtn)) : maxX(fr(notetakeBtn));
        const QRectF u = fr(undoBtn);
        setFr(undoBtn, {startX, 0, u.width(), u.height()});
        // Redo and add share one slot, a step after undo, and both take the undo button's size.
        setFr(redoBtn, {startX + step, 0, u.width(), u.height()});
        setFr(addBtn, {startX + step, 0, u.width(), u.height()});
    }
    // Clip tools.
    const double ch = clipBar->height();
    setFr(panHighlightBtn, {0, 0, 44, ch});
    setFr(textHighlightBtn, {44, 0, 44, ch});
    setFr(rectHighlightBtn, {88, 0, 44, ch});
    setFr(lassoHighlightBtn, {132, 0, 44, ch});
    // With the lasso button hidden the button moves two slots left, from 176 to 88. layoutToolBars
    // works out the same two places from the lasso button's frame, so the two must agree.
    setFr(addtomapBtn, {lassoHighlightBtn->isHidden() ? 88.0 : 176.0, 0, 44, ch});
    // Has to come before layoutMapAndBooks: layoutToolBars reads the undo button's flag to choose
    // where the tools start, and shows redo again in the arrangements with room for it.
    if (S == 0 || S == 1) {
        setHiddenIf(undoBtn, false);
        setHiddenIf(redoBtn, true);
    }

    if (layoutPanes) {
        layoutMapAndBooks();
        // The line between the panes follows the frames this pass gave them, not the last
        // pass's (after a resize it stood where the notebook pane used to end).
        const QRectF panes = fr(m_notebookPane->view());
        setFr(splitBorderLine, {maxX(panes), sbf.height(), 1, panes.height()});
    }

    // Draw bar: pens, brushes, then eraser, text and rectangle cut.
    const int tools = int(m_penBtnList.size() + m_brushBtnList.size());
    // This equals 44 points for every pen and brush plus three more slots for eraser, text and
    // rectangle cut: two tools give 220, three give 264.
    const double content = 220 + 44.0 * tools - 88;
    const QRectF db = fr(drawBar);
    const double paneBoundsWidth = paneView ? paneView->width() : 0;
    // The bar never gets wider than the document pane, and the buttons past its end are cut off. A
    // missing pane or one of width 0 sets no limit.
    setFr(drawBar, {db.x(), db.y(), std::min(content, paneBoundsWidth > 0 ? paneBoundsWidth
                                                                          : content),
                    db.height()});
    // The position runs on through all three loops. A hidden button would still use up its 44
    // points, since the loops don't look at the flag.
    double x = 0;
    for (Button *b : m_penBtnList) {
        moveX(b, x);
        x += 44;
    }
    for (Button *b : m_brushBtnList) {
        moveX(b, x);
        x += 44;
    }
    for (Button *b : {eraserBtn, textBtn, rectCutBtn}) {
        moveX(b, x);
        x += 44;
    }
    // Ten points less than the tools' full width, which leaves 5 free at each end: two tools give
    // 210 against 220.
    setFr(drawBarBack, {5, double(drawBarBack->y()), 122 + 44.0 * tools, double(drawBarBack->height())});
    setHiddenIf(moreBtn, false);
    setHiddenIf(styleBtn, true);
    setHiddenIf(cloudBtn, true);

    // Undo and redo by width.
    if (S == 2) {
        // Below 350 the organize bar is at most 230 wide and its short row has no slots for undo
        // and redo. In display mode 2 the notebook side is 0 wide, but the test leaves that mode
        // out, so the buttons are not hidden there.
        const bool hide = (D == 0 || D == 1) && side < 350;
        setHiddenIf(undoBtn, hide);
        setHiddenIf(redoBtn, hide);
    } else if (S == 3) {
        setHiddenIf(undoBtn, W < 400);
        setHiddenIf(redoBtn, W < 400);
    }
    // Kept for layoutOutline, which shortens an outline being edited when the edit bar is docked
    // at the foot.
    const bool docked = layoutOrganizeEditBar();

    // Left row of the study bar.
    const QRectF r = fr(rootBtn);
    const double rowStep = gap + r.width();
    x = r.x() + rowStep;
    setFr(notetakeBtn, {x, r.y(), r.width(), r.height()});
    // In study mode 2 the row starts afresh: at 5 beside the notebook, and in display mode 2 at
    // 50, or at 95 when undoBtn2 shows. That flag was set by layoutMapAndBooks earlier in the same
    // pass.
    if (S == 2)
        x = D == 2 ? (undoBtn2->isHidden() ? 50 : 95) : 5;
    for (QWidget *w : {static_cast<QWidget *>(epubTextHighlightBtn), static_cast<QWidget *>(videoPlayBtn),
                       static_cast<QWidget *>(videoPauseBtn)})
        setFr(w, {x, r.y(), r.width(), r.height()});
    x += rowStep;
    // These two share a slot, as the text highlight, play and pause buttons share the one before
    // it; which of them shows is decided by the hidden flags, not here.
    setFr(layersBtn, {x, r.y(), r.width(), r.height()});
    setFr(epubAddtomapBtn, {x, r.y(), r.width(), r.height()});
    x += rowStep;
    setFr(exportBtn, {x, r.y(), r.width(), r.height()});
    // Right row.
    const QSizeF s = searchBtn->size();
    setFr(searchBtn, {W - 94, 0, s.width(), s.height()});
    setHiddenIf(searchBtn, true);
    // The row grows to the left from W - 94: at W 1000 with a step of 50 the three buttons stand
    // at 906, 856 and 806. The hidden search button has the same place as the contents button.
    setFr(contentsBtn, {W - 94, 0, s.width(), s.height()});
    setFr(searchBookBtn, {W - 94 - step, 0, s.width(), s.height()});
    setFr(studyModeBtn, {W - 94 - 2 * step, 0, s.width(), s.height()});

    // Organize bar buttons.
    if (S == 2 && (D == 0 || D == 1)) {
        const double oh = organizeNavigationBar->height();
        // The same limit of 350 chose the bar's width above. The short row drops undo and redo and
        // ends at 184 + 44 = 228 within 230; the full row ends at 282 + 44 = 326 within 330.
        // Changing the limit or a slot means checking all of these together.
        const bool small = side < 350;
        setFr(rootBtn, {0, 0, 44, oh});
        if (!small) {
            setFr(undoBtn, {47, 0, 44, oh});
            setFr(redoBtn, {94, 0, 44, oh});
        }
        setFr(searchOrganizeBtn, {small ? 46.0 : 141.0, 0, 44, oh});
        setFr(cardBtn, {small ? 92.0 : 188.0, 0, 44, oh});
        // Same slot as the card button; the flags set below show the card button and hide this
        // one.
        setFr(mapsketchBtn, {small ? 92.0 : 188.0, 0, 44, oh});
        setFr(exportOrganizeBtn, {small ? 138.0 : 235.0, 0, 44, oh});
        setFr(sortBtn, {small ? 184.0 : 282.0, 0, 44, oh});
    }
    setHiddenIf(cardBtn, false);
    setHiddenIf(mapsketchBtn, true);
    // Off in a read-only notebook and in exercise, whatever is stored.
    mapsketchBtn->setSelected(sketchModeInMap());
    docsketchBtn->setSelected(sketchModeInDoc());

    // Exercise bar.
    if (S == 3) {
        // The flag was settled above from the width: from 400 points on, undo and redo need the
        // first 100 points more, so the row starts at 150 instead of 50.
        const bool noUndo = undoBtn->isHidden();
        moveX(flashcardsBtn, noUndo ? 50 : 150);
        moveX(browseBtn, noUndo ? 100 : 200);
        // Each button is placed from the new right edge of the one before, so browse, cloze and
        // export must be moved in this order.
        moveX(clozeBtn, maxX(fr(browseBtn)));
        moveX(exportOrganizeBtn, maxX(fr(clozeBtn)));
        for (QWidget *w : {static_cast<QWidget *>(clozeBtn), static_cast<QWidget *>(exportOrganizeBtn),
                           static_cast<QWidget *>(browseBtn)})
            setHiddenIf(w, D == 2);
    } else {
        setHiddenIf(exportOrganizeBtn, false);
    }
    setHiddenIf(listBtn, !(S == 3 && D == 2));
    setHiddenIf(exerciseDoneBtn, S == 3 && D == 2);

    // Needs the notebook pane's frame and the docked state, so it follows both the panes and the
    // edit bar.
    layoutOutline(docked);
    layoutAddonToolbar();
    // The originals have their places by now; copying earlier would give the twins the frames of
    // the last pass.
    setFr(rootReviewBtn, fr(rootBtn));
    setFr(notetakeReviewBtn, fr(notetakeDoneBtn));
    setFr(organizeReviewBtn, fr(organizeDoneBtn));
    setHiddenIf(resizeBtnPoint, D != 1);
    setHiddenIf(exerciseMoreBtn, false);
    // Can hide the button in a narrow window but never shows it: a button that is already hidden
    // stays hidden at any width.
    setHiddenIf(docModeReviewBtn, W <= 500 || docModeReviewBtn->isHidden());
    setHiddenIf(studyModeReviewBtn, W <= 500 || studyModeReviewBtn->isHidden());
    followLayersBadge();
    // The side-notes column's list button follows the study mode and the bars.
    if (NoteLineViewController *column = sideNotesColumn())
        column->updateNotesButtonHidden();
    Q_UNUSED(H)
    // The add-ons of the window see the end of the pass.
    for (AddonInstance *addon : AddonLoader::extensionsOf(window()))
        addon->controllerWillLayoutSubviews(this);
}

// The layers badge sits on its button and hides with it.
void QlUIZizidozevuController::followLayersBadge()
{
    // The badge is looked up by its object name among the button's siblings, so both use the same
    // parent's coordinates. If there is no badge yet, nothing happens.
    QWidget *bar = layersBtn ? layersBtn->parentWidget() : nullptr;
    QWidget *badge =
        bar ? bar->findChild<QWidget *>(QStringLiteral("layersBadge"), Qt::FindDirectChildrenOnly) : nullptr;
    if (!badge)
        return;
    const QRect b = layersBtn->geometry();
    // A button at x 100, y 0 and 44 high puts the badge at 126, 2, towards the button's upper
    // right.
    badge->move(b.x() + 26, b.y() + b.height() / 2 - 20);
    badge->setVisible(!layersBtn->isHidden());
}

// True for a PDF whose pane is narrower than the base width for the mode plus 44 for every pen or
// brush beyond two. In study mode 2 beside the notebook, three tools need 556 + 44 = 600, so 599
// is narrow and 600 is not. The bases differ from those of toolStripsStacked in study mode 2, so
// the two answers can differ.
bool QlUIZizidozevuController::narrowBookDisplay() const
{
    const double base = m_studyMode == 2 ? (m_displayMode < 2 ? 556 : 694) : 734;
    const double extra = 44.0 * (m_penBtnList.size() + m_brushBtnList.size() - 2);
    QWidget *paneView = m_detail ? m_detail->view() : nullptr;
    return paneView && paneView->width() < base + extra && documentPane()->hasPdf();
}

// Asked both when the reset is scheduled and when it fires, so it must only look at state and
// change none.
bool QlUIZizidozevuController::wantsBookSplitReset() const
{
    return isNarrowMode() && (m_studyMode == 2 || m_studyMode == 3) && m_bookSplitMode == 1
           && !documentPane()->lockBookRelayout() && !isViewHidden();
}

// Gives the bottom, in the root's coordinates, of the first visible playback bar whose left end
// the handle would cover. NaN stands for no such bar, so the caller has to test with std::isfinite
// before using it.
double QlUIZizidozevuController::videoBarBottomUnder(const QRectF &handle) const
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data());
    if (!pane)
        return std::nan("");
    for (BookViewController *reader : pane->bookViewControllers()) {
        ReaderVideoView *video = reader ? reader->videoBookView() : nullptr;
        if (!video || !video->isVisible())
            continue;
        const QRect bar = video->toolbarFrame();
        if (bar.isEmpty())
            continue;
        // The bar's frame is in the video view's coordinates and the handle's in the root's. mapTo
        // requires the root to be an ancestor of the video view.
        const QRectF onRoot(video->mapTo(m_root, bar.topLeft()), QSizeF(bar.size()));
        // Only the bar's left end is kept free (its right end holds the zoom control), so a
        // handle at the video's right edge stays where it is.
        const double x = handle.center().x();
        // A handle 40 wide centred at 700 meets a bar that starts at 690, since 10 is within half
        // its width. It must also reach below the bar's top; a handle that ends above it is left
        // alone.
        if (std::abs(x - onRoot.left()) <= handle.width() / 2 && handle.bottom() > onRoot.top())
            return onRoot.bottom();
    }
    return std::nan("");
}

bool QlUIZizidozevuController::toolStripsStacked() const
{
    const int S = m_studyMode;
    const double minDocWidth = S == 2 ? (m_displayMode == 2 ? 650 : 512) : 734;
    const int tools = int(m_penBtnList.size() + m_brushBtnList.size());
    const double drawExtra = 44.0 * tools - 88;
    QWidget *paneView = m_detail ? m_detail->view() : nullptr;
    const double paneFrameWidth = paneView ? paneView->width() : 0;
    const BoardDocumentPane *pane = documentPane();
    // Four pens and brushes in study mode 2 beside the notebook need 88 + 512 = 600, so a pane of
    // 599 stacks the strips and one of 600 does not. Fewer than two tools would make the extra
    // negative; the floor at 0 keeps them from lowering the limit.
    return std::max(drawExtra, 0.0) + minDocWidth > paneFrameWidth && pane && pane->hasPdf();
}

// Works from the outside in: pane frames first, then the resize handle on their seam, the document
// tabs, the notetake bar above the pane, and last the tool strips, which read the frames set
// before them.
void QlUIZizidozevuController::layoutMapAndBooks()
{
    const double W = m_root->width();
    const double H = m_root->height();
    const int S = m_studyMode;
    const int D = m_displayMode;
    const bool right = rightMapMode();
    BoardDocumentPane *pane = documentPane();
    QWidget *paneView = m_detail ? m_detail->view() : nullptr;
    QWidget *notebookView = m_notebookPane->view();
    refreshDrawBarUI();

    const double minDocWidth = S == 2 ? (D == 2 ? 650 : 512) : 734;
    const int tools = int(m_penBtnList.size() + m_brushBtnList.size());
    const double drawExtra = 44.0 * tools - 88;
    const double paneFrameWidth = paneView ? paneView->width() : 0;
    const bool stacked = toolStripsStacked();
    // layoutOrganizeEditBar sets the radius to 0 when the edit bar is docked and to 20 when it
    // floats. Docked, the resize handle keeps 170 points from the foot instead of 130.
    const double bottomPad = (m_editBarCornerRadius == 0 ? 40 : 0) + 130;
    const bool phoneNarrow = false; // the phone idiom never applies on the desktop
    const double navHeight = pane->navigationHeight();
    const double P = layoutPanelWidth();
    const double clipH = clipBar->height();

    setAlpha(booksTabBar, 1);
    setHiddenIf(closeBtn, !(S == 2 && D == 2));
    setHiddenIf(readBtn, true);
    const QRectF fb = fr(floatBtn);
    setFr(floatBtn, {W / 2 - fb.width() / 2, H - fb.height() - 20, fb.width(), fb.height()});
    setHiddenIf(floatBtn, true);

    // Pane frames.
    const QRectF R = m_root->rect();
    QRectF D0 = fr(paneView);
    if (D == 2) {
        QRectF d = R;
        // In study modes 0 and 1 with the tool bar not locked, the document fills the whole root
        // and the bars lie over it. Otherwise its top moves down for each strip: with 44 for
        // navigation, 44 for a stacked clip bar and 30 for the tabs, it starts at 118.
        if (!((S == 0 || S == 1) && !m_lockToolBar)) {
            d.adjust(0, navHeight, 0, 0);
            if (S == 2) {
                if (stacked)
                    d.adjust(0, clipH, 0, 0);
                d.adjust(0, 30, 0, 0);
            }
        }
        D0 = d;
    } else if (D == 1) {
        // The two panes share the width without a gap: at W 1200 and a panel of 500, the document
        // runs from 500 to 1200, or from 0 to 700 when the notebook is on the right.
        QRectF d = right ? QRectF(0, R.y(), W - P, R.height()) : QRectF(P, R.y(), W - P, R.height());
        if (S != 0) {
            d.adjust(0, navHeight, 0, 0);
            if ((S == 1 || S == 2) && stacked)
                d.adjust(0, clipH, 0, 0);
            if (S == 2)
                d.adjust(0, 30, 0, 0);
        }
        D0 = d;
        QRectF n = right ? QRectF(W - P, R.y(), P, R.height()) : QRectF(0, R.y(), P, R.height());
        // On the left, in study mode 3, the notebook starts below the height of the organize bar;
        // on the right it keeps the full height.
        if (!right && S == 3)
            n.adjust(0, organizeNavigationBar->height(), 0, 0);
        setFr(notebookView, n);
    } else if (D == 0) {
        QRectF r = R;
        if (S == 3)
            r.adjust(0, organizeNavigationBar->height(), 0, 0);
        setFr(notebookView, r);
        const double width = isNarrowMode() ? W : W - P;
        // The document pane is not hidden but parked just outside the root, on the side where it
        // belongs: at W, or at minus its width. It keeps the width it has beside the notebook, or
        // the full width in narrow mode.
        QRectF d(right ? -width : W, r.y(), width, r.height());
        if (S != 0)
            d.adjust(0, navHeight, 0, 0);
        D0 = d;
    }
    // In sync mode the pane keeps the frame it has, and the steps below follow that frame.
    if (!pane->syncmode() && (D == 0 || D == 1 || D == 2))
        setFr(paneView, D0);

    // Resize handle on the edge where the notebook meets the document.
    const QRectF F0 = D == 2 ? R : fr(paneView);
    const QRectF rb = fr(resizeBtn);
    // Centred on the seam: a document starting at 500 and a handle 40 wide give x 480. With the
    // notebook on the right the seam is the document's right edge instead.
    QRectF handle(right ? maxX(F0) - rb.width() / 2 : F0.x() - rb.width() / 2,
                  F0.y() + F0.height() - 10 - rb.height() - bottomPad, rb.width(), rb.height());
    // Over a video the handle keeps to the end of the playback bar the video leaves free for
    // it: lower down it would cover the timeline's first time labels.
    const double barBottom = videoBarBottomUnder(handle);
    // Only ever moves the handle up; one that already ends above the bar's bottom stays.
    if (std::isfinite(barBottom) && handle.bottom() > barBottom)
        handle.moveBottom(barBottom);
    setFr(resizeBtn, handle);
    const QRectF rbar = fr(resizeBar);
    setFr(resizeBar, {right ? maxX(F0) - rbar.width() + rbar.width() / 5
                            : F0.x() - (rbar.width() - 10) / 2,
                      H / 2 - rbar.height() / 2, rbar.width(), rbar.height()});
    setHiddenIf(resizeBar, true);
    // The left arrow moves the split left: it widens whichever side lies to the right, so the
    // two halves swap names when the notebook moves to the right.
    for (const auto &[button, widensDocument] :
         {std::pair{resizeLeftBtn, !right}, std::pair{resizeRightBtn, right}}) {
        const QString name = widensDocument ? tr("Widen the document") : tr("Widen the notebook");
        // Compared first, so the name is set only when the sides swap or the translation changes,
        // not on every pass.
        if (button->accessibleName() != name) {
            button->setAccessibleName(name);
            button->setToolTip(name);
        }
    }

    QRectF F = fr(paneView);
    if (S == 2 && (D == 1 || D == 2)) {
        // Both edges move by 30, which shifts the rectangle up without changing its height, into
        // the strip kept free above the pane: a pane at 118 puts the tabs at 88.
        F.adjust(0, -30, 0, -30);
        // The 100 points left free on the right hold the search button, 40 wide, and the add
        // button, 60 wide.
        setFr(booksTabBar, {F.x(), F.y(), F.width() - 100, 30});
        setFr(booksTabBarAddButton, {maxX(F) - 60, F.y(), 60, 30});
        setFr(booksTabBarSearchButton, {maxX(F) - 100, F.y(), 40, 30});
        setHiddenIf(booksTabBarAddButton, false);
        setHiddenIf(booksTabBarSearchButton, false);
        // The tabs are arranged again only when the bar comes back from hidden, not on each pass.
        if (booksTabBar->isHidden()) {
            booksTabBar->show();
            booksTabBar->rearrangeTabs();
        }
    } else {
        setHiddenIf(booksTabBar, true);
        setHiddenIf(booksTabBarAddButton, true);
        setHiddenIf(booksTabBarSearchButton, true);
    }
    const bool narrowEpub = minDocWidth > paneFrameWidth && pane->isEpub();
    // Must be set before layoutToolBars, which chooses the tools' offset in this mode by whether
    // undoBtn2 is hidden.
    setHiddenIf(undoBtn2, !(S == 2 && D == 2 && !narrowEpub));
    setHiddenIf(redoBtn2, true);
    if (S <= 2 && stacked && !phoneNarrow)
        F.adjust(0, -clipH, 0, -clipH);
    // In study mode 2 the bar fills what is left above the tabs and a stacked clip strip: a pane
    // at 118 less 30 and 44 leaves 44, the navigation height added above. The other modes take the
    // study bar's height.
    const double top = S == 2 ? F.y() : studyNavigationBar->height();
    setFr(notetakeNavigationBar, {F.x(), 0, F.width(), top});
    setFr(bookShadowView, {F.x(), 0, F.width(), H});

    // Passes the pane's real frame, not F, which has been shifted up past the tabs and the clip
    // strip.
    layoutToolBars(fr(paneView), drawExtra, stacked, phoneNarrow);
}

// Chooses one of three arrangements: no PDF, with the strips hidden; clip and draw bars side by
// side; or both in one place with the segmented control in the notetake bar. F is in the root's
// coordinates, while buttons and control are placed within the notetake bar, which starts at the
// same x.
void QlUIZizidozevuController::layoutToolBars(const QRectF &F, double drawExtra, bool stacked,
                                              bool phoneNarrow)
{
    const double W = m_root->width();
    const int S = m_studyMode;
    const int D = m_displayMode;
    BoardDocumentPane *pane = documentPane();
    QWidget *paneView = m_detail ? m_detail->view() : nullptr;
    const QRectF nb = fr(notetakeNavigationBar);
    const double moreX = notetakeMoreBtn->x();
    const double drawingWidth = drawBar->width();
    const double toolWidth = S == 2 ? (D == 2 ? 744 : 614) : 828;
    const double paneBoundsWidth = paneView ? paneView->width() : 0;

    // With three tools beside the notebook in study mode 2 the limit is 44 + 614 = 658. It lies
    // above the stacking limit, 44 + 512 = 556, so between the two the strips share one place but
    // still fit in the top bar. In display mode 0 the strips are hidden again at the end.
    m_showBothClipDrawBar = D == 0 || paneBoundsWidth >= drawExtra + toolWidth;
    const QRectF lasso = fr(lassoHighlightBtn);
    setFr(addtomapBtn, lasso.translated(lassoHighlightBtn->isHidden() ? -44 : 44, 0));

    // Gives the tools' distance from the bar's left edge, larger when an undo button stands in
    // front of them. Study mode 2 with the document alone looks at undoBtn2, modes 0 and 1 at
    // undoBtn, and everything else starts at 0.
    auto startOffset = [&](double readShown, double readHidden, double orgShown,
                           double orgHidden) {
        if (S == 0 || S == 1)
            return undoBtn->isHidden() ? readHidden : readShown;
        if (S == 2 && D == 2)
            return undoBtn2->isHidden() ? orgHidden : orgShown;
        return 0.0;
    };
    // Compares the buttons' present places with the control's right edge, so it is right only
    // after both have been moved. It hides and never shows.
    auto hideLeftOfSegment = [&] {
        const double edge = maxX(fr(annoSegControl));
        for (QWidget *w : {static_cast<QWidget *>(docModeBtn), static_cast<QWidget *>(studyModeNotetakeBtn),
                           static_cast<QWidget *>(searchBookNotetakeBtn),
                           static_cast<QWidget *>(contentsNotetakeBtn)})
            if (w->x() < edge)
                setHiddenIf(w, true);
    };

    if (!pane->hasPdf()) {
        const double start = startOffset(140, 50, 140, 40);
        if (S == 0 || S == 1)
            setHiddenIf(redoBtn, true);
        for (QWidget *w : {redoBtn2 ? static_cast<QWidget *>(redoBtn2) : nullptr, clipBar, drawBar,
                           drawBarBack, clipBarBack, static_cast<QWidget *>(annoSegControl),
                           annoSegControlDisableView, static_cast<QWidget *>(underlineBtn)})
            setHiddenIf(w, true);
        if (S == 1 || S == 2) {
            // The buttons stand to the left of the more button, 45 points apart: with that one at
            // 600, contents is at 555, search at 510 and study mode at 465.
            moveX(contentsNotetakeBtn, moreX - 45);
            setHiddenIf(contentsNotetakeBtn, false);
            moveX(searchBookNotetakeBtn, moreX - 90);
            setHiddenIf(searchBookNotetakeBtn, searchBookNotetakeBtn->x() < maxX(fr(epubAddtomapBtn)));
            moveX(studyModeNotetakeBtn, moreX - 135);
            setHiddenIf(studyModeNotetakeBtn, S == 2);
            setFr(docModeBtn, fr(studyModeNotetakeBtn));
            setHiddenIf(docModeBtn, true);
        } else {
            for (QWidget *w : {static_cast<QWidget *>(contentsNotetakeBtn),
                               static_cast<QWidget *>(searchBookNotetakeBtn),
                               static_cast<QWidget *>(studyModeNotetakeBtn),
                               static_cast<QWidget *>(docModeBtn)})
                setHiddenIf(w, true);
        }
        setFr(clipBar, {F.x() + start + 20, nb.y(), 150, double(clipBar->height())});
        setHiddenIf(separateLineView, true);
    } else if (m_showBothClipDrawBar) {
        const double start = (S == 0 || S == 1) ? 175 : startOffset(175, 175, 130, 40);
        setHiddenIf(clipBar, !(S == 1 || S == 2));
        setHiddenIf(drawBar, !(S == 1 || S == 2));
        setHiddenIf(separateLineView, false);
        for (QWidget *w : {drawBarBack, clipBarBack, static_cast<QWidget *>(annoSegControl),
                           annoSegControlDisableView})
            setHiddenIf(w, true);
        if (S == 0 || S == 1)
            setHiddenIf(redoBtn, undoBtn->isHidden());
        setHiddenIf(redoBtn2, undoBtn2->isHidden());
        setFr(clipBar, {F.x() + start + 20, nb.y(), std::max(220.0, drawingWidth),
                        double(clipBar->height())});
        setFr(drawBar, {F.x() + start + 250, nb.y(), drawingWidth, double(drawBar->height())});
        // The clip tools take five slots of 44, though the bar's frame may be wider. With the clip
        // bar at 520 the tools end at 740, the draw bar starts at 750, and the line stands
        // halfway, at 745.
        const double c = clipBar->x() + 220;
        const double d = drawBar->x();
        setFr(separateLineView, {c + (d - c) / 2, clipBar->y() + 10.0, 1,
                                 clipBar->height() - 20.0});
        if (S == 1 || S == 2) {
            // The draw bar's end is in the root's coordinates, so the notetake bar's x is taken
            // off before comparing with the more button. As the space shrinks the leftmost button
            // goes first: at 100 points search and contents stay, and study mode is hidden.
            const double space = moreX - (maxX(fr(drawBar)) - nb.x());
            if (space >= 135) {
                moveX(studyModeNotetakeBtn, moreX - 135);
                setHiddenIf(studyModeNotetakeBtn, S == 2);
                setFr(docModeBtn, fr(studyModeNotetakeBtn));
                setHiddenIf(docModeBtn, true);
            } else {
                setHiddenIf(studyModeNotetakeBtn, true);
                setHiddenIf(docModeBtn, true);
            }
            moveX(searchBookNotetakeBtn, moreX - 90);
            setHiddenIf(searchBookNotetakeBtn, space < 90);
            setHiddenIf(underlineBtn, true);
            moveX(contentsNotetakeBtn, moreX - 45);
            setHiddenIf(contentsNotetakeBtn, space < 45);
        } else {
            for (QWidget *w : {static_cast<QWidget *>(underlineBtn),
                               static_cast<QWidget *>(contentsNotetakeBtn),
                               static_cast<QWidget *>(searchBookNotetakeBtn)})
                setHiddenIf(w, true);
        }
    } else {
        if (S == 1 || S == 2) {
            setHiddenIf(clipBar, false);
            // Both strips get the same corner in this arrangement, so the draw bar covers the clip
            // bar's tools and is shown only in the drawing modes.
            setHiddenIf(drawBar, !(pane->highlightMode() > 3 || sketchModeInDoc()));
        } else {
            setHiddenIf(clipBar, true);
            setHiddenIf(drawBar, true);
        }
        setHiddenIf(separateLineView, true);
        setHiddenIf(drawBarBack, !stacked);
        setHiddenIf(clipBarBack, !stacked);
        setFr(drawBarBack, {drawBarBack->x() + 0.0, drawBarBack->y() + 0.0, F.width() - 10,
                            drawBarBack->height() + 0.0});
        setFr(clipBarBack, {clipBarBack->x() + 0.0, clipBarBack->y() + 0.0, F.width() - 10,
                            clipBarBack->height() + 0.0});
        setHiddenIf(docModeBtn, S <= 2 || docModeBtn->isHidden());
        setHiddenIf(studyModeNotetakeBtn, D == 0 || D == 1 || W < 450 || S == 2);
        // Shown again where there is room: the other arrangements may have hidden them, and
        // a narrow pass must not keep them hidden once the pane widens.
        setHiddenIf(searchBookNotetakeBtn, (S == 0 || S == 1) && W < 400);
        setHiddenIf(underlineBtn, true);
        setHiddenIf(contentsNotetakeBtn, (S == 0 || S == 1) && W < 350);
        moveX(searchBookNotetakeBtn, moreX - 90);
        moveX(studyModeNotetakeBtn, moreX - 135);
        setFr(docModeBtn, fr(studyModeNotetakeBtn));
        moveX(contentsNotetakeBtn, moreX - 45);
        setHiddenIf(annoSegControl, false);
        setHiddenIf(annoSegControlDisableView, false);
        if (stacked) {
            const double start = startOffset(125, 50, 90, 40);
            if (S == 0 || S == 1)
                setHiddenIf(redoBtn, true);
            setHiddenIf(redoBtn2, true);
            const double cw = clipBar->height();
            // In study mode 2 the strips go right under the notetake bar, into the height
            // layoutMapAndBooks kept free above the tabs. In the other modes they lie along the
            // foot of the document pane.
            if (S == 2 && !phoneNarrow) {
                setFr(clipBar, {F.x(), nb.y() + nb.height(), std::max(220.0, drawingWidth), cw});
                setFr(drawBar, {F.x(), nb.y() + nb.height(), drawingWidth, cw});
            } else {
                setFr(clipBar, {F.x(), F.y() + F.height() - cw, W, cw});
                setFr(drawBar, {F.x(), clipBar->y() + 0.0, drawingWidth, cw});
            }
            const QRectF seg(start + 10, (nb.height() - 30) / 2, 148, 30);
            setFr(annoSegControl, seg);
            // Laid exactly over the control, so the two frames must change together.
            setFr(annoSegControlDisableView, seg);
            hideLeftOfSegment();
        } else {
            const double start = startOffset(180, 50, 140, 40);
            if (S == 0 || S == 1)
                setHiddenIf(redoBtn, undoBtn->isHidden());
            setHiddenIf(redoBtn2, undoBtn2->isHidden());
            const double cw = clipBar->height();
            // The control runs from start + 10 to start + 158, so the strips, which begin at start
            // + 160, clear it by 2 points.
            setFr(clipBar, {F.x() + 160 + start, nb.y(), std::max(220.0, drawingWidth), cw});
            setFr(drawBar, {F.x() + 160 + start, nb.y(), drawingWidth, cw});
            const QRectF seg(start + 10, (nb.height() - 30) / 2, 148, 30);
            setFr(annoSegControl, seg);
            setFr(annoSegControlDisableView, seg);
        }
    }
    // Comes after the three arrangements so that it overrides them: with the notebook alone there
    // is no document to mark.
    if (D == 0) {
        setHiddenIf(clipBar, true);
        setHiddenIf(drawBar, true);
    }
    moveX(notetakeMoreBtn, nb.width() - notetakeMoreBtn->width());
    syncCardFrame();
    moveX(readBtn, nb.width() - 90);
}

void QlUIZizidozevuController::syncCardFrame()
{
    // No card editor opens until the side-notes column exists.
}

// Places the buttons from left to right with a running x, puts the close button after the last
// one, and sizes the bar to fit. Returns whether the bar is docked at the foot of the window,
// which layoutOutline needs; the corner radius records the same choice.
bool QlUIZizidozevuController::layoutOrganizeEditBar()
{
    const double W = m_root->width();
    const double H = m_root->height();
    // A placed button stands at the top of the bar: its frame from construction is only
    // provisional, far below the bar.
    // A caption sits 26 points under its button, as large; the copy caption's longer words
    // take 5 points more on each side.
    auto underButton = [this](Button *b) {
        QLabel *caption = editCaption(b);
        if (!caption)
            return;
        QRectF r = fr(b).translated(0, 26);
        if (b == copytoBtn)
            r.adjust(-5, 0, 5, 0);
        setFr(caption, r);
    };
    auto place = [&](Button *b, double x) {
        setFr(b, {x, 0, qreal(b->width()), qreal(b->height())});
        underButton(b);
    };
    auto alphaOf = [](const QWidget *w) {
        // A view whose alpha was never set counts as opaque.
        const QVariant a = w ? w->property("alpha") : QVariant();
        return a.isValid() ? a.toDouble() : 1.0;
    };
    auto fade = [this](Button *b, bool shown) {
        setAlpha(b, shown ? 1 : 0);
        setAlpha(editCaption(b), shown ? 1 : 0);
    };
    auto captionHidden = [this](std::initializer_list<Button *> buttons, bool hidden) {
        for (Button *b : buttons)
            setHiddenIf(editCaption(b), hidden);
    };
    double x = 10;
    if (m_studyMode == 2) {
        place(cutBtn, 10);
        x = 10 + cutBtn->width();
        place(copytoBtn, x);
        x += copytoBtn->width();
        place(colorBtn, x);
        // Holds the last button really placed, so that the next one starts at its right edge and a
        // dropped button leaves no gap.
        Button *last = colorBtn;
        struct Item
        {
            Button *button;
            double limit;
        };
        const double B = 44;
        // The limits, with the button's own width shown, are 512 for delete, 468 for regroup, 424
        // for tag, 380 for link, 336 for summary and 292 for merge, so they drop out in that order
        // as the window narrows. At 400, link follows the colour button directly, then summary and
        // merge.
        const Item items[] = {{tagBtn, 556 - 3 * B}, {linkBtn, 556 - 4 * B},
                              {summaryBtn, 556 - 5 * B}, {regroupBtn, 556 - 2 * B},
                              {mergeBtn, 556 - 6 * B}, {deleteBtn, 556 - B}};
        for (const Item &item : items) {
            const bool shown = W >= item.limit;
            if (shown) {
                x += last->width();
                place(item.button, x);
                last = item.button;
            }
            fade(item.button, shown);
            // Indent and outdent lie on link and summary and copy their alpha, so they drop out at
            // the same widths. This waits for summary because by then both frames are settled.
            if (item.button == summaryBtn) {
                setFr(indentBtn, fr(linkBtn));
                setAlpha(indentBtn, alphaOf(linkBtn));
                setFr(outdentBtn, fr(summaryBtn));
                setAlpha(outdentBtn, alphaOf(summaryBtn));
                underButton(indentBtn);
                underButton(outdentBtn);
                setAlpha(editCaption(indentBtn), alphaOf(editCaption(linkBtn)));
                setAlpha(editCaption(outdentBtn), alphaOf(editCaption(summaryBtn)));
            }
        }
        x += last->width();
        place(editmoreBtn, x);
        fade(editmoreBtn, true);
        x += editmoreBtn->width();
        captionHidden({cutBtn, copytoBtn, colorBtn, tagBtn, regroupBtn, mergeBtn, deleteBtn,
                       editmoreBtn},
                      false);
        captionHidden({questionBtn}, true);
    } else {
        // Brings back a tag button that a narrow window had faded out in study mode 2; its alpha
        // would otherwise carry over into this mode.
        fade(tagBtn, true);
        place(copytoBtn, 10);
        x += copytoBtn->width();
        if (m_studyMode > 1) {
            fade(mergeBtn, false);
            captionHidden({colorBtn}, true);
            place(tagBtn, x);
            x += tagBtn->width();
            captionHidden({tagBtn}, false);
            place(questionBtn, x);
            x += questionBtn->width();
            captionHidden({questionBtn}, false);
        } else {
            for (Button *b : {colorBtn, tagBtn, mergeBtn}) {
                place(b, x);
                x += b->width();
            }
            fade(mergeBtn, true);
            captionHidden({colorBtn, tagBtn}, false);
            captionHidden({questionBtn}, true);
        }
        place(deleteBtn, x);
        fade(deleteBtn, true);
        x += deleteBtn->width();
        captionHidden({cutBtn, regroupBtn, editmoreBtn}, true);
    }
    const double cw = closeeditBtn->width();
    const double chh = closeeditBtn->height();
    setFr(closeeditBtn, {x, 6, cw, chh});
    // The content decides the width: with x at 410 and a close button of 44 the bar needs 464. A
    // window of 464 or less docks it over the full width; at 465 it floats, centred, with its
    // lower edge 72 points above the foot.
    const double BW = x + cw + 10;
    const double BH = chh + 18;
    bool docked;
    if (BW >= W) {
        setFr(organizeEditBar, {0, H - BH, W, BH});
        m_editBarCornerRadius = 0;
        docked = true;
    } else {
        setFr(organizeEditBar, {(W - BW) / 2, H - chh - 90, BW, BH});
        m_editBarCornerRadius = 20;
        docked = false;
    }
    // The recall button gives way to a zoomed outline that covers the notebook alone.
    setHiddenIf(recallBtn,
                !m_emphasisAsClozeOnBook || (outlineZoomedOverNotebook() && m_displayMode == 0));
    QWidget *paneView = m_detail ? m_detail->view() : nullptr;
    if (m_displayMode <= 0) {
        const QRectF o = fr(organizeNavigationBar);
        setFr(recallBtn, {o.x() + (o.width() - 100) / 2, 110, 100, 44});
    } else {
        const QRectF p = fr(paneView);
        setFr(recallBtn, {p.x() + (p.width() - 100) / 2, 80, 100, 44});
    }
    return docked;
}

// Each argument is a hidden flag, so true hides. layoutOrganizeEditBar sets only the frame and
// alpha of these four captions, not their flags, so the choice made here outlives later passes.
void QlUIZizidozevuController::setEditCaptionsHidden(bool indent, bool outdent, bool summary,
                                                     bool link)
{
    setHiddenIf(editCaption(indentBtn), indent);
    setHiddenIf(editCaption(outdentBtn), outdent);
    setHiddenIf(editCaption(summaryBtn), summary);
    setHiddenIf(editCaption(linkBtn), link);
}

// The parent test matters: the same panel can sit in the side-notes column, where its zoom covers
// nothing on the board. The notebook search field and the recall button both give way on this
// answer.
bool QlUIZizidozevuController::outlineZoomedOverNotebook() const
{
    QWidget *panel = m_quickSearch ? m_quickSearch->view() : nullptr;
    return panel && m_studyMode == 2 && quickSearchPlaced() && !m_popover
           && panel->parentWidget() == m_root && m_quickSearch->zoomMode();
}

void QlUIZizidozevuController::layoutOutline(bool docked)
{
    QWidget *notebookView = m_notebookPane->view();
    NoteQuickSearchController *pane = m_quickSearch.get();
    QWidget *panel = pane ? pane->view() : nullptr;
    DigestTableView *table = pane ? pane->tableView() : nullptr;
    const bool open = panel && table && quickSearchPlaced() && !m_popover;
    if (!open) {
        // Every way out of this method sets the notebook's alpha, so a pane that a zoomed outline
        // had blanked can't stay invisible after the outline closes.
        setAlpha(notebookView, 1);
        return;
    }
    // Beside the map only: in the side-notes column the column places the pane, and the
    // notebook pane a zoomed outline covered shows again.
    if (m_studyMode != 2 || panel->parentWidget() != m_root) {
        setAlpha(notebookView, 1);
        return;
    }
    // A docked edit bar takes the foot of the board from an outline being edited.
    const double editBarRoom = table->isEditing() && docked ? 80 : 0;
    QRectF frame;
    if (pane->zoomMode()) {
        // Zoomed, the outline covers the notebook pane.
        frame = fr(notebookView);
        // The free 10 points are on the side towards the document: a notebook from 0 to 500 gives
        // an outline from 0 to 490, and one from 700 to 1200, on the right, gives 710 to 1200.
        frame.setWidth(frame.width() - 10);
        if (rightMapMode())
            frame.translate(10, 0);
        frame.setHeight(frame.height() - editBarRoom);
        // Alpha 0 instead of hiding keeps the notebook's frame and hidden flag as they are. It
        // takes effect even when the panel itself is still sliding and is not placed in this pass.
        setAlpha(notebookView, 0);
    } else {
        frame = organizeSearchRestFrame();
        frame.setHeight(frame.height() - editBarRoom);
        setAlpha(notebookView, 1);
    }
    // A panel sliding in or out, or dragged by the hand, keeps its way until it settles; the
    // pass that ends the slide places it.
    if (m_outlinePanning || geometryAnimating(panel))
        return;
    setFr(panel, frame);
}

// Each button takes 40 points, up to 500 in all: three give 120, and thirteen would need 520 and
// get 500. With no buttons the bar is hidden but keeps a height of 40.
void QlUIZizidozevuController::layoutAddonToolbar()
{
    const int n = addonButtonCount();
    setHiddenIf(addonToolBar, n == 0);
    const double h = 40.0 * n;
    const double height = std::clamp(h, 40.0, 500.0);
    // The stored location is relative to the notebook's side: 0 puts the bar at the window's right
    // edge when the notebook is on the left, and at the left edge when it is on the right. Any
    // other value does the reverse.
    const bool leftEdge = rightMapMode() ? m_addonToolBarLocation == 0
                                         : m_addonToolBarLocation != 0;
    const double x = leftEdge ? 0 : m_root->rect().x() + m_root->width() - 40;
    setFr(addonToolBar, {x, 110, 40, height});
}

// Derives the bars' hidden flags from the study and display modes. In study mode 2 the organize
// bar goes with the notebook and the notetake bar with the document, so display mode 1 shows both.
void QlUIZizidozevuController::refreshDisplayModeFocus()
{
    const bool editing = m_notebookPane && m_notebookPane->isEditing();
    setHiddenIf(organizeEditBar, !editing);
    // Has to follow the line above, since it reads the flag just set on the edit bar.
    setHiddenIf(splitBorderLine,
                !(m_studyMode == 3 && m_displayMode == 1 && organizeEditBar->isHidden()));
    const int S = m_studyMode;
    const int D = m_displayMode;
    setHiddenIf(studyNavigationBar, S != 0);
    setHiddenIf(notetakeNavigationBar, !(S == 1 || (S == 2 && D != 0)));
    setHiddenIf(organizeNavigationBar, !(S == 2 && D != 2));
    setHiddenIf(exerciseNavigationBar, S != 3);
    setHiddenIf(flashcardsNavigationBar, !(S == 3 && documentPane()->sideNotesReviewing()));
    setHiddenIf(studyENavigationBar, true);
    // The document pane's side-notes handle: with the reading bars shown and the document
    // alone, outside review, unless the notebook stands on the right while the column is off;
    // never while the pane is captured into an exported PDF.
    if (QWidget *handle = documentPane()->sideNotesHandle()) {
        const QVariant barAlpha = studyNavigationBar ? studyNavigationBar->property("alpha") : QVariant();
        // Without a stored alpha the bars count as shown; any value other than 0 does too, even a
        // partial one.
        const bool barsShown = !barAlpha.isValid() || barAlpha.toDouble() != 0;
        setHiddenIf(handle, !(barsShown && D == 2 && S <= 2 &&
                              !(S == 2 && rightMapMode() && documentPane()->notemode() == 0) &&
                              !presentationDisplay() && !documentPane()->syncmode()));
    }
}
