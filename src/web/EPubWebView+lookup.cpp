// SPDX-License-Identifier: AGPL-3.0-or-later
// Which commands a chapter's selection offers, and the commands that send the selection or
// the current note out of the chapter: web research, the dictionary and dragging it out.
#include "EPubWebView.h"

#include "EpubChapter.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QApplication>
#include <QClipboard>
#include <QLocale>

namespace {

// Compares whole names, with the colon as part of them: "copy" does not match "copy:".
bool actionIn(const QString &action, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (action == QLatin1String(n))
            return true;
    return false;
}

// Trims white space, line ends and punctuation from both ends.
QString trimmedForResearch(const QString &text)
{
    // The text that stays is the range from a up to, but not including, b. Only the ends are cut,
    // so " (it's). " becomes "it's"; signs such as + are symbols, not punctuation, and stay. Text
    // of punctuation alone leaves an empty string.
    qsizetype a = 0, b = text.size();
    auto strip = [](QChar c) { return c.isSpace() || c.isPunct(); };
    while (a < b && strip(text.at(a)))
        ++a;
    while (b > a && strip(text.at(b - 1)))
        --b;
    return text.mid(a, b - a);
}

// The first two letters of the system's first interface language, "en-US" giving "en", and "en"
// when the system lists none.
QString preferredLanguage()
{
    const QStringList langs = QLocale::system().uiLanguages();
    return (langs.isEmpty() ? QStringLiteral("en") : langs.first()).left(2);
}

} // namespace

// Decides from the given state alone, without asking the view or the reader. The general refusals
// come first, and a name that no branch knows is refused at the end, so a new command needs a
// branch here before it can be offered.
bool EPubWebView::canPerformAction(const QString &action, const CommandState &c, bool *menuHook)
{
    // Cleared before the first return, so the caller's flag has a value on every path.
    if (menuHook)
        *menuHook = false;
    if (c.browserFullScreen || c.highlighting || !c.hasSelection)
        return false;
    if (actionIn(action, {"highlight:", "highlightType1:", "highlightType2:", "highlightType3:",
                          "highlightType4:", "textHighlight:"}))
        return c.canHighlight;
    if (actionIn(action, {"copy:", "speechText:"}))
        return true;
    if (action == QLatin1String("goWiki:"))
        return c.studyMode < 3;
    if (action == QLatin1String("goDictionary:")) {
        // With automatic lookup on, the row is not offered; the hook tells the caller to start the
        // lookup itself.
        if (c.autoDictionary) {
            if (menuHook)
                *menuHook = true;
            return false;
        }
        return true;
    }
    if (actionIn(action, {"setCommentHighlight:", "mergeIntoNote:"})) {
        if (!c.readerEditable)
            return false;
        // Once a note is in the editor, its own right to be edited decides, even when that is
        // false. The two tests below count only when no note is being edited.
        if (c.noteInEditEditable)
            return *c.noteInEditEditable;
        if (c.selectionText.isEmpty())
            return false;
        return c.editingFootNote;
    }
    if (action == QLatin1String("setTitleHighlight:")) {
        // Here the empty text is refused before the note in the editor is considered, the other
        // way round from the branch above, since a title cannot be made of nothing.
        if (c.selectionText.isEmpty())
            return false;
        if (c.noteInEditEditable)
            return *c.noteInEditEditable;
        if (c.editingFootNote)
            return true;
        return c.currRangeNoteEditable;
    }
    return false;
}

