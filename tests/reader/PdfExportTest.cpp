// SPDX-License-Identifier: AGPL-3.0-or-later
// The annotated PDF export: its rules (setting, canvas, which pages print, names, the document
// list), the saved copy, and whole exports of a notebook checked with pdfinfo, pdftotext and
// qpdf, with the window and the settings as they were.
#include "SelectionFixtures.h"
#include "ReaderStandIns.h"

#include <reader/BookViewController.h>
#include <reader/NotedBookPdfExport.h>

#include <db/QlModelTool.h>
#include <engine/fitz/PdfPageEditor.h>
#include <model/QlBookNote.h>
#include <pageview/ExportPDFViewController.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageTheme.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace PdfExport;

namespace {

// Blocks until the tool exits or 30 seconds pass and hands back its standard output; what the tool
// prints to standard error is not part of the result. Callers that care whether the tool succeeded
// pass exitCode.
QString runPdfTool(const QString &tool, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the count from the "Pages:" line of pdfinfo, so "Pages:   3" gives 3. Without such a line
// the result is -1, which matches no expected count, so an unreadable or absent file fails the
// comparison.
int pdfPageCount(const QString &pdf)
{
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runPdfTool(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A one-page PDF of the given size showing `text`.
int writeTextPdf(const QString &path, const QSizeF &size, const QString &text)
{
    // At 72 dpi one painter unit is one point, and with zero margins the origin is the corner of
    // the page. The size in points can therefore serve directly as the text rectangle: 300 x 400
    // points is a rectangle of 300 by 400 units.
    QPdfWriter w(path);
    w.setResolution(72);
    w.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    QPainter p(&w);
    QFont f = p.font();
    f.setPointSize(30);
    p.setFont(f);
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text);
    p.end();
    // The number of pages written. The mind map hook below passes it on to the export, which adds
    // it to its count of notebook pages.
    return 1;
}

// Starts in study mode 2, because the notebook's own pages are exported in that mode alone. The
// member is public so that a test can change it between two exports.
class ExportBoard final : public StandInBoard
{
public:
    int mode = 2;
    int studyMode() const override { return mode; }
    int displayMode() const override { return 1; }
};

} // namespace

TEST(PdfExportRules, SettingFromStoreAndMode)
{
    // Modes 1 and 2 override the stored choices: "outline only" stores ExportMindMap and still
    // wants no map. Mode 4 by itself leaves the stored choices standing, and in 2 | 4 the map bit
    // decides. A key absent from the stored map counts as false, as the "stored" row shows.
    struct Case
    {
        const char *what;
        QVariantMap stored;
        int mode;
        Setting want;
    } cases[] = {
        // The export dialog's defaults: no side-notes column.
        {"defaults", ExportPDFViewController::defaultSetting(), 0, {false, true, true, true, false}},
        {"stored", {{"ExportAllbook", true}, {"ExportMargin", true}}, 4, {true, false, false, false, true}},
        {"outline only", {{"ExportAllbook", true}, {"ExportMindMap", true}}, 1, {false, false, true, false, false}},
        {"map only", {{"ExportOutline", true}, {"ExportMargin", true}}, 2 | 4, {false, true, false, false, false}},
    };
    for (const Case &c : cases) {
        const Setting s = settingFor(c.stored, c.mode);
        EXPECT_EQ(s.allBook, c.want.allBook) << c.what;
        EXPECT_EQ(s.mindMap, c.want.mindMap) << c.what;
        EXPECT_EQ(s.outline, c.want.outline) << c.what;
        EXPECT_EQ(s.highlightedPages, c.want.highlightedPages) << c.what;
        EXPECT_EQ(s.margin, c.want.margin) << c.what;
    }
    // The argument acts as height over width: 1.3 gives the upright canvas and 0.7 the same canvas
    // on its side. The 1.0 row pins the boundary, where a square page gets the upright one.
    EXPECT_EQ(canvasSize(1.3), QSizeF(1024, 1366));
    EXPECT_EQ(canvasSize(1.0), QSizeF(1024, 1366));
    EXPECT_EQ(canvasSize(0.7), QSizeF(1366, 1024));
}

TEST(PdfExportRules, PointNotesDoNotMakeAPagePrintable)
{
    // Starts and ends at the same point of the same page, so it covers nothing and must count as
    // zero.
    const NoteExtent point{3, 3, QStringLiteral("{72,700}"), QStringLiteral("{72,700}"), false};
    // Same page, but the end differs from the start, which is enough to make the page worth
    // printing.
    const NoteExtent excerpt{3, 3, QStringLiteral("{72,700}"), QStringLiteral("{300,690}"), false};
    // The two points are equal but lie on pages 3 and 4, so comparing the points without the pages
    // would wrongly drop this note.
    const NoteExtent across{3, 4, QStringLiteral("{72,700}"), QStringLiteral("{72,700}"), false};
    // Both points are empty and therefore equal. The flag has to count by itself, or this note
    // would be taken for a point note.
    const NoteExtent annotation{3, 3, QString(), QString(), true};
    // The count is one for a sketch plus one for each note that is more than a point. In the last
    // row that is 1 + excerpt + across + annotation = 4, and the point adds nothing.
    struct Case
    {
        bool sketch;
        QList<NoteExtent> notes;
        int want;
    } cases[] = {
        {false, {}, 0},
        {false, {point, point}, 0},
        {true, {point}, 1},
        {false, {excerpt}, 1},
        {false, {across, point}, 1},
        {false, {annotation}, 1},
        {true, {excerpt, across, annotation, point}, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printableCount(c.sketch, c.notes), c.want) << c.notes.size() << " sketch " << c.sketch;
}

TEST(PdfExportRules, OutputNamesStayPlainFileNames)
{
    // Slashes, backslashes and line breaks become underscores, and leading dots are dropped.
    // "../../etc/passwd" first reads as ".._.._etc_passwd" and then, without its leading dots, as
    // "_.._etc_passwd". A title that is empty or only spaces falls back to "Notebook".
    struct Case
    {
        QString title;
        QString want;
    } cases[] = {
        {QStringLiteral("Biology"), QStringLiteral("Biology_withCorvanelles.pdf")},
        {QStringLiteral("a/b"), QStringLiteral("a_b_withCorvanelles.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_.._etc_passwd_withCorvanelles.pdf")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden_withCorvanelles.pdf")},
        {QStringLiteral("x\ny\\z"), QStringLiteral("x_y_z_withCorvanelles.pdf")},
        {QString(), QStringLiteral("Notebook_withCorvanelles.pdf")},
        {QStringLiteral("  "), QStringLiteral("Notebook_withCorvanelles.pdf")},
    };
    for (const Case &c : cases) {
        const QString name = outputFileName(c.title);
        EXPECT_EQ(name, c.want) << c.title.toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
    }
    // The limit includes the 20 characters of "_withCorvanelles.pdf", so at most 150 of the 400
    // title characters may remain.
    EXPECT_LE(outputFileName(QString(400, QLatin1Char('n'))).size(), 170);
}

TEST(PdfExportRules, DocumentsToPrint)
{
    QTemporaryDir dir;
    // Creates an empty file and gives back its full path. The files have no contents, so the
    // choice tested here can rest only on the path, the extension and whether the file exists.
    const auto touch = [&](const QString &name) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        return f.fileName();
    };
    // "gone" has a path but no file, while a key that is not listed, such as "unknown", yields an
    // empty path. Both kinds must be left out.
    const QHash<QString, QString> paths{{"own", touch("own.pdf")},   {"two", touch("two.PDF")},
                                        {"book", touch("b.epub")},   {"text", touch("notes.txt")},
                                        {"gone", dir.filePath("gone.pdf")}};
    const auto pathOf = [&](const QString &md5) { return paths.value(md5); };
    // The notebook's own document comes first, then the listed ones in their order. The empty
    // entry in "two||text", the text file, the vanished file, the unknown key and the repeated
    // "own" all drop out. "two.PDF" stays, so the extension is matched without regard to case.
    EXPECT_EQ(booksToPrint(2, "own", "two||text|gone|book|own|unknown", "two", pathOf),
              (QStringList{"own", "two", "book"}));
    // Outside study mode 2 only the open document, whatever the notebook lists.
    EXPECT_EQ(booksToPrint(1, "own", "two|book", "two", pathOf), QStringList{"two"});
    // The open document is a text file, so nothing is left to print; "two" from the notebook's
    // list does not step in for it.
    EXPECT_EQ(booksToPrint(1, "own", "two", "text", pathOf), QStringList());
    // In study mode 2 the open document is no fallback: "own" exists and is open, yet the list
    // stays empty because the notebook's own document is gone and it lists no others.
    EXPECT_EQ(booksToPrint(2, "gone", "", "own", pathOf), QStringList());
}

TEST(PdfExportRules, SavedCopyNeverLosesTheFileItReplaces)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("export.pdf"));
    const QString target = dir.filePath(QStringLiteral("chosen.pdf"));
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("%PDF-new");
    s.close();
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("old document");
    t.close();

    QString why;
    // A source that cannot be read and a folder that does not exist: reported, target kept.
    EXPECT_FALSE(saveCopy(dir.filePath(QStringLiteral("missing.pdf")), target, &why));
    EXPECT_FALSE(why.isEmpty());
    // Emptied so that the next check cannot pass on the message left by the first failure.
    why.clear();
    EXPECT_FALSE(saveCopy(source, dir.filePath(QStringLiteral("no/such/folder/x.pdf")), &why));
    EXPECT_FALSE(why.isEmpty());
    // Read back after both refusals: had the copy opened the target for writing before it could
    // read the source, the old text would be gone by now.
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old document"));
    check.close();

    EXPECT_TRUE(saveCopy(source, target, &why)) << why.toStdString();
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("%PDF-new"));
    // The two files are the source and the target; a temporary copy left under an ordinary name
    // would make a third.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // nothing left beside it
}

