// SPDX-License-Identifier: AGPL-3.0-or-later
// The book model without a web engine: the catalogue flattened, chapters and cover of a book
// made here, the pagination cache records a setting is found by, the search's hit pictures
// and skim hits, and the footnote texts read from chapter markup.
#include <web/EPubDocument.h>
#include <web/EpubSearch.h>
#include <web/EPubWebView.h>
#include <web/EpubXML.h>

#include "../db/NotebookFixture.h"
#include "EpubTestBook.h"

#include <db/QlModelTool.h>
#include <platform/store/Context.h>

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds one catalogue node in the nested form that transTOC takes. The "childrenContents" key is
// left out for an empty list, so a leaf has no such key at all, and both kinds of node go through
// the flattening.
QVariantMap tocEntry(const QString &title, const QString &link, const QVariantList &children = {})
{
    QVariantMap e{{"title", title}, {"link", link}};
    if (!children.isEmpty())
        e.insert("childrenContents", children);
    return e;
}

// Pins the order and the two derived numbers of a flattened catalogue. A parent stands directly
// before its subtree, so a view can rebuild the nesting from the levels alone.
TEST(EPubDocumentToc, TheTreeFlattensInPreOrderWithLevelsAndChildCounts)
{
    // The tree is three levels deep and goes back up twice, from One.1.1 to One.2 and from One.2
    // to Two, so a level counter that is not reset on the way out shows up.
    const QVariantList tree{
        tocEntry("One", "a.xhtml", {tocEntry("One.1", "a.xhtml#x", {tocEntry("One.1.1", "a.xhtml#y")}),
                                 tocEntry("One.2", "b.xhtml")}),
        tocEntry("Two", "c.xhtml"),
    };
    struct Row
    {
        const char *title;
        int level, childCount;
    };
    // Levels count from 0 at the top. childCount takes in direct children without deeper
    // descendants: "One" has three entries below it, but its count is 2.
    const Row rows[] = {{"One", 0, 2}, {"One.1", 1, 1}, {"One.1.1", 2, 0}, {"One.2", 1, 0}, {"Two", 0, 0}};
    const QVariantList flat = EPubDocument::transTOC(tree);
    // The size must be asserted before the loop, which runs over flat and indexes rows with the
    // same i. A longer result would otherwise read past the end of the array.
    ASSERT_EQ(flat.size(), std::size(rows));
    for (qsizetype i = 0; i < flat.size(); ++i) {
        const QVariantMap e = flat.at(i).toMap();
        EXPECT_EQ(e.value("title").toString(), QString::fromLatin1(rows[i].title));
        EXPECT_EQ(e.value("level").toInt(), rows[i].level) << rows[i].title;
        EXPECT_EQ(e.value("childCount").toInt(), rows[i].childCount) << rows[i].title;
        // The nested list must be gone from a flat entry, since its children already follow as
        // rows of their own.
        EXPECT_FALSE(e.contains("childrenContents"));
    }
    EXPECT_TRUE(EPubDocument::transTOC({}).isEmpty());
}

// Combines the database fixture, whose main context holds the pagination records, with a
// three-chapter book written to a temporary directory before each test.
class EPubDocumentTest : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // The catalogue skips two.xhtml and lists "Head" inside one.xhtml, so chapters and
        // catalogue entries are different sets although both number three. The assertion is fatal,
        // and googletest does not run a test body after a fatal failure in SetUp.
        ASSERT_TRUE(epubtest::writeBook(m_book.path(),
                                        {{"one.xhtml", "<h1 id=\"h\">One</h1>"},
                                         {"two.xhtml", "<p>Two</p>"},
                                         {"three.xhtml", "<p>Three</p>"}},
                                        {{"One", "one.xhtml", {{"Head", "one.xhtml#h", {}}}},
                                         {"Three", "three.xhtml", {}}}));
    }
    // A record of a setting as a pass leaves it.
    QlEpubRange *insertRecord(const QString &bookmd5, float w, float h, float size,
                              const QString &font, const QList<QlEpubRange::Range> &ranges)
    {
        // The record goes into the same main context that the tests hand to the lookup, and no
        // save is made here, so the lookup has to see unsaved objects.
        auto *r = dynamic_cast<QlEpubRange *>(mainContext()->insertNewObject(QlEpubRange::entityName()));
        r->setBookmd5(bookmd5);
        r->setSetting(w, h, size, font);
        r->setRanges(ranges);
        return r;
    }
    QTemporaryDir m_book;
    // The short identity has 32 characters and the long one 64. They share one letter and differ
    // in length alone, so a record filed under one must not be taken for the other.
    const QString m_short = QString(32, QLatin1Char('c'));
    const QString m_long = QString(64, QLatin1Char('c'));
};

