// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's layout pass, the remembered position of a floating panel, dragging
// it, the full-height switch of the inline comment editor and the list of notes it pages.
#include "NoteEditView.h"

#include "EditorImages.h"
#include "InlineCommentEditor.h"
#include "NoteEditViewHost.h"

#include <app/AppDelegate.h>
#include <app/GeometryStrings.h>
#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <cards/NoteCardView.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/CornerMask.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatLook.h>
#include <widgets/FlatSegmentedControl.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

// The setting holds a JSON array as text, each saved entry having windowRect, displayMode and
// editRect. A changed key or field name would lose the positions users have saved.
const QString kPosList = QStringLiteral("quillon_popupeditposlist");

// More than 50 points of `r` lie inside `bounds` across and down.
bool overlapsEnough(const QRectF &r, const QRectF &bounds)
{
    // Both directions must pass, and exactly 50 is not enough. In a window 1024 wide, a panel at x
    // 970 shows 54 points and passes; at 980 it shows 44 and fails. Rectangles that do not meet
    // give an empty intersection and fail too.
    const QRectF i = r.intersected(bounds);
    return i.width() > 50 && i.height() > 50;
}

// Missing, broken or non-array text gives an empty list, so callers need no error path: nothing is
// restored, and the next save starts afresh.
QJsonArray readPositions(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray();
}

} // namespace

// Gives the panel's centred frame within `b`. For a presentation it is the largest square that
// fits; otherwise width and height are chosen separately, each between a fixed minimum and
// maximum.
QRectF NoteEditView::noteLinePanelFrame(const QRectF &b, bool presentation, bool phone)
{
    if (presentation) {
        const double side = qMin(b.width(), b.height());
        return QRectF(b.x() + (b.width() - side) / 2, b.y() + (b.height() - side) / 2, side, side);
    }
    // Between the limits the panel leaves 10 points free on either side. Bounds of 1000 by 400
    // give 520 by 380 at (240, 10). Bounds narrower than 300 still give 300, so x turns negative
    // and the panel hangs over both edges evenly.
    const double w = b.width() > 520 ? 520 : (b.width() < 320 ? 300 : b.width() - 20);
    const double limit = phone ? 450 : 560;
    const double h = b.height() > limit ? limit : (b.height() < 220 ? 200 : b.height() - 20);
    return QRectF(b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h);
}

// The margin on each side of the card while reviewing, by panel width: 20 up to 500, 35 at 800
// (300 / 26.2 + 24, rounded down), 90 at 1224. layoutSubviews and layoutTestButtons must use the
// same value, or card and answer buttons no longer line up.
double NoteEditView::reviewMargin(double w)
{
    if (w > 1024)
        return std::floor((w - 1024) * 0.25 + 40);
    if (w > 500)
        return std::floor((w - 500) / 26.2 + 24);
    return 20;
}

// Only the position is restored; the size stays that of `panel`, whatever was saved. An entry
// counts only for the same editor bounds and display mode. A null rectangle means there is nothing
// to restore.
QRectF NoteEditView::restoredPanelFrame(const QString &stored, const QRectF &editorBounds,
                                        int displayMode, const QRectF &panel)
{
    const QJsonArray list = readPositions(stored);
    for (const QJsonValue &v : list) {
        const QJsonObject entry = v.toObject();
        // An entry without a display mode reads as -1 and so does not pass for mode 0.
        if (CGRectFromString(entry.value(QStringLiteral("windowRect")).toString()) != editorBounds
            || entry.value(QStringLiteral("displayMode")).toInt(-1) != displayMode)
            continue;
        // The first matching entry decides, whether or not it fits.
        const QRectF saved = CGRectFromString(entry.value(QStringLiteral("editRect")).toString());
        // x is pulled back inside: a panel 520 wide saved at 600 in an editor 1000 wide goes to
        // 480. If the panel is wider than the editor this turns negative, and the second test sets
        // it to 0. y is taken as saved and judged only by the overlap test.
        double x = saved.x();
        if (x + panel.width() > editorBounds.width())
            x = editorBounds.width() - panel.width();
        if (x < 0)
            x = 0;
        const QRectF r(x, saved.y(), panel.width(), panel.height());
        return overlapsEnough(r, editorBounds) ? r : QRectF();
    }
    return {};
}

