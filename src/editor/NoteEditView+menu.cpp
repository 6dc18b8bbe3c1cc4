// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's note commands and the more menu that offers them: copying links,
// references and notes, pasting, removing the excerpt, unmerging, deleting, comment reordering
// and question editing, and going to the note's document or mind map.
#include "NoteEditView.h"

#include "EditorImages.h"
#include "EditorUndoNames.h"
#include "NoteEditViewHost.h"
#include "NotePasteboard.h"
#include "NotePopoverEditor.h"

#include <app/AppDelegate.h>
#include <app/HostDragDrop.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlNoteExport.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace {

// Builds the more menu as a flat list of row maps, ties each row's selector to a method of the
// editor, and runs the chosen command on one of the card's notes. moreMenuRows picks the rows from
// study mode, editability, clipboard and section, and moreMenu presents them, keeping the popover
// in m_popover and the button in m_moreSender for the commands that run later. Commands that
// change a note close the menu, resolve the note through commandTarget, and post a notification so
// that other views follow. Reordering and question editing share the single-task state, which
// hides the other tools until it is switched off. The review comment panel at the end mirrors
// m_commentText in both directions.
enum class RowLook { Tinted, Named, Small };

// A row's picture: the named image in the tint colour, the bare name for the menu to resolve,
// or the named image scaled to 22 × 22 as it is.
QVariant rowImage(const char *name, RowLook look)
{
    const QString n = QString::fromLatin1(name);
    // Named rows, rows without a picture and, below, names that load no image hand over the plain
    // string, so the menu gets a value in every case.
    if (look == RowLook::Named || n.isEmpty())
        return n;
    const QImage image = EditorImages::named(n);
    if (image.isNull())
        return n;
    // The target is in device pixels: at a ratio of 2 it is 44 × 44, and a 100 × 50 picture
    // becomes 44 × 22 because the aspect ratio is kept.
    if (look == RowLook::Small)
        return image.scaled(QSize(22, 22) * image.devicePixelRatio(), Qt::KeepAspectRatio,
                            Qt::SmoothTransformation);
    return ButtonLooks::tintImage(image);
}

// The selector and the object together let the menu find the function stored by
// registerMenuCommands, so the command text must match a registered name to the letter, colon
// included.
QVariantMap row(NoteEditView *editor, const char *titleKey, const char *image, const char *command,
                const QVariant &param = {}, bool disabled = false, RowLook look = RowLook::Tinted)
{
    QVariantMap r{{QStringLiteral("title"), NoteEditView::localized(titleKey)},
                  {QStringLiteral("object"), QlMenuCommands::object(editor)},
                  {QStringLiteral("selector"), QlMenuCommands::boxedSelector(QString::fromLatin1(command))},
                  {QStringLiteral("image"), rowImage(image, look)},
                  {QStringLiteral("imageName"), QString::fromLatin1(image)}};
    // The key is left out when no param is given, and commandTarget then chooses the note itself.
    // A section number of 0 is still a valid QVariant and is carried.
    if (param.isValid())
        r.insert(QStringLiteral("param"), param);
    if (disabled)
        r.insert(QStringLiteral("disabled"), 1);
    return r;
}

// Describes a run of rows in the flat list: offset is the index of its first row, so rows must not
// be inserted before it once the section is recorded.
QVariantMap section(const char *titleKey, qsizetype offset, qsizetype count)
{
    return {{QStringLiteral("title"), NoteEditView::localized(titleKey)},
            {QStringLiteral("offset"), int(offset)},
            {QStringLiteral("count"), int(count)}};
}

} // namespace

// Finds the note a command works on. A param that converts to int names a section of the card;
// without one, last chooses between the card's last and first note. The result is null when there
// is no card or it has no notes, so callers test it.
QlBookNote *NoteEditView::commandTarget(const QVariant &param, bool last) const
{
    if (!m_noteEditor || m_noteEditor->notes().isEmpty())
        return nullptr;
    // A row that sends 0 reaches noteForSection(0), while a row without a param falls through to
    // the line below.
    if (param.isValid() && param.canConvert<int>())
        return m_noteEditor->noteForSection(param.toInt());
    return last ? m_noteEditor->lastNote() : m_noteEditor->notes().first();
}

