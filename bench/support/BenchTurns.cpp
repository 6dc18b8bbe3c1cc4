// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BenchTurns.h"

#include <algorithm>

namespace benchtime {

// Keeps three parallel lists, one entry per turn, and reduces them to medians and extreme ratios.
// Sorting works on a copy, so the lists stay in turn order.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Turns::add(double operationMs, double rawMs)
{
    m_operations.push_back(operationMs);
    m_raws.push_back(rawMs);
    // 30 ms against 20 ms stores 1.5; the test avoids dividing by zero.
    m_pairs.push_back(rawMs > 0 ? operationMs / rawMs : 0);
}

double Turns::operationMedian() const
{
    return median(m_operations);
}

double Turns::rawMedian() const
{
    return median(m_raws);
}

double Turns::lowPair() const
{
    return m_pairs.empty() ? 0 : *std::min_element(m_pairs.begin(), m_pairs.end());
}

double Turns::highPair() const
{
    return m_pairs.empty() ? 0 : *std::max_element(m_pairs.begin(), m_pairs.end());
}

double Turns::pairMedian() const
{
    return median(m_pairs);
}

} // namespace benchtime
