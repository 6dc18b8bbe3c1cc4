// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The study board's pens and brushes (the translucent highlighter): two short lists of tool
// entries {"color", "width", "ballpen", "straight"}, one button per entry on the draw bar, the
// selected entry of each, and the commands of the pen palette that clone or delete the
// selected entry or copy changed tool settings back into it.
//
// Stored lists come from the user defaults, so they are read strictly: an archived list of
// entries whose values have the expected types; a colour that is not a readable colour or a
// width outside the range reads as the kind's default, an entry that is not a dictionary is
// left out, a list holds 1 to 4 entries. Main thread only.

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class UserDefaults;

namespace pentools {

enum class Kind { Pen, Brush };

inline constexpr int kMaxEntries = 4;
// Widths a palette can set lie well inside this; anything else is damage.
inline constexpr double kMinWidth = 0.1;
inline constexpr double kMaxWidth = 200.0;

QColor defaultColor(Kind kind);
double defaultWidth(Kind kind);
QVariantMap defaultEntry(Kind kind);

// A colour of a stored value: a valid colour (as RGB), else nullopt.
std::optional<QColor> colorOf(const QVariant &value);
// Archived colour bytes as the current tool settings keep them; nullopt when unreadable.
std::optional<QColor> decodeColor(const QByteArray &bytes);

// One stored entry with checked types: nullopt for anything but a dictionary; a bad colour or
// width reads as the kind's default, booleans must be booleans or numbers (else NO), a pen
// entry keeps "ballpen", a brush entry never has one.
std::optional<QVariantMap> readEntry(const QVariant &stored, Kind kind);
// A stored list (archive bytes of a list): its readable entries, at most kMaxEntries; the
// default entry alone when nothing is readable.
QVariantList decodeList(const QVariant &stored, Kind kind);
QByteArray encodeList(const QVariantList &list);

// An index outside the list counts as 0.
int position(qint64 index, int count);

// The entry the current tool settings describe, over `base` (the selected entry).
QVariantMap entryFromSettings(UserDefaults *defaults, Kind kind, QVariantMap base);

// The defaults keys of a kind.
QString listKey(Kind kind);
QString indexKey(Kind kind);

// What the board offers the commands: its lists, buttons and tools. The board implements it.
class PenToolHost
{
public:
    virtual ~PenToolHost() = default;
    virtual QVariantList infoList(Kind kind) const = 0;
    virtual qint64 toolIndex(Kind kind) const = 0;
    // Sets the index (the board stores it).
    virtual void setToolIndex(Kind kind, qint64 index) = 0;
    // One of the kind's buttons is the selected tool.
    virtual bool buttonSelected(Kind kind) const = 0;
    // Inserts an entry with its new button (made like the others, at the last button's frame).
    virtual void insertEntry(Kind kind, int at, const QVariantMap &entry) = 0;
    // Takes an entry and its button out of the draw bar.
    virtual void removeEntry(Kind kind, int at) = 0;
    virtual void replaceEntry(Kind kind, int at, const QVariantMap &entry) = 0;
    // The document views draw in ink (a pen, brush or eraser tool is on).
    virtual bool inkMode() const = 0;
    // The drawing controller is the handwriting layer of one of the board's document views,
    // whose palette edits the board's pens.
    virtual bool documentPenTools(const QObject *controller) const
    {
        Q_UNUSED(controller)
        return false;
    }
    virtual void closePalette() = 0;
    // Opens the palette at the entry's button.
    virtual void openPalette(Kind kind, int at) = 0;
    virtual void layout() = 0;
    virtual void updateFocus() = 0;
    virtual void refreshColors(Kind kind) = 0;
    // The pane's pen or brush tool with the selected entry.
    virtual void drawWith(Kind kind) = 0;
};

// The palette's three requests, for the board's own pens (the note editors keep theirs).
class PenBrushCommands
{
public:
    PenBrushCommands(PenToolHost *host, UserDefaults *defaults);

    // A copy of the selected entry after it, selected; refused at kMaxEntries.
    void clonePen();
    // Removes the selected entry; the last one left is never removed (every tool button and
    // the document pane read the selected entry).
    void deletePen();
    // The palette changed the current tool settings: the selected entry takes them.
    void refreshDrawChanged();

    // The guard every request passes first: ink mode, not a note editor's palette.
    bool accepts(const QObject *sender) const;

private:
    void store(Kind kind);

    PenToolHost *m_host;
    UserDefaults *m_defaults;
};

} // namespace pentools