void NoteEditView::registerMenuCommands()
{
    using Fn = void (NoteEditView::*)(const QVariant &);
    // These methods take the row's param and close the menu themselves. The add commands
    // registered further down close it in their lambda, before the editor method runs.
    const QList<QPair<const char *, Fn>> commands = {
        {"copyUrl:", &NoteEditView::copyUrl},
        {"copyLink:", &NoteEditView::copyLink},
        {"copyReference:", &NoteEditView::copyReference},
        {"paste:", &NoteEditView::paste},
        {"removeHighlight:", &NoteEditView::removeHighlight},
        {"unmerge:", &NoteEditView::unmerge},
        {"deleteNote:", &NoteEditView::deleteNote},
    };
    for (const auto &[name, fn] : commands)
        QlMenuCommands::registerCommand(this, QString::fromLatin1(name),
                                        [this, fn](const QVariant &arg) { (this->*fn)(arg); });
    QlMenuCommands::registerCommand(this, QStringLiteral("questionSetting:"),
                                    [this](const QVariant &) { editQuestion(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("reorder:"),
                                    [this](const QVariant &) { reorder(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("addExtension:"),
                                    [this](const QVariant &tag) { dismissMenu(); addExtension(tag.toString()); });
    // m_moreSender is read when the row is chosen, not when the command is registered, so the call
    // gets the button of the latest menu.
    QlMenuCommands::registerCommand(this, QStringLiteral("addAudio:"),
                                    [this](const QVariant &) { dismissMenu(); addAudio(m_moreSender); });
    QlMenuCommands::registerCommand(this, QStringLiteral("addImage:"),
                                    [this](const QVariant &) { dismissMenu(); addImage(m_moreSender); });
    QlMenuCommands::registerCommand(this, QStringLiteral("addIdeaBox:"),
                                    [this](const QVariant &) { dismissMenu(); addIdeaBox(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("addEvernote:"),
                                    [this](const QVariant &) { dismissMenu(); addEvernote(m_moreSender); });
    QlMenuCommands::registerCommand(this, QStringLiteral("changeTag:"),
                                    [this](const QVariant &) { changeTag(); });
    connect(m_moreButton, &QAbstractButton::clicked, this, [this] { moreMenu(m_moreButton); });
    connect(m_cardEditButton, &QAbstractButton::clicked, this, [this] { moreMenu(m_cardEditButton); });
    connect(m_tagButton, &QAbstractButton::clicked, this, [this] { changeTag(); });
    // The toolbar's pencil starts drawing on the card, as the more menu's row does.
    connect(m_paintButton, &QAbstractButton::clicked, this, [this] { addPaint(m_paintButton); });
    connect(m_questionButton, &QAbstractButton::clicked, this, [this] { editQuestion(); });
    connect(m_cardCommentButton, &QAbstractButton::clicked, this, [this] { commentCards(); });
    // The reorder button may not exist. In study modes up to 2 the more menu then offers the
    // reorder row in its place.
    if (m_reorderButton)
        connect(m_reorderButton, &QAbstractButton::clicked, this, [this] { reorder(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("addPaint:"),
                                    [this](const QVariant &) { addPaint(m_moreSender); });
}

// Builds the rows for section s, which most of the note rows pass on as their param so that the
// command finds the same section again. Rows are appended in display order and sections are
// recorded by index, so moving a block also moves it between sections. Only study mode 3 produces
// sections.
QVariantList NoteEditView::moreMenuRows(int s, QVariantList *sections) const
{
    // The row maps hold the editor as a non-const target for the commands; building the list sets
    // no member.
    auto *self = const_cast<NoteEditView *>(this);
    QlBookNote *last = lastNote();
    QlBookNote *first = firstNote();
    // editable decides whether the rows that strip, unmerge or delete a note appear at all;
    // canEdit leaves a row in the list but marks it disabled.
    const bool editable = m_services->isNoteEditable(last);
    const bool canEdit = m_services->isNoteEditable(nullptr);
    const int mode = studyMode();
    const bool exercise = mode == 3;
    QVariantList rows;
    QVariantList secs;

    if (exercise) {
        rows << row(self, "Edit Question", "choose", "questionSetting:", {}, !canEdit);
        secs << section("Question", 0, rows.size());
    }
    // Taken after the question row, so in study mode 3 the answer section begins at offset 1.
    const qsizetype answerStart = rows.size();
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        for (const QString &tag : app->registeredHtmlCommentTags()) {
            const AppDelegate::HtmlCommentEditor *e = app->htmlCommentEditor(tag);
            const QString title = e ? e->description.value(QStringLiteral("title")).toString() : QString();
            // An add-on without a title, or a tag without a registered editor, gets no row.
            if (title.isEmpty())
                continue;
            // Title and picture are left empty here and replaced below with the add-on's own. The
            // tag travels as the param, which the addExtension: command reads back as a string.
            QVariantMap r = row(self, "", "", "addExtension:", tag, !canEdit);
            r.insert(QStringLiteral("title"), title);
            // The add-on's own picture, tinted when it is one.
            const QVariant image = e->description.value(QStringLiteral("image"));
            r.insert(QStringLiteral("image"), image.typeId() == QMetaType::QImage
                                                  ? QVariant(ButtonLooks::tintImage(image.value<QImage>()))
                                                  : image);
            rows << r;
        }
    }
    // Reordering needs something to order, so the row is disabled when the last note's own notes()
    // list is empty. refreshEditable applies the same test to the toolbar button.
    if (exercise || (mode <= 2 && !m_reorderButton))
        rows << row(self, "Edit comments", "drag_reorder", "reorder:", {},
                    !canEdit || !last || last->notes().isEmpty());
    if (exercise) {
        rows << row(self, "PenComment", "sketch", "addPaint:", {}, !canEdit, RowLook::Named);
        rows << row(self, "AudioComment", "audio", "addAudio:", {}, !canEdit, RowLook::Named);
        rows << row(self, "PhotoComment", "photo", "addImage:", {}, !canEdit, RowLook::Named);
        rows << row(self, "ChangeCommentTag", "tag", "changeTag:", {}, !canEdit, RowLook::Named);
    }
    if (mode == 2 && first && !first->hidden())
        rows << row(self, "Draft", "mindmap", "addIdeaBox:", s, !canEdit, RowLook::Small);
    rows << row(self, "EvernoteComment", "evernote64", "addEvernote:", s, !canEdit, RowLook::Small);
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is examined while the rows are built, so a later change to it shows only when
    // the menu is opened again.
    if (clipboard && NotePasteboard::canPaste(clipboard->mimeData()))
        rows << row(self, "PasteHighlight", "paste", "paste:", s, !canEdit);
    // Either a picture or a text counts as an excerpt; with neither there is nothing to remove and
    // the row is left out.
    const bool hasExcerpt = last
                            && (!last->highlight_pic().isEmpty()
                                || !last->highlight_text().isEmpty());
    if (editable && mode <= 2 && hasExcerpt)
        rows << row(self, "Remove highlight", "eraser", "removeHighlight:", {}, !canEdit);
    if (editable && mode <= 2 && last && last->hasMerged())
        rows << row(self, "Unmerge highlights", "unmerge50", "unmerge:", {}, !canEdit);
    // With two titled add-ons and nothing to paste, the rows are the question at 0, the add-ons at
    // 1 and 2, reorder at 3, four comment rows at 4 to 7 and Evernote at 8. That gives offset 1
    // and count 8.
    if (exercise)
        secs << section("Answer", answerStart, rows.size() - answerStart);
    const qsizetype otherStart = rows.size();
    // Sends section 0 explicitly, whereas the row for the other modes sends no param and leaves
    // the choice to deleteNote, which takes the first note.
    if (editable && exercise && s == 0)
        rows << row(self, "Delete card", "trash", "deleteNote:", 0, !canEdit);
    if (editable && mode <= 2)
        rows << row(self, "DeleteHighlight", "trash", "deleteNote:", {}, !canEdit);
    // In study mode 3 these two rows belong to section 1 only; in modes up to 2 they appear for
    // whatever section is given.
    if (mode <= 2 || s == 1) {
        rows << row(self, "CopyLink", "copyclipboard", "copyLink:", s);
        rows << row(self, "CopyReference", "reference", "copyReference:", s);
    }
    rows << row(self, exercise && s == 0 ? "CopyCardUrl" : "CopyUrl", "copyurl", "copyUrl:", s);
    // Continuing the example, section 0 of an editable card adds delete and copy URL, so this
    // section has offset 9 and count 2.
    if (exercise)
        secs << section("Other", otherStart, rows.size() - otherStart);
    if (sections)
        *sections = secs;
    return rows;
}

// Opens the menu for section s next to sender. A sender that is not a button still serves as the
// anchor below, but is not remembered for later commands.
void NoteEditView::moreMenu(QObject *sender, int s)
{
    m_moreSender = qobject_cast<QAbstractButton *>(sender) ? sender : nullptr;
    // Comment editing ends before the rows are built, because they are chosen by the state of the
    // notes.
    if (m_commentController)
        endNoteEditMode(true);
    QVariantList sections;
    const QVariantList rows = moreMenuRows(s, &sections);

    // The earlier popover must go before m_popover is overwritten below, or dismissMenu could no
    // longer reach it.
    dismissMenu();
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(40);
    menu->setCommandTable(rows);
    menu->setSections(sections);
    menu->view()->setAccessibleName(localized("More"));
    auto *popover = new QlUIPopoverController(menu, 0, this);
    // The popover owns the menu, so deleting the popover in dismissMenu frees both.
    menu->setParent(popover);
    m_popover = popover;
    const QRect anchor = QlUIPopoverController::anchorRect(sender, this);
    // Without a rectangle to point at, the popover is asked to appear as a dialog.
    if (anchor.isEmpty())
        popover->setPreferDialogPresent(true);
    // Allows 40 for each row, matching setRowHeight above, and 30 for each section title: 11 rows
    // in 3 sections give 440 + 90 = 530.
    popover->setPopoverPreferContentSize(
        QSize(280, int(40 * rows.size() + 30 * sections.size())));
    popover->presentPopoverFromRect(anchor, this, PopoverArrow::Up | PopoverArrow::Down, true);
}

QlUIPopoverController *NoteEditView::menuPopover() const
{
    return m_popover;
}

// Closes the menu if one is open and does nothing otherwise, so commands can call it whether they
// came from the menu or from a toolbar button.
void NoteEditView::dismissMenu()
{
    if (QlUIPopoverController *p = m_popover) {
        // Cleared before the dismissal, so code that runs during it finds no open menu. Deletion
        // waits for the event loop because a command can get here while the menu is still handling
        // the chosen row.
        m_popover = nullptr;
        p->dismissPopoverAnimated(false);
        p->deleteLater();
    }
}

// ----- Copying and pasting -----

void NoteEditView::copyFinished(const QString &message)
{
    postHud(message);
}

// Without a param this takes the card's first note, whereas copyLink, copyReference and cutNote
// take the last one.
void NoteEditView::copyUrl(const QVariant &param)
{
    dismissMenu();
    // The clipboard takes ownership of the new mime data, so nothing here deletes it. A note
    // without an id is not put on the clipboard.
    if (QlBookNote *note = commandTarget(param, false); note && !note->noteid().isEmpty())
        QGuiApplication::clipboard()->setMimeData(new QlPasteboardItems({note->pasteboardItemUrl()}));
    copyFinished(localized("LinkCopyied"));
}

void NoteEditView::copyLink(const QVariant &param)
{
    dismissMenu();
    // Copying goes through the shared popover editor rather than writing to the clipboard here.
    if (QlBookNote *note = commandTarget(param, true); note && !note->noteid().isEmpty())
        NotePopoverEditor::sharedInstance()->copyHighlight(note);
    copyFinished(localized("CopyNoteMsg").arg(1));
}

void NoteEditView::copyReference(const QVariant &param)
{
    dismissMenu();
    if (QlBookNote *note = commandTarget(param, true); note && !note->noteid().isEmpty())
        QGuiApplication::clipboard()->setMimeData(new QlPasteboardItems({note->pasteboardItemForRef()}));
    copyFinished(localized("RefNoteMsg").arg(1));
}

// Only places the cut form of the note on the clipboard; the note itself is not changed or removed
// by this method.
void NoteEditView::cutNote(const QVariant &param)
{
    dismissMenu();
    if (QlBookNote *note = commandTarget(param, true); note && !note->noteid().isEmpty())
        QGuiApplication::clipboard()->setMimeData(new QlPasteboardItems({note->pasteboardItemForCut()}));
    copyFinished(localized("NoteCut"));
}

void NoteEditView::paste(const QVariant &param)
{
    dismissMenu();
    // Focus is dropped only when it lies inside this editor, so a text field elsewhere in the
    // application keeps it.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    QlBookNote *note = commandTarget(param, true);
    if (!note)
        return;
    // The id is kept instead of the pointer, since the paste runs later and the record may be gone
    // by then; the lookup below finds it afresh or skips the paste.
    const QString id = note->noteid();
    // After the text view's resignation has finished.
    DelayedCall::perform(this, QStringLiteral("paste"), 0, [this, id] {
        // pasteHighlight answers with the reason for a refusal, and an empty string means there is
        // nothing to report.
        if (QlBookNote *n = m_services->modelTool()->getNoteFromId(id))
            if (const QString refusal = NotePopoverEditor::sharedInstance()->pasteHighlight(n);
                !refusal.isEmpty())
                postHud(refusal);
    });
}

// ----- Excerpt, merged notes, deleting -----

void NoteEditView::removeHighlight(const QVariant &param)
{
    dismissMenu();
    QlBookNote *note = commandTarget(param, true);
    if (!note)
        return;
    // Copied first, because the undo group, the dirty mark and the notification all refer to the
    // same topic.
    const QString topic = note->topicid();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // Everything up to endUndoGroup forms one undo step, so the cleared fields and the new note
    // date belong together. An early return added in between would leave the group open.
    undo->beginUndoGroup(EditorUndoNames::changeHighlightRange,
                         {{QStringLiteral("topicid"), topic}, {QStringLiteral("noteid"), note->noteid()}});
    // Excerpt, positions and pages are cleared as a set by storing an invalid QVariant under each
    // key; leaving one out would keep a position for an excerpt that no longer exists.
    for (const char *key : {"highlight_pic", "highlight_text", "highlights", "startpos", "endpos",
                            "startpage", "endpage", "userData"})
        note->setValueForKey(QString::fromLatin1(key), QVariant());
    note->setNote_date(QDateTime::currentDateTimeUtc());
    m_services->modelTool()->setTopicDirty(topic);
    undo->endUndoGroup();
    // The card shown here is refreshed directly; the notification carries the topic id for whoever
    // else displays it.
    if (m_noteEditor)
        m_noteEditor->refresh();
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic}});
}

// Splits all merged links off the target note as one undo step, then marks the topic dirty and
// announces the change.
void NoteEditView::unmerge(const QVariant &param)
{
    dismissMenu();
    QlBookNote *note = commandTarget(param, true);
    if (!note)
        return;
    const QString topic = note->topicid();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(EditorUndoNames::unmergeNote,
                         {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), topic}});
    note->unmergeAllNoteLinks();
    undo->endUndoGroup();
    m_services->modelTool()->setTopicDirty(topic);
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic}});
}

