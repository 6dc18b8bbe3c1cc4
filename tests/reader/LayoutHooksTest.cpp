// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's layout hook: centring a zoomed-out continuous PDF; the spare render view of the
// open PDF (passwords, late spares); whether an EPUB chapter view may show its menu.
#include "ReaderFixtures.h"

#include <TestWait.h>

#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>

#include <app/PasswordMap.h>
#include <engine/fitz/PdfApi.h>
#include <platform/foundation/ThreadPool.h>

#include <ThreadRefusal.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace readertest;

namespace {

const QString kHookMd5 = QString(32, QLatin1Char('d'));
const QString kHookTopic = QStringLiteral("topic-hooks");

class LayoutHooks : public testing::Test
{
protected:
    void SetUp() override
    {
        path = writeThreePages(dir.path());
        scope.store->paths.insert(kHookMd5, path);
    }
    // A reader with the document open, continuous (vertical) or paged.
    std::unique_ptr<BookViewController> open(bool continuous, const QString &md5 = kHookMd5)
    {
        scope.store->status.insert(QStringLiteral("bookviewmode_new"), continuous ? 1 : 0);
        auto r = std::make_unique<BookViewController>();
        r->view()->resize(1000, 700);
        r->view()->show();
        EXPECT_TRUE(r->openDocument(ReaderDocument{md5, QFileInfo(scope.store->paths.value(md5)).fileName(), true},
                                    kHookTopic, QString(), std::nullopt))
            << r->lastOpenError().toStdString();
        r->reLayout(true); // as the pane's first layout does
        return r;
    }
    static int pages(long view)
    {
        int n = 0;
        return view && PDF_GetPageCount(view, &n) == 0 ? n : -1;
    }

