// SPDX-License-Identifier: AGPL-3.0-or-later
// A test program with a main of its own, as the screenshot programs are: prints its home and
// its runtime folder, one a line.
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n%s\n", qgetenv("HOME").constData(),
                qPrintable(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)));
    return 0;
}
