// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

// A reading location: the 1-based page (1 for a video), the page within an EPUB chapter and the
// fraction of the page (or of a video's duration) passed. Each is null until set.
struct BookLocation
{
    QVariant currpage;
    QVariant currpageoff;
    QVariant currpagepercent;
    // In a paged EPUB chapter, the words the screen is read by (its page's mark, "t<node>|
    // <offset>|…"): the screen number and the share name other words in another layout.
    QString currpagemark = {};
};
