// SPDX-License-Identifier: AGPL-3.0-or-later
// The document text search over PDFs written here, opened through the page-mapped loader from
// a fake reader store: page text, recognised layers, reserved queries, borrowed pages and
// cancellation.
#include "ReaderFixtures.h"
#include "FitzFixtures.h"

#include <model/QlJsonCompat.h>
#include <reader/BookPageMap.h>
#include <reader/BookPdfDocumentLoader.h>
#include <reader/OcrTextCache.h>
#include <search/PDFSearchQueryOperation.h>

#include <platform/foundation/NotificationCenter.h>

#include <app/PasswordMap.h>
#include <app/ui/QlSearchThumbnailRenderer.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace readertest;

namespace {

const QString kDoc = QString(32, QLatin1Char('a')) + QString(32, QLatin1Char('7'));
const QString kLender = QString(64, QLatin1Char('d'));
const QString kTopic = QStringLiteral("search-topic");

// Pages with the given texts (empty: no text; "\n" starts a line), each letter size; those in
// `turned` carry /Rotate 90.
QString writeTextPdf(const QString &dir, const QString &name, const QStringList &texts,
                     const QList<int> &turned = {})
{
    const int n = int(texts.size());
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < n; ++i)
        kids += QByteArray::number(4 + i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < n; ++i) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
                       + QByteArray(turned.contains(i + 1) ? " /Rotate 90" : "")
                       + " /Resources << /Font << /F1 3 0 R >> >> /Contents "
                       + QByteArray::number(4 + n + i) + " 0 R >>";
    }
    for (int i = 0; i < n; ++i) {
        QByteArray body = "0 g 36 656 200 100 re f";
        if (!texts.at(i).isEmpty()) {
            body = "BT /F1 24 Tf 30 TL 72 700 Td";
            for (const QString &line : texts.at(i).split(QLatin1Char('\n')))
                body += " (" + line.toLatin1() + ") Tj T*";
            body += " ET";
        }
        objects << fixtures::stream("<< >>", body);
    }
    return fixtures::writePdf(dir, name, objects);
}

// A recognised page layer as the reader writes it: one line of characters with their boxes.
QByteArray layerOf(const QString &text)
{
    QVariantList line;
    for (qsizetype i = 0; i < text.size(); ++i)
        line << QVariantMap{{"char", int(text.at(i).unicode())},
                            {"rect", QRectF(72 + 12 * i, 400, 12, 20)}};
    return QlJsonCompat::zippedData(QVariantList{QVariant(line)});
}

struct SearchRun
{
    QList<QVariantMap> results;
    QList<double> progress;
    std::optional<bool> finished;
};

class DocumentSearch : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        scope.store->paths.insert(
            kDoc, writeTextPdf(dir.path(), "doc.pdf", {"alpha cell", "beta cell", "", "omega"}, {2}));
        scope.store->paths.insert(kLender, writeTextPdf(dir.path(), "lender.pdf", {"lent cell"}));
        layers = OcrTextCache::folderFor(kDoc);
        ASSERT_FALSE(layers.isEmpty());
        QDir(layers).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(layers));
    }
    void TearDown() override { QDir(layers).removeRecursively(); }

    void writeLayer(const QString &name, const QByteArray &data)
    {
        QFile f(QDir(layers).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // Runs a search on a worker; `onResult` may act on the main thread as each result arrives.
    SearchRun search(const QString &query, std::function<void(PDFSearchQueryOperation &)> onResult = {},
               bool cancelFirst = false, int *pagesRead = nullptr)
    {
        SearchRun run;
        QObject container;
        auto op = PDFSearchQueryOperation::create(
            query, kTopic, kDoc, BookPdfDocumentLoader::docForBookMd5(kDoc, kTopic),
            [&run](double f) { run.progress << f; }, [&run](bool c) { run.finished = c; },
            &container);
        EXPECT_TRUE(op);
        if (!op)
            return run;
        op->setUseRecognisedText(useRecognised);
        NotificationCenter::defaultCenter()->addObserver(
            &container, QStringLiteral("AppendSearchResult"), &container,
            [&run, &op, &onResult](const Notification &n) {
                run.results << n.userInfo;
                if (onResult)
                    onResult(*op);
            });
        if (cancelFirst)
            op->cancel();
        auto done = QtConcurrent::run([op] { op->main(); });
        EXPECT_TRUE(QTest::qWaitFor([&run] { return run.finished.has_value(); }, 20000));
        done.waitForFinished();
        if (pagesRead)
            *pagesRead = op->pagesRead();
        QCoreApplication::processEvents(); // nothing may come after the end
        NotificationCenter::defaultCenter()->removeObserver(&container);
        return run;
    }

    QTemporaryDir dir;
    StoreScope scope;
    QString layers;
    bool useRecognised = true;
};

QList<int> pagesOf(const SearchRun &run)
{
    QList<int> pages;
    for (const QVariantMap &r : run.results)
        pages << r.value("page").toInt();
    return pages;
}

} // namespace

