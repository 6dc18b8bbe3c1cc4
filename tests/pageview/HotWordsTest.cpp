// SPDX-License-Identifier: AGPL-3.0-or-later
// Hot words: placement on the page and on excerpt images, taps, and the excerpt text caches
// (memory, then our own archive files, whose folder is kept under a size cap).

#include "FitzFixtures.h"
#include "NotebookFixture.h"
#include "PageViewFakes.h"

#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Knows titles (with levels) and finds them, and web addresses, with any white space inside.
class FakeFinder final : public PageHotWordFinder
{
public:
    QVariantMap levels;
    bool hasDictionaryTopics() const override { return true; }
    QVariantList processHotwords(const QString &text) const override
    {
        QVariantList out;
        for (auto it = levels.begin(); it != levels.end(); ++it) {
            QString pattern = QRegularExpression::escape(it.key());
            pattern.replace(QStringLiteral("\\ "), QStringLiteral("\\s+"));
            QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
            for (auto m = re.globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                out.append(QVariantMap{
                    {"range", QVariant::fromValue(
                                  TextRange{int(hit.capturedStart()), int(hit.capturedLength())})},
                    {"hotWord", it.key().startsWith("www") ? 2 : 3}});
            }
        }
        return out;
    }
    QVariantMap titleIndexMap() const override { return levels; }
};

class HotWords : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        dbtest::NotebookFixture::SetUp();
        m_finder.levels = {{"world", 7}, {"hello", 1}, {"line. third", 2}};
        PageNoteHosts::shared().hotWordFinder = [this](const QWidget *) { return &m_finder; };
        const QByteArray page =
            "BT /F1 20 Tf 50 700 Td (Hello world) Tj 0 -30 Td (second line.) Tj "
            "0 -30 Td (third row) Tj ET";
        m_pdf = fixtures::onePagePdf(
            m_dir.path(), "words.pdf", page, "<< /Font << /F1 5 0 R >> >>",
            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
            612, 792);
        m_engine = std::make_unique<pvtest::EngineView>(m_pdf);
        PageNoteHosts::shared().pdfApiFromMd5Topicid = [this](const QString &, const QString &, bool) {
            ++m_engineAsks;
            return std::shared_ptr<PdfObjCAPI>(PdfObjCAPI::initWithViewHandle(m_engine->handle()));
        };
        QDir(PDFPageView::hotWordsCacheFolder()).removeRecursively();
        PDFPageView::clearHotWordsCache();
    }
    void TearDown() override
    {
        ThreadPool::shared().waitForDone();
        PageNoteHosts::shared() = PageNoteHosts();
        m_engine.reset();
        dbtest::NotebookFixture::TearDown();
    }
    QlBookNote *excerpt(int n, const QString &endpos = "200,650")
    {
        QlBookNote *note = insertNote(mainContext(), {{"noteid", dbtest::nid(400 + n)},
                                                      {"topicid", dbtest::topicA},
                                                      {"bookmd5", dbtest::docA()},
                                                      {"startpage", 1},
                                                      {"endpage", 1},
                                                      {"startpos", "40,720"},
                                                      {"endpos", endpos},
                                                      {"highlight_text", "Hello world"}});
        note->setHighlight_pic(
            {{"size", QSizeF(300, 100)},
             {"selLst", QVariantList{QVariantMap{{"pageNo", 1},
                                                 {"rect", QRectF(40, 640, 300, 100)},
                                                 {"imgRect", QRectF(0, 0, 300, 100)},
                                                 {"rotation", 0}}}}});
        PDFPageView::setSelectionData(
            note, {{"selLst",
                    QVariantList{QVariantMap{{"pageNo", 1}, {"rect", QRectF(40, 640, 300, 100)}}}},
                   {"texSelMode", false}});
        return note;
    }
    QTemporaryDir m_dir;
    QString m_pdf;
    FakeFinder m_finder;
    std::unique_ptr<pvtest::EngineView> m_engine;
    int m_engineAsks = 0;
};

