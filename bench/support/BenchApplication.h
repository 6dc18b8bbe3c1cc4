// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/ProcessMemory.h>
#include <platform/foundation/QtPoolThreads.h>

#include <QApplication>
#include <QByteArray>

// A benchmark's offscreen application, made on first use. With asTheApplication the
// allocator, pixel ratio and Qt's pool for image work are set as the application sets them
// at start-up.
inline QApplication &benchApplication(const char *name, bool asTheApplication)
{
    static int argc = 1;
    static QByteArray storedName(name);
    static char *argv[] = {storedName.data(), nullptr};
    static QApplication *a = [asTheApplication] {
        if (asTheApplication) {
            ProcessMemory::limitHeaps();
            qputenv("QT_SCALE_FACTOR", "2");
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *app = new QApplication(argc, argv);
        if (asTheApplication)
            QtPoolThreads::start();
        return app;
    }();
    return *a;
}
