// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The drawing library's utility module: a filter over lists, sample text for trying out
// layouts (fetched from a sample-text service whose address is a setting, empty by default:
// then no text and a log line), three fixed sample outlines and a noise pattern. Nothing in the
// program calls it yet.

#include <QBrush>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace drawlib {

// The setting holding the sample-text service's address (http or https; empty: none).
inline constexpr const char *SampleTextServiceKey = "quillon_sampletextservice";

QVariantList collect(const QVariantList &list, const std::function<bool(const QVariant &)> &keep);
// `count` paragraphs of sample text (UTF-8), fetched synchronously; a null string on failure.
QString ipsum(int count);
QString lorem(int count);
// The string's words: parts between white space and line breaks, empty parts dropped.
QStringList words(const QString &text);
// The words in [start, start + length) joined by single blanks; null unless inside the words.
QString wordRange(const QString &text, int start, int length);
// The first `count` words (at most 10) of three paragraphs of sample text.
QString loremWords(int count);

QPainterPath BuildBunnyPath(); // one closed subpath of 27 cubic curves
QPainterPath BuildMoofPath();  // three closed subpaths of 20, 23 and 4 cubic curves
QPainterPath BuildStarPath();  // one closed star of 13 cubic curves
// A 128 × 128-point tile of one-point cells in random opaque greys, made once per process.
QBrush NoiseColor();

} // namespace drawlib
