// SPDX-License-Identifier: AGPL-3.0-or-later
// The runtime's quicksort against std::sort, its math entries and tick-based random numbers.
#include <engine/runtime/QzMath.h>

#include <engine/runtime/QzOs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

template<size_t Width>
struct Record
{
    uint32_t key;
    unsigned char payload[Width - 4];
};

template<size_t Width>
int compareRecords(const void *a, const void *b)
{
    const uint32_t x = static_cast<const Record<Width> *>(a)->key;
    const uint32_t y = static_cast<const Record<Width> *>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

template<size_t Width>
void checkSort(const std::vector<uint32_t> &keys)
{
    std::vector<Record<Width>> records(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        records[i].key = keys[i];
        std::memset(records[i].payload, static_cast<int>(keys[i] & 0xFF), Width - 4);
    }
    qz_qsort(records.data(), static_cast<uint32_t>(records.size()), Width,
             compareRecords<Width>);
    std::vector<uint32_t> expected = keys;
    std::sort(expected.begin(), expected.end());
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(records[i].key, expected[i]) << "width " << Width << " at " << i;
        // Whole records moved together.
        ASSERT_EQ(records[i].payload[Width - 5], static_cast<unsigned char>(expected[i] & 0xFF));
    }
}

struct SortCase
{
    const char *name;
    std::vector<uint32_t> keys;
};

std::vector<uint32_t> randomKeys(size_t n, uint32_t range, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t &k : v)
        k = gen() % range;
    return v;
}

class QuickSort : public testing::TestWithParam<SortCase> {};

TEST_P(QuickSort, MatchesStdSortForEveryWidth)
{
    checkSort<8>(GetParam().keys);
    checkSort<12>(GetParam().keys);
    checkSort<200>(GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Sorting, QuickSort,
    testing::Values(SortCase{"empty", {}}, SortCase{"one", {4}}, SortCase{"two", {9, 1}},
                    SortCase{"eightSelectionOnly", {5, 3, 8, 1, 9, 2, 7, 3}},
                    SortCase{"ninePartitions", {5, 3, 8, 1, 9, 2, 7, 3, 0}},
                    SortCase{"allEqual", std::vector<uint32_t>(500, 7)},
                    SortCase{"ascending", [] { std::vector<uint32_t> v(300);
                                               for (uint32_t i = 0; i < 300; ++i) v[i] = i;
                                               return v; }()},
                    SortCase{"descending", [] { std::vector<uint32_t> v(300);
                                                for (uint32_t i = 0; i < 300; ++i) v[i] = 300 - i;
                                                return v; }()},
                    SortCase{"manyDuplicates", randomKeys(2000, 5, 1)},
                    SortCase{"random", randomKeys(5000, 1000000, 2)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Sorting, ZeroWidthDoesNothing)
{
    int v[3] = {3, 2, 1};
    qz_qsort(v, 3, 0, [](const void *, const void *) { return 1; });
    EXPECT_EQ(v[0], 3);
}

TEST(Math, Entries)
{
    EXPECT_FLOAT_EQ(qz_sqrt(2.25f), 1.5f);
    EXPECT_DOUBLE_EQ(qz_pow(2.0, -2), 0.25);
    EXPECT_DOUBLE_EQ(qz_pow(3.0, 0), 1.0);
    EXPECT_DOUBLE_EQ(qz_pow(-2.0, 3), -8.0);
    EXPECT_EQ(qz_floor(-2.0), -2);
    EXPECT_EQ(qz_floor(-2.5), -3);
    EXPECT_EQ(qz_floor(2.7), 2);
    EXPECT_EQ(qz_floor(0.0), 0);
    EXPECT_EQ(qz_floor(1e20), INT32_MAX);
    EXPECT_TRUE(std::signbit(qz_fabs(-0.0)));
    EXPECT_DOUBLE_EQ(qz_fabs(-3.5), 3.5);
    EXPECT_EQ(qz_abs(-5), 5);
    EXPECT_EQ(qz_abs(INT64_MIN), INT64_MIN);
    EXPECT_DOUBLE_EQ(qz_atan2(1.0, 1.0), std::atan2(1.0, 1.0));
    EXPECT_DOUBLE_EQ(qz_cos(0.5), std::cos(0.5));
}

// The divisor cycles 4, 16, 256, 65536, 2: find where in the cycle the calls started, then
// every result lies between the ticks before and after divided by its divisor.
TEST(Random, TickDividedByACyclingDivisor)
{
    while (qz_GetTickCount() < 64) {}   // large enough to tell the divisors apart
    const int64_t before = qz_GetTickCount();
    int results[10];
    for (int &r : results)
        r = qz_rand();
    const int64_t after = qz_GetTickCount();
    const int cycle[5] = {4, 16, 256, 65536, 2};
    int phases = 0;
    for (int phase = 0; phase < 5; ++phase) {
        bool fits = true;
        for (int i = 0; i < 10; ++i) {
            const int d = cycle[(phase + i) % 5];
            fits = fits && results[i] >= before / d && results[i] <= after / d;
        }
        phases += fits;
    }
    EXPECT_EQ(phases, 1);
    qz_srand(42);   // does nothing
}

} // namespace
