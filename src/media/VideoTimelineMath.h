// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The arithmetic of the video timeline and its document view, without views: clip position
// strings, the thumbnail tiling, the time scale's step and labels, the time bubble's text, the
// rate bar and the timeline's height. Pure functions.

#include <QString>

#include <optional>

namespace media::timeline {

// "DA3DAVIV|<duration>|<fraction>", each number in the general form with up to 16
// significant digits (600, 0.25, 0.3333333333333333, 5e-05).
QString clipPositionString(double duration, double fraction);
// The fraction (third field) of a position with at least three "|" fields; nullopt otherwise.
std::optional<double> clipFraction(const QString &position);

// Thumbnail tiles over a strip: as many as the target width (height × 4 / 3) needs to cover
// the strip, rounded up, each strip width / count wide.
struct Tiling
{
    int count = 0;
    double width = 0;
};
Tiling tiling(double stripWidth, double stripHeight);
// The time of tile i: its left edge cut to whole points, as a time of the video.
double tileTime(int index, const Tiling &t, double stripWidth, double duration);

// The time scale's step for the seconds 60 points span: the first of 0.1, 0.25, 0.5, 1, 2, 5,
// 10, 30, 60, 120, 300, 600, 1800, 3600, 7200 above it, else 18000.
double timeScaleStep(double secondsPer60Points);
// A tick's label: "1h2m5.5s", "10m", "1h", "0s"; seconds with at most two decimals.
QString timeScaleLabel(double seconds);
// The bubble's time: "0:05", "1:05", "1:10:00".
QString timeToStr(double seconds);

// The document view's rate bar: the rate a segment stores (0 for "1x" and for any index
// outside 0 to 5) and the segment a stored rate selects (-1: none).
double rateForSegment(int segment);
int segmentForRate(double rate);
// The timeline's height in a view of `height`: a third of what the toolbar leaves, at least
// 100, and at most 180 once the view is over 390 high. Never so low that the strip (60 high, a
// quarter of the room left above it) reaches into the lowest `clearBelow` points, which a bar
// laid over the timeline's foot and the timeline's own scroll bar take.
double sliderHeight(double height, double clearBelow = 0);

} // namespace media::timeline