TEST(PdfExportRules, JoiningFilesKeepsOrderAndRefusesUnreadableParts)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.pdf"));
    const QString b = dir.filePath(QStringLiteral("b.pdf"));
    writeTextPdf(a, QSizeF(300, 400), QStringLiteral("FIRSTPART"));
    writeTextPdf(b, QSizeF(400, 300), QStringLiteral("SECONDPART"));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    QString why;
    // The first file is given twice, so a part may repeat and each mention adds its page again.
    ASSERT_TRUE(PdfPageEditor::concatenate({a, b, a}, out, &why)) << why.toStdString();
    EXPECT_EQ(pdfPageCount(out), 3);
    const QString text = runPdfTool(QStringLiteral("pdftotext"), {out, QStringLiteral("-")}).simplified();
    // pdftotext ends each page with a form feed and breaks lines as it likes. simplified() folds
    // all of that into single spaces, which leaves just the order of the three words to compare.
    EXPECT_EQ(text, QStringLiteral("FIRSTPART SECONDPART FIRSTPART"));
    int code = -1;
    runPdfTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}, &code);
    // qpdf exits with 0 when it finds neither errors nor warnings in the file's structure; code
    // starts at -1 so that it does not begin as a pass.
    EXPECT_EQ(code, 0);

    // A damaged part: refused, the earlier file left as it was, nothing half-written beside it.
    const QString bad = dir.filePath(QStringLiteral("bad.pdf"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a pdf at all");
    f.close();
    // The readable part comes first, so the refusal happens with one good page already at hand.
    // The three pages counted next belong to the earlier result, which must not have been
    // replaced.
    EXPECT_FALSE(PdfPageEditor::concatenate({a, bad}, out, &why));
    EXPECT_EQ(pdfPageCount(out), 3);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".part")));
    // An empty list is refused too, rather than written as a PDF without pages.
    EXPECT_FALSE(PdfPageEditor::concatenate({}, out, &why));
}

