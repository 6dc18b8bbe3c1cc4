// SPDX-License-Identifier: AGPL-3.0-or-later
// The document pane while its reader writes the annotated PDF: its canvas and export look,
// given back afterwards exactly, with nothing of it stored.
#include "DocumentPaneFixture.h"

#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>
#include <model/QlBookNote.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/BookViewController.h>
#include <reader/NotedBookPdfExport.h>

#include <QAbstractButton>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kPaneExportBook = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
const QString kPaneExportTopic = QStringLiteral("EXPORT-T");

// Returns what pdfinfo prints about the file. If the tool cannot be started the text is empty, so
// the checks that search it fail instead of passing unnoticed.
QString paneExportInfo(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Looks at the pane three times: before the export to record its state, at each progress signal
// for the export look, and after the end against the recorded values. In between, the written file
// itself is examined with pdfinfo and pdftoppm.
TEST(DocumentPaneExport, CanvasWithSideNotesThenThePaneAsItWas)
{
    PaneFixture f(1000, 700);
    ASSERT_TRUE(f.openNotebook(kPaneExportBook, kPaneExportTopic, 3));
    BookViewController *reader = f.pane->fBookViewController();
    ASSERT_NE(reader, nullptr);
    // The only highlight lies on page 2. With ExportHighlightedPages set, just that page of the
    // document is exported, which is the 1 expected of documentPages below.
    ASSERT_NE(reader->highlightWithRectPageNo(QRectF(72, 600, 200, 30), 2), nullptr);
    UserDefaults::standardUserDefaults()->setObjectForKey(QVariantMap{{QStringLiteral("ExportHighlightedPages"), true},
                                             {QStringLiteral("ExportMargin"), true}},
                                 QStringLiteral("quillon_exportpdfsetting"));
    QTemporaryDir out;
    const QString saveTo = out.filePath(QStringLiteral("notebook.pdf"));
    // These hooks replace whatever would wait for time or for a person: no delays, a fixed path in
    // place of the save dialog, and no notice at the end.
    NotedBookPdfExport::timing() = {0, 0, 0, 0};
    NotedBookPdfExport::savePanel() = [&](QWidget *, const QString &) { return saveTo; };
    NotedBookPdfExport::tellSaved() = [](const QString &, const QString &) {};

    QWidget *root = f.pane->fSkUIView();
    const QRect geometry = root->geometry();
    const bool navigationHidden = f.pane->fNavigationBar()->isHidden();
    const bool toolHidden = f.pane->fToolBar()->isHidden();
    const int notemode = f.pane->notemode();
    // The notes mode as stored, apart from the live one in notemode. The export switches the live
    // mode to 1 but must not write this key, so it is compared both during the export and
    // afterwards.
    const QVariant stored = f.uiStatus().value(QStringLiteral("notelinemode"));

    ASSERT_TRUE(reader->renderNotedBookToPdf(0));
    NotedBookPdfExport *e = reader->pdfExport();
    // Shows that the handler below ran at all; without a progress signal its expectations would
    // never be checked.
    bool sawLook = false;
    // Where the window's own controls lie over the canvas while pages are captured.
    QList<QRect> controls;
    QObject::connect(e, &NotedBookPdfExport::progress, e, [&] {
        sawLook = true;
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
            const bool turn = b->accessibleName() == QLatin1String("Previous page")
                              || b->accessibleName() == QLatin1String("Next page");
            // isVisibleTo asks only about the widgets up to root, and mapTo gives the place in
            // root's coordinates, which are those of the canvas.
            if (turn && b->isVisibleTo(root))
                controls << QRect(b->mapTo(root, QPoint(0, 0)), b->size());
        }
        if (QWidget *handle = root->findChild<QWidget *>(QStringLiteral("marginBtn"))) {
            EXPECT_FALSE(handle->isVisibleTo(root)) << "the side notes' handle is no part of a page";
        }
        // While pages are captured: the pane is the canvas, bars hidden, notes column shown,
        // and the study board leaves its frame alone.
        EXPECT_EQ(f.pane->exportCanvas(), root);
        EXPECT_EQ(root->size(), QSize(1024, 1366));
        EXPECT_TRUE(f.pane->fToolBar()->isHidden());
        EXPECT_EQ(f.pane->notemode(), 1);
        EXPECT_GT(f.pane->exportNotesWidth(), 0);
        EXPECT_TRUE(f.pane->syncmode());
        EXPECT_EQ(f.uiStatus().value(QStringLiteral("notelinemode")), stored);
    });
    QEventLoop loop;
    QObject::connect(e, &NotedBookPdfExport::done, &loop, &QEventLoop::quit);
    // Ends the wait after 60 seconds if done never comes, so that a stuck export fails at the
    // outcome check instead of hanging the run.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(sawLook);
    ASSERT_TRUE(e->outcome().written) << e->outcome().error.toStdString();
    EXPECT_EQ(e->outcome().documentPages, 1);
    EXPECT_TRUE(paneExportInfo(saveTo).contains(QRegularExpression(QStringLiteral("Page size:\\s+1024 x 1366 pts"))));
    // The document's page, the file's last, shows none of the reader's page buttons: where they
    // stood the page or its margin is one plain colour.
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(paneExportInfo(saveTo));
    ASSERT_TRUE(pages.hasMatch());
    QProcess raster;
    // At 72 dots per inch one PDF point becomes one pixel. The page of 1024 x 1366 points thus has
    // the size of the canvas, and the button rectangles recorded there fit the image without
    // scaling. First and last page are the same number, so exactly one image is expected.
    raster.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), pages.captured(1),
                  QStringLiteral("-l"), pages.captured(1), QStringLiteral("-png"), saveTo,
                  out.filePath(QStringLiteral("page"))});
    raster.waitForFinished(60000);
    const QStringList shots = QDir(out.path()).entryList({QStringLiteral("page*.png")});
    ASSERT_EQ(shots.size(), 1);
    const QImage page(out.filePath(shots.first()));
    ASSERT_FALSE(page.isNull());
    // With no rectangles the loop below would check nothing and pass.
    EXPECT_FALSE(controls.isEmpty()) << "the page buttons were not found over the canvas";
    for (const QRect &c : std::as_const(controls)) {
        int lo = 255, hi = 0;
        // Two pixels are left out on each side: a button from x 10 to 39 is read from 12 to 37, so
        // a line along its edge does not count. A plain area gives nearly equal greys, while a
        // dark sign of grey 60 on white 255 differs by 195 and fails the limit of 40.
        for (int y = c.top() + 2; y < c.bottom() - 1; ++y)
            for (int x = c.left() + 2; x < c.right() - 1; ++x) {
                // Coordinates are clamped because pixel() needs a position inside the image, and a
                // button may reach past its edge.
                const int g = qGray(page.pixel(std::clamp(x, 0, page.width() - 1),
                                               std::clamp(y, 0, page.height() - 1)));
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
        EXPECT_LT(hi - lo, 40) << "a page button is drawn on the exported page at " << c.x() << ","
                               << c.y();
    }

    EXPECT_EQ(f.pane->exportCanvas(), nullptr);
    EXPECT_FALSE(f.pane->syncmode());
    EXPECT_EQ(root->geometry(), geometry);
    EXPECT_EQ(f.pane->fNavigationBar()->isHidden(), navigationHidden);
    EXPECT_EQ(f.pane->fToolBar()->isHidden(), toolHidden);
    EXPECT_EQ(f.pane->notemode(), notemode);
    EXPECT_EQ(f.uiStatus().value(QStringLiteral("notelinemode")), stored);

    // The timing and the stored export settings outlive this test, so both are put back for
    // whichever test runs next.
    NotedBookPdfExport::timing() = NotedBookPdfExport::Timing();
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_exportpdfsetting"));
}