TEST_F(HotWords, UnderlinedOnThePageAndTapped)
{
    pvtest::FakeReader reader;
    reader.handle = m_engine->handle();
    PDFPageScrollView scroll;
    scroll.setReader(&reader);
    scroll.resize(640, 820);
    scroll.setIndex(0);
    scroll.show();
    scroll.displayImagePdfViewHasAnno(QSizeF(612, 792), m_engine->handle(), false);
    PDFPageView *page = scroll.imageView();
    // The page's image arriving is what underlines them: a page turned to shows its hot words
    // without waiting for the notebook's titles to change.
    ASSERT_TRUE(pvtest::waitFor([&] { return !page->rangesOfHotWords().isEmpty(); }))
        << "no hot words once the page's image arrived";
    EXPECT_EQ(page->hotWordsView().items().size(), 1u);
    page->processHotWordsForPage();
    const QVariantList records = page->rangesOfHotWords();
    QMap<QString, int> lines;
    for (const QVariant &v : records)
        lines.insert(v.toMap().value("string").toString().simplified(),
                     v.toMap().value("rectList").toList().size());
    EXPECT_EQ(lines.value("world"), 1);
    EXPECT_EQ(lines.value("Hello"), 1);
    EXPECT_EQ(lines.value("line. third"), 2); // a title across two lines: one rectangle each
    EXPECT_EQ(page->hotWordsView().items().size(), 1u);

    QVariantMap info;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "OpenHotword", nullptr, [&](const Notification &n) { info = n.userInfo; });
    QRectF world;
    for (const QVariant &v : records)
        if (v.toMap().value("string") == "world")
            world = v.toMap().value("rectList").toList().first().toRectF();
    EXPECT_TRUE(page->tapHotWord(page->cvtToView(world.center())));
    EXPECT_EQ(info.value("string").toString(), QStringLiteral("world"));
    EXPECT_EQ(info.value("hotWord").toInt(), 3);
    EXPECT_FALSE(page->tapHotWord(page->cvtToView(QPointF(500, 100))));

    // Without a dictionary nothing is underlined.
    PageNoteHosts::shared().hotWordFinder = nullptr;
    page->processHotWordsForPage();
    EXPECT_TRUE(page->rangesOfHotWords().isEmpty());
    EXPECT_TRUE(page->hotWordsView().items().empty());
}

namespace {

// The study board's answers, with recognition on page turns as the case sets it.
class RecognitionBoard final : public StudyBoardHost
{
public:
    bool onTurn = false;
    bool ocrOnTurnPage() const override { return onTurn; }
    bool presentationDisplay() const override { return false; }
    bool emphasisAsClozeOnBook() const override { return false; }
    QString languageForBookMd5(const QString &) const override { return {}; }
};

// "Hello world" as recognition reads it off a 612 x 792 page: one line, each character 10
// points wide and 20 tall on the baseline 700 from x = 50, in `scale` pixels a point (page
// space when `scale` is 0).
QVariantList helloWorldLine(QSizeF scale)
{
    QVariantList chars;
    const QString text = QStringLiteral("Hello world");
    for (int i = 0; i < text.size(); ++i) {
        const QRectF inPage(50 + 10 * i, 700, 10, 20);
        const QRectF r = scale.isEmpty()
            ? inPage
            : QRectF(inPage.x() * scale.width(), (792 - inPage.bottom()) * scale.height(),
                     inPage.width() * scale.width(), inPage.height() * scale.height());
        chars.append(QVariantMap{{"char", int(text.at(i).unicode())}, {"rect", r}});
    }
    return {QVariant(chars)};
}

} // namespace

// A scanned page has no text until recognition gives it some, read on the device when the page
// is turned to, or read earlier and loaded with the page's image (also when pages are recognised
// as they are turned to: a page read once is not read again, after a new start as before).
// Either way the excerpts made on it are measured again by that text (their words come from it)
// and its hot words are found.
TEST_F(HotWords, RecognisedTextGivesTheExcerptsTheirWordsAndThePageItsHotWords)
{
    const QString scan = fixtures::onePagePdf(m_dir.path(), "scan.pdf", "0 0 0 rg 40 640 300 100 re f",
                                              "<< >>", {}, 612, 792);
    struct Case
    {
        const char *name;
        bool readOnTurn; // else read before and kept in the recognition cache
        bool onTurn;     // the board recognises pages as they are turned to
    };
    const Case cases[] = {{"read as the page is turned to", true, true},
                          {"read before", false, false},
                          {"read before, pages recognised as they are turned to", false, true}};
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_engine = std::make_unique<pvtest::EngineView>(scan);
        RecognitionBoard board;
        board.onTurn = c.onTurn;
        PageViewHosts::shared().studyBoard = [&](const QWidget *) { return &board; };
        int reads = 0;
        PageViewHosts::shared().recognizePage = [&](const QImage &picture, const QString &,
                                                    const std::function<void(double)> &) {
            ++reads;
            return helloWorldLine(QSizeF(picture.width() / 612.0, picture.height() / 792.0));
        };
        pvtest::FakeReader reader;
        reader.handle = m_engine->handle();
        reader.never = false;
        const QString cache = PDFPageView::ocrFileVersion(reader.md5, 1, 1);
        QFile::remove(cache);
        if (!c.readOnTurn) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).absolutePath()));
            QFile file(cache);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QlJsonCompat::zippedData(helloWorldLine(QSizeF())));
        }
        QlBookNote *note = excerpt(made++);
        PDFPageScrollView scroll;
        scroll.setReader(&reader);
        scroll.resize(640, 820);
        scroll.setIndex(0);
        scroll.show();
        scroll.displayImagePdfViewHasAnno(QSizeF(612, 792), m_engine->handle(), false);
        PDFPageView *page = scroll.imageView();
        ASSERT_NE(page, nullptr);
        page->setBookNotes({note});
        EXPECT_FALSE(PDFPageView::selectionData(note).contains("attributedText"));
        ASSERT_TRUE(pvtest::waitFor([&] { return !page->rangesOfHotWords().isEmpty(); }))
            << "no hot words on the recognised page";
        QStringList words;
        for (const QVariant &v : page->rangesOfHotWords())
            words << v.toMap().value("string").toString();
        EXPECT_TRUE(words.contains("world")) << words.join(',').toStdString();
        EXPECT_EQ(PDFPageView::attributedTextOf(PDFPageView::selectionData(note)).string().simplified(),
                  "Hello world");
        EXPECT_EQ(reads, c.readOnTurn ? 1 : 0);
        ThreadPool::shared().waitForDone();
        QFile::remove(cache);
        PageViewHosts::shared() = PageViewHosts();
    }
}