namespace {

// Runs whole exports without dialogs or real map drawing. The hooks it replaces are shared by the
// whole process and capture this object, so whatever SetUp installs has to be taken out again in
// TearDown. The lambdas write what the export asked for and reported into the members below, where
// the tests read it.
class PdfExportTest : public seltest::ExcerptFixture
{
protected:
    void SetUp() override
    {
        seltest::ExcerptFixture::SetUp();
        // Hands out the address of the member, so a change to board.mode is seen by the next
        // export without installing the hook again.
        ReaderHosts::shared().studyBoard = [this](const QObject *) -> ReaderStudyBoard * { return &board; };
        NotedBookPdfExport::timing() = {0, 0, 0, 0};
        saveTo = m_dir.filePath(QStringLiteral("Saved/export.pdf"));
        // The folder has to exist beforehand, because saving into a missing one is refused;
        // AFailedSaveSaysWhereAndWhy relies on that.
        QDir().mkpath(QFileInfo(saveTo).path());
        // Stands in for the save dialog. It reads saveTo when it is called, so a test can aim the
        // next export elsewhere by assigning saveTo.
        NotedBookPdfExport::savePanel() = [this](QWidget *, const QString &proposed) {
            proposedPath = proposed;
            return saveTo;
        };
        // An empty reason means the file was saved and its path goes to revealed. Otherwise
        // "path|reason" goes to notSaved, so a test can check both halves of a failed save in one
        // string.
        NotedBookPdfExport::tellSaved() = [this](const QString &path, const QString &reason) {
            (reason.isEmpty() ? revealed : notSaved) << path + (reason.isEmpty() ? QString() : QLatin1Char('|') + reason);
        };
        // Records the request, then writes one real page of the requested size. The text tells the
        // notebook's own map from a draft's map, so the order can be read back from the finished
        // PDF.
        NotebookPdfPages::shared().mindMap = [this](const NotebookPdfPages::Request &r) {
            requests << r;
            return writeTextPdf(r.path, r.pageSize,
                                r.draftNoteId.isEmpty() ? QStringLiteral("MAPPAGE") : QStringLiteral("DRAFTMAP"));
        };
        NotebookPdfPages::shared().outline = [this](const NotebookPdfPages::Request &r) {
            requests << r;
            return 0; // an outline without rows writes nothing
        };
        // With no stored setting the export uses its defaults, so a value left by an earlier test
        // cannot change which pages are written.
        defaults()->removeObjectForKey(QStringLiteral("quillon_exportpdfsetting"));
    }
    void TearDown() override
    {
        // The hooks are cleared before the base class tears down, as they point at members of this
        // fixture that are about to go away.
        ReaderHosts::shared().studyBoard = nullptr;
        NotebookPdfPages::shared() = NotebookPdfPages();
        NotedBookPdfExport::timing() = NotedBookPdfExport::Timing();
        defaults()->removeObjectForKey(QStringLiteral("quillon_exportpdfsetting"));
        seltest::ExcerptFixture::TearDown();
    }
    static UserDefaults *defaults() { return UserDefaults::standardUserDefaults(); }

    // Runs an export to its end; false when it did not finish in time.
    bool exportAll(int mode, const std::function<void(NotedBookPdfExport *)> &onProgress = {})
    {
        // A start is refused while another export is running, and the helper then reports failure
        // without waiting.
        if (!reader->renderNotedBookToPdf(mode))
            return false;
        // The signals can be connected after the start because the export is still running when
        // renderNotedBookToPdf returns and does its work from later events, which the loop below
        // delivers.
        NotedBookPdfExport *e = reader->pdfExport();
        QEventLoop loop;
        QObject::connect(e, &NotedBookPdfExport::done, &loop, &QEventLoop::quit);
        // The loop is the context object, so this connection ends with the loop. The export object
        // outlives this call, and without that context a later export would call a callback whose
        // captures are gone.
        if (onProgress)
            QObject::connect(e, &NotedBookPdfExport::progress, &loop, [e, onProgress] { onProgress(e); });
        // Stops the wait after a minute. The result is taken from running() and not from what
        // ended the loop, so a timeout shows as false.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return !e->running();
    }

    ExportBoard board;
    QString saveTo;
    QString proposedPath;
    QStringList revealed; // told where the file is
    QStringList notSaved; // told where and why it is not: "path|reason"
    // Map and outline requests in the order they were made. The list grows over several exports,
    // so a test that runs a second one clears it first.
    QList<NotebookPdfPages::Request> requests;
};

} // namespace

// The export draws the pages with page views of its own: once it is done the reader's pages
// draw their excerpts again, also after a turn of the page and back.
TEST_F(PdfExportTest, ThePagesOnScreenKeepTheirExcerptsAfterTheExport)
{
    ASSERT_NE(reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 1), nullptr);
    // The view of page 1 may be absent while pages are being laid out, hence the null checks. More
    // than 50 tinted pixels count as a drawn highlight, so a few stray ones do not.
    const auto drawn = [&] {
        PDFPageScrollView *p = reader->pageViewOfPageNo(1);
        return p && p->imageView() && seltest::tintedPixels(p->imageView()) > 50;
    };
    // Makes sure that the highlight was on screen to begin with; otherwise the check after the
    // export would say nothing about what the export did.
    ASSERT_TRUE(readertest::waitFor(drawn, 10000)) << "no highlight before the export";
    ASSERT_TRUE(exportAll(0));
    ASSERT_TRUE(reader->pdfExport()->outcome().written);
    EXPECT_TRUE(readertest::waitFor(drawn, 10000)) << "after the export";
    // Leaving page 1 and coming back tests more than the picture already on screen: the reader has
    // to show the excerpt again through its normal page turning.
    reader->setPageAtIndex(reader->indexFromPageNo(3));
    reader->tilePages();
    reader->setPageAtIndex(reader->indexFromPageNo(1));
    reader->tilePages();
    EXPECT_TRUE(readertest::waitFor(drawn, 10000)) << "after turning to page 3 and back";
}

