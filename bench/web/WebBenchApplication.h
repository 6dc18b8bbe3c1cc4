// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <QApplication>
#include <QByteArray>

// A web benchmark's application, made once: on the display it is run on (web views need one),
// with the program's page scheme registered and the web engine drawing without a GPU unless
// told otherwise.
inline void startWebBenchApplication(const char *name)
{
    static int argc = 1;
    static QByteArray storedName(name);
    static char *argv[] = {storedName.data(), nullptr};
    if (QApplication::instance())
        return;
    WebBase::registerScheme();
    NoteWebView::installAsNotePages();
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    new QApplication(argc, argv);
}
