// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <functional>

class QString;

// The program's own loadable modules: parts whose libraries are large (codecs, the text
// recognition engine) are built as modules and loaded on first use, so a start does not map and
// bind them. A module exports one C function returning a table that begins with its version:
// struct T { static constexpr int Version = N; int version; ... }.
//
// The table of `module`'s `entry`, looked for in the installed module folder beside the program
// and then in the build tree; nullptr, with a warning, when no module has a table of `version`.
// The module found stays loaded for the rest of the run. Thread-safe; the caller keeps the
// answer (each call looks again).
// `resolveNow`: every symbol the module takes from the program is bound as it loads, so a module
// that does not fit this program is refused at once instead of failing at its first call.
const void *loadModuleTable(const QString &module, const char *entry, int version,
                            bool resolveNow = false);

template <class Table>
const Table *loadModuleTable(const QString &module, const char *entry, bool resolveNow = false)
{
    return static_cast<const Table *>(loadModuleTable(module, entry, Table::Version, resolveNow));
}

// The web views (pages, the browser, EPUB chapters) and the web engine under them: their makers
// are installed the first time a lower library asks for one, so a start maps none of the
// engine's libraries.
namespace WebViewsModule {

// How the makers get installed: the program loads their module, a test program that links them
// installs them in place. Answers whether they are in place. Main thread, before the first window.
void setLoader(std::function<bool()> load);
// Runs the loader once, on the first call; true once the makers are in place. False without a
// loader, after a failed load, and while the loader runs (a maker asked for by an installer).
// Called off the main thread, it queues the load to the main thread and answers false.
bool ensureLoaded();
// The makers are in place (no load is started).
bool loaded();
// A loader is set: the web views' slots are filled, if only on first use.
bool hasLoader();

} // namespace WebViewsModule
