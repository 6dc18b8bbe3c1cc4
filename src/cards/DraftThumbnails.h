// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Thumbnails of draft mind maps under a card's link rows. The mind map draws them and installs
// its source at start-up; until then none is available and rows show an empty band.

#include <QSize>
#include <QString>

#include <memory>

class DraftThumbnailSource
{
public:
    virtual ~DraftThumbnailSource() = default;

    // Starts drawing the notebook's map around the focus note at the pixel size and zoom, off
    // the main thread. The result comes as "SaveMindMapThumbnail" on the main thread with the
    // token as "tokenId" (and "topicid", "focusNoteId", "image", "outputSize"; no "image" when
    // nothing could be drawn). False when no thumbnail can be drawn: nothing will come.
    virtual bool startThumbnail(const QString &topicId, const QString &focusNoteId,
                                QSize outputSize, double zoomScale, const QString &tokenId) = 0;

    // The installed source (the stand-in refuses every request). Main thread.
    static DraftThumbnailSource &instance();
    static void install(std::unique_ptr<DraftThumbnailSource> source);
};
