// SPDX-License-Identifier: AGPL-3.0-or-later
// The export menu in reading and organise mode, and of a saved version, for a person to look
// at (not a test):  export_screenshots <folder>
#include <export/QlUIFileExportViewController.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

// Renders the export menu without a display and saves one PNG for each scene, into the folder
// named by the first argument or else the current one. Each scene gets a new menu with its own
// study mode, export mode and editability, sized to the height its rows need.
int main(int argc, char **argv)
{
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    struct Scene
    {
        const char *file;
        int study, mode;
        bool locked;
        int height;
    };
    const Scene scenes[] = {{"export-menu-reading.png", 0, 0, false, 425},
                            {"export-menu-organise.png", 2, 0, false, 525},
                            {"export-menu-organise-focus.png", 2, 1, false, 400},
                            {"export-menu-saved-version.png", 1, 0, true, 425}};
    for (const Scene &s : scenes) {
        FileExportContext context;
        context.studyMode = [s] { return s.study; };
        context.notEditable = [s] { return s.locked; };
        context.currTopicId = [] { return QStringLiteral("TOPIC"); };
        QlUIFileExportViewController menu(context);
        menu.setExportMode(s.mode);
        QWidget *view = menu.view();
        view->resize(350, s.height);
        view->show();
        // Lets the pending show and resize events run, so the grab sees the laid-out view.
        QApplication::processEvents();
        view->grab().save(folder + QLatin1Char('/') + QLatin1String(s.file));
    }
    return 0;
}
