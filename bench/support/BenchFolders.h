// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>

#include <cstdlib>
#include <vector>

namespace benchfolders {

inline std::vector<QString> &atExit()
{
    static auto *folders = new std::vector<QString>;
    return *folders;
}

// A fixture made once and never freed keeps its temporary folder to the end of the process;
// the folder is removed when the process exits, so a run leaves nothing behind.
inline void removeAtExit(const QString &folder)
{
    static const bool registered = [] {
        std::atexit([] {
            for (const QString &f : atExit())
                QDir(f).removeRecursively();
        });
        return true;
    }();
    (void)registered;
    atExit().push_back(folder);
}

} // namespace benchfolders
