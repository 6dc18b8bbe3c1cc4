// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the in-app browser goes: full size over the study board, docked at the root view's
// right edge, or floating over the board (or the library). Points are pixels.
namespace WebPlacement {

inline constexpr double kWidth = 360;     // docked and floating
inline constexpr double kFloatTop = 70;   // a floating browser leaves this much above it

enum class Mode { Floating, Docked, FullScreen };

struct Input
{
    bool web2Doc = false;       // the request asks for the full-size page
    bool phone = false;
    bool researchFloat = false; // the user keeps the browser floating
    double rootWidth = 0;
    int studyMode = 0;
};

// Full size for "Web2Doc"; docked when not a phone, not kept floating and the root view is at
// least 1,000 wide in study modes above 1, or 744 in modes 0 and 1; else floating.
Mode modeFor(const Input &input);
// Docked: 360 wide at the right edge, full height.
QRectF dockedFrame(const QSizeF &root);
// Floating: 360 wide, 70 below the container's top to its bottom, at the remembered left
// edge (or the right edge), kept inside the container.
QRectF floatingFrame(const QSizeF &container, std::optional<double> rememberedLeft);

} // namespace WebPlacement
