// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The popup editor's card drawing tools as a state of its own: the card pen and highlighter
// sets (entries, persistence, cloning and deleting), the chosen tool and its code, the return
// to the previous tool, the palette's place and the drawing bar's layout, and undo and redo
// limited to card drawing. The editor's buttons and the handwriting layer follow it.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace store {
class UndoManager;
}
class QlUndoManager;
class UserDefaults;

namespace CardTools {

enum Kind : int { NoTool = 0, Pen = 1, Brush = 2, Eraser = 3, RectCut = 4 };

// Tool codes: kind in the low 16 bits, the set index above them.
qint64 toolCode(Kind kind, qint64 index = 0);
int kindOf(qint64 code);
qint64 indexOf(qint64 code);

QVariantMap initialPen();
QVariantMap initialBrush();

// The drawing bar: undo and redo show (and pens start at 100) only on a frame wider than 380
// with the stroke-view renderer.
struct BarLayout
{
    bool undoRedoShown = false;
    QList<double> penX, brushX;
    double eraserX = 0;
    double rectcutX = 0;
    double contentWidth = 0;
};
BarLayout arrangeBar(double editorWidth, bool metal, int pens, int brushes, double rectcutWidth);

// The palette's frame in the study board's view for a button whose frame there is `button`
// (null: no button); pens and highlighters get four rows, the eraser three.
QRectF paletteFrame(const QRectF &button, qint64 tool, double boardWidth);

// What choosing or going back asks the editor to do besides the state change.
struct Effect
{
    bool closePalette = false;
    bool openPalette = false;
    bool leaveDrawing = false;
    bool commitDrawing = false; // commit the card drawing in progress (eraser, rectangle cut)
    Kind mode = NoTool;         // the handwriting layer's mode to switch to (none: keep)
};

class State
{
public:
    // Reads the sets, indices, paint mode and rectangle-cut flag from the defaults.
    explicit State(UserDefaults *defaults);

    QVariantList penInfoList() const { return m_pens; }
    QVariantList brushInfoList() const { return m_brushes; }
    qint64 penIndex() const { return m_penIndex; }
    qint64 brushIndex() const { return m_brushIndex; }
    void setPenIndex(qint64 i);
    void setBrushIndex(qint64 i);
    // An index outside its list counts as 0.
    int penPosition() const;
    int brushPosition() const;
    bool rectcutMode() const { return m_rectcut; }
    void setRectcutMode(bool on);
    qint64 currTool() const { return m_currTool; }
    qint64 lastTool() const { return m_lastTool; }
    bool paletteOpen() const { return m_paletteOpen; }
    void setPaletteOpen(bool open) { m_paletteOpen = open; }
    // The selection the buttons show: which pen or highlighter (-1 none), eraser, rectangle cut.
    int selectedPen() const;
    int selectedBrush() const;
    bool eraserSelected() const { return !m_rectcut && paintMode() == 2; }

    Effect choosePen(int position);
    Effect chooseBrush(int position);
    Effect chooseEraser();
    Effect chooseRectCut();
    Effect goToPreviousTool(bool drawing);
    // Recomputes the tool code from the paint mode and the rectangle-cut flag.
    void updateDrawButtons();
    // Drawing left: the tool is remembered as the previous one.
    void leaveDrawing();

    // Copies the current entry into the working paint settings.
    void loadPenInfo();
    void loadBrushInfo();
    // The palette changed the working settings: the selected entry takes them.
    void refreshFromSettings();
    // Clone or delete the selected entry; answer the effect (a clone reopens the palette).
    Effect cloneSelected();
    Effect deleteSelected();

private:
    qint64 paintMode() const;
    void store(const QString &key, const QVariantList &list);

    UserDefaults *m_defaults;
    QVariantList m_pens;
    QVariantList m_brushes;
    qint64 m_penIndex = 0;
    qint64 m_brushIndex = 0;
    bool m_rectcut = false;
    bool m_paletteOpen = false;
    qint64 m_currTool = 0;
    qint64 m_lastTool = 0;
};

// Undo and redo of card drawing only: the step is looked at by name before anything moves.
// False (nothing touched) when the step is not card drawing; the caller says "CantUndoMessage"
// or "CantRedoMessage".
bool undoCardDrawing(QlUndoManager *undo);
bool redoCardDrawing(QlUndoManager *undo);

// The shaded strips beside the card pages while drawing, 40 wide: `pages` is the pages' frame in
// the editor; a note-line editor keeps no room below, a board organising keeps its bottom safe
// inset; exercise mode and every theme but "Gray" leave 10 above.
struct Strips
{
    QRectF left, right;
};
Strips grayStrips(const QRectF &pages, bool noteLine, int studyMode, double bottomSafeInset,
                  bool grayTheme);

// The mark a pen or highlighter button carries: its entry's colour as a dot, or a small square
// for a straight-line entry.
struct ColorMark
{
    QColor color;
    bool square = false;
};
ColorMark colorMark(const QVariantMap &entry);

} // namespace CardTools
