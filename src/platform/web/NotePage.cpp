// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePage.h"

#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>

#include <QWidget>

namespace {

// A function-local static is built on first use, so the slot exists whichever static initializer
// asks first.
NotePage::Maker &maker()
{
    static NotePage::Maker m;
    return m;
}

} // namespace

PROVIDER_SLOT("NotePage::setMaker", [] { return !maker() && !WebViewsModule::hasLoader(); });

NotePage *NotePage::create(QWidget *parent, const Options &options)
{
    if (!maker())
        WebViewsModule::ensureLoaded();
    // Read again, since loading the module may have installed a maker.
    return maker() ? maker()(parent, options) : nullptr;
}

NotePage *NotePage::of(const QObject *view)
{
    // Direct children only, so a page belonging to a view nested deeper is not returned.
    return view ? view->findChild<NotePage *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void NotePage::setMaker(Maker m)
{
    maker() = std::move(m);
}
