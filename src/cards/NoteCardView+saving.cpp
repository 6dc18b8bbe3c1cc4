// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing card text in place: one live editor in the edited row, saved when the edit ends
// (titles, excerpts, comments, linked notes' excerpts, new comments), emptied comments
// removed, each save one undo group, and the arrow keys moving between items.
#include "NoteCardView.h"

#include "CardText_p.h"
#include "NoteCardCell.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QTextDocument>
#include <QTimer>

#include <cmath>

using cardtext::kType;

namespace {

// Keys of a comment's stored dictionary. The text key is written on each comment save, while the
// other three go in only for a comment with formatting and are taken out again when that
// formatting is gone.
const QString kText = QStringLiteral("text");
const QString kRtf = QStringLiteral("rtf");
const QString kHtml = QStringLiteral("html");
const QString kHtmlSize = QStringLiteral("htmlSize");

bool isGrayTheme()
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app && QlTheme::normalizedName(app->currentTheme()) == QLatin1String("Gray");
}

double colorDistance(const QColor &a, const QColor &b)
{
    const double r = a.redF() - b.redF();
    const double g = a.greenF() - b.greenF();
    const double bl = a.blueF() - b.blueF();
    return std::sqrt(r * r + g * g + bl * bl);
}

// There are two flags because an excerpt and a comment can keep different things as plain text:
// one bold run sets commentRich but leaves excerptRich false. Both fields of text are taken after
// the cleaning, so a saver should use them and not the raw text of the editor.
struct Cleaned
{
    QString plain;
    AttributedString text;
    bool excerptRich = false;
    bool commentRich = false;
};

// Carriage returns out; links and attachments dropped; each run tested for what plain text
// cannot keep (the excerpt keeps bold and underline as "**" emphasis, a comment keeps none).
Cleaned cleanEditedText(const AttributedString &edited, double baseSize)
{
    Cleaned out;
    AttributedString text = edited;
    // Walks from the end so that a removal does not shift the positions still to be visited.
    // U+FFFC is the object replacement character that stands for an embedded attachment.
    for (int i = text.length() - 1; i >= 0; --i) {
        const QChar ch = text.string().at(i);
        if (ch == QChar(13) || ch == QChar(0xFFFC))
            text.remove({i, 1});
    }
    const bool gray = isGrayTheme();
    const QColor themeText = AppDelegate::themeColor(QlTheme::Role::Text);
    const QColor maskStroke = AppDelegate::themeColor(QlTheme::Role::MaskStroke);
    // The loop body changes attributes but no characters, so the ranges of the runs remain correct
    // offsets into the text while it is edited.
    for (const AttributeRun &run : text.runs()) {
        const QVariantMap &a = run.attributes;
        const bool bold = a.value(TextAttribute::Bold).toBool();
        const bool italic = a.value(TextAttribute::Italic).toBool();
        const bool underline = a.value(TextAttribute::UnderlineStyle).toInt() != 0;
        const bool strike = a.value(TextAttribute::Strikethrough).toInt() != 0;
        const QVariant size = a.value(TextAttribute::FontSize);
        // A run that carries no size counts as having the base size. The small tolerance absorbs
        // floating-point noise, so 16.005 against 16 is no difference.
        const bool sizeDiffers = size.isValid() && std::abs(size.toDouble() - baseSize) > 0.01;
        const QColor fg = a.value(TextAttribute::ForegroundColor).value<QColor>();
        // No colour, the normal text colour or one close to the theme's mask stroke all count as
        // plain, so none of them alone makes the text rich.
        const bool plainColor = !fg.isValid() || isNormalTextColor(fg, themeText) ||
                                colorDistance(fg, maskStroke) < 0.05;
        const QColor bg = a.value(TextAttribute::BackgroundColor).value<QColor>();
        // A background with an alpha under 0.05 is treated as absent.
        const bool clearBack = !bg.isValid() || bg.alphaF() < 0.05;
        const bool hasLink = a.contains(TextAttribute::Link);
        // Italic counts here only when the run is neither bold nor underlined. An italic run sets
        // the flag, whereas a bold one of base size and plain colours does not. The colour of a
        // link is left out of the test because the link and its colour are replaced just below.
        if ((italic && !bold && !underline) || sizeDiffers || strike || (!plainColor && !hasLink) || !clearBack)
            out.excerptRich = true;
        if (sizeDiffers || italic || bold || underline || strike || (!plainColor && !hasLink) || !clearBack)
            out.commentRich = true;
        if (hasLink) {
            text.removeAttribute(TextAttribute::Link, run.range);
            text.addAttribute(TextAttribute::ForegroundColor, gray ? QColor(Qt::black) : themeText, run.range);
        } else if (gray && fg.isValid() && isNormalTextColor(fg, themeText)) {
            text.addAttribute(TextAttribute::ForegroundColor, QColor(Qt::black), run.range);
        }
    }
    out.plain = plainText(text);
    out.text = text;
    return out;
}