void NoteEditView::restorePosition()
{
    const QString stored = UserDefaults::standardUserDefaults()->stringForKey(kPosList);
    const QRectF r = restoredPanelFrame(stored, QRectF(rect()), m_services->displayMode(),
                                        QRectF(m_editFrameView->geometry()));
    // With nothing to restore the panel stays where it already is.
    if (!r.isNull())
        m_editFrameView->setGeometry(r.toRect());
}

// Keeps one position for each pair of editor bounds and display mode: old entries for the pair are
// removed and the new one is appended. restoredPanelFrame stops at the first match, so an old
// entry left in place would win over the new one.
void NoteEditView::savePosition()
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    QJsonArray list = readPositions(d->stringForKey(kPosList));
    const QString windowRect = NSStringFromCGRect(QRectF(rect()));
    const int displayMode = m_services->displayMode();
    // Walks backwards so that a removal does not shift the entries still to be visited.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        const QJsonObject e = list.at(i).toObject();
        if (e.value(QStringLiteral("windowRect")).toString() == windowRect
            && e.value(QStringLiteral("displayMode")).toInt(-1) == displayMode)
            list.removeAt(i);
    }
    list.append(QJsonObject{
        {QStringLiteral("editRect"), NSStringFromCGRect(QRectF(m_editFrameView->geometry()))},
        {QStringLiteral("windowRect"), windowRect},
        {QStringLiteral("displayMode"), displayMode}});
    d->setStringForKey(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)),
                       kPosList);
}

// Stores the press and the panel's position together; panChanged works out each new position from
// these two.
void NoteEditView::panBegan(QPointF point)
{
    m_dragging = true;
    m_startPoint = point;
    m_startViewOright = m_editFrameView->pos();
}

void NoteEditView::panChanged(QPointF point)
{
    if (!m_dragging)
        return;
    // Measured from the start of the drag, not from the last move, so refused or limited moves add
    // up to no drift. `point` must be in the same coordinates as in panBegan.
    QPointF origin = m_startViewOright + (point - m_startPoint);
    // The panel's top stays at 50 or below: from y 200, a drag 170 upwards gives 30 and is set to
    // 50.
    if (origin.y() < 50)
        origin.setY(50);
    const QRectF moved(origin, QSizeF(m_editFrameView->size()));
    // A move that would leave too little of the panel in view is dropped, and the panel waits at
    // its last accepted place until the pointer comes back.
    if (overlapsEnough(moved, QRectF(rect())))
        m_editFrameView->move(origin.toPoint());
    m_services->layoutCanvasToolPicker();
}

// The position is written once, at the end of the drag, rather than at each move. Without a drag
// begun by panBegan nothing is saved.
void NoteEditView::panEnded()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    savePosition();
    m_services->layoutCanvasToolPicker();
}

void NoteEditView::zoomEdit()
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    const bool was = d->boolForKey(QStringLiteral("quillon_fulledit"));
    // The button shows what the next press will do: after leaving full height it offers to expand,
    // after entering it to collapse.
    setButtonLook(m_zoomEditButton, was ? QStringLiteral("expand50") : QStringLiteral("collapse50"));
    // Must be stored before the layout pass, which reads this setting to choose the comment
    // editor's height.
    d->setBoolForKey(!was, QStringLiteral("quillon_fulledit"));
    layoutSubviews();
}

// The order matters: the index is looked up in the new list, and the content must be wide enough
// before the offset moves. With pages 400 wide, five notes give a width of 2000 and the third note
// an offset of 800. If the current note is not in the list, the offset stays as it was.
void NoteEditView::refreshNoteList(const NoteInfoList &list)
{
    m_noteInfoLst = list;
    const QSizeF b = m_pagesView->size();
    m_pagesView->setContentSize(QSizeF(double(list.size()) * b.width(), b.height()));
    const int i = findIndexOfDigest(m_noteEditor);
    if (i >= 0)
        m_pagesView->setContentOffset(QPointF(i * b.width(), 0));
    tilepages();
    if (m_noteEditor)
        m_noteEditor->refresh();
}

