// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's callbacks into a reader: the snapshot answers, the registry that outlives the
// reader, the password rules off the main thread, and a stress run of workers against swaps
// and a close.
#include "ReaderFixtures.h"

#include <reader/ReaderCallbackHost.h>

#include <app/PasswordMap.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <engine/runtime/QzOs.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class CountingClient final : public QObject, public ReaderCallbackClient
{
public:
    int repaints = 0;
    QList<int> pages;
    void engineRepaint() override { ++repaints; }
    void enginePageNoChanged(int pageNo) override { pages << pageNo; }
};

std::shared_ptr<ReaderSnapshot> openSnapshot()
{
    auto s = std::make_shared<ReaderSnapshot>();
    s->pdfOpen = true;
    s->pageCount = 5;
    s->rotation = [](int pageNo) { return pageNo == 2 ? 90 : 0; };
    return s;
}

long openView(const QString &path, PDFViewNotifyCallback *table)
{
    static const long api = PDF_CreateAPI();
    const std::u16string wide = path.toStdU16String();
    return PDF_CreateView(api, reinterpret_cast<const uint16_t *>(wide.c_str()), table, 1, 0, 800, 600);
}

} // namespace

TEST(ReaderCallbacks, SnapshotAnswers)
{
    auto s = openSnapshot();
    s->blanks << BlankEntry{9, 50, 200, 0, {}};
    double x = -1, y = -1, w = -1, h = -1;
    ASSERT_TRUE(s->mediaRect(9, &x, &y, &w, &h));
    EXPECT_EQ(QRectF(x, y, w, h), QRectF(0, -250, 768, 200));
    x = y = w = h = -1;
    EXPECT_FALSE(s->mediaRect(3, &x, &y, &w, &h));
    EXPECT_EQ(x, -1); // nothing written

    s->crop = QRectF(0.1, 0.2, 0.5, 0.6);
    ASSERT_TRUE(s->cropRect(2, &x, &y, &w, &h)); // page 2 is turned by 90
    EXPECT_NEAR(x, 0.2, 1e-9);
    EXPECT_NEAR(w, 0.6, 1e-9);
    ASSERT_TRUE(s->cropRect(9, &x, &y, &w, &h)); // a blank page: horizontal crop only
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_NEAR(h, 1, 1e-9);

    ReaderSnapshot closed;
    EXPECT_FALSE(closed.mediaRect(9, &x, &y, &w, &h));
    EXPECT_FALSE(closed.cropRect(1, &x, &y, &w, &h));
}

TEST(ReaderCallbacks, BorrowedPages)
{
    QTemporaryDir dir;
    const QString lenderPath = readertest::writeThreePages(dir.path(), QStringLiteral("lender.pdf"));
    PDFViewNotifyCallback none{};
    const long lender = openView(lenderPath, &none);
    ASSERT_TRUE(PDF_IsValid(lender));

    auto s = openSnapshot();
    EXPECT_EQ(s->linkPdfList(), nullptr); // no borrowed documents: null, not an empty list
    s->lenders.insert(QStringLiteral("L"), std::make_shared<LentView>(lender));
    // Slots: page 6 and page 8 both borrow page 2 of L; page 7 has no lender entry.
    s->pageMap = {{1, {}, 0}, {6, QStringLiteral("L"), 2}, {7, QStringLiteral("X"), 1},
                  {8, QStringLiteral("L"), 2}};
    s->finish();
    int linked = 0;
    EXPECT_EQ(s->linkPdf(6, &linked), lender);
    EXPECT_EQ(linked, 2);
    EXPECT_EQ(s->linkPdf(7, &linked), 0);
    EXPECT_EQ(s->linkPdf(1, &linked), 0);
    EXPECT_EQ(s->pageNoOfLinkPdf(lender, 2, 7), 6); // equally far: the first listed wins
    EXPECT_EQ(s->pageNoOfLinkPdf(lender, 2, 8), 8);
    EXPECT_EQ(s->pageNoOfLinkPdf(lender, 3, 8), 0);
    ASSERT_NE(s->linkPdfList(), nullptr);
    EXPECT_EQ(s->linkPdfList()->size(), 1);
    s.reset();
    PDF_UnlockRefView(lender);
}

