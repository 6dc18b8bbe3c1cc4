// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextStyleKeys.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>
#include <utility>

namespace textstyle {

namespace {

// Gives a rich-text editor bold, italic and underline through one toggle that the key handler and
// the menu entries both call. An event filter owned by the editor sees key presses and
// context-menu requests first; a press that matches this table is toggled and swallowed, and other
// keys go on to the editor. No on or off state is stored: isOn() reads it from the text each time,
// so a key and a menu entry cannot disagree. The table's order also pairs each style with its menu
// title.
const std::pair<QKeySequence::StandardKey, Style> kKeys[] = {
    {QKeySequence::Bold, Style::Bold},
    {QKeySequence::Italic, Style::Italic},
    {QKeySequence::Underline, Style::Underline}};

class Filter final : public QObject
{
public:
    explicit Filter(QTextEdit *edit) : QObject(edit), m_edit(edit) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Asked at each event, so an editor switched to plain text gets its own keys and menu back
        // with the filter still installed.
        if (watched != m_edit || !m_edit->acceptRichText())
            return false;
        if (event->type() == QEvent::KeyPress)
            return handleKey(m_edit, static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::ContextMenu) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            std::unique_ptr<QMenu> menu(m_edit->createStandardContextMenu(menuEvent->pos()));
            addMenuEntries(menu.get(), m_edit);
            menu->exec(menuEvent->globalPos());
            return true;
        }
        return false;
    }

private:
    QTextEdit *m_edit;
};

} // namespace

bool isOn(const QTextEdit *edit, Style style)
{
    QTextCursor at = edit->textCursor();
    // A cursor's format is that of the character before it: the selection's first character.
    if (at.hasSelection()) {
        // The cursor is a copy, so moving it leaves the editor's selection alone. A selection from
        // 0 to 4 puts the copy at 1, where its format is that of character 0.
        at.setPosition(at.selectionStart());
        at.movePosition(QTextCursor::NextCharacter);
    }
    const QTextCharFormat f = at.position() > 0 ? at.charFormat() : edit->currentCharFormat();
    switch (style) {
    case Style::Bold:
        return f.fontWeight() >= QFont::Bold;
    case Style::Italic:
        return f.fontItalic();
    case Style::Underline:
        return f.fontUnderline();
    }
    return false;
}

void toggle(QTextEdit *edit, Style style)
{
    const bool on = !isOn(edit, style);
    QTextCharFormat f;
    switch (style) {
    case Style::Bold:
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        break;
    case Style::Italic:
        f.setFontItalic(on);
        break;
    case Style::Underline:
        f.setFontUnderline(on);
        break;
    }
    // Only the one property is set in f, so the merge leaves font, colour and the other two styles
    // as they are.
    edit->mergeCurrentCharFormat(f);
}

bool handleKey(QTextEdit *edit, QKeyEvent *event)
{
    for (const auto &[keys, style] : kKeys) {
        if (event->matches(keys)) {
            toggle(edit, style);
            return true;
        }
    }
    return false;
}

void addMenuEntries(QMenu *menu, QTextEdit *edit)
{
    menu->addSeparator();
    const char *titles[] = {QT_TRANSLATE_NOOP("TextStyle", "Bold"),
                            QT_TRANSLATE_NOOP("TextStyle", "Italic"),
                            QT_TRANSLATE_NOOP("TextStyle", "Underline")};
    int i = 0;
    for (const auto &[keys, style] : kKeys) {
        QAction *action = menu->addAction(QCoreApplication::translate("TextStyle", titles[i++]));
        action->setShortcut(QKeySequence(keys));
        action->setCheckable(true);
        action->setChecked(isOn(edit, style));
        // With the editor as context, the connection goes when the editor does, and the captured
        // pointer is not used after that.
        QObject::connect(action, &QAction::triggered, edit,
                         [edit, style = style] { toggle(edit, style); });
    }
}

void install(QTextEdit *edit)
{
    edit->installEventFilter(new Filter(edit));
}

} // namespace textstyle
