// SPDX-License-Identifier: AGPL-3.0-or-later
// The pane's layout pass: one view or two side by side, the focus bar, the floating buttons
// and the edit bar, recomputed from the current bounds and modes each time; and the toolbar's
// looks.
#include "NoteSearchViewController.h"
#include <platform/ui/Autoresize.h>

#include <app/AddonLoader.h>
#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <mindmap/MindMapScrollView.h>
#include <platform/ui/ZoomingScrollView.h>
#include <outline/DigestTableView.h>
#include <platform/ui/Button.h>
#include <platform/ui/WidgetAnchor.h>
#include <widgets/ButtonLooks.h>

#include "PaneHelpers.h"
#include "PaneImages.h"
#include <QFontMetricsF>

#include <algorithm>
#include <QPainter>

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QScrollBar>

using mindmap::MindMapCanvas;
using mindmap::MindMapScrollView;

namespace {

QRect rounded(const QRectF &r)
{
    return r.toAlignedRect() == r.toRect() ? r.toRect() : QRect(qRound(r.x()), qRound(r.y()),
                                                             qRound(r.width()), qRound(r.height()));
}

void setFrame(QWidget *w, const QRectF &r)
{
    if (w)
        w->setGeometry(rounded(r));
}

void moveY(QWidget *w, double y)
{
    if (w)
        w->move(w->x(), qRound(y));
}

} // namespace

