// SPDX-License-Identifier: AGPL-3.0-or-later
// The page map's numbering, edits, blank-space splitting and stored form, over fixed page
// letterGeometry (letter pages, page 2 turned by 90 degrees).
#include <reader/BookPageMap.h>

#include <model/QlJsonCompat.h>

#include <gtest/gtest.h>

namespace {

const QRectF kLetterBox(0, 0, 612, 792);

PageGeometryInfo letterGeometry(int pageNo)
{
    return PageGeometryInfo{kLetterBox, pageNo == 2 ? 90 : 0};
}

BookPageMap threePageMap()
{
    BookPageMap pm;
    pm.pageCount = 3;
    return pm;
}

QList<int> mapPages(const BookPageMap &pm)
{
    QList<int> out;
    for (const PageMapEntry &e : pm.map)
        out << e.pageNo;
    return out;
}

bool splitHost(BookPageMap &pm, int host, bool vertical = true)
{
    return pm.splitPage(host, vertical, letterGeometry, [](int) { return QRectF(0, 0, 1, 1); });
}

} // namespace

TEST(BookPageMapNumbers, BlankAndBorrowedNumbers)
{
    BookPageMap pm = threePageMap();
    // Nothing added: the blank numbers start 65792 above the page count.
    EXPECT_EQ(pm.maxPageNo(), 3 + 65792);
    EXPECT_EQ(pm.newPageNo(), 3 + 65793);
    // CRC-16/ARC of the identity's bytes and 3 as eight little-endian bytes is 33749.
    const QString md5(32, QLatin1Char('b'));
    const int borrowed = pm.newPageNoForLink(md5, 3);
    EXPECT_EQ(borrowed, 33749 + 3 + 256);

    // Borrowing the same page again gets a fresh number above every number in use.
    ASSERT_EQ(pm.addPDFPage(0, 0, md5, 3), 1);
    EXPECT_EQ(pm.map.at(1).pageNo, borrowed);
    ASSERT_EQ(pm.addPDFPage(2, 0, md5, 3), 3);
    EXPECT_EQ(pm.map.at(3).pageNo, 3 + 65793);
    // A blank page after them gets the next number.
    ASSERT_EQ(pm.addBlankPage(4, 0), 5);
    EXPECT_EQ(pm.map.at(5).pageNo, 3 + 65794);
    EXPECT_EQ(mapPages(pm), (QList<int>{1, borrowed, 2, 65796, 3, 65797}));
    ASSERT_NE(pm.lendingEntry(65796), nullptr);
    EXPECT_EQ(pm.lendingEntry(65796)->linkPageNo, 3);
    EXPECT_EQ(pm.lendingEntry(2), nullptr);
}

TEST(BookPageMapEdits, LimitsOfAddRemoveAndMove)
{
    enum Op { Add, Remove, Up, Down };
    struct Case
    {
        int entries; // 0: the unset (identity) map of three pages
        Op op;
        long long index;
        long long shown;  // -1: refused
        QList<int> after; // the map afterwards (refused: unchanged identity made explicit)
    } cases[] = {
        {0, Add, 2, 3, {1, 2, 3, 65796}},
        {0, Add, 3, -1, {1, 2, 3}},
        {0, Add, -1, -1, {1, 2, 3}},
        {0, Remove, 2, 1, {1, 2}},     // the last goes: the new last is shown
        {0, Remove, 0, 0, {2, 3}},
        {0, Remove, 3, -1, {1, 2, 3}},
        {1, Remove, 0, -1, {1}},       // the only entry stays
        {0, Up, 0, -1, {1, 2, 3}},
        {0, Up, 2, 1, {1, 3, 2}},
        {0, Down, 2, -1, {1, 2, 3}},
        {0, Down, 0, 1, {2, 1, 3}},
        {1, Down, 0, -1, {1}},
    };
    for (const Case &c : cases) {
        BookPageMap pm = threePageMap();
        if (c.entries)
            pm.map = {PageMapEntry{1, {}, 0, {}, {}}};
        long long shown = -2;
        switch (c.op) {
        case Add: shown = pm.addBlankPage(c.index, 0); break;
        case Remove: shown = pm.removePage(c.index); break;
        case Up: shown = pm.upPage(c.index); break;
        case Down: shown = pm.downPage(c.index); break;
        }
        EXPECT_EQ(shown, c.shown) << int(c.op) << " at " << c.index;
        EXPECT_EQ(mapPages(pm), c.after) << int(c.op) << " at " << c.index;
    }

    // A page taken out comes back under its own number after a given slot.
    BookPageMap pm = threePageMap();
    pm.removePage(1);
    EXPECT_EQ(pm.addBlankPage(0, 2), 1);
    EXPECT_EQ(mapPages(pm), (QList<int>{1, 2, 3}));
}