TEST(ReaderCallbacks, UnknownTokensAndLeftReadersAnswerNothing)
{
    CountingClient client;
    auto host = ReaderCallbackHost::create(&client, &client);
    host->publish(openSnapshot());
    PDFViewNotifyCallback t = host->table();
    ASSERT_EQ(ReaderCallbackHost::lookup(host->token()), host);

    t.Repaint(t.userData);
    t.PageNoChanged(t.userData, 3);
    EXPECT_EQ(client.repaints, 1);
    EXPECT_EQ(client.pages, QList<int>{3});

    // The reader leaves: the host still answers the engine but reaches nobody.
    host->detachClient();
    t.Repaint(t.userData);
    EXPECT_EQ(client.repaints, 1);

    // The host goes: its token answers NO, 0 and null.
    const quintptr token = host->token();
    host.reset();
    EXPECT_EQ(ReaderCallbackHost::lookup(token), nullptr);
    double x = 0, y = 0, w = 0, h = 0;
    EXPECT_FALSE(t.GetMediaRect(t.userData, 1, &x, &y, &w, &h));
    EXPECT_FALSE(t.GetCropRect(t.userData, 1, &x, &y, &w, &h));
    int linked = 0;
    EXPECT_EQ(t.GetLinkPdf(t.userData, 1, &linked), 0);
    EXPECT_EQ(t.GetPageNoOfLinkPdf(t.userData, 5, 1, 1), 0);
    void *out = &out;
    t.GetLinkPdfArray(t.userData, &out);
    EXPECT_EQ(out, nullptr);
    const char16_t name[] = u"/x.pdf";
    EXPECT_EQ(t.GetPassword(reinterpret_cast<const uint16_t *>(name), nullptr, nullptr, nullptr,
                            t.userData),
              nullptr);
    t.Repaint(t.userData); // nothing to reach, nothing breaks
}

