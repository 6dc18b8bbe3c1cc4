// SPDX-License-Identifier: AGPL-3.0-or-later
// Hashtag suggestions for text views that use the shared comment editor: the hashtag being
// typed at the cursor, the stored hashtags that contain it, and the suggestion popover of the
// window's suggestion controller.
#include "editor/NotePopoverEditor.h"

#include <app/AppDelegate.h>
#include <db/HashtagIndex.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ViewController.h>

#include <QCollator>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// Word characters of a hashtag: letters and digits, "_" and ":", but none of the punctuation
// that ends a hashtag.
bool isTagCharacter(QChar c)
{
    // ":" is also in this list, so it has to be tested before the list to count as a tag
    // character.
    static const QString excluded = QStringLiteral("!@#$%^&*()-={[]}|;:',<>.?/");
    if (c == QLatin1Char('_') || c == QLatin1Char(':'))
        return true;
    return c.isLetterOrNumber() && !excluded.contains(c);
}

} // namespace

int NotePopoverEditor::hashtagFragmentStart(const QString &text, int cursor)
{
    if (cursor < 0 || cursor > text.size())
        return -1;
    // Walks back over tag characters and then wants a "#" in front of them. In "a #tag1" with the
    // cursor at 7 it stops at 3, finds "#" at 2 and returns 2; in "a #b c" with the cursor at 6 it
    // stops at 5, behind a space, and returns -1. A bare "#" right before the cursor counts as a
    // fragment.
    int i = cursor;
    while (i > 0 && isTagCharacter(text.at(i - 1)))
        --i;
    if (i > 0 && text.at(i - 1) == QLatin1Char('#'))
        return i - 1;
    return -1;
}

QStringList NotePopoverEditor::hashtagSuggestions(const QString &fragment,
                                                  const QStringList &hashtags)
{
    QStringList out;
    for (const QString &tag : hashtags) {
        // The fragment textViewDidChange passes begins with "#", so "#ma" finds "#Math" but not
        // "#format".
        if (tag.contains(fragment, Qt::CaseInsensitive))
            out << tag;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(out.begin(), out.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return out;
}

void NotePopoverEditor::closeSuggestions(bool animated)
{
    // The member is emptied before the popover is dismissed, so a delegate call during the
    // dismissal no longer finds it as the current one.
    QlUIPopoverController::dismissAndRelease(std::exchange(m_popoverSuggestion, nullptr), animated);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (QObject *suggestions = app ? app->suggestionController(window()) : nullptr)
        suggestions->setProperty("userInfo", QVariant());
}

void NotePopoverEditor::textViewDidChange(QTextEdit *textView)
{
    // Forgotten first, so that no early return leaves inputSuggestion an old position to replace
    // from.
    m_lastHashFlagPosition = -1;
    if (!textView)
        return;
    const QTextCursor cursor = textView->textCursor();
    const QString text = textView->toPlainText();
    const int start = cursor.hasSelection() ? -1 : hashtagFragmentStart(text, cursor.position());
    if (start < 0) {
        closeSuggestions(true);
        return;
    }
    m_lastHashFlagPosition = start;
    const QStringList matches = hashtagSuggestions(text.mid(start, cursor.position() - start),
                                                   HashtagUpdateOperation().hashtags());
    // The list is shown by the window's suggestion controller; a window without one (none
    // until the hashtag panes exist) offers no suggestions.
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *suggestions = qobject_cast<ViewController *>(
        app ? app->suggestionController(textView->window()) : nullptr);
    if (matches.isEmpty() || !suggestions) {
        closeSuggestions(true);
        return;
    }
    suggestions->setProperty("suggestionList", matches);
    // Tells the controller which text view the list is for; closeSuggestions clears it again.
    suggestions->setProperty("userInfo", QVariant::fromValue<QObject *>(textView));
    if (m_popoverSuggestion)
        return;
    m_popoverSuggestion = QlUIPopoverController::initWithContentViewController(suggestions, this);
    m_popoverSuggestion->setDelegate(this);
    m_popoverSuggestion->setPopoverPreferContentSize(QSize(200, 44 * int(matches.size())));
    m_popoverSuggestion->presentPopoverFromRect(textView->rect(), textView,
                                                PopoverArrow::Up | PopoverArrow::Down, true);
}

void NotePopoverEditor::textViewDidEndEditing(QTextEdit *)
{
    closeSuggestions(false);
}

void NotePopoverEditor::inputSuggestion(const Notification &notification)
{
    auto *textView = qobject_cast<QTextEdit *>(
        notification.userInfo.value(QStringLiteral("userInfo")).value<QObject *>());
    if (!m_popoverSuggestion || !textView)
        return;
    // Closing leaves m_lastHashFlagPosition alone, so the replacement below can still use it.
    closeSuggestions(false);
    if (m_lastHashFlagPosition < 0)
        return;
    QTextCursor cursor = textView->textCursor();
    const int end = cursor.position();
    // The cursor may have moved in front of the hashtag since the list was shown; nothing is
    // replaced then.
    if (m_lastHashFlagPosition > end)
        return;
    // Selects from the "#" to the cursor and replaces that in one step, so the inserted text has
    // to bring its own "#". In "see #ma", positions 4 to 7 become "#math ", and the closing space
    // ends the fragment.
    cursor.setPosition(m_lastHashFlagPosition);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(notification.userInfo.value(QStringLiteral("text")).toString() +
                      QLatin1Char(' '));
    textView->setTextCursor(cursor);
}
