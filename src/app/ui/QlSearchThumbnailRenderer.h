// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QVariantMap>

#include <functional>
#include <memory>

class QlModelTool;

// Renders the thumbnail of a document search result that arrived without one: the area
// "renderRect" (page space of the document engine: points, y upward) of page "linkPage" of
// the file "pdfURL", scaled to "renderSize", its match "rect" highlighted and its drawing
// "subnotes" drawn. Callable on a worker thread; one call at a time per renderer. A null image
// when the file or page cannot be rendered.
class QlSearchThumbnailRenderer
{
public:
    virtual ~QlSearchThumbnailRenderer();
    virtual QImage render(const QVariantMap &record, const std::shared_ptr<QlModelTool> &tool) = 0;

    // The document search installs its preview at start-up; until then every preview is
    // missing (a null image), as when the file cannot be read.
    using Maker = std::function<std::shared_ptr<QlSearchThumbnailRenderer>()>;
    static void install(Maker maker);
    static std::shared_ptr<QlSearchThumbnailRenderer> installed();
};