    QTemporaryDir dir;
    StoreScope scope;
    QString path;
};

TEST_F(LayoutHooks, ZoomedOutContinuousPdfIsCentred)
{
    struct Case
    {
        const char *name;
        bool continuous;
        double zoom;
        bool centred; // otherwise no inset at all
    } cases[] = {
        {"continuous, zoomed out", true, 0.5, true},
        {"continuous, at 1", true, 1.0, false},
        {"continuous, zoomed in", true, 2.0, false},
        {"paged, never", false, 1.0, false},
    };
    for (const Case &c : cases) {
        auto r = open(c.continuous);
        QlUIBookScrollView *s = r->pagingScrollView();
        s->setZoomScale(c.zoom);
        s->setContentOffset(QPointF(40, s->contentOffset().y()));
        const double y = s->contentOffset().y();
        r->delayResetInset();
        if (c.centred) {
            const double m = (1000 - s->contentSize().width()) / 2;
            ASSERT_GT(m, 0) << c.name;
            EXPECT_EQ(s->contentInset(), QMarginsF(m, 0, m, 0)) << c.name;
            EXPECT_EQ(s->contentOffset(), QPointF(0, y)) << c.name;
            // On screen: equal space either side, and points of the view map to the page under them.
            ASSERT_NE(r->verticalZoomView(), nullptr);
            EXPECT_NEAR(r->verticalZoomView()->x(), m, 1) << c.name;
            EXPECT_NEAR(r->contentPoint(QPointF(m, 0)).x(), 0, 1e-9) << c.name;
            EXPECT_EQ(s->maximumContentOffset().x(), 0) << c.name;
            // Back at 1 the margins go.
            s->setZoomScale(1.0);
            r->delayResetInset();
            EXPECT_EQ(s->contentInset(), QMarginsF()) << c.name;
            EXPECT_NEAR(r->verticalZoomView()->x(), 0, 1) << c.name;
        } else {
            EXPECT_EQ(s->contentInset(), QMarginsF()) << c.name;
            EXPECT_EQ(s->contentOffset().x(), 40) << c.name;
        }
    }
}

TEST_F(LayoutHooks, LayoutSchedulesTheCentringOnce)
{
    auto r = open(true);
    QlUIBookScrollView *s = r->pagingScrollView();
    s->setZoomScale(0.5); // a zoom is a layout: the centring follows half a second later
    EXPECT_EQ(s->contentInset(), QMarginsF());
    QElapsedTimer t;
    t.start();
    // Layout activity keeps putting it off, while each layout comes within the half second
    // of the one before (a stalled machine may let one run out).
    QElapsedTimer sinceLayout;
    bool inTime = true;
    for (int i = 0; i < 4; ++i) {
        sinceLayout.start();
        r->view()->resize(1000 - i, 700);
        QTest::qWait(150);
        const QMarginsF inset = s->contentInset();
        inTime = inTime && testwait::beforeDelay(sinceLayout, 500);
        if (inTime) {
            EXPECT_EQ(inset, QMarginsF()) << i;
        }
    }
    ASSERT_TRUE(waitFor([&] { return s->contentInset().left() > 0; }));
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_EQ(s->contentInset().left(), s->contentInset().right());
    // Closing lets go of the margins.
    r->closeBook();
    EXPECT_EQ(s->contentInset(), QMarginsF());
}

TEST_F(LayoutHooks, SpareRenderViewUnlockedWithTheRememberedPassword)
{
    const QString locked = writeEncrypted(path, dir.path(), 4, QStringLiteral("s3cret"));
    ASSERT_FALSE(locked.isEmpty());
    const QString md5 = QString(32, QLatin1Char('e'));
    scope.store->paths.insert(md5, locked);
    PasswordMap::shared().setPassword(locked, QStringLiteral("s3cret"));
    auto r = open(true, md5);
    ASSERT_TRUE(r->isOpen());

    r->delayResetRender(true);
    const long spare = r->pdfDocumentForRenderBack();
    EXPECT_EQ(pages(spare), 3);
    r->delayResetRender(true); // a spare present is kept
    EXPECT_EQ(r->pdfDocumentForRenderBack(), spare);

    // The swap installs it and prepares the next one in the background.
    r->resetRender();
    EXPECT_EQ(r->pdfDocumentForRender(), spare);
    EXPECT_EQ(r->pdfDocumentForRenderBack(), 0);
    ASSERT_TRUE(waitFor([&] { return r->pdfDocumentForRenderBack() != 0; }));
    EXPECT_EQ(pages(r->pdfDocumentForRenderBack()), 3);
    EXPECT_NE(r->pdfDocumentForRenderBack(), spare);

    // Without the password the file does not open again: no spare, and the swap keeps the
    // view that draws.
    r->resetRender();
    const long current = r->pdfDocumentForRender();
    PasswordMap::shared().remove(locked);
    QTest::qWait(300); // the next spare's preparation starts 0.2 s after the swap
    ASSERT_TRUE(waitFor([&] { return !r->renderSparePending(); }));
    EXPECT_EQ(r->pdfDocumentForRenderBack(), 0);
    r->resetRender();
    EXPECT_EQ(r->pdfDocumentForRender(), current);
    EXPECT_EQ(pages(current), 3);
    r->closeBook();
    EXPECT_EQ(r->pdfDocumentForRender(), 0);
}

TEST_F(LayoutHooks, LateSpareIsReleasedNotInstalled)
{
    const QString other = writeThreePages(dir.path(), QStringLiteral("other.pdf"));
    const QString otherMd5 = QString(32, QLatin1Char('f'));
    scope.store->paths.insert(otherMd5, other);
    struct Case
    {
        const char *name;
        bool switchDocument; // else another spare appears first
    } cases[] = {{"document switched", true}, {"another spare first", false}};
    ThreadPool *pool = &ThreadPool::shared();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    for (const Case &c : cases) {
        auto r = open(true);
        // The one worker is held, so the background open ends only after the change.
        QSemaphore started, release;
        pool->start([&] {
            started.release();
            release.acquire();
        });
        started.acquire();
        r->delayResetRender(false);
        EXPECT_TRUE(r->renderSparePending()) << c.name;
        long first = 0;
        if (c.switchDocument) {
            r->closeBook();
            ASSERT_TRUE(r->openDocument(ReaderDocument{otherMd5, QStringLiteral("other.pdf"), true}, kHookTopic,
                                        QString(), std::nullopt));
        } else {
            r->delayResetRender(true);
            first = r->pdfDocumentForRenderBack();
            ASSERT_NE(first, 0) << c.name;
        }
        release.release();
        ASSERT_TRUE(waitFor([&] { return !r->renderSparePending(); })) << c.name;
        EXPECT_EQ(r->pdfDocumentForRenderBack(), first) << c.name;
        // A preparation for the document as it is now is installed.
        if (c.switchDocument) {
            r->delayResetRender(false);
            ASSERT_TRUE(waitFor([&] { return !r->renderSparePending(); })) << c.name;
            EXPECT_EQ(pages(r->pdfDocumentForRenderBack()), 3) << c.name;
        }
    }
    pool->setMaxThreadCount(threads);
}

// With every new thread refused the spare render view is still prepared and installed, and
// the swap then finds it: one handed to a thread that never came stayed pending for good. This
// program runs the test again as a child whose threads are refused.
TEST_F(LayoutHooks, SpareRenderViewIsPreparedWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    auto r = open(true);
    ASSERT_TRUE(r->isOpen());
    REFUSE_THREADS_OR_SKIP();
    r->delayResetRender(false);
    ASSERT_TRUE(waitFor([&] { return !r->renderSparePending(); }));
    const long spare = r->pdfDocumentForRenderBack();
    EXPECT_EQ(pages(spare), 3);
    r->resetRender();
    EXPECT_EQ(r->pdfDocumentForRender(), spare);
    r->closeBook();
}

TEST(ReaderWebMenu, WhenTheEpubPageMayShowItsMenu)
{
    using S = BookViewController::WebMenuState;
    auto state = [](auto edit) {
        S s;
        s.epub = true;
        s.inCurrentPage = true;
        s.displayMode = 1;
        edit(s);
        return s;
    };
    struct Case
    {
        const char *name;
        S state;
        bool may;
    } cases[] = {
        {"plain page", state([](S &) {}), true},
        {"no EPUB", state([](S &s) { s.epub = false; }), false},
        {"display mode 0", state([](S &s) { s.displayMode = 0; }), false},
        {"outside the current page", state([](S &s) { s.inCurrentPage = false; }), false},
        {"research browser over the point", state([](S &s) { s.browserHasPoint = true; }), false},
        {"in the link popup", state([](S &s) { s.linkPopupOpen = s.inLinkPopup = true; s.inCurrentPage = false; }), true},
        {"in the link popup under the browser",
         state([](S &s) { s.linkPopupOpen = s.inLinkPopup = true; s.browserHasPoint = true; }), false},
        {"in the link popup, mode 0",
         state([](S &s) { s.linkPopupOpen = s.inLinkPopup = true; s.inCurrentPage = false; s.displayMode = 0; }), false},
        {"link popup open elsewhere", state([](S &s) { s.linkPopupOpen = true; }), false},
        {"note editor open", state([](S &s) { s.noteEditorOpen = true; }), false},
        {"note-line editor", state([](S &s) { s.noteEditorOpen = s.noteEditorHasNoteLine = true; }), true},
        {"note-line editor, mode 0",
         state([](S &s) { s.noteEditorOpen = s.noteEditorHasNoteLine = true; s.displayMode = 0; }), true},
        {"modal note-line editor",
         state([](S &s) { s.noteEditorOpen = s.noteEditorHasNoteLine = s.noteEditorModal = true; }), false},
        {"editor with the link popup in it",
         state([](S &s) { s.linkPopupOpen = s.inLinkPopup = true; s.noteEditorOpen = s.noteEditorHasNoteLine = true; }),
         true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BookViewController::webViewMayShowMenu(c.state), c.may) << c.name;
    // A reader without an EPUB never lets a chapter view show its menu.
    BookViewController reader;
    QWidget page;
    EXPECT_FALSE(reader.checkWebViewIsVisiblePos(&page, QPointF(5, 5)));
}

} // namespace
