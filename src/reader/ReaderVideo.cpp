// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderVideo.h"
#include <platform/foundation/ProviderSlot.h>

// Holds the fixed list of note properties that a video timeline asks for, and the one process-wide
// slot where the maker of video views is installed.
ReaderVideoView::~ReaderVideoView() = default;

QStringList ReaderVideoView::propertiesOfNote()
{
    return {QStringLiteral("objectID"),        QStringLiteral("noteid"),
            QStringLiteral("topicid"),         QStringLiteral("startpos"),
            QStringLiteral("endpos"),          QStringLiteral("highlight_style"),
            QStringLiteral("notetitle"),       QStringLiteral("groupnoteid"),
            QStringLiteral("evernoteid")};
}

ReaderVideoMakers &ReaderVideoMakers::installed()
{
    static ReaderVideoMakers makers;
    return makers;
}

// True while makeView is empty, tested afresh at each call.
PROVIDER_SLOT("ReaderVideoMakers.makeView", [] { return !ReaderVideoMakers::installed().makeView; });