TEST(BookPageMapBlanks, WhiteSpaceSplitsItsHostPage)
{
    BookPageMap pm = threePageMap();
    // Page 3 is upright: the space goes in at y = 396, half way up.
    ASSERT_EQ(pm.insertWhite(3, QPointF(100, 396), letterGeometry), BookPageMap::InsertResult::Inserted);
    ASSERT_TRUE(splitHost(pm, 3));
    const int blank = 3 + 65793;
    EXPECT_EQ(mapPages(pm), (QList<int>{1, 2, 3, blank, 3}));
    // Upper and lower part together are the whole page.
    const QRectF upper = pm.map.at(2).cropRect;
    const QRectF lower = pm.map.at(4).cropRect;
    EXPECT_DOUBLE_EQ(upper.y(), 0.5);
    EXPECT_DOUBLE_EQ(lower.y(), 0.0);
    EXPECT_DOUBLE_EQ(upper.height() + lower.height(), 1.0);
    EXPECT_DOUBLE_EQ(upper.width(), 1.0);
    EXPECT_TRUE(pm.map.at(3).cropRect.isNull());
    EXPECT_TRUE(pm.isPageNoWhiteBlank(blank));
    EXPECT_FALSE(pm.isPageNoWhiteBlank(3));
    EXPECT_EQ(pm.pageArray(false), (QList<int>{1, 2, 3}));
    EXPECT_EQ(pm.pageArray(true), (QList<int>{1, 2, 3, blank}));
    EXPECT_EQ(BookPageMap::shownRect(kLetterBox, pm.map.at(2)), QRectF(0, 396, 612, 396));

    // A second blank higher up, inserted later, still comes first from the top: five slots.
    ASSERT_EQ(pm.insertWhite(3, QPointF(100, 600), letterGeometry), BookPageMap::InsertResult::Inserted);
    ASSERT_TRUE(splitHost(pm, 3));
    const int second = blank + 1;
    EXPECT_EQ(mapPages(pm), (QList<int>{1, 2, 3, second, 3, blank, 3}));
    double total = 0;
    for (int i : {2, 4, 6})
        total += pm.map.at(i).cropRect.height();
    EXPECT_NEAR(total, 1.0, 1e-12);

    // The paged layout shows the page whole and leaves its blank pages out.
    ASSERT_TRUE(splitHost(pm, 3, false));
    EXPECT_EQ(mapPages(pm), (QList<int>{1, 2, 3}));
    // A blank page is no host; a page the map does not show is not splitHost.
    EXPECT_FALSE(splitHost(pm, blank));
    pm.removePage(2);
    EXPECT_FALSE(splitHost(pm, 3));
}

TEST(BookPageMapBlanks, TurnedPagesSplitAcrossAndEdgesRefuse)
{
    // Page 2 is turned by 90 degrees: its displayed height runs along x.
    BookPageMap pm = threePageMap();
    ASSERT_EQ(pm.insertWhite(2, QPointF(306, 100), letterGeometry), BookPageMap::InsertResult::Inserted);
    ASSERT_TRUE(splitHost(pm, 2));
    EXPECT_EQ(pm.map.size(), 5);
    EXPECT_DOUBLE_EQ(pm.map.at(1).cropRect.width() + pm.map.at(3).cropRect.width(), 1.0);
    EXPECT_DOUBLE_EQ(pm.map.at(1).cropRect.height(), 1.0);

    struct Case
    {
        int page;
        QPointF pos;
        BookPageMap::InsertResult result;
    } cases[] = {
        {1, {100, 9}, BookPageMap::InsertResult::TooNearEdge},
        {1, {100, 10}, BookPageMap::InsertResult::Inserted},
        {1, {100, 792 - 9.9}, BookPageMap::InsertResult::TooNearEdge},
        {1, {100, 782}, BookPageMap::InsertResult::Inserted},
        {2, {9, 396}, BookPageMap::InsertResult::TooNearEdge},  // turned: x is the axis
        {2, {300, 5}, BookPageMap::InsertResult::Inserted},
        {65796, {100, 50}, BookPageMap::InsertResult::HostIsBlank},
        {9, {100, 50}, BookPageMap::InsertResult::HostNotShown},
    };
    for (const Case &c : cases) {
        BookPageMap fresh = threePageMap();
        fresh.blanks = pm.blanks; // page 65796 is a blank page here
        EXPECT_EQ(fresh.canInsert(c.page, c.pos, letterGeometry), c.result)
            << c.page << " " << c.pos.x() << "," << c.pos.y();
    }
}