TEST_F(HotWords, ExcerptImageRectanglesAcrossPages)
{
    QlBookNote *note = insertNote(mainContext(), {{"noteid", dbtest::nid(450)},
                                                  {"topicid", dbtest::topicA},
                                                  {"startpage", 4},
                                                  {"endpage", 5},
                                                  {"startpos", "1,1"},
                                                  {"endpos", "2,2"},
                                                  {"highlight_text", "big world"}});
    // Page 4's piece on top of page 5's in a 100 x 200 image.
    note->setHighlight_pic(
        {{"size", QSizeF(100, 200)},
         {"selLst", QVariantList{QVariantMap{{"pageNo", 4},
                                             {"rect", QRectF(0, 0, 100, 100)},
                                             {"imgRect", QRectF(0, 0, 100, 100)},
                                             {"rotation", 0}},
                                 QVariantMap{{"pageNo", 5},
                                             {"rect", QRectF(0, 0, 100, 100)},
                                             {"imgRect", QRectF(0, 100, 100, 100)},
                                             {"rotation", 360}}}}});
    AttributedString text;
    text.append("big ", {{"char_rect", QRectF(0, 50, 10, 10)}, {"char_page", 4}});
    text.append("wor", {{"char_rect", QRectF(60, 10, 10, 10)}, {"char_page", 4}});
    text.append("ld", {{"char_rect", QRectF(0, 90, 10, 10)}, {"char_page", 5}});
    PDFPageView::setSelectionData(note, {{"attributedText", QVariant::fromValue(text)}});
    const auto records = PDFPageView::rangesOfHotWordsFromNoteWindow(note, nullptr);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1);
    const QVariantMap world = records->first().toMap();
    EXPECT_EQ(world.value("colorIndex").toInt(), 7); // not clamped here
    const QVariantList rects = world.value("rectList").toList();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects.at(0).toRectF(), QRectF(0.6, 0.4, 0.1, 0.05));
    EXPECT_EQ(rects.at(1).toRectF(), QRectF(0, 0.5, 0.1, 0.05));
    EXPECT_LT(rects.at(0).toRectF().y(), rects.at(1).toRectF().y());

    note->setHighlight_pic({});
    EXPECT_FALSE(PDFPageView::rangesOfHotWordsFromNoteWindow(note, nullptr));
}