TEST_F(EPubDocumentTest, ChaptersCoverAndPagesOfTheBook)
{
    auto doc = EPubDocument::open(m_book.path(), m_short, m_long);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 3);
    EXPECT_EQ(doc->getPageUrl(0), m_book.path() + "/OEBPS/one.xhtml");
    EXPECT_TRUE(QFileInfo::exists(doc->getPageUrl(1))) << doc->getPageUrl(1).toStdString();
    // An index past the last chapter gives an empty string, and two lines down an unknown address
    // gives -1. Callers can test for these values.
    EXPECT_TRUE(doc->getPageUrl(7).isEmpty());
    EXPECT_EQ(doc->findUrlIndex(doc->getPageUrl(2)), 2);
    EXPECT_EQ(doc->findUrlIndex(QStringLiteral("nowhere.xhtml")), -1);
    // The index stored in the database and the one in memory must convert back and forth without
    // loss. What the stored number looks like is left open here.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(doc->transPageToMem(doc->transPageToDB(i)), i);
    const QVariantList flat = EPubDocument::transTOC(doc->getTOC());
    ASSERT_EQ(flat.size(), 3);
    // Index 1 is "Head", the child of "One", because of the pre-order. Its relative link has been
    // resolved to a full path in the book's directory, with the fragment kept.
    EXPECT_EQ(flat.at(1).toMap().value("link").toString(), m_book.path() + "/OEBPS/one.xhtml#h");
    EXPECT_TRUE(doc->getSourceUrl().isEmpty());
    QTemporaryDir empty;
    // A directory without a book in it gives a null document, which is why the tests check the
    // result of open before using it.
    EXPECT_FALSE(EPubDocument::open(empty.path(), m_short, m_long));
}

TEST_F(EPubDocumentTest, CacheRecordsAreFoundForTheirVerySettingOnly)
{
    // One pair per chapter, and each begins where the one before ended: 0 + 2 = 2, then 2 + 5 = 7.
    const QList<QlEpubRange::Range> three{{0, 2}, {2, 5}, {7, 1}};
    // 600.3 has no exact binary form, and the float nearest to it is about 600.299988. The record
    // holds such a width on purpose, to show that a fractional view size still matches itself.
    insertRecord(m_long, 600.3f, 800, 116, "Helvetica Neue", three);
    struct Case
    {
        const char *what;
        QString md5, md5real;
        double w, h, size;
        QString font;
        bool found;
    };
    const QString other = QString(32, QLatin1Char('d'));
    // The misses after "other book" change one part of the setting at a time, so a failing row
    // names the part that the lookup ignores. Sizes are kept as double here so that 600.3 and the
    // widened float 600.299988 are two different inputs.
    const Case cases[] = {
        {"long identity", m_short, m_long, 600.3, 800, 116, "Helvetica Neue", true},
        {"stored width read back at double precision", m_short, m_long, double(600.3f), 800, 116, "Helvetica Neue", true},
        {"other book", other, other, 600.3, 800, 116, "Helvetica Neue", false},
        {"other height", m_short, m_long, 600.3, 801, 116, "Helvetica Neue", false},
        {"other font size", m_short, m_long, 600.3, 800, 120, "Helvetica Neue", false},
        {"other font", m_short, m_long, 600.3, 800, 116, "Georgia", false},
    };
    // The narrowing to float makes both width rows the same value before the search. A comparison
    // made at double precision would tell 600.3 from the stored width and miss the record.
    for (const Case &c : cases)
        EXPECT_EQ(EPubDocument::findRangeRecord(mainContext(), c.md5, c.md5real, float(c.w), float(c.h),
                                                float(c.size), c.font) != nullptr,
                  c.found)
            << c.what;
    // A record of another version is another format.
    QlEpubRange *old = insertRecord(m_short, 10, 10, 100, "", three);
    // Everything else in this record fits the lookup below, so the version alone must keep it from
    // being found.
    old->setValueForKey("version", 3.0);
    // This has to run before the next insertion, which adds a record of the same setting that does
    // match.
    EXPECT_FALSE(EPubDocument::findRangeRecord(mainContext(), m_short, m_short, 10, 10, 100, ""));
    // A short identity finds the record of a book that has no long one.
    insertRecord(m_short, 10, 10, 100, "", three);
    // The record of the other version is still in the context, so the lookup must pass over it and
    // go on to the matching one.
    EXPECT_TRUE(EPubDocument::findRangeRecord(mainContext(), m_short, m_short, 10, 10, 100, ""));
    EXPECT_EQ(QlEpubRange::decodeRanges(QlEpubRange::encodeRanges(three)), three);
    // Text that cannot be decoded yields an empty list, the same as having no ranges.
    EXPECT_TRUE(QlEpubRange::decodeRanges("garbage").isEmpty());
}

