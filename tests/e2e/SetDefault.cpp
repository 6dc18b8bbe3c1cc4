// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes one text into a defaults file as the program keeps its defaults, for a journey that
// starts the program with a setting of its own (a start page on loopback, say):
//   e2e_set_default FILE KEY TEXT
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: e2e_set_default FILE KEY TEXT\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(QFileInfo(file).absolutePath());
    UserDefaults defaults(file);
    defaults.setStringForKey(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2]));
    return defaults.synchronize() ? 0 : 1;
}
