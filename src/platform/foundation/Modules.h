// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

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
const void *loadModuleTable(const QString &module, const char *entry, int version);

template <class Table>
const Table *loadModuleTable(const QString &module, const char *entry)
{
    return static_cast<const Table *>(loadModuleTable(module, entry, Table::Version));
}
