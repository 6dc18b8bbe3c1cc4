// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RowMetrics.h"

#include "DigestTableView.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <algorithm>
#include <cmath>

namespace {

QFont fontNamed(const QString &name, double size)
{
    QFont f(QlTheme::installedFamily(name));
    f.setPointSizeF(size);
    return f;
}

} // namespace

double RowMetrics::levelWidth(int level, double listWidth)
{
    if (level <= 0)
        return 0;
    double band = listWidth <= 375 ? 20 : 30;
    double sum = 0;
    for (int i = 0; i < std::min(level, 10); ++i) {
        sum += band;
        band = std::floor(band * 7 / 8);
    }
    return sum;
}

RowMetrics RowMetrics::fromSettings(double rowWidth, double indent)
{
    RowMetrics m;
    m.rowWidth = rowWidth;
    m.indent = indent;
    const AppDelegate *app = AppDelegate::sharedInstance();
    const double base = app ? app->baseFontSize() : 15;
    const QString title = app ? app->titleFontName() : QStringLiteral("Helvetica");
    const QString comment = app ? app->commentFontName() : QStringLiteral("Helvetica");
    const QString excerpt = app ? app->highlightFontName() : QStringLiteral("AvenirNext-Regular");
    m.titleFont = fontNamed(title, base + 2);
    m.highlightFont = fontNamed(excerpt, base + 1);
    m.commentFont = fontNamed(comment, base + 1);
    m.questionFont = fontNamed(title, base);
    m.uppercaseTitles = app ? app->uppercaseTitle() : true;
    return m;
}

RowMetrics RowMetrics::forList(const DigestTableView *list, int level)
{
    const double width = list ? list->viewport()->width() : 500;
    RowMetrics m = fromSettings(width, levelWidth(level, width));
    if (list) {
        m.deckMode = list->deckMode();
        m.maskMode = list->maskMode;
        m.emphasisAsCloze = list->emphasisAsCloze;
        m.disableEdit = list->disableEdit;
        m.sorted = list->sortType > 0;
    }
    return m;
}
