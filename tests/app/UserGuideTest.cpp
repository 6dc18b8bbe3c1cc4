// SPDX-License-Identifier: AGPL-3.0-or-later
// The guide shown in Help ▸ User Guide: what the reader sees of the README's own text.
#include <app/UserGuideWindow.h>

#include <gtest/gtest.h>

namespace {

// The first field is printed when the case fails; the other two are the text put in and the exact
// text expected back.
struct GuideCase
{
    const char *what;
    const char *markdown;
    const char *shown;
};

class UserGuideText : public ::testing::TestWithParam<GuideCase>
{};

// Both sides are compared as UTF-8 strings, so a failure prints readable text with its line
// breaks.
TEST_P(UserGuideText, LeavesOutOnlyWhatIsNoText)
{
    const GuideCase &c = GetParam();
    EXPECT_EQ(UserGuideWindow::readableMarkdown(QString::fromUtf8(c.markdown)).toStdString(),
              c.shown)
        << c.what;
}

// A tag or comment that fills its line takes one line break with it: in the first case two breaks
// before the tag and one of the two after it remain, hence three. Inside a sentence just the
// comment goes and both spaces stay. Tests are named by index because the descriptions contain
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserGuideText,
    ::testing::Values(
        GuideCase{"the licence tag under the title", "# Title\n\nSPDX-License-Identifier: AGPL-3.0-or-later\n\nText.",
                  "# Title\n\n\nText."},
        GuideCase{"the licence tag in a comment", "<!-- SPDX-License-Identifier: MIT -->\n# Title",
                  "# Title"},
        GuideCase{"a comment over several lines", "A\n<!-- first\n\nsecond -->\nB", "A\nB"},
        GuideCase{"a comment inside a sentence", "one <!-- note --> two", "one  two"},
        GuideCase{"a code block keeps what it shows",
                  "```sh\n# SPDX-License-Identifier: MIT\n<!-- x -->\n```\nafter",
                  "```sh\n# SPDX-License-Identifier: MIT\n<!-- x -->\n```\nafter"},
        GuideCase{"the words in running text stay",
                  "Each file starts with an SPDX-License-Identifier: line.",
                  "Each file starts with an SPDX-License-Identifier: line."},
        GuideCase{"nothing to leave out", "## Heading\n\n- item", "## Heading\n\n- item"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

} // namespace
