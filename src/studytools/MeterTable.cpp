// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MeterTable.h"

#include <QDebug>

#include <cmath>

MeterTable::MeterTable(float minDecibels, int tableSize, float root)
    : m_minDecibels(minDecibels)
    , m_decibelResolution(tableSize > 1 ? minDecibels / float(tableSize - 1) : minDecibels)
    , m_scaleFactor(1.0f / m_decibelResolution)
{
    if (minDecibels >= 0.0f || tableSize < 2) {
        qWarning("MeterTable inMinDecibels must be negative");
        return;
    }
    const double minAmp = std::pow(10.0, 0.05 * minDecibels);
    const double ampRange = 1.0 - minAmp;
    const double invAmpRange = 1.0 / ampRange;
    const double rroot = 1.0 / root;
    m_table.resize(size_t(tableSize));
    for (int i = 0; i < tableSize; ++i) {
        const double decibels = i * double(m_decibelResolution);
        const double amp = std::pow(10.0, 0.05 * decibels);
        const double adjAmp = (amp - minAmp) * invAmpRange;
        m_table[size_t(i)] = float(std::pow(std::max(adjAmp, 0.0), rroot));
    }
}

float MeterTable::valueAt(float decibels) const
{
    if (m_table.empty() || decibels < m_minDecibels)
        return 0.0f;
    if (decibels >= 0.0f)
        return 1.0f;
    const int index = int(decibels * m_scaleFactor);
    if (index < 0 || size_t(index) >= m_table.size())
        return 0.0f;
    return m_table[size_t(index)];
}
