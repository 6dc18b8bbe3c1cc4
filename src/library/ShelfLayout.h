// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Where the library home puts its views, as plain numbers: the home buttons, the search strip,
// the content panel, the floating edit bar and the note-search columns, for the regular layout
// (a strip of buttons down the left edge) and the compact one (a row along the bottom). Also
// the hidden index table's rows and the edit bar's enabling rules. No widgets here.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>

namespace shelf {

// The home index: 1 documents, 2 notebooks, 3 card decks; 0 and 4 show no pane.
enum HomeIndex { NoPane = 0, Documents = 1, Notebooks = 2, Decks = 3, EmptyPanes = 4 };

struct Frames
{
    QRectF books, maps, decks;     // the three home buttons
    QRectF search, more, help;     // search, more and help buttons
    bool helpShown = true;
    QRectF strip;                  // the search strip (field and switch inside it)
    QRectF searchBar, searchSwitch; // in the strip's coordinates
    QRectF panel;                  // the content panel
    QRectF shadow;                 // the view that carries the panel's shadow
    bool shadowShown = true;
};

// The layout pass for a home view of the given size.
Frames frames(const QSizeF &size, bool compact);

// The note-search columns of a content search: the filter panel (empty in the compact layout,
// which has none) and the notes list beside it.
struct NoteSearchFrames
{
    QRectF filterPanel;
    QRectF notesList;
};
NoteSearchFrames noteSearchFrames(const QSizeF &size, bool compact);

// The buttons of the floating edit bar.
enum class EditButton { Delete, Category, Move, Study, Upload, Merge };

struct EditBarFrames
{
    QRectF bar;                                  // in the home view
    QList<QPair<EditButton, QRectF>> buttons;    // shown ones, in bar coordinates, left to right
    QRectF close;                                // in bar coordinates
    bool closeShown = false;
};
EditBarFrames editBarFrames(int homeIndex, double homeWidth, const QRectF &panel, bool compact);

// What the edit bar's buttons may do for a selection.
struct EditEnabling
{
    bool remove = false, category = false, move = false, upload = false, study = false,
         merge = false;
    bool operator==(const EditEnabling &) const = default;
};

// One selected item: a document, a notebook or a folder (a path).
struct SelectedItem
{
    enum Kind { Document, Notebook, Folder };
    Kind kind = Document;
    QString id;
    bool forum = false;  // a notebook with a forum identity
    bool synced = false; // already in the cloud drive
};
EditEnabling editEnabling(const QList<SelectedItem> &selection);

// The hidden index table: the row (section, row) that stands for a home index, and back.
struct IndexPath
{
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath &) const = default;
};
IndexPath indexPathForIndex(int index);
int indexForIndexPath(const IndexPath &path);

// Localisation keys by home index and search mode (0 by name, 1 by content).
QString searchPlaceholderKey(int homeIndex, int mode);
QString categoryTitleKey(int homeIndex);     // empty for 0 and 4
QString rememberedTagKey(int homeIndex);     // empty for 0 and 4

} // namespace shelf
