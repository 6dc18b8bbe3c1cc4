// SPDX-License-Identifier: AGPL-3.0-or-later
// The pane in its three view modes and two themes, for a person to look at:
//   notebookpane_screenshots <folder>
#include "PaneFixture.h"

#include <app/AppDelegate.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/PopoverWindow.h>

#include <QApplication>
#include <QDir>

// Renders the notebook pane off screen and writes each view to the given folder, or the temporary
// folder, as a PNG. Each scene builds its own PaneFixture, writes the view settings into its
// defaults and only then makes the pane. The event loop then runs for a fixed time before a widget
// is grabbed. Later blocks reuse one pane for several pictures, so their order matters: a popover
// or tip is dismissed before the next picture that must not show it. Nothing is compared; the
// files are the only result.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that line. With "offscreen" the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    struct Scene
    {
        const char *name;
        int mode;
        bool mix;
        const char *theme;
    } scenes[] = {{"outline", 0, false, "Default"}, {"map", 1, false, "Default"},
                  {"side", 1, true, "Default"},     {"outline-gray", 0, false, "Gray"},
                  {"map-gray", 1, false, "Gray"},   {"side-gray", 1, true, "Gray"}};
    for (const Scene &s : scenes) {
        PaneFixture f;
        // Six notes, 10 to 15: the odd ones are passed nid(2) and the even ones nid(3), so each
        // gets three.
        for (int n = 10; n < 16; ++n)
            f.addNote(n, QStringLiteral("Excerpt number %1 about the chapter").arg(n),
                      PaneFixture::nid(n % 2 ? 2 : 3));
        f.shell.app->setCurrentTheme(QString::fromLatin1(s.theme));
        f.defaults().setIntegerForKey(s.mode, QStringLiteral("NoteViewMode"));
        f.defaults().setBoolForKey(s.mix, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make(1100, 750);
        pane.refreshTheme();
        PaneFixture::wait(1200);
        pane.view()->grab().save(folder + QStringLiteral("/pane-%1.png").arg(QString::fromLatin1(s.name)));
    }
    // Edit mode with the board's edit bar above the pane, the idea-box list and a tip bubble.
    for (const char *theme : {"Default", "Gray"}) {
        const QString suffix = QString::fromLatin1(theme) == QLatin1String("Gray") ? QStringLiteral("-gray") : QString();
        PaneFixture f;
        f.shell.app->setCurrentTheme(QString::fromLatin1(theme));
        f.defaults().setIntegerForKey(1, QStringLiteral("NoteViewMode"));
        f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make(1100, 750);
        // The pane moves down 50 pixels and gives up the same height, which leaves a strip at the
        // top of the board. The buttons below fill it from y 3 to 47.
        pane.view()->setGeometry(0, 50, 1100, 700);
        NotebookPaneEditButtons edit;
        // Pointers to the members of edit, so that the loop can fill the struct itself. It has to
        // be filled before setEditButtons() receives it.
        Button **fields[] = {&edit.deleteBtn, &edit.copytoBtn, &edit.mergeBtn, &edit.tagBtn, &edit.cutBtn,
                             &edit.regroupBtn, &edit.editmoreBtn, &edit.indentBtn, &edit.outdentBtn,
                             &edit.colorBtn, &edit.linkBtn, &edit.summaryBtn, &edit.questionBtn, &edit.sortBtn};
        // Fourteen buttons, 44 wide and 50 apart: the first stands at x 10, the last at 660 and
        // ends at 704, inside the board's 1100.
        int x = 10;
        for (Button **field : fields) {
            *field = new Button(f.board->view());
            (*field)->setGeometry(x, 3, 44, 44);
            x += 50;
        }
        pane.setEditButtons(edit);
        pane.refreshTheme();
        PaneFixture::wait(1200);
        pane.edit();
        pane.updateUIStatus();
        PaneFixture::wait(300);
        f.board->view()->grab().save(folder + QStringLiteral("/pane-edit%1.png").arg(suffix));
        pane.edit();
        f.addNote(40, QStringLiteral("Child Map 0"))->setDraft(true);
        pane.openIdea(pane.ideaButton());
        PaneFixture::wait(400);
        // A popover that did not open leaves no picture instead of a null dereference.
        if (pane.popover() && pane.popover()->popover())
            pane.popover()->popover()->panel()->grab().save(folder + QStringLiteral("/pane-idea%1.png").arg(suffix));
        pane.dismissPanePopover(false);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowBookTips"), pane.view(),
            {{QStringLiteral("note"), PaneFixture::nid(2)}, {QStringLiteral("rect"), QRectF(300, 500, 80, 30)}});
        PaneFixture::wait(600);
        f.board->view()->grab().save(folder + QStringLiteral("/pane-tip%1.png").arg(suffix));
    }
    // The menus of the pane: insert position, sort, drag modes with the first-use tip, the
    // import menu, and the preview of an exported PDF.
    {
        PaneFixture f;
        f.defaults().setIntegerForKey(1, QStringLiteral("NoteViewMode"));
        f.defaults().setBoolForKey(true, QStringLiteral("NoteViewMixMode"));
        NoteSearchViewController &pane = f.make(1100, 750);
        pane.refreshTheme();
        PaneFixture::wait(1200);
        // Takes the picture of the menu just opened and then dismisses it, so the next call starts
        // without the previous menu. It must follow directly after the call that opens one.
        const auto grabPopover = [&](const char *name) {
            PaneFixture::wait(400);
            if (pane.popover() && pane.popover()->popover())
                pane.popover()->popover()->panel()->grab().save(
                    folder + QStringLiteral("/pane-%1.png").arg(QString::fromLatin1(name)));
            pane.dismissPanePopover(false);
        };
        pane.changeInsertPosition(pane.insertBtn());
        grabPopover("insert-menu");
        pane.sortMenu(nullptr);
        grabPopover("sort-menu");
        pane.refreshDragMenu(true);
        grabPopover("drag-menu");
        pane.newGroup(nullptr);
        grabPopover("import-menu");
        pane.showDragSetting();
        PaneFixture::wait(2200);
        pane.updateInsertButton();
        PaneFixture::wait(400);
        pane.view()->grab().save(folder + QStringLiteral("/pane-drag-tip.png"));
        pane.setSegIndex(NoteSearchViewController::OutlineIndex);
        pane.setMixMode(false);
        pane.updateViewStatus();
        PaneFixture::wait(800);
        pane.exportToPdf();
        PaneFixture::wait(1500);
        // The preview is a top-level window and would not appear in a grab of the pane, so it is
        // looked up by its accessible name among the visible windows.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->accessibleName() == QStringLiteral("PDF preview"))
                w->grab().save(folder + QStringLiteral("/pane-pdf-preview.png"));
    }
    // A narrow map alone: the drag tip shown by the map's first showing, on the side with
    // room; then the text-recognition progress half way.
    {
        PaneFixture f;
        f.defaults().setIntegerForKey(1, QStringLiteral("NoteViewMode"));
        NoteSearchViewController &pane = f.make(650, 750);
        pane.refreshTheme();
        // The wait is built from the pane's own delay plus 800 ms, so the picture still comes
        // after the tip is due if that delay changes.
        PaneFixture::wait(NoteSearchViewController::kDragTipDelayMs + 800);
        pane.view()->grab().save(folder + QStringLiteral("/pane-drag-tip-narrow.png"));
        // The tip goes first, or it could still stand in the progress picture.
        pane.dismissBookTipsFrom(nullptr);
        pane.showHUD(true);
        if (pane.hud())
            pane.hud()->setProgress(0.5);
        PaneFixture::wait(300);
        pane.view()->grab().save(folder + QStringLiteral("/pane-recognition-progress.png"));
    }
    return 0;
}
