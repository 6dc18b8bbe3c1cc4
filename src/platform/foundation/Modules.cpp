// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Modules.h"
#include "MainThread.h"

#include <atomic>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcModules, "foundation.modules", QtInfoMsg)

const void *loadModuleTable(const QString &module, const char *entry, int version, bool resolveNow)
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvanelle");
    folders << QStringLiteral(CORVANELLE_MODULE_BUILD_DIR);
    for (const QString &folder : std::as_const(folders)) {
        auto *library = new QLibrary(QDir(folder).absoluteFilePath(module));
        if (resolveNow)
            library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library->load()) {
            // A folder without the module is the usual case; one that refuses to load is not.
            if (QFile::exists(library->fileName()))
                qCWarning(lcModules).noquote() << library->errorString();
            delete library;
            continue;
        }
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

namespace {

struct WebViewsState
{
    enum State { NotLoaded, Loading, Loaded, Failed };
    std::function<bool()> load;
    // Read from renderers' threads too; only the main thread writes it.
    std::atomic<State> state = NotLoaded;
};

WebViewsState &webViews()
{
    static WebViewsState s;
    return s;
}

} // namespace

namespace WebViewsModule {

void setLoader(std::function<bool()> load)
{
    webViews().load = std::move(load);
    webViews().state = WebViewsState::NotLoaded;
}

bool ensureLoaded()
{
    WebViewsState &s = webViews();
    // Renderers ask from their threads: the module is loaded on the main thread, and they are
    // answered by the stand-ins until it is.
    if (!onMainThread()) {
        if (s.state == WebViewsState::NotLoaded && s.load)
            runOnMainThread(nullptr, [] { ensureLoaded(); });
        return false;
    }
    if (s.state == WebViewsState::NotLoaded && s.load) {
        s.state = WebViewsState::Loading;
        const bool ok = s.load();
        s.state = ok ? WebViewsState::Loaded : WebViewsState::Failed;
        if (!ok)
            qCWarning(lcModules) << "the web views are not available";
    }
    return s.state == WebViewsState::Loaded;
}

bool loaded()
{
    return webViews().state == WebViewsState::Loaded;
}

bool hasLoader()
{
    return bool(webViews().load);
}

} // namespace WebViewsModule