TEST_F(DocumentSearch, FindsPageTextAndRecognisedLayers)
{
    // Page 3 has no text of its own; its recognised layer says "scanned cell". Layer files with
    // other names, pages out of range or bad contents are passed over.
    writeLayer("3.0", layerOf("scanned cell"));
    writeLayer("4.1", QlJsonCompat::zippedData({}));
    writeLayer("x.0", layerOf("cell"));
    writeLayer("2.5", layerOf("cell"));
    writeLayer("0.0", layerOf("cell"));
    writeLayer("9.0", layerOf("cell"));
    writeLayer("+4.0", layerOf("cell"));
    writeLayer("4.0", "not gzip, not json");
    const SearchRun run = search("cell");
    EXPECT_EQ(pagesOf(run), (QList<int>{1, 2, 3}));
    EXPECT_EQ(run.finished, false);
    ASSERT_EQ(run.results.size(), 3);
    for (const QVariantMap &r : run.results) {
        EXPECT_EQ(r.value("md5").toString(), kDoc);
        EXPECT_EQ(r.value("renderSize").toSizeF(), QSizeF(700, 154));
        EXPECT_EQ(r.value("pdfURL").toUrl().toLocalFile(), scope.store->paths.value(kDoc));
        EXPECT_EQ(r.value("linkPage").toInt(), r.value("page").toInt());
        EXPECT_TRUE(r.value("renderRect").toRectF().contains(r.value("rect").toRectF().center()));
    }
    // Half the page width across; a turned page gets a tall strip.
    EXPECT_DOUBLE_EQ(run.results.at(0).value("renderRect").toRectF().height(), 306.0 * 44 / 200);
    EXPECT_DOUBLE_EQ(run.results.at(1).value("renderRect").toRectF().height(), 306.0 * 200 / 44);
    ASSERT_FALSE(run.progress.isEmpty());
    EXPECT_DOUBLE_EQ(run.progress.last(), 3.0 / 4);

    // An identity that is not hex has no layer folder at all.
    EXPECT_TRUE(OcrTextCache::folderFor(QStringLiteral("../../etc")).isEmpty());
}

// With recognised text switched off in search, only the pages' own text is searched, and the
// page texts that search stores do not hide the layer from the next search that reads it.
TEST_F(DocumentSearch, RecognisedLayersStayOutWhenSwitchedOff)
{
    writeLayer("3.0", layerOf("scanned cell"));
    useRecognised = false;
    EXPECT_EQ(pagesOf(search("cell")), (QList<int>{1, 2}));
    EXPECT_TRUE(search("scanned").results.isEmpty());
    useRecognised = true;
    EXPECT_EQ(pagesOf(search("scanned")), QList<int>{3});
}