// Everything needed afterwards is gathered before the deletion: the neighbour to show and the
// topic to refresh, both as strings, so no pointer to a note is used once the target is gone.
void NoteEditView::deleteNote(const QVariant &param)
{
    dismissMenu();
    const int n = int(m_noteInfoLst.size());
    const int i = m_noteInfoIndex;
    QlBookNote *neighbour = nullptr;
    // The following note is preferred, then the previous one. Of 5 notes, index 1 leads to 2 and
    // the last index, 4, leads to 3; a single note has no neighbour and nothing is scrolled to.
    if (n - 1 > i)
        neighbour = m_noteInfoLst.at(i + 1).note;
    else if (i >= 1)
        neighbour = m_noteInfoLst.at(i - 1).note;
    const QString neighbourId = neighbour ? neighbour->noteid() : QString();
    QlBookNote *first = firstNote();
    const QString topic = first ? first->topicid() : QString();
    QlBookNote *target = commandTarget(param, false);
    if (!target || target->noteid().isEmpty())
        return;
    // To the trash, with undo; no confirmation.
    m_services->modelTool()->deleteBookNoteClearTopicHashtags(target->noteid(), true);
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic}});
    post(QStringLiteral("CancelEditNote"));
    // scrollToNote looks the id up again and does nothing to the strip if the list no longer holds
    // it.
    if (!neighbourId.isEmpty())
        scrollToNote(neighbourId);
}

