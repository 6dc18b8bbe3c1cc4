// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TopicGridLayout.h"

#include <algorithm>
#include <cmath>

namespace topicgrid {

// Works out cell size, insets, spacing and column count from the available width; rowCount and
// columnX then rely on those metrics, and columnX needs the same width again.
Metrics metrics(double width, bool listMode, bool phone)
{
    Metrics m;
    if (listMode) {
        // Rows at most 800 wide, centred, until half the width is wider.
        double extra = width - 60 > 800 ? width - 860 : 0;
        // Takes over above a width of 1720: at 2000, extra drops from 1140 to 1000 and the row
        // becomes 940 wide.
        if (width > 0 && extra / width > 0.5)
            extra = width / 2;
        m.item = QSizeF(std::max(0.0, width - 60 - extra), 60);
        m.insets = QMarginsF(extra / 2, 0, extra / 2, 0);
        m.lineSpacing = 0;
        m.itemSpacing = 30;
        m.columns = 1;
        m.rowHeight = 60;
        return m;
    }
    m.item = phone ? QSizeF(120, 160) : QSizeF(160, 200);
    m.insets = QMarginsF(30, 30, 30, 30);
    m.lineSpacing = 20;
    m.itemSpacing = 20;
    const double usable = width - m.insets.left() - m.insets.right();
    // The last column needs no spacing after it, hence the added one: 800 wide leaves 740, and 760
    // / 180 gives 4 columns.
    m.columns = std::max(1, int(std::floor((usable + m.itemSpacing) / (m.item.width() + m.itemSpacing))));
    m.rowHeight = m.item.height() + m.lineSpacing;
    return m;
}

int rowCount(int count, const Metrics &m)
{
    if (count <= 0)
        return 0;
    // Rounds up: 9 items in 4 columns take 3 rows.
    return (count + m.columns - 1) / m.columns;
}

double columnX(int column, double width, const Metrics &m)
{
    if (m.columns <= 1)
        return m.insets.left();
    const double usable = width - m.insets.left() - m.insets.right();
    // Spreads leftover width between the columns.
    const double gap = std::max(m.itemSpacing, (usable - m.columns * m.item.width()) / (m.columns - 1));
    return m.insets.left() + column * (m.item.width() + gap);
}

QSizeF pictureSize(const QSizeF &item)
{
    return QSizeF(item.width() - 20, item.height() - 80);
}

} // namespace topicgrid
