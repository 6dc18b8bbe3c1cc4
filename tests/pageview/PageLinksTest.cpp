// SPDX-License-Identifier: AGPL-3.0-or-later
// Link records of a page: web addresses (only http and https; "www" as http), page jumps, the
// 100-record limit, overlapping rectangles, truncated rectangles, and pages whose annotations
// are not links.

#include "FitzFixtures.h"
#include "PageViewFakes.h"

#include <engine/facade/PdfObjCAPI.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>

#include <ThreadRefusal.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds the source of one link annotation. The rectangle is four numbers in page units. The
// address goes unescaped into a PDF literal string, which allows balanced parentheses such as
// those in "javascript:alert(1)"; an unbalanced one or a backslash would change what the engine
// reads.
QByteArray uriLink(const QByteArray &rect, const QByteArray &uri)
{
    return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /A << /S /URI /URI (" + uri +
           ") >> >>";
}

class PageLinks : public testing::Test
{
protected:
    // Page 1: the annotations given; page 2: a highlight only; page 3: nothing.
    std::unique_ptr<PdfObjCAPI> open(const QList<QByteArray> &annots)
    {
        // The annotations follow seven fixed objects, so the first is object 8. Two annotations
        // give "8 0 R 9 0 R ", the content of page 1's /Annots array.
        QByteArray refs;
        for (int i = 0; i < annots.size(); ++i)
            refs += QByteArray::number(8 + i) + " 0 R ";
        // The position in this list is the object number the references rely on: 1 the catalog, 2
        // the page tree, 3 to 5 the pages, 6 the content stream they share, 7 the highlight. An
        // object inserted before the end shifts the later ones and breaks the references.
        QList<QByteArray> objects{
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [" +
                refs + "] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [7 0 R] "
            ">>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
            fixtures::stream("<< >>", ""),
            "<< /Type /Annot /Subtype /Highlight /Rect [10 10 50 50] /QuadPoints [10 50 50 50 10 "
            "10 50 10] >>",
        };
        objects += annots;
        // The engine view is kept in the fixture because the returned API is made from its handle,
        // and the page view tests hand the same handle to their reader.
        m_view = std::make_unique<pvtest::EngineView>(
            fixtures::writePdf(m_dir.path(), "links.pdf", objects));
        return PdfObjCAPI::initWithViewHandle(m_view->handle());
    }
    // Declared before the engine view, so it is destroyed after it and the PDF stays on disk while
    // the view exists.
    QTemporaryDir m_dir;
    std::unique_ptr<pvtest::EngineView> m_view;
};

TEST_F(PageLinks, OnlyWebAddressesAndPageJumpsBecomeRecords)
{
    auto api = open(
        {uriLink("10 10 20 20", "http://example.com/a b"),
         uriLink("10 30 20 40", "www.example.org/x"), uriLink("10 50 20 60", "javascript:alert(1)"),
         uriLink("10 70 20 80", "file:///etc/passwd"),
         uriLink("10 90 20 100", "corvanelle3app://note/x/delete"),
         uriLink("10 110 20 120", "https://secure.example.net/"),
         "<< /Type /Annot /Subtype /Link /Rect [200.9 700.5 100.2 650.7] /Dest [4 0 R /Fit] >>",
         uriLink("10 130 20 140", "example.com/no-scheme")});
    // Starts at -1, so the 0 expected below shows that the call wrote the count and that links are
    // not counted as annotations.
    int annots = -1;
    const QVariantList links =
        PDFPageView::getPdfLinksApiPageNo(100, api.get(), 1, nullptr, &annots);
    EXPECT_EQ(annots, 0);
    // The records are sorted by type: addresses are collected, and the one record of another type
    // is kept as the jump.
    QStringList urls;
    QVariantMap jump;
    for (const QVariant &v : links) {
        const QVariantMap m = v.toMap();
        if (m.value("type") == "LaunchURL")
            urls.append(m.value("URL").toString());
        else
            jump = m;
    }
    // Records do not come in the order of the annotations, so the addresses are sorted before they
    // are compared.
    urls.sort();
    // Four of the seven addresses survive: the script, file and app schemes give no record, a
    // blank becomes %20, and an address without a scheme stays as written.
    EXPECT_EQ(urls, (QStringList{"example.com/no-scheme", "http://example.com/a%20b",
                                 "http://www.example.org/x", "https://secure.example.net/"}));
    EXPECT_EQ(jump.value("type").toString(), QStringLiteral("ScrollTo"));
    EXPECT_EQ(jump.value("pageNo").toInt(), 2);
    // The corners are given in reverse and are put in order first: 100.2 to 200.9 and 650.7 to
    // 700.5. Origin and size are then truncated separately, so the height is 49.8 cut to 49, not
    // 700 minus 650.
    EXPECT_EQ(jump.value("rect").toRectF(), QRectF(100, 650, 100, 49));

    struct Case
    {
        const char *target;
        const char *expected;
    } cases[] = {
        {"http://a.example/", "http://a.example/"},
        {"HTTPS://A.example/p?q=1", "https://a.example/p?q=1"},
        {"www.example.com", "http://www.example.com"},
        {"example.com", "example.com"},
        {"example.com/a b", "example.com/a%20b"},
        {"/relative/path", "/relative/path"},
        {"mailto:someone@example.com", ""},
        {"javascript:void(0)", ""},
        {"file:///home/user/x.pdf", ""},
        {"corvanelle3app://note/123", ""},
        {"http://", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PDFPageView::webAddressOfLink(QString::fromUtf8(c.target)),
                  QString::fromUtf8(c.expected))
            << c.target;
}

TEST_F(PageLinks, LimitOverlapAndOtherAnnotations)
{
    // All 150 links share one rectangle, so only their order decides which one a tap would find.
    QList<QByteArray> many;
    for (int i = 0; i < 150; ++i)
        many.append(uriLink("10 10 20 20", "http://example.com/" + QByteArray::number(i)));
    auto api = open(many);
    const QVariantList links =
        PDFPageView::getPdfLinksApiPageNo(100, api.get(), 1, nullptr, nullptr);
    // Stops the test here on a wrong size, since first() below needs a list that is not empty.
    // With number 149 in front, the limit cannot have been filled by the first 100 annotations in
    // file order.
    ASSERT_EQ(links.size(), 100);
    // Overlapping rectangles: the later annotation comes first, so a tap finds it.
    EXPECT_EQ(links.first().toMap().value("URL").toString(),
              QStringLiteral("http://example.com/149"));

    // The highlight on page 2 is counted but makes no link record.
    int annots = 0;
    EXPECT_TRUE(PDFPageView::getPdfLinksApiPageNo(100, api.get(), 2, nullptr, &annots).isEmpty());
    EXPECT_EQ(annots, 1);
    // A stop flag that is already set gives an empty result, although page 1 has 150 links.
    std::atomic_bool stop{true};
    EXPECT_TRUE(PDFPageView::getPdfLinksApiPageNo(100, api.get(), 1, &stop, nullptr).isEmpty());
}

TEST_F(PageLinks, APageReadsItsLinksAfterAMomentAndATapFindsThem)
{
    // Only the engine view that open() leaves in the fixture is needed here, so the returned API
    // is dropped. The two rectangles overlap from x 100 to 200 and from y 120 to 150.
    open({uriLink("100 100 200 150", "http://example.com/"),
          "<< /Type /Annot /Subtype /Link /Rect [100 120 300 200] /Dest [4 0 R /Fit] >>"});
    QStringList found;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "AnnotationFound", nullptr,
        [&](const Notification &n) { found.append(n.name); });
    // Four runs: on screen and exporting, each with the page of links (index 0) and the page with
    // the highlight (index 1). The index is also the annotation count expected on screen.
    for (bool exporting : {false, true}) {
        for (int index : {0, 1}) {
            pvtest::FakeReader reader;
            reader.handle = m_view->handle();
            reader.sync = exporting;
            PDFPageScrollView scroll;
            scroll.setReader(&reader);
            scroll.resize(400, 500);
            scroll.setIndex(index);
            scroll.show();
            scroll.displayImagePdfViewHasAnno(QSizeF(612, 792), m_view->handle(), false);
            PDFPageView *page = scroll.imageView();
            // The scan runs on a worker after half a second; its records arrive here.
            pvtest::waitFor(
                [&] {
                    // On the page of links the annotation count is 0 from the start, so the wait
                    // must also ask for records. When exporting the condition is never true, and
                    // the full 900 ms pass, longer than the delay before a scan.
                    return exporting ? false
                                     : page->annotCount() == index &&
                                           (index == 1 || !page->pdfLinks().isEmpty());
                },
                exporting ? 900 : 5000);
            // With the reader's sync flag set no scan delivers records, so the checks below do not
            // apply.
            if (exporting) {
                EXPECT_TRUE(page->pdfLinks().isEmpty());
                continue;
            }
            // The points are in page units and converted to view points: (150, 140) lies in both
            // rectangles, (150, 110) only in the web link, (50, 50) in neither.
            if (index == 0) {
                ASSERT_EQ(page->pdfLinks().size(), 2);
                // In the overlap the later annotation (the page jump) wins.
                EXPECT_EQ(
                    page->goPdfLink(page->cvtToView(QPointF(150, 140))).value("type").toString(),
                    QStringLiteral("ScrollTo"));
                EXPECT_EQ(
                    page->goPdfLink(page->cvtToView(QPointF(150, 110))).value("URL").toString(),
                    QStringLiteral("http://example.com/"));
                EXPECT_TRUE(page->goPdfLink(page->cvtToView(QPointF(50, 50))).isEmpty());
            }
            EXPECT_EQ(page->annotCount(), index);
        }
    }
    // One notification from four runs: the highlight page on screen. Links alone do not announce
    // an annotation, and the exporting runs post nothing.
    EXPECT_EQ(found, QStringList{"AnnotationFound"});
}

TEST_F(PageLinks, AScanInFlightDeliversNothingToAPageGoneOrRemoved)
{
    open({uriLink("100 100 200 150", "http://example.com/")});
    int found = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "AnnotationFound", nullptr,
                                                     [&](const Notification &) { ++found; });
    // The page goes away in two ways: destroyed together with its scroll view, or taken out of it
    // while the object lives on.
    for (bool destroy : {true, false}) {
        pvtest::FakeReader reader;
        reader.handle = m_view->handle();
        // Held by pointer so that it can be destroyed in the middle of the scan. The reader is
        // declared before it and so outlives it.
        auto scroll = std::make_unique<PDFPageScrollView>();
        scroll->setReader(&reader);
        scroll->resize(400, 500);
        scroll->setIndex(1); // the page with a highlight annotation
        scroll->displayImagePdfViewHasAnno(QSizeF(612, 792), m_view->handle(), false);
        PDFPageView *page = scroll->imageView();
        ASSERT_TRUE(page);
        // Start the scan now, then take the page away while it runs.
        page->delayPrepareLinks();
        if (destroy)
            scroll.reset();
        else
            page->removeFromSuperview();
        pvtest::waitFor([] { return false; }, 1200); // the wait is the check: nothing found
        if (!destroy) {
            // Only the removed page can still be asked; the destroyed one leaves just the
            // notification count to check.
            EXPECT_EQ(page->annotCount(), 0);
        }
    }
    EXPECT_EQ(found, 0);
}

// With every new thread refused, a page still reads its links (where it is asked to) and the
// program still ends, where a scan handed to a thread that never came never delivered and the
// application's end waited for it. This program runs the test again as a child whose threads
// are refused.
TEST_F(PageLinks, APageReadsItsLinksWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    open({uriLink("100 100 200 150", "http://example.com/")});
    pvtest::FakeReader reader;
    reader.handle = m_view->handle();
    PDFPageScrollView scroll;
    scroll.setReader(&reader);
    scroll.resize(400, 500);
    scroll.setIndex(0);
    scroll.displayImagePdfViewHasAnno(QSizeF(612, 792), m_view->handle(), false);
    PDFPageView *page = scroll.imageView();
    ASSERT_TRUE(page);
    // Placed after the page is set up and directly before the scan is asked for, so that the scan
    // is what meets the refusal.
    REFUSE_THREADS_OR_SKIP();
    page->delayPrepareLinks();
    // Returns as soon as the record is there; the 10 seconds are only the upper bound before the
    // test fails.
    EXPECT_TRUE(pvtest::waitFor([&] { return !page->pdfLinks().isEmpty(); }, 10000));
    EXPECT_EQ(page->pdfLinks().size(), 1);
}

} // namespace