// The reader's controls over the pages (page label, slider, page buttons) show on screen, not
// on the exported pages.
TEST_F(PdfExportTest, TheReadersControlsAreNotOnThePages)
{
    // Only pages with notes print by default, so without this excerpt no document page would be
    // exported and the controls would have nothing to appear on.
    ASSERT_NE(reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 1), nullptr);
    auto *label = new QLabel(QStringLiteral("LABELCONTROL"), reader->view());
    auto *slider = new QSlider(Qt::Horizontal, reader->view());
    auto *up = new QPushButton(QStringLiteral("UPCONTROL"), reader->view());
    auto *down = new QPushButton(QStringLiteral("DOWNCONTROL"), reader->view());
    reader->setSliderControls(slider, label, up, down);
    for (QWidget *w : std::initializer_list<QWidget *>{label, slider, up, down}) {
        // Places the controls side by side, each 110 wide with a gap of 10: the label at x = 10,
        // the slider at 130, the up button at 250 and the down button at 370.
        w->setGeometry(10 + 120 * int(w == slider) + 240 * int(w == up) + 360 * int(w == down), 10, 110, 30);
        w->show();
    }
    ASSERT_TRUE(exportAll(0));
    ASSERT_TRUE(reader->pdfExport()->outcome().written);
    const QString text = runPdfTool(QStringLiteral("pdftotext"), {saveTo, QStringLiteral("-")});
    // The slider has no text, so the extracted text can speak only for the other three.
    for (const char *control : {"LABELCONTROL", "UPCONTROL", "DOWNCONTROL"})
        EXPECT_FALSE(text.contains(QLatin1String(control))) << control << " is on a page";
    for (QWidget *w : std::initializer_list<QWidget *>{label, up, down})
        EXPECT_TRUE(w->isVisible()) << "shown again after the export";
}

TEST_F(PdfExportTest, NotebookPagesThenPagesWithNotes)
{
    // An excerpt on page 2 and a point note (a page anchor) on page 3: only page 2 prints.
    ASSERT_NE(reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 2), nullptr);
    // The anchor goes onto the page the reader is showing, because its place is given as a point
    // of the view and converted by contentPoint. The reader must therefore turn to page 3 first.
    reader->setPageAtIndex(reader->indexFromPageNo(3));
    ASSERT_NE(reader->addBookmarkFromContentPointInitContent(
                  reader->contentPoint(QPointF(200, 300)), QStringLiteral("anchor")),
              nullptr);
    reader->setPageAtIndex(0);
    // Taken after the page turns and before the export, to be compared at the end: the export may
    // alter the reader while it runs but has to put it back.
    const QSize viewSize = reader->view()->size();
    const int layout = reader->pageLayout();

    ASSERT_TRUE(exportAll(0));
    const NotedBookPdfExport::Outcome &o = reader->pdfExport()->outcome();
    ASSERT_TRUE(o.written) << o.error.toStdString();
    EXPECT_FALSE(o.cancelled);
    EXPECT_EQ(o.notebookPages, 1);
    EXPECT_EQ(o.documentPages, 1);
    EXPECT_TRUE(o.unavailable.isEmpty());
    // The map asked for the notebook's own map at the canvas size; the outline wrote nothing.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).pageSize, QSizeF(1024, 1366));
    EXPECT_EQ(requests.at(0).topicid, seltest::kTopic);
    EXPECT_TRUE(requests.at(0).focusMode == false && requests.at(0).draftNoteId.isEmpty());

    // Saved where the user chose, proposed in Downloads under the notebook's plain name, shown.
    EXPECT_EQ(o.savedFile, saveTo);
    EXPECT_TRUE(proposedPath.endsWith(QStringLiteral("/Selections_withCorvanelles.pdf")));
    EXPECT_EQ(revealed, QStringList{saveTo});
    EXPECT_TRUE(QFileInfo(o.tempFile).fileName() == QStringLiteral("Selections_withCorvanelles.pdf"));
    // The export is first written outside the test's folder, so the file at saveTo is a separate
    // copy and not the working file itself.
    EXPECT_FALSE(QFileInfo(o.tempFile).path().startsWith(m_dir.path()));

    const QString info = runPdfTool(QStringLiteral("pdfinfo"), {saveTo});
    EXPECT_EQ(pdfPageCount(saveTo), 2);
    // Without a page range pdfinfo gives the size of the first page, here the map, so this
    // confirms that the canvas size reached the file.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+1024 x 1366 pts")))) << info.toStdString();
    int code = -1;
    runPdfTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saveTo}, &code);
    EXPECT_EQ(code, 0);
    // The map first, then page 2's own text as text (drawn as vectors, not a picture).
    const QString first = runPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QStringLiteral("1"), saveTo, QStringLiteral("-")});
    const QString second = runPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"),
                                                                 QStringLiteral("-l"), QStringLiteral("2"), saveTo, QStringLiteral("-")});
    EXPECT_TRUE(first.contains(QStringLiteral("MAPPAGE")));
    // The same page number in a different file: this reads page 2 of the source document, while
    // the text above came from page 2 of the export. The numbers agree because the map takes page
    // 1 and page 2 is the one document page printed.
    const QString pageTwo = runPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"),
                                                                  QStringLiteral("-l"), QStringLiteral("2"), pdf, QStringLiteral("-")});
    // An empty string is contained in every string, so without this guard the next check would
    // pass on a source page that has no text.
    ASSERT_FALSE(pageTwo.simplified().isEmpty());
    EXPECT_TRUE(second.simplified().contains(pageTwo.simplified().left(20))) << second.toStdString();

    // The reader is back as it was and no longer exporting.
    EXPECT_FALSE(reader->syncmode());
    // With no export running there is nothing to cancel, and the call says so by returning false.
    EXPECT_FALSE(reader->cancelPdfExport());
    EXPECT_EQ(reader->view()->size(), viewSize);
    EXPECT_EQ(reader->pageLayout(), layout);
    EXPECT_TRUE(reader->focusNoteIds().isEmpty());
}

