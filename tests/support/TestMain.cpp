// SPDX-License-Identifier: AGPL-3.0-or-later
// Shared main of every test program: offscreen Qt, and HOME/XDG_* pointed at a private
// temporary folder so no test reads or writes the user's real settings or data.
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
QString g_home;
}

namespace testsupport {

QString corpusPath(const QString &relative)
{
    return QDir(QStringLiteral(CORVANELLE_CORPUS_DIR)).filePath(relative);
}

QString homePath() { return g_home; }

} // namespace testsupport

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    g_home = home.path();
    const QDir dir(g_home);
    for (const char *sub : {"config", "data", "cache", "runtime"})
        dir.mkpath(QString::fromLatin1(sub));
    qputenv("HOME", g_home.toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("runtime")).toUtf8());
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ambrel"));
    QApplication::setApplicationName(QStringLiteral("CorvanelleTests"));
    return RUN_ALL_TESTS();
}
