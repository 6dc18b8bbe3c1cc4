// SPDX-License-Identifier: AGPL-3.0-or-later
// The bounded memo: each key worked out once while kept, never more kept than its limit.
#include <platform/foundation/BoundedMemo.h>

#include <QString>

#include <gtest/gtest.h>

TEST(BoundedMemo, AKeptKeyIsNotWorkedOutAgainAndAFullMemoStartsAfresh)
{
    BoundedMemo<QString, int> memo(3);
    int made = 0;
    const auto ask = [&](const QString &key) {
        return memo.value(key, [&] {
            ++made;
            return int(key.size()) * 10 + made;
        });
    };
    const struct
    {
        const char *key;
        int answer, made, kept;
    } steps[] = {
        {"a", 11, 1, 1},    {"bb", 22, 2, 2},   {"a", 11, 2, 2},
        {"ccc", 33, 3, 3},  {"bb", 22, 3, 3}, // full, all kept
        {"dddd", 44, 4, 1},                   // a fourth key: the memo starts again with it alone
        {"a", 15, 5, 2},    {"dddd", 44, 5, 2},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(ask(QString::fromLatin1(s.key)), s.answer) << s.key;
        EXPECT_EQ(made, s.made) << s.key;
        EXPECT_EQ(memo.size(), s.kept) << s.key;
    }
}
