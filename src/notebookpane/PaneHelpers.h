// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Small helpers the pane's source files share (they are built together, so each is defined
// once here).

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace nbpane {

inline QColor themeColor(QlTheme::Role role, double alpha = -1)
{
    QColor c = AppDelegate::themeColor(role);
    if (alpha >= 0)
        c.setAlphaF(float(alpha));
    return c;
}

inline void paintView(QWidget *view, const QColor &color)
{
    if (!view)
        return;
    QPalette p = view->palette();
    p.setColor(QPalette::Window, color);
    view->setPalette(p);
    view->setAutoFillBackground(color.alpha() > 0);
}

// The text field of a search bar on `color`, its text in the theme's text colour.
inline void setFieldColor(QWidget *field, const QColor &color)
{
    if (!field)
        return;
    QPalette p = field->palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Text, themeColor(QlTheme::Role::Text));
    field->setPalette(p);
}

inline bool insideView(const QObject *object, const QWidget *view)
{
    const auto *w = qobject_cast<const QWidget *>(object);
    return w && view && (w == view || view->isAncestorOf(w));
}

// The application's settings, so tests keep theirs apart.
inline UserDefaults *settings()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

// `from`'s bounds in the coordinates of `to` (empty without either).
inline QRect rectIn(const QWidget *from, const QWidget *to)
{
    if (!from || !to)
        return {};
    return QRect(to->mapFromGlobal(from->mapToGlobal(QPoint(0, 0))), from->size());
}

// A focus id of this form is a search focus; the query follows.
// The application's own typeface at a size (a font without a family falls back to a serif one).
inline QFont paneFont(double points)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    return f;
}

inline QString searchPrefix()
{
    return QStringLiteral("SEARCH:");
}

} // namespace nbpane