// The edited item's stored value, to tell whether the item itself changed during an edit.
QString itemSnapshot(QlBookNote *note, int row)
{
    if (!note)
        return {};
    if (row == 0)
        return note->notetitle();
    if (row == 1)
        return QString::fromUtf8(compactJson(QVariantList{note->highlight_text(), note->highlight_pic()}));
    const QVariantList comments = note->notes();
    if (row - 2 >= 0 && row - 2 < comments.size())
        return QString::fromUtf8(compactJson(comments.at(row - 2)));
    return QStringLiteral("<add>");
}

} // namespace

// Returns the live editor if it is already on this row, and ends (and so saves) an edit on any
// other row first. The result is null when the row has no cell widget at the moment, its note is
// gone or its cell is not editable, which is why callers scroll the row into view beforehand and
// check the result.
NoteTextView *NoteCardView::beginEditingRow(TableIndex index)
{
    if (m_editingTextView) {
        if (m_editingTextView->indexPath == index)
            return m_editingTextView;
        resignTextView();
    }
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(index));
    QlBookNote *note = noteForSection(index.section);
    if (!cell || !note || !cell->editable)
        return nullptr;
    auto *view = new NoteTextView(this, cell);
    view->indexPath = index;
    view->highlight = cell->highlight;
    view->link = cell->link;
    view->draft = cell->draft;
    // A title is saved as plain text, so formatting is allowed in the other rows only.
    view->allowsEditingTextAttributes = index.row != 0;
    const double s = fontScale();
    // Sizes build on the base size plus one, times the view's scale. With a base of 15 and a scale
    // of 1, B is 16 and an always-editable title gets 16 * 20 / 16 = 20, while other rows stay at
    // 16.
    const double B = m_fonts.baseFontSize + 1;
    QFont font = m_fonts.font(m_fonts.commentFontName, s * B);
    if (index.row == 0)
        font = m_fonts.font(m_fonts.titleFontName, s * B * (m_alwaysEditTitle ? 20.0 / 16.0 : 1.0));
    else if (cell->highlight)
        font = m_fonts.font(m_fonts.highlightFontName, s * B);
    view->document()->setDefaultFont(font);
    view->setTextColor(AppDelegate::themeColor(QlTheme::Role::Text));
    QPalette pal = view->palette();
    pal.setColor(QPalette::Text, AppDelegate::themeColor(QlTheme::Role::Text));
    pal.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(pal);
    view->setAttributedText(editableTextForRow(index));
    view->setGeometry(cell->contentRect().toRect());
    view->show();
    // Called after the text is loaded, because the content it records becomes the baseline for
    // detecting an edit. Until then m_editingTextView does not point to this view, so
    // textViewDidChange would ignore it.
    textViewDidBeginEditing(view);
    view->setFocus(Qt::OtherFocusReason);
    cell->update();
    return view;
}