TEST_F(DocumentSearch, ReservedQueriesListPagesInTheNotebooksOrder)
{
    // The notebook shows a page borrowed from another document and page 4 before page 2.
    BookPageMap pm;
    pm.pageCount = 4;
    pm.verify();
    const int borrowed = pm.newPageNoForLink(kLender, 1);
    pm.addPDFPage(0, 0, kLender, 1); // 1, borrowed, 2, 3, 4
    pm.downPage(2);                  // 1, borrowed, 3, 2, 4
    scope.store->options.insert(
        kTopic, {{"bookPageMap", QVariantMap{{kDoc, BookPageMap::encodeMap(pm.map)}}}});
    const QList<int> order = pm.pageArray(true);
    ASSERT_TRUE(order.contains(borrowed));
    ASSERT_FALSE(std::is_sorted(order.begin(), order.end()));

    const SearchRun skim = search(PDFSearchQueryOperation::kSkim);
    EXPECT_EQ(pagesOf(skim), order);
    EXPECT_EQ(skim.finished, false);
    for (const QVariantMap &r : skim.results) {
        const int page = r.value("page").toInt();
        const QSizeF size = r.value("renderSize").toSizeF();
        EXPECT_DOUBLE_EQ(std::max(size.width(), size.height()), 256) << page;
        if (page == borrowed) {
            EXPECT_EQ(r.value("pdfURL").toUrl().toLocalFile(), scope.store->paths.value(kLender));
            EXPECT_EQ(r.value("linkPage").toInt(), 1);
        }
        // Turned pages are wider than high.
        EXPECT_EQ(size.width() > size.height(), page == 2) << page;
    }
    // Progress follows page numbers, so it may go back.
    EXPECT_EQ(skim.progress.size(), order.size());
    EXPECT_FALSE(std::is_sorted(skim.progress.begin(), skim.progress.end()));

    // No bookmarks: nothing, and the end still comes, not cancelled.
    const SearchRun marks = search(PDFSearchQueryOperation::kMark);
    EXPECT_TRUE(marks.results.isEmpty());
    EXPECT_EQ(marks.finished, false);
}

TEST_F(DocumentSearch, CancelStopsResultsAndEndsCancelled)
{
    // Cancelled at the first result that reaches the main thread: nothing after it.
    const SearchRun run = search("cell", [](PDFSearchQueryOperation &op) { op.cancel(); });
    EXPECT_EQ(run.results.size(), 1);
    EXPECT_EQ(run.finished, true);
    // Cancelled before it starts: nothing at all.
    const SearchRun early = search("cell", {}, true);
    EXPECT_TRUE(early.results.isEmpty());
    EXPECT_EQ(early.finished, true);
}

TEST_F(DocumentSearch, StoredPageTextsLeaveOutPagesWithoutChangingResults)
{
    // Lines, punctuation that matches across a line break, a recognised page in full-width
    // letters, a page without text. Each term is searched once over every page (a changed
    // layer folder makes the stored texts stale) and once more narrowed by them; the results
    // must be the same.
    scope.store->paths.insert(
        kDoc, writeTextPdf(dir.path(), "lines.pdf",
                           {"alpha cell", "beta cells\nsecond line", "x - y wrap-\naround", "",
                            "Omega point", ""}));
    writeLayer("4.0", layerOf(QStringLiteral("\uff43\uff45\uff4c\uff4c scanned")));
    struct Case
    {
        const char *term;
        QList<int> pages; // of the full search
        bool narrows;
    } cases[] = {
        {"cell", {1, 2, 4}, true},
        {"cell ", {1, 4}, true}, // whole words only
        {"cells", {2}, true},
        {"second line", {2}, true},
        {"secondline", {}, true},
        {"line alpha", {}, true},
        {"wrap-around", {3, 3}, true}, // one strip per line
        {"y wrap", {3}, true},
        {"OMEGA", {5}, true},
        {"ga po", {5}, true},
        {"scanned", {4}, true},
        {"zzz", {}, true},
        {"ce", {1, 2, 4}, false}, // too short to look up
    };
    int round = 0;
    for (const Case &c : cases) {
        const QString term = QString::fromUtf8(c.term);
        writeLayer(QStringLiteral("stamp.%1").arg(++round), "x");
        int fullRead = 0, narrowRead = 0;
        const SearchRun full = search(term, {}, false, &fullRead);
        const SearchRun narrowed = search(term, {}, false, &narrowRead);
        EXPECT_EQ(pagesOf(full), c.pages) << c.term;
        EXPECT_EQ(narrowed.results, full.results) << c.term;
        EXPECT_EQ(narrowed.finished, false) << c.term;
        EXPECT_GE(fullRead, 5) << c.term; // the recognised page comes without reading
        if (c.narrows)
            EXPECT_LT(narrowRead, fullRead) << c.term;
        else
            EXPECT_EQ(narrowRead, fullRead) << c.term;
    }

    // A cancelled full search stores nothing: the next one reads every page again.
    writeLayer(QStringLiteral("stamp.cancelled"), "x");
    search(QStringLiteral("cell"), {}, true);
    int read = 0;
    search(QStringLiteral("omega"), {}, false, &read);
    EXPECT_GE(read, 5);
    // A changed document is read whole again.
    search(QStringLiteral("omega"), {}, false, &read);
    EXPECT_EQ(read, 1);
    scope.store->paths.insert(kDoc, writeTextPdf(dir.path(), "lines.pdf", {"omega", "omega"}));
    BookPdfDocumentLoader::docForBookMd5(kDoc, kTopic); // reopened from the new file
    const SearchRun changed = search(QStringLiteral("omega"), {}, false, &read);
    EXPECT_EQ(pagesOf(changed), (QList<int>{1, 2}));
    EXPECT_EQ(read, 2);
}

