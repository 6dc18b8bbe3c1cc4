// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Decibels to meter levels (0…1) by a table computed once: entry i stands for
// i × decibelsPerEntry decibels, where decibelsPerEntry = minimum / (entries − 1), and holds
// ((10^(dB / 20) − a) / (1 − a))^(1 / root) with a = 10^(minimum / 20), so the meter's scale
// runs from the minimum (0) to 0 dB (1). A lookup is one multiplication and one index.

#include <vector>

class MeterTable
{
public:
    // minimumDecibels must be negative; otherwise a message is logged and no table is built
    // (every lookup then answers 0).
    MeterTable(float minimumDecibels = -80.0f, int tableSize = 400, float root = 2.0f);

    float levelForDecibels(float decibels) const;

    float minimumDecibels() const { return m_minimumDecibels; }
    float decibelsPerEntry() const { return m_decibelsPerEntry; }
    float entriesPerDecibel() const { return m_entriesPerDecibel; }
    const std::vector<float> &levels() const { return m_levels; }

private:
    float m_minimumDecibels;
    float m_decibelsPerEntry;
    float m_entriesPerDecibel;
    std::vector<float> m_levels;
};
