// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VisualTabOrder.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>

namespace visualtab {

namespace {

// Works out afresh on each call which controls under a root Tab can stop at, and in what order
// they are seen. The children are filtered, sorted by top edge, cut into rows, and each row is
// sorted by left edge. Focus moves by finding the focused control, or the nearest stop around it,
// in that list and stepping one place; a caller with an order of its own passes the list in and
// skips the sorting.
bool seeThrough(const QWidget *w)
{
    if (const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(w->graphicsEffect()))
        if (effect->isEnabled() && effect->opacity() < 0.01)
            return true;
    const QVariant alpha = w->property("alpha");
    return alpha.isValid() && alpha.toDouble() < 0.01;
}

bool stopsTab(const QWidget *root, const QWidget *w)
{
    if (w == root || w->window() != root->window() || w->focusProxy())
        return false;
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled())
        return false;
    // The walk ends below root, so a root that is itself see-through does not take its controls
    // out of the order.
    for (const QWidget *v = w; v && v != root; v = v->parentWidget())
        if (seeThrough(v))
            return false;
    return true;
}

} // namespace

QList<QWidget *> order(QWidget *root)
{
    struct Stop
    {
        QWidget *widget;
        QRect frame; // in the root's coordinates
    };
    std::vector<Stop> stops;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (stopsTab(root, w))
            stops.push_back({w, QRect(w->mapTo(root, QPoint(0, 0)), w->size())});
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop &a, const Stop &b) { return a.frame.top() < b.frame.top(); });
    QList<QWidget *> out;
    for (std::size_t i = 0; i < stops.size();) {
        const Stop &head = stops[i];
        std::size_t end = i + 1;
        while (end < stops.size()) {
            const Stop &s = stops[end];
            // Measured from the row's first control, not the previous one, so a staircase of
            // controls cannot drift into one row. A head at top 10, 30 high, and a control 20 high
            // give a tolerance of 10: top 20 shares the row, top 21 starts the next.
            const int tolerance = std::min(head.frame.height(), s.frame.height()) / 2;
            if (s.frame.top() - head.frame.top() > tolerance)
                break;
            ++end;
        }
        std::stable_sort(stops.begin() + std::ptrdiff_t(i), stops.begin() + std::ptrdiff_t(end),
                         [](const Stop &a, const Stop &b) { return a.frame.left() < b.frame.left(); });
        for (std::size_t k = i; k < end; ++k)
            out << stops[k].widget;
        i = end;
    }
    return out;
}

bool focusNext(QWidget *root, bool next)
{
    return root && focusNext(root, order(root), next);
}

bool focusNext(QWidget *root, const QList<QWidget *> &stops, bool next)
{
    QWidget *focus = QApplication::focusWidget();
    if (!root || !focus || !root->isAncestorOf(focus) || stops.isEmpty())
        return false;
    // The control the focus is on, or inside (a grid's cell inside its grid).
    qsizetype at = -1;
    for (QWidget *w = focus; w && w != root && at < 0; w = w->parentWidget())
        at = stops.indexOf(w);
    if (at < 0)
        return false;
    const qsizetype n = stops.size();
    // The remainder of a negative number is negative in C++, hence the added n. With three stops,
    // back from 0 gives (-1 + 3) % 3 = 2, the last.
    QWidget *target = stops.at(((at + (next ? 1 : -1)) % n + n) % n);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace visualtab
