// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HomePage.h"

#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>

namespace {

// Holds the single maker shared by the calls below, built on first use so static initialisation
// order cannot matter. create() loads the web views when it is empty, then tests it again before
// calling it.
HomePage::Maker &homeMaker()
{
    static HomePage::Maker maker;
    return maker;
}

} // namespace

PROVIDER_SLOT("HomePage::setMaker", [] { return !homeMaker() && !WebViewsModule::hasLoader(); });

HomePage::~HomePage() = default;

HomePage *HomePage::create(SharingSession *session, std::function<QlModelTool *()> tool, QWidget *parent)
{
    if (!homeMaker())
        WebViewsModule::ensureLoaded();
    return homeMaker() ? homeMaker()(session, std::move(tool), parent) : nullptr;
}

void HomePage::setMaker(Maker maker)
{
    homeMaker() = std::move(maker);
}