void NoteSearchViewController::viewWillLayoutSubviews()
{
    // A resize of the hidden pane not reported yet would otherwise move the content area again
    // after this pass.
    Autoresize::settle(view());
    QWidget *content = m_containerView;
    const QRectF cv = content->geometry();
    // The map keeps its own bounds for this pass and follows a resize on the next one.
    const QRectF mapBounds = m_mindmapContainer->rect();
    setFrame(m_focusContainerBorder, {0, m_focusContainer->height() - 1.0, double(m_focusContainer->width()), 1});
    // The insert button shows with room for it, no focus bar and outside edit mode, centred at
    // the foot of the map it belongs to (the right half when outline and map are side by side).
    const bool insertShown = cv.width() >= 360 && m_focusContainer->isHidden() && !isEditing() &&
                             m_insertBtn->isEnabled();
    m_insertBtn->setVisible(insertShown);
    setFrame(m_insertBtn, {(mapBounds.width() - 220) / 2, mapBounds.height() - 67, 220, 44});
    layoutIdea();
    const double fh = m_focusContainer->height();
    setFrame(m_focusContainer, {0, cv.height() - fh, cv.width(), fh});
    const double F = m_focusContainer->isHidden() ? 0 : fh;
    const struct
    {
        QWidget *view;
        double offset;
    } floating[] = {{m_snippetBack, 20}, {m_snippetBtn, 20}, {m_dragBack, 110},
                    {m_dragBtn, 110},    {m_arrangeBack, 20}, {m_arrangeBtn, 20}};
    for (const auto &f : floating)
        moveY(f.view, cv.height() - f.view->height() - f.offset - F);
    updateFocusNote();

    const QRectF inner(0, 0, cv.width(), cv.height());
    // The board's organize bar floats over the pane's top. The map pans under it, but a list
    // does not scroll above its first row: the outline starts below the bar, or its first
    // rows could never be seen.
    double underBar = 0;
    QWidget *bar = board()->organizeNavigationBarView();
    if (bar != m_watchedBar) {
        if (m_watchedBar)
            m_watchedBar->removeEventFilter(this);
        m_watchedBar = bar;
        if (bar)
            bar->installEventFilter(this);
    }
    if (bar && bar->isVisible() && bar->parentWidget()) {
        const QRect r = anchorRectIn(bar, content);
        if (!r.isNull() && r.right() >= 0 && r.left() < cv.width())
            underBar = std::clamp(double(r.bottom() + 1), 0.0, cv.height() / 2);
    }
    if (!m_mixMode || isNarrow()) {
        const int index = isNarrow() ? m_seg : m_segHybrid;
        m_outlineContainer->setVisible(index != MindMapIndex);
        m_mindmapContainer->setVisible(index != OutlineIndex);
        setFrame(m_outlineContainer, {0, underBar, cv.width(), cv.height() - underBar});
        setFrame(m_mindmapContainer, inner);
        if (m_table && m_map)
            updateViewStatus();
    } else {
        setFrame(m_outlineContainer, {0, underBar, cv.width() / 2, cv.height() - underBar});
        setFrame(m_mindmapContainer, {cv.width() / 2, 0, cv.width() / 2, cv.height()});
        m_outlineContainer->show();
        m_mindmapContainer->show();
        if (!m_table || !m_map)
            updateViewStatus();
    }
    // The containers have their frames now: the band under the idea button follows the map's.
    layoutIdeaBand();
    if (m_table)
        m_table->setGeometry(m_outlineContainer->rect());
    if (m_map) {
        setFrame(m_map.data(), mapBounds.isEmpty() ? QRectF(m_mindmapContainer->rect()) : mapBounds);
        // Nothing else may lay the pane out again soon after a change of arrangement: the pass
        // the map waits for is asked for here, or the map keeps the size of the arrangement
        // before and spills out of its half beside the outline.
        if (m_map->geometry() != m_mindmapContainer->rect())
            DelayedCall::perform(this, QStringLiteral("layout"), 0, [this] { viewWillLayoutSubviews(); });
    }
    m_topicLabel->hide();
    if (m_edit.sortBtn)
        m_edit.sortBtn->show();
    // The edit bar: what shows in edit mode by study mode.
    const int mode = studyMode();
    const bool organizing = mode == 2;
    const bool editing = isEditing();
    DigestTableView *search = board()->digestTableViewInSearch();
    const bool activeOutline = m_table || (search && !search->disableEdit);
    auto show = [](Button *b, bool shown) {
        if (b)
            b->setVisible(shown);
    };
    for (Button *b : {m_edit.deleteBtn, m_edit.copytoBtn, m_edit.mergeBtn, m_edit.tagBtn})
        show(b, editing);
    for (Button *b : {m_edit.cutBtn, m_edit.regroupBtn, m_edit.editmoreBtn})
        show(b, editing && organizing);
    for (Button *b : {m_edit.linkBtn, m_edit.summaryBtn})
        show(b, editing && organizing && !activeOutline);
    if (editing) {
        for (Button *b : {m_edit.indentBtn, m_edit.outdentBtn})
            show(b, organizing && activeOutline);
    }
    show(m_edit.colorBtn, editing && mode != 3);
    show(m_edit.questionBtn, editing && mode == 3);
    auto hidden = [](Button *b) { return !b || b->isHidden(); };
    board()->setEditCaptionsHidden(hidden(m_edit.indentBtn), hidden(m_edit.outdentBtn),
                                   hidden(m_edit.summaryBtn), hidden(m_edit.linkBtn));
    // The window's add-ons see the end of the pass and may move what it placed.
    for (AddonInstance *addon : AddonLoader::extensionsOf(window()))
        addon->controllerWillLayoutSubviews(this);
}

void NoteSearchViewController::layoutIdea()
{
    NotebookPaneBoard *b = board();
    QWidget *bar = b->organizeNavigationBarView();
    // Mapped through the window only while both are in it: with the document alone (a theme
    // chosen from its Styles) the bar is out of the pane's window and QWidget::mapTo crashed.
    QRectF n;
    if (bar && bar->parentWidget())
        n = QRectF(anchorRectIn(bar, view()));
    // The button names and opens the map's spaces: with the outline alone it would only lie
    // over the outline's rows.
    const bool sideBySide = m_mixMode && !isNarrow();
    const bool mapShown = sideBySide || (isNarrow() ? m_seg : m_segHybrid) != OutlineIndex;
    // With outline and map side by side it stands over the map's half, not across both.
    if (sideBySide) {
        const QRect content = anchorRectIn(m_containerView, view());
        if (!content.isNull())
            n = QRectF(content.x() + content.width() / 2.0, n.y(), content.width() / 2.0, n.height());
    }
    n = QRectF(n.x() + n.width() / 6, n.y(), n.width() * 2 / 3, n.height());
    m_ideaButton->setVisible(studyMode() == 2 && !b->presentationDisplay() && m_ideaButton->isEnabled() &&
                             mapShown);
    const int ideaWidth = m_ideaButton->width();
    setFrame(m_ideaButton, {n.x(), n.y() + 58, n.width(), 44});
    // Title and chevron are centred for the button's width, which clips the title: a title set
    // while the button was still narrow (a notebook opened at start-up) left the chevron aside.
    if (m_ideaButton->width() != ideaWidth)
        ButtonLooks::alignVerticalWithSpacing(m_ideaButton, 2.0, false);
    const QRect idea = m_ideaButton->geometry();
    layoutIdeaBand();
    const int fw = m_floatBtnView->width();
    const int fh = m_floatBtnView->height();
    // The strip that holds the label clips it: the strip moves with the label, which keeps its
    // place in the strip, or the label under the title was drawn outside the strip and never
    // seen while a node could still be dropped on it.
    QWidget *strip = m_floatHolder;
    const QPoint under = mapInWindow(m_containerView, strip->parentWidget(), idea.topLeft()) +
                         QPoint((idea.width() - fw) / 2, idea.height());
    const QPoint inStrip = m_floatBtnView->pos();
    strip->move(under - inStrip);
    m_floatBtnView->setGeometry(inStrip.x(), inStrip.y(), fw, fh);
    strip->raise();
}

