// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Autoresize.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include <cmath>

namespace Autoresize {

namespace {

// Keeps child widgets placed by their masks when the parent changes size. setMask() stores the
// mask as a dynamic property on the child and gives the parent one ParentWatcher, found again by
// its object name. The watcher remembers the size it last applied; on a resize event, or when
// settle() asks, it passes each masked child's geometry through resizedFrame(), which shares out
// the change on each axis separately.
const char *const kMaskProperty = "corvanelle_autoresizing_mask";
const char *const kWatcherName = "corvanelle_autoresize_watcher";

// Shares delta among up to three parts (leading margin, length, trailing margin) of an axis.
void distribute(double delta, double parts[3], const bool flexible[3])
{
    double total = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i)
        if (flexible[i]) {
            // A negative part, such as the margin of a child reaching past its parent, counts as
            // zero and so gets no share while another flexible part is positive.
            total += std::max(0.0, parts[i]);
            ++count;
        }
    if (count == 0)
        return;
    for (int i = 0; i < 3; ++i) {
        if (!flexible[i])
            continue;
        const double share = total > 0 ? std::max(0.0, parts[i]) / total : 1.0 / count;
        parts[i] += delta * share;
    }
}

class ParentWatcher final : public QObject
{
public:
    // The size at this moment is the base from which the first change is measured.
    explicit ParentWatcher(QWidget *parent) : QObject(parent), m_size(parent->size())
    {
        setObjectName(QString::fromLatin1(kWatcherName));
        parent->installEventFilter(this);
    }

    // Brings the masked children from the size last applied to the parent's present size.
    void apply()
    {
        auto *host = static_cast<QWidget *>(parent());
        const QSize now = host->size();
        // After settle() has applied a size, the late resize event ends here, so the children are
        // not moved twice.
        if (now == m_size)
            return;
        const QSize before = m_size;
        m_size = now;
        const auto children = host->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            const Mask m = mask(child);
            // Children that never had a mask read as an empty one and keep their geometry.
            if (m == Mask())
                continue;
            const QRectF frame = resizedFrame(child->geometry(), before, now, m);
            child->setGeometry(frame.toRect());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            apply();
        // Never consumes the event; the parent still handles its own resize.
        return false;
    }

private:
    QSize m_size;
};

} // namespace

QRectF resizedFrame(const QRectF &frame, const QSizeF &oldParent, const QSizeF &newParent,
                    Mask mask)
{
    // Leading margin, length and trailing margin add up to the parent's old width. With parts 20,
    // 120, 60 in a parent growing from 200 to 260 and both margins flexible, the 60 is split 15
    // and 45, giving 35, 120, 105.
    double h[3] = {frame.x(), frame.width(), oldParent.width() - frame.x() - frame.width()};
    const bool hf[3] = {mask.testFlag(Flag::FlexibleLeftMargin), mask.testFlag(Flag::FlexibleWidth),
                        mask.testFlag(Flag::FlexibleRightMargin)};
    distribute(newParent.width() - oldParent.width(), h, hf);
    double v[3] = {frame.y(), frame.height(), oldParent.height() - frame.y() - frame.height()};
    const bool vf[3] = {mask.testFlag(Flag::FlexibleTopMargin), mask.testFlag(Flag::FlexibleHeight),
                        mask.testFlag(Flag::FlexibleBottomMargin)};
    distribute(newParent.height() - oldParent.height(), v, vf);
    // Shrinking can take more than a flexible length has: a width of 30 losing 50 ends at 0, not
    // -20.
    return QRectF(h[0], v[0], std::max(0.0, h[1]), std::max(0.0, v[1]));
}

void setMask(QWidget *widget, Mask m)
{
    if (!widget)
        return;
    widget->setProperty(kMaskProperty, QVariant::fromValue(uint(m.toInt())));
    // Without a parent only the property is stored, and no watcher is made by this call.
    QWidget *parent = widget->parentWidget();
    // Found by name: the watcher has no meta-object of its own for a typed lookup.
    if (parent
        && !parent->findChild<QObject *>(QString::fromLatin1(kWatcherName),
                                         Qt::FindDirectChildrenOnly))
        new ParentWatcher(parent);
}

void settle(QWidget *parent)
{
    QObject *watcher = parent ? parent->findChild<QObject *>(QString::fromLatin1(kWatcherName),
                                                             Qt::FindDirectChildrenOnly)
                              : nullptr;
    if (auto *w = dynamic_cast<ParentWatcher *>(watcher))
        w->apply();
}

Mask mask(const QWidget *widget)
{
    if (!widget)
        return {};
    return Mask::fromInt(widget->property(kMaskProperty).toUInt());
}

} // namespace Autoresize