TEST_F(PdfExportTest, SettingsAndThemeAreNeverWrittenWhileExporting)
{
    reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 1);
    reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 2);
    defaults()->setBoolForKey(false, QStringLiteral("quillon_hidelinks"));
    // Puts the settings on disk before the snapshot is taken, so that later differences come from
    // the export and not from a write that was still pending.
    defaults()->synchronize();
    const QString file = defaults()->filePath();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    const QString theme = PageTheme::current().name;

    // Checked in the middle of the export, where a crash or kill would leave them.
    int checks = 0;
    ASSERT_TRUE(exportAll(0, [&](NotedBookPdfExport *e) {
        // A progress signal can also arrive once the export is no longer running. By then the
        // reader may be back to normal, so the checks for the running state do not apply.
        if (!e->running())
            return;
        ++checks;
        EXPECT_TRUE(reader->syncmode());
        // Flushes whatever has changed in memory, so even a setting the export altered for a
        // moment and had not yet saved would show up in the file.
        defaults()->synchronize();
        QFile now(file);
        // A failed ASSERT inside this lambda leaves the lambda and not the test, so the export
        // still runs to its end.
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.readAll(), before);
        EXPECT_FALSE(defaults()->boolForKey(QStringLiteral("quillon_hidelinks")));
        EXPECT_FALSE(defaults()->objectForKey(QStringLiteral("quillon_hidehighlights")).isValid());
        EXPECT_EQ(PageTheme::current().name, theme);
    }));
    // Guards against an empty pass: if no progress came while the export was running, none of the
    // checks above would have been made.
    EXPECT_GE(checks, 1);
    EXPECT_EQ(reader->pdfExport()->outcome().documentPages, 2);
}

TEST_F(PdfExportTest, CancelledExportOffersThePagesWrittenSoFar)
{
    for (int page = 1; page <= 3; ++page)
        reader->highlightWithRectPageNo(QRectF(72, 600, 200, 20), page);
    // Cancels at the first sign of progress, which arrives once one document page is written. That
    // gives one of the three pages plus the map, two pages in the saved file.
    ASSERT_TRUE(exportAll(0, [](NotedBookPdfExport *e) { e->cancel(); }));
    const NotedBookPdfExport::Outcome &o = reader->pdfExport()->outcome();
    EXPECT_TRUE(o.cancelled);
    // Cancelled and written hold together: stopping early still yields a finished PDF that goes
    // through the normal save.
    EXPECT_TRUE(o.written);
    EXPECT_EQ(o.documentPages, 1);
    EXPECT_EQ(pdfPageCount(saveTo), 2); // the map and the first page
    EXPECT_FALSE(reader->syncmode());
    // A tap on the reader while exporting cancels too; once over, a new export may start.
    EXPECT_TRUE(reader->renderNotedBookToPdf(0));
    EXPECT_FALSE(reader->renderNotedBookToPdf(0)); // one at a time
    // Asks the second export to stop, as this test does not wait for it to finish.
    reader->pdfExport()->cancel();
}

TEST_F(PdfExportTest, WhatIsWrittenFollowsSettingAndMode)
{
    reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 1);
    // The document has 4 pages and one of them carries a note, hence 4 for the whole document and
    // 1 by default. The outline hook writes no pages, so "outline only" ends with nothing at all.
    // Mode 2 leaves out the document pages even though ExportAllbook is stored.
    struct Case
    {
        const char *what;
        QVariantMap stored;
        int mode;
        int studyMode;
        bool mapMaker;
        int notebookPages;
        int documentPages;
        QStringList unavailable;
    } cases[] = {
        {"no document pages asked", {{"ExportMindMap", true}}, 0, 2, true, 1, 0, {}},
        {"whole document", {{"ExportAllbook", true}}, 0, 2, true, 0, 4, {}},
        {"mind map only", {{"ExportAllbook", true}}, 2, 2, true, 1, 0, {}},
        {"outline only, none written", ExportPDFViewController::defaultSetting(), 1, 2, true, 0, 0, {}},
        {"notebook pages need study mode 2", ExportPDFViewController::defaultSetting(), 0, 1, true, 0, 1, {}},
        {"map not available", ExportPDFViewController::defaultSetting(), 0, 2, false, 0, 1, {"mind map"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults()->setObjectForKey(c.stored, QStringLiteral("quillon_exportpdfsetting"));
        board.mode = c.studyMode;
        // The hook is not put back within the loop, so a row without a map maker has to stay last;
        // a row after it that expects a map would fail.
        if (!c.mapMaker)
            NotebookPdfPages::shared().mindMap = nullptr;
        revealed.clear();
        // Removes the file of the previous row, which would otherwise make an export that wrote
        // nothing look saved.
        QFile::remove(saveTo);
        ASSERT_TRUE(exportAll(c.mode));
        const NotedBookPdfExport::Outcome &o = reader->pdfExport()->outcome();
        EXPECT_EQ(o.notebookPages, c.notebookPages);
        EXPECT_EQ(o.documentPages, c.documentPages);
        EXPECT_EQ(o.unavailable, c.unavailable);
        // Everything after this follows from the total: with zero pages there is no file, no
        // notice and an error text instead; with more, the saved file has exactly that many pages.
        const int total = c.notebookPages + c.documentPages;
        EXPECT_EQ(o.written, total > 0);
        // Nothing to write: said so, no save offered, nothing shown.
        EXPECT_EQ(QFile::exists(saveTo), total > 0);
        EXPECT_EQ(revealed.isEmpty(), total == 0);
        if (total > 0)
            EXPECT_EQ(pdfPageCount(saveTo), total);
        else
            EXPECT_FALSE(o.error.isEmpty());
    }
}

TEST_F(PdfExportTest, AFailedSaveSaysWhereAndWhy)
{
    reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 1);
    // An ordinary file whose name is then used as a folder in the second target, which gives a
    // failure different from that of a missing folder.
    QFile plain(m_dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct
    {
        QString target;
        const char *why;
    } places[] = {{m_dir.filePath(QStringLiteral("missing-folder/export.pdf")), "does not exist"},
                  {m_dir.filePath(QStringLiteral("plain/export.pdf")), "is not a folder"}};
    for (const auto &p : places) {
        // The save panel hook reads this member, so the next export is sent to the place that
        // cannot take it.
        saveTo = p.target;
        notSaved.clear();
        ASSERT_TRUE(exportAll(0)) << p.why;
        const NotedBookPdfExport::Outcome &o = reader->pdfExport()->outcome();
        // Writing and saving are reported apart: the PDF exists, so written is true, while the
        // empty savedFile and the error say that the copy failed.
        EXPECT_TRUE(o.written) << p.why;
        EXPECT_TRUE(o.savedFile.isEmpty()) << p.why;
        EXPECT_TRUE(o.error.contains(QLatin1String(p.why))) << o.error.toStdString();
        // This list is not cleared between the two places, because it has to stay empty
        // throughout.
        EXPECT_TRUE(revealed.isEmpty()) << p.why;
        ASSERT_EQ(notSaved.size(), 1) << p.why;
        EXPECT_TRUE(notSaved.first().startsWith(saveTo + QLatin1Char('|'))) << notSaved.first().toStdString();
        EXPECT_TRUE(notSaved.first().contains(QLatin1String(p.why))) << notSaved.first().toStdString();
        EXPECT_FALSE(QFile::exists(saveTo));
        // The export itself is kept in its private folder.
        EXPECT_EQ(pdfPageCount(o.tempFile), 2) << p.why;
    }
    // Partial copies would have names starting with a dot, which QDir leaves out of its listings
    // unless Hidden is asked for.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral(".*part*")}, QDir::AllEntries | QDir::Hidden),
              QStringList()) << "no partial copy is left";
}

