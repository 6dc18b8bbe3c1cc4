// SPDX-License-Identifier: AGPL-3.0-or-later
// In-place editing of a row's text items and storing what was typed: the title, the excerpt
// text (emphasis as "**" marks, rich text only for formatting the marks cannot carry) and the
// comments (plain, rich with RTF and HTML, or a linked excerpt's quoted text).
#include "DigestTableView.h"

#include "DigestTableViewCell.h"
#include "NoteTitleEditView.h"
#include "RowComments_p.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>
#include <widgets/StyledTextEditor.h>

#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QTextFrame>

#include <cmath>
#include <utility>

namespace {

void postTitle(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

double titleBaseFontSize()
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->baseFontSize() : 15;
}

// Straight-line distance between two colours in RGB, with channels from 0 to 1 and alpha ignored.
// A difference of 12 out of 255 in one channel gives 0.047 and is near; 13 gives 0.051 and is not.
bool titleNear(const QColor &a, const QColor &b)
{
    const double dr = a.redF() - b.redF(), dg = a.greenF() - b.greenF(), db = a.blueF() - b.blueF();
    return std::sqrt(dr * dr + dg * dg + db * db) < 0.05;
}

// A text colour that is no formatting of the user's: the theme's text colour, the one an
// excerpt's words are drawn in (the editor shows an excerpt in it), or a grey.
bool titleNormalColour(const QColor &c)
{
    if (!c.isValid())
        return true;
    return titleNear(c, rowtheme::color(QlTheme::Role::Text)) || titleNear(c, QlNoteMarkup::defaultTextColor()) ||
           (c.red() == c.green() && c.green() == c.blue());
}

// A background this close to clear (alpha aside) is none.
bool titleNoBackground(const QVariant &v)
{
    const QColor c = v.value<QColor>();
    if (!v.isValid() || !c.isValid())
        return true;
    return std::sqrt(c.redF() * c.redF() + c.greenF() * c.greenF() + c.blueF() * c.blueF()) <= 0.05;
}

void titleRemoveCarriageReturns(AttributedString &text)
{
    // Runs from the end because a removal shifts the characters after it; going forward by index
    // would skip the one that follows a removed character.
    for (int i = text.length() - 1; i >= 0; --i) {
        if (text.string().at(i) == QChar(13))
            text.remove({i, 1});
    }
}

// Adds one to a coach counter, chosen by its getter and setter, and reports the event at counts
// 16, 32, 48 and so on. An empty event name counts without reporting.
void titleCountTask(int (QlCoachTaskManager::*get)() const, void (QlCoachTaskManager::*set)(int),
               const QString &event)
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int count = (coach->*get)() + 1;
    (coach->*set)(count);
    if (!event.isEmpty() && count % 16 == 0) {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(event, {{QStringLiteral("count"), count}});
    }
}

} // namespace

// ----- Rich-text test -----

DigestTableView::TextRichness DigestTableView::richnessOf(const AttributedString &text,
                                                          double editorFontSize)
{
    // Separates formatting the "**" marks can carry from the rest. A bold run in a plain size and
    // colour sets only rich. An italic run without bold or underline, or a run with another size,
    // colour, background, a strikeout or a baseline shift, sets the other two flags as well. One
    // such run is enough, as no flag is cleared again.
    TextRichness r;
    // Two sizes count as plain: the base size plus one, so 16 for a base of 15, and the size the
    // editor was opened with. An editorFontSize of 0 switches off the second test.
    const double plainSize = titleBaseFontSize() + 1;
    for (const AttributeRun &run : text.runs()) {
        const QVariantMap &a = run.attributes;
        const QVariant size = a.value(TextAttribute::FontSize);
        const bool sizePlain = !size.isValid() || std::abs(size.toDouble() - plainSize) < 0.01 ||
                               (editorFontSize > 0 && std::abs(size.toDouble() - editorFontSize) < 0.01);
        const QVariant fg = a.value(TextAttribute::ForegroundColor);
        const bool colourPlain = !fg.isValid() || titleNormalColour(fg.value<QColor>());
        const bool plain = sizePlain && a.value(TextAttribute::Strikethrough).toInt() == 0 &&
                           colourPlain && titleNoBackground(a.value(TextAttribute::BackgroundColor)) &&
                           a.value(TextAttribute::BaselineOffset).toDouble() == 0;
        const bool bold = a.value(TextAttribute::Bold).toBool() ||
                          a.value(TextAttribute::FontFamily).toString().contains(QLatin1String("Medium"));
        const bool underline = a.value(TextAttribute::UnderlineStyle).toInt() != 0;
        const bool italic = a.value(TextAttribute::Italic).toBool();
        const bool italicAlone = italic && !bold && !underline;
        if (!plain || italicAlone)
            r.excerptFormatting = r.richBeyondEmphasis = true;
        if (!plain || italic || bold || underline)
            r.rich = true;
    }
    return r;
}