TEST(ReaderCallbacks, PasswordsOffTheMainThreadComeOnlyFromTheMap)
{
    CountingClient client;
    auto host = ReaderCallbackHost::create(&client, &client);
    host->setTypedPassword(QStringLiteral("typed"));
    const QString known = QStringLiteral("/docs/known.pdf");
    const QString unknown = QStringLiteral("/docs/unknown.pdf");
    PasswordMap::shared().setPassword(known, QStringLiteral("from-map"));

    auto answer = [&](const QString &path) {
        char *p = host->answerPassword(path);
        const QString s = p ? QString::fromUtf8(p) : QString();
        qz_free(p);
        return s;
    };
    QString offKnown, offUnknown;
    QThread *worker = QThread::create([&] {
        offKnown = answer(known);
        offUnknown = answer(unknown);
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(offKnown, QStringLiteral("from-map"));
    EXPECT_TRUE(offUnknown.isNull()); // the typed password is the main thread's
    EXPECT_EQ(host->passwordAsk(), ReaderCallbackHost::PasswordAsk::None);

    EXPECT_EQ(answer(unknown), QStringLiteral("typed"));
    EXPECT_EQ(host->passwordAsk(), ReaderCallbackHost::PasswordAsk::TriedTyped);
    host->setTypedPassword(QString());
    EXPECT_TRUE(answer(unknown).isNull());
    EXPECT_EQ(host->passwordAsk(), ReaderCallbackHost::PasswordAsk::NoneKnown);
    PasswordMap::shared().remove(known);
}

TEST(ReaderCallbacks, QueuedCallsReachOnlyALivingReader)
{
    auto client = std::make_unique<CountingClient>();
    auto host = ReaderCallbackHost::create(client.get(), client.get());
    PDFViewNotifyCallback t = host->table();
    QThread *worker = QThread::create([&] {
        t.Repaint(t.userData);
        t.PageNoChanged(t.userData, 2);
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(client->repaints, 0); // queued, not run on the worker
    ASSERT_TRUE(readertest::waitFor([&] { return client->repaints == 1; }));
    EXPECT_EQ(client->pages, QList<int>{2});

    // Queued, then the reader dies before the main thread gets to it.
    worker = QThread::create([&] { t.Repaint(t.userData); });
    worker->start();
    worker->wait();
    delete worker;
    client.reset();
    QCoreApplication::processEvents();
    SUCCEED();
}

// Workers render a blank page and a borrowed page of a reader's view while the main thread
// swaps snapshots and then closes the reader; the workers run on past the close.
TEST(ReaderCallbacks, StressWorkersAgainstSwapsAndClose)
{
    QTemporaryDir dir;
    const QString path = readertest::writeThreePages(dir.path());
    const QString lenderPath = readertest::writeThreePages(dir.path(), QStringLiteral("lender.pdf"));
    PDFViewNotifyCallback none{};
    const long lender = openView(lenderPath, &none);

    CountingClient client;
    auto host = ReaderCallbackHost::create(&client, &client);
    auto snapshotWith = [&](double blankHeight) {
        auto s = std::make_shared<ReaderSnapshot>();
        s->pdfOpen = true;
        s->pageCount = 3;
        s->rotation = [](int pageNo) { return pageNo == 2 ? 90 : 0; };
        s->pageMap = {{1, {}, 0}, {2, {}, 0}, {3, {}, 0}, {4, QStringLiteral("L"), 1}, {5, {}, 0}};
        s->blanks << BlankEntry{5, 0, blankHeight, 0, {}};
        s->lenders.insert(QStringLiteral("L"), std::make_shared<LentView>(lender));
        s->finish();
        return s;
    };
    host->publish(snapshotWith(200));
    PDFViewNotifyCallback table = host->table();
    const long view = openView(path, &table);
    ASSERT_TRUE(PDF_IsValid(view));

    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    // Each worker's hold on the view is taken before it is queued, as a tile's is.
    auto work = [&] {
        while (!stop.load()) {
            if (auto api = PdfObjCAPI::initWithViewHandle(view)) {
                for (int page : {4, 5}) {
                    const QRectF m = api->mediaRectForPage(page);
                    if (m.width() > 0) {
                        const QImage img = api->copySelToBitmapZoom(
                            {{QStringLiteral("rect"), m}, {QStringLiteral("pageNo"), page}}, 0.2);
                        if (!img.isNull())
                            ++rendered;
                    }
                }
            }
            double x, y, w, h;
            PDF_GetPageMediaRect(view, 5, &x, &y, &w, &h);
            int linked = 0;
            PDF_GetLinkPdf(view, 4, &linked);
            void *out = nullptr;
            PDF_GetLinkPdfArray(view, &out);
        }
        PDF_UnlockRefView(view);
    };
    PDF_LockRefView(view);
    PDF_LockRefView(view);
    QFuture<void> a = QtConcurrent::run(work);
    QFuture<void> b = QtConcurrent::run(work);
    // Swap at least 300 times, and on until the workers have rendered while swaps went on.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 300 || (rendered.load() < 4 && clock.elapsed() < 5000); ++i) {
        host->publish(snapshotWith(100 + i % 7 * 50));
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    // The reader closes: callbacks cleared, its hold and its host dropped, the view released.
    PDF_ClearCallback(view);
    host->detachClient();
    host.reset();
    PDF_DestroyView(view);
    QThread::msleep(50);
    stop = true;
    a.waitForFinished();
    b.waitForFinished();
    QCoreApplication::processEvents();
    EXPECT_GT(rendered.load(), 0);
    PDF_UnlockRefView(lender);
}