// Excerpt pieces stored without their page's rotation, as older excerpts are: the rotation
// comes from a reader that holds the document, else from the document opened once for all
// the rows that ask, never once a row. A page turned by 90 degrees places the word as a piece
// that names its rotation does.
TEST_F(HotWords, PiecesWithoutARotationOpenTheDocumentOnceForAllRows)
{
    const pvtest::EngineView turned(pvtest::writeThreePages(m_dir.path()));
    bool readerHoldsIt = false;
    int opens = 0;
    PageNoteHosts::shared().pdfApiFromMd5Topicid = [&](const QString &, const QString &, bool load) {
        if (!readerHoldsIt && !load)
            return std::shared_ptr<PdfObjCAPI>();
        opens += !readerHoldsIt;
        return std::shared_ptr<PdfObjCAPI>(PdfObjCAPI::initWithViewHandle(turned.handle()));
    };
    auto note = [&](int n, const QVariant &rotation) {
        QlBookNote *row = insertNote(mainContext(), {{"noteid", dbtest::nid(470 + n)},
                                                     {"topicid", dbtest::topicA},
                                                     {"bookmd5", dbtest::docA()},
                                                     {"startpage", 2},
                                                     {"endpage", 2},
                                                     {"startpos", "1,1"},
                                                     {"endpos", "2,2"},
                                                     {"highlight_text", "big world"}});
        QVariantMap piece{{"pageNo", 2}, {"rect", QRectF(0, 0, 200, 100)}, {"imgRect", QRectF(0, 0, 100, 200)}};
        if (rotation.isValid())
            piece.insert("rotation", rotation);
        row->setHighlight_pic({{"size", QSizeF(100, 200)}, {"selLst", QVariantList{piece}}});
        AttributedString text;
        text.append("big ", {{"char_rect", QRectF(0, 50, 10, 10)}, {"char_page", 2}});
        text.append("world", {{"char_rect", QRectF(60, 10, 30, 10)}, {"char_page", 2}});
        PDFPageView::setSelectionData(row, {{"attributedText", QVariant::fromValue(text)}});
        return row;
    };
    auto placed = [](QlBookNote *row) {
        const auto records = PDFPageView::rangesOfHotWordsFromNoteWindow(row, nullptr);
        return records && records->size() == 1
                   ? records->first().toMap().value("rectList").toList().value(0).toRectF()
                   : QRectF();
    };
    const QRectF turnedRect = placed(note(0, 90));
    ASSERT_FALSE(turnedRect.isEmpty());
    ASSERT_NE(turnedRect, placed(note(1, 0))) << "the fixture's rotation changes nothing";
    EXPECT_EQ(opens, 0);
    for (int n = 2; n < 8; ++n)
        EXPECT_EQ(placed(note(n, QVariant())), turnedRect) << "row " << n;
    EXPECT_EQ(opens, 1);
    // Forgotten, the rotations are read again; a reader holding the document answers alone.
    PageNoteHosts::forgetPageRotations();
    readerHoldsIt = true;
    EXPECT_EQ(placed(note(8, QVariant())), turnedRect);
    EXPECT_EQ(opens, 1);
}

TEST_F(HotWords, ExcerptTextsAreCachedInMemoryThenOnDisk)
{
    QlBookNote *note = excerpt(1);
    const QString key = PDFPageView::hotWordsCacheKey(note);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(key).hasMatch());
    auto words = [&] {
        PDFPageView::setSelectionData(note, {});
        const auto r = PDFPageView::rangesOfHotWordsFromNoteWindow(note, nullptr);
        ThreadPool::shared().waitForDone();
        return r ? r->size() : -1;
    };
    // The excerpt's region holds "Hello", "world" and "line. third" over the line break.
    EXPECT_EQ(words(), 3);
    EXPECT_EQ(m_engineAsks, 1);
    const QString file = QDir(PDFPageView::hotWordsCacheFolder()).filePath(key);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(words(), 3);
    PDFPageView::clearHotWordsCache();
    EXPECT_EQ(words(), 3);
    EXPECT_EQ(m_engineAsks, 1); // memory, then the file: computed once

    // Another end position is another key: computed again.
    note->setEndpos("210,650");
    EXPECT_EQ(words(), 3);
    EXPECT_EQ(m_engineAsks, 2);

    // A file that is not our archive gives no text and stays as it is.
    PDFPageView::clearHotWordsCache();
    QFile hostile(file);
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    hostile.write("CVAR\\0\\0\\0\\1garbage");
    hostile.close();
    note->setEndpos("200,650");
    EXPECT_EQ(words(), 0);
    EXPECT_EQ(m_engineAsks, 2);
}

TEST_F(HotWords, DiskCacheStaysUnderItsCap)
{
    const QString folder = PDFPageView::hotWordsCacheFolder();
    PDFPageView::setHotWordsDiskCap(1);
    for (int n = 0; n < 4; ++n) {
        QlBookNote *note = excerpt(10 + n);
        PDFPageView::setSelectionData(note, {});
        PDFPageView::rangesOfHotWordsFromNoteWindow(note, nullptr);
        ThreadPool::shared().waitForDone();
    }
    // Every write drops older files once the folder is over the cap; a foreign file stays.
    QFile foreign(QDir(folder).filePath("notes.txt"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    EXPECT_LE(QDir(folder).entryList(QDir::Files).size(), 2);
    PDFPageView::setHotWordsDiskCap(64LL * 1024 * 1024);
}

} // namespace
