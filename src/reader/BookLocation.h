// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QVariant>

// A reading location: the 1-based page (1 for a video), the page within an EPUB chapter and the
// fraction of the page (or of a video's duration) passed. Each is null until set.
struct BookLocation
{
    QVariant currpage;
    QVariant currpageoff;
    QVariant currpagepercent;
};