// ----- Opening and closing the editor -----

void DigestTableView::beginEditNote(QlBookNote *note)
{
    if (!note)
        return;
    // An editor still open is ended before the row is looked up, because storing its text can
    // remove rows; an index taken earlier could then name another row.
    if (m_titleEditingView && !m_titleEditingView->ended())
        m_titleEditingView->endEditing();
    m_titleEditingView = nullptr;
    const int r = shownRowOf(note->noteid());
    if (r < 0)
        return;
    const TableIndex index{0, r};
    if (!frameForRow(index).intersects(viewport()->rect()))
        scrollToRow(index, ScrollPosition::None, false);
    // Fallback frame for a row without a cell: the row's rectangle inset by 20 and 5, moved from
    // viewport to table coordinates and at least 30 high. When there is a cell, the frame of its
    // label replaces it.
    QRectF frame = QRectF(frameForRow(index)).adjusted(20, 5, -20, -5);
    frame.translate(viewport()->pos());
    if (frame.height() < 30)
        frame.setHeight(30);
    setSelIndexPathReloadShift(index, false, false);
    updateSelStatus();
    auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(index));
    RowPart *label = nullptr;
    int subIndex = 1;
    int clickIndex = 0;
    if (cell) {
        label = cell->lastLabelClick();
        if (!label)
            label = cell->labelOfSubIndex(1) ? &cell->noteLabel() : &cell->highlightLabelMin();
        const QRectF inCell = cell->rowRectOf(label);
        frame = QRectF(cell->mapTo(this, inCell.topLeft().toPoint()), inCell.size()).adjusted(0, -2, 0, 2);
        // A row rebuilt since the click keeps no part: a folded line edits the part it shows.
        subIndex = cell->lastNoteSubIndex() > 0 ? cell->lastNoteSubIndex()
                   : cell->foldedLineSubIndex() > 0 ? cell->foldedLineSubIndex()
                                                    : 1;
        clickIndex = cell->lastLabelClickIndex();
    }
    // A label too narrow to type in is widened to 20 short of the table's right edge, but to no
    // less than 40. In a table 600 wide, a label at x 100 gets 600 - 100 - 20 = 480.
    if (frame.width() < 40)
        frame.setWidth(std::max(40.0, width() - frame.x() - 20));
    // The extra 1000 at the bottom leaves room to scroll the last rows up while editing;
    // titleEditingEnded resets the insets.
    setContentInsets(QMargins(0, 0, 0, 1000));

    auto *view = new NoteTitleEditView(this, note, subIndex, frame);
    view->setTarget(cell, label);
    const QColor back = QlTheme::blend(rowtheme::color(QlTheme::Role::Tint),
                                       rowtheme::color(QlTheme::Role::OutlineColor1), 0.08);
    QPalette pal = view->container()->palette();
    pal.setColor(QPalette::Window, back);
    view->container()->setPalette(pal);
    m_currentSelectSubIndex = subIndex;
    StyledTextEditor *editor = view->textView();
    const QFont font = label ? label->text.font() : metricsForLevel(0).titleFont;
    editor->setFont(font);
    editor->document()->setDefaultFont(font);
    // setNoteTitle passes this size to richnessOf, so text left at the editor's own size is not
    // taken for formatting.
    m_editFontSize = font.pointSizeF();
    view->selectedLocation = clickIndex;
    const QVariantList comments = note->notes();
    const int n = int(comments.size());
    // subIndex says which item is edited: up to 1 the title, 2 the excerpt, and from 3 on the
    // comment at subIndex - 3. With two comments, 3 and 4 open them and 5 opens an empty editor
    // for a third. setNoteTitle relies on the same numbering.
    if (subIndex <= 1) {
        editor->setAcceptRichText(false);
        editor->setPlainText(note->notetitle());
    } else if (subIndex == 2) {
        view->supportReturn = true;
        const AttributedString rtf = note->highlight_text_rtf();
        toTextDocument(highlightTextAttributeOf(note->highlight_text(), font, 0, rtf.isEmpty() ? nullptr : &rtf),
                       editor->document());
        editor->setEmphasisMode(true);
    } else if (subIndex - 3 < n) {
        view->supportReturn = true;
        const QVariantMap c = comments.at(subIndex - 3).toMap();
        const QString type = c.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("TextNote")) {
            editor->setPlainText(rowcomments::commentText(c));
        } else if (type == QLatin1String("HtmlNote")) {
            if (const std::optional<AttributedString> rtf = rowcomments::readRtf(c))
                toTextDocument(*rtf, editor->document());
        } else if (type == QLatin1String("LinkNote")) {
            const std::optional<AttributedString> rtf = rowcomments::readRtf(c);
            toTextDocument(highlightTextAttributeOf(c.value(QStringLiteral("q_htext")).toString(), font, 0,
                                                    rtf ? &*rtf : nullptr),
                           editor->document());
            editor->setEmphasisMode(true);
        }
    } else {
        view->supportReturn = true;
    }
    // Vertically centred in the label's frame.
    // Laid out at the label's width now: the editor is not on screen yet.
    editor->document()->setTextWidth(frame.width());
    const qreal textHeight = editor->document()->size().height();
    // The spare height is halved, less 2, and set as top and bottom margin: a frame 60 high with
    // text 20 high gives 40 * 0.5 - 2 = 18. Text taller than the frame gives 0.
    const int inset = int(std::max(0.0, (frame.height() - textHeight) * 0.5 - 2));
    QTextFrameFormat margins = editor->document()->rootFrame()->frameFormat();
    margins.setTopMargin(inset);
    margins.setBottomMargin(inset);
    editor->document()->rootFrame()->setFrameFormat(margins);
    m_titleEditingView = view;
    view->show();
    view->raise();
    postTitle(QStringLiteral("StopPlayVideo"), this);
    view->begin();
}