// Ends the live edit, if there is one, and saves it before returning. Only the redisplay of the
// row is put off.
void NoteCardView::resignTextView()
{
    if (NoteTextView *view = m_editingTextView)
        textViewDidEndEditing(view);
}

// Records what the end of the edit compares against: the loaded text to see whether the user
// changed anything, and the note's date and item value to see whether something else did.
void NoteCardView::textViewDidBeginEditing(NoteTextView *view)
{
    QlBookNote *note = noteForSection(view->indexPath.section);
    if (!note)
        return;
    // The comment count is frozen for the length of the edit. saveNoteCommentFromTextView uses it
    // to tell a new comment from an existing one: with three comments at the start, row 5 and
    // above append.
    m_subnoteCountLockMap.insert(view->indexPath.section, int(note->notes().size()));
    m_editingIndex = view->indexPath;
    m_textViewDirty = m_textViewAllDirty = false;
    m_textViewOrigContent = view->attributedText();
    m_textViewNoteDate = note->note_date();
    m_textViewNoteFields = itemSnapshot(note, view->indexPath.row);
    m_editingTextView = view;
}

void NoteCardView::textViewDidChange(NoteTextView *view)
{
    if (view != m_editingTextView)
        return;
    m_textViewDirty = m_textViewAllDirty = true;
    // The document must be given the editor's width first, or its height would not reflect the
    // wrapping on screen. The 30 extra is room around the text within the row.
    QTextDocument *doc = view->document();
    doc->setTextWidth(view->width());
    setCachedHeight(view->indexPath, doc->size().height() + 30);
    // Heights alone are enough for ordinary typing. A full reload is made only when needReload
    // asks for one.
    if (needReload())
        reloadData();
    else
        reloadHeights();
}

// Saves if needed, then takes down the editor and its state. A view that is not the live editor is
// ignored, so a repeated call for the same view does nothing.
void NoteCardView::textViewDidEndEditing(NoteTextView *view)
{
    if (!view || view != m_editingTextView)
        return;
    // Cleared before saving, so that a nested call caused by the save or by hiding the view fails
    // the check above instead of saving twice.
    m_editingTextView = nullptr;
    const TableIndex index = view->indexPath;
    QlBookNote *note = noteForSection(index.section);
    // Catches a change that was not reported through textViewDidChange. In the other direction,
    // text typed and then restored remains marked as changed, and the savers find it equal to the
    // stored value and write nothing.
    if (view->attributedText() != m_textViewOrigContent)
        m_textViewAllDirty = true;
    m_lastSaveMessage.clear();
    if (m_textViewAllDirty && note) {
        // An unchanged date settles it at once. If the date moved, the item's own value decides: a
        // new audio comment leaves the title's snapshot equal, so a title edit is still saved in
        // place, but a title changed elsewhere leads to the other branch.
        if (note->note_date() == m_textViewNoteDate ||
            itemSnapshot(note, index.row) == m_textViewNoteFields) {
            // Another change of the note (an audio comment added meanwhile) leaves this item
            // alone, so the edit still applies.
            saveTextView(view, true);
        } else {
            // The item itself changed elsewhere: keep both, the user's text as a new comment.
            const QString text = plainText(view->attributedText()).trimmed();
            if (!text.isEmpty()) {
                beginUndo(QStringLiteral("HighlightMask"), note);
                QVariantList list = note->notes();
                list.append(QVariantMap{{kText, text}, {kType, QStringLiteral("TextNote")}});
                note->setNotesAndUpdateMediaList(list);
                note->setNote_date(QDateTime::currentDateTimeUtc());
                endUndo();
                commitNote(note);
                m_lastSaveMessage = localized("Edit kept as comment");
                emit saveMessage(m_lastSaveMessage);
            }
        }
    }
    m_textViewAllDirty = false;
    m_host->setLastTitleFocus(index.row == 0);
    // Must come after the save, which reads the locked count to place a new comment.
    m_subnoteCountLockMap.remove(index.section);
    m_lastEditDate = QDateTime::currentDateTimeUtc();
    m_lastEditIndex = index.row;
    m_editingIndex = {-1, -1};
    view->hide();
    view->deleteLater();
    // The height stored while typing was measured from the editor, so it is dropped and the row is
    // measured again.
    m_heightCache.remove(index);
    // The edit may end inside an event of the row being replaced: redisplay afterwards.
    redisplayAfterEdit(index);
}

