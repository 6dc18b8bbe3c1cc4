// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RowMetrics.h"

#include "DigestTableView.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QFont fontNamed(const QString &name, double size)
{
    // Every row bound and every level measured asks for the same few fonts, and making a font
    // from a family name is most of what the measures cost: the last few are kept, per thread
    // since fonts are not shared across threads. A font takes the screen's resolution when
    // made, so one made at another resolution is not taken again.
    struct Made
    {
        QString name;
        double size;
        qreal dpi;
        QFont font;
    };
    thread_local std::vector<Made> made;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 0;
    for (const Made &m : made) {
        if (m.size == size && m.dpi == dpi && m.name == name)
            return m.font;
    }
    QFont f(QlTheme::installedFamily(name));
    f.setPointSizeF(size);
    if (made.size() >= 8)
        made.erase(made.begin());
    made.push_back({name, size, dpi, f});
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
