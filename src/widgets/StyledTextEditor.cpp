// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StyledTextEditor.h"

#include "FlatLook.h"
#include "QlWidgetHost.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/TextLimits.h>

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

// A rich text editor that toggles emphasis or cloze styling, keeps a note within its length limit
// and hands the arrow keys on at the ends of the text. Styling is read from one character with
// dictionaryAtIndex(), judged by hasUnderline() and written back as a complete format made by
// styledSet(). The menu's tick and setEmphasis() use the same reading, so they agree on the
// current state. Typing and pasting both measure against room().
const char *const kEmphasisActionName = "setEmphasis:";

double pointSize(const QFont &font)
{
    // A font sized in pixels reports no point size, so pixels are tried first. The result is above
    // zero, which styledSet() needs to divide by it.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() > 0 ? font.pointSizeF() : 15.0;
}

QTextCharFormat styledSet(const QFont &font, const QColor &foreground, bool underlined,
                          double baselineOffset)
{
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(foreground);
    f.setBackground(Qt::transparent);
    // The style is stored as a property besides Qt's own underline, and hasUnderline() trusts it
    // first. Plain text stores 0, so it gives a definite no. An offset of 1.5 on a size of 15 is
    // drawn as 10 percent.
    f.setProperty(StyledTextEditor::kUnderlineStyleProperty, underlined ? 257 : 0);
    f.setProperty(StyledTextEditor::kBaselineOffsetProperty, baselineOffset);
    // Qt draws the offset given as a percentage of the font's size (as rich text converts it).
    f.setBaselineOffset(baselineOffset / pointSize(font) * 100.0);
    if (underlined) {
        f.setUnderlineStyle(QTextCharFormat::DotLine);
        f.setUnderlineColor(QlWidgetHost::shared()->defaultMaskStrokeColor());
    } else {
        f.setUnderlineStyle(QTextCharFormat::NoUnderline);
    }
    return f;
}

bool hasUnderline(const QTextCharFormat &f)
{
    // Text that did not come from styledSet(), such as pasted rich text, lacks the property and is
    // judged by Qt's underline.
    if (f.hasProperty(StyledTextEditor::kUnderlineStyleProperty))
        return f.intProperty(StyledTextEditor::kUnderlineStyleProperty) != 0;
    // Links are drawn underlined without carrying an underline style of their own.
    if (f.isAnchor())
        return false;
    return f.underlineStyle() != QTextCharFormat::NoUnderline || f.fontUnderline();
}

} // namespace

StyledTextEditor::StyledTextEditor(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
}

qsizetype StyledTextEditor::room() const
{
    // Selected text counts as free because new input replaces it. With a limit of 1000, 990
    // characters in the note and 30 selected, 40 fit. Text already over the limit gives 0, not a
    // negative number.
    const qsizetype selected = textCursor().selectedText().size();
    return std::max<qsizetype>(0, TextLimits::kNoteText - toPlainText().size() + selected);
}

void StyledTextEditor::insertFromMimeData(const QMimeData *source)
{
    // The plain text length decides; data that fits, or has no text, takes Qt's usual path and may
    // keep its formatting.
    if (!source || !source->hasText() || source->text().size() <= room()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // More than a note keeps: what fits goes in as plain text.
    textCursor().insertText(TextLimits::clipped(source->text(), room()));
}

QTextCharFormat StyledTextEditor::dictionaryAtIndex(int index) const
{
    QTextDocument *doc = document();
    const int length = doc->characterCount() - 1; // without the closing paragraph mark
    if (length <= 0)
        return currentCharFormat();
    // An index at or past the end means the last character: in a text of 3, index 3 reads
    // character 2. An empty document has no character to read, so the typing format is returned
    // above.
    if (index >= length)
        index = length - 1;
    QTextCursor c(doc);
    c.setPosition(std::max(0, index));
    // charFormat() describes the character before the cursor's position, so the cursor has to end
    // just past the wanted one.
    c.setPosition(std::max(0, index) + 1, QTextCursor::KeepAnchor);
    return c.charFormat();
}

QFont StyledTextEditor::fontAtIndex(int index) const { return dictionaryAtIndex(index).font(); }

QTextCharFormat StyledTextEditor::plainAttributes(const QFont &current) const
{
    const double size = pointSize(current);
    QFont plain = FlatLook::systemFont(size);
    const QString family = current.family();
    // The family is kept if it is installed and its name does not contain "bold"; such a family
    // could stay heavy even with setBold(false), so the system font replaces it.
    if (!family.isEmpty() && !family.contains(u"bold", Qt::CaseInsensitive)
        && QFontDatabase::hasFamily(family)) {
        plain.setFamily(family);
    }
    plain.setBold(false);
    plain.setItalic(false);
    return styledSet(plain, QlWidgetHost::shared()->defaultTextColor(), false, 0);
}

QTextCharFormat StyledTextEditor::emphasisAttributes(const QFont &current) const
{
    const double size = pointSize(current);
    QFont font;
    const QString family = current.family();
    // A family that is bold by name stays and gains bold and italic; for others the system font is
    // used at the same size.
    if (family.contains(u"bold", Qt::CaseInsensitive) && QFontDatabase::hasFamily(family)) {
        font = current;
        font.setBold(true);
        font.setItalic(true);
    } else {
        font = FlatLook::systemFont(size, true);
    }
    return styledSet(font, QlWidgetHost::shared()->defaultTextColor(), true, size / 10);
}

QTextCharFormat StyledTextEditor::clozeAttributes(const QFont &current) const
{
    // The font stays and the text turns transparent, so the dotted underline remains to mark the
    // gap.
    return styledSet(current, Qt::transparent, true, pointSize(current) / 10);
}

void StyledTextEditor::setEmphasis()
{
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const QTextCharFormat attributes = dictionaryAtIndex(start);
    const QFont font = fontAtIndex(start);
    QTextCharFormat chosen;
    // The first selected character decides for the whole range, so a mixed selection becomes
    // uniform. With no selection it is the character after the caret, or the last one at the end
    // of the text.
    if (hasUnderline(attributes))
        chosen = plainAttributes(font);
    else if (m_clozeMode)
        chosen = clozeAttributes(font);
    else
        chosen = emphasisAttributes(font);
    if (cursor.hasSelection()) {
        m_typingInProgress = false;
        // Anchor and position are restored separately, so a selection made backwards keeps its
        // direction.
        const int anchor = cursor.anchor(), position = cursor.position();
        cursor.setCharFormat(chosen); // replaces every attribute of the range
        QTextCursor restore(document());
        restore.setPosition(anchor);
        restore.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restore);
    } else {
        m_typingInProgress = true;
        // With nothing selected the existing text is unchanged; the format applies to what is
        // typed next.
        setCurrentCharFormat(chosen);
    }
}

