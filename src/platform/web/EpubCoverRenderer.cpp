// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubCoverRenderer.h"
#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>

#include <QImage>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEpubCover, "web.epubcover")

namespace {

// Until the chapter view registers its renderer: no cover can be drawn, and it says so.
class UnavailableCoverRenderer final : public EpubCoverRenderer
{
public:
    bool renderCover(const EpubCoverRequest &, QObject *, Done) override
    {
        qCInfo(lcEpubCover) << "EPUB covers are not available";
        return false;
    }
};

std::unique_ptr<EpubCoverRenderer> &registeredCoverRenderer()
{
    static std::unique_ptr<EpubCoverRenderer> renderer;
    return renderer;
}

} // namespace

EpubCoverRenderer::~EpubCoverRenderer() = default;

EpubCoverRenderer &EpubCoverRenderer::instance()
{
    if (!registeredCoverRenderer())
        WebViewsModule::ensureLoaded();
    static UnavailableCoverRenderer standIn;
    if (auto &r = registeredCoverRenderer())
        return *r;
    return standIn;
}

void EpubCoverRenderer::setInstance(std::unique_ptr<EpubCoverRenderer> renderer)
{
    registeredCoverRenderer() = std::move(renderer);
}

PROVIDER_SLOT("EpubCoverRenderer", [] { return !registeredCoverRenderer() && !WebViewsModule::hasLoader(); });