TEST_F(PdfExportTest, DraftMapsFollowInTitleOrderUnlessFocusOnly)
{
    reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), 1);
    auto t = QlModelTool::globalInstance();
    // Inserted out of title order on purpose. The expected order is the empty title first, then
    // Alpha, beta and gamma, so neither the order of insertion nor that of the ids beta, alpha,
    // none, gamma would pass.
    const QList<QPair<QString, QString>> drafts{{QStringLiteral("D-beta"), QStringLiteral("beta")},
                                                {QStringLiteral("D-alpha"), QStringLiteral("Alpha")},
                                                {QStringLiteral("D-none"), QString()},
                                                {QStringLiteral("D-gamma"), QStringLiteral("gamma")}};
    for (const auto &d : drafts) {
        auto *n = dynamic_cast<QlBookNote *>(t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(d.first);
        n->setTopicid(seltest::kTopic);
        n->setNotetitle(d.second);
        // The plain note below is not given this value and is not drawn, which is what shows that
        // the export picks its drafts by it.
        n->setZindex(134217728);
    }
    // A note that is no draft.
    auto *plain = dynamic_cast<QlBookNote *>(t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    plain->setNoteid(QStringLiteral("P-plain"));
    plain->setTopicid(seltest::kTopic);
    // Sorts ahead of "Alpha", so if this note were taken for a draft it would show near the front
    // of the list and not be lost at its end.
    plain->setNotetitle(QStringLiteral("aardvark"));
    t->savedb();

    ASSERT_TRUE(exportAll(0));
    QStringList maps;
    // The outline's request is recorded in the same list, so the maps are picked out by their
    // path. The notebook's own map has an empty draft id, which is why the expected list begins
    // with an empty string.
    for (const auto &r : requests)
        if (r.path.contains(QStringLiteral("map")))
            maps << r.draftNoteId;
    EXPECT_EQ(maps, (QStringList{QString(), "D-none", "D-alpha", "D-beta", "D-gamma"}));
    // The notebook's own map and four drafts make 5, and the one page with an excerpt brings the
    // file to 6.
    EXPECT_EQ(reader->pdfExport()->outcome().notebookPages, 5);
    // Map first, drafts after it, then the document page.
    const QString text = runPdfTool(QStringLiteral("pdftotext"), {saveTo, QStringLiteral("-")});
    EXPECT_LT(text.indexOf(QStringLiteral("MAPPAGE")), text.indexOf(QStringLiteral("DRAFTMAP")));
    EXPECT_EQ(pdfPageCount(saveTo), 6);

    // Focus only: the map honours the focus and no drafts are drawn.
    requests.clear();
    ASSERT_TRUE(exportAll(FocusOnly));
    // One request for the map and one for the outline; a draft would have added a third.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.at(0).focusMode);
    EXPECT_TRUE(requests.at(0).draftNoteId.isEmpty());
}

namespace {

// The annotation objects of a PDF as qpdf reads them: per page (1-based), each with its
// subtype, contents, rectangle and quad points, in PDF space (origin bottom left).
struct ListedAnnotation
{
    QString subtype;
    QString contents;
    QRectF rect;
    // One upright box for each quad, however its four corners are ordered in the file. A highlight
    // over two lines of text has two.
    QList<QRectF> quads;
    bool hasPopup = false;
};

// In its JSON, qpdf marks text strings with a leading "u:", so "u:note" becomes "note". Other
// values pass unchanged, and a missing one gives an empty string.
QString pdfText(const QJsonValue &v)
{
    const QString s = v.toString();
    return s.startsWith(QStringLiteral("u:")) ? s.mid(2) : s;
}

// Follows the file's own structure: from the page list to each page object, then to its
// annotations through their references. The result is keyed by page number from 1, and a page
// without annotations gets no entry, so value() yields an empty list for it.
QMap<int, QList<ListedAnnotation>> listAnnotations(const QString &pdf)
{
    const QJsonObject root = QJsonDocument::fromJson(
        runPdfTool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), pdf}).toUtf8()).object();
    // In version 2 of this format the "qpdf" entry is an array of two: a header first, then the
    // map of all objects.
    const QJsonObject objects = root.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    // A reference reads like "5 0 R" and its object is stored under "obj:5 0 R", with the contents
    // inside "value". A reference that is not found gives an empty object.
    const auto object = [&](const QJsonValue &ref) {
        return objects.value(QStringLiteral("obj:") + ref.toString()).toObject().value(QStringLiteral("value")).toObject();
    };
    // A PDF rectangle may name any two opposite corners, so the result is normalized to keep width
    // and height positive.
    const auto rectOf = [](const QJsonArray &a) {
        return QRectF(QPointF(a.at(0).toDouble(), a.at(1).toDouble()),
                      QPointF(a.at(2).toDouble(), a.at(3).toDouble())).normalized();
    };
    QMap<int, QList<ListedAnnotation>> out;
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    for (int i = 0; i < pages.size(); ++i) {
        const QJsonObject page = object(pages.at(i).toObject().value(QStringLiteral("object")));
        QJsonValue annots = page.value(QStringLiteral("/Annots"));
        const QJsonArray refs = annots.isArray() ? annots.toArray() : object(annots).value(QStringLiteral("value")).toArray();
        for (const QJsonValue &ref : refs) {
            const QJsonObject a = object(ref);
            ListedAnnotation l;
            l.subtype = a.value(QStringLiteral("/Subtype")).toString();
            l.contents = pdfText(a.value(QStringLiteral("/Contents")));
            l.rect = rectOf(a.value(QStringLiteral("/Rect")).toArray());
            l.hasPopup = a.contains(QStringLiteral("/Popup"));
            const QJsonArray q = a.value(QStringLiteral("/QuadPoints")).toArray();
            // Eight numbers are the four corners of one quad, so 16 numbers give passes at k = 0
            // and k = 8. A group with fewer than eight is left out.
            for (int k = 0; k + 7 < q.size(); k += 8) {
                QRectF r;
                // Each corner is given a tiny size because united() ignores a null rectangle, and
                // a bare point with no width and height would be one. The box therefore comes out
                // 0.001 larger than the corners, far below what the tests tell apart.
                for (int j = 0; j < 8; j += 2)
                    r = r.united(QRectF(q.at(k + j).toDouble(), q.at(k + j + 1).toDouble(), 0.001, 0.001));
                l.quads << r;
            }
            out[i + 1] << l;
        }
    }
    return out;
}

} // namespace

