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

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kPaneExportBook = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
const QString kPaneExportTopic = QStringLiteral("EXPORT-T");

QString paneExportInfo(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(DocumentPaneExport, CanvasWithSideNotesThenThePaneAsItWas)
{
    PaneFixture f(1000, 700);
    ASSERT_TRUE(f.openNotebook(kPaneExportBook, kPaneExportTopic, 3));
    BookViewController *reader = f.pane->fBookViewController();
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->highlightWithRectPageNo(QRectF(72, 600, 200, 30), 2), nullptr);
    UserDefaults::standardUserDefaults()->setObjectForKey(QVariantMap{{QStringLiteral("ExportHighlightedPages"), true},
                                             {QStringLiteral("ExportMargin"), true}},
                                 QStringLiteral("quillon_exportpdfsetting"));
    QTemporaryDir out;
    const QString saveTo = out.filePath(QStringLiteral("notebook.pdf"));
    NotedBookPdfExport::timing() = {0, 0, 0, 0};
    NotedBookPdfExport::savePanel() = [&](QWidget *, const QString &) { return saveTo; };
    NotedBookPdfExport::revealFile() = [](const QString &) { return true; };

    QWidget *root = f.pane->fSkUIView();
    const QRect geometry = root->geometry();
    const bool navigationHidden = f.pane->fNavigationBar()->isHidden();
    const bool toolHidden = f.pane->fToolBar()->isHidden();
    const int notemode = f.pane->notemode();
    const QVariant stored = f.uiStatus().value(QStringLiteral("notelinemode"));

    ASSERT_TRUE(reader->renderNotedBookToPdf(0));
    NotedBookPdfExport *e = reader->pdfExport();
    bool sawLook = false;
    QObject::connect(e, &NotedBookPdfExport::progress, e, [&] {
        sawLook = true;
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
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(sawLook);
    ASSERT_TRUE(e->outcome().written) << e->outcome().error.toStdString();
    EXPECT_EQ(e->outcome().documentPages, 1);
    EXPECT_TRUE(paneExportInfo(saveTo).contains(QRegularExpression(QStringLiteral("Page size:\\s+1024 x 1366 pts"))));

    EXPECT_EQ(f.pane->exportCanvas(), nullptr);
    EXPECT_FALSE(f.pane->syncmode());
    EXPECT_EQ(root->geometry(), geometry);
    EXPECT_EQ(f.pane->fNavigationBar()->isHidden(), navigationHidden);
    EXPECT_EQ(f.pane->fToolBar()->isHidden(), toolHidden);
    EXPECT_EQ(f.pane->notemode(), notemode);
    EXPECT_EQ(f.uiStatus().value(QStringLiteral("notelinemode")), stored);

    NotedBookPdfExport::timing() = NotedBookPdfExport::Timing();
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_exportpdfsetting"));
}