// ----- Hashtags, reordering, question editing -----

void NoteEditView::changeTag()
{
    // An open comment editor is ended first, since the tags are then edited on the same note from
    // outside this editor.
    if (m_commentController)
        endNoteEditMode(true);
    dismissMenu();
    // The hashtag popover belongs to the document pane, which opens it over the button for the
    // editor's last note.
    QlBookNote *note = lastNote();
    if (!note) {
        postHud(localized("HashtagsNotAvailable"));
        return;
    }
    post(QStringLiteral("EditTagOfNote"), {{QStringLiteral("note"), QVariant::fromValue(note)},
                                           {QStringLiteral("sender"), QVariant::fromValue<QObject *>(m_tagButton)}});
}

// Switching on hides the visible tools and remembers exactly those; switching off shows them
// again. Tools that were hidden for another reason are not in the list and so do not appear by
// mistake.
void NoteEditView::setSingleTask(bool on)
{
    // One task at a time: the other tools step aside until Done.
    m_singleTask = on;
    if (on) {
        m_singleTaskHidden.clear();
        for (QWidget *w : std::initializer_list<QWidget *>{
                 m_paintButton, m_tagButton, m_imageButton, m_audioButton, m_moreButton,
                 m_questionButton, m_reorderButton, m_cardMode, m_cardEditButton})
            if (w && !w->isHidden()) {
                m_singleTaskHidden << w;
                w->hide();
            }
    } else {
        // The list holds QPointers, so a button destroyed during the task is skipped.
        for (const QPointer<QWidget> &w : std::as_const(m_singleTaskHidden))
            if (w)
                w->show();
        m_singleTaskHidden.clear();
    }
    m_doneButton->setVisible(on);
    // The toolbar is shown throughout a task, even in study mode 3, where it is hidden otherwise.
    m_toolbarView->setHidden(on ? false : studyMode() == 3);
}

