// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShadowPlate.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

// The view names its plate: the plate follows the view to a new parent (or to none) only
// as the move is reported, so looking among the view's siblings could miss it.
ShadowPlate *ShadowPlate::of(const QWidget *view)
{
    return view ? qobject_cast<ShadowPlate *>(view->property("shadowPlate").value<QObject *>()) : nullptr;
}

void ShadowPlate::remove(QWidget *view)
{
    if (!view)
        return;
    // With no plate this deletes null, which does nothing.
    delete of(view);
    view->setProperty("shadowPlate", QVariant());
}

ShadowPlate *ShadowPlate::cast(QWidget *view, double radius, const QColor &colour, double cornerRadius)
{
    if (!view)
        return nullptr;
    // A view's property names a single plate, so an earlier one has to go before the new one
    // registers itself.
    remove(view);
    auto *plate = new ShadowPlate(view, cornerRadius);
    auto *shadow = new QGraphicsDropShadowEffect(plate);
    shadow->setBlurRadius(radius);
    shadow->setOffset(0, 0);
    shadow->setColor(colour);
    plate->setGraphicsEffect(shadow);
    // The event filter reacts to later changes only, so the first geometry, stacking and
    // visibility are set here.
    plate->follow();
    return plate;
}

ShadowPlate::ShadowPlate(QWidget *view, double cornerRadius)
    : QWidget(view->parentWidget())
    , m_view(view)
    , m_corner(cornerRadius)
{
    setObjectName(QStringLiteral("shadowPlate"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt fills the square plate by itself. A rounded plate must not be filled that way, or its
    // corners would be painted too; paintEvent() draws it.
    setAutoFillBackground(cornerRadius <= 0);
    view->installEventFilter(this);
    view->setProperty("shadowPlate", QVariant::fromValue<QObject *>(this));
    // The plate is the view's sibling, not its child, so Qt's parent ownership would not delete it
    // along with the view.
    connect(view, &QObject::destroyed, this, &QObject::deleteLater);
}

ShadowPlate::~ShadowPlate()
{
    // Cleared only while it still names this plate, so that another plate's registration is not
    // wiped.
    if (m_view && m_view->property("shadowPlate").value<QObject *>() == this)
        m_view->setProperty("shadowPlate", QVariant());
}

void ShadowPlate::paintEvent(QPaintEvent *event)
{
    if (m_corner <= 0) {
        QWidget::paintEvent(event);
        return;
    }
    // In the view's own background: the soft edge of the plate smooths the mask's stepped one.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_view ? m_view->palette().color(QPalette::Window) : palette().color(QPalette::Window));
    p.drawRoundedRect(QRectF(rect()), m_corner, m_corner);
}

void ShadowPlate::follow()
{
    QWidget *view = m_view;
    if (!view)
        return;
    if (parentWidget() != view->parentWidget()) {
        // Comes before stackUnder(), which works only between siblings. Changing the parent also
        // hides the plate; setVisible() below brings it back.
        setParent(view->parentWidget());
        if (!parentWidget()) {
            hide();
            return;
        }
    }
    setGeometry(view->geometry());
    stackUnder(view);
    // isHidden() is the view's own state. With isVisible(), a hidden ancestor would hide the plate
    // explicitly, and it would not come back together with that ancestor.
    setVisible(!view->isHidden());
}

bool ShadowPlate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    // The view's events are only observed: the base filter returns false, so the view still
    // receives them.
    return QWidget::eventFilter(watched, event);
}