void DigestTableView::endTitleEditing()
{
    if (m_titleEditingView)
        m_titleEditingView->endEditing();
}

// Null when the note has no shown row, and also when its row has no cell widget at the moment, so
// callers must test the result.
DigestTableViewCell *DigestTableView::cellShowingNote(const QString &noteid) const
{
    const int r = shownRowOf(noteid);
    return r < 0 ? nullptr : qobject_cast<DigestTableViewCell *>(widgetForRow({0, r}));
}

void DigestTableView::levelKeyFromEditor(NoteTitleEditView *view, bool outdent)
{
    if (!view || view != m_titleEditingView)
        return;
    const int r = shownRowOf(view->noteId());
    if (r < 0)
        return;
    // The level keys act on the cursor row: the edited one, unless a click moved it meanwhile.
    if (selIndexPath().section != 0 || selIndexPath().row != r)
        setSelIndexPathReloadShift({0, r}, false, false);
    constexpr int kShiftFlag = 0x20000;
    const int flags = outdent ? kShiftFlag : 0;
    if (!canProcessKeyDown(QStringLiteral("\t"), flags, nullptr))
        return;
    keyDown(QStringLiteral("\t"), flags);
    // The row moved in or out: the editor goes with its text at once, not at its next check.
    QPointer<NoteTitleEditView> moved(view);
    // The QPointer becomes null if the editor is deleted before the timer fires, which is why the
    // lambda tests it.
    QTimer::singleShot(0, this, [moved] {
        if (moved)
            moved->checkFrame();
    });
}

void DigestTableView::titleEditingEnded(NoteTitleEditView *view)
{
    if (!view)
        return;
    const AttributedString text = fromTextDocument(*view->textView()->document());
    // Cleared only if it still refers to this editor, so that another editor opened in the
    // meantime is not forgotten.
    if (m_titleEditingView == view)
        m_titleEditingView = nullptr;
    setContentInsets(QMargins());
    // The note may have gone meanwhile (an undo, another window): look it up again.
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(view->noteId()) : nullptr;
    if (!note) {
        m_tempEditNote.clear();
        return;
    }
    setNoteTitle(text, note, view->subIndexOfNote());
}