TEST(BookPageMapBlanks, CollapseRemoveResizeAndRelayout)
{
    BookPageMap pm = threePageMap();
    pm.insertWhite(1, QPointF(0, 400), letterGeometry);
    pm.insertWhite(3, QPointF(0, 400), letterGeometry);
    const int onOne = pm.blanks.at(0).blankPageNo;
    const int onThree = pm.blanks.at(1).blankPageNo;
    splitHost(pm, 1);
    splitHost(pm, 3);
    ASSERT_EQ(pm.map.size(), 7);

    // Vertical layout with every open blank shown: nothing to do unless forced.
    QList<int> hosts;
    EXPECT_FALSE(pm.relayoutHosts(false, true, &hosts));
    EXPECT_TRUE(pm.relayoutHosts(false, false, &hosts)); // paged: the blanks must go
    EXPECT_EQ(hosts, (QList<int>{1, 3}));
    EXPECT_TRUE(pm.relayoutHosts(true, true, &hosts));

    // An empty white blank goes when collapsed, with its slot; one in use stays collapsed and
    // leaves the map at the next splitHost; expanding brings it back.
    EXPECT_EQ(pm.toggleBlank(onOne, [](int) { return false; }), 1);
    EXPECT_FALSE(pm.isPageNoBlank(onOne));
    EXPECT_FALSE(mapPages(pm).contains(onOne));
    EXPECT_EQ(pm.toggleBlank(onThree, [](int) { return true; }), 3);
    ASSERT_TRUE(pm.blanks.at(0).close);
    splitHost(pm, 1);
    splitHost(pm, 3);
    EXPECT_EQ(mapPages(pm), (QList<int>{1, 2, 3}));
    EXPECT_EQ(pm.toggleBlank(onThree, nullptr), 3);
    splitHost(pm, 3);
    EXPECT_EQ(mapPages(pm), (QList<int>{1, 2, 3, onThree, 3}));
    EXPECT_EQ(pm.toggleBlank(12345, nullptr), 0);

    // Heights: the reader collapses below 12; the model stores what it is given.
    EXPECT_EQ(pm.setBlankHeight(onThree, 250, 40), 3);
    EXPECT_EQ(pm.blanks.at(0).blankHeight, 250);
    EXPECT_EQ(pm.setBlankHeight(3, 250, 40), 0);

    // Removing answers the blank with every page number it showed.
    const auto gone = pm.removeBlank(onThree);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->shownPageNos(), QList<int>{onThree});
    EXPECT_FALSE(pm.removeBlank(onThree).has_value());
}