// Sets a tool's visibility with regard to a running task. During one the button stays hidden and
// the wish is only noted in m_singleTaskHidden, to be honoured when the task ends. A null button
// is accepted, as the reorder button may be missing.
void NoteEditView::setToolbarButtonVisible(QWidget *button, bool visible)
{
    if (!button)
        return;
    if (!m_singleTask) {
        button->setVisible(visible);
        return;
    }
    // Removed first so that repeated calls do not list the button twice, and so that a wish for
    // hidden cancels an earlier wish for visible.
    m_singleTaskHidden.removeAll(button);
    if (visible)
        m_singleTaskHidden << button;
    button->hide();
}

void NoteEditView::reorder()
{
    // Drawing is finished first, so the card does not draw and reorder at the same time.
    if (m_paintActive)
        done();
    dismissMenu();
    if (!m_noteEditor)
        return;
    m_noteEditor->setReorderEditing(true);
    setSingleTask(true);
}

void NoteEditView::doneReorder()
{
    if (m_noteEditor)
        m_noteEditor->setReorderEditing(false);
    // Ends the task before refreshEditable runs, so that method sets the buttons directly instead
    // of adding to the list of hidden tools.
    setSingleTask(false);
    refreshEditable();
}

void NoteEditView::editQuestion()
{
    if (m_paintActive)
        done();
    dismissMenu();
    if (!m_noteEditor)
        return;
    m_noteEditor->setQuestionEditing(true);
    setSingleTask(true);
}