// Follows refreshPages when a fitting record exists: the ranges are taken over from the database
// and the document is ready when the call returns.
TEST_F(EPubDocumentTest, ARecordOfTheBooksChapterCountAnswersWithoutAPass)
{
    auto doc = EPubDocument::open(m_book.path(), m_short, m_long);
    ASSERT_TRUE(doc);
    // The context has to be set before refreshPages, as the record is looked up in it.
    doc->setManagedObjectContext(mainContext());
    const QList<QlEpubRange::Range> three{{0, 2}, {2, 5}, {7, 1}};
    // Three ranges for a book of three chapters: the counts must agree for the record to serve as
    // the answer. It is filed under the long identity, one of the two that the document was opened
    // with.
    insertRecord(m_long, 600, 800, 116, "Helvetica Neue", three);
    // The spy must be connected before refreshPages. The count is read right after the call with
    // no event loop in between, so the signal is expected from within the call itself.
    QSignalSpy ready(doc.get(), &EPubDocument::pagesReady);
    doc->refreshPages(QSizeF(600, 800), 116, "Helvetica Neue", 0, 3.0);
    EXPECT_TRUE(doc->pageRangeOK());
    EXPECT_TRUE(doc->fromCache());
    EXPECT_EQ(doc->pageRangeLst(), three);
    EXPECT_EQ(ready.count(), 1);
    // Stopping also drops a finished result: the ranges are emptied and pageRangeOK turns false,
    // so code that needs the ranges must read them before this.
    doc->stopRefresh();
    EXPECT_FALSE(doc->pageRangeOK());
    EXPECT_TRUE(doc->pageRangeLst().isEmpty());
}

TEST(EpubSearchPictures, HitRectanglesAndSkimHits)
{
    struct Case
    {
        double W, H, x, top, w, h;
        QRectF rect;
    };
    // The rectangle is centred on the middle of the hit, and its height is 0.22 of its width in
    // these rows. In the first, the hit's middle is (120, 210) and the size 500 by 110, which puts
    // the corner at (-130, 155). It is not cut off at the left or top edge, so negative positions
    // are valid. In the 320-wide view the width comes down to the view's own 320.
    const Case cases[] = {
        {600, 800, 100, 200, 40, 20, QRectF(100 - 230, 200 - 45, 500, 110)},
        {1200, 800, 0, 0, 0, 0, QRectF(-300, -66, 600, 132)},
        {320, 480, 10, 10, 20, 10, QRectF(10 - 150, 10 - 30.2, 320, 70.4)},
    };
    for (const Case &c : cases) {
        const QRectF r = EpubSearch::hitRect(c.x, c.top, c.w, c.h, c.W, c.H);
        // The heights come from fractional factors, 70.4 for example, so the results are compared
        // with a tolerance.
        EXPECT_NEAR(r.x(), c.rect.x(), 1e-9);
        EXPECT_NEAR(r.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.rect.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.rect.height(), 1e-9);
    }
    const QJsonArray skim = EpubSearch::skimHits(3, 600, 800);
    ASSERT_EQ(skim.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject hit = skim.at(i).toObject();
        // The share is counted from the start of the hit's page: 0, 1/3 and 2/3 for three hits,
        // without reaching 1.
        EXPECT_DOUBLE_EQ(hit.value("_percent").toDouble(), i / 3.0);
        const QJsonObject box = hit.value("_offset").toObject();
        // The box is 10 units wide in the middle of page i, with pages lying side by side 600
        // apart. For i = 2 that gives left 1200 + 295 = 1495 and right 1505; the top is 800 / 2 -
        // 5 = 395.
        EXPECT_EQ(box.value("left").toDouble(), 600 * i + 295);
        EXPECT_EQ(box.value("top").toDouble(), 395);
        EXPECT_EQ(box.value("right").toDouble(), 600 * i + 305);
        EXPECT_EQ(box.value("width").toDouble(), 10);
    }
}

