// SPDX-License-Identifier: AGPL-3.0-or-later
// The baseline of the start-up benchmark: a bare QApplication showing an empty QMainWindow,
// ending as soon as the window is shown.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1200, 800);
    window.show();
    QTimer::singleShot(0, &app, [] {
        std::fputs("shown\n", stdout); // as the application says it once its window shows
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
