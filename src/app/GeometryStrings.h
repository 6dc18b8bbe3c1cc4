// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

// Points, sizes and rectangles as the strings stored in note JSON, defaults and menu
// dictionaries: "{x, y}", "{width, height}" and "{{x, y}, {width, height}}". Numbers are
// written in their shortest exact decimal form, so every value reads back unchanged. A string
// that is not of the form reads as zero. Pure functions: any thread.
QString NSStringFromCGPoint(const QPointF &point);
QString NSStringFromCGSize(const QSizeF &size);
QString NSStringFromCGRect(const QRectF &rect);
QPointF CGPointFromString(const QString &text);
QSizeF CGSizeFromString(const QString &text);
QRectF CGRectFromString(const QString &text);

// Boxed values read back from a QVariant; anything that is not such a value (an invalid
// QVariant for a missing entry) reads as zero.
QPointF CGPointValue(const QVariant &value);
QSizeF CGSizeValue(const QVariant &value);
QRectF CGRectValue(const QVariant &value);
