// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShadowPlate.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>

ShadowPlate *ShadowPlate::cast(QWidget *view, double radius, const QColor &colour)
{
    if (!view)
        return nullptr;
    if (view->parentWidget())
        for (QObject *sibling : view->parentWidget()->children())
            if (auto *old = dynamic_cast<ShadowPlate *>(sibling); old && old->m_view == view)
                delete old;
    auto *plate = new ShadowPlate(view);
    auto *shadow = new QGraphicsDropShadowEffect(plate);
    shadow->setBlurRadius(radius);
    shadow->setOffset(0, 0);
    shadow->setColor(colour);
    plate->setGraphicsEffect(shadow);
    plate->follow();
    return plate;
}

ShadowPlate::ShadowPlate(QWidget *view)
    : QWidget(view->parentWidget())
    , m_view(view)
{
    setObjectName(QStringLiteral("shadowPlate"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    view->installEventFilter(this);
    connect(view, &QObject::destroyed, this, &QObject::deleteLater);
}

void ShadowPlate::follow()
{
    QWidget *view = m_view;
    if (!view)
        return;
    if (parentWidget() != view->parentWidget()) {
        setParent(view->parentWidget());
        if (!parentWidget()) {
            hide();
            return;
        }
    }
    setGeometry(view->geometry());
    stackUnder(view);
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
    return QWidget::eventFilter(watched, event);
}