// Fixes how the text of an element with an id is gathered: where line breaks come from, how
// whitespace at the edges of pieces is treated, and which element wins.
TEST(EpubFootnoteText, ElementsWithAnIdGiveTheirPlainText)
{
    struct Case
    {
        const char *what;
        const char *html;
        const char *id;
        const char *text; // nullptr: no entry
    };
    const QString longWord(70000, QLatin1Char('w'));
    // Pieces are trimmed before they are joined, so "one\n " and " two " become "onetwo". A div
    // starts a new line only when text has already been gathered, which gives "a\nb" without a
    // leading break. Text inside nested ids counts for both: the outer one gets "abc", the inner
    // one "b".
    const Case cases[] = {
        {"a line break between words", "<p id=\"n\">first<br/>second</p>", "n", "first\nsecond"},
        {"a div on an empty text adds nothing", "<div id=\"n\"><div>a</div><div>b</div></div>", "n", "a\nb"},
        {"an empty id opens nothing", "<p id=\"\">x</p>", "", nullptr},
        {"a word split across inline elements", "<p id=\"n\">foot<i>note</i></p>", "n", "footnote"},
        {"separate pieces join without a space", "<p id=\"n\">one\n <b> two </b></p>", "n", "onetwo"},
        {"nested ids collect for both", "<aside id=\"o\">a<span id=\"i\">b</span>c</aside>", "o", "abc"},
        {"the inner of nested ids", "<aside id=\"o\">a<span id=\"i\">b</span>c</aside>", "i", "b"},
        {"entities read", "<p id=\"n\">a&nbsp;b &amp; c</p>", "n", "a\u00a0b & c"},
        {"upper-case tags", "<P ID=\"n\">x<BR>y</P>", "n", "x\ny"},
        {"a later element of the same id wins", "<p id=\"n\">one</p><p id=\"n\">two</p>", "n", "two"},
        {"empty text is stored", "<a id=\"n\"></a>", "n", ""},
        {"UTF-8 without a declaration", "<p id=\"n\">Caf\xc3\xa9 &#233; &#x2014; &lt;x&gt;</p>", "n",
         "Caf\u00e9 \u00e9 \u2014 <x>"},
        {"UTF-8 declared", "<?xml version='1.0' encoding='utf-8'?><html><body><p id=\"n\">na\xc3\xafve</p></body></html>",
         "n", "na\u00efve"},
        {"UTF-8 after a byte order mark", "\xef\xbb\xbf<p id=\"n\">na\xc3\xafve</p>", "n", "na\u00efve"},
    };
    for (const Case &c : cases) {
        // The bytes are turned into a QString before parsing, so the parser receives characters,
        // whatever encoding the markup declares.
        const EpubXML xml = EpubXML::fromString(QString::fromUtf8(c.html));
        const QString text = xml.getTextByFragment(QString::fromUtf8(c.id));
        // A missing entry is told by a null string, hence isNull and not isEmpty.
        if (!c.text)
            EXPECT_TRUE(text.isNull()) << c.what << ": " << text.toStdString();
        else
            EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.what;
    }
    // Past 65,536 units a text takes no more pieces; the piece that crossed stays whole.
    const EpubXML big = EpubXML::fromString("<p id=\"n\">a<b>" + longWord + "</b><b>tail</b></p>");
    // The limit is checked before a piece is added, not after. With one unit gathered the word of
    // 70,000 is still accepted whole; at 70,001 the text is past the limit and "tail" is dropped.
    EXPECT_EQ(big.getTextByFragment("n"), "a" + longWord);
    // A file that cannot be read gives an object without fragments, so callers need no separate
    // error path.
    EXPECT_TRUE(EpubXML::fromFile("/nonexistent/file.xhtml").fragmentMap().isEmpty());
}

