// SPDX-License-Identifier: AGPL-3.0-or-later
// The study board's search panes where the study commands put them, for a person to look at
// (not a test):
//   studytools_board_screenshots <folder>
// Notes search floating beside the notebook (organize), docked in the side-notes column
// (reading), in a popover (review); the search in documents docked beside the board.
#include "../board/DocumentPaneFixture.h"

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
        shoot(f, dir, "search-documents-docked");
    }
    BoardStudyCommands::setMaker({});
    return 0;
}
