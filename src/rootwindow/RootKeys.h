// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QKeyEvent;

// The window's key vocabulary: a key press becomes (characters, modifier word) and then, through
// the translation table, a command name. Modifier word: Command 0x100000 (Ctrl here), Option
// 0x80000 (Alt), Control 0x40000 (Super/Meta), Shift 0x20000. Plain functions, any thread.
namespace RootKeys {

inline constexpr int kCommand = 0x100000;
inline constexpr int kOption = 0x80000;
inline constexpr int kControl = 0x40000;
inline constexpr int kShift = 0x20000;

// Names of the keys without characters of their own.
inline const QString kEscape = QStringLiteral("UIKeyInputEscape");
inline const QString kUpArrow = QStringLiteral("UIKeyInputUpArrow");
inline const QString kDownArrow = QStringLiteral("UIKeyInputDownArrow");
inline const QString kLeftArrow = QStringLiteral("UIKeyInputLeftArrow");
inline const QString kRightArrow = QStringLiteral("UIKeyInputRightArrow");
inline const QString kPageUp = QStringLiteral("UIKeyInputPageUp");
inline const QString kPageDown = QStringLiteral("UIKeyInputPageDown");
inline const QString kHome = QStringLiteral("UIKeyInputHome");
inline const QString kEnd = QStringLiteral("UIKeyInputEnd");

struct Press
{
    QString input; // empty: a key the window has no name for
    int flags = 0;
    bool operator==(const Press &o) const { return input == o.input && flags == o.flags; }
};

// A Qt key press in the window's vocabulary. Letters come lower case whatever Shift does;
// Shift stays in the flags.
Press fromKeyEvent(const QKeyEvent &event);

// What the table needs to know of the window at the moment of translation.
struct State
{
    bool commenting = false;       // a note editor of the window is commenting
    bool keyboardShowing = false;  // a text widget has the focus
    bool studyQuestion = false;    // the side column shows a card's question
    bool studyAnswer = false;      // ... or its answer
    int displayMode = 0;           // the board's display mode (2: document only)
    bool notebookEditing = false;  // the notebook pane's multi-selection editing
};

struct Translation
{
    QString command;
    int flags = 0;
    bool stopComment = false; // the comment stop, which then locks keys for a moment
    bool refused = false;     // nothing is translated while a text widget types
};

// Whether `input` is what a key press gives (its characters or a key name), not a command name.
bool isKeyInput(const QString &input);
Translation translate(const QString &input, int flags, const State &state);

// The fixed rows of the table: (input, flags) -> command.
struct Row
{
    const char *input;
    int flags;
    const char *command;
};
const QList<Row> &table();

// The keys of the first row that names `command`, as Qt writes them (Ctrl+D), for showing
// beside a menu item; empty when no row names it.
QKeySequence keysOf(const QString &command);

} // namespace RootKeys