// Other readers list the notes: a text excerpt is a highlight whose quads lie over its words,
// a picture excerpt a square, comments a sticky note with its pop-up; every text keeps its
// characters (markup, quotes, Japanese, emoji) and the excerpt loses its emphasis marks.
TEST_F(PdfExportTest, NotesAreAnnotationsOtherReadersList)
{
    const QString tricky = QStringLiteral("A & B < C > D \"q\" 'a' 日本語の注 😀");
    // The drag starts on the first line of text and ends on the second, which is why the highlight
    // is expected to have two quads.
    selectText(1, QPointF(seltest::kLineX + 1, seltest::kLineY + 5), 1,
               QPointF(seltest::kLineX + 150, seltest::kLineY - 20));
    reader->highlight(nullptr);
    QlBookNote *text = reader->pdfFocusNote();
    ASSERT_NE(text, nullptr);
    text->setNotetitle(tricky);
    // The asterisks are emphasis marks, which the annotation's contents must drop: "Alpha beta
    // gamma" is expected below.
    text->setHighlight_text(QStringLiteral("Alpha **beta** gamma"));
    text->setNotes({QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                {QStringLiteral("text"), QStringLiteral("comment: ") + tricky}}});
    QlBookNote *picture = reader->highlightWithRectPageNo(QRectF(72, 600, 300, 100), 3);
    ASSERT_NE(picture, nullptr);
    picture->setNotetitle(QStringLiteral("図 box"));

    ASSERT_TRUE(exportAll(0));
    const NotedBookPdfExport::Outcome &o = reader->pdfExport()->outcome();
    ASSERT_TRUE(o.written) << o.error.toStdString();
    EXPECT_TRUE(o.annotationError.isEmpty()) << o.annotationError.toStdString();
    ASSERT_EQ(pdfPageCount(saveTo), 3); // the map, page 1, page 3

    const QMap<int, QList<ListedAnnotation>> listed = listAnnotations(saveTo);
    EXPECT_TRUE(listed.value(1).isEmpty()) << "the map page carries no annotations";
    struct Case
    {
        int page;
        QString subtype;
        QString contents;
        bool popup;
    } cases[] = {
        {2, QStringLiteral("/Highlight"), tricky + QStringLiteral("\nAlpha beta gamma"), false},
        {2, QStringLiteral("/Text"), QStringLiteral("comment: ") + tricky, true},
        {3, QStringLiteral("/Square"), QStringLiteral("図 box"), false},
    };
    for (const Case &c : cases) {
        const QList<ListedAnnotation> on = listed.value(c.page);
        const auto it = std::find_if(on.begin(), on.end(), [&](const ListedAnnotation &l) { return l.subtype == c.subtype; });
        ASSERT_NE(it, on.end()) << c.subtype.toStdString() << " on page " << c.page;
        EXPECT_EQ(it->contents, c.contents) << c.subtype.toStdString();
        EXPECT_EQ(it->hasPopup, c.popup) << c.subtype.toStdString();
        EXPECT_GT(it->rect.width(), 5) << c.subtype.toStdString();
        // The rectangle has to lie on the 1024 x 1366 canvas the page was drawn on, in the
        // coordinates of the exported page.
        EXPECT_TRUE(QRectF(0, 0, 1024, 1366).contains(it->rect)) << c.subtype.toStdString();
    }

    // The highlight's two line quads cover the first words of the page's two lines, where
    // pdftotext finds them on the printed page (its boxes run top down).
    const QList<ListedAnnotation> onTwo = listed.value(2);
    const auto mark = std::find_if(onTwo.begin(), onTwo.end(), [](const ListedAnnotation &l) { return l.subtype == QStringLiteral("/Highlight"); });
    ASSERT_NE(mark, onTwo.end());
    ASSERT_EQ(mark->quads.size(), 2);
    const QString boxes = runPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("2"),
                                                                 QStringLiteral("-l"), QStringLiteral("2"), saveTo, QStringLiteral("-")});
    for (const QString &word : {QStringLiteral("Alpha"), QStringLiteral("Second")}) {
        const QRegularExpressionMatch m = QRegularExpression(
            QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">%1<").arg(word)).match(boxes);
        ASSERT_TRUE(m.hasMatch()) << word.toStdString();
        // pdftotext measures from the top and the annotations from the bottom, so the height is
        // turned round: a word from y = 100 to 120 has its centre at 1366 - 110 = 1256.
        const QPointF centre((m.captured(1).toDouble() + m.captured(3).toDouble()) / 2,
                             1366 - (m.captured(2).toDouble() + m.captured(4).toDouble()) / 2);
        // Tests the centre of the word and allows one point around each quad, so small differences
        // between the font's box and the quad do not matter, while a quad on the wrong line still
        // fails.
        EXPECT_TRUE(std::any_of(mark->quads.begin(), mark->quads.end(), [&](const QRectF &q) {
            return q.adjusted(-1, -1, 1, 1).contains(centre);
        })) << word.toStdString() << " at " << centre.x() << "," << centre.y();
    }
    // The highlight, the sticky note and the square; the pop-up belonging to the sticky note is
    // not counted as one more.
    EXPECT_EQ(o.annotations, 3);
}

