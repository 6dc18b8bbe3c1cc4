// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

// File names for files the program places in a folder: free names that never replace a file
// already there, and safe base names made of text that came from outside (a server's suggested
// name, a page title).
namespace FileNames {

// The name a new copy of `fileName` gets in `folder`: the name itself while nothing of that
// name exists there, else "Book 2.pdf", "Book 3.pdf" … (a trailing number above 1 counts up).
QString freeFileName(const QString &folder, const QString &fileName);
// One step of that sequence: "Book.pdf" → "Book 2.pdf", "Book 2.pdf" → "Book 3.pdf",
// "Doc 1.pdf" → "Doc 1 2.pdf".
QString nextFileName(const QString &fileName);

// A file name safe to create in a folder of ours from outside text: percent escapes decoded
// once, only the last path component kept (no "/" or "\"), control characters dropped, no
// leading dots or spaces, the stem capped at `maxStem` characters. The extension, lower-cased,
// must be one of `extensions`; otherwise the answer is empty. An empty stem becomes `fallback`.
QString safeFileName(const QString &text, const QStringList &extensions,
                     const QString &fallback = QStringLiteral("Download"), int maxStem = 120);
// As safeFileName for a stem without extension (page titles): the same cleaning, then
// `extension` appended.
QString safeStemWithExtension(const QString &stem, const QString &extension,
                              const QString &fallback = QStringLiteral("Page"), int maxStem = 120);

// Copies `source` into `folder` under the free name of `fileName` and answers the path made.
// A file already in the folder is never replaced, even when one appears meanwhile.
Result<QString> copyUnderFreeName(const QString &source, const QString &folder,
                                  const QString &fileName);

} // namespace FileNames