void NoteSearchViewController::layoutIdeaBand()
{
    // The title stands in a band of its own at the map's top: nodes panned up go under the
    // band, as under the bar above it, and never under the title's letters.
    const QRect idea = m_ideaButton->geometry();
    const QRect map = m_mindmapContainer->geometry();
    const bool banded = !m_ideaButton->isHidden() && !m_mindmapContainer->isHidden() &&
                        idea.bottom() > map.top();
    m_ideaBand->setVisible(banded);
    if (!banded)
        return;
    const QRect band(map.left(), map.top(), map.width(), idea.bottom() + 1 - map.top());
    m_ideaBand->setGeometry(band);
    m_ideaBandLine->setGeometry(0, band.height() - 1, band.width(), 1);
    m_ideaBand->stackUnder(m_ideaButton);
}

void NoteSearchViewController::showBar(bool show)
{
    // The pane may have been resized while hidden: the content area takes the size it has now,
    // and keeps it when that resize is reported.
    Autoresize::settle(view());
    m_containerView->setGeometry(view()->rect());
    auto shift = [this](int dy) {
        if (m_map && m_map->innerScrollView()) {
            // Moving down is not clamped; moving up stops at the top.
            QPointF o = m_map->innerScrollView()->contentOffset();
            o.setY(dy < 0 ? std::max(0.0, o.y() + dy) : o.y() + dy);
            m_map->innerScrollView()->setContentOffset(o);
        }
        if (m_table) {
            QScrollBar *v = m_table->verticalScrollBar();
            v->setValue(std::max(0, v->value() + dy));
        }
    };
    if (show) {
        m_containerView->lower();
        if (m_statusView->isHidden())
            return;
        m_statusView->hide();
        shift(40);
    } else {
        m_containerView->raise();
        if (!m_statusView->isHidden())
            return;
        m_statusView->show();
        shift(-40);
    }
}

void NoteSearchViewController::viewWillAppear()
{
    nbpane::setFieldColor(m_searchBar, nbpane::themeColor(QlTheme::Role::Notebook));
}

void NoteSearchViewController::handleTap(GestureRecognizer *)
{
    QlStudyBoard *sb = studyBoard();
    if (sb && !sb->floatingPopoverContent())
        sb->dismissPopover();
}

bool NoteSearchViewController::gestureRecognizerShouldBegin(GestureRecognizer *recognizer) const
{
    // The pane's tap only closes an open popover: it must not take taps from the views under it.
    if (recognizer != m_tapG)
        return true;
    return board()->hasPopover();
}