void NoteEditView::doneEditQuestion()
{
    if (m_noteEditor)
        m_noteEditor->setQuestionEditing(false);
    setSingleTask(false);
}

// Starts or finishes question editing on request for a card. A null card means the one on show;
// another card is refused with false, because only the current card can be in this mode.
bool NoteEditView::editQuestion(NoteCardView *card, bool finish)
{
    if (!m_noteEditor || (card && card != m_noteEditor))
        return false;
    if (finish)
        doneEditQuestion();
    else
        editQuestion();
    return true;
}

// ----- Going elsewhere -----

void NoteEditView::read()
{
    dismissMenu();
    QlBookNote *target = lastNote();
    m_services->setReviewingNote(firstNote());
    if (!target)
        return;
    // Both maps are filled now with plain values, so the deferred call below needs neither the
    // note nor this editor.
    const QVariantMap topicInfo{{QStringLiteral("topicid"), target->topicid()},
                                {QStringLiteral("bookmd5"), target->bookmd5()},
                                {QStringLiteral("sync"), true}};
    const QVariantMap noteInfo{{QStringLiteral("noteid"), target->noteid()},
                               {QStringLiteral("topicid"), target->topicid()},
                               {QStringLiteral("noselect"), false},
                               {QStringLiteral("focus"), true}};
    // Copied into a local so that the lambda captures the host and not this, which closeNoteEdit
    // may end before the lambda runs.
    NoteEditViewHost *services = m_services;
    QPointer<QWidget> win = window();
    // The document opens for the editor's window, which outlives the editor a review closes.
    auto open = [services, win, topicInfo, noteInfo] {
        // The order matters: return to the root view, select the first context, switch the topic,
        // and only then open the note inside that topic.
        services->goRoot(true);
        services->setContextIndex(0);
        NotificationCenter *center = NotificationCenter::defaultCenter();
        center->postNotificationName(QStringLiteral("ChangeCurrentTopic"), win.data(), topicInfo);
        center->postNotificationName(QStringLiteral("OpenBookDigestView"), win.data(), noteInfo);
    };
    if (column()->reviewMode() == 0) {
        open();
        return;
    }
    // Without a board that ends reviews, the editor ends it by closing.
    if (!m_services->stopCards())
        closeNoteEdit();
    // The review is allowed to finish closing before the document opens on the next pass of the
    // event loop. With the window as context the call is dropped if the window is destroyed; qApp
    // stands in when there was no window.
    QTimer::singleShot(0, win ? static_cast<QObject *>(win.data()) : qApp, open);
}

