// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CornerMask.h"

#include <QEvent>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QWidget>

namespace {

// Sets the rounded mask again whenever its widget changes size: a mask stays as it was set, so
// a grown widget would otherwise show only its old outline, a shrunk one square corners.
class CornerMask final : public QObject
{
public:
    CornerMask(QWidget *widget, double radius)
        : QObject(widget)
        , m_widget(widget)
        , m_radius(radius)
    {
        widget->installEventFilter(this);
    }
    void setRadius(double radius) { m_radius = radius; }
    void apply()
    {
        // An empty widget shows nothing; its mask is set once it has a size.
        if (m_widget->size().isEmpty())
            return;
        m_widget->setMask(roundedRegion(QRectF(m_widget->rect()), m_radius));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Resize)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_widget;
    double m_radius;
};

CornerMask *followerOf(QWidget *widget)
{
    for (QObject *child : widget->children()) {
        if (auto *follower = dynamic_cast<CornerMask *>(child))
            return follower;
    }
    return nullptr;
}

} // namespace

QRegion roundedRegion(const QRectF &rect, double radius)
{
    if (radius <= 0)
        return QRegion(rect.toAlignedRect());
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

void roundCorners(QWidget *widget, double radius)
{
    if (!widget)
        return;
    CornerMask *follower = followerOf(widget);
    if (radius <= 0) {
        delete follower;
        widget->clearMask();
        return;
    }
    if (follower)
        follower->setRadius(radius);
    else
        follower = new CornerMask(widget, radius);
    follower->apply();
}