void NoteEditView::resizeEvent(QResizeEvent *event)
{
    // The layout pass takes the panel's size as given and arranges what belongs to it; it does not
    // resize the panel to the editor.
    QWidget::resizeEvent(event);
    updateHitMask();
    layoutSubviews();
}

void NoteEditView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A window resized or changed behind another comes to the front laid out.
    if (event->type() == QEvent::ActivationChange && m_layoutDeferred && isActiveWindow())
        layoutSubviews();
}

bool NoteEditView::eventFilter(QObject *watched, QEvent *event)
{
    // The shadow behind a floating panel follows it.
    if (watched == m_editFrameView && m_editFrameViewContainer
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        m_editFrameViewContainer->update();
        // The mask was cut to the panel's former frame; left as it was, it would clip the panel at
        // its new place and take presses at the old one.
        updateHitMask();
    }
    return QWidget::eventFilter(watched, event);
}

void NoteEditView::commitDrawingLater()
{
    // The layout pass must not write the database: the card's drawing is committed on the
    // next turn of the event loop, after layout.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The card may be gone by the time this runs, so it is tested here and not when
            // queued. If closeDraw reports false, no refresh is sent.
            if (!m_noteEditor || !closeDraw())
                return;
            QlBookNote *first = m_noteEditor->noteForSection(0);
            // The topic is read now and copied into the delayed call, which then needs neither the
            // card nor the note. Without a note in section 0 it is empty.
            const QString topic = first ? first->topicid() : QString();
            DelayedCall::perform(this, QStringLiteral("refreshAfterDraw"), 200, [this, topic] {
                post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic}});
            });
        },
        Qt::QueuedConnection);
}