TEST(BookPageMapBlanks, RegionPiecesAndTheirCrops)
{
    const QString lender(32, QLatin1Char('c'));
    BookPageMap pm = threePageMap();
    BlankEntry region;
    region.pageNo = 1;
    region.pos = QPointF(0, 400);
    region.region = true;
    // Three lines on page 4 and two on page 5 of the lender, widened to full width.
    RegionPiece a{4, lender, pm.newPageNoForLink(lender, 4), QRectF(50, 500, 200, 60), kLetterBox, 0,
                  true, {{QStringLiteral("text"), QStringLiteral("kept")}}};
    RegionPiece b{5, lender, pm.newPageNoForLink(lender, 5), QRectF(50, 700, 200, 40), kLetterBox, 0,
                  true, {}};
    region.pieces = {a, b};
    pm.blanks << region;
    ASSERT_TRUE(splitHost(pm, 1));
    EXPECT_EQ(mapPages(pm), (QList<int>{1, a.blankPageNo, b.blankPageNo, 1, 2, 3}));
    EXPECT_EQ(pm.map.at(1).linkBookmd5, lender);
    EXPECT_EQ(pm.map.at(1).linkPageNo, 4);
    const QRectF c = pm.map.at(1).cropRect;
    EXPECT_DOUBLE_EQ(c.x(), 0.0);
    EXPECT_DOUBLE_EQ(c.width(), 1.0);
    EXPECT_DOUBLE_EQ(c.y(), 500.0 / 792.0);
    EXPECT_TRUE(pm.isPageNoTopBlank(a.blankPageNo));
    EXPECT_TRUE(pm.isPageNoBottomBlank(b.blankPageNo));
    EXPECT_FALSE(pm.isPageNoWhiteBlank(a.blankPageNo));
    // A narrowed document crop narrows the page the piece is measured in.
    const QRectF narrow = BookPageMap::pieceCrop(a, QRectF(0.1, 0, 0.8, 1));
    EXPECT_DOUBLE_EQ(narrow.width(), 1.0);
    const QRectF unextended = BookPageMap::pieceCrop(RegionPiece{4, lender, 1, QRectF(61.2, 0, 306, 792), kLetterBox, 0, false, {}}, {});
    EXPECT_NEAR(unextended.x(), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(unextended.width(), 0.5);

    // Stored and read back: pieces, extra keys, crops and the collapsed flag survive.
    pm.blanks[0].close = true;
    const BookPageMap back{3, BookPageMap::decodeMap(BookPageMap::encodeMap(pm.map)),
                           BookPageMap::decodeBlanks(BookPageMap::encodeBlanks(pm.blanks))};
    ASSERT_EQ(back.map.size(), pm.map.size());
    EXPECT_EQ(back.map.at(1).cropRect, pm.map.at(1).cropRect);
    EXPECT_EQ(back.map.at(1).linkBookmd5, lender);
    ASSERT_EQ(back.blanks.size(), 1);
    EXPECT_TRUE(back.blanks.at(0).close);
    ASSERT_EQ(back.blanks.at(0).pieces.size(), 2);
    EXPECT_EQ(back.blanks.at(0).pieces.at(0).rect, a.rect);
    EXPECT_EQ(back.blanks.at(0).pieces.at(0).extra.value(QStringLiteral("text")).toString(),
              QStringLiteral("kept"));
}

TEST(BookPageMapStoredForm, GeometryMarkersAndOlderTextForms)
{
    // Rectangles and points are written as JSON-compatible markers.
    const QString text = BookPageMap::encodeBlanks(
        {BlankEntry{65796, 40, 250, 2, QPointF(10, 20), false, false, {}}});
    EXPECT_TRUE(text.contains(QStringLiteral("\"_jsonvalueType\":\"CGPoint\""))) << text.toStdString();
    const auto blanks = BookPageMap::decodeBlanks(text);
    ASSERT_EQ(blanks.size(), 1);
    EXPECT_EQ(blanks.at(0).pos, QPointF(10, 20));
    EXPECT_EQ(blanks.at(0).blankOffset, 40);
    // Points stored as text by older versions still read.
    const auto old = BookPageMap::decodeBlanks(
        QStringLiteral("[{\"pageNo\":2,\"pos\":\"{10, 20}\",\"blankPageNo\":9,\"blankHeight\":100}]"));
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(old.at(0).pos, QPointF(10, 20));
    EXPECT_TRUE(BookPageMap::decodeMap(QString()).isEmpty());
    EXPECT_TRUE(BookPageMap::decodeMap(QStringLiteral("not json")).isEmpty());
}

TEST(BookPageMapBlanks, RegionEdgesMoveAcrossTheLendingPages)
{
    const QString lender(32, QLatin1Char('d'));
    // The lender has 6 letter pages; page 6 is its last.
    const BookPageMap::LendingFn lending = [&](const QString &md5, int pageNo) -> std::optional<BookPageMap::LendingPage> {
        if (md5 != lender || pageNo < 1 || pageNo > 6)
            return std::nullopt;
        return BookPageMap::LendingPage{6, kLetterBox, 0};
    };
    const auto regionOn = [&](BookPageMap &pm, QList<QPair<int, QRectF>> pieces) {
        BlankEntry region;
        region.pageNo = 1;
        region.pos = QPointF(0, 400);
        region.region = true;
        for (const auto &p : pieces) {
            RegionPiece piece{p.first, lender, 0, p.second, kLetterBox, 0, true, {}};
            piece.blankPageNo = pm.newPageNoForLink(lender, p.first);
            region.pieces << piece;
            BlankEntry probe = region;
            pm.blanks = {probe}; // numbers taken so far count as used
        }
        pm.blanks = {region};
        return region;
    };
    struct Piece
    {
        int page;
        double y, h; // PDF space (y up)
    };
    const auto piecesOf = [](const BookPageMap &pm) {
        QList<QList<double>> out;
        for (const RegionPiece &p : pm.blanks.at(0).pieces)
            out << QList<double>{double(p.pageNo), p.rect.y(), p.rect.height()};
        return out;
    };
    struct Case
    {
        const char *what;
        QList<Piece> start;
        bool moveLast; // the edge of the last piece (bottom) or of the first (top)
        double top, bottom;
        QList<QList<double>> want;
        bool closed;
    } cases[] = {
        {"bottom grows inside the page", {{4, 500, 60}}, true, 0, 30, {{4, 470, 90}}, false},
        // 50 past the bottom of page 4 adds a piece 50 high from the top of page 5.
        {"bottom grows onto the next page", {{4, 20, 60}}, true, 0, 70, {{4, 0, 80}, {5, 742, 50}}, false},
        {"top grows onto the previous page", {{4, 700, 60}}, false, 62, 0, {{3, 0, 30}, {4, 700, 92}}, false},
        // The last page of the lender keeps growing past its edge.
        {"no page after the last", {{6, 20, 60}}, true, 0, 70, {{6, -50, 130}}, false},
        {"no page before the first", {{1, 700, 60}}, false, 62, 0, {{1, 700, 122}}, false},
        {"one piece of 12 collapses", {{4, 500, 60}}, true, 0, -48, {{4, 500, 60}}, true},
        {"one piece above 12 stays", {{4, 500, 60}}, true, 0, -47.9, {{4, 547.9, 12.1}}, false},
        // Shrinking the bottom past the last piece drops it and shrinks the piece above.
        {"two pieces shrink to one", {{4, 0, 80}, {5, 742, 50}}, true, 0, -60, {{4, 10, 70}}, false},
        {"top shrinks past the first", {{3, 0, 30}, {4, 700, 92}}, false, -40, 0, {{4, 700, 82}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BookPageMap pm = threePageMap();
        QList<QPair<int, QRectF>> pieces;
        for (const Piece &p : c.start)
            pieces << qMakePair(p.page, QRectF(50, p.y, 200, p.h));
        const BlankEntry region = regionOn(pm, pieces);
        const int n = c.moveLast ? region.pieces.last().blankPageNo : region.pieces.first().blankPageNo;
        const QList<int> hosts = pm.moveRegionEdges(n, c.top, c.bottom, lending);
        EXPECT_EQ(hosts, QList<int>{1});
        const QList<QList<double>> got = piecesOf(pm);
        ASSERT_EQ(got.size(), c.want.size());
        for (int i = 0; i < got.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got.at(i).at(k), c.want.at(i).at(k), 1e-9) << "piece " << i << " value " << k;
        EXPECT_EQ(pm.blanks.at(0).close, c.closed);
        // Every piece keeps a number of its own.
        QSet<int> numbers;
        for (const RegionPiece &p : pm.blanks.at(0).pieces)
            numbers.insert(p.blankPageNo);
        EXPECT_EQ(numbers.size(), pm.blanks.at(0).pieces.size());
    }
    // A number no region piece shows changes nothing.
    BookPageMap pm = threePageMap();
    regionOn(pm, {qMakePair(4, QRectF(50, 500, 200, 60))});
    EXPECT_TRUE(pm.moveRegionEdges(12345, 10, 10, lending).isEmpty());
}