bool DigestTableView::startEditAtPoint(QPointF listPoint)
{
    const TableIndex index = indexAt(viewport()->mapFrom(this, listPoint.toPoint()));
    auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(index));
    return cell && cell->startEditAtPoint(listPoint);
}

// ----- Storing -----

void DigestTableView::setNoteTitle(const AttributedString &typed, QlBookNote *note, int subIndex)
{
    // Stores one item, chosen by subIndex, and only for a note whose row is in m_infoLst. The
    // branches record what they did in opened, changed and removed; the end of the method goes by
    // these to measure the row, save and close the undo group. m_tempEditNote is cleared on every
    // way out.
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!note || !tool) {
        m_tempEditNote.clear();
        return;
    }
    const bool keepEmpty = m_host->displayMode() == 1 && m_host->sideNotesEditorOpen();
    const QString noteid = note->noteid();
    const QString topicid = note->topicid();
    const bool temp = !m_tempEditNote.isEmpty() && m_tempEditNote == noteid;
    AttributedString attr = typed;
    titleRemoveCarriageReturns(attr);
    const QString text = attr.string();
    // An emptied title can lead to removeEmptyNewNote, which works on the row lists, so this comes
    // before the row pointer is taken from m_noteMap.
    if (subIndex < 2 && text.trimmed().isEmpty() && temp)
        ensureRows();
    OutlineRow *row = m_noteMap.value(noteid);
    const bool shown = row && m_infoLst.contains(row);

    bool opened = false;
    bool changed = false;
    bool removed = false;
    // The step is taken out and reset to 0, so a later edit does not join it again. For a note
    // other than the one in m_tempEditNote, 0 is used.
    const quint64 madeStep = temp ? std::exchange(m_tempEditStep, 0) : 0;
    // The undo group is opened at the first real change, so an edit that changes nothing leaves no
    // undo step. opened then tells the end of the method whether there is a group to close.
    auto open = [&](quint64 joining = 0) {
        if (!opened)
            QlUndoManager::sharedInstanceWith(tool->managedObjectContext())
                ->beginUndoGroupJoining(joining, QStringLiteral("changeTitle"),
                                        {{QStringLiteral("noteid"), noteid},
                                         {QStringLiteral("topicid"), topicid}});
        opened = true;
    };
    const QString themeName = rowtheme::themeName();
    const bool gray = QlTheme::normalizedName(themeName) == QLatin1String("Gray");
    // In the gray theme, text in the normal colour is stored black.
    auto stored = [&](AttributedString s) {
        if (!gray)
            return s;
        for (const AttributeRun &run : s.runs()) {
            const QVariant fg = run.attributes.value(TextAttribute::ForegroundColor);
            if (!fg.isValid() || titleNormalColour(fg.value<QColor>()))
                s.addAttribute(TextAttribute::ForegroundColor, QColor(Qt::black), run.range);
        }
        return s;
    };

    if (shown && subIndex < 2) {
        const QString title = QlNoteMarkup::makeTitle(text);
        // A new note left without a title is removed, except in display mode 1 with the side notes
        // editor open, where keepEmpty holds and the note stays.
        if (title.isEmpty() && temp && !keepEmpty) {
            open();
            removeEmptyNewNote(row);
            // Keeps the end of the method from measuring a row that has left the lists and dating
            // a note that was deleted.
            removed = true;
        } else if (note->notetitle().isNull() || title != note->notetitle()) {
            // QString compares null and empty as equal, so the isNull test above is what lets an
            // empty title replace a null one. The mode is read before the setter runs, so the
            // choice below rests on the mode the note had until now.
            const bool autoTitle = note->autoTitleMode();
            open(madeStep);
            note->setNotetitle(title);
            if (autoTitle) {
                // In automatic mode the excerpt text follows the title, and the rich form is
                // emptied because it would still hold the former words.
                note->setHighlight_text(title);
                note->setHighlight_text_rtf(AttributedString());
            }
            titleCountTask(&QlCoachTaskManager::taskNoteTitleCount, &QlCoachTaskManager::setTaskNoteTitleCount,
                      QStringLiteral("NoteTitle"));
            titleCountTask(&QlCoachTaskManager::taskOutlineWriteCount,
                      &QlCoachTaskManager::setTaskOutlineWriteCount, QString());
            changed = true;
        }
    } else if (shown && subIndex == 2) {
        const QString markup = QlNoteMarkup::highlightTextFromAttributedText(attr);
        const TextRichness r = richnessOf(attr, m_editFontSize);
        const AttributedString rtf = r.excerptFormatting ? stored(attr) : AttributedString();
        const bool same = markup == note->highlight_text() && rtf == note->highlight_text_rtf();
        // An emptied excerpt is not stored; the note keeps its old text.
        if (!same && !markup.isEmpty()) {
            titleCountTask(&QlCoachTaskManager::taskOutlineWriteCount,
                      &QlCoachTaskManager::setTaskOutlineWriteCount, QString());
            open();
            note->setHighlight_text_title(markup);
            note->setHighlight_text_rtf(rtf);
            PDFPageView::updateTextCoordsOfNoteFromHighlightText(note, markup);
            note->setNote_date(QDateTime::currentDateTimeUtc());
            changed = true;
        }
    } else if (shown && subIndex >= 3) {
        QVariantList comments = note->notes();
        const int n = int(comments.size());
        const int k = subIndex - 3;
        // With n = 2, sub-indices 3 and 4 change an existing comment, 5 appends one, and 6 or more
        // store nothing. Appending an empty text is skipped as well.
        if (subIndex > n + 3) {
            changed = true; // nothing stored; the row is refreshed all the same
        } else if (!(text.isEmpty() && k == n)) {
            const TextRichness r = richnessOf(attr, m_editFontSize);
            // The entry starts as plain text and is replaced when the text is rich. rtfData stays
            // empty for plain text, so a comment that has lost its formatting differs from the
            // stored one below and is written even if its words are the same.
            QVariantMap entry{{QStringLiteral("text"), text}, {QStringLiteral("type"), QStringLiteral("TextNote")}};
            QByteArray rtfData;
            if (r.rich) {
                const AttributedString keep = stored(attr);
                rtfData = Rtf::write(keep);
                entry = {{QStringLiteral("text"), text},
                         {QStringLiteral("type"), QStringLiteral("HtmlNote")},
                         {QStringLiteral("html"), toHtml(keep)},
                         {QStringLiteral("htmlSize"), QSizeF(0, 0)},
                         {QStringLiteral("rtf"), rtfData}};
            }
            bool edited = false;
            QString linked;
            QString linkedText;
            if (k == n) {
                const QString author = QlAppServices::instance().authorOfEdit(note);
                if (!author.isEmpty())
                    entry.insert(QStringLiteral("author"), author);
                comments.append(entry);
                titleCountTask(&QlCoachTaskManager::taskNoteCommentCount,
                          &QlCoachTaskManager::setTaskNoteCommentCount, QString());
                edited = true;
            } else {
                const QVariantMap old = comments.at(k).toMap();
                const QString type = old.value(QStringLiteral("type")).toString();
                if (type == QLatin1String("LinkNote")) {
                    // A link note keeps its quote as marks, like an excerpt, and carries RTF only
                    // when the marks do not suffice. Its other keys stay as they were. The linked
                    // note's id and the new text are set aside here and applied below, inside the
                    // undo group.
                    const QString quoted = QlNoteMarkup::highlightTextFromAttributedText(attr);
                    const QByteArray rtf = r.richBeyondEmphasis ? rtfData : QByteArray();
                    if (quoted != old.value(QStringLiteral("q_htext")).toString() ||
                        rtf != old.value(QStringLiteral("rtf")).toByteArray()) {
                        QVariantMap copy = old;
                        copy.insert(QStringLiteral("q_htext"), quoted);
                        if (rtf.isEmpty())
                            copy.remove(QStringLiteral("rtf"));
                        else
                            copy.insert(QStringLiteral("rtf"), rtf);
                        comments[k] = copy;
                        linked = old.value(QStringLiteral("noteid")).toString();
                        linkedText = quoted;
                        edited = true;
                    }
                } else if (!text.isEmpty() || r.rich) {
                    if (text != old.value(QStringLiteral("text")).toString() ||
                        rtfData != old.value(QStringLiteral("rtf")).toByteArray()) {
                        // Keys the editor does not set (author, question index) stay.
                        QVariantMap merged = old;
                        // The old rich keys are taken out first: a plain entry does not contain
                        // them, so inserting it alone would leave them behind with the former
                        // formatting.
                        for (const char *key : {"html", "htmlSize", "rtf"})
                            merged.remove(QLatin1String(key));
                        for (auto it = entry.cbegin(); it != entry.cend(); ++it)
                            merged.insert(it.key(), it.value());
                        comments[k] = merged;
                        edited = true;
                    }
                } else {
                    comments.removeAt(k);
                    edited = true;
                }
            }
            if (edited) {
                titleCountTask(&QlCoachTaskManager::taskOutlineWriteCount,
                          &QlCoachTaskManager::setTaskOutlineWriteCount, QString());
                QlTopic *topic = tool->getTopicFromId(topicid);
                // The topic's tag count and the note's tags are taken before the comments are set,
                // because the test below compares them with the state afterwards. A count going
                // from 3 to 4 means a tag new to the notebook.
                const qsizetype tagsBefore = topic ? topic->hashtags().size() : 0;
                const QStringList noteTagsBefore = note->hashtags();
                open();
                note->setNotesAndUpdateMediaList(comments);
                note->setNote_date(QDateTime::currentDateTimeUtc());
                // The linked note receives the same text as the quote, in the same undo group, so
                // that the two stay alike and are undone together.
                if (QlBookNote *target = linked.isEmpty() ? nullptr : tool->getNoteFromId(linked)) {
                    target->setHighlight_text_title(linkedText);
                    target->setHighlight_text_rtf(r.richBeyondEmphasis ? stored(attr) : AttributedString());
                    target->setNote_date(QDateTime::currentDateTimeUtc());
                    PDFPageView::updateTextCoordsOfNoteFromHighlightText(target, linkedText);
                }
                // A tag new to the notebook, or one taken off the note: the list follows.
                if (topic && (topic->hashtags().size() > tagsBefore
                              || note->tookHashtagOff(noteTagsBefore))) {
                    tool->clearHashtagsOfTopic(topicid);
                    tool->savedb();
                    DelayedCall::perform(this, QStringLiteral("UpdateHashtags"), 2000,
                                         [this] { postTitle(QStringLiteral("UpdateHashtags"), this); });
                }
                changed = true;
            }
        }
    }
    if (changed && !removed && row) {
        measureRow(row, note);
        // The height follows the fold scale: 0.5 gives minHeight and 1.5 gives maxHeight. With
        // heights of 40 and 100, a scale of 1.0 gives 40 + 60 * 0.5 = 70.
        row->currHeight = row->minHeight + (row->maxHeight - row->minHeight) * (m_foldScale - 0.5);
        const int r = int(m_infoLst.indexOf(row));
        if (r >= 0)
            reloadRows({TableIndex{0, r}});
        note->setNote_date(QDateTime::currentDateTimeUtc());
        tool->setTopicDirty(topicid);
        tool->savedb();
        postTitle(QStringLiteral("RefreshAfterDBChange"), this,
             {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
    }
    // Closed after the date, the dirty mark and the save above, so that these fall within the
    // group.
    if (opened)
        tool->endUndoGroup();
    m_tempEditNote.clear();
}

void DigestTableView::removeEmptyNewNote(OutlineRow *row)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!row || !tool)
        return;
    // The sub-tree is the run of rows after b that are deeper than row. With row at level 1
    // followed by levels 2, 3 and 1, the first two become 1 and 2, and the last ends the loop.
    // Only the direct child gets the new parent; the deeper one keeps its own.
    const int b = indexInBackArray(row);
    OutlineRow *parent = row->parentNote;
    // Its sub-tree moves up one level; its children go to its parent.
    for (int k = b + 1; b >= 0 && k < m_infoLstBack.size() && m_infoLstBack.at(k)->level > row->level; ++k) {
        OutlineRow *x = m_infoLstBack.at(k);
        if (x->level == row->level + 1)
            x->parentNote = parent;
        x->level -= 1;
    }
    m_infoLstBack.removeAll(row);
    m_infoLst.removeAll(row);
    m_noteMap.remove(row->noteid);
    // The id is copied and the row's note pointer cleared before the note is deleted, so the row
    // does not point at a deleted note.
    const QString noteid = row->noteid;
    row->note = nullptr;
    tool->deleteBookNote(noteid);
    if (!m_sectionLst.isEmpty())
        m_sectionLst.first().count = int(m_infoLst.size());
    reloadData();
    // The children have moved into another list, which must be marked before updateDirty runs: the
    // parent row's, or the topic's own when the removed row was at the top.
    if (parent)
        parent->dirty = true;
    else
        topicLinksDirty = true;
    updateDirty();
    tool->savedb();
    postTitle(QStringLiteral("RefreshAfterDBChange"), this,
         {{QStringLiteral("topicid"), currTopic}, {QStringLiteral("norefreshhighlights"), true}});
}

