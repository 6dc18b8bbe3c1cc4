// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Stroke storage: how the strokes of a picture dictionary are kept. A list of 31 points or
// fewer in all stays inline as an array; a longer one is stored as media (its JSON text) and
// the picture keeps the media hash. Readers on any thread (exporters, picture loaders, the
// mind map, the reader) go through transStrokes with that thread's model tool; a process-wide
// strokes cache (16 MiB of JSON text, behind a mutex) and the media file cache keep long lists
// cheap to read again. The JSON text is QlJsonCompat's, so equal strokes give equal hashes.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

class QlModelTool;

// Strokes with this many points or more in all are stored as media.
inline constexpr int kInlineStrokePointLimit = 32;
inline constexpr qint64 kStrokesCacheCost = 16 * 1024 * 1024;

// The stroke records of a stored strokes value: an inline array (JSON-compatible entries turned
// back into values), or a media hash read through the strokes cache, the file cache and the
// media store. Anything else, or a medium that does not exist, gives an empty list; a medium
// that does not exist is not cached (a later call after a sync fetch tries again).
QVariantList transStrokes(const QVariant &stored, QlModelTool &tool);

// Like transStrokes, but nullopt when the value names a medium that does not exist (yet: the
// strokes of a picture whose ink sync has not brought), so a writer can tell a list it cannot
// read from an empty one and leave it alone.
std::optional<QVariantList> readStrokes(const QVariant &stored, QlModelTool &tool);

// The value to store for a stroke list: the list itself when it is short, else the media hash
// of its JSON text (the media stored, the list cached). An invalid QVariant when the JSON
// cannot be written (a coordinate that is not finite): nothing is stored.
QVariant saveStrokes(const QVariantList &strokes, QlModelTool &tool);

// Appends new strokes to the list stored under `oldHash` by joining the stored JSON text with
// the new strokes' text, without writing the old strokes again. `all` is old plus new (cached
// under the new hash). An old text of "[]" falls back to saveStrokes(all). nullopt when the
// medium of `oldHash` does not exist (or the new strokes cannot be written): nothing changes,
// and the caller keeps its old value rather than losing the old strokes.
std::optional<QVariant> saveDeltaStrokes(const QVariantList &all, const QString &oldHash,
                                         const QVariantList &added, QlModelTool &tool);

// Stores drawing data (kept as opaque bytes) and answers its media hash; an empty string for
// empty data. An unchanged drawing stores nothing. A replaced drawing's old medium is handed to
// the model tool's removeMedias on the main thread 0.2 s later, which keeps media that notes
// still list.
QString saveDrawing(const QByteArray &drawing, const QString &oldHash, QlModelTool &tool);

// The MD5 of bytes as 32 lower-case hexadecimal characters.
QString strokesDataMD5(const QByteArray &bytes);

// Empties the strokes cache (on leaving the library, on memory pressure).
void removeStrokesCache();
// Whether the strokes cache holds a list under the hash (tests, diagnostics).
bool strokesCacheContains(const QString &hash);
