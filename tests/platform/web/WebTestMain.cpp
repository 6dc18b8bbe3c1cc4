// SPDX-License-Identifier: AGPL-3.0-or-later
// Main of the web view tests: our scheme registered before the application exists, a private
// HOME and XDG folders, note pages made by the engine's view as in the program, run on an X
// server (xvfb-run) with the GPU off.
#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <PrivateHome.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char **argv)
{
    const std::unique_ptr<QTemporaryDir> home = testsupport::makePrivateHome();
    if (!home)
        return 2;
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    testing::InitGoogleTest(&argc, argv);
    WebBase::registerScheme();
    NoteWebView::installAsNotePages();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ambrel"));
    QApplication::setApplicationName(QStringLiteral("CorvanelleTests"));
    return RUN_ALL_TESTS();
}