TEST_F(DocumentSearch, StoredPageTextsFoldAsTheEngineCompares)
{
    // The stored keys and the term's key must fold alike whatever the spelling: composed and
    // decomposed accents, capitals beyond ASCII, compatibility forms, İ, ß. Recognised layers
    // carry the spellings a PDF font of the test could not. Each term is searched over every
    // page and again narrowed by the stored texts; the results must be the same.
    scope.store->paths.insert(
        kDoc, writeTextPdf(dir.path(), "folds.pdf", {"cafe file", "", "", "", "", "omega"}));
    writeLayer("2.0", layerOf(QStringLiteral("caf\u00e9 au lait")));
    writeLayer("3.0", layerOf(QStringLiteral("cafe\u0301 noir")));
    writeLayer("4.0", layerOf(QStringLiteral("CAF\u00c9 CR\u00c8ME")));
    writeLayer("5.0", layerOf(QStringLiteral("\ufb01le \u0130stanbul stra\u00dfe")));
    const char16_t *const terms[] = {u"caf\u00e9", u"cafe\u0301", u"CAF\u00c9", u"Caf\u00e9",
                                     u"cafe",       u"af\u00e9",    u"file",      u"\ufb01le",
                                     u"istanbul",   u"\u0130stanbul", u"stra\u00dfe", u"strasse",
                                     u"cr\u00e8me", u"CR\u00c8ME"};
    int round = 0;
    bool narrowedAny = false;
    for (const char16_t *t : terms) {
        const QString term = QString::fromUtf16(t);
        writeLayer(QStringLiteral("stamp.%1").arg(++round), "x");
        int fullRead = 0, narrowRead = 0;
        const SearchRun full = search(term, {}, false, &fullRead);
        const SearchRun narrowed = search(term, {}, false, &narrowRead);
        EXPECT_EQ(narrowed.results, full.results) << term.toStdString();
        EXPECT_LE(narrowRead, fullRead) << term.toStdString();
        narrowedAny = narrowedAny || narrowRead < fullRead;
    }
    EXPECT_TRUE(narrowedAny);
}

namespace {

int yellowPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() > 200 && c.blue() < 80;
        }
    return n;
}

bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 100)
                return true;
    return false;
}

} // namespace

