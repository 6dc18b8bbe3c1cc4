// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Plain geometry values shared by the engine, its display model and the flat interfaces.
// They carry no behaviour: callers do arithmetic on the fields.
//
// A rectangle is one corner plus its extent (x, y, dx, dy), never two corners. Page-space
// rectangles are in the page's own PDF coordinates (points, y upward); screen and canvas
// rectangles are whole device pixels. Two-corner boxes from the PDF library are converted at
// the engine boundary with qlRectFromCorners.

template <typename T>
struct QlPoint
{
    T x{};
    T y{};
};

template <typename T>
struct QlSize
{
    T dx{};   // width
    T dy{};   // height
};

template <typename T>
struct QlRect
{
    T x{};
    T y{};
    T dx{};
    T dy{};
};

// x0, y0, x1, y1 corners → corner plus extent.
template <typename T>
inline QlRect<T> qlRectFromCorners(T x0, T y0, T x1, T y1)
{
    return QlRect<T>{x0, y0, x1 - x0, y1 - y0};
}
