// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Decibels to meter values (0…1) by a table computed once: entry i stands for i × resolution
// decibels, where resolution = minimum / (entries − 1), and holds
// ((10^(dB / 20) − a) / (1 − a))^(1 / root) with a = 10^(minimum / 20), so the meter's scale
// runs from the minimum (0) to 0 dB (1). A lookup is one multiplication and one index.

#include <vector>

class MeterTable
{
public:
    // minDecibels must be negative; otherwise a message is logged and no table is built
    // (every lookup then answers 0).
    MeterTable(float minDecibels = -80.0f, int tableSize = 400, float root = 2.0f);

    float valueAt(float decibels) const;

    float minDecibels() const { return m_minDecibels; }
    float decibelResolution() const { return m_decibelResolution; }
    float scaleFactor() const { return m_scaleFactor; }
    const std::vector<float> &table() const { return m_table; }

private:
    float m_minDecibels;
    float m_decibelResolution;
    float m_scaleFactor;
    std::vector<float> m_table;
};
