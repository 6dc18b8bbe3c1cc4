// SPDX-License-Identifier: AGPL-3.0-or-later
// The home web view's pages and links of our own scheme.
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <platform/store/Context.h>
#include <sharing/HomeWebPages.h>

using HomeWebPages::Link;

// The scheme and host must both match before the path is looked at, and a page that takes no
// argument must not carry one. The other host, plain http, the file address and the extra path
// part therefore all come back as None with an empty value.
TEST(HomeWebLinks, OnlyOurSchemeAndHostAreTaken)
{
    // The expected value is what follows the kind: the last path part for a book or friend, the
    // query for a search, nothing for the fixed pages. It stays percent-encoded, so "ab%20cd" must
    // not turn into "ab cd".
    const struct { const char *url; Link::Kind kind; const char *value; } cases[] = {
        {"quillon://quillon/book/ab%20cd", Link::Book, "ab%20cd"}, // the identity as written
        {"quillon://quillon/friend/2", Link::Friend, "2"},
        {"quillon://quillon/friendsindex", Link::FriendsIndex, ""},
        {"quillon://quillon/homeindex", Link::HomeIndex, ""},
        {"quillon://quillon/booksview", Link::BooksView, ""},
        {"quillon://quillon/localsearch?q=graph", Link::LocalSearch, "q=graph"},
        {"quillon://other/book/x", Link::None, ""},
        {"http://quillon/book/x", Link::None, ""},
        {"quillon://quillon/homeindex/extra", Link::None, ""},
        {"file:///etc/passwd", Link::None, ""},
    };
    for (const auto &c : cases) {
        const Link link = HomeWebPages::parseLink(QUrl(QString::fromLatin1(c.url)));
        // EXPECT lets the remaining rows run after a failure, and the streamed address tells which
        // row it was.
        EXPECT_EQ(link.kind, c.kind) << c.url;
        EXPECT_EQ(link.value, QString::fromLatin1(c.value)) << c.url;
    }
}

TEST(HomeWebTemplates, MarkersAreFilledOnceAndUnknownOnesStay)
{
    // X is filled with the text "%Y%", which must come out as written although Y has a value of
    // its own: filled-in text is not searched again. The lone percent in "100%" opens no marker,
    // and %Z% has no entry, so both stay.
    EXPECT_EQ(HomeWebPages::fillTemplate(QStringLiteral("a %X% b %Y% 100% %Z%"),
                                         {{QStringLiteral("X"), QStringLiteral("%Y%")},
                                          {QStringLiteral("Y"), QStringLiteral("y")}}),
              QStringLiteral("a %Y% b y 100% %Z%"));
}

class HomeWebPagesFixture : public dbtest::NotebookFixture
{
};

TEST_F(HomeWebPagesFixture, PagesLinkCoversAndEscapeOutsideText)
{
    store::Context *ctx = mainContext();
    for (int i = 0; i < 12; ++i) {
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        // 31 + 1 + 32 characters make an identity of 64. Books 10 and 11 get the same identities
        // as books 0 and 1, so the counts below also show that equal identities are not merged
        // into one entry.
        b->setIdentity(QString(31, QLatin1Char('c')) + QString::number(i % 10) + QString(32, QLatin1Char('d')));
        b->setFile(i == 0 ? QStringLiteral("<script>alert(1)</script>.pdf") : QStringLiteral("b%1.pdf").arg(i));
    }
    ASSERT_TRUE(ctx->save().ok());
    const auto cover = [](QlBook *b) { return QStringLiteral("quillon://quillon/cover/") + b->md5real(); };
    const QString home = HomeWebPages::homePage(tool().get(), false, QStringLiteral("Ann \"&\" <Co>"), cover);
    const QString shelf = HomeWebPages::homePage(tool().get(), true, QString(), cover);
    // Fourteen books exist by now, but the home page lists no more than ten.
    EXPECT_EQ(home.count(QStringLiteral("<li>")), 10);
    EXPECT_EQ(shelf.count(QStringLiteral("<li>")), 14); // the fixture's two and these twelve
    EXPECT_TRUE(home.contains(QStringLiteral("quillon://quillon/book/")));
    // Checked on the shelf, which lists every book; the home page leaves four out, and the one
    // with markup in its file name could be among them.
    EXPECT_FALSE(shelf.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(home.contains(QStringLiteral("Ann &quot;&amp;&quot; &lt;Co&gt;")));
    EXPECT_FALSE(home.contains(QStringLiteral("%BookList%")));

    const QString friends = HomeWebPages::friendsPage({QStringLiteral("desk"), QStringLiteral("<img src=x>")});
    // The number in a friend link is the position in the list counted from zero, so the second
    // name gets 1.
    EXPECT_TRUE(friends.contains(QStringLiteral("quillon://quillon/friend/1")));
    EXPECT_FALSE(friends.contains(QStringLiteral("<img src=x>")));
    EXPECT_FALSE(HomeWebPages::friendsPage({}).contains(QStringLiteral("quillon://quillon/friend/")));
}
