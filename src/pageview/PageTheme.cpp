// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageTheme.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <QPainter>

PageTheme PageTheme::named(const QString &name)
{
    PageTheme t;
    t.name = QlTheme::normalizedName(name);
    t.pageColor = QlTheme::color(QlTheme::Role::BookPage, t.name);
    t.textColor = QlTheme::color(QlTheme::Role::Text, t.name);
    return t;
}

PageTheme PageTheme::current()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return named(app ? app->currentTheme() : QStringLiteral("Default"));
}

bool PageTheme::tints() const
{
    return isGray() || pageColor.rgb() != QColor(Qt::white).rgb();
}

void PageTheme::applyPass(QPainter &p, const QRectF &area, bool addPageColor,
                          bool tintOtherThemes) const
{
    const QColor white(Qt::white);
    p.save();
    if (isGray()) {
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(area, white);
        if (textColor.rgb() != white.rgb()) {
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            p.fillRect(area, textColor);
        }
        if (addPageColor) {
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.fillRect(area, pageColor);
        }
    } else if (tintOtherThemes && pageColor.rgb() != white.rgb()) {
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(area, pageColor);
    }
    p.restore();
}