void StyledTextEditor::textMenuWillAppear(QMenu *menu)
{
    if (!menu)
        return;
    // Entries from an earlier call are taken out first, even with emphasis mode off, so repeated
    // calls on one menu do not pile them up. An action is deleted only if the menu is its parent.
    const auto actions = menu->actions();
    for (QAction *a : actions) {
        if (a->objectName() == QLatin1String(kEmphasisActionName)
            || a->data() == QVariant(kMenuSeparatorTag)) {
            menu->removeAction(a);
            if (a->parent() == menu)
                a->deleteLater();
        }
    }
    if (!m_emphasisMode)
        return;
    const QList<QAction *> rest = menu->actions();
    // A null action makes insertAction() append, which covers an empty menu. Both inserts below
    // use the same action, so the order is entry, separator, then the former first item.
    QAction *before = rest.isEmpty() ? nullptr : rest.first();
    auto *entry = new QAction(m_clozeMode ? tr("Cloze") : tr("Emphasis mode"), menu);
    entry->setObjectName(QLatin1String(kEmphasisActionName));
    entry->setCheckable(true);
    entry->setChecked(validateMenuItem(entry));
    connect(entry, &QAction::triggered, this, [this] { setEmphasis(); });
    auto *separator = new QAction(menu);
    separator->setSeparator(true);
    separator->setData(kMenuSeparatorTag);
    menu->insertAction(before, entry);
    menu->insertAction(before, separator);
}

bool StyledTextEditor::validateMenuItem(QAction *item) const
{
    // This reads the character setEmphasis() decides by, so a tick means that choosing the entry
    // returns the text to plain. The item may be null when just the state is wanted.
    const bool on = hasUnderline(dictionaryAtIndex(textCursor().selectionStart()));
    if (item)
        item->setChecked(on);
    return on;
}

void StyledTextEditor::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    textMenuWillAppear(menu);
    // exec() returns once the menu has closed, so the menu can be deleted right after it.
    menu->exec(event->globalPos());
    delete menu;
}

void StyledTextEditor::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Keypad keys carry a modifier of their own; dropping it lets keypad Enter and arrows match
    // the tests below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ControlModifier) {
        clearFocus();
        emit editingEnded();
        return;
    }
    const QTextCursor cursor = textCursor();
    const int end = document()->characterCount() - 1;
    // Arrows leave the note only without a selection or modifiers, so Shift with an arrow still
    // extends a selection. In an empty note the caret is at both ends: Left and Up go to the
    // previous item, Right and Down to the next.
    if (mods == Qt::NoModifier && !cursor.hasSelection()) {
        const bool atStart = cursor.position() == 0;
        const bool atEnd = cursor.position() >= end;
        const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
        if (atStart && (key == Qt::Key_Left || key == Qt::Key_Up)) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("EditPrevNoteItem"), this,
                {{QStringLiteral("isHorizontal"), horizontal}});
            return;
        }
        if (atEnd && (key == Qt::Key_Right || key == Qt::Key_Down)) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("EditNextNoteItem"), this,
                {{QStringLiteral("isHorizontal"), horizontal}});
            return;
        }
    }
    // A full note takes no more typing (deleting, moving and shortcuts still work).
    if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
        event->text().size() > room() && !(mods & (Qt::ControlModifier | Qt::MetaModifier)))
        return;
    QTextEdit::keyPressEvent(event);
}
