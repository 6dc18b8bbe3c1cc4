// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Erasing stroke records of one note's comment list with a page-placed eraser action: "eraserMode"
// 1 removes every stroke the eraser path touches, any other non-zero mode cuts them and keeps
// the remaining pieces as new records at the end of the list. nullopt when no record was
// removed or lost a part, so an eraser that misses leaves the stored list alone.
namespace StrokeEditing {

// Eraser paths longer than this are simplified first.
constexpr int MaxEraserPoints = 64;

std::optional<QVariantList> erase(const QVariantList &comments, const QVariantMap &eraserAction);

} // namespace StrokeEditing