// Gathers in one go all that the static check needs. Without an observer only the selection and
// highlighting values are filled, and the rest keep their defaults.
EPubWebView::CommandState EPubWebView::commandState()
{
    CommandState c;
    c.hasSelection = !isSelectionEmpty();
    c.highlighting = m_highlighting;
    if (!m_observer)
        return c;
    c.browserFullScreen = m_observer->browserFullScreen(this);
    c.canHighlight = m_observer->webViewCanHighlight(this);
    c.studyMode = m_observer->studyMode(this);
    c.autoDictionary = m_observer->autoDictionaryMode(this);
    c.readerEditable = m_observer->isNoteEditableInBookView(this, nullptr);
    // Left unset when no note is being edited, which the check treats differently from a note that
    // may not be edited.
    if (QlBookNote *editing = m_observer->noteInEdit(this))
        c.noteInEditEditable = m_observer->isNoteEditableInBookView(this, editing);
    c.editingFootNote = m_observer->editingFootNote(this);
    c.selectionText = selectionText();
    const QString rangeId = m_state.value(QStringLiteral("currRangeId")).toString();
    QlBookNote *note = rangeId.isEmpty() ? nullptr : m_observer->noteFromId(this, rangeId);
    // The group's note stands in for its member when the observer finds it; otherwise the member
    // itself is judged.
    if (note && !note->groupnoteid().isEmpty())
        if (QlBookNote *group = m_observer->noteFromId(this, note->groupnoteid()))
            note = group;
    c.currRangeNoteEditable = note && !note->noteid().isEmpty()
                              && m_observer->isNoteEditableInBookView(this, note);
    return c;
}

// Asking can have an effect: for "goDictionary:" in automatic mode the answer is false, but the
// lookup is set going through menuShown().
bool EPubWebView::canPerformAction(const QString &action)
{
    bool hook = false;
    const bool ok = canPerformAction(action, commandState(), &hook);
    if (hook)
        menuShown();
    return ok;
}

// Runs from the top left of the first line's rectangle to the bottom right of the last one, so it
// is two corners rather than a bounding box. If the first line starts at 300 and the last ends at
// 120, the width is -180. Without a selection the result is null.
QRectF EPubWebView::selectionRect() const
{
    const QJsonObject sel = m_state.value(QStringLiteral("selection")).toObject();
    const QJsonArray rects = sel.value(QStringLiteral("rects")).toArray();
    if (sel.value(QStringLiteral("collapsed")).toBool(true) || rects.isEmpty())
        return {};
    const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
    const double sx = s.size() >= 2 ? s.at(0).toDouble() : 0, sy = s.size() >= 2 ? s.at(1).toDouble() : 0;
    const double k = m_scale > 0 ? m_scale : 1;
    const QJsonObject a = rects.first().toObject(), b = rects.last().toObject();
    const QPointF topLeft(a.value(QStringLiteral("left")).toDouble() / k - sx,
                          a.value(QStringLiteral("top")).toDouble() / k - sy);
    // Left and width are added while both are in page units, then scaled and moved by the scroll
    // like the first corner.
    const QPointF bottomRight((b.value(QStringLiteral("left")).toDouble() + b.value(QStringLiteral("width")).toDouble()) / k - sx,
                              (b.value(QStringLiteral("top")).toDouble() + b.value(QStringLiteral("height")).toDouble()) / k - sy);
    return QRectF(topLeft, bottomRight);
}

// With update set, only new words and their language go out, for research that is already open;
// otherwise the place to open it is worked out and sent too. The reference is dismissed in both
// cases, even when nothing is selected.
void EPubWebView::goWiki(bool update)
{
    if (m_observer)
        m_observer->dismissReference(this);
    if (isSelectionEmpty())
        return;
    const QString text = trimmedForResearch(EpubChapter::correctSelectionText(selectionText()));
    const QString lan = m_textLan.isEmpty() ? preferredLanguage() : m_textLan;
    const QRectF corners = selectionRect();
    // isNull() is true only when width and height are both zero, so a selection over several lines
    // with a negative width still goes on.
    if (corners.isNull())
        return;
    if (update) {
        if (!text.isEmpty())
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("UpdateResearchOnWeb"), this,
                {{QStringLiteral("text"), text}, {QStringLiteral("lan"), lan}});
        return;
    }
    bool atTop = false;
    const QPointF anchor = contextPoint(corners, size(), &atTop);
    QWidget *target = m_observer ? m_observer->researchView(this) : nullptr;
    if (!target)
        target = window();
    // mapTo() needs an ancestor of this view, so the view the observer names has to be this one or
    // one that contains it.
    const QPointF inTarget = target == this ? anchor : QPointF(mapTo(target, anchor.toPoint()));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ResearchOnWeb"), this,
        {{QStringLiteral("text"), text},
         {QStringLiteral("lan"), lan},
         {QStringLiteral("view"), QVariant::fromValue<QObject *>(target)},
         {QStringLiteral("rect"), QRectF(inTarget - QPointF(5, 5), QSizeF(10, 10))},
         {QStringLiteral("browserMode"), 2}});
}

