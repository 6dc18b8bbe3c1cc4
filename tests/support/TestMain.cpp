// SPDX-License-Identifier: AGPL-3.0-or-later
// Shared main of every test program: offscreen Qt, and HOME/XDG_* pointed at a private
// temporary folder so no test reads or writes the user's real settings or data.
#include "PrivateHome.h"
#include "TestSupport.h"

#include <platform/foundation/QtPoolThreads.h>

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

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

    const std::unique_ptr<QTemporaryDir> home = testsupport::makePrivateHome();
    if (!home)
        return 2;
    g_home = home->path();

    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ambrel"));
    QApplication::setApplicationName(QStringLiteral("CorvanelleTests"));
    // As the application starts: Qt's pool for its image work keeps its threads.
    QtPoolThreads::start();
    return RUN_ALL_TESTS();
}
