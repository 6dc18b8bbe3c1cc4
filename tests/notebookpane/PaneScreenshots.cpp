// SPDX-License-Identifier: AGPL-3.0-or-later
// The pane in its three view modes and two themes, for a person to look at:
//   notebookpane_screenshots <folder>
#include "PaneFixture.h"

#include <app/AppDelegate.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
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
    return 0;
}