void NoteEditView::goMindMap()
{
    dismissMenu();
    QlBookNote *note = lastNote();
    m_services->setReviewingNote(firstNote());
    // A note that belongs to a group is replaced by the group's note. If that one cannot be found,
    // nothing is posted.
    if (note && !note->groupnoteid().isEmpty())
        note = m_services->modelTool()->getNoteFromId(note->groupnoteid());
    if (!note)
        return;
    post(QStringLiteral("SwitchMindMapContext"),
         {{QStringLiteral("note"), QVariant::fromValue(note->objectId())},
          {QStringLiteral("noteid"), note->noteid()}});
}

// ----- Actions no control is bound to -----

QVariantList NoteEditView::cardNoteList() const
{
    QVariantList list;
    if (m_noteEditor)
        for (QlBookNote *n : m_noteEditor->notes())
            list << QVariant::fromValue(n->objectId());
    return list;
}

QStringList NoteEditView::cardNoteIds() const
{
    QStringList ids;
    if (m_noteEditor)
        for (QlBookNote *n : m_noteEditor->notes())
            ids << n->noteid();
    return ids;
}

void NoteEditView::share()
{
    post(QStringLiteral("NewForumCommentFromStream"),
         {{QStringLiteral("notes"), cardNoteList()}, {QStringLiteral("noteids"), cardNoteIds()}});
}

// Anchors the share popup to the sender if it is a button, else to the button that opened the last
// more menu, else to the more button.
void NoteEditView::shareNote(QObject *sender)
{
    dismissMenu();
    QObject *anchor = qobject_cast<QAbstractButton *>(sender) ? sender : nullptr;
    if (!anchor && qobject_cast<QAbstractButton *>(m_moreSender.data()))
        anchor = m_moreSender;
    if (!anchor)
        anchor = m_moreButton;
    QVariantMap info{{QStringLiteral("sender"), QVariant::fromValue(anchor)}};
    // With no note, the notification still goes out but carries only the anchor.
    if (QlBookNote *note = lastNote()) {
        info.insert(QStringLiteral("note"), QVariant::fromValue(note->objectId()));
        info.insert(QStringLiteral("noteid"), note->noteid());
    }
    post(QStringLiteral("ShareNote"), info);
}

void NoteEditView::goMargin()
{
    QlBookNote *first = firstNote();
    post(QStringLiteral("OpenBookDigestView"),
         {{QStringLiteral("noteid"), first ? first->noteid() : QString()},
          {QStringLiteral("topicid"), first ? first->topicid() : QString()},
          {QStringLiteral("noselect"), true},
          {QStringLiteral("NoteClick"), true},
          {QStringLiteral("hasNoteLine"), true}});
}

void NoteEditView::goTableview()
{
    post(QStringLiteral("GoNotebook"),
         {{QStringLiteral("notes"), cardNoteList()}, {QStringLiteral("noteids"), cardNoteIds()}});
    // Posted last, because the lists above are read from the card that cancelling may take away.
    post(QStringLiteral("CancelEditNote"));
}

void NoteEditView::goMindmapView()
{
    post(QStringLiteral("GoMindMap"),
         {{QStringLiteral("notes"), cardNoteList()}, {QStringLiteral("noteids"), cardNoteIds()}});
    post(QStringLiteral("CancelEditNote"));
}

void NoteEditView::changeColor()
{
    dismissMenu();
    // The rectangle is in this editor's coordinates, which is why the editor is sent along as the
    // view.
    const QRectF rect(QPointF(m_moreButton->mapTo(this, QPoint(0, 0))), QSizeF(m_moreButton->size()));
    post(QStringLiteral("ChangeNoteColor"),
         {{QStringLiteral("rect"), rect},
          {QStringLiteral("notes"), cardNoteList()},
          {QStringLiteral("noteids"), cardNoteIds()},
          {QStringLiteral("view"), QVariant::fromValue<QObject *>(this)}});
}

