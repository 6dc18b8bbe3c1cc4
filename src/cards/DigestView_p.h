// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The web note page's HTML, shared by the page view and its tests.

#include <QColor>
#include <QString>

namespace digestpage {

struct PageLook
{
    int width = 0;
    QColor page = Qt::white;
    QColor text = Qt::black;
    QString fontSize = QStringLiteral("100%");
    QString lineHeight = QStringLiteral("140%");
    int sideMargin = 20;
    int padding = 20;
    bool compact = false;
    QString commentFont;
    QString styleSheet; // the notes' highlight style classes
};

// The page: template, style sheet and script, with no note content in it.
QString page(const PageLook &look);

} // namespace digestpage
