// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ToolColors.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <algorithm>

namespace ink {

// Returns the colour just as decoded, with no alpha conversion. Null `defaults`, empty data, a
// failed decode and an invalid colour all give no value.
std::optional<QColor> storedToolColor(UserDefaults *defaults, const QString &key)
{
    const QByteArray bytes = defaults ? defaults->dataForKey(key) : QByteArray();
    if (bytes.isEmpty())
        return std::nullopt;
    const auto value = Archive::decodeAs(bytes, Archive::Type::Color, Archive::Type::Color);
    if (!value || !value->value<QColor>().isValid())
        return std::nullopt;
    return value->value<QColor>();
}

QColor straightColor(const QColor &premultiplied)
{
    const float a = premultiplied.alphaF();
    // Zero alpha cannot be divided by, and at full alpha both forms are equal.
    if (!(a > 0) || a >= 1)
        return premultiplied;
    // Red 0.25 at alpha 0.5 becomes 0.5; a channel above its alpha, say 0.6, would give 1.2 and is
    // held to 1.
    auto channel = [a](float v) { return std::clamp(v / a, 0.0f, 1.0f); };
    return QColor::fromRgbF(channel(premultiplied.redF()), channel(premultiplied.greenF()),
                            channel(premultiplied.blueF()), a);
}

QColor premultipliedColor(const QColor &straight)
{
    const float a = straight.alphaF();
    if (a >= 1)
        return straight;
    // At alpha 0 every channel becomes 0, so the hue cannot be recovered afterwards.
    return QColor::fromRgbF(straight.redF() * a, straight.greenF() * a, straight.blueF() * a, a);
}

} // namespace ink
