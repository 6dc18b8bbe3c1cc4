// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note types of a flashcard package the user chose as a template. Packages come from
// anywhere: only "collection.anki2" is read from the zip, bounded in size, into a private
// folder that is removed afterwards, and it is opened read-only.

#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QString>

namespace AnkiPackageReader {

enum Failure : int { NotAZip = 1, NoCollection, NoNoteType, TooLarge };

// The `models` text of the package's collection, unchanged. The error says why nothing
// could be read (not a zip, no collection, no note type).
Result<QByteArray> readNoteTypes(const QString &packagePath,
                                 qint64 maxCollectionBytes = qint64(512) << 20);

} // namespace AnkiPackageReader