// Covers the two steps that place a note line: a point of the page is mapped into the view, then
// one corner of the highlight is chosen as the line's end.
TEST(EpubNoteLine, PagePointsMapIntoTheViewAndAnchorsPickTheirCorner)
{
    EPubWebView::NoteLineGeometry paged;
    paged.bounds = QSizeF(600, 800);
    paged.offset = QPointF(1200, 0); // the third screen page
    EPubWebView::NoteLineGeometry scrolled = paged;
    scrolled.pageLayout = 0;
    scrolled.offset = QPointF(0, 300);
    // The offset is set to zero here so that this case tests the scale alone: 400 / 2 = 200 and
    // 100 / 2 = 50.
    EPubWebView::NoteLineGeometry scaled = paged;
    scaled.scaleX = scaled.scaleY = 2;
    scaled.offset = QPointF(0, 0);
    struct Case
    {
        const char *what;
        EPubWebView::NoteLineGeometry g;
        QPointF page, view;
    };
    // In the paged layout, screen pages lie side by side in the document but are stacked
    // vertically in the result. For x = 1900, 1900 - 1200 = 700 is one page of 600 too far, so x
    // becomes 100 and y grows by 800. For x = 100 the difference is -1100, which rounds down to
    // two pages back: x is again 100 and y is 100 - 1600 = -1500. The scrolled layout just
    // subtracts the offset.
    const Case cases[] = {
        {"on the current page", paged, {1300, 100}, {100, 100}},
        {"on the next page: one view lower", paged, {1900, 100}, {100, 900}},
        {"two pages back: two views higher", paged, {100, 100}, {100, -1500}},
        {"scrolled layout", scrolled, {50, 1000}, {50, 700}},
        {"page pixels at twice the scale", scaled, {400, 100}, {200, 50}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EPubWebView::mapPagePoint(c.page, c.g), c.view) << c.what;

    struct Anchor
    {
        const char *what;
        QPointF a, b;
        std::optional<QPointF> anchor;
    };
    // For a view 800 high, the right-bottom corner is used while it lies inside the view.
    // Otherwise the left-top corner is taken, even if it is outside too, as long as the highlight
    // is in a band around the view. Past the band there is no anchor and so no line: 1700 still
    // counts, 1900 does not.
    const Anchor anchors[] = {
        {"inside: right-bottom", {10, 10}, {50, 30}, QPointF(50, 30)},
        {"right-bottom below the view: left-top", {10, 780}, {50, 820}, QPointF(10, 780)},
        {"right-bottom above the view: left-top", {10, -30}, {50, -10}, QPointF(10, -30)},
        {"within the band below", {10, 1700}, {50, 1750}, QPointF(10, 1700)},
        {"beyond the band", {10, 1900}, {50, 1950}, std::nullopt},
    };
    for (const Anchor &c : anchors)
        EXPECT_EQ(EPubWebView::anchorOf(c.a, c.b, 800), c.anchor) << c.what;
}

TEST(EpubNoteLine, OneEntryPerNoteNearestTheMiddleAndFootnoteKeys)
{
    EPubWebView::NoteLineGeometry g;
    g.bounds = QSizeF(600, 800);
    // "_pts" holds left, top, right and bottom. With the middle of the view at 400, the bottoms of
    // a, b and c are 280, 10 and 320 away, so b must replace a, and c must not replace b.
    const QJsonArray records{
        QJsonObject{{"_id", "a"}, {"_pts", "10,100,50,120"}},
        QJsonObject{{"_id", "b"}, {"_pts", "10,390,50,410"}},   // a's group, nearer the middle
        QJsonObject{{"_id", "c"}, {"_pts", "10,700,50,720"}},   // a's group, farther
        QJsonObject{{"_id", "d"}, {"_pts", "10,200,50,220"}},
        QJsonObject{{"_id", "gone"}, {"_pts", "1,1,2,2"}},      // no chapter note
        QJsonObject{{"_id", "bad"}, {"_pts", "1,1,2"}},
    };
    // The callback turns a record's id into the key of its note. An empty key drops the record, as
    // for "gone"; "bad" does get a key, and falls out because its points are three numbers instead
    // of four.
    const QVariantList entries = EPubWebView::highlightEntries(
        records, [](const QString &id) -> QString {
            if (id == "a" || id == "b" || id == "c")
                return "group";
            return id == "d" || id == "bad" ? id : QString();
        }, g);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(1).toMap().value("key").toString(), "d");
    const QVariantMap group = entries.at(0).toMap(); // taken out and added again when b came
    EXPECT_EQ(group.value("note").toString(), "group");
    // The position is b's bottom edge, 410, and the horizontal offset is its right edge measured
    // from the right side of the view, hence negative: 50 - 600 = -550.
    EXPECT_EQ(group.value("pos").toDouble(), 410);
    EXPECT_EQ(group.value("xoff").toDouble(), 50 - 600);

    struct Key
    {
        QString href, source, key;
    };
    const Key keys[] = {
        {"notes.xhtml#fn1", "", "notes.xhtml#fn1|/p[1]/a[1]"},
        {"https://ex.org/a#fn1", "https://ex.org/a", "#fn1|/p[1]/a[1]"},
        {"HTTPS://EX.org/a#fn1", "https://ex.org/a", "#fn1|/p[1]/a[1]"},
        {"https://ex.org/ab#fn1", "https://ex.org/a", "https://ex.org/ab#fn1|/p[1]/a[1]"},
    };
    for (const Key &k : keys)
        EXPECT_EQ(EPubWebView::footnoteKey(k.href, "/p[1]/a[1]", k.source), k.key) << k.href.toStdString();

    auto link = [](const QString &href, const QString &text, double w = 10) {
        return QJsonObject{{"_href", href}, {"_xpath", "/p[1]/a[1]"}, {"_text", text},
                           {"_offset", QJsonObject{{"left", 20}, {"top", 40}, {"width", w}, {"height", 10}}}};
    };
    // Of the five links, the one with empty text and the one of zero width take up no entry, which
    // leaves three in their original order.
    const QJsonArray footnotes{link("notes.xhtml#fn1", "1"), link("https://ex.org/", "web"),
                               link("other.xhtml#fn2", "2"), link("notes.xhtml#fn1", ""),
                               link("notes.xhtml#fn1", "3", 0)};
    // The callback supplies the footnote's text for an address. Its answer is empty for
    // other.xhtml, and that link keeps its entry but carries no "contents".
    const QVariantList links = EPubWebView::footnoteEntries(footnotes, g, QString(), [](const QUrl &url) {
        return url.path() == "notes.xhtml" ? QStringLiteral("The note.") : QString();
    });
    ASSERT_EQ(links.size(), 3);
    const QVariantMap book = links.at(0).toMap().value("link").toMap();
    EXPECT_EQ(book.value("type").toString(), "FootNote");
    EXPECT_EQ(book.value("contents").toString(), "The note.");
    EXPECT_TRUE(book.value("hasFragment").toBool());
    // The position is the bottom of the link's box: top 40 plus height 10.
    EXPECT_EQ(links.at(0).toMap().value("pos").toDouble(), 50);
    EXPECT_EQ(links.at(1).toMap().value("link").toMap().value("type").toString(), "LaunchURL");
    EXPECT_FALSE(links.at(2).toMap().value("link").toMap().contains("contents")); // not read yet
}

