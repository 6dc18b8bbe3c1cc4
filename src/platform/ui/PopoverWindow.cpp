// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PopoverWindow.h"

#include <QTimer>
#include "WidgetAnchor.h"

#include "CornerMask.h"
#include "OutsideClickFilter.h"
#include "ViewAnimation.h"
#include "ViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace {

// The panel: paints the rounded body and the arrow, and holds the content view.
class PopoverPanel final : public QWidget
{
public:
    explicit PopoverPanel(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setProperty(kPopoverPanelProperty, true);
    }
    // Set before its children go: the keys they drop then are not to be taken back by a
    // panel that is itself going.
    ~PopoverPanel() override { leaving = true; }

    bool leaving = false;

    QColor background{Qt::white};
    PopoverArrow arrow = PopoverArrow::None;
    int arrowOffset = 0;

    QRect bodyRect() const
    {
        QRect r = rect();
        switch (arrow) {
        case PopoverArrow::Up: return r.adjusted(0, PopoverWindow::kArrowDepth, 0, 0);
        case PopoverArrow::Down: return r.adjusted(0, 0, 0, -PopoverWindow::kArrowDepth);
        case PopoverArrow::Left: return r.adjusted(PopoverWindow::kArrowDepth, 0, 0, 0);
        case PopoverArrow::Right: return r.adjusted(0, 0, -PopoverWindow::kArrowDepth, 0);
        default: return r;
        }
    }

protected:
    // Left to the window, Tab from the panel's last control went on to the panes behind it.
    bool focusNextPrevChild(bool next) override
    {
        return moveFocusWithin(this, next) || QWidget::focusNextPrevChild(next);
    }

    // The panel holds the keys as it opens; Up or Down goes on to its first (or last) control,
    // so that a menu's rows are reached with the arrows alone.
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && hasFocus()
            && !(event->modifiers() & ~Qt::KeypadModifier) && moveFocusWithin(this, key == Qt::Key_Down)) {
            QWidget *now = QApplication::focusWidget();
            if (now && now != this && isAncestorOf(now)) {
                // A list of Qt's own makes its first row current, unmarked, as the keys come in:
                // Down marks that row rather than pass it, and Up goes to the last.
                auto *list = qobject_cast<QAbstractItemView *>(now);
                if (list && list->currentIndex().isValid() && list->selectionModel()
                    && !list->selectionModel()->hasSelection()) {
                    if (key == Qt::Key_Down) {
                        list->selectionModel()->select(list->currentIndex(),
                                                       QItemSelectionModel::ClearAndSelect);
                        return;
                    }
                    QKeyEvent end(event->type(), Qt::Key_End, Qt::NoModifier);
                    QCoreApplication::sendEvent(now, &end);
                    return;
                }
                QKeyEvent again(event->type(), key, event->modifiers(), event->text());
                QCoreApplication::sendEvent(now, &again);
                return;
            }
        }
        QWidget::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(bodyRect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(body, PopoverWindow::kCornerRadius, PopoverWindow::kCornerRadius);
        const qreal half = PopoverWindow::kArrowWidth / 2.0;
        const qreal d = PopoverWindow::kArrowDepth;
        QPolygonF tri;
        switch (arrow) {
        case PopoverArrow::Up:
            tri << QPointF(arrowOffset - half, d + 1) << QPointF(arrowOffset, 0.5)
                << QPointF(arrowOffset + half, d + 1);
            break;
        case PopoverArrow::Down:
            tri << QPointF(arrowOffset - half, height() - d - 1)
                << QPointF(arrowOffset, height() - 0.5)
                << QPointF(arrowOffset + half, height() - d - 1);
            break;
        case PopoverArrow::Left:
            tri << QPointF(d + 1, arrowOffset - half) << QPointF(0.5, arrowOffset)
                << QPointF(d + 1, arrowOffset + half);
            break;
        case PopoverArrow::Right:
            tri << QPointF(width() - d - 1, arrowOffset - half)
                << QPointF(width() - 0.5, arrowOffset)
                << QPointF(width() - d - 1, arrowOffset + half);
            break;
        default:
            break;
        }
        if (!tri.isEmpty()) {
            QPainterPath arrowPath;
            arrowPath.addPolygon(tri);
            arrowPath.closeSubpath();
            path = path.united(arrowPath);
        }
        p.setPen(QPen(PopoverWindow::edgeColor(background), 1));
        p.setBrush(background);
        p.drawPath(path.simplified());
    }
};

