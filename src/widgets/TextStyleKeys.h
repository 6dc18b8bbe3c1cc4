// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Bold, italic and underline for a text editor whose text may be rich: their standard keys
// (Ctrl+B, Ctrl+I, Ctrl+U) and context-menu entries. A style turns on over the selection, or
// for what is typed next, and off when the selection already starts in it.

class QKeyEvent;
class QMenu;
class QTextEdit;

namespace textstyle {

enum class Style { Bold, Italic, Underline };

bool isOn(const QTextEdit *edit, Style style);
void toggle(QTextEdit *edit, Style style);
// Styles by a style key; true when the key was one.
bool handleKey(QTextEdit *edit, QKeyEvent *event);
// Appends a separator and the three entries, checked as the selection is.
void addMenuEntries(QMenu *menu, QTextEdit *edit);
// The keys and the context menu for an editor of its own, while it accepts rich text.
void install(QTextEdit *edit);

} // namespace textstyle
