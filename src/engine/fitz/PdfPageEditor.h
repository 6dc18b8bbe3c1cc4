// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small page editor over MuPDF: reads a PDF, inserts, deletes or moves pages, and writes the
// result as a new file. The source file is never written; the result appears under its name
// only complete (written beside it, then renamed). Any thread, each call with its own context.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace PdfPageEditor {

// One page as the file describes it: media box (PDF space) and rotation.
struct PageInfo
{
    double x = 0, y = 0, width = 0, height = 0;
    int rotation = 0;
};

struct Edit
{
    enum Kind {
        InsertBlank,    // a page with the media box and rotation of `like` (0-based)
        InsertFromFile, // page `sourcePage` (0-based) of `sourcePath`
        Delete,
        Swap,           // exchanges pages `index` and `other`
    };
    Kind kind = InsertBlank;
    int index = 0; // 0-based; inserts go before the page at this index (count: at the end)
    int like = 0;
    int other = 0;
    QString sourcePath;
    int sourcePage = 0;
};

// The pages of a file; empty when it cannot be read (damaged, encrypted without password).
QVector<PageInfo> pages(const QString &path, const QString &password = QString());
// Applies the edits in order to `source` and writes `target`. False (with the reason) when the
// source cannot be read, an index is out of range, or the file cannot be written.
bool apply(const QString &source, const QString &target, const QVector<Edit> &edits,
           QString *error, const QString &password = QString());

// Writes `target` with every page of each source in order (their links and annotations with
// them). False (with the reason) when a source cannot be read or the file cannot be written;
// the target then is left as it was. Sources may have no pages; all empty is refused.
bool concatenate(const QStringList &sources, const QString &target, QString *error);

// A note as an annotation object that other PDF readers list: a highlight or an underline
// over a text excerpt's lines, a square around a picture excerpt, a sticky note with its
// pop-up for comments. Geometry in the page's own top-down points (origin top left, as drawn).
struct Annotation
{
    enum Kind { Highlight, Square, Text, Underline };
    Kind kind = Highlight;
    int page = 0;         // 0-based
    QList<QRectF> quads;  // Highlight, Underline: one per line piece
    QRectF rect;          // Square: its frame; Text: where the icon sits
    QString contents;     // shown in the readers' lists and pop-ups, as it stands
    QColor colour;
};

// Adds the annotations to the pages of `path` and writes the file anew in its place. False
// (with the reason) when the file cannot be read, a page does not exist or the file cannot be
// written; the file is then left as it was.
bool annotate(const QString &path, const QList<Annotation> &annotations, QString *error);

} // namespace PdfPageEditor