namespace {

// Pixels of page `page` (1-based) of a PDF, drawn by poppler at 72 dpi within `box` (PDF
// space), that carry a colour: with the annotations or with the page's own contents alone.
int colouredPixels(const QString &pdf, int page, const QRectF &box, bool annotations, const QString &dir)
{
    // The flag is part of the name, giving "page-2-1" with the annotations and "page-2-0" without,
    // so the two pictures of a page do not overwrite each other.
    const QString prefix = QDir(dir).filePath(QStringLiteral("page-%1-%2").arg(page).arg(annotations));
    // At 72 dpi one pixel is one point, so the box needs no scaling. With -singlefile the tool
    // adds no page number, and the picture is found at the prefix plus ".png".
    QStringList args{QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                     QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                     QString::number(page), QStringLiteral("-singlefile")};
    if (!annotations)
        args << QStringLiteral("-hide-annotations");
    runPdfTool(QStringLiteral("pdftoppm"), args << pdf << prefix);
    const QImage image(prefix + QStringLiteral(".png"));
    // A failed drawing gives -1, which passes neither the check for more than 100 pixels nor the
    // one for exactly 0.
    if (image.isNull())
        return -1;
    // Turns the box from PDF space into image rows. In PDF space bottom() is the upper edge, as it
    // holds the larger y: a box from y = 1200 to 1220 on a page 1366 high becomes rows 146 to 166.
    // Cutting it to the image keeps pixelColor within bounds.
    const QRect within = QRectF(box.left(), image.height() - box.bottom(), box.width(), box.height())
                             .toAlignedRect()
                             .intersected(image.rect());
    int count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The spread between the strongest and weakest channel tells colour from grey. Black
            // text and its soft edges have nearly equal channels and do not count, while (255,
            // 255, 0) has a spread of 255 and does.
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 40)
                ++count;
        }
    return count;
}

} // namespace

// A text excerpt's mark is drawn once, by its annotation: a filled excerpt is a highlight, an
// excerpt drawn without fill an underline, and the page's own contents carry neither, so a
// reader shows the program's colour (not a darker double of it) and removing the annotation
// removes the mark.
TEST_F(PdfExportTest, ATextExcerptsMarkIsItsAnnotationAlone)
{
    // The style alone decides the kind of annotation; both rows make their excerpt with the same
    // selection, on different pages.
    struct Case
    {
        int documentPage;
        QString style;
        QString subtype;
    } cases[] = {
        {1, QStringLiteral("quills-annotation10"), QStringLiteral("/Highlight")},
        {2, QStringLiteral("quills-annotation27"), QStringLiteral("/Underline")},
    };
    for (const Case &c : cases) {
        selectText(c.documentPage, QPointF(seltest::kLineX + 1, seltest::kLineY + 5), c.documentPage,
                   QPointF(seltest::kLineX + 150, seltest::kLineY - 20));
        reader->highlight(nullptr);
        QlBookNote *note = reader->pdfFocusNote();
        ASSERT_NE(note, nullptr) << c.style.toStdString();
        // The style is changed on the note itself before the export starts, as the export takes
        // the kind of mark from the note.
        note->setHighlight_style(c.style);
    }
    ASSERT_TRUE(exportAll(0));
    const NotedBookPdfExport::Outcome &o = reader->pdfExport()->outcome();
    ASSERT_TRUE(o.written) << o.error.toStdString();
    EXPECT_TRUE(o.annotationError.isEmpty()) << o.annotationError.toStdString();

    const QMap<int, QList<ListedAnnotation>> listed = listAnnotations(saveTo);
    for (const Case &c : cases) {
        // Pages 1 and 2 both carry an excerpt and so both print, right after the one map page:
        // document page 1 is page 2 of the export, and 2 is 3.
        const int page = c.documentPage + 1; // after the map
        const QList<ListedAnnotation> on = listed.value(page);
        // Exactly one annotation, so a filled excerpt does not get an underline as well, nor the
        // other way round.
        ASSERT_EQ(on.size(), 1) << c.style.toStdString();
        EXPECT_EQ(on.first().subtype, c.subtype) << c.style.toStdString();
        ASSERT_FALSE(on.first().quads.isEmpty()) << c.style.toStdString();
        QRectF box;
        for (const QRectF &q : on.first().quads)
            box |= q;
        EXPECT_GT(colouredPixels(saveTo, page, box, true, m_dir.path()), 100) << c.style.toStdString();
        // The box is drawn in by a point on each side, because rounding to whole pixels widens it
        // and could take in something beside the mark. With the annotations hidden, no coloured
        // pixel may remain inside.
        EXPECT_EQ(colouredPixels(saveTo, page, box.adjusted(1, 1, -1, -1), false, m_dir.path()), 0)
            << c.style.toStdString() << ": the page itself draws the mark too";
    }
}