// The choice is made when the timer fires and not when it is set. beginEditingRow ends one edit
// and opens the next in a single call, so by then the next editor is usually live and a full
// reload has to be avoided.
void NoteCardView::redisplayAfterEdit(TableIndex ended)
{
    QPointer<NoteCardView> self(this);
    QTimer::singleShot(0, this, [self, ended] {
        if (!self)
            return;
        self->m_heightCache.clear();
        if (!self->m_editingTextView) {
            self->reloadData();
        } else if (!self->needReload()) {
            // Another row is being edited now (the user moved on): keep its editor, redraw
            // only the row that was saved.
            if (self->isValid(ended) && ended != self->m_editingIndex)
                self->reloadRows({ended});
            self->reloadHeights();
        }
        // Otherwise the counts changed under a live edit: the end of that edit reloads.
    });
}

// The savers ask for this while their undo group is still open, ahead of endUndo and commitNote,
// so the refresh is scheduled instead of being called on the spot.
void NoteCardView::refreshSoon()
{
    DelayedCall::perform(this, QStringLiteral("delayRefreshCard"), 0, [this] { refresh(); });
}

// Picks the saver by row. The deleteEmpty flag matters for comments alone: with false, an emptied
// comment is stored as empty text instead of being removed.
void NoteCardView::saveTextView(NoteTextView *view, bool deleteEmpty)
{
    const TableIndex index = view->indexPath;
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return;
    if (index.row == 0) {
        saveNoteTitleFromTextView(view);
    } else if (index.row == 1) {
        saveNoteHighlightFromTextView(view);
    } else {
        // Removing or adding a comment moves the rows after it, so heights cached by row would
        // belong to the wrong items.
        m_heightCache.clear();
        const bool deleted = saveNoteCommentFromTextView(view, deleteEmpty);
        if (deleted)
            refreshSoon();
        else if (!m_popoverMode)
            m_host->refreshItemsEdit();
    }
    // A flashcard's excerpt-style rows are its question parts: their masks are read afresh.
    if (note->flashcard() && view->highlight)
        refreshSoon();
    // The save has just moved the note's date. Taking it over here keeps the end of the edit from
    // mistaking this view's own write for a change made elsewhere.
    m_textViewNoteDate = note->note_date();
    m_textViewDirty = false;
}