// Dims the window behind a dialog-form popover; an outside press lands here.
class DialogBackdrop final : public QWidget
{
public:
    explicit DialogBackdrop(QWidget *window) : QWidget(window) { setGeometry(window->rect()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 80));
    }
};

// Keeps a backdrop over its whole window while its sheet shows, and takes it away with the
// sheet.
class SheetDim final : public QObject
{
public:
    SheetDim(QWidget *window, QWidget *sheet) : QObject(sheet), m_window(window), m_sheet(sheet)
    {
        m_backdrop = new DialogBackdrop(window);
        m_backdrop->setObjectName(QStringLiteral("sheetBackdrop"));
        m_backdrop->show();
        m_backdrop->raise();
        window->installEventFilter(this);
        sheet->installEventFilter(this);
    }
    ~SheetDim() override
    {
        delete m_backdrop.data();
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize && m_backdrop)
            m_backdrop->setGeometry(m_window->rect());
        else if (watched == m_sheet && event->type() == QEvent::Hide) {
            // Gone at once: the window takes presses again as soon as the sheet hides.
            if (m_backdrop)
                m_backdrop->hide();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_sheet;
    QPointer<QWidget> m_backdrop;
};

// The hairline round a sheet, drawn over its edge whatever its content paints; it takes no
// pointer and stays above the sheet's children.
class SheetEdge final : public QWidget
{
public:
    explicit SheetEdge(QWidget *sheet) : QWidget(sheet)
    {
        setObjectName(QStringLiteral("sheetEdge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(sheet->rect());
        sheet->installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            switch (event->type()) {
            case QEvent::Resize: setGeometry(parentWidget()->rect()); break;
            case QEvent::ChildPolished:
            case QEvent::Show: raise(); break;
            default: break;
            }
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(PopoverWindow::edgeColor(parentWidget()->palette().color(QPalette::Window)), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

int clampInt(int v, int lo, int hi) { return hi < lo ? lo : qBound(lo, v, hi); }

} // namespace

QColor PopoverWindow::edgeColor(const QColor &background)
{
    return background.lightnessF() > 0.5 ? QColor(0, 0, 0, 60) : QColor(255, 255, 255, 50);
}

void PopoverWindow::dimWindowBehind(QWidget *window, QWidget *sheet)
{
    if (!window || !sheet)
        return;
    // One dim a sheet: a sheet shown again replaces its old one.
    const QObjectList children = sheet->children();
    for (QObject *child : children) {
        if (auto *old = dynamic_cast<SheetDim *>(child))
            delete old;
    }
    new SheetDim(window, sheet);
}

void PopoverWindow::presentSheet(QWidget *sheet, QWidget *window, bool dimBehind)
{
    if (!sheet)
        return;
    if (window) {
        sheet->setParent(window, Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
        // Over the middle of its window: left to itself it opened in the screen's corner, over
        // the window's menu bar.
        sheet->move(window->window()->geometry().center()
                    - QPoint(sheet->width() / 2, sheet->height() / 2));
        if (dimBehind)
            dimWindowBehind(window, sheet);
    }
    outlineSheet(sheet);
    sheet->show();
}

void PopoverWindow::outlineSheet(QWidget *sheet)
{
    if (!sheet)
        return;
    for (QObject *child : sheet->children())
        if (dynamic_cast<SheetEdge *>(child))
            return;
    new SheetEdge(sheet);
}

PopoverWindow::PopoverWindow(ViewController *content, QObject *parent)
    : QObject(parent), m_content(content)
{
}

PopoverWindow::~PopoverWindow()
{
    if (m_filterToken && OutsideClickFilter::instance())
        OutsideClickFilter::instance()->remove(m_filterToken);
    if (m_content && m_content->isViewLoaded() && m_panel
        && m_content->view()->parentWidget() == m_panel)
        m_content->view()->setParent(nullptr);
    delete m_panel.data();
    delete m_backdrop.data();
}

QSize PopoverWindow::contentSize() const
{
    if (!m_contentSize.isEmpty())
        return m_contentSize;
    if (m_content && !m_content->preferredContentSize().isEmpty())
        return m_content->preferredContentSize();
    return {320, 480};
}

void PopoverWindow::setContentSize(QSize size)
{
    m_contentSize = size;
    if (m_visible)
        layoutPanel();
}

QList<QWidget *> PopoverWindow::passthroughViews() const
{
    QList<QWidget *> out;
    for (const auto &w : m_passthrough)
        if (w)
            out.append(w);
    return out;
}

void PopoverWindow::setPassthroughViews(const QList<QWidget *> &views)
{
    m_passthrough.clear();
    for (QWidget *w : views)
        m_passthrough.append(w);
}

void PopoverWindow::setBackgroundColor(const QColor &color)
{
    m_background = color;
    if (auto *panel = static_cast<PopoverPanel *>(m_panel.data())) {
        panel->background = color;
        panel->update();
    }
}

QWidget *PopoverWindow::panel() const { return m_panel.data(); }

PopoverPlacement PopoverWindow::place(const QRect &anchor, QSize content, QSize window,
                                      PopoverArrows permitted)
{
    const int m = kWindowMargin;
    const int d = kArrowDepth;
    const int ax0 = anchor.x(), ay0 = anchor.y();
    const int ax1 = anchor.x() + anchor.width(), ay1 = anchor.y() + anchor.height();
    struct Option
    {
        PopoverArrow arrow;
        QSize room;
    };
    const Option options[] = {
        {PopoverArrow::Up, QSize(window.width() - 2 * m, window.height() - m - ay1 - d)},
        {PopoverArrow::Down, QSize(window.width() - 2 * m, ay0 - m - d)},
        {PopoverArrow::Left, QSize(window.width() - m - ax1 - d, window.height() - 2 * m)},
        {PopoverArrow::Right, QSize(ax0 - m - d, window.height() - 2 * m)},
    };
    const Option *chosen = nullptr;
    qint64 bestArea = -1;
    for (const Option &o : options) {
        if (!permitted.testFlag(o.arrow) || o.room.width() <= 0 || o.room.height() <= 0)
            continue;
        if (content.width() <= o.room.width() && content.height() <= o.room.height()) {
            chosen = &o;
            break;
        }
        const QSize fit = content.boundedTo(o.room);
        const qint64 area = qint64(fit.width()) * fit.height();
        if (area > bestArea) {
            bestArea = area;
            chosen = &o;
        }
    }
    PopoverPlacement out;
    if (!chosen) {
        // No permitted side has room: centre it without an arrow.
        const QSize size = content.boundedTo(window - QSize(2 * m, 2 * m)).expandedTo(QSize(0, 0));
        out.frame = QRect(QPoint((window.width() - size.width()) / 2,
                                 (window.height() - size.height()) / 2),
                          size);
        return out;
    }
    const QSize c = content.boundedTo(chosen->room);
    const int cx = ax0 + anchor.width() / 2;
    const int cy = ay0 + anchor.height() / 2;
    const int edge = kCornerRadius + kArrowWidth / 2;
    out.arrow = chosen->arrow;
    switch (chosen->arrow) {
    case PopoverArrow::Up:
    case PopoverArrow::Down: {
        const int x = clampInt(cx - c.width() / 2, m, window.width() - m - c.width());
        const int y = chosen->arrow == PopoverArrow::Up ? ay1 : ay0 - c.height() - d;
        out.frame = QRect(x, y, c.width(), c.height() + d);
        out.arrowOffset = clampInt(cx - x, edge, c.width() - edge);
        break;
    }
    default: {
        const int y = clampInt(cy - c.height() / 2, m, window.height() - m - c.height());
        const int x = chosen->arrow == PopoverArrow::Left ? ax1 : ax0 - c.width() - d;
        out.frame = QRect(x, y, c.width() + d, c.height());
        out.arrowOffset = clampInt(cy - y, edge, c.height() - edge);
        break;
    }
    }
    return out;
}

void PopoverWindow::presentFromRect(const QRect &rect, QWidget *view, PopoverArrows permitted,
                                    bool animated)
{
    if (!isLiveWidget(view) || m_visible)
        return;
    m_dialog = false;
    m_anchorView = view;
    m_anchorRect = rect;
    m_permitted = permitted ? permitted : PopoverArrows(PopoverArrow::Any);
    show(view->window(), animated);
}

void PopoverWindow::presentInWindow(QWidget *host, bool animated)
{
    if (!isLiveWidget(host) || m_visible)
        return;
    m_dialog = false;
    m_anchorView = nullptr;
    m_anchorRect = QRect();
    m_permitted = PopoverArrow::Any;
    show(host->window(), animated);
}

void PopoverWindow::presentAsDialog(QWidget *host, bool animated)
{
    if (m_visible)
        return;
    QWidget *window = host ? host->window() : QApplication::activeWindow();
    if (!window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget *w : tops)
            if (w->isVisible()) {
                window = w;
                break;
            }
    }
    if (!window)
        return;
    m_dialog = true;
    m_anchorView = nullptr;
    show(window, animated);
}

void PopoverWindow::show(QWidget *window, bool animated)
{
    // The window's own focus child: its window may not be the active one yet.
    m_returnFocus = window->focusWidget();
    if (m_dialog) {
        auto *backdrop = new DialogBackdrop(window);
        backdrop->show();
        backdrop->raise();
        m_backdrop = backdrop;
    }
    auto *panel = new PopoverPanel(window);
    panel->background = m_background;
    m_panel = panel;
    if (m_content) {
        QWidget *content = m_content->view();
        m_content->beginAppearanceTransition(true, animated);
        content->setParent(panel);
        content->show();
        content->installEventFilter(this);
    }
    layoutPanel();
    panel->show();
    panel->raise();
    m_visible = true;
    watchAnchor(true);
    takeKeys();

    QPointer<PopoverWindow> self(this);
    m_filterToken = OutsideClickFilter::instance()->add(
        panel, [self] { return self ? self->passthroughViews() : QList<QWidget *>{}; },
        [self](QWidget *, QPoint) {
            if (!self || !self->m_visible)
                return false;
            if (self->m_delegate && !self->m_delegate->popoverShouldDismiss(self))
                return true;
            self->finishDismiss(true, true);
            return true;
        });

    auto presented = [self] {
        if (!self)
            return;
        if (self->m_content)
            self->m_content->endAppearanceTransition();
        if (self->m_delegate)
            self->m_delegate->popoverDidPresent(self);
    };
    if (!animated) {
        presented();
        return;
    }
    const QRect target = panel->geometry();
    if (m_dialog) {
        // Fade in while growing from 90 % to full size around the centre.
        const QSize small = target.size() * 0.9;
        panel->setGeometry(QRect(target.center() - QPoint(small.width() / 2, small.height() / 2),
                                 small));
        ViewAnimation::animateGeometry(panel, target, 200);
        if (m_backdrop) {
            ViewAnimation::setAlpha(m_backdrop, 0.0);
            ViewAnimation::animateAlpha(m_backdrop, 1.0, 200);
        }
    }
    ViewAnimation::setAlpha(panel, 0.0);
    ViewAnimation::animateAlpha(panel, 1.0, 200, presented);
}

void PopoverWindow::layoutPanel()
{
    auto *panel = static_cast<PopoverPanel *>(m_panel.data());
    if (!panel)
        return;
    QWidget *window = panel->parentWidget();
    // The content sits one point inside the panel's outline on every side: the panel is that
    // much larger, so content sized to its rows shows them all without a scroll bar.
    const QSize content = contentSize() + QSize(2, 2);
    // An anchor moved to another window since it was shown no longer says where to point.
    if (m_dialog || !m_anchorView || m_anchorView->window() != window) {
        const QSize size = content.boundedTo(window->size() - QSize(2 * kWindowMargin,
                                                                    2 * kWindowMargin));
        m_placement = PopoverPlacement{
            QRect(QPoint((window->width() - size.width()) / 2,
                         (window->height() - size.height()) / 2),
                  size),
            PopoverArrow::None, 0};
        if (m_backdrop)
            m_backdrop->setGeometry(window->rect());
    } else {
        const QRect anchor(mapInWindow(m_anchorView, window, m_anchorRect.topLeft()),
                           m_anchorRect.size());
        m_placement = place(anchor, content, window->size(), m_permitted);
    }
    panel->arrow = m_placement.arrow;
    panel->arrowOffset = m_placement.arrowOffset;
    panel->setGeometry(m_placement.frame);
    if (m_content && m_content->isViewLoaded()) {
        // The content sits inside the body, clear of the rounded corners' edge.
        const QRect body = panel->bodyRect().adjusted(1, 1, -1, -1);
        m_content->view()->setGeometry(body);
        // Opaque content (a navigation bar) would square off the panel's corners.
        roundCorners(m_content->view(), kCornerRadius - 1);
    }
    panel->update();
}

void PopoverWindow::dismiss(bool animated) { finishDismiss(false, animated); }

void returnFocusFrom(QWidget *closing, QWidget *before)
{
    QWidget *focus = QApplication::focusWidget();
    if (!closing || !focus || !closing->isAncestorOf(focus))
        return;
    if (before && before->isVisible() && before->isEnabled() && !closing->isAncestorOf(before))
        before->setFocus(Qt::OtherFocusReason);
    else
        focus->clearFocus();
}

namespace {

bool takesTab(const QWidget *w, const QWidget *scope)
{
    return w != scope && scope->isAncestorOf(w) && w->isVisible() && w->isEnabled()
           && !w->focusProxy() && (w->focusPolicy() & Qt::TabFocus);
}

} // namespace

bool moveFocusWithin(QWidget *scope, bool next)
{
    QWidget *focus = QApplication::focusWidget();
    if (!scope || !focus || !(focus == scope || scope->isAncestorOf(focus)))
        return false;
    // Round the window's chain from the focus, taking the first control inside the scope: the
    // chain is a ring, so one round comes back to the start.
    for (QWidget *w = next ? focus->nextInFocusChain() : focus->previousInFocusChain();
         w && w != focus; w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (takesTab(w, scope)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // The focus is the panel's only control: it stays.
    return true;
}

namespace {

bool entersText(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled() && w->testAttribute(Qt::WA_InputMethodEnabled);
}

} // namespace

void PopoverWindow::takeKeys()
{
    QWidget *panel = m_panel;
    if (!panel)
        return;
    // Keys left where they were went to the pane under the popover: Return made a node in the
    // map behind the notebook bar's Export menu. A popover shown for a text being typed
    // (hashtag suggestions) leaves the keys in that text.
    QWidget *window = panel->window();
    QWidget *focus = window->focusWidget();
    // The panel itself takes them, not one of its controls: it presses none of its buttons by
    // surprise, and a content that comes and goes with its own pane leaves no focus behind.
    if (!(focus && panel->isAncestorOf(focus)) && !entersText(focus))
        panel->setFocus(Qt::PopupFocusReason);
    // A control of the panel that gives up the keys (the search field on Return, a row
    // tapped) hands them to no one, and the window then took them for the pane behind.
    QPointer<QWidget> guarded(panel);
    disconnect(m_focusWatch);
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this, guarded](QWidget *old, QWidget *now) {
                               // Not while its window goes inactive or away: the keys
                               // leave with the window then.
                               if (m_visible && guarded && guarded == m_panel && !now && old
                                   && old != guarded
                                   && !static_cast<PopoverPanel *>(guarded.data())->leaving
                                   && guarded->isVisible()
                                   && QApplication::activeWindow() == guarded->window()
                                   && guarded->isAncestorOf(old))
                                   guarded->setFocus(Qt::OtherFocusReason);
                           });
}

bool popoverHoldsFocus(const QWidget *focus)
{
    for (const QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->property(kPopoverPanelProperty).toBool() && w->isVisible())
            return true;
    }
    return false;
}

void PopoverWindow::watchAnchor(bool on)
{
    for (const QPointer<QWidget> &w : std::as_const(m_anchorChain))
        if (w)
            w->removeEventFilter(this);
    m_anchorChain.clear();
    if (!on || m_dialog || !m_anchorView)
        return;
    for (QWidget *w = m_anchorView; w && !w->isWindow(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_anchorChain << w;
    }
}

bool PopoverWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Content taken out of the panel while shown (docked beside the notes) leaves the panel's
    // rounded outline behind: kept, it would cut the content down to the popover's size.
    if (event->type() == QEvent::ParentChange && m_content && m_content->isViewLoaded()
        && watched == m_content->view()) {
        QWidget *content = m_content->view();
        if (!m_panel || content->parentWidget() != m_panel) {
            content->removeEventFilter(this);
            roundCorners(content, 0);
        }
        return QObject::eventFilter(watched, event);
    }
    // A popover pointing into a view that leaves the screen (its pane closed, the library shown
    // over the notebook) goes with it; else it would stand over what came instead, its keys
    // still reachable. Looked at once the event loop runs again, so a view hidden and shown
    // again in one layout pass keeps its popover.
    if (event->type() == QEvent::Hide && m_visible) {
        QPointer<PopoverWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_visible && (!self->m_anchorView || !self->m_anchorView->isVisible()))
                self->finishDismiss(true, false);
        });
    }
    return QObject::eventFilter(watched, event);
}

void PopoverWindow::finishDismiss(bool reportToDelegate, bool animated)
{
    if (!m_visible)
        return;
    m_visible = false;
    watchAnchor(false);
    disconnect(m_focusWatch);
    if (m_filterToken) {
        OutsideClickFilter::instance()->remove(m_filterToken);
        m_filterToken = 0;
    }
    returnFocusFrom(m_panel, m_returnFocus);
    m_returnFocus = nullptr;
    if (m_content)
        m_content->beginAppearanceTransition(false, animated);
    QPointer<PopoverWindow> self(this);
    QPointer<QWidget> panel = m_panel;
    QPointer<QWidget> backdrop = m_backdrop;
    m_panel = nullptr;
    m_backdrop = nullptr;
    auto done = [self, panel, backdrop, reportToDelegate] {
        if (self && self->m_content && self->m_content->isViewLoaded()) {
            QWidget *content = self->m_content->view();
            if (content->parentWidget() == panel) {
                roundCorners(content, 0);
                content->hide();
                content->setParent(nullptr);
            }
            self->m_content->endAppearanceTransition();
        }
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
        if (backdrop) {
            backdrop->hide();
            backdrop->deleteLater();
        }
        if (self && reportToDelegate && self->m_delegate)
            self->m_delegate->popoverDidDismiss(self);
    };
    if (animated && panel) {
        if (backdrop)
            ViewAnimation::animateAlpha(backdrop, 0.0, 150);
        ViewAnimation::animateAlpha(panel, 0.0, 150, done);
    } else {
        done();
    }
}