void EPubWebView::goWikiNote(bool update)
{
    QlBookNote *note = currNote();
    if (!note)
        return;
    // The highlight's own words are searched for, and the note's whole text only when there are
    // none.
    QString text = note->highlight_text();
    if (text.isEmpty())
        text = note->allNoteText();
    if (text.isEmpty())
        return;
    // The language is guessed from a longer sample, with the comments and the title added, as a
    // short excerpt says little about it. These additions are not part of the search.
    QString guessText = text;
    if (!note->notes_text().isEmpty())
        guessText += QLatin1Char(' ') + note->notes_text();
    if (!note->notetitle().isEmpty())
        guessText += QLatin1Char(' ') + note->notetitle();
    QString lan = EpubChapter::languageForString(guessText.toHtmlEscaped()).left(2);
    if (lan.isEmpty())
        lan = preferredLanguage();
    if (update) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateResearchOnWeb"), this,
            {{QStringLiteral("text"), text}, {QStringLiteral("lan"), lan}});
        return;
    }
    QWidget *target = m_observer ? m_observer->researchView(this) : nullptr;
    if (!target)
        target = window();
    // The place is the one kept from the last menu, since the note may have the focus without any
    // selection to measure.
    const QPointF at = target == this ? m_popoverPoint : QPointF(mapTo(target, m_popoverPoint.toPoint()));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ResearchOnWeb"), this,
        {{QStringLiteral("text"), text},
         {QStringLiteral("lan"), lan},
         {QStringLiteral("view"), QVariant::fromValue<QObject *>(target)},
         {QStringLiteral("rect"), QRectF(at - QPointF(5, 5), QSizeF(10, 10))},
         {QStringLiteral("browserMode"), 2}});
}

// Unlike goWiki(), this passes the words on with their punctuation and spaces; trimming serves
// only to refuse a selection of white space.
void EPubWebView::goDictionary()
{
    if (isSelectionEmpty())
        return;
    const QString text = EpubChapter::correctSelectionText(selectionText());
    if (text.trimmed().isEmpty() || !m_observer)
        return;
    m_observer->presentReference(this, text, selectionRect());
}

void EPubWebView::menuShown()
{
    if (!parentWidget() || !m_observer || !m_observer->autoDictionaryMode(this))
        return;
    if (QWidget *pane = m_observer->documentPaneView(this)) {
        // The view's rectangle in the pane's coordinates. A chapter view that lies wholly outside
        // the pane starts no lookup.
        const QRect inPane(pane->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
        if (!inPane.intersects(pane->rect()))
            return;
    }
    // Run after a short wait; goDictionary() tests the selection again, so one that has been given
    // up by then is not looked up.
    DelayedCall::perform(this, QStringLiteral("goDictionary"), 200, [this] { goDictionary(); });
}

void EPubWebView::dragDrop()
{
    if (isSelectionEmpty())
        return;
    QApplication::clipboard()->setText(EpubChapter::correctSelectionText(selectionText()));
    // Only the visible part of the selection counts for the drag's starting point. When it has
    // been scrolled out of sight, the middle of the view is used.
    QRectF r = selectionRect().intersected(QRectF(rect()));
    if (r.isEmpty())
        r = QRectF(rect());
    const QPointF centre = mapTo(window(), r.center().toPoint());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("CreateDraggingAtPoint"), this, {{QStringLiteral("point"), centre}});
}