void NoteSearchViewController::updateUIStatus()
{
    // A pane out of sight takes its pictures and colours when it shows: drawing them would
    // hold up a start that shows the library.
    m_uiStatusPending = !view()->isVisible();
    if (m_uiStatusPending)
        return;
    using nbpane::themeColor;
    using Role = QlTheme::Role;
    updateTabsBar();
    const QColor tint = themeColor(Role::Tint);
    const QColor selected = themeColor(Role::TintForSelected);
    const QColor disabled = themeColor(Role::Disable);
    const QColor notebook = themeColor(Role::Notebook);
    const QColor text = themeColor(Role::Text);
    const QColor H = QlTheme::blend(selected, themeColor(Role::HighlightBlend), 0.5);
    const NotebookPaneEditButtons &e = m_edit;

    m_focusExportButton->setTitle(tr("Focus Export"));
    if (e.sortBtn) {
        ButtonLooks::setSimpleImage(e.sortBtn, PaneImages::named(QStringLiteral("more")));
        e.sortBtn->setTitle(QString());
        e.sortBtn->setToolTip(tr("More"));
        // The button shows only a picture; a screen reader reads its tooltip's word.
        e.sortBtn->setAccessibleName(tr("More"));
    }
    ButtonLooks::setSimpleImage(m_arrangeBtn, PaneImages::named(QStringLiteral("stack")));
    m_arrangeBtn->setImage(ButtonLooks::tintImage(PaneImages::named(QStringLiteral("stack"))), Button::State::Normal);
    {
        // Selected: the picture in the notebook colour.
        QImage stack = PaneImages::named(QStringLiteral("stack"));
        QPainter p(&stack);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(stack.rect(), notebook);
        p.end();
        m_arrangeBtn->setImage(stack, Button::State::Selected);
    }
    m_arrangeBtn->setToolTip(tr("Hidden notes"));
    m_arrangeBtn->setTitle(QString());
    m_arrangeBtn->setHoverBackgroundImage(QImage());
    m_topicLabel->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Role::TitleText).name()));
    m_emptyBtn->setTitle(tr("Empty"));
    const std::pair<Button *, const char *> editBar[] = {
        {e.colorBtn, "color"}, {e.tagBtn, "tag"},           {e.questionBtn, "choose"},
        {e.mergeBtn, "merge"}, {e.regroupBtn, "regroup"},   {e.linkBtn, "link"},
        {e.cutBtn, "cut"},     {e.deleteBtn, "trash"},      {e.editmoreBtn, "more"},
        {e.summaryBtn, "mapsummary"}, {e.outdentBtn, "indent_left"}, {e.indentBtn, "indent_right"}};
    // The picture replaces the glyph the board gave the button where it had none.
    auto picture = [](Button *button, const QImage &image) {
        ButtonLooks::setSimpleImageForEditBar(button, image);
        if (!image.isNull())
            button->setTitle(QString());
    };
    for (const auto &[button, image] : editBar)
        if (button)
            picture(button, PaneImages::named(QString::fromLatin1(image)));
    if (e.copytoBtn) {
        const bool organizing = studyMode() == 2;
        picture(e.copytoBtn, PaneImages::named(organizing ? QStringLiteral("copy") : QStringLiteral("review")));
        e.copytoBtn->setAccessibleName(organizing ? tr("Copy") : tr("Review"));
    }
    for (Button *b : {m_snippetBtn, m_dragBtn, m_insertBtn}) {
        QFont f = b->titleFont();
        f.setBold(true);
        f.setPointSizeF(13);
        b->setTitleFont(f);
        b->setContentEdgeInsets(QMarginsF(3, 0, 3, 0));
    }
    // The two round buttons' titles shrink to fit, down to half their size.
    auto fitted = [](Button *b, const QString &title) {
        QFont f = b->titleFont();
        const double room = b->width() - 6;
        for (double size = 13; size >= 6.5; size -= 0.5) {
            f.setPointSizeF(size);
            if (QFontMetricsF(f).horizontalAdvance(title) <= room)
                break;
        }
        b->setTitleFont(f);
        b->setTitle(title);
    };
    fitted(m_snippetBtn, tr("Select"));
    m_snippetBtn->setSelected(false);
    fitted(m_dragBtn, tr("Drag"));
    m_ideaButton->setImage(ButtonLooks::tintImage(PaneImages::named(QStringLiteral("chevron"))));
    m_ideaButton->setTitleFont(nbpane::paneFont(13));
    ButtonLooks::alignVerticalWithSpacing(m_ideaButton, 2, false);
    // A faint shadow lifts the idea button off the map under it.
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(m_ideaButton->graphicsEffect());
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(m_ideaButton);
        m_ideaButton->setGraphicsEffect(shadow);
    }
    shadow->setColor(themeColor(Role::Shadow, 0.5));
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 0);

    // Title colours per state.
    for (Button *b : {m_focusExportButton, m_selallBtn, m_emptyBtn, m_arrangeBtn, e.regroupBtn, e.mergeBtn, e.tagBtn}) {
        if (!b)
            continue;
        b->setTitleColor(tint);
        b->setTitleColor(H, Button::State::Highlighted);
        b->setTitleColor(disabled, Button::State::Disabled);
    }
    for (Button *b : {m_ideaButton, m_snippetBtn, m_dragBtn}) {
        b->setTitleColor(tint);
        b->setTitleColor(H, Button::State::Highlighted);
        b->setTitleColor(disabled, Button::State::Disabled);
        b->setTitleColor(notebook, Button::State::Selected);
    }
    m_insertBtn->setTitleColor(notebook);
    m_insertBtn->setTitleColor(QlTheme::blend(notebook, Qt::black, 0.7), Button::State::Highlighted);
    m_insertBtn->setTitleColor(disabled, Button::State::Disabled);
    // The focus bar reads from the left: the focus on up to two lines, each ancestor on one,
    // ended in "…"; the pointer over one turns it the selected tint.
    m_focusButton->setTitleColor(tint);
    m_focusButton->setTitleColor(H, Button::State::Highlighted);
    m_focusButton->setContentHorizontalAlignment(Qt::AlignLeft);
    m_focusButton->setTitleLines(2);
    m_focusButton->setHoverTitleColor(selected);
    for (Button *b : m_focusAncestor) {
        b->setTitleColor(tint);
        b->setTitleColor(H, Button::State::Highlighted);
        b->setTitleColor(text, Button::State::Disabled);
        b->setContentEdgeInsets(QMarginsF(15, 5, 0, 5));
        b->setContentHorizontalAlignment(Qt::AlignLeft);
        b->setTitleLines(1);
        b->setHoverTitleColor(selected);
    }
    m_focusButton->setContentEdgeInsets(QMarginsF(15, 8, 15, 8));

    // The insert button's rounded backing in the text colour at half strength.
    if (!m_insertBtn->size().isEmpty()) {
        QImage back(m_insertBtn->size(), QImage::Format_ARGB32_Premultiplied);
        back.fill(Qt::transparent);
        QPainter p(&back);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = text;
        fill.setAlphaF(0.5f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const double r = back.height() / 4.0;
        p.drawRoundedRect(QRectF(back.rect()), r, r);
        p.end();
        m_insertBtn->setBackgroundImage(back);
    }
    const QColor white(255, 255, 255, int(0.9 * 255));
    nbpane::paintView(m_shiftBack, white);
    nbpane::paintView(m_selallBack, white);
    nbpane::paintView(m_snippetBack, themeColor(isEditing() ? Role::TintForSelected : Role::BookPage, 0.7));
    nbpane::paintView(m_dragBack, themeColor(board()->dragAndDropMode() ? Role::TintForSelected : Role::BookPage, 0.7));
    nbpane::paintView(m_arrangeBack, themeColor(Role::BookPage, 0.7));
    // Round backings: a circle of the button's width.
    for (QWidget *round : {m_shiftBack, m_selallBack, m_snippetBack, m_dragBack, m_arrangeBack})
        round->setMask(QRegion(round->rect(), QRegion::Ellipse));
    // The board's search bar sits on the board colour, its field on the notebook colour; the
    // strip behind it stays hidden.
    nbpane::paintView(m_searchBarBackView, themeColor(Role::Zizidozevu));
    m_searchBarBackView->hide();
    nbpane::setFieldColor(m_searchBar, notebook);
    nbpane::paintView(m_focusContainer, themeColor(Role::BookPage, 0.8));
}

void NoteSearchViewController::restoreMultiEditButton()
{
    using Role = QlTheme::Role;
    if (!m_snippetBtn || !m_snippetBack)
        return;
    m_snippetBtn->setSelected(isEditing());
    nbpane::paintView(m_snippetBack, nbpane::themeColor(isEditing() ? Role::TintForSelected
                                                                      : Role::BookPage,
                                                         0.7));
}
