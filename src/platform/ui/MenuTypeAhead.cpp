// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MenuTypeAhead.h"

#include "ApplicationFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

namespace {

// The item's text as it reads: "&&" is a plain "&", a lone "&" marks the underlined letter.
QString shown(const QAction *action)
{
    QString text = action->text();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Either way the ampersand is skipped and the character after it copied untested: "A &&
        // &B" gives "A & B". The bound lets a single "&" at the very end through as itself instead
        // of reading past the text.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out.trimmed();
}

bool choosable(const QAction *action)
{
    return action->isVisible() && action->isEnabled() && !action->isSeparator()
           && !action->text().isEmpty();
}

} // namespace

void MenuTypeAhead::install() { installApplicationFilter<MenuTypeAhead>(); }

bool MenuTypeAhead::handle(QMenu *menu, const QKeyEvent &event)
{
    // Shift and the keypad only change how a character is typed; a press with Ctrl, Alt or Meta
    // held is left to whatever shortcut it means.
    if (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    const QString typed = event.text();
    if (typed.size() != 1 || !typed.at(0).isLetterOrNumber())
        return false;
    const QChar letter = typed.at(0).toLower();
    const QList<QAction *> actions = menu->actions();
    QList<QAction *> matches;
    for (QAction *action : actions) {
        if (!choosable(action))
            continue;
        // An item's own underlined letter is Qt's to answer.
        const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
        // Leaving here drops the matches gathered so far, so a mnemonic wins even over earlier
        // items that begin with the letter. Hidden and disabled items were skipped above and
        // reserve nothing.
        if (!mnemonic.isEmpty()
            && QChar(mnemonic[0].key()).toLower() == letter)
            return false;
        const QString text = shown(action);
        if (!text.isEmpty() && text.at(0).toLower() == letter)
            matches << action;
    }
    if (matches.isEmpty())
        return false;
    if (matches.size() == 1) {
        // Run through the menu as Return runs it: the menus close and a submenu opens.
        menu->setActiveAction(matches.front());
        // This press comes back through eventFilter, but it carries no text, so handle declines it
        // and the menu itself answers.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
        return true;
    }
    // The index is -1 when the marked item is no match, and the turn then starts at the first.
    // With three matches, index 2 goes to (2 + 1) % 3 = 0.
    const qsizetype at = matches.indexOf(menu->activeAction());
    menu->setActiveAction(matches.at(at < 0 ? 0 : (at + 1) % matches.size()));
    return true;
}

bool MenuTypeAhead::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *menu = qobject_cast<QMenu *>(watched);
    return menu && handle(menu, *static_cast<QKeyEvent *>(event));
}
