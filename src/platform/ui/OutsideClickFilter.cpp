// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutsideClickFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>

OutsideClickFilter::OutsideClickFilter() : QObject(qApp)
{
    qApp->installEventFilter(this);
}

OutsideClickFilter *OutsideClickFilter::instance()
{
    static QPointer<OutsideClickFilter> filter;
    if (!filter && qApp)
        filter = new OutsideClickFilter;
    return filter.data();
}

int OutsideClickFilter::add(QWidget *inside, Passthrough passthrough, Handler handler, Keys keys)
{
    const int token = m_nextToken++;
    m_entries.push_back(Entry{token, inside, std::move(passthrough), std::move(handler)});
    m_entries.back().keys = keys;
    return token;
}

int OutsideClickFilter::addEscapeLayer(QWidget *inside, std::function<void()> close)
{
    const int token = add(inside, {}, [close = std::move(close)](QWidget *, QPoint) {
        close();
        return true;
    });
    m_entries.back().escapeOnly = true;
    return token;
}

void OutsideClickFilter::remove(int token)
{
    std::erase_if(m_entries, [token](const Entry &e) { return e.token == token; });
}

bool OutsideClickFilter::contains(int token) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [token](const Entry &e) { return e.token == token; });
}

static bool widgetCovers(QWidget *candidate, QWidget *pressed, QPoint globalPos)
{
    if (!candidate)
        return false;
    if (pressed && (pressed == candidate || candidate->isAncestorOf(pressed)))
        return true;
    if (!candidate->isVisible())
        return false;
    const QRect global(candidate->mapToGlobal(QPoint(0, 0)), candidate->size());
    return global.contains(globalPos);
}

bool OutsideClickFilter::isInside(QWidget *pressed, QPoint globalPos, QWidget *inside,
                                  const QList<QWidget *> &passthrough)
{
    if (widgetCovers(inside, pressed, globalPos))
        return true;
    for (QWidget *w : passthrough)
        if (widgetCovers(w, pressed, globalPos))
            return true;
    return false;
}

bool OutsideClickFilter::eventFilter(QObject *watched, QEvent *event)
{
    QPoint global;
    switch (event->type()) {
    case QEvent::KeyPress: {
        QWidget *receiver = nullptr;
        if (!firstHandOfKey(watched, event, &receiver))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier))
            return escapeTopmost(key);
        return keyOutside(receiver);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        break;
    case QEvent::TabletPress:
        global = static_cast<QTabletEvent *>(event)->globalPosition().toPoint();
        break;
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->points().isEmpty())
            return false;
        global = touch->points().first().globalPosition().toPoint();
        break;
    }
    default:
        return false;
    }
    auto *pressed = qobject_cast<QWidget *>(watched);
    if (!pressed || m_entries.empty())
        return false;
    // Qt hands an unaccepted press to each parent in turn, and this filter sees every hand;
    // the first one decides.
    const quint64 stamp = static_cast<QInputEvent *>(event)->timestamp();
    if (m_haveLast && stamp == m_lastTimestamp && global == m_lastGlobal)
        return false;
    m_haveLast = true;
    m_lastTimestamp = stamp;
    m_lastGlobal = global;

    std::erase_if(m_entries, [](const Entry &e) { return e.inside.isNull(); });
    // A press on a dialog over the layers (one a popover's button opened) is the dialog's: the
    // layers under it stay, as they do on its Escape, and the dialog's button gets the press.
    QWidget *modal = QApplication::activeModalWidget();
    const bool onModal = modal && (pressed->window() == modal || modal->isAncestorOf(pressed));
    std::vector<int> tokens;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        tokens.push_back(it->token);
    bool consumed = false;
    for (int token : tokens) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [token](const Entry &e) { return e.token == token; });
        if (it == m_entries.end() || !it->inside || it->escapeOnly)
            continue;
        if (onModal && modal != it->inside->window() && !modal->isAncestorOf(it->inside))
            break;
        // A press on a layer belongs to it: the layers under it (a popover the menu was opened
        // from, reaching past its edge) stay as they are.
        if (widgetCovers(it->inside, pressed, global))
            break;
        const QList<QWidget *> passthrough = it->passthrough ? it->passthrough() : QList<QWidget *>{};
        if (isInside(pressed, global, it->inside, passthrough))
            continue;
        Handler handler = it->handler; // the handler may remove its own entry
        if (handler && handler(pressed, global))
            consumed = true;
        if (consumed)
            break;
    }
    return consumed;
}

bool OutsideClickFilter::firstHandOfKey(QObject *watched, QEvent *event, QWidget **receiver)
{
    if (watched->isWindowType()) {
        // The platform's key comes to the window first, which hands it to its focus widget.
        m_lastKey = event;
        m_lastKeyReceiver = nullptr;
        m_lastKeyAtWindow = true;
        *receiver = QWidget::keyboardGrabber() ? QWidget::keyboardGrabber() : QApplication::focusWidget();
        return true;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    const bool handedOn = event == m_lastKey
                          && ((m_lastKeyAtWindow && !m_lastKeyReceiver)
                              || (m_lastKeyReceiver && widget != m_lastKeyReceiver
                                  && widget->isAncestorOf(m_lastKeyReceiver)));
    m_lastKey = event;
    m_lastKeyReceiver = widget;
    m_lastKeyAtWindow = false;
    *receiver = widget;
    return !handedOn;
}

bool OutsideClickFilter::keyOutside(QWidget *receiver)
{
    std::erase_if(m_entries, [](const Entry &e) { return e.inside.isNull(); });
    QWidget *modal = QApplication::activeModalWidget();
    std::vector<Entry> hearing;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->keys != Keys::Any || !it->inside->isVisible())
            continue;
        // A dialog over the entry takes its own keys, as it takes its own presses.
        if (modal && modal != it->inside->window() && !modal->isAncestorOf(it->inside))
            break;
        hearing.push_back(*it);
    }
    for (const Entry &entry : hearing) {
        if (!contains(entry.token) || !entry.inside)
            continue;
        const QList<QWidget *> passthrough = entry.passthrough ? entry.passthrough() : QList<QWidget *>{};
        if (isInside(receiver, kNowhere, entry.inside, passthrough))
            continue;
        if (entry.handler(nullptr, kNowhere))
            return true;
    }
    return false;
}

bool OutsideClickFilter::escapeTopmost(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || (event->modifiers() & ~Qt::KeypadModifier))
        return false;
    // A dialog or a menu of the menu bar over the popover takes its own Escape.
    if (QApplication::activePopupWidget())
        return false;
    QWidget *modal = QApplication::activeModalWidget();
    std::erase_if(m_entries, [](const Entry &e) { return e.inside.isNull(); });
    // Escape closes what is on top, as a press outside it would: one layer per press, the
    // newest shown first. An entry left as it was took no Escape (a fading hint, a menu no
    // longer current): swallowing it there would keep it from the layer under it, or from
    // the window. Handlers may add or remove entries, so the entries to ask are taken first.
    std::vector<Entry> shown;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (!it->inside->isVisible())
            continue;
        if (modal && modal != it->inside->window() && !modal->isAncestorOf(it->inside))
            break;
        shown.push_back(*it);
    }
    const auto closed = [this](const Entry &e) {
        return !contains(e.token) || !e.inside || !e.inside->isVisible();
    };
    for (const Entry &entry : shown) {
        if (closed(entry))
            continue;
        if (entry.handler(nullptr, kNowhere) || closed(entry))
            return true;
    }
    return false;
}