TEST_F(DocumentSearch, PreviewsDrawTheRegionAsThePageShowsWithTheMatchHighlighted)
{
    const SearchRun run = search("cell");
    ASSERT_GE(run.results.size(), 2);
    const auto preview = [](const QVariantMap &r, bool focus) {
        return PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
            r.value("pdfURL").toUrl(), r.value("linkPage").toInt(), r.value("renderSize").toSizeF(),
            r.value("renderRect").toRectF(), focus ? r.value("rect").toRectF() : QRectF(), {},
            nullptr);
    };
    // Page 1 upright, page 2 turned: each strip fills the 700 x 154 preview, text drawn, the
    // match yellow only where asked.
    for (const QVariantMap &r : run.results.mid(0, 2)) {
        SCOPED_TRACE(r.value("page").toInt());
        const QImage shown = preview(r, true);
        ASSERT_EQ(shown.size(), QSize(700, 154));
        EXPECT_TRUE(hasInk(shown));
        EXPECT_GT(yellowPixels(shown), 200);
        EXPECT_EQ(yellowPixels(preview(r, false)), 0);
    }
    // The results view draws missing pictures through the installed preview.
    EXPECT_TRUE(QlSearchThumbnailRenderer::installed()->render(run.results.at(0), nullptr).isNull());
    PDFSearchQueryOperation::installPreviewRenderer();
    const QImage drawn = QlSearchThumbnailRenderer::installed()->render(run.results.at(0), nullptr);
    QlSearchThumbnailRenderer::install({});
    EXPECT_EQ(drawn.size(), QSize(700, 154));
    EXPECT_GT(yellowPixels(drawn), 200);
    // A whole page keeps its shape inside the size asked for.
    const QUrl url = QUrl::fromLocalFile(scope.store->paths.value(kDoc));
    const QImage page = PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
        url, 1, QSizeF(200, 260), {}, {}, {}, nullptr);
    ASSERT_EQ(page.size(), QSize(200, 260));
    EXPECT_TRUE(hasInk(page));
    // Nothing for a missing file, a page past the end, or no size.
    const QUrl missing = QUrl::fromLocalFile(dir.filePath("missing.pdf"));
    EXPECT_TRUE(PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
                    missing, 1, QSizeF(200, 260), {}, {}, {}, nullptr).isNull());
    EXPECT_TRUE(PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
                    url, 99, QSizeF(200, 260), {}, {}, {}, nullptr).isNull());
    EXPECT_TRUE(PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
                    url, 1, QSizeF(), {}, {}, {}, nullptr).isNull());
}

TEST_F(DocumentSearch, PreviewsOpenAProtectedFileWithTheHeldPassword)
{
    const QString plain = scope.store->paths.value(kDoc);
    const QString locked = dir.filePath("locked.pdf");
    if (QProcess::execute("qpdf", {"--encrypt", "sesame", "owner", "256", "--", plain, locked}) != 0)
        GTEST_SKIP() << "qpdf is not installed";
    const QUrl url = QUrl::fromLocalFile(locked);
    EXPECT_TRUE(PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
                    url, 1, QSizeF(200, 260), {}, {}, {}, nullptr).isNull());
    PasswordMap::shared().setPassword(locked, QStringLiteral("sesame"));
    const QImage opened = PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
        url, 1, QSizeF(200, 260), {}, {}, {}, nullptr);
    PasswordMap::shared().remove(locked);
    ASSERT_FALSE(opened.isNull());
    EXPECT_TRUE(hasInk(opened));
}

TEST(DocumentSearchRecords, PreviewSizesOfGroupsAndPages)
{
    // A group without width has no preview size (it would divide by zero).
    const QVariantMap flat = PDFSearchQueryOperation::groupResult(
        {{"rect", QRectF(10, 10, 0, 50)}, {"subnotes", QVariantList{1}}}, 0);
    EXPECT_FALSE(flat.contains("rect"));
    EXPECT_EQ(flat.value("renderRect").toRectF(), QRectF(10, 10, 0, 50));
    EXPECT_TRUE(flat.value("renderSize").toSizeF().isEmpty());
    EXPECT_EQ(flat.value("subnotes").toList().size(), 1);
    struct Case
    {
        QRectF rect;
        int rotation;
        QSizeF size;
    } cases[] = {
        {QRectF(0, 0, 100, 50), 0, QSizeF(700, 350)},
        {QRectF(0, 0, 100, 50), 90, QSizeF(700, 1400)},
        {QRectF(0, 0, 100, 50), 450, QSizeF(700, 1400)},
        {QRectF(0, 0, 100, 50), -90, QSizeF(700, 1400)},
        {QRectF(0, 0, 100, 50), 360, QSizeF(700, 350)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PDFSearchQueryOperation::groupResult({{"rect", c.rect}}, c.rotation)
                      .value("renderSize")
                      .toSizeF(),
                  c.size)
            << c.rotation;
    }
    EXPECT_EQ(PDFSearchQueryOperation::pageResult(1, QRectF(0, 0, 612, 792), 270)
                  .value("renderSize")
                  .toSizeF(),
              QSizeF(256, 256 * 612.0 / 792)); // a portrait page turned: landscape
}