void NoteEditView::speech(QObject *sender)
{
    // Reading aloud belongs to the notebook pane's speech tools.
    if (!m_services->speech(sender))
        postHud(localized("SpeechNotAvailable"));
}

void NoteEditView::mark()
{
    // The mark column needs room: on a phone, or below a width of 640, the call falls through to
    // the hashtag popover instead.
    if (!m_services->phoneIdiom() && width() >= 640) {
        EditorNotesColumn *col = column();
        col->setMarkMode(col->markMode() ? 0 : 1);
        const FlashPageView *page = currentPage();
        // True only when the page has a flip view and it is currently hidden; a page without one
        // needs no flip.
        QVariantMap info{{QStringLiteral("needsFlip"), page && page->flipView() && page->flipView()->isHidden()}};
        if (QlBookNote *first = firstNote()) {
            info.insert(QStringLiteral("note"), QVariant::fromValue(first));
            info.insert(QStringLiteral("noteid"), first->noteid());
        }
        post(QStringLiteral("PopupEditNote"), info);
        return;
    }
    changeTag();
}

// Toggles the comment panel during a review and stores the choice in the user defaults. Outside a
// review it does nothing.
void NoteEditView::commentCards()
{
    if (column()->reviewMode() == 0)
        return;
    m_inComment = !m_inComment;
    UserDefaults::standardUserDefaults()->setBoolForKey(m_inComment,
                                                        QStringLiteral("quillon_commentinreview"));
    refreshCommentCards();
    // Opened by the user, the field takes the keys at once: what is typed goes into it, where
    // the review's keys would take it (Space turns the card over).
    if (auto *text = m_inComment && m_reviewCommentView
                         ? m_reviewCommentView->findChild<QPlainTextEdit *>(
                               QStringLiteral("reviewCommentText"))
                         : nullptr;
        text && text->isVisible())
        text->setFocus(Qt::OtherFocusReason);
}

// Rebuilds the panel from scratch with m_commentText as its content. Pointers to the old text
// field are invalid afterwards, which is why commentCards looks the field up only after this call.
void NoteEditView::refreshCommentCards()
{
    delete m_reviewCommentView;
    m_reviewCommentView = nullptr;
    m_cardCommentButton->setSelected(m_inComment);
    auto *panel = new QWidget(m_editFrameView);
    panel->setObjectName(QStringLiteral("reviewCommentPanel"));
    panel->setAutoFillBackground(true);
    auto *text = new QPlainTextEdit(panel);
    text->setObjectName(QStringLiteral("reviewCommentText"));
    text->setAccessibleName(localized("Card comment"));
    // The panel has no frame of its own: the empty field says what it is for.
    text->setPlaceholderText(localized("Card comment"));
    text->setFrameShape(QFrame::NoFrame);
    QFont font = text->font();
    font.setPixelSize(14);
    text->setFont(font);
    // Filled before the signal is connected, so the initial text does not count as typing.
    text->setPlainText(m_commentText);
    // The text is the card's review comment as it is typed.
    connect(text, &QPlainTextEdit::textChanged, this, [this, text] { m_commentText = text->toPlainText(); });
    m_reviewCommentView = panel;
    panel->show();
    layoutSubviews();
    // Needs the panel's size, so it follows layoutSubviews. A panel of 300 × 100 gives a field of
    // 290 × 90, and the mask then keeps the margin of 5 when the panel is resized.
    text->setGeometry(panel->rect().adjusted(5, 5, -5, -5));
    Autoresize::setMask(text, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
}

// Brings the field in line with m_commentText after the card has changed. Equal text is left
// alone, since setPlainText would reset the cursor and the undo history.
void NoteEditView::syncReviewCommentView()
{
    auto *text = m_reviewCommentView
                     ? m_reviewCommentView->findChild<QPlainTextEdit *>(QStringLiteral("reviewCommentText"))
                     : nullptr;
    if (text && text->toPlainText() != m_commentText) {
        // Blocks textChanged, which would otherwise write the same text straight back into
        // m_commentText.
        const QSignalBlocker block(text);
        text->setPlainText(m_commentText);
    }
}
