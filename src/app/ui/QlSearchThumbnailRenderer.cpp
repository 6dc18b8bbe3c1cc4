// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlSearchThumbnailRenderer.h"
#include <platform/foundation/ProviderSlot.h>

namespace {

// Holds one process-wide factory for thumbnail renderers; until install() supplies one,
// installed() hands out a renderer that returns null images.
class NoPreview final : public QlSearchThumbnailRenderer
{
public:
    QImage render(const QVariantMap &, const std::shared_ptr<QlModelTool> &) override { return {}; }
};

// The function-local static is built on first use, so code running during static initialisation
// can already ask for it.
QlSearchThumbnailRenderer::Maker &maker()
{
    static QlSearchThumbnailRenderer::Maker m;
    return m;
}

} // namespace

QlSearchThumbnailRenderer::~QlSearchThumbnailRenderer() = default;

void QlSearchThumbnailRenderer::install(Maker m)
{
    maker() = std::move(m);
}

PROVIDER_SLOT("QlSearchThumbnailRenderer", [] { return !maker(); });

std::shared_ptr<QlSearchThumbnailRenderer> QlSearchThumbnailRenderer::installed()
{
    if (const Maker &m = maker())
        return m();
    return std::make_shared<NoPreview>();
}
