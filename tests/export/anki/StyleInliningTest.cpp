// SPDX-License-Identifier: AGPL-3.0-or-later
#include <export/anki/CssStyleSheet.h>
#include <export/anki/StyleInlining.h>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace {

// Feeds HTML with embedded style sheets to stringByReplaceStyles and compares the whole output,
// then checks which selectors the sheet parser accepts and whether parallel calls agree. inlined()
// reports a failed conversion as a test failure and returns a null string, so a table loop goes on
// to its next case.
QString inlined(const QString &html)
{
    const Result<QString> r = stringByReplaceStyles(html);
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    return r.ok() ? *r : QString();
}

// Both HTML strings are read as UTF-8; what only labels a failure.
struct InlineCase
{
    const char *what;
    const char *html;
    const char *expected;
};

TEST(StyleInliningTest, RulesBecomeInlineStylesOfOneFragment)
{
    // Matching is exact, down to the newlines around the outer div. A repeated selector replaces
    // its whole earlier block, so margin:0 is lost when p{color:blue} follows. Different selectors
    // that match one element add up: p.n and * give a:1;c:3;. In the link case the parsed value
    // ?a=1&#38;b=2 has its reference turned into a plain ampersand before escaping, which gives
    // ?a=1&amp;b=2.
    const InlineCase cases[] = {
        {"no element children", "<html><body>  </body></html>", "\n<div/>\n"},
        {"empty input", "", "\n<div/>\n"},
        {"class rule", "<style>.red{color:red}</style><p class=\"red\">a</p><p>b</p>",
         "\n<div><p style=\"color:red;\">a</p><p>b</p></div>\n"},
        {"class attributes always go", "<p class=\"x\"><span class=\"y\">a</span></p>",
         "\n<div><p><span>a</span></p></div>\n"},
        {"repeated selector: the later block wins",
         "<style>p{color:red;margin:0} p{color:blue}</style><p>a</p>",
         "\n<div><p style=\"color:blue;\">a</p></div>\n"},
        {"inlined style replaces the own one in its place",
         "<style>p{color:red}</style><p style=\"color:green\" id=\"k\">a</p>",
         "\n<div><p style=\"color:red;\" id=\"k\">a</p></div>\n"},
        {"unmatched element keeps its own style",
         "<style>p{color:red}</style><span style=\"color:green\">a</span>",
         "\n<div><span style=\"color:green\">a</span></div>\n"},
        {"text directly in the body is dropped", "loose<p>kept</p>tail",
         "\n<div><p>kept</p></div>\n"},
        {"escaping and the empty form", "<p>a &amp; b &lt; c</p><p id=\"e\"></p><br>",
         "\n<div><p>a &amp; b &lt; c</p><p id=\"e\"/><br/></div>\n"},
        {"comments are dropped", "<p>a<!-- hidden -->b</p>", "\n<div><p>ab</p></div>\n"},
        {"media, descendant and grouped rules change nothing",
         "<style>@media print{p{color:red}} div p{color:red} p,span{color:red}</style><p>a</p>",
         "\n<div><p>a</p></div>\n"},
        {"compound, id and universal selectors",
         "<style>p.n{a:1} span#x{b:2} *{c:3}</style><p class=\"n\">t</p><span id=\"x\">u</span>",
         "\n<div><p style=\"a:1;c:3;\">t</p><span id=\"x\" style=\"b:2;c:3;\">u</span></div>\n"},
        {"important is dropped, comments in the sheet ignored",
         "<style>/* x */ p { color : red !important ; }</style><p>a</p>",
         "\n<div><p style=\"color:red;\">a</p></div>\n"},
        {"charset and import statements", "<style>@charset \"utf-8\"; @import url(a.css); b{x:y}</style><b>a</b>",
         "\n<div><b style=\"x:y;\">a</b></div>\n"},
        {"attribute escaping and the ampersand reference",
         "<a href=\"?a=1&amp;#38;b=2\" title='say \"hi\"'>x</a>",
         "\n<div><a href=\"?a=1&amp;b=2\" title=\"say &quot;hi&quot;\">x</a></div>\n"},
    };
    for (const InlineCase &c : cases)
        EXPECT_EQ(inlined(QString::fromUtf8(c.html)), QString::fromUtf8(c.expected)) << c.what;
}

TEST(StyleInliningTest, OnlySimpleSelectorsAreAccepted)
{
    // Simple means one element or *, classes and an id with nothing between them; combinators,
    // groups, pseudo-classes, attribute tests, an empty string and a trailing dot are refused.
    const struct
    {
        const char *selector;
        bool simple;
    } cases[] = {{"p", true},        {".a", true},       {"#i", true},       {"*", true},
                 {"p.a.b#c", true},  {"", false},        {"p span", false},  {"p>span", false},
                 {"p,span", false},  {"a:hover", false}, {"a[href]", false}, {"p.", false},
                 {"p + q", false},   {"p~q", false}};
    for (const auto &c : cases)
        EXPECT_EQ(CssStyleSheet::parseSimpleSelector(QString::fromLatin1(c.selector), nullptr),
                  c.simple)
            << c.selector;
}

TEST(StyleInliningTest, CallsOnSeveralThreadsAgree)
{
    const QString html = QStringLiteral(
        "<style>.a{color:red} p{margin:0}</style><p class=\"a\">one</p><div><p>two</p></div>");
    // Computed before any thread starts, so it is the single-threaded reference. The threads only
    // read it and html.
    const QString expected = inlined(html);
    std::atomic<int> mismatches{0};
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&] {
            for (int i = 0; i < 200; ++i) {
                // Mismatches go into an atomic counter, since four threads make 200 calls each and
                // may increment it at the same time.
                const Result<QString> r = stringByReplaceStyles(html);
                if (!r.ok() || *r != expected)
                    ++mismatches;
            }
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        // A QThread must not be destroyed while it runs, and the lambdas hold references to locals
        // of this test, so each thread is waited for before it is deleted.
        t->wait();
        delete t;
    }
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
