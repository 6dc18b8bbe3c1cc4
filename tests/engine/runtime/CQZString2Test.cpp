// SPDX-License-Identifier: AGPL-3.0-or-later
// Copy-on-write sharing of CQZString2 blocks, its editing operations, and length-prefixed
// strings.
#include <engine/runtime/CQZBSTR2.h>
#include <engine/runtime/CQZString2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::u16string text(const CQZString2 &s)
{
    return std::u16string(s.c_str(), static_cast<size_t>(s.GetLength()));
}

TEST(CQZString2Sharing, CopyThenWriteLeavesTheSourceAlone)
{
    CQZString2 source(u"hello");
    EXPECT_EQ(source.RefCount(), 1);
    {
        CQZString2 copy = source;
        EXPECT_EQ(copy.c_str(), source.c_str());   // one block
        EXPECT_EQ(source.RefCount(), 2);
        copy.SetAt(0, u'j');
        EXPECT_EQ(text(copy), u"jello");
        EXPECT_EQ(text(source), u"hello");
        EXPECT_EQ(source.RefCount(), 1);
        EXPECT_EQ(copy.RefCount(), 1);
    }
    EXPECT_EQ(source.RefCount(), 1);
}

TEST(CQZString2Sharing, AssignmentSharesAndSelfAssignmentIsHarmless)
{
    CQZString2 a(u"one");
    CQZString2 b(u"two");
    b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.RefCount(), 2);
    CQZString2 &alias = b;
    b = alias;
    EXPECT_EQ(a.RefCount(), 2);
    b += u'!';
    EXPECT_EQ(text(a), u"one");
    EXPECT_EQ(text(b), u"one!");
}

TEST(CQZString2Sharing, EmptyStringsUseTheSharedEmptyBlock)
{
    CQZString2 a;
    CQZString2 b(static_cast<const char16_t *>(nullptr));
    CQZString2 c(u'x', 0);
    EXPECT_TRUE(a.UsesEmptyBlock());
    EXPECT_TRUE(b.UsesEmptyBlock());
    EXPECT_TRUE(c.UsesEmptyBlock());
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.c_str()[0], 0);
    CQZString2 d = a;
    d.MakeUpper();
    d.TrimLeft();
    EXPECT_TRUE(d.UsesEmptyBlock());
    d += u"z";
    EXPECT_FALSE(d.UsesEmptyBlock());
    EXPECT_EQ(a.c_str()[0], 0);   // never written through
}

TEST(CQZString2Sharing, LockedBlocksAreCopiedNotShared)
{
    CQZString2 a(u"locked");
    char16_t *buffer = a.LockBuffer();
    EXPECT_EQ(a.RefCount(), -1);
    CQZString2 b = a;
    EXPECT_NE(b.c_str(), a.c_str());
    buffer[0] = u'L';
    EXPECT_EQ(text(a), u"Locked");
    EXPECT_EQ(text(b), u"locked");
    CQZString2 c;
    c = a;
    EXPECT_NE(c.c_str(), a.c_str());
    a.Empty();   // a locked block keeps its buffer
    EXPECT_EQ(a.c_str(), buffer);
    EXPECT_EQ(a.GetLength(), 0);
    a.UnlockBuffer();
    EXPECT_EQ(a.RefCount(), 1);
}

TEST(CQZString2Sharing, WholeStringExtractionShares)
{
    CQZString2 s(u"abcde");
    CQZString2 all = s.Mid(0, 5);
    EXPECT_EQ(all.c_str(), s.c_str());
    CQZString2 left = s.Left(99);
    EXPECT_EQ(left.c_str(), s.c_str());
    EXPECT_EQ(s.RefCount(), 3);
}

TEST(CQZString2, ConstructionFromGbkText)
{
    CQZString2 s("a\xB0\xA1z");
    EXPECT_EQ(text(s), u"a\u554Az");
    CQZString2 none(static_cast<const char *>(nullptr));
    EXPECT_TRUE(none.IsEmpty());
    CQZString2 t;
    t = "\xA1\xA4";
    EXPECT_EQ(text(t), u"\u00B7");
}

