// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The arithmetic of editing a PDF's own pages: which page boundaries an edit touches, how page
// numbers move, the edited file's name, the check that the written pages kept their geometry,
// and how a notebook's page map follows the pages. Pure functions; the reader does the files.

#include "reader/BookPageMap.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace BookPageEdit {

// Edit modes: 0 insert a page at the index, 1 delete it, 2 move it up, 3 move it down;
// 65536 + n inserts n pages. Modes 1000 (pictures) and 1001 (lined page) resolve to these.
constexpr int kInsert = 0;
constexpr int kDelete = 1;
constexpr int kUp = 2;
constexpr int kDown = 3;
constexpr int kMany = 65536;

// The page boundaries an edit at `index` touches (boundary k lies between page indices k and
// k + 1), or nullopt when the index is out of range for the mode.
std::optional<QList<int>> boundaries(int index, int mode, int pageCount);
// A page's number after the edit (1-based; 0: the page is gone).
int renumber(int pageNo, int index, int mode);

// The edited file's name relative to the documents folder: the base without an earlier
// "-CVxxx", then "-CV" and the identity's last characters in upper case. `taken` says whether a
// candidate name belongs to another file; the suffix then grows by one character at a time.
QString editedRelativePath(const QString &relativePath, const QString &newMd5,
                           const std::function<bool(const QString &)> &taken);
// True when a name relative to the documents folder stays inside it.
bool staysInside(const QString &relativePath);

struct PageShape
{
    QRectF media;
    int rotation = 0;
};
// Checks the written pages against the old ones (widths within 0.1 %, heights within 0.2 %,
// same rotation) and answers the moved media origins by new page number; nullopt on mismatch.
std::optional<QHash<int, QPointF>> offsetMap(const QVector<PageShape> &before,
                                             const QVector<PageShape> &after, int index, int mode);

// A notebook's page map and blanks after the edit: own page numbers renumbered as the notes
// are, entries and blanks of a deleted page dropped. `oldCount` and `newCount` are the file's
// page counts before and after.
void remapPageMap(BookPageMap &pm, int index, int mode, int oldCount, int newCount);

} // namespace BookPageEdit
