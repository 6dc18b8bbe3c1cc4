// SPDX-License-Identifier: AGPL-3.0-or-later
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ambrel"));
    QApplication::setApplicationName(QStringLiteral("Corvanelle"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Corvanelle"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