// Stores the title in the form makeTitle returns, which may differ from what was typed, and then
// brings the editor in line with it. An unchanged title returns early without touching the date or
// opening an undo group.
void NoteCardView::saveNoteTitleFromTextView(NoteTextView *view)
{
    QlBookNote *note = noteForSection(view->indexPath.section);
    if (!note || !isNoteEditable(note))
        return;
    const QString t = view->toPlainText();
    const QString old = note->notetitle();
    if (old == t || (old.isEmpty() && t.isEmpty()))
        return;
    if (old.isEmpty())
        cardtext::countFirstTitle();
    const QString title = QlNoteMarkup::makeTitle(t);
    beginUndo(QStringLiteral("changeTitle"), note);
    if (!title.isEmpty() && note->notes().isEmpty())
        UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("quillon_lasttitlefirst"));
    note->setNotetitle(title.isEmpty() ? QString() : title);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // The stored title may be shorter than the typed one, so both ends of the selection are
    // limited to its length: a caret at 12 in a title cut to 10 characters lands at 10. Setting
    // the anchor first and moving with KeepAnchor preserves the direction of the selection.
    if (view->toPlainText() != note->notetitle()) {
        const QTextCursor cursor = view->textCursor();
        const int pos = cursor.position();
        const int anchor = cursor.anchor();
        view->setAttributedText(AttributedString(note->notetitle()));
        QTextCursor c = view->textCursor();
        const int len = int(note->notetitle().size());
        c.setPosition(qMin(anchor, len));
        c.setPosition(qMin(pos, len), QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    // Section 0 holds the card itself. An edit in section 1 of a flashcard also updates the card's
    // deck note, inside the undo group so that both go back together, and the view is refreshed if
    // that changed something.
    QlBookNote *card = noteForSection(0);
    if (view->indexPath.section == 1 && card && card->flashcard() && modelTool()->updateCardDeckNote(card))
        refreshSoon();
    endUndo();
    commitNote(note);
}

void NoteCardView::saveNoteHighlightFromTextView(NoteTextView *view)
{
    QlBookNote *note = noteForSection(view->indexPath.section);
    if (!note || !isNoteEditable(note))
        return;
    const Cleaned cleaned = cleanEditedText(view->attributedText(), m_fonts.baseFontSize + 1);
    // The excerpt is kept twice: as marked-up text always, and as rich text only if it holds
    // something the markup cannot. Otherwise the rich value is empty, and storing it clears
    // formatting left from an earlier edit.
    const QString h = QlNoteMarkup::highlightTextFromAttributedText(cleaned.text);
    const AttributedString r = cleaned.excerptRich ? cleaned.text : AttributedString();
    // Both forms are compared, so a change of formatting with the same words is still saved.
    if (note->highlight_text() == h && note->highlight_text_rtf() == r)
        return;
    beginUndo(QStringLiteral("HighlightMask"), note);
    note->setHighlight_text_title(h);
    note->setHighlight_text_rtf(r);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    PDFPageView::updateTextCoordsOfNoteFromHighlightText(note, h);
    QlBookNote *card = noteForSection(0);
    if (view->indexPath.section == 1 && card && card->flashcard() && modelTool()->updateCardDeckNote(card))
        refreshSoon();
    endUndo();
    commitNote(note);
}

// Returns true only when the comment was removed. False covers both a completed save and nothing
// to save, so it must not be read as a failure.
bool NoteCardView::saveNoteCommentFromTextView(NoteTextView *view, bool deleteEmpty)
{
    QlBookNote *note = noteForSection(view->indexPath.section);
    if (!note || !isNoteEditable(note))
        return false;
    const Cleaned cleaned = cleanEditedText(view->attributedText(), m_fonts.baseFontSize + 1);
    const QString p = cleaned.plain;
    QByteArray rtf;
    QString html;
    // Without formatting, html stays empty, and that is what makes the comment a TextNote below
    // rather than an HtmlNote.
    if (cleaned.commentRich) {
        rtf = Rtf::write(cleaned.text);
        html = toHtml(cleaned.text);
    }
    QVariantList list = note->notes();
    QVariantMap d{{kText, p}, {kType, html.isEmpty() ? QStringLiteral("TextNote") : QStringLiteral("HtmlNote")}};
    if (!html.isEmpty()) {
        d.insert(kHtml, html);
        d.insert(kHtmlSize, QSizeF(0, 0));
        if (!rtf.isEmpty())
            d.insert(kRtf, rtf);
    }
    const int row = view->indexPath.row;
    const int c = int(list.size());
    // Uses the count from the start of the edit, or the current one if no edit has locked it. With
    // a locked count of 3, row 5 appends even if the list has since grown to 4, where an index
    // computed from the row would overwrite that fourth comment.
    const int lockedCount = m_subnoteCountLockMap.value(view->indexPath.section, c);
    QlBookNote *linked = nullptr;
    QString linkedText;
    bool setLinked = false;
    if (row >= lockedCount + 2) {
        if (p.isEmpty())
            return false;
        const QString author = m_host->authorOfEdit(note);
        if (!author.isEmpty())
            d.insert(QStringLiteral("author"), author);
        list.append(d);
        cardtext::countNewComment();
    } else {
        // Comments start at row 2, so row 4 is index 2. If the list has shrunk below that index,
        // nothing is written.
        const int k = row - 2;
        if (k < 0 || k >= c)
            return false;
        const QVariantMap stored = list.at(k).toMap();
        // A stored entry can be shown as a link although its own type is another one, so the kind
        // is judged by the translated form, while changes are made to the stored form.
        const QVariantMap shown = note->transLinkNote(stored, note->textFirst());
        const bool isLink = shown.value(kType).toString() == QLatin1String("LinkNote");
        // Whitespace counts as empty, but only without formatting, and an emptied link is not
        // removed: its empty text is saved to the linked note instead.
        if (deleteEmpty && !isLink && p.trimmed().isEmpty() && rtf.isEmpty() && html.isEmpty()) {
            beginUndo(QStringLiteral("HighlightMask"), note);
            list.removeAt(k);
            note->setNotesAndUpdateMediaList(list);
            note->setNote_date(QDateTime::currentDateTimeUtc());
            endUndo();
            commitNote(note);
            redisplayAfterEdit(view->indexPath);
            return true;
        }
        if (isLink) {
            const QString h = QlNoteMarkup::highlightTextFromAttributedText(cleaned.text);
            const QByteArray r = cleaned.excerptRich ? Rtf::write(cleaned.text) : QByteArray();
            if (shown.value(QStringLiteral("q_htext")).toString() == h &&
                shown.value(kRtf).toByteArray() == r)
                return false;
            // The text is copied into the entry only if it is stored as a link itself. Otherwise
            // the entry stays as it is and the edit reaches the linked note alone.
            if (stored.value(kType).toString() == QLatin1String("LinkNote")) {
                QVariantMap copy = stored;
                copy.insert(QStringLiteral("q_htext"), h);
                if (r.isEmpty())
                    copy.remove(kRtf);
                else
                    copy.insert(kRtf, r);
                list[k] = copy;
            }
            linked = modelTool()->getNoteFromId(shown.value(QStringLiteral("noteid")).toString());
            linkedText = h;
            setLinked = true;
        } else {
            if (stored.value(kText).toString() == p && stored.value(kRtf).toByteArray() == rtf)
                return false;
            // Keys the edit does not set (author, question index, tag…) stay with the comment.
            QVariantMap replaced = stored;
            // These keys exist only for formatted text, so a comment turned plain would otherwise
            // keep its old html and rtf beside the new text. An entry with text, html, rtf and
            // author ends up with text, type and author.
            for (const QString &key : {kHtml, kHtmlSize, kRtf})
                replaced.remove(key);
            for (auto it = d.begin(); it != d.end(); ++it)
                replaced.insert(it.key(), it.value());
            list[k] = replaced;
        }
    }
    cardtext::countCommentWrite();
    auto tool = modelTool();
    QlTopic *topic = tool->getTopicFromId(note->topicid());
    // Tags are noted before the write, since storing the comments may change them. Growth from 4
    // to 5 shows a new tag, while a tag taken off is found by comparing the note's own list.
    const qsizetype hashtagsBefore = topic ? topic->hashtags().size() : 0;
    const QStringList noteTagsBefore = note->hashtags();
    beginUndo(QStringLiteral("HighlightMask"), note);
    note->setNotesAndUpdateMediaList(list);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // The linked note may no longer exist, in which case only this note's entry is written. Its
    // excerpt changes within the same undo group as the comment.
    if (setLinked && linked) {
        linked->setHighlight_text_title(linkedText);
        linked->setHighlight_text_rtf(cleaned.excerptRich ? cleaned.text : AttributedString());
        linked->setNote_date(QDateTime::currentDateTimeUtc());
        PDFPageView::updateTextCoordsOfNoteFromHighlightText(linked, linkedText);
    }
    topic = tool->getTopicFromId(note->topicid());
    // A tag new to the notebook, or one taken off the note: the notebook's list follows.
    if (topic && (topic->hashtags().size() > hashtagsBefore || note->tookHashtagOff(noteTagsBefore))) {
        tool->clearHashtagsOfTopic(note->topicid());
        tool->savedb();
        DelayedCall::perform(this, QStringLiteral("UpdateHashtags"), 2000, [this] {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateHashtags"), this);
        });
    }
    QlBookNote *card = noteForSection(0);
    if (view->indexPath.section == 1 && card && card->flashcard() && tool->updateCardDeckNote(card))
        refreshSoon();
    endUndo();
    commitNote(note);
    return false;
}

void NoteCardView::editPrevNoteItem(NoteTextView *view)
{
    if (!view || view != m_editingTextView)
        return;
    const TableIndex index = view->indexPath;
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return;
    qint64 end = 0;
    // The note counts its items from 1 and rows count from 0, hence the plus one here and the
    // minus one below: row 3 asks with 4, and an answer of 3 means row 2. An answer under 1 means
    // there is no earlier item in this note.
    const qint64 i = note->prevEditableSubIndexEndIndex(index.row + 1, &end);
    TableIndex target{-1, -1};
    int caret = 0;
    if (i >= 1) {
        target = {index.section, int(i - 1)};
        caret = int(end);
    } else if (index.section > 0) {
        QlBookNote *prev = noteForSection(index.section - 1);
        if (!prev)
            return;
        // The row after the previous note's last comment, where a new one is added: row 5 for
        // three comments. The caret stays at 0.
        target = {index.section - 1, int(prev->notes().size()) + 2};
    } else {
        return;
    }
    // Saves now, then waits 100 ms so that the zero-delay redisplay can rebuild the rows first.
    // Scrolling comes before editing because beginEditingRow needs the target's cell widget.
    resignTextView();
    QPointer<NoteCardView> self(this);
    QTimer::singleShot(100, this, [self, target, caret] {
        if (!self)
            return;
        self->scrollToRow(target, ScrollPosition::None);
        if (NoteTextView *v = self->beginEditingRow(target)) {
            QTextCursor c = v->textCursor();
            // characterCount includes the closing paragraph separator, so the last caret position
            // is one less: "abc" counts 4 and allows 0 to 3.
            c.setPosition(qBound(0, caret, v->document()->characterCount() - 1));
            v->setTextCursor(c);
        }
    });
}

// The counterpart of editPrevNoteItem: the next item of this note, else the title row of the next
// one, with the caret at the start. After the last item of the last note it returns before ending
// the edit, so the editor stays open.
void NoteCardView::editNextNoteItem(NoteTextView *view)
{
    if (!view || view != m_editingTextView)
        return;
    const TableIndex index = view->indexPath;
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return;
    const qint64 i = note->nextEditableSubIndex(index.row + 1);
    TableIndex target{-1, -1};
    if (i >= 1)
        target = {index.section, int(i - 1)};
    else if (index.section < int(m_notes.size()) - 1)
        target = {index.section + 1, 0};
    else
        return;
    resignTextView();
    QPointer<NoteCardView> self(this);
    QTimer::singleShot(100, this, [self, target] {
        if (!self)
            return;
        self->scrollToRow(target, ScrollPosition::None);
        if (NoteTextView *v = self->beginEditingRow(target)) {
            QTextCursor c = v->textCursor();
            c.setPosition(0);
            v->setTextCursor(c);
        }
    });
}

void NoteCardView::editNoteTitle()
{
    if (!isNoteEditable(lastNote()))
        return;
    // The title row may be scrolled out and have no widget to edit, so editing starts 300 ms after
    // the scroll to the top is asked for.
    setContentOffset(0, true);
    QPointer<NoteCardView> self(this);
    QTimer::singleShot(300, this, [self] {
        if (self)
            self->beginEditingRow({0, 0});
    });
}
