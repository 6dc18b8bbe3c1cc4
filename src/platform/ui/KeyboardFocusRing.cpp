// SPDX-License-Identifier: AGPL-3.0-or-later
#include "KeyboardFocusRing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>

namespace {

constexpr int kOutset = 2;
constexpr qreal kWidth = 2.0;

class RingFrame final : public QWidget
{
public:
    explicit RingFrame(QWidget *window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("keyboardFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
        colour.setAlpha(230);
        p.setPen(QPen(colour, kWidth));
        p.setBrush(Qt::NoBrush);
        const qreal half = kWidth / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
    }
};

bool keyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
           || reason == Qt::ShortcutFocusReason;
}

} // namespace

KeyboardFocusRing::KeyboardFocusRing() = default;

KeyboardFocusRing *KeyboardFocusRing::instance()
{
    static KeyboardFocusRing *ring = [] {
        auto *r = new KeyboardFocusRing;
        r->setParent(QCoreApplication::instance());
        return r;
    }();
    return ring;
}

void KeyboardFocusRing::install()
{
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(instance());
}

QWidget *KeyboardFocusRing::ringedWidget() const
{
    return m_frame && m_frame->isVisible() ? m_widget.data() : nullptr;
}

QRect KeyboardFocusRing::ringGeometry() const
{
    return ringedWidget() ? m_frame->geometry() : QRect();
}

bool KeyboardFocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        // Asked of the object's flags, not its class: the web views' own items get focus
        // events too, and their classes carry no type information to cast by.
        if (watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w == m_frame)
                break;
            // Qt also gives a focus moved on from a control that hid the Tab reason: only
            // keys the user is pressing make it a keyboard move.
            if (m_keyboardInUse && keyboardReason(static_cast<QFocusEvent *>(event)->reason()))
                ring(w);
            else if (w != m_widget)
                clear();
        }
        break;
    case QEvent::FocusOut:
        if (watched == m_widget) {
            // A menu or another window taking the keys for a while leaves the ring to come back.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                clear();
        }
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        m_keyboardInUse = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        m_keyboardInUse = false;
        if (m_widget)
            clear();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        if (m_widget && watched != m_frame) {
            for (const QPointer<QWidget> &link : std::as_const(m_chain))
                if (link == watched) {
                    follow();
                    break;
                }
        }
        break;
    default:
        break;
    }
    return false;
}

void KeyboardFocusRing::ring(QWidget *widget)
{
    // A scroll area's viewport takes the focus for its area: the ring goes around the area.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget->parentWidget()))
        if (area->viewport() == widget)
            widget = area;
    if (widget != m_widget) {
        m_chain.clear();
        m_widget = widget;
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            m_chain << w;
            if (w->isWindow())
                break;
        }
    }
    follow();
}

void KeyboardFocusRing::clear()
{
    m_widget = nullptr;
    m_chain.clear();
    if (m_frame)
        m_frame->hide();
}

void KeyboardFocusRing::follow()
{
    QWidget *w = m_widget;
    if (!w || !w->isVisible()) {
        if (m_frame)
            m_frame->hide();
        return;
    }
    QWidget *window = w->window();
    if (!m_frame || m_frame->parentWidget() != window) {
        delete m_frame;
        m_frame = new RingFrame(window);
    }
    // Around the part that shows: a view far larger than the pane it scrolls in (the mind
    // map's canvas) drew its ring along the window's edges, around nothing the user sees.
    QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
    // Only the panes inside its window clip it: a window with the focus itself has none.
    for (QWidget *p = w == window ? nullptr : w->parentWidget(); p && p != window;
         p = p->parentWidget())
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    // Kept inside the window, where a control at its edge would push the ring out of sight.
    const QRect frame = shown.adjusted(-kOutset, -kOutset, kOutset, kOutset) & window->rect();
    m_frame->setGeometry(frame);
    m_frame->show();
    m_frame->raise();
    m_frame->update();
}
