// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Small PDF fixtures written by the tests, and renderings to compare: the stock MuPDF raster
// device is the reference our painter device is measured against.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace fixtures {

// Writes a PDF whose object i + 1 is objects[i]; object 1 must be the catalogue. Bodies are
// written as given ("<< ... >>" or "<< ... >>\nstream\n...\nendstream"). Returns the path.
QString writePdf(const QString &dir, const QString &name, const QList<QByteArray> &objects,
                 const QByteArray &trailerExtra = QByteArray(), const QByteArray &version = "1.7");

// One page of the given size whose content stream is `content`; `resources` is the page's
// resource dictionary body; `extra` are further objects numbered from 5 on.
QString onePagePdf(const QString &dir, const QString &name, const QByteArray &content,
                   const QByteArray &resources = "<< >>", const QList<QByteArray> &extra = {},
                   int width = 100, int height = 100);

// A stream object body with a correct /Length.
QByteArray stream(const QByteArray &dict, const QByteArray &data);

// Runs a program to completion; true when it exited with 0.
bool run(const QString &program, const QStringList &args, QByteArray *output = nullptr);

// Page `page` (0-based) rendered at `zoom` (1 = 72 dpi) on white, by the stock raster device or
// by ours. A null image when the file cannot be rendered.
QImage renderStock(const QString &path, int page, float zoom);
QImage renderPainter(const QString &path, int page, float zoom);

// The device-pixel bounds of a page at `zoom`; empty when it cannot be loaded.
QRect pageBounds(const QString &path, int page, float zoom);

// Runs a page at `zoom` through our device onto `painter`, whose transform maps device pixels
// to its target; `bounds` as from pageBounds.
bool paintPage(const QString &path, int page, float zoom, QPainter *painter, const QRect &bounds);

// Peak signal-to-noise ratio of two same-sized images over RGB, in dB; 99 when identical.
double psnr(const QImage &a, const QImage &b);

} // namespace fixtures
