// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebPlacement.h"

#include <algorithm>

namespace WebPlacement {

Mode modeFor(const Input &input)
{
    // Tested first, so a full-size request wins even on a phone or with the browser kept floating.
    if (input.web2Doc)
        return Mode::FullScreen;
    if (input.phone || input.researchFloat)
        return Mode::Floating;
    // At 800 wide, mode 1 docks and mode 2 floats.
    const double needed = input.studyMode > 1 ? 1000 : 744;
    return input.rootWidth >= needed ? Mode::Docked : Mode::Floating;
}

QRectF dockedFrame(const QSizeF &root)
{
    return {root.width() - kWidth, 0, kWidth, root.height()};
}

QRectF floatingFrame(const QSizeF &container, std::optional<double> rememberedLeft)
{
    const double right = container.width() - kWidth;
    double left = rememberedLeft.value_or(right);
    // The lower bound is applied last: in a container 300 wide, right is -60 and the left edge
    // becomes 0.
    left = std::max(0.0, std::min(left, right));
    return {left, kFloatTop, kWidth, std::max(0.0, container.height() - kFloatTop)};
}

} // namespace WebPlacement
