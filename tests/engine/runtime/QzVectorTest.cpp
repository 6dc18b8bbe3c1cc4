// SPDX-License-Identifier: AGPL-3.0-or-later
// Growth, insertion, removal and search of the pointer vector.
#include <engine/runtime/qzvector.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

void *item(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

intptr_t value(void *p)
{
    return reinterpret_cast<intptr_t>(p);
}

int compareValues(const void *element, const void *key)
{
    const intptr_t a = value(const_cast<void *>(element));
    const intptr_t b = value(const_cast<void *>(key));
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::vector<intptr_t> contents(const qzvector *v)
{
    std::vector<intptr_t> out;
    for (int i = 0; i < qzvector_size(v); ++i)
        out.push_back(value(qzvector_at(v, i)));
    return out;
}

struct Vector : testing::Test
{
    qzvector *v = qzvector_create();
    ~Vector() override { qzvector_destroy(v); }
};

TEST_F(Vector, GrowsToEightThenTwiceThePlusTwo)
{
    EXPECT_EQ(qzvector_capacity(v), 0);
    EXPECT_EQ(qzvector_getbuffer(v), nullptr);
    qzvector_push_back(v, item(1));
    EXPECT_EQ(qzvector_capacity(v), 8);
    for (int i = 2; i <= 8; ++i)
        qzvector_push_back(v, item(i));
    EXPECT_EQ(qzvector_capacity(v), 8);
    qzvector_push_back(v, item(9));
    EXPECT_EQ(qzvector_capacity(v), 18);
    EXPECT_EQ(contents(v), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Vector, InsertAndRemoveMoveTheTail)
{
    for (int i = 1; i <= 4; ++i)
        qzvector_push_back(v, item(i));
    EXPECT_EQ(qzvector_insert_before(v, 1, item(9)), 4);
    EXPECT_EQ(contents(v), (std::vector<intptr_t>{1, 9, 2, 3, 4}));
    EXPECT_EQ(value(qzvector_remove_at(v, 0)), 1);
    EXPECT_EQ(value(qzvector_remove_at(v, 3)), 4);
    EXPECT_EQ(contents(v), (std::vector<intptr_t>{9, 2, 3}));
    qzvector_set_at(v, 1, item(7));
    EXPECT_EQ(contents(v), (std::vector<intptr_t>{9, 7, 3}));
}

TEST_F(Vector, FindReturnsSizeWhenAbsent)
{
    qzvector_push_back(v, item(5));
    qzvector_push_back(v, item(6));
    EXPECT_EQ(qzvector_find(v, item(6)), 1);
    EXPECT_EQ(qzvector_find(v, item(7)), 2);
    EXPECT_EQ(qzvector_find(nullptr, item(7)), 0);
    EXPECT_EQ(qzvector_size(nullptr), 0);
}

TEST_F(Vector, SortedInsertKeepsOrderWithoutDuplicates)
{
    for (intptr_t x : {5, 1, 9, 3, 7, 2, 8, 6, 4, 0})
        EXPECT_GE(qzvector_insert(v, item(x), compareValues), 0);
    EXPECT_EQ(qzvector_insert(v, item(5), compareValues), -1);
    EXPECT_EQ(contents(v), (std::vector<intptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(qzvector_binsearch(v, item(7), compareValues), 7);
    EXPECT_EQ(qzvector_binsearch(v, item(11), compareValues), -1);
    EXPECT_EQ(qzvector_binsearch(nullptr, item(1), compareValues), -1);
}

TEST_F(Vector, ReserveResizeAndClear)
{
    qzvector_reserve(v, 20);
    EXPECT_EQ(qzvector_capacity(v), 20);
    qzvector_reserve(v, 5);
    EXPECT_EQ(qzvector_capacity(v), 20);
    qzvector_resize(v, 3);
    EXPECT_EQ(qzvector_size(v), 3);
    qzvector_resize(v, 1);
    EXPECT_EQ(qzvector_capacity(v), 20);
    qzvector_resize(v, 25);
    EXPECT_EQ(qzvector_capacity(v), 25);
    qzvector_clear(v);
    EXPECT_EQ(qzvector_size(v), 0);
    EXPECT_EQ(qzvector_capacity(v), 0);
    EXPECT_EQ(qzvector_getbuffer(v), nullptr);
    qzvector_destroy(nullptr);
}

} // namespace
