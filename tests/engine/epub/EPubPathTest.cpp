// SPDX-License-Identifier: AGPL-3.0-or-later
// Hrefs from a book resolve below the book folder or are refused.
#include <engine/epub/EPubPath.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes a base folder and an href to epubResolveHref and compares the verdict, the path below the
// book folder and the fragment. The base is either empty or ends in a slash, and the href is read
// relative to it. Escapes and backslashes count in their decoded form when dot segments and
// absolute paths are judged, so a disguised climb is refused like a plain one.
struct HrefCase {
    const char *name;
    const char *base;
    const char *href;
    bool accepted;
    const char *relative;
    const char *fragment;
};

class BookHrefs : public testing::TestWithParam<HrefCase> {};

TEST_P(BookHrefs, ResolveInsideTheBookOrAreRefused)
{
    const HrefCase &c = GetParam();
    EPubBookPath out;
    ASSERT_EQ(epubResolveHref(c.base, c.href, &out), c.accepted);
    // The output is compared only after success; the empty strings in refused rows are
    // placeholders.
    if (c.accepted) {
        EXPECT_EQ(out.relative, c.relative);
        EXPECT_EQ(out.fragment, c.fragment);
    }
}

// From "OEBPS/", one ".." uses up the base and gives "cover.jpg"; a second would leave the book.
// In "100%.xhtml" no two hex digits follow the percent sign, so it stays as text. The bytes C0 AF
// are an overlong spelling of a slash, which UTF-8 forbids. A fragment keeps its '#', but an href
// with nothing else names no file, and ".." alone names a folder.
INSTANTIATE_TEST_SUITE_P(EPub, BookHrefs, testing::Values(
    HrefCase{"plain", "OEBPS/", "text/ch1.xhtml", true, "OEBPS/text/ch1.xhtml", ""},
    HrefCase{"noBase", "", "ch1.xhtml", true, "ch1.xhtml", ""},
    HrefCase{"fragmentKept", "OEBPS/", "ch1.xhtml#sec2", true, "OEBPS/ch1.xhtml", "#sec2"},
    HrefCase{"backslashes", "OEBPS/", "text\\ch1.xhtml", true, "OEBPS/text/ch1.xhtml", ""},
    HrefCase{"escapedSpace", "OEBPS/", "chapter%201.xhtml", true, "OEBPS/chapter 1.xhtml", ""},
    HrefCase{"dotSegments", "OEBPS/", "./text/../img/a.png", true, "OEBPS/img/a.png", ""},
    HrefCase{"upToBookRoot", "OEBPS/", "../cover.jpg", true, "cover.jpg", ""},
    HrefCase{"malformedEscapeKept", "", "100%.xhtml", true, "100%.xhtml", ""},
    HrefCase{"climbsOut", "OEBPS/", "../../etc/passwd", false, "", ""},
    HrefCase{"escapedDotsClimbOut", "OEBPS/", "%2e%2e/%2e%2e/etc/passwd", false, "", ""},
    HrefCase{"escapedBackslashesClimbOut", "OEBPS/", "..%5c..%5cetc%5cpasswd", false, "", ""},
    HrefCase{"backslashesClimbOut", "", "..\\secret", false, "", ""},
    HrefCase{"absolute", "OEBPS/", "/etc/passwd", false, "", ""},
    HrefCase{"escapedAbsolute", "OEBPS/", "%2fetc%2fpasswd", false, "", ""},
    HrefCase{"embeddedNul", "OEBPS/", "a.xhtml%00.png", false, "", ""},
    HrefCase{"escapedUtf8", "OEBPS/", "%E4%B8%AD.xhtml", true, "OEBPS/\xE4\xB8\xAD.xhtml", ""},
    // Not UTF-8: the file layer would stop at the bad byte and open a different file.
    HrefCase{"invalidEscapedByte", "OEBPS/", "ch%FF1.xhtml", false, "", ""},
    HrefCase{"invalidRawByte", "OEBPS/", "ch\xFF" "1.xhtml", false, "", ""},
    HrefCase{"cutSequence", "OEBPS/", "%E4%B8.xhtml", false, "", ""},
    HrefCase{"overlongSlash", "OEBPS/", "a%C0%AFb.xhtml", false, "", ""},
    HrefCase{"invalidFragment", "OEBPS/", "a.xhtml#\xC3", false, "", ""},
    HrefCase{"onlyFragment", "OEBPS/", "#top", false, "", ""},
    HrefCase{"empty", "OEBPS/", "", false, "", ""},
    HrefCase{"resolvesToTheFolderItself", "OEBPS/", "..", false, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
