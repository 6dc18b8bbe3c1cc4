// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Picture files placed on pages and read from the clipboard. A file is read only when it is a
// regular file (no device, pipe or socket) of bounded size, and decoded with the picture's
// orientation applied and its pixel count bounded, so a named file cannot make the reader
// read without end or allocate without limit.

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace ReaderPictureFiles {

// The largest file read (bytes) and picture decoded (pixels).
constexpr qint64 kMaxFileBytes = 64ll * 1024 * 1024;
constexpr qint64 kMaxPixels = 100ll * 1000 * 1000;
// The largest text file read whole.
constexpr qint64 kMaxTextBytes = 65536;

// Whether a path names a regular file (symbolic links followed) of at most `maxBytes`.
bool isReadableRegularFile(const QString &path, qint64 maxBytes);

// The picture, upright; null (and why, when asked) when the file is refused or no picture.
QImage readPicture(const QString &path, QString *why = nullptr);
// Picture bytes from memory under the same limits.
QImage decodePicture(const QByteArray &bytes, QString *why = nullptr);

// The user's choice of one png, jpg, jpeg or tif file; empty when cancelled. Tests replace the
// dialog.
using Chooser = std::function<QString(QWidget *parent)>;
void setChooser(Chooser chooser);
QString choosePicture(QWidget *parent);

} // namespace ReaderPictureFiles
