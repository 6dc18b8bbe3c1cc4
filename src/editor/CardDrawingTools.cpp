// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardDrawingTools.h"

#include <db/QlUndoManager.h>
#include <ink/ToolColors.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QColor>

#include <algorithm>

namespace CardTools {

namespace {

// Keeps the pens, brushes and current tool of card drawing, along with the layout sums for its
// tool bar and palette. The user defaults hold two layers: lists of saved pens and brushes, and
// the working settings of the tool in use. Choosing a tool copies its list entry into the working
// settings, and refreshFromSettings() copies edits back into the entry. The choose methods store
// the mode first and then call updateDrawButtons(), which derives the tool code from it. They
// answer with an Effect that tells the caller what to open, close or commit.
const QString kPenList = QStringLiteral("quillon_peninfolist_card");
const QString kBrushList = QStringLiteral("quillon_brushinfolist_card");
const QString kPenIndex = QStringLiteral("quillon_penindex_card");
const QString kBrushIndex = QStringLiteral("quillon_brushindex_card");
const QString kPaintMode = QStringLiteral("quillon_paintmode");
const QString kRectcut = QStringLiteral("quillon_cardrectcutmode");
const QString kCardPaintPrefix = QStringLiteral("cardPaint_");

QColor brushDefault()
{
    // The last component is alpha, so strokes below the brush stay visible.
    return QColor::fromRgbF(0.3f, 0.3f, 0.0f, 0.3f);
}

// The lists are kept archived in the defaults; a list that is absent, unreadable or empty
// leaves the initial set.
QVariantList storedList(UserDefaults *d, const QString &key, const QVariantMap &initial)
{
    const QByteArray bytes = d->dataForKey(key);
    if (!bytes.isEmpty()) {
        const auto value = Archive::decodeAs(bytes, Archive::Type::List);
        if (value && !value->toList().isEmpty())
            return value->toList();
    }
    // store() writes archives, but a list kept as a plain array is read too. The result is never
    // empty, which the position methods and the list accesses rely on.
    const QVariantList plain = d->arrayForKey(key);
    return plain.isEmpty() ? QVariantList{initial} : plain;
}

using ink::storedToolColor;

// The defaults keys of one tool's working settings, with the values that count when a key is
// absent. An empty ballpen key marks a tool without that setting.
struct Keys
{
    QString color, width, ballpen, straight;
    QColor defaultColor;
    double defaultWidth;
};

const Keys &penKeys()
{
    static const Keys k{QStringLiteral("quillon_paintercolor"), QStringLiteral("quillon_painterwidth"),
                        QStringLiteral("quillon_ballpenmode"), QStringLiteral("quillon_straightlinemode"),
                        QColor(Qt::black), 3.0};
    return k;
}

const Keys &brushKeys()
{
    static const Keys k{QStringLiteral("quillon_brushcolor_ex"), QStringLiteral("quillon_brushwidth"),
                        QString(), QStringLiteral("quillon_straightlinemode_brush"), brushDefault(),
                        22.0};
    return k;
}

// Writes each value of the entry that differs from the working setting; a value the entry
// lacks removes its key, so the setting falls back to off.
void loadEntry(UserDefaults *d, const QVariantMap &entry, const Keys &k)
{
    // The comparison uses the value in effect, default included. With no stored pen width, 3.0 is
    // in effect, so an entry of width 3 writes nothing, while an entry of width 5 is written.
    const QColor color = storedToolColor(d, k.color).value_or(k.defaultColor);
    if (!entry.contains(QStringLiteral("color")))
        d->removeObjectForKey(k.color);
    else if (entry.value(QStringLiteral("color")).value<QColor>() != color)
        d->setObjectForKey(Archive::encode(entry.value(QStringLiteral("color"))), k.color);

    const QVariant widthNow = d->objectForKey(k.width);
    const double width = widthNow.isValid() ? widthNow.toDouble() : k.defaultWidth;
    if (!entry.contains(QStringLiteral("width")))
        d->removeObjectForKey(k.width);
    else if (entry.value(QStringLiteral("width")).toDouble() != width)
        d->setObjectForKey(entry.value(QStringLiteral("width")), k.width);

    if (!k.ballpen.isEmpty()) {
        if (!entry.contains(QStringLiteral("ballpen")))
            d->removeObjectForKey(k.ballpen);
        else if (entry.value(QStringLiteral("ballpen")).toBool() != d->boolForKey(k.ballpen))
            d->setBoolForKey(entry.value(QStringLiteral("ballpen")).toBool(), k.ballpen);
    }

    // The entry keeps only whether a straight line is on; a mode already on stays as it is.
    if (!entry.contains(QStringLiteral("straight")))
        d->removeObjectForKey(k.straight);
    else if (entry.value(QStringLiteral("straight")).toBool() != (d->integerForKey(k.straight) != 0))
        d->setBoolForKey(entry.value(QStringLiteral("straight")).toBool(), k.straight);
}

// The reverse of loadEntry(). Absent settings are filled in with their defaults, so the entry
// always has a color, a width and a straight flag. A straight line mode is reduced to on or off.
QVariantMap entryFromSettings(UserDefaults *d, const Keys &k)
{
    const QVariant width = d->objectForKey(k.width);
    QVariantMap e{{QStringLiteral("color"), storedToolColor(d, k.color).value_or(k.defaultColor)},
                  {QStringLiteral("width"), width.isValid() ? width.toDouble() : k.defaultWidth},
                  {QStringLiteral("straight"), d->integerForKey(k.straight) != 0}};
    if (!k.ballpen.isEmpty())
        e.insert(QStringLiteral("ballpen"), d->boolForKey(k.ballpen));
    return e;
}

} // namespace

// Packs the kind into the low 16 bits and the list index above them. Index 2 adds 131072, which
// kindOf() masks away and indexOf() shifts back to 2.
qint64 toolCode(Kind kind, qint64 index)
{
    return qint64(kind) + index * 65536;
}

int kindOf(qint64 code)
{
    return int(code & 0xffff);
}

qint64 indexOf(qint64 code)
{
    return code >> 16;
}

QVariantMap initialPen()
{
    return {{QStringLiteral("width"), 3}, {QStringLiteral("color"), QColor(Qt::black)}};
}

QVariantMap initialBrush()
{
    return {{QStringLiteral("width"), 22}, {QStringLiteral("color"), brushDefault()}};
}

// Lays the buttons out from left to right, 44 apart. With width 400, metal, two pens, one brush
// and a rectcut width of 50, undo and redo take the first 100, the pens sit at 100 and 144, the
// brush at 188, the eraser at 232 and the rectangle cut at 276, and the content is 326 wide. At a
// width of exactly 380 undo and redo are hidden and the pens start at 0.
BarLayout arrangeBar(double editorWidth, bool metal, int pens, int brushes, double rectcutWidth)
{
    BarLayout out;
    out.undoRedoShown = editorWidth > 380 && metal;
    double x = out.undoRedoShown ? 100 : 0;
    for (int i = 0; i < pens; ++i, x += 44)
        out.penX << x;
    for (int i = 0; i < brushes; ++i, x += 44)
        out.brushX << x;
    out.eraserX = x;
    x += 44;
    out.rectcutX = x;
    out.contentWidth = x + rectcutWidth;
    return out;
}

QRectF paletteFrame(const QRectF &button, qint64 tool, double boardWidth)
{
    const int kind = kindOf(tool);
    // Four rows of 36 for a pen or brush, 144 in all, and three rows, 108, for the other tools.
    const double height = 36.0 * (kind == Pen || kind == Brush ? 4 : 3);
    if (button.isNull())
        return QRectF(0, 0, 0, 0);
    QRectF frame = button.top() >= 108
                       ? QRectF(button.left(), button.top() - height, 234, height)
                       : QRectF(button.left(), button.bottom(), 234, height);
    if (frame.x() < 0)
        frame.moveLeft(0);
    // A button at 500 on a board 600 wide would end the palette at 734, so it moves left to 366.
    if (frame.x() + 234 > boardWidth)
        frame.moveLeft(boardWidth - 234);
    return frame;
}

// The defaults are kept as a bare pointer and must outlive this object. Stored indexes are taken
// as they are, even if they no longer fit the lists; penPosition() and brushPosition() deal with
// that.
State::State(UserDefaults *defaults)
    : m_defaults(defaults)
{
    m_penIndex = defaults->integerForKey(kPenIndex);
    m_brushIndex = defaults->integerForKey(kBrushIndex);
    m_pens = storedList(defaults, kPenList, initialPen());
    m_brushes = storedList(defaults, kBrushList, initialBrush());
    m_rectcut = defaults->boolForKey(kRectcut);
}

void State::setPenIndex(qint64 i)
{
    if (i == m_penIndex)
        return;
    m_penIndex = i;
    m_defaults->setIntegerForKey(i, kPenIndex);
}

void State::setBrushIndex(qint64 i)
{
    if (i == m_brushIndex)
        return;
    m_brushIndex = i;
    m_defaults->setIntegerForKey(i, kBrushIndex);
}

// An index outside the list reads as the first pen, without changing the stored index. Code that
// touches the list must use this position and not m_penIndex.
int State::penPosition() const
{
    return m_penIndex >= 0 && m_penIndex < m_pens.size() ? int(m_penIndex) : 0;
}

int State::brushPosition() const
{
    return m_brushIndex >= 0 && m_brushIndex < m_brushes.size() ? int(m_brushIndex) : 0;
}

void State::setRectcutMode(bool on)
{
    if (on == m_rectcut)
        return;
    m_rectcut = on;
    m_defaults->setBoolForKey(on, kRectcut);
}

// Read from the defaults on each call and not cached, so a change made elsewhere counts at once.
// An absent value means 0, the pen.
qint64 State::paintMode() const
{
    const QVariant v = m_defaults->objectForKey(kPaintMode);
    return v.isValid() ? v.toLongLong() : 0;
}

// Gives -1 when the pen is not the tool in use. As the paint mode has one value, selectedPen() and
// selectedBrush() are never both 0 or above.
int State::selectedPen() const
{
    return !m_rectcut && paintMode() == 0 ? penPosition() : -1;
}

int State::selectedBrush() const
{
    return !m_rectcut && paintMode() == 1 ? brushPosition() : -1;
}

void State::updateDrawButtons()
{
    const qint64 previous = m_currTool;
    qint64 next = previous;
    // The rectangle cut overrides the paint mode, which stays stored beneath it.
    if (m_rectcut) {
        next = RectCut;
    } else {
        switch (paintMode()) {
        case 2:
            next = Eraser;
            break;
        case 1:
            next = toolCode(Brush, brushPosition());
            break;
        case 0:
            next = toolCode(Pen, penPosition());
            break;
        default:
            break; // an unknown stored mode selects nothing
        }
    }
    // The last tool moves on only when the tool really changes, so repeated calls, as in
    // deleteSelected(), do not lose it.
    if (next != previous)
        m_lastTool = previous;
    m_currTool = next;
}

void State::leaveDrawing()
{
    // The check keeps a second call from overwriting the remembered tool with 0.
    if (m_currTool != 0)
        m_lastTool = m_currTool;
    m_currTool = 0;
    m_paletteOpen = false;
}

Effect State::choosePen(int position)
{
    // The index must be set before loadPenInfo(), which loads the entry at the current position.
    setPenIndex(position);
    // Taken before updateDrawButtons() replaces m_currTool; the test for a second tap below needs
    // the old code.
    const qint64 previous = m_currTool;
    const bool wasOpen = m_paletteOpen;
    Effect e;
    e.closePalette = wasOpen;
    m_paletteOpen = false;
    loadPenInfo();
    e.mode = Pen;
    m_defaults->setIntegerForKey(0, kPaintMode);
    setRectcutMode(false);
    updateDrawButtons();
    // A second tap on the current pen opens its palette; a tap while it is open only closes it.
    if (kindOf(previous) == Pen && indexOf(previous) == m_penIndex && !wasOpen) {
        e.openPalette = true;
        m_paletteOpen = true;
    }
    return e;
}

// Works as choosePen() does, with paint mode 1. With brush 1 current and its palette closed, a tap
// on it opens the palette, the next tap closes it and the one after opens it again.
Effect State::chooseBrush(int position)
{
    setBrushIndex(position);
    const qint64 previous = m_currTool;
    const bool wasOpen = m_paletteOpen;
    Effect e;
    e.closePalette = wasOpen;
    m_paletteOpen = false;
    loadBrushInfo();
    e.mode = Brush;
    m_defaults->setIntegerForKey(1, kPaintMode);
    setRectcutMode(false);
    updateDrawButtons();
    if (kindOf(previous) == Brush && indexOf(previous) == m_brushIndex && !wasOpen) {
        e.openPalette = true;
        m_paletteOpen = true;
    }
    return e;
}

Effect State::chooseEraser()
{
    const qint64 previous = m_currTool;
    const bool wasOpen = m_paletteOpen;
    Effect e;
    e.closePalette = wasOpen;
    e.commitDrawing = true;
    e.mode = Eraser;
    m_paletteOpen = false;
    m_defaults->setIntegerForKey(2, kPaintMode);
    setRectcutMode(false);
    updateDrawButtons();
    // The eraser has no index, so the whole code is compared.
    if (previous == Eraser && !wasOpen) {
        e.openPalette = true;
        m_paletteOpen = true;
    }
    return e;
}

Effect State::chooseRectCut()
{
    Effect e;
    e.closePalette = m_paletteOpen;
    e.commitDrawing = true;
    m_paletteOpen = false;
    // The paint mode is left alone and e.mode is not set, so the stored pen, brush or eraser is
    // still there once the cut is switched off.
    setRectcutMode(true);
    updateDrawButtons();
    return e;
}

Effect State::goToPreviousTool(bool drawing)
{
    if (!drawing)
        return {};
    const qint64 t = m_lastTool;
    // 0 is recorded when the current tool was picked while no tool was active, so going back from
    // it means leaving drawing.
    if (t == 0) {
        Effect e;
        e.leaveDrawing = true;
        return e;
    }
    switch (kindOf(t)) {
    case Pen: {
        const qint64 i = indexOf(t);
        // The remembered pen may have been deleted since, in which case the first one is taken.
        // Choosing it makes the tool being left the new last tool, so going back twice returns to
        // the start: from eraser to pen 0 and then to the eraser again.
        setPenIndex(t >= 0 && i < m_pens.size() ? i : 0);
        return choosePen(penPosition());
    }
    case Brush: {
        const qint64 i = indexOf(t);
        setBrushIndex(t >= 0 && i < m_brushes.size() ? i : 0);
        return chooseBrush(brushPosition());
    }
    default:
        break;
    }
    return t == Eraser ? chooseEraser() : Effect();
}

void State::loadPenInfo()
{
    loadEntry(m_defaults, m_pens.value(penPosition()).toMap(), penKeys());
}

void State::loadBrushInfo()
{
    loadEntry(m_defaults, m_brushes.value(brushPosition()).toMap(), brushKeys());
}

void State::store(const QString &key, const QVariantList &list)
{
    m_defaults->setObjectForKey(Archive::encode(list), key);
}

// Call after the working settings were edited, as the entry is otherwise out of date and the next
// loadPenInfo() or loadBrushInfo() would undo the edit. With the eraser or the rectangle cut in
// use, neither list is touched.
void State::refreshFromSettings()
{
    if (selectedPen() >= 0) {
        m_pens[penPosition()] = entryFromSettings(m_defaults, penKeys());
        store(kPenList, m_pens);
    }
    if (selectedBrush() >= 0) {
        m_brushes[brushPosition()] = entryFromSettings(m_defaults, brushKeys());
        store(kBrushList, m_brushes);
    }
}

Effect State::cloneSelected()
{
    Effect e;
    if (selectedPen() >= 0) {
        const int i = penPosition();
        // The copy goes right after its source and becomes the selected pen. Its values equal
        // those of the source, so no entry is loaded.
        m_pens.insert(i + 1, m_pens.at(i));
        setPenIndex(i + 1);
        updateDrawButtons();
        store(kPenList, m_pens);
        e.closePalette = e.openPalette = true;
        m_paletteOpen = true;
    } else if (selectedBrush() >= 0) {
        const int i = brushPosition();
        m_brushes.insert(i + 1, m_brushes.at(i));
        setBrushIndex(i + 1);
        updateDrawButtons();
        store(kBrushList, m_brushes);
        e.closePalette = e.openPalette = true;
        m_paletteOpen = true;
    }
    return e;
}

Effect State::deleteSelected()
{
    Effect e;
    // The last remaining pen cannot be deleted, which keeps the list from ever becoming empty.
    if (selectedPen() >= 0 && m_pens.size() > 1) {
        const int i = penPosition();
        e.closePalette = m_paletteOpen;
        m_paletteOpen = false;
        m_pens.removeAt(i);
        // True when the pen at the end was removed: of three pens, deleting position 2 leaves two,
        // and the index steps back to 1. Elsewhere the index stays and now names the pen that
        // followed.
        if (i == m_pens.size())
            setPenIndex(i - 1);
        updateDrawButtons();
        // The working settings still hold the deleted pen's values, so those of the newly selected
        // pen must replace them.
        loadPenInfo();
        e.mode = Pen;
        m_defaults->setIntegerForKey(0, kPaintMode);
        setRectcutMode(false);
        updateDrawButtons();
        store(kPenList, m_pens);
    } else if (selectedBrush() >= 0 && m_brushes.size() > 1) {
        const int i = brushPosition();
        e.closePalette = m_paletteOpen;
        m_paletteOpen = false;
        m_brushes.removeAt(i);
        // Same step back as for pens. The list still holds a brush here, so the index cannot fall
        // below 0.
        if (i == m_brushes.size())
            setBrushIndex(i - 1);
        updateDrawButtons();
        loadBrushInfo();
        e.mode = Brush;
        m_defaults->setIntegerForKey(1, kPaintMode);
        setRectcutMode(false);
        updateDrawButtons();
        store(kBrushList, m_brushes);
    }
    return e;
}

bool undoCardDrawing(QlUndoManager *undo)
{
    // One undo manager serves every window: a step that is not card drawing may be another
    // window's edit, so it is never touched.
    if (!undo || !undo->canUndo() || !undo->undoActionName().startsWith(kCardPaintPrefix))
        return false;
    undo->undo();
    return true;
}

bool redoCardDrawing(QlUndoManager *undo)
{
    // The same guard as for undo, tested on the step that would be redone.
    if (!undo || !undo->canRedo() || !undo->redoActionName().startsWith(kCardPaintPrefix))
        return false;
    undo->redo();
    return true;
}

// With pages of 800 by 600 at the origin, study mode 0 and no gray theme, the margin is 10 and the
// height 600 - 50 = 550, with strips at x 0 and 760. Above study mode 2 the margin is 10 whatever
// the theme. The bottom inset counts in study mode 2 alone, and not with a note line. Very low
// pages give a height of 0, not a negative one.
Strips grayStrips(const QRectF &pages, bool noteLine, int studyMode, double bottomSafeInset,
                  bool grayTheme)
{
    const double inset = noteLine ? 0 : studyMode == 2 ? bottomSafeInset : 0;
    const double margin = studyMode > 2 ? 10 : grayTheme ? 0 : 10;
    const double height = std::max(0.0, pages.height() - (inset + 40 + margin));
    return {QRectF(pages.x(), pages.y() + margin, 40, height),
            QRectF(pages.width() - 40, pages.y() + margin, 40, height)};
}

ColorMark colorMark(const QVariantMap &entry)
{
    // An entry without a color gives an invalid QColor, and one without the straight flag gives a
    // mark that is not square.
    ColorMark mark;
    mark.color = entry.value(QStringLiteral("color")).value<QColor>();
    mark.square = entry.value(QStringLiteral("straight")).toBool();
    return mark;
}

} // namespace CardTools
