// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DraftThumbnails.h"
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>

namespace {

class Unavailable final : public DraftThumbnailSource
{
public:
    bool startThumbnail(const QString &, const QString &, QSize, double, const QString &) override
    {
        return false;
    }
};

std::unique_ptr<DraftThumbnailSource> &installed()
{
    // Built on first use, so install() and instance() work in any static initialisation order. The
    // pointer never becomes null, which lets instance() dereference it unchecked.
    static std::unique_ptr<DraftThumbnailSource> source = std::make_unique<Unavailable>();
    return source;
}

} // namespace

DraftThumbnailSource &DraftThumbnailSource::instance()
{
    return *installed();
}

void DraftThumbnailSource::install(std::unique_ptr<DraftThumbnailSource> source)
{
    // Replacing the source destroys the old one, so a reference kept from an earlier instance()
    // dangles; null brings the refusing source back.
    installed() = source ? std::move(source) : std::make_unique<Unavailable>();
}

PROVIDER_SLOT("DraftThumbnailSource", [] { const auto &held = *installed(); return typeid(held) == typeid(Unavailable); });
