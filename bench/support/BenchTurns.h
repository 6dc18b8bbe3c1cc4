// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An operation and its baseline timed in turns, once each a turn, as the in-turns lines of the
// benchmarks report them: the median of each side and the range of the turns' own ratios.

#include <cstddef>
#include <vector>

namespace benchtime {

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> v);

class Turns
{
public:
    // One turn, in milliseconds; a turn whose baseline took no time pairs as 0.
    void add(double operationMs, double rawMs);

    double operationMedian() const;
    double rawMedian() const;
    // The fastest and the slowest turn's operation/baseline.
    double lowPair() const;
    double highPair() const;
    // The middle turn's operation/baseline: a burst of load that slows one side of a few turns
    // moves it less than the ratio of the medians.
    double pairMedian() const;
    std::size_t turns() const { return m_pairs.size(); }

private:
    std::vector<double> m_operations, m_raws, m_pairs;
};

} // namespace benchtime
