// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcModules, "foundation.modules", QtInfoMsg)

const void *loadModuleTable(const QString &module, const char *entry, int version)
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvanelle");
    folders << QStringLiteral(CORVANELLE_MODULE_BUILD_DIR);
    for (const QString &folder : std::as_const(folders)) {
        auto *library = new QLibrary(QDir(folder).absoluteFilePath(module));
        using Entry = const void *(*)();
        const auto resolved = reinterpret_cast<Entry>(library->resolve(entry));
        const void *table = resolved ? resolved() : nullptr;
        // Every table begins with its version: a stale module is passed over.
        if (table && *static_cast<const int *>(table) == version)
            return table; // the library stays loaded for the rest of the run
        library->unload();
        delete library;
    }
    qCWarning(lcModules).noquote() << "the module" << module << "is not available";
    return nullptr;
}