TEST(CQZString2, Concatenation)
{
    const CQZString2 a(u"ab");
    const CQZString2 b(u"cd");
    EXPECT_EQ(text(a + b), u"abcd");
    EXPECT_EQ(text(a + u"x"), u"abx");
    EXPECT_EQ(text(u"x" + a), u"xab");
    EXPECT_EQ(text(a + u'!'), u"ab!");
    EXPECT_EQ(text(u'!' + a), u"!ab");
    CQZString2 s = a;
    s += s;   // appending itself
    EXPECT_EQ(text(s), u"abab");
    s += s.c_str() + 2;   // a pointer into its own block
    EXPECT_EQ(text(s), u"ababab");
    EXPECT_EQ(text(a), u"ab");
}

struct EditCase
{
    const char *name;
    std::u16string before;
    std::u16string after;
    int result;
    int (*edit)(CQZString2 &);
};

class CQZString2Edit : public testing::TestWithParam<EditCase> {};

TEST_P(CQZString2Edit, TextAndResult)
{
    const EditCase &c = GetParam();
    CQZString2 s(c.before.c_str());
    const CQZString2 shared = s;   // every edit must leave a sharing copy alone
    EXPECT_EQ(c.edit(s), c.result);
    EXPECT_EQ(text(s), c.after);
    EXPECT_EQ(text(shared), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    CQZString2, CQZString2Edit,
    testing::Values(
        EditCase{"insertUnitClamped", u"abc", u"abcZ", 4,
                 [](CQZString2 &s) { return s.Insert(99, u'Z'); }},
        EditCase{"insertStringAtStart", u"abc", u"XYabc", 5,
                 [](CQZString2 &s) { return s.Insert(-4, u"XY"); }},
        EditCase{"insertEmpty", u"abc", u"abc", 3,
                 [](CQZString2 &s) { return s.Insert(1, u""); }},
        EditCase{"deleteNegativeIndex", u"abcde", u"cde", 5,
                 [](CQZString2 &s) { return s.Delete(-3, 2); }},
        EditCase{"deletePastEnd", u"abcde", u"ab", 5,
                 [](CQZString2 &s) { return s.Delete(2, 100); }},
        EditCase{"deleteNothing", u"abcde", u"abcde", 5,
                 [](CQZString2 &s) { return s.Delete(5, 1); }},
        EditCase{"replaceUnits", u"a.b.c", u"a-b-c", 2,
                 [](CQZString2 &s) { return s.Replace(u'.', u'-'); }},
        EditCase{"replaceGrows", u"xabyab", u"xabcyabc", 2,
                 [](CQZString2 &s) { return s.Replace(u"ab", u"abc"); }},
        EditCase{"replaceShrinks", u"aaaa", u"bb", 2,
                 [](CQZString2 &s) { return s.Replace(u"aa", u"b"); }},
        EditCase{"replaceWithNull", u"a--b", u"ab", 1,
                 [](CQZString2 &s) { return s.Replace(u"--", nullptr); }},
        EditCase{"replaceEmptyOld", u"ab", u"ab", 0,
                 [](CQZString2 &s) { return s.Replace(u"", u"x"); }},
        EditCase{"removeUnit", u"banana", u"bnn", 3,
                 [](CQZString2 &s) { return s.Remove(u'a'); }},
        EditCase{"makeUpper", u"abC1\u00E9", u"ABC1\u00E9", 0,
                 [](CQZString2 &s) { s.MakeUpper(); return 0; }},
        EditCase{"makeLower", u"ABc1", u"abc1", 0,
                 [](CQZString2 &s) { s.MakeLower(); return 0; }},
        EditCase{"makeReverse", u"abc", u"cba", 0,
                 [](CQZString2 &s) { s.MakeReverse(); return 0; }},
        EditCase{"trimLeft", u" \t\nab ", u"ab ", 0,
                 [](CQZString2 &s) { s.TrimLeft(); return 0; }},
        EditCase{"trimRightAllSpaces", u"   ", u"", 0,
                 [](CQZString2 &s) { s.TrimRight(); return 0; }},
        EditCase{"setAtOutOfRangeIgnored", u"ab", u"ab", 0,
                 [](CQZString2 &s) { s.SetAt(2, u'x'); return 0; }},
        EditCase{"empty", u"ab", u"", 0, [](CQZString2 &s) { s.Empty(); return 0; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CQZString2, ReplaceFindsPastEmbeddedZeros)
{
    CQZString2 s;
    char16_t *buf = s.GetBufferSetLength(5);
    const char16_t raw[] = {u'a', u'b', 0, u'a', u'b'};
    std::memcpy(buf, raw, sizeof raw);
    EXPECT_EQ(s.Replace(u"ab", u"x"), 2);
    EXPECT_EQ(text(s), std::u16string(u"x\0x", 3));
}

TEST(CQZString2, ExtractionAndSearch)
{
    const CQZString2 s(u"abcde");
    EXPECT_EQ(text(s.Mid(2, 100)), u"cde");
    EXPECT_EQ(text(s.Mid(-1, 2)), u"ab");
    EXPECT_EQ(text(s.Mid(9)), u"");
    EXPECT_EQ(text(s.Left(2)), u"ab");
    EXPECT_EQ(text(s.Right(2)), u"de");
    EXPECT_EQ(text(s.Right(-1)), u"");

    const CQZString2 t(u"abcabc");
    EXPECT_EQ(t.Find(u'c'), 2);
    EXPECT_EQ(t.Find(u'c', 3), 5);
    EXPECT_EQ(t.Find(u'c', 6), -1);
    EXPECT_EQ(t.Find(u"ca"), 2);
    EXPECT_EQ(t.Find(u"bc", 2), 4);
    EXPECT_EQ(t.Find(u"bc", 7), -1);
    EXPECT_EQ(t.Find(u"zz"), -1);
    EXPECT_EQ(t.ReverseFind(u'a'), 3);
    EXPECT_EQ(t.ReverseFind(u'z'), -1);
}

TEST(CQZString2, BufferAccess)
{
    CQZString2 s(u"ab");
    const CQZString2 shared = s;
    char16_t *buf = s.GetBuffer(10);
    EXPECT_NE(buf, shared.c_str());   // made private before writing
    buf[2] = u'c';
    buf[3] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(text(s), u"abc");
    EXPECT_EQ(text(shared), u"ab");
    s.ReleaseBuffer(1);
    EXPECT_EQ(text(s), u"a");
    s.FreeExtra();
    EXPECT_EQ(text(s), u"a");
    s.GetBufferSetLength(3)[1] = u'z';
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.c_str()[1], u'z');
    EXPECT_EQ(s.c_str()[3], 0);
}

TEST(LengthPrefixedStrings, LengthAndContents)
{
    char16_t *s = QZ_AllocString(u"hello");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(QZ_StringLen(s), 5u);
    EXPECT_EQ(std::u16string(s), u"hello");
    QZ_FreeString(s);

    char16_t *z = QZ_AllocStringByteLen(5);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(QZ_StringLen(z), 3u);
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(z[i], 0);
    QZ_FreeString(z);

    EXPECT_EQ(QZ_AllocString(nullptr), nullptr);
    EXPECT_EQ(QZ_AllocStringLen(-1), nullptr);
    QZ_FreeString(nullptr);

    const CQZString2 text(u"sys");
    char16_t *sys = text.AllocSysString();
    EXPECT_EQ(QZ_StringLen(sys), 3u);
    EXPECT_EQ(std::u16string(sys), u"sys");
    QZ_FreeString(sys);
}

} // namespace

// A narrow string becomes its whole wide form in a length-prefixed string the caller frees.
struct NarrowCase
{
    const char *name;
    const char *narrow;
    std::u16string wide;
};
class CQZBSTR2Narrow : public testing::TestWithParam<NarrowCase> {};

TEST_P(CQZBSTR2Narrow, ConvertsTheWholeString)
{
    const NarrowCase &c = GetParam();
    CQZBSTR2 b(c.narrow);
    if (!c.narrow) {
        EXPECT_EQ(b.str, nullptr);
        return;
    }
    ASSERT_NE(b.str, nullptr);
    EXPECT_EQ(std::u16string(b.str), c.wide);
    EXPECT_EQ(QZ_StringLen(b.str), c.wide.size());
    QZ_FreeString(b.str);
}

INSTANTIATE_TEST_SUITE_P(CQZBSTR2, CQZBSTR2Narrow, testing::Values(
    NarrowCase{"null", nullptr, u""},
    NarrowCase{"empty", "", u""},
    NarrowCase{"ascii", "Page 12", u"Page 12"},
    NarrowCase{"gbk", "\xd6\xd0\xce\xc4 ok", u"\u4e2d\u6587 ok"},
    NarrowCase{"badByteKeepsTheRest", "a\x80z", u"a\ufffdz"}),
    [](const auto &info) { return std::string(info.param.name); });
