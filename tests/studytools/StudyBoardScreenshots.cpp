// SPDX-License-Identifier: AGPL-3.0-or-later
// The study board's search panes where the study commands put them, for a person to look at
// (not a test):
//   studytools_board_screenshots <folder>
// Notes search floating beside the notebook (organize), docked in the side-notes column
// (reading), in a popover (review); the search in documents docked beside the board; a note's
// reference menu, the split-view menu and the handwriting options.
#include "../board/DocumentPaneFixture.h"

#include <board/NoteLineColumn.h>
#include <board/QlUIDetailViewController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <search/NoteQuickSearchController.h>
#include <studytools/StudyCommands.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void settle(int ms = 900)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void shoot(PaneFixture &f, const QDir &dir, const char *name)
{
    settle();
    const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    f.window->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath());
    installStudyCommands();
    // The side-notes column, as the program has it: reading docks the notes search in it.
    installNoteLineColumn();
    {
        PaneFixture f(1280, 800);
        f.openNotebook(QStringLiteral("md5a"), QStringLiteral("T1"), 5);
        QlUIZizidozevuController &b = *f.board;
        b.setStudyMode(2);
        b.setBookSplitMode(1);
        settle();
        b.search(nullptr);
        shoot(f, dir, "search-organize-floating");
        b.search(nullptr);
        settle();

        b.setStudyMode(0);
        settle();
        b.search(nullptr);
        shoot(f, dir, "search-read-column");
        b.search(nullptr);
        settle();

        b.setStudyMode(3);
        settle();
        b.search(nullptr);
        shoot(f, dir, "search-review-popover");
        b.dismissPopover();
        settle();

        b.setStudyMode(0);
        settle();
        b.searchInBooks(nullptr);
        // The program's root controller keeps the docked width free beside the board; this
        // window has none, so the board is narrowed here as the root would.
        const int docked = b.dockedSearchBooksWidth();
        b.setFillsParentWhenShown(false);
        b.view()->setGeometry(0, 0, 1280 - docked, 800);
        b.layoutDockedSearchBooks();
        shoot(f, dir, "search-documents-docked");
        b.searchInBooks(nullptr);
        b.view()->setGeometry(0, 0, 1280, 800);
        b.setFillsParentWhenShown(true);
        settle();

        // The split-view menu under the note-taking bar's more button.
        b.setStudyMode(1);
        settle();
        b.runCommandIfAvailable(QStringLiteral("multiView:"), nullptr);
        shoot(f, dir, "split-view-menu");
        if (auto *pane = qobject_cast<QlUIDetailViewController *>(b.detailController()))
            pane->dismissPopover();
        b.setStudyMode(0);
        settle();

        // A note with two references (one from another notebook), its place and a link.
        store::Context *ctx = f.shell.app->managedObjectContext();
        f.addTopic(QStringLiteral("T2"))->setTitle(QStringLiteral("Plant biology"));
        const auto note = [ctx](const char *id, const char *topic, const char *title) {
            auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
            n->setPrimitiveValue(QStringLiteral("noteid"), QString::fromLatin1(id));
            n->setPrimitiveValue(QStringLiteral("topicid"), QString::fromLatin1(topic));
            n->setPrimitiveValue(QStringLiteral("notetitle"), QString::fromUtf8(title));
            return n;
        };
        QlBookNote *source = note("RN", "T1", "Light reactions");
        source->setHasReference(true);
        source->setStartpage(2);
        source->setPrimitiveValue(QStringLiteral("bookmd5"), QStringLiteral("md5a"));
        note("R1", "T1", "")->setPrimitiveValue(QStringLiteral("evernoteid"), QStringLiteral("RN"));
        note("R2", "T2", "")->setPrimitiveValue(QStringLiteral("evernoteid"), QStringLiteral("RN"));
        QlBookNote *linked = note("LN", "T1", "Calvin cycle");
        ctx->save();
        source->appendNoteLink(linked);
        b.studyCommands().performWithInfo(
            QStringLiteral("openReference:"),
            {{QStringLiteral("note"), QVariant::fromValue(source->objectId())},
             {QStringLiteral("pos"), QPointF(640, 300)}});
        shoot(f, dir, "reference-menu");
        settle(600);
        b.dismissPopover();
        settle();

        // Handwriting on the map, then its options under the map's sketch button.
        b.setStudyMode(2);
        settle();
        b.runCommandIfAvailable(QStringLiteral("sketch:"), nullptr);
        settle();
        b.runCommandIfAvailable(QStringLiteral("sketchOrScribble:"), b.mapsketchBtn);
        shoot(f, dir, "handwriting-options");
    }
    BoardStudyCommands::setMaker({});
    return 0;
}