// ----- Moving between items -----

void DigestTableView::editNeighbourItem(bool next)
{
    // Moves the editor to the next or previous item. It stays within the note only when there is
    // such an item and the fold scale is above 1; otherwise it goes to the neighbouring row. A
    // note without any content keeps its editor open.
    NoteTitleEditView *view = m_titleEditingView;
    if (!view)
        return;
    QlBookNote *note = view->note();
    if (!note)
        return;
    const bool hasContent = !note->notetitle().isEmpty() || !note->mindlinks().isEmpty() ||
                            !note->notes().isEmpty() || !note->highlight_text().isEmpty() ||
                            !note->highlight_pic().isEmpty();
    if (!hasContent)
        return;
    qint64 item = -1;
    qint64 end = 0;
    if (next) {
        item = note->nextEditableSubIndex(m_currentSelectSubIndex);
        // The emptied comment goes with the save: the next one moves up into its place.
        if (item >= 0 && m_currentSelectSubIndex > 2 &&
            view->textView()->toPlainText().isEmpty())
            item -= 1;
    } else {
        item = note->prevEditableSubIndexEndIndex(m_currentSelectSubIndex, &end);
    }
    // The id is kept because ending the editor stores its text, which can reload or remove rows.
    // The delayed call finds the row again by id and gives up if it is gone.
    const QString noteid = note->noteid();
    if (item > 0 && m_foldScale > 1) {
        view->endEditing();
        lockKeys();
        DelayedCall::perform(this, QStringLiteral("editNeighbourItem"), 100, [this, noteid, item, end, next] {
            OutlineRow *row = m_noteMap.value(noteid);
            if (!row || !row->note)
                return;
            const int r = int(m_infoLst.indexOf(row));
            if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow({0, r})))
                cell->setEditTarget(int(item), next ? 0 : int(end));
            beginEditNote(row->note);
        });
        return;
    }
    const int r = shownRowOf(noteid);
    const int other = next ? r + 1 : r - 1;
    // On the first or last row there is no neighbour, and the method returns before the editor is
    // ended.
    if (r < 0 || other < 0 || other >= m_infoLst.size())
        return;
    OutlineRow *target = m_infoLst.at(other);
    if (!target->note)
        return;
    const QString targetId = target->noteid;
    view->endEditing();
    scrollToRow({0, other}, ScrollPosition::None, false);
    lockKeys();
    DelayedCall::perform(this, QStringLiteral("editNeighbourItem"), 100, [this, targetId, next] {
        OutlineRow *row = m_noteMap.value(targetId);
        if (!row || !row->note)
            return;
        const int r = int(m_infoLst.indexOf(row));
        auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow({0, r}));
        // Going forward starts at the title, going back at the slot after the last comment: two
        // comments give 2 + 3 = 5. At a fold scale of 1 or less no target is set.
        if (cell && m_foldScale > 1)
            cell->setEditTarget(next ? 1 : int(row->note->notes().size()) + 3, 0);
        beginEditNote(row->note);
    });
}

void DigestTableView::lockKeys()
{
    // Holds back key processing while one editor has closed and the next is due to open; the
    // release uses the same 100 delay as the calls that reopen the editor. The services are
    // fetched again then, as the instance may be gone by that time.
    OutlineWindowServices *services = OutlineWindowServices::instance();
    if (!services)
        return;
    services->setLockKeyprocess(this, true, 0);
    DelayedCall::perform(this, QStringLiteral("unlockKeys"), 100, [this] {
        if (OutlineWindowServices *s = OutlineWindowServices::instance())
            s->setLockKeyprocess(this, false, 0.4);
    });
}
