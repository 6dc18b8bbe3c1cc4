// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QVariantMap>

#include <memory>

class QlModelTool;

// Renders the thumbnail of a document search result that arrived without one: the area
// "renderRect" (page space of the document engine: points, y upward) of page "linkPage" of
// the file "pdfURL", scaled to "renderSize". Callable on a worker thread; one call at a time
// per renderer. A null image when the file or page cannot be rendered.
class QlSearchThumbnailRenderer
{
public:
    virtual ~QlSearchThumbnailRenderer();
    virtual QImage render(const QVariantMap &record, const std::shared_ptr<QlModelTool> &tool) = 0;

    // The document engine's renderer (keeps the last document open between calls).
    static std::shared_ptr<QlSearchThumbnailRenderer> engine();
};
