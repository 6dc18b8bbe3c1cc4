// SPDX-License-Identifier: AGPL-3.0-or-later
// Shared main of the benchmark programs. Every figure is read beside a baseline measured in
// the same run: a benchmark named "X_raw" (or, where the baseline is the same operation in an
// easier state, "X_saved" or "X_warm") is the baseline of every other "X_<kind>", and the reporter prints
// "X  kind/raw 1.38" after the usual table, so a ratio survives a noisy or slower machine.
// With repetitions, each side is the median of its runs and the range of the runs follows.
#include "BenchRunEnd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::function<void()>> &runEnd()
{
    static std::vector<std::function<void()>> teardowns;
    return teardowns;
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            // Strip arguments ("/100000") so X_raw/100 pairs with X_store/100 by base name.
            std::string args;
            if (auto slash = name.find('/'); slash != std::string::npos) {
                args = name.substr(slash);
                name = name.substr(0, slash);
            }
            const auto us = name.rfind('_');
            if (us == std::string::npos)
                continue;
            m_times[name.substr(0, us) + args][name.substr(us + 1)].push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto &[base, kinds] : m_times) {
            auto raw = kinds.find("raw");
            for (const char *easier : {"saved", "warm"}) {
                if (raw == kinds.end())
                    raw = kinds.find(easier);
            }
            if (raw == kinds.end())
                continue;
            const double rawTime = median(raw->second);
            if (rawTime <= 0)
                continue;
            for (const auto &[kind, times] : kinds) {
                if (kind == raw->first)
                    continue;
                if (!header) {
                    std::printf("\nRatios against the baseline measured in this run:\n");
                    header = true;
                }
                if (times.size() == 1 && raw->second.size() == 1) {
                    std::printf("%-48s %s/%s %.2f\n", base.c_str(), kind.c_str(), raw->first.c_str(),
                                times.front() / rawTime);
                    continue;
                }
                // The range pairs each side's fastest run with the other's slowest.
                const auto [kMin, kMax] = std::minmax_element(times.begin(), times.end());
                const auto [rMin, rMax] = std::minmax_element(raw->second.begin(), raw->second.end());
                std::printf("%-48s %s/%s %.2f (median of %zu and %zu runs; range %.2f-%.2f)\n", base.c_str(),
                            kind.c_str(), raw->first.c_str(), median(times) / rawTime, times.size(),
                            raw->second.size(), *kMin / *rMax, *kMax / *rMin);
            }
        }
        std::fflush(stdout);
    }

private:
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, std::map<std::string, std::vector<double>>> m_times;
};

} // namespace

void benchAtRunEnd(std::function<void()> teardown)
{
    runEnd().push_back(std::move(teardown));
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The last fixture made is the first taken apart, as statics would be.
    for (auto it = runEnd().rbegin(); it != runEnd().rend(); ++it)
        (*it)();
    runEnd().clear();
    benchmark::Shutdown();
    return 0;
}
