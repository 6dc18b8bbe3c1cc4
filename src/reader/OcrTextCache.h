// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The recognised page texts saved beside a PDF (its path plus ".texts", a zip archive that
// also travels in notebook packages) and their unpacked copy in the application's cache
// folder ("OCRCacheFiles/<identity>.texts"), which the page views read.
//
// The archive is outside input: only entries named "<digits>.0" and "<digits>.1" are kept, each
// bounded in size; it is unpacked into a temporary folder that is renamed into place, so an
// interrupted unpack never looks complete; and the folder is named by the identity only after
// checking that it is 32 or 64 hexadecimal digits.

#include <platform/foundation/Result.h>

#include <QString>

namespace OcrTextCache {

// The cache folder of a document, or empty for an identity that is not 32 or 64 hex digits.
QString folderFor(const QString &md5);
// A copy counts as complete when it holds "1.0" and no interruption marker.
bool isComplete(const QString &folder);
// Unpacks the archive beside the PDF when there is one and the copy is missing or incomplete.
// Answers true when there was nothing to do or the copy is now complete.
Result<bool> refresh(const QString &pdfPath, const QString &md5);
// Packs a cache folder's page texts into the archive kept beside a PDF (written beside, then
// renamed into place). False when nothing could be written.
bool pack(const QString &folder, const QString &archivePath);

} // namespace OcrTextCache