// Places the card area first, since the map, the page offsets and the answer buttons are all
// derived from it. It may run at any time, including before the panel exists, and repeated passes
// replace an earlier layout.
void NoteEditView::layoutSubviews()
{
    if (!m_editFrameView)
        return;
    if (AppDelegate *app = AppDelegate::sharedInstance())
        if (auto *w = qobject_cast<QlWindow *>(window()); w && app->appInBackground(w)) {
            // In the background only the need for a layout is noted; changeEvent makes up for it
            // once the window is active.
            m_layoutDeferred = true;
            return;
        }
    m_layoutDeferred = false;
    if (m_paintActive) {
        // Undo and redo come and go with the width, and the tools after them move.
        arrangePenBrushes();
        commitDrawingLater();
    }

    const double W = m_editFrameView->width();
    const double H = m_editFrameView->height();
    const double m = reviewMargin(W);
    EditorNotesColumn *col = column();
    // Folded for Book, the card-mode bar is the strip at the editor's bottom.
    const double barTop = m_bookViewMode ? height() - kCardStripHeight : 0;
    // The flag and review comment buttons stand on the bar, squares of its height.
    const QSizeF onBar(kCardStripHeight, kCardStripHeight);
    QRectF pages;
    if (col->reviewMode()) {
        // V is the width between the margins, A the height left after 60 above the card and 96
        // below it for the answer buttons. A panel of 800 by 600 without a mark column has margin
        // 35, so V is 730 and A is 444.
        const double V = W - m_markWidth - 2 * m;
        const double A = H - 156;
        if (m_inComment && V > A) {
            // Where there is more width than height, card and comment stand side by side with 20
            // between them. For V 730 each is 355 wide: the card runs from 35 to 390, the comment
            // from 410 to 765.
            const double h = V / 2 - 10;
            if (m_reviewCommentView) {
                m_reviewCommentView->setGeometry(QRectF(m + h + 20, 60, h, A).toRect());
                m_reviewCommentView->show();
            }
            pages = QRectF(m, 60, h, A);
        } else if (m_inComment) {
            // Otherwise the comment goes below the card, again with a gap of 20: for A 700 each is
            // 340 high, the card from 60 to 400 and the comment from 420 to 760.
            const double h = A / 2 - 10;
            if (m_reviewCommentView) {
                m_reviewCommentView->setGeometry(QRectF(m, 60 + h + 20, V, h).toRect());
                m_reviewCommentView->show();
            }
            pages = QRectF(m, 60, V, h);
        } else {
            if (m_reviewCommentView)
                m_reviewCommentView->hide();
            pages = QRectF(m, 60, V, A);
        }
        m_pagesView->setGeometry(pages.toRect());
        m_flagButton->setGeometry(
            QRectF(QPointF(qMax(0.0, pages.x()) + 10, pages.y()), onBar).toRect());
        m_cardCommentButton->setGeometry(
            QRectF(QPointF(pages.x() + pages.width() - kCardStripHeight - 10, pages.y()), onBar)
                .toRect());
    } else {
        // Outside review the card takes the whole panel below the bar, less the mark column, with
        // no margins.
        pages = QRectF(0, kCardStripHeight, W - m_markWidth, H - kCardStripHeight);
        m_pagesView->setGeometry(pages.toRect());
        const double barX = qMax(0.0, double(m_cardModeBack->x()));
        m_flagButton->setGeometry(QRectF(QPointF(barX + 10, barTop), onBar).toRect());
        m_cardCommentButton->setGeometry(
            QRectF(QPointF(pages.x() + pages.width() - kCardStripHeight - 10, barTop), onBar)
                .toRect());
        if (m_reviewCommentView)
            m_reviewCommentView->hide();
    }
    if (m_noteEditor)
        if (auto *page = qobject_cast<FlashPageView *>(m_noteEditor->parentWidget());
            page && page->size() != m_pagesView->size()) {
            // Cached heights belong to the old page size and must go before the resize, or the
            // card could be laid out with them.
            m_noteEditor->clearHeightCache();
            page->resize(m_pagesView->size());
        }

    // Copies the geometry of m_pagesView, so it has to follow the branches above.
    placeMiniMap();

    // While m_lockScrollUpdate is set, the content size, the offset and the neighbouring pages are
    // left alone.
    if (!m_lockScrollUpdate) {
        const QSizeF b = m_pagesView->size();
        m_pagesView->setContentSize(QSizeF(double(m_noteInfoLst.size()) * b.width(), b.height()));
        const int i = findIndexOfDigest(m_noteEditor);
        if (i >= 0)
            m_pagesView->setContentOffset(QPointF(i * b.width(), 0));
        // The offset may not move (the first card), so no scroll places the neighbours: left
        // at the old width they would show beside the card.
        for (FlashPageView *page : std::as_const(m_visiblePages)) {
            const int at = findIndexOfDigest(page->card());
            if (at >= 0 && page->card() != m_noteEditor)
                ZoomingScrollView::setContentPosition(page, frameForPageAtIndex(at).topLeft());
        }
    }

    m_questionButton->setGeometry(QRectF(10, H - 40, 200, 40).toRect());
    // The 60 on each side of a side note's title keeps it clear of the previous and next buttons,
    // which are 60 wide.
    m_titleButton->setGeometry((m_noteLineMode ? QRectF(60, 0, W - 120, 40)
                                               : QRectF(110, 0, W - 220, 40)).toRect());
    m_cardModeBack->setGeometry(QRectF(0, barTop, W, kCardStripHeight).toRect());
    m_cardMode->setGeometry(QRectF((W - 240) / 2, 12, 240, 28).toRect());
    m_testResult->setGeometry(QRectF((W - 300) / 2, H - 60 + barTop, 300, 40).toRect());
    const double B = m_editFrameView->width();
    m_prevButton->setGeometry(0, 0, 60, 40);
    m_nextButton->setGeometry(QRectF(B - 60, 0, 60, 40).toRect());
    // Takes its height from the bar, which therefore has to be placed first.
    m_cardEditButton->setGeometry(QRectF(B - 60, 0, 60, m_cardModeBack->height()).toRect());
    if (studyMode() == 3) {
        // In study mode 3 the done button covers exactly the place of the edit button, with the
        // rectcut button directly to its left. The edit button may sit in a nested view, hence the
        // mapping to the panel.
        const QRect done(m_cardEditButton->mapTo(m_editFrameView, QPoint(0, 0)),
                         m_cardEditButton->size());
        m_doneButton->setGeometry(done);
        m_rectcutButton->setGeometry(done.x() - done.width(), done.y(), m_rectcutButton->width(),
                                     done.height());
    }
    layoutTestButtons(W, H, m);
    m_testResult->setTitle(localized("HardL"), 0);
    m_testResult->setTitle(localized("GoodL"), 1);
    m_testResult->setTitle(localized("EasyL"), 2);

    if (m_commentController) {
        QWidget *v = m_commentController->view();
        const bool full = UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_fulledit"));
        const double h = full ? H - 44 : 300;
        // The bottom edge stays at H - 40 in both heights and only the top moves. With H 600 the
        // normal editor runs from 260 to 560, the full one from 4 to 560.
        v->setGeometry(QRectF(v->x(), H - 90 - (h - 50), v->width(), h).toRect());
    }
}