// A clicked link finds the chapter's footnote records of its target: the last part of both
// addresses, fragment included, must agree; records without a target or element path count
// for nothing.
TEST(EpubNoteLine, AClickedLinkFindsTheFootnoteRecordsOfItsTarget)
{
    auto record = [](const QJsonValue &href, const QString &xpath) {
        return QJsonObject{{"_href", href}, {"_xpath", xpath}, {"_text", "1"}};
    };
    const QJsonArray records{
        record("notes.xhtml#fn1", "/p[1]/a[1]"),
        record("notes.xhtml#fn2", "/p[1]/a[2]"),
        record("../Text/notes.xhtml#fn1", "/p[2]/a[1]"), // another way to the same element
        record("notes.xhtml#fn1", ""),                   // no element path
        record(QJsonValue(7), "/p[3]/a[1]"),             // no address
        record(QString::fromUtf8("my notes.xhtml#n\u00e91"), "/p[4]/a[1]"), // as written, not encoded
        record("#local", "/p[5]/a[1]"),
        record("https://ex.org/a#fn9", "/p[6]/a[1]"),
    };
    // Expected keys are listed in the order of the records, and several may belong to one click.
    // They have the form that footnoteKey builds, so both functions must change together.
    const struct
    {
        const char *clicked, *source;
        QStringList keys;
    } cases[] = {
        {"quills://b1/Text/notes.xhtml#fn1", "", {"notes.xhtml#fn1|/p[1]/a[1]", "../Text/notes.xhtml#fn1|/p[2]/a[1]"}},
        {"quills://b1/Text/notes.xhtml#fn2", "", {"notes.xhtml#fn2|/p[1]/a[2]"}},
        {"quills://b1/Text/notes.xhtml#fn3", "", {}},
        {"quills://b1/Text/notes.xhtml", "", {}},
        {"quills://b1/Text/my%20notes.xhtml#n%C3%A91", "", {QString::fromUtf8("my notes.xhtml#n\u00e91|/p[4]/a[1]")}},
        // The chapter's own anchors are not footnotes of another file.
        {"quills://b1/Text/quills-page-3.html#local", "", {}},
        // A book made from a web page: its own address is left out of the key.
        {"https://ex.org/a#fn9", "https://ex.org/a", {"#fn9|/p[6]/a[1]"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EPubWebView::footnoteKeysForLink(QUrl(QString::fromLatin1(c.clicked)), records,
                                                   QString::fromLatin1(c.source)),
                  c.keys)
            << c.clicked;
}

TEST(EpubCommandAvailability, SelectionCommandsFollowTheReadersState)
{
    using S = EPubWebView::CommandState;
    // The starting state allows the plain selection commands. Fields not set here keep their
    // defaults, and a case changes just what it is about.
    S base;
    base.hasSelection = true;
    base.canHighlight = true;
    base.readerEditable = true;
    base.selectionText = "words";
    struct Case
    {
        const char *what;
        const char *action;
        std::function<void(S &)> tweak;
        bool offered;
        // Expected value of the extra output of canPerformAction. It is true for the dictionary in
        // auto mode, where the command itself is refused.
        bool hook = false;
    };
    // Comment commands need an editable reader plus a note in edit that is editable, or a footnote
    // in edit. The title command goes by the highlight's own group instead, and is refused for an
    // empty selection text even while a footnote is in edit. An unknown action name is refused.
    const Case cases[] = {
        {"highlight with permission", "highlight:", {}, true},
        {"highlight without permission", "highlightType2:", [](S &s) { s.canHighlight = false; }, false},
        {"no selection offers nothing", "copy:", [](S &s) { s.hasSelection = false; }, false},
        {"while highlighting nothing", "copy:", [](S &s) { s.highlighting = true; }, false},
        {"browser over the window", "copy:", [](S &s) { s.browserFullScreen = true; }, false},
        {"copy", "copy:", {}, true},
        {"speech", "speechText:", {}, true},
        {"research below study mode 3", "goWiki:", [](S &s) { s.studyMode = 2; }, true},
        {"no research in document-only mode", "goWiki:", [](S &s) { s.studyMode = 3; }, false},
        {"dictionary", "goDictionary:", {}, true},
        {"dictionary in auto mode shows by itself", "goDictionary:", [](S &s) { s.autoDictionary = true; }, false, true},
        {"comment: the edited note decides", "setCommentHighlight:", [](S &s) { s.noteInEditEditable = false; }, false},
        {"comment: an editable edited note", "mergeIntoNote:", [](S &s) { s.noteInEditEditable = true; }, true},
        {"comment: a footnote in edit", "setCommentHighlight:", [](S &s) { s.editingFootNote = true; }, true},
        {"comment: nothing in edit", "setCommentHighlight:", {}, false},
        {"comment: reader not editable", "mergeIntoNote:", [](S &s) { s.readerEditable = false; s.noteInEditEditable = true; }, false},
        {"title: the group of the highlight", "setTitleHighlight:", [](S &s) { s.currRangeNoteEditable = true; }, true},
        {"title: a read-only group", "setTitleHighlight:", {}, false},
        {"title: empty selection text", "setTitleHighlight:", [](S &s) { s.selectionText.clear(); s.editingFootNote = true; }, false},
        {"unknown action", "paste:", {}, false},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case keeps a tweak from leaking into the next one.
        S state = base;
        // Cases with {} hold an empty std::function, and calling that would throw.
        if (c.tweak)
            c.tweak(state);
        bool hook = false;
        EXPECT_EQ(EPubWebView::canPerformAction(QString::fromLatin1(c.action), state, &hook), c.offered) << c.what;
        EXPECT_EQ(hook, c.hook) << c.what;
    }
}

} // namespace
