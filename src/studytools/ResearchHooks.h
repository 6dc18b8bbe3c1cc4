// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the research commands read of their surroundings (the region, the window's browser),
// set by tests and by the browser when it offers more, and the board's research state.

#include "Research.h"

#include <QString>
#include <QUrl>

#include <functional>

class QlUIZizidozevuController;

namespace researchhooks {

// The window's in-app browser as research needs it (installBrowserResearch gives the source).
// Without a source every research opens the browser afresh ("WebDownload").
struct Browser
{
    bool present = false;
    bool onScreen = false;
    bool locked = false;
    int mode = 0;
    QString host; // of the page shown
    std::function<void(const QUrl &)> load;
};

struct Environment
{
    std::function<research::Region()> region;              // the system's unless set
    std::function<Browser(QlUIZizidozevuController *)> browser; // none unless set
};
void setEnvironment(Environment env);

struct Snapshot
{
    QString text;
    QString otherText;
    QString language;
    int mode = 0;
    int browserMode = 0;
    bool awaitingMethod = false;
};
Snapshot snapshot(QlUIZizidozevuController &board);
// The research mode the browser's quick-search row chose.
void setResearchMode(QlUIZizidozevuController &board, int mode);

} // namespace researchhooks
