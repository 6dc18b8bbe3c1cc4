// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MeterTable.h"

#include <QDebug>

#include <cmath>

MeterTable::MeterTable(float minimumDecibels, int tableSize, float root)
    : m_minimumDecibels(minimumDecibels)
    , m_decibelsPerEntry(tableSize > 1 ? minimumDecibels / float(tableSize - 1) : minimumDecibels)
    , m_entriesPerDecibel(1.0f / m_decibelsPerEntry)
{
    if (minimumDecibels >= 0.0f || tableSize < 2) {
        qWarning("MeterTable inMinDecibels must be negative");
        return;
    }
    const double minAmp = std::pow(10.0, 0.05 * minimumDecibels);
    const double invRange = 1.0 / (1.0 - minAmp);
    const double invRoot = 1.0 / root;
    m_levels.resize(size_t(tableSize));
    for (int i = 0; i < tableSize; ++i) {
        // The entry's level in single precision, as the lookup's index is computed; the last
        // entry is the minimum itself, which the product misses by a rounding, so silence
        // reads exactly 0.
        const float decibels = i == tableSize - 1 ? minimumDecibels : float(i) * m_decibelsPerEntry;
        const double amp = std::pow(10.0, 0.05 * double(decibels));
        m_levels[size_t(i)] = float(std::pow(std::max((amp - minAmp) * invRange, 0.0), invRoot));
    }
}

float MeterTable::levelForDecibels(float decibels) const
{
    if (m_levels.empty() || decibels < m_minimumDecibels)
        return 0.0f;
    if (decibels >= 0.0f)
        return 1.0f;
    const int index = int(decibels * m_entriesPerDecibel);
    if (index < 0 || size_t(index) >= m_levels.size())
        return 0.0f;
    return m_levels[size_t(index)];
}
