// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes column beside the corpus manual in a study board with its real document
// pane, offscreen over a private store, for a person to look at. Writes into the folder given
// as the first argument: numbered notes beside the page, the same with a focus note, the
// narrow column, and review mode (document only).
#include "../app/ScreenshotTool.h"

#include <app/QlWindow.h>
#include <board/NoteLineColumn.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <reader/BookViewController.h>
#include <sidenotes/FootNoteEntryViews.h>
#include <sidenotes/NoteLineViewController.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

// The stored document, the notes' bookmd5 and the later goToItem call share this one key; if they
// differed, the notes would not belong to the opened document.
const QString kMd5 = QString(32, QLatin1Char('7'));
const QString kTopic = QStringLiteral("shots");

// Keeps the event loop turning for at least the given time, so timers, queued calls and repaints
// go on running; a plain sleep would hold them up. The last round may overrun by a few
// milliseconds.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Fills the notes list in seed order, which the focus scene relies on when it picks a note by
// index. Returns false when the document cannot be stored or the save fails.
bool addDocument(ShotStore &shots, QList<QlBookNote *> *notes)
{
    if (!shots.corpusPdf(QStringLiteral("gnuplot.pdf"), kMd5, kTopic, QStringLiteral("Plotting notes")))
        return false;
    store::Context *main = shots.ctx;
    struct Seed
    {
        // Joined to a fixed x of 100, so 90 gives the position "100,90". Close values such as 330,
        // 335 and 340 make neighbouring cards compete for room.
        double y;
        const char *title;
        const char *comment;
        int colour;
    };
    const Seed seeds[] = {
        {90, "Plot styles", "lines, points, linespoints and impulses", 0},
        {95, "Same line as the first", nullptr, 3},
        {210, "Axes ranges", "set xrange [0:10] before plotting", 5},
        {330, "", "A comment without a title still shows", 2},
        {335, "Titles of curves", nullptr, 7},
        {340, "Key placement", "set key left top", 9},
        {520, "Terminal", "pngcairo gives antialiased output; svg keeps text as text", 1},
        {700, "Output file", nullptr, 4},
    };
    int n = 0;
    for (const Seed &s : seeds) {
        auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
        const QString pos = QStringLiteral("%1,%2").arg(100).arg(s.y);
        // The counter goes up here, before the date below reads it: the first note's id ends in
        // 000000000001 and its date is 1700000001. Each later note is one second younger, so date
        // order equals seed order.
        note->setPrimitiveValue(QStringLiteral("noteid"),
                                QStringLiteral("33333333-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0')));
        note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
        note->setPrimitiveValue(QStringLiteral("bookmd5"), kMd5);
        note->setPrimitiveValue(QStringLiteral("notetitle"), QString::fromUtf8(s.title));
        note->setPrimitiveValue(QStringLiteral("startpage"), 40);
        note->setPrimitiveValue(QStringLiteral("endpage"), 40);
        note->setPrimitiveValue(QStringLiteral("startpos"), pos);
        note->setPrimitiveValue(QStringLiteral("endpos"), pos);
        note->setPrimitiveValue(QStringLiteral("highlight_style"),
                                QStringLiteral("quills-annotation%1").arg(s.colour, 0, 16));
        note->setPrimitiveValue(QStringLiteral("highlight_date"),
                                QDateTime::fromSecsSinceEpoch(1700000000 + n));
        // Seeds without a comment get no entry at all and show by their title alone; the untitled
        // seed at 330 shows by its comment.
        if (s.comment)
            note->setPrimitiveValue(QStringLiteral("notes"),
                                    QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                             {QStringLiteral("text"), QString::fromUtf8(s.comment)}}});
        notes->append(note);
    }
    return main->save().ok();
}

} // namespace