void NoteEditView::placeMiniMap()
{
    // A map card lies over the card area wherever that moved to (a resize, review ended), its
    // corners rounded like the card's while reviewing.
    QWidget *map = m_mindmapController ? m_mindmapController->view() : nullptr;
    if (!map)
        return;
    map->setGeometry(m_pagesView->geometry());
    roundCorners(map, column()->reviewMode() ? 8 : 0);
}

void NoteEditView::layoutTestButtons(double W, double H, double m)
{
    const QPointF p = m_pagesView->pos();
    // Three buttons and two gaps of 20 fill the card's width: 800 with margin 35 gives 230 each,
    // at 35, 285 and 535, ending at 765 like the card.
    const double b = (W - m_markWidth - 2 * m - 40) / 3;
    // Counted from the full card height, not from the current height of m_pagesView, so the
    // buttons keep their place when a comment halves the card. In a panel 600 high that is 60 +
    // 444 + 20 = 524.
    const double r = p.y() + (H - 156) + 20;
    // The frames below are set between this call and placeAnswerButtons, so that the latter works
    // from this pass's values. Keep the order.
    returnAnswerButtons();
    // Folded, they keep their place on screen below the strip.
    const double shift = m_bookViewMode ? height() - kCardStripHeight : 0;
    int i = 0;
    for (Button *button : {m_hardButton, m_goodButton, m_easyButton}) {
        button->setGeometry(QRectF(p.x() + i * (b + 20), r + shift, b, 44).toRect());
        ++i;
    }
    // A very narrow panel can make b zero or negative; at least 1 keeps the size from being empty,
    // which applyAnswerPlates would take as not laid out yet.
    m_answerPlateSize = QSizeF(qMax(1.0, b), 44);
    applyAnswerPlates();
    placeAnswerButtons();
}

// Draws the button backgrounds from the stored size, so it can run again without a layout pass.
// Before the first pass the size is empty and nothing is drawn.
void NoteEditView::applyAnswerPlates()
{
    if (m_answerPlateSize.isEmpty())
        return;
    const QSizeF size = m_answerPlateSize;
    const QColor blendColor = AppDelegate::themeColor(QlTheme::Role::HighlightBlend);
    for (Button *button : {m_hardButton, m_goodButton, m_easyButton}) {
        // The colour comes from a property on the button; it must have been set before, or the
        // plate is drawn from an invalid colour.
        const QColor base = button->property("reviewColour").value<QColor>();
        button->setBackgroundImage(FlatLook::plate(base, size, QRectF(QPointF(), size), 8));
        // Pressed and selected share one image, the button's colour mixed half and half with the
        // theme's highlight colour.
        const QImage pressed =
            FlatLook::plate(QlTheme::blend(base, blendColor, 0.5), size, QRectF(QPointF(), size), 8);
        button->setBackgroundImage(pressed, Button::State::Highlighted);
        button->setBackgroundImage(pressed, Button::State::Selected);
    }
}
