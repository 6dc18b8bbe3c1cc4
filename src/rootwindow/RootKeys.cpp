// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RootKeys.h"

#include <platform/ui/ModifierKeys.h>

#include <QKeyEvent>

namespace RootKeys {

const QList<Row> &table()
{
    static const QList<Row> rows{
        {"c", kCommand | kControl, "EditReference"},
        {"l", kCommand | kOption, "ToggleTextLink"},
        {"d", kCommand | kShift, "DraftMindMap"},
        {"1", 0, "FlashcardHard"},
        {"2", 0, "FlashcardGood"},
        {"3", 0, "FlashcardEasy"},
        {"i", kCommand, "BookMarkAdd"},
        {"d", kCommand, "BookTOC"},
        {"1", kCommand, "GoDocument"},
        {"2", kCommand, "GoStudy"},
        {"3", kCommand, "NotebookOutline"},
        {"4", kCommand, "NotebookOutlineMix"},
        {"5", kCommand, "NotebookDoc"},
        {"6", kCommand, "BookMarginSwitch"},
        {"7", kCommand, "BookCorvanelles"},
        {"e", kCommand, "FocusNote"},
        {"e", kCommand | kShift, "FocusParent"},
        {"g", kCommand, "ZoomToFit"},
        {"l", kCommand, "SnippetMode"},
        {"l", kCommand | kShift, "MindmapSnippetMode"},
        {"a", kCommand, "EditSelAll"},
        {"x", kCommand, "EditCut"},
        {"c", kCommand, "EditCopy"},
        {"c", kCommand | kShift, "EditCopyLink"},
        {"v", kCommand, "EditPaste"},
        {"\b", kCommand, "EditDeleteNote"},
        {"\r", kCommand, "EditAddTitle"},
        {"f", kCommand, "BookSearch"},
        {"f", kCommand | kShift, "NoteSearch"},
        {".", 0, "ToggleExpand"},
        {".", kCommand, "NewChildNote"},
        {"9", kCommand | kControl, "ViewExpandAll"},
        {"0", kCommand | kControl, "ViewCollapseAll"},
        {"9", kCommand, "ViewExpandRows"},
        {"0", kCommand, "ViewCollapseRows"},
        {"n", kCommand, "EditAddText"},
        {"k", kCommand, "EditAddVoice"},
        {"r", kCommand, "Research"},
        {"p", kCommand, "BookPageNumber"},
        {"w", kCommand | kOption, "SetTitleHighlight"},
        {"x", kCommand | kOption, "SetCommentHighlight"},
        {"e", kCommand | kOption, "SetAsEmphasis"},
        {"p", kCommand | kOption, "MergeTo"},
        {"z", kCommand | kOption, "EmphasisCloze"},
        {"u", kCommand | kOption, "SetEmphasisHighlight"},
        {"u", kCommand | kShift, "SetEmphasisHighlightOutline"},
    };
    return rows;
}

bool isKeyInput(const QString &input)
{
    return input.size() <= 1 || input.startsWith(QLatin1String("UIKeyInput"));
}

Translation translate(const QString &input, int flags, const State &state)
{
    Translation out{input, flags, false, false};
    // Command-Return and Command-n end a comment being written.
    if ((input == QLatin1String("\r") || input == QLatin1String("n")) && flags == kCommand
        && state.commenting) {
        out.command = QStringLiteral("EditStopComment");
        out.flags = 0;
        out.stopComment = true;
        return out;
    }
    // A text widget types its keys itself. A command named by a menu item or a button is no
    // key it could type: choosing one while a text field has the focus still runs it.
    if (state.keyboardShowing && isKeyInput(input)) {
        out.refused = true;
        return out;
    }
    // Space turns cards over and rates them.
    if (input == QLatin1String(" ") && flags == 0) {
        if (state.studyQuestion)
            out.command = QStringLiteral("FlashcardFlip");
        else if (state.studyAnswer)
            out.command = QStringLiteral("FlashcardGood");
        out.flags = 0;
        return out;
    }
    for (const Row &row : table()) {
        if (row.flags == flags && input == QLatin1String(row.input)) {
            out.command = QString::fromLatin1(row.command);
            out.flags = 0;
            return out;
        }
    }
    // Return is a new sibling note, except over the document alone.
    if (input == QLatin1String("\r") && flags == 0 && state.displayMode != 2)
        out.command = state.notebookEditing ? QStringLiteral("DoneMultiEdit")
                                            : QStringLiteral("NewSiblingNote");
    return out;
}

Press fromKeyEvent(const QKeyEvent &event)
{
    Press press;
    const ModifierKeys::State held = ModifierKeys::of(event.modifiers());
    press.flags = (held.command ? kCommand : 0) | (held.option ? kOption : 0)
                  | (held.control ? kControl : 0) | (held.shift ? kShift : 0);
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        press.input = QChar(QLatin1Char(char('a' + (key - Qt::Key_A))));
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        press.input = QChar(QLatin1Char(char('0' + (key - Qt::Key_0))));
    } else {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: press.input = QStringLiteral("\r"); break;
        case Qt::Key_Backspace: press.input = QStringLiteral("\b"); break;
        case Qt::Key_Delete:
            // The key a Linux user deletes a selected note with; alone it is the command's own
            //    Ctrl+Backspace, so a text field still gets it as a key to type.
            press.input = QStringLiteral("\b");
            if (!press.flags)
                press.flags = kCommand;
            break;
        case Qt::Key_F2:
            // The key a Linux user renames a chosen item with: alone it is the command's own
            // Ctrl+Return, which edits the chosen note's title.
            press.input = QStringLiteral("\r");
            if (!press.flags)
                press.flags = kCommand;
            break;
        case Qt::Key_Tab: press.input = QStringLiteral("\t"); break;
        case Qt::Key_Backtab:
            press.input = QStringLiteral("\t");
            press.flags |= kShift;
            break;
        case Qt::Key_Space: press.input = QStringLiteral(" "); break;
        case Qt::Key_Escape: press.input = kEscape; break;
        case Qt::Key_Up: press.input = kUpArrow; break;
        case Qt::Key_Down: press.input = kDownArrow; break;
        case Qt::Key_Left: press.input = kLeftArrow; break;
        case Qt::Key_Right: press.input = kRightArrow; break;
        case Qt::Key_PageUp: press.input = kPageUp; break;
        case Qt::Key_PageDown: press.input = kPageDown; break;
        case Qt::Key_Home: press.input = kHome; break;
        case Qt::Key_End: press.input = kEnd; break;
        case Qt::Key_Period: press.input = QStringLiteral("."); break;
        case Qt::Key_Equal: press.input = QStringLiteral("="); break;
        case Qt::Key_Minus: press.input = QStringLiteral("-"); break;
        case Qt::Key_Plus: // "=" with Shift on most layouts
            press.input = QStringLiteral("=");
            break;
        default: break;
        }
    }
    // Keypad keys carry the keypad modifier; it is no modifier of the vocabulary.
    return press;
}