int main(int argc, char **argv)
{
    return runScreenshotTool(argc, argv, "sidenotes_screenshots", [](const QString &folder) {
        ShotStore shots;
        if (!shots.launched)
            return 1;
        ShellFixture &shell = shots.shell;
        installDocumentPaneMakers();
        installNoteLineColumn();
        installFootNoteViews();
        QList<QlBookNote *> notes;
        if (!addDocument(shots, &notes)) {
            std::fprintf(stderr, "the corpus document could not be stored\n");
            return 1;
        }
        struct Scene
        {
            const char *file;
            int width;  // quillon_notelinewidth
            bool focus; // the third note is the reader's focus note
            int review;
            // The default lets the paged rows leave this field out.
            bool continuous = false; // the pages one under another instead of paged
        };
        const Scene scenes[] = {
            {"sidenotes-numbered.png", 300, false, 0},
            {"sidenotes-focus.png", 300, true, 0},
            {"sidenotes-narrow.png", 160, false, 0},
            {"sidenotes-review.png", 300, false, 1},
            {"sidenotes-continuous.png", 300, false, 0, true},
        };
        for (const Scene &s : scenes) {
            // Every scene writes all three settings before its pane exists, so nothing carries
            // over: the width of 160 in the narrow scene is back to 300 in the next.
            shell.defaults->setDoubleForKey(s.width, QStringLiteral("quillon_notelinewidth"));
            QlModelTool::setUiStatusValue(QStringLiteral("notelinemode"), 1);
            QlModelTool::setUiStatusValue(QStringLiteral("bookviewmode_new"), s.continuous ? 1 : 0);
            auto *window = new QlWindow;
            auto *library = new QWidget;
            window->setCentralWidget(library);
            // The board takes its geometry from this rectangle, so the size must be set first.
            library->setFixedSize(1280, 800);
            auto *pane = new QlUIDetailViewController;
            {
                // The board lives on the stack in its own block, so it is destroyed before the
                // pane it was built on and before the window that holds its view.
                QlUIZizidozevuController board(pane);
                board.view()->setParent(library);
                board.view()->setGeometry(library->rect());
                window->show();
                board.setViewHidden(false);
                board.setStudyMode(0);
                board.setDisplayMode(2);
                board.viewWillLayoutSubviews();
                QApplication::processEvents();
                // Given before the document opens; page 40 is where all the seeded notes lie.
                pane->setHandoffBookLocation(kMd5, 40, 0, QString());
                // A failed opening is only reported. The scene carries on, which is why the reader
                // is tested for null below.
                if (!pane->goToItem(kMd5, kTopic, QString()))
                    std::fprintf(stderr, "%s: the document did not open\n", s.file);
                board.viewWillLayoutSubviews();
                settle(2500);
                BookViewController *reader = pane->fBookViewController();
                // The page views show the notes of their page.
                for (PDFPageScrollView *page :
                     reader ? reader->visiblePages() : QList<PDFPageScrollView *>()) {
                    if (PDFPageView *image = page->imageView()) {
                        QList<QlBookNote *> onPage;
                        // With every seed on page 40, any other visible page is given an empty
                        // list.
                        for (QlBookNote *n : notes) {
                            if (n->startpage().toInt() == image->pageNo())
                                onPage << n;
                        }
                        image->setBookNotes(onPage);
                    }
                }
                // Index 2 is the "Axes ranges" seed.
                if (reader && s.focus)
                    reader->setFocusNote(notes.at(2)->noteid(), false);
                auto *column = dynamic_cast<NoteLineColumn *>(pane->fNoteLineController());
                if (column && s.review)
                    column->controller()->setReviewMode(s.review);
                // Comes after the page notes, the focus note and review mode are set, so the
                // refreshed column can take in all three.
                if (reader)
                    reader->refreshNoteline();
                settle(800);
                board.view()->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(s.file));
                // Review mode has to last until the picture is taken, and is switched off while
                // the column still exists.
                if (column && s.review)
                    column->controller()->setReviewMode(0);
                pane->closeBook();
            }
            // The reader and column pointers belong to the block above and are out of scope by
            // now. The library widget goes with the window, its parent.
            delete pane;
            delete window;
        }
        shell.end();
        return 0;
    });
}