QKeySequence keysOf(const QString &command)
{
    // The zoom commands are the keys "=" and "-" with or without Ctrl; shown as this desktop
    // writes its zoom keys (Ctrl+plus is "=" with Shift, and runs the same).
    if (command == QLatin1String("MindMapZoomIn"))
        return QKeySequence(QKeyCombination(ModifierKeys::kCommand, Qt::Key_Plus));
    if (command == QLatin1String("MindMapZoomOut"))
        return QKeySequence(QKeyCombination(ModifierKeys::kCommand, Qt::Key_Minus));
    for (const Row &row : table()) {
        if (command != QLatin1String(row.command))
            continue;
        const QString input = QString::fromLatin1(row.input);
        int key = 0;
        if (input.size() == 1 && input.at(0) >= QLatin1Char('a') && input.at(0) <= QLatin1Char('z'))
            key = Qt::Key_A + (input.at(0).unicode() - 'a');
        else if (input.size() == 1 && input.at(0).isDigit())
            key = Qt::Key_0 + (input.at(0).unicode() - '0');
        else if (input == QLatin1String("."))
            key = Qt::Key_Period;
        else if (input == QLatin1String("\r"))
            key = Qt::Key_Return;
        else if (input == QLatin1String("\b"))
            key = Qt::Key_Backspace;
        if (!key)
            return {};
        Qt::KeyboardModifiers held;
        if (row.flags & kCommand)
            held |= ModifierKeys::kCommand;
        if (row.flags & kOption)
            held |= ModifierKeys::kOption;
        if (row.flags & kControl)
            held |= ModifierKeys::kControl;
        if (row.flags & kShift)
            held |= ModifierKeys::kShift;
        return QKeySequence(QKeyCombination(held, Qt::Key(key)));
    }
    return {};
}

} // namespace RootKeys
