// SPDX-License-Identifier: AGPL-3.0-or-later
// Commands on the reader's focus note: the note menu and keyboard commands, hiding and
// deleting notes with their flashcard copies, opening a note's place from any pane, and
// sending hidden excerpts into the mind map.
#include "reader/BookViewController.h"
#include "reader/EpubReaderState.h"
#include "reader/ReaderEpub.h"
#include "reader/ReaderVideo.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"

#include <app/CheckNotify.h>
#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/SpeechService.h>
#include <widgets/PopupActionMenu.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

void notePost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// May be null, so callers test the result before using it.
std::shared_ptr<QlModelTool> noteTool()
{
    return QlModelTool::globalInstance();
}

// Wraps the bare pointer: the variant neither copies nor owns the note.
QVariant noteValue(QlBookNote *note)
{
    return QVariant::fromValue(note);
}

} // namespace

// ---- The note's group ----

QlBookNote *BookViewController::focusNoteGroup()
{
    // A note without a group id stands for itself. With one, the group note is looked up and can
    // come back null, so callers must test the result even when there is a focus note.
    QlBookNote *focus = pdfFocusNote();
    if (!focus)
        return nullptr;
    const QString group = focus->groupnoteid();
    if (group.isEmpty())
        return focus;
    auto t = noteTool();
    return t ? t->getNoteFromId(group) : nullptr;
}

// ---- Excerpt commands ----

void BookViewController::textHighlight(QObject *sender)
{
    // The excerpt comes first, because noteHighlightAddText reads the focus note afterwards. The
    // menu is dismissed without animation before the editor is asked for.
    highlight(sender);
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    noteHighlightAddText(true);
}

void BookViewController::audioHighlight(QObject *sender)
{
    // The recorder is placed at the selection as it was before the excerpt consumed it.
    QPointF P(-1, -1);
    if (m_pdfSelectionLst) {
        bool atStart = false;
        P = getContextPointIsStartOrEnd(*m_pdfSelectionLst, &atStart);
    }
    highlight(sender);
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    QlBookNote *note = pdfFocusNote();
    if (!note)
        return;
    // A 10 by 10 box centred on the point: a widget point of (100, 50) gives a box from (95, 45).
    const QRect rect = QRectF(widgetPoint(P) - QPointF(5, 5), QSizeF(10, 10)).toRect();
    if (const auto &record = ReaderHosts::shared().recordAudio)
        record(note, m_pagingScrollView, this, rect);
    else
        showHud(tr("Recording is not available."), 2.0);
}

void BookViewController::noteHighlightAddText(bool addText)
{
    closeHighlightEdit(true);
    dismissReference();
    // The open highlight edit and the reference are closed even when the study mode then stops the
    // editor from being requested.
    if (ReaderHosts::board(this)->studyMode() > 2)
        return;
    QlBookNote *focus = pdfFocusNote();
    QVariantMap info;
    if (focus)
        info = {{QStringLiteral("note"), noteValue(focus)},
                {QStringLiteral("hasNoteLine"), ReaderHosts::board(this)->cardHasNoteLine()},
                {QStringLiteral("autoAddText"), addText}};
    // Posted without a focus note too, then with empty info, so receivers cannot count on a "note"
    // entry.
    notePost(QStringLiteral("PopupEditNote"), this, info);
}

void BookViewController::showHighlight()
{
    QlBookNote *focus = pdfFocusNote();
    auto t = noteTool();
    if (!focus || !t)
        return;
    t->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopicId}});
    // The new state is taken from the focus note and given to the whole set, so a mixed set
    // becomes uniform. If the focus note is visible and one child is already hidden, both end up
    // hidden.
    const bool hide = !focus->hidden();
    // One time for the whole set, so the notes changed together carry the same date.
    const QDateTime now = QDateTime::currentDateTime();
    for (QlBookNote *note : t->getNotesFromIds(t->getAllChildnotesOfNote(focus))) {
        if (!note)
            continue;
        note->setHidden(hide);
        note->setNote_date(now);
    }
    // Marked dirty inside the undo group, along with the changes it belongs to.
    t->setTopicDirty(m_currTopicId);
    t->endUndoGroup();
    notePost(QStringLiteral("RefreshAfterDBChange"), view(),
             {{QStringLiteral("topicid"), m_currTopicId}, {QStringLiteral("note"), noteValue(focus)}});
}

void BookViewController::delNote(QlBookNote *note)
{
    auto t = noteTool();
    if (!note || !t || note->noteid().isEmpty())
        return;
    const QString noteid = note->noteid();
    // The cards and the note are deleted in one undo group, so they belong to one undo step.
    t->beginUndoGroup(QStringLiteral("delNotes"), {{QStringLiteral("topicid"), m_currTopicId}});
    for (const QVariantMap &card : t->getCardsAssociatedWithNotes({noteid})) {
        const QString cardId = card.value(QStringLiteral("noteid")).toString();
        // The note itself may be among its associated cards. It is skipped here because it is
        // deleted once, after the loop.
        if (!cardId.isEmpty() && cardId != noteid)
            t->deleteBookNoteClearTopicHashtags(cardId, false);
    }
    t->deleteBookNoteClearTopicHashtags(noteid, true);
    t->endUndoGroup();
}

void BookViewController::delFocusNote()
{
    QlBookNote *N = pdfFocusNote();
    // Without a focus note nothing was deleted: nothing is announced.
    if (!N)
        return;
    // The note is taken out of the visible pages' lists before it is deleted, so these pages do
    // not go on holding a pointer to it. A list is written back just where the note was found.
    for (PDFPageScrollView *page : visiblePages()) {
        PDFPageView *v = page->imageView();
        if (!v)
            continue;
        QList<QlBookNote *> notes = v->bookNotes();
        if (notes.removeOne(N))
            v->setBookNotes(notes);
    }
    // Cleared before the deletion, so that nothing run by the deletion finds the note as the focus
    // note.
    setPdfFocusNote(nullptr);
    delNote(N);
    scheduleRefreshHighlights(100);
    notePost(QStringLiteral("ReloadDigestNotes"), this, {{QStringLiteral("note"), noteValue(N)}});
    notePost(QStringLiteral("RefreshAfterDBChange"), this,
             {{QStringLiteral("topicid"), m_currTopicId}, {QStringLiteral("note"), noteValue(N)}});
}

void BookViewController::delHighlight()
{
    // The edit and the reference belong to the note about to go, so they are closed while it still
    // exists.
    closeHighlightEdit(true);
    dismissReference();
    delFocusNote();
}

void BookViewController::delayDelHighlight()
{
    // The question does not block: open() returns at once and the deletion happens in the finished
    // handler. The box deletes itself when closed, and the connection ends with the controller.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Delete note"),
                                tr("The note and its flashcard copies will be deleted."),
                                QMessageBox::Ok | QMessageBox::Cancel, view());
    box->setObjectName(QStringLiteral("deleteNoteAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_deleteNoteAlert = box;
    connect(box, &QMessageBox::finished, this, [this, box](int result) {
        // A second call may have put a newer box in the member; the older box must not clear that
        // one.
        if (m_deleteNoteAlert == box)
            m_deleteNoteAlert.clear();
        if (result == QMessageBox::Ok)
            delFocusNote();
    });
    box->open();
}

QMessageBox *BookViewController::deleteNoteAlert() const
{
    return m_deleteNoteAlert.data();
}

void BookViewController::copyHighlight()
{
    QlBookNote *focus = pdfFocusNote();
    if (!focus)
        return;
    // The copying is done by a hook the host may leave unset. Then the user is told, instead of
    // the command passing in silence.
    if (const auto &copy = ReaderHosts::shared().copyNote)
        copy(focus);
    else
        showHud(tr("Copying notes is not available."), 2.0);
}

void BookViewController::pasteHighlight()
{
    QlBookNote *focus = pdfFocusNote();
    if (!focus)
        return;
    if (const auto &paste = ReaderHosts::shared().pasteNote) {
        // The hook answers with the reason for a refusal; an empty string means there is nothing
        // to report.
        if (const QString refusal = paste(focus); !refusal.isEmpty())
            showHud(refusal, 3.0);
    } else
        showHud(tr("Pasting into notes is not available."), 2.0);
}

// ---- Note commands ----

void BookViewController::setNoteAsEmphasis()
{
    QlBookNote *focus = pdfFocusNote();
    if (!focus)
        return;
    // Read up front, because the selection is still needed for the container after the focus note
    // has been deleted.
    const QVariantList selLst = PDFPageView::selectionData(focus).value(QStringLiteral("selLst")).toList();
    // A note without a picture counts as a text excerpt, and the container is looked for in that
    // mode.
    const bool textMode = focus->highlight_pic().isEmpty();
    QlBookNote *container = noteFromSelectionTextModeCurrFocus(selLst, textMode, focus);
    // Both the pointer and the id are compared, since two objects can stand for the same note.
    // Without this test the note could be made an emphasis of itself and deleted on the next step.
    if (!container || container == focus || container->noteid() == focus->noteid())
        return;
    delNote(focus);
    // The focus note and the container may differ in kind, so the mask's mode is taken from the
    // container and not from textMode above.
    const bool pictureContainer = !container->highlight_pic().isEmpty();
    maskNoteWithSelection(container, selLst, !pictureContainer);
    // The selection is dropped and the focus moves to the container, as the former focus note is
    // gone.
    setPDFSelectionTexSelMode(nullptr, true);
    setPdfFocusNote(container);
    scheduleRefreshDBForMask();
}

void BookViewController::dragHighlight()
{
    QlBookNote *focus = pdfFocusNote();
    // Works on the focus note itself, not its group, and takes the item meant for cutting;
    // linkNoteTo uses the group and posts no "cut" entry.
    const QVariantMap item = focus && !focus->noteid().isEmpty() ? focus->pasteboardItemForCut() : QVariantMap();
    // An empty item becomes an empty list, not a list holding one empty map. The member and the
    // clipboard are given the same items.
    m_lastPasteboardItems = item.isEmpty() ? QVariantList() : QVariantList{item};
    // The clipboard takes ownership of the new object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(
        new QlPasteboardItems(item.isEmpty() ? QList<QVariantMap>() : QList<QVariantMap>{item}));
    notePost(QStringLiteral("CreateDraggingAtPoint"), this,
             {{QStringLiteral("point"), menuStartPoint()}, {QStringLiteral("cut"), true},
              {QStringLiteral("items"), m_lastPasteboardItems}});
}

void BookViewController::linkNoteTo()
{
    QlBookNote *group = focusNoteGroup();
    // A group id whose note cannot be found ends the command here, before the clipboard is
    // touched.
    if (!group)
        return;
    const QVariantMap item = group->pasteboardItemRtf(false);
    m_lastPasteboardItems = {item};
    QGuiApplication::clipboard()->setMimeData(new QlPasteboardItems({item}));
    notePost(QStringLiteral("CreateDraggingAtPoint"), this,
             {{QStringLiteral("point"), menuStartPoint()}, {QStringLiteral("items"), m_lastPasteboardItems}});
}

QPointF BookViewController::menuStartPoint() const
{
    QWidget *board = boardView();
    QWidget *window = view() ? view()->window() : nullptr;
    const QPointF c = m_lastContextMenuRect.center();
    if (!board || !window)
        return c;
    // The menu rectangle is in the board's coordinates, so its centre goes through global ones
    // into the window's. With the board 30 to the right of the window's origin, a centre of (120,
    // 110) becomes (150, 110). Without a board or window the centre is returned as it is.
    return window->mapFromGlobal(board->mapToGlobal(c.toPoint()));
}

void BookViewController::editHashtags(QObject *sender)
{
    QlBookNote *group = focusNoteGroup();
    if (!group)
        return;
    QVariantMap info{{QStringLiteral("note"), noteValue(group)}};
    // From the keyboard there is no sender and no menu to point at.
    if (sender) {
        info.insert(QStringLiteral("sender"), QVariant::fromValue(sender));
        // The box for pointing is 10 by 10, centred on the place where the menu was opened.
        info.insert(QStringLiteral("rect"), QRectF(menuStartPoint() - QPointF(5, 5), QSizeF(10, 10)));
    }
    notePost(QStringLiteral("EditTagOfNote"), this, info);
}

void BookViewController::postGroupCommand(const QString &name)
{
    // Without a group note nothing is posted, so receivers of these commands get a note each time.
    if (QlBookNote *group = focusNoteGroup())
        notePost(name, this, {{QStringLiteral("note"), noteValue(group)}});
}

void BookViewController::reviewOrAddToReview()
{
    QlBookNote *focus = pdfFocusNote();
    auto t = noteTool();
    if (!focus || !t)
        return;
    // The lookup uses the group's id, or the note's own id when it has no group. A note n1 in
    // group g1 is looked up as g1, which matches the note postGroupCommand sends.
    const QString id = focus->groupnoteid().isEmpty() ? focus->noteid() : focus->groupnoteid();
    postGroupCommand(t->hasNotesForEvernoteId(id) ? QStringLiteral("ReviewNote")
                                                  : QStringLiteral("AddToReview"));
}

void BookViewController::goToMindMap()
{
    // In study mode 2 the board is asked to enlarge the mind map and no notification is posted.
    if (ReaderHosts::board(this)->studyMode() == 2) {
        ReaderHosts::board(this)->growMindMap();
        return;
    }
    postGroupCommand(QStringLiteral("SwitchMindMapContext"));
}

void BookViewController::toggleShortcut()
{
    // The setting is stored before the menu is opened again, so the new menu can read the changed
    // value.
    if (UserDefaults *d = UserDefaults::standardUserDefaults()) {
        const QString key = QStringLiteral("quillon_quickstyles");
        d->setBoolForKey(!d->boolForKey(key), key);
        d->synchronize();
    }
    if (QlBookNote *focus = pdfFocusNote())
        openNoteEditContextMenu(focus);
}

bool BookViewController::doCommand(const QString &command)
{
    // A video takes the command first and its answer is final; the commands below are for an open
    // PDF.
    if (m_videoView)
        return m_videoView->doCommand(command);
    // A book's notes are the chapter page's: its focused highlight is the one commanded.
    if (isEpubOpen()) {
        ReaderEpubPage *page = epubPage();
        // With no chapter page loaded the command counts as not handled.
        return page && page->doCommand(command);
    }
    if (command == QLatin1String("EditDeleteNote")) {
        delHighlight();
        return true;
    }
    if (command == QLatin1String("EditCloneNote")) {
        if (QlBookNote *focus = pdfFocusNote())
            notePost(QStringLiteral("SelectTopicToCopyNotes"), this,
                     {{QStringLiteral("topicid"), m_currTopicId},
                      {QStringLiteral("notes"), QVariant::fromValue(QList<QlBookNote *>{focus})}});
        // True means the command was recognised, even when there was no focus note to act on.
        return true;
    }
    if (command == QLatin1String("EditReviewNote")) {
        reviewOrAddToReview();
        return true;
    }
    if (command == QLatin1String("Research")) {
        goWiki();
        return true;
    }
    if (command == QLatin1String("EditTagNote")) {
        editHashtags(nullptr);
        return true;
    }
    if (command == QLatin1String("EditColorNote")) {
        goPalette();
        return true;
    }
    if (command.startsWith(QLatin1String("EditColorNoteIndex"))) {
        // The number follows the 18 letters of the prefix: "EditColorNoteIndex5" gives 5. A
        // missing or unreadable number gives 0. The plain "EditColorNote" was matched above by
        // equality, so it does not catch these.
        setColorTypeRefreshNoteRawColorType(command.mid(18).toInt(), true, true);
        return true;
    }
    if (command.startsWith(QLatin1String("EditFillNoteIndex"))) {
        // As above with a prefix of 17 letters: "EditFillNoteIndex2" gives 2.
        setFillType(command.mid(17).toInt());
        return true;
    }
    static const QStringList kEditorCommands = {
        QStringLiteral("EditAddTitle"), QStringLiteral("EditAddText"), QStringLiteral("EditAddPicture"),
        QStringLiteral("EditAddVoice"), QStringLiteral("EditAddEvernote")};
    if (kEditorCommands.contains(command)) {
        // The editor is requested before the command is posted, so that the command finds it in
        // place.
        noteHighlightAddText(true);
        notePost(QStringLiteral("NoteEditCommand"), this, {{QStringLiteral("command"), command}});
        return true;
    }
    return false;
}

// The result has three states: no value for an unknown action, true for one that was taken, false
// for one that was taken but failed. A caller must not treat "no value" and false alike.
std::optional<bool> BookViewController::performNoteAction(const QString &action, QObject *sender)
{
    const auto done = [](bool ok = true) { return std::optional<bool>(ok); };
    // The comma runs the command, drops its own result and returns true. These branches therefore
    // report that the action was recognised, not that it changed something.
    if (action == QLatin1String("goWiki:"))
        return goWiki(), done();
    if (action == QLatin1String("copyOCR:"))
        return copyOCR(), done();
    if (action == QLatin1String("mergeIntoNote:"))
        return mergeIntoNote(), done();
    if (action == QLatin1String("setCommentHighlight:"))
        return setCommentHighlight(std::nullopt), done();
    if (action == QLatin1String("setTitleHighlight:"))
        return setTitleHighlight(std::nullopt), done();
    if (action == QLatin1String("setEmphasisHighlight:"))
        return setEmphasisHighlight(), done();
    if (action == QLatin1String("textHighlight:"))
        return textHighlight(sender), done();
    if (action == QLatin1String("audioHighlight:"))
        return audioHighlight(sender), done();
    if (action == QLatin1String("noteHighlight:"))
        return noteHighlightAddText(true), done();
    if (action == QLatin1String("showHighlight:"))
        return showHighlight(), done();
    if (action == QLatin1String("delHighlight:"))
        return delHighlight(), done();
    if (action == QLatin1String("copyHighlight:"))
        return copyHighlight(), done();
    if (action == QLatin1String("pasteHighlight:"))
        return pasteHighlight(), done();
    if (action == QLatin1String("setNoteAsEmphasis:"))
        return setNoteAsEmphasis(), done();
    if (action == QLatin1String("linkNoteTo:"))
        return linkNoteTo(), done();
    if (action == QLatin1String("dragHighlight:"))
        return dragHighlight(), done();
    if (action == QLatin1String("addToReview:"))
        return postGroupCommand(QStringLiteral("AddToReview")), done();
    if (action == QLatin1String("reviewNote:"))
        return postGroupCommand(QStringLiteral("ReviewNote")), done();
    if (action == QLatin1String("sendHighlight:"))
        return postGroupCommand(QStringLiteral("SendNoteToMap")), done();
    if (action == QLatin1String("goToMindMap:"))
        return goToMindMap(), done();
    if (action == QLatin1String("goMindMap:")) {
        if (QlBookNote *focus = pdfFocusNote())
            notePost(QStringLiteral("GoNotebook"), this,
                     {{QStringLiteral("notes"), QVariant::fromValue(QList<QlBookNote *>{focus})}});
        return done();
    }
    if (action == QLatin1String("editHashtags:"))
        return editHashtags(sender), done();
    if (action == QLatin1String("forumHighlight:")) {
        if (QlBookNote *focus = pdfFocusNote())
            notePost(QStringLiteral("AddForumComment"), this, {{QStringLiteral("note"), noteValue(focus)}});
        return done();
    }
    if (action == QLatin1String("toggleShortcut:"))
        return toggleShortcut(), done();
    if (action == QLatin1String("speechText:")) {
        // No selection at all fails silently, while a selection that exists but is empty also
        // tells the user.
        if (!m_pdfSelectionLst)
            return done(false);
        if (m_pdfSelectionLst->isEmpty()) {
            showHud(tr("Nothing is selected."), 2.0);
            return done(false);
        }
        dismissReference();
        // Text the page cannot give (a scanned page, a broken font) is recognised from the
        // selection's picture first. A short piece speaks in the language of the text around
        // it; a long text, or one of several pieces, in its own.
        const QVariantList selection = *m_pdfSelectionLst;
        QPointer<BookViewController> self(this);
        // Shared between this call and the callback, which can outlive it. It stays without a
        // value until the callback has tried to speak.
        auto spoken = std::make_shared<std::optional<bool>>();
        ocrCorrect(selectionText(), [self, selection, spoken](const QString &text) {
            if (!self)
                return;
            // The limit is 255 characters: one piece of 200 takes its sample from the surrounding
            // text, while a piece of 300, or two pieces of 20, serve as their own sample.
            const QString sample = text.size() > 255 || selection.size() != 1
                                       ? text
                                       : self->surroundingText(selection.first().toMap(), text);
            SpeechService &speech = SpeechService::shared();
            speech.setSceneWindow(self->m_pagingScrollView ? self->m_pagingScrollView->window() : nullptr);
            *spoken = !text.trimmed().isEmpty() && speech.playText(text, sample);
            // The value was set just above, so both dereferences hold: the first reaches the
            // optional, the second its bool.
            if (!**spoken)
                self->showHud(tr("Speech is not available."), 2.0);
        });
        // If the callback has already run, its real outcome is returned. If recognition is still
        // going on, the action counts as taken, and a later failure is shown to the user by the
        // callback.
        return done(spoken->value_or(true));
    }
    if (action == QLatin1String("speechHighlight:")) {
        // A note speaks its excerpt.
        QString text, sample;
        if (QlBookNote *focus = pdfFocusNote()) {
            text = focus->highlight_text_plain();
            // A note without excerpt text, such as a picture, is spoken by its title. If both are
            // empty, the action fails with a message.
            if (text.isEmpty())
                text = focus->notetitle();
            sample = text;
        }
        SpeechService &speech = SpeechService::shared();
        speech.setSceneWindow(m_pagingScrollView ? m_pagingScrollView->window() : nullptr);
        if (text.isEmpty() || !speech.playText(text, sample)) {
            showHud(tr("Speech is not available."), 2.0);
            return done(false);
        }
        return done();
    }
    if (action == QLatin1String("copySelection:") || action == QLatin1String("shareSelection:")
        || action == QLatin1String("dragDrop:"))
        return done(selectionPasteboardCommand(action));
    // The one exit without a value: the action's name is not known here.
    return std::nullopt;
}

// ---- Opening a note's place ----

void BookViewController::openLinkWithNote(const Notification &n)
{
    // The notification can reach several readers, so one not meant for this reader is dropped
    // before the edit is closed.
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n))
        return;
    if (m_pdfViewHandle)
        closeHighlightEdit(true);
    auto t = noteTool();
    if (!t)
        return;
    QlBookNote *note = t->getNoteFromId(n.userInfo.value(QStringLiteral("noteid")).toString());
    if (!note)
        return;
    QlBookNote *card = nullptr;
    // A flashcard is shown through its source.
    if (note->flashcard()) {
        // If the source cannot be found, the flashcard itself is opened. The card is remembered
        // just when it was replaced, so it can be passed on with its source.
        if (QlBookNote *source = t->getNoteFromId(note->evernoteid())) {
            card = note;
            note = source;
        }
    }
    // A note with no place of its own is shown by its first note on the book. A draft is not
    // looked up this way, and without a page it ends just below.
    if (note->startpage().isNull() && !note->draft()) {
        if (QlBookNote *first = t->getFirstNoteOnBook(note))
            note = first;
    }
    if (note->startpage().isNull() && note->draft())
        return;
    auto *target = qobject_cast<BookViewController *>(n.userInfo.value(QStringLiteral("bookViewController")).value<QObject *>());
    // A notification that names a reader is for that one alone. Without a name, the pane picks the
    // best reader for the document, so that two open readers do not both react.
    if (target && target != this)
        return;
    if (!target && !ReaderHosts::pane(this)->isBestReaderForMd5(this, note->bookmd5()))
        return;
    if (!ReaderHosts::isMainReader(this) && !target)
        postActiveReader();
    const bool noswitch = n.userInfo.value(QStringLiteral("noswitch")).toBool();
    const QString md5 = m_book ? m_book->md5 : QString();
    // One document under either form of its identity: a note stored under the short form
    // is on the open document, which is not opened again for it.
    const bool sameDocument = QlDocIdentity::isEqualToMd5(note->bookmd5(), md5);
    // The note is in the current topic, but its document is another one that is not there to open,
    // so there is nothing to switch to.
    if (note->topicid() == currRealTopicId() && !sameDocument && !noswitch
        && !t->hasBook(note->bookmd5()))
        return;
    // Another document or another topic calls for a switch. With "noswitch" set, this reader
    // carries on with what it has open.
    const bool needSwitch = !sameDocument || note->topicid() != currRealTopicId();
    if (needSwitch && !noswitch) {
        // The present place is recorded before leaving, and just when a book is open.
        if (m_book)
            addCurrToAnchorHistory();
        QVariantMap info{{QStringLiteral("booknote"), noteValue(note)}};
        if (card)
            info.insert(QStringLiteral("cardnote"), noteValue(card));
        if (target)
            info.insert(QStringLiteral("bookViewController"), QVariant::fromValue<QObject *>(target));
        notePost(m_viewmode == 2 ? QStringLiteral("openBookByNoteInDigest") : QStringLiteral("openBookByNote"),
                 this, info);
        // The switch is left to the receivers of the notification; nothing below runs for it.
        return;
    }
    const int startpage = note->startpage().toInt();
    // An unset or unreadable page also gives 0 here. Such a note has no place to go to, so the
    // focus is cleared in whichever kind of document is open.
    if (startpage == 0) {
        if (isEpubOpen())
            setEpubFocusNote(nullptr);
        else if (m_videoView)
            m_videoView->clearFocus();
        else
            setPdfFocusNote(nullptr);
        return;
    }
    // Reached for a note of another topic just when "noswitch" was set. Its id is put on the
    // temporary list once, and the highlights are refreshed before the jump so that it can be
    // drawn.
    if (note->topicid() != currRealTopicId() && !m_tempBookNotes.contains(note->noteid())) {
        m_tempBookNotes << note->noteid();
        RefreshHighlights({});
    }
    const bool noselect = n.userInfo.value(QStringLiteral("noselect")).toBool();
    // Either entry suppresses the menu. Unlike "noselect", it still lets the note become the
    // focus.
    const bool noMenu = n.userInfo.value(QStringLiteral("NoteClick")).toBool()
                        || n.userInfo.value(QStringLiteral("nomenu")).toBool();
    if (isEpubOpen()) {
        // The note's chapter, from its top when it is another; the page goes to the note
        // once the chapter has loaded.
        int chapter = m_epub->book->chapterOfPageNo(startpage);
        // A page that belongs to no chapter keeps the chapter on screen.
        if (chapter < 0)
            chapter = int(m_currPageIndex);
        // The note already current and in sight on the chapter on screen stays as it is: going
        // to it again would take away the menu its click on the page opened. One the screens
        // have moved away from is gone to.
        if (m_epub->page && chapter == m_epub->page->index && m_epubFocusNoteId == note->noteid()) {
            QlBookNote *shown = m_epub->page->visibleFocusNote();
            if (shown && shown->noteid() == note->noteid())
                return;
        }
        addCurrToAnchorHistory();
        if (m_epub->page && chapter != m_epub->page->index)
            showEpubChapter(chapter);
        // The page is tested again, as showing another chapter may have changed it. The anchor is
        // set after that, so it goes to the chapter of the note and not to the one being left.
        if (m_epub->page)
            m_epub->page->setAnchorNote(note->noteid(), noselect, !noMenu);
        noteLineRefreshSoon(0.5);
        return;
    }
    if (m_videoView) {
        addCurrToAnchorHistory();
        m_videoView->loadPosFromNote(note);
        return;
    }
    const QRectF rect = noteLinkRect(note->startpos(), note->endpos(), startpage, note->endpage().toInt());
    // A null rectangle means there is no usable position, and the reader stays where it is.
    if (rect.isNull())
        return;
    openLinkWithPdfPageNoRect(startpage, rect);
    if (noselect)
        return;
    const QString noteid = note->noteid();
    // Selecting waits until control is back in the event loop, after the jump. The note may be
    // deleted by then, so its id is carried and looked up again. The timer is bound to this
    // controller and does not fire once it is gone.
    QTimer::singleShot(0, this, [this, noteid, noMenu] {
        auto tool = noteTool();
        QlBookNote *shown = tool ? tool->getNoteFromId(noteid) : nullptr;
        if (!shown)
            return;
        if (noMenu)
            setPdfFocusNote(shown);
        else
            setPdfFocusNoteAndOpenContextMenu(shown);
        noteLineRefreshSoon(0.5);
    });
}

// Both positions are "x,y" texts. On one page the result spans them in whatever order they come:
// "100,700" and "300,650" give x 100, y 650, width 200, height 50.
QRectF BookViewController::noteLinkRect(const QString &startpos, const QString &endpos, int startpage,
                                        int endpage)
{
    const QStringList s = startpos.split(QLatin1Char(','));
    // Fewer than two parts in the start give a null rectangle, which the caller reads as "no
    // place".
    if (s.size() < 2)
        return {};
    const QStringList e = endpos.split(QLatin1Char(','));
    const double sx = s.at(0).toDouble();
    const double sy = s.at(1).toDouble();
    // When the note runs over pages, or the end is unusable, the two points cannot span one box. A
    // 10 by 10 mark at the start stands in: "100,700" gives (100, 700, 10, 10).
    if (startpage != endpage || e.size() < 2)
        return QRectF(sx, sy, 10, 10);
    const double ex = e.at(0).toDouble();
    const double ey = e.at(1).toDouble();
    return QRectF(std::min(sx, ex), std::min(sy, ey), std::abs(ex - sx), std::abs(ey - sy));
}

void BookViewController::clearFocus()
{
    // No return here: the PDF side is cleared as well.
    if (m_videoView)
        m_videoView->clearFocus();
    closeHighlightEdit(true);
    cancelLasso();
    setPdfFocusNote(nullptr);
}

void BookViewController::registerNoteObservers()
{
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    // The observers below are registered without a sender, so those that concern one reader test
    // the notification with this.
    const auto mine = [this](const Notification &n) {
        return CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n);
    };
    // Passed on untested because openLinkWithNote makes the same check itself.
    nc->addObserver(this, QStringLiteral("openLinkWithNote"), nullptr,
                    [this](const Notification &n) { openLinkWithNote(n); });
    nc->addObserver(this, QStringLiteral("ClearBookPages"), nullptr, [this, mine](const Notification &n) {
        if (!mine(n))
            return;
        // The edit is closed while its page still exists; the pages go afterwards.
        // "RestoreBookPages" lays them out again.
        closeHighlightEdit(true);
        removeAllPages();
    });
    nc->addObserver(this, QStringLiteral("RestoreBookPages"), nullptr, [this, mine](const Notification &n) {
        if (mine(n))
            tilePages();
    });
    // Not tested for its target: each reader with an open PDF repaints its visible pages.
    nc->addObserver(this, QStringLiteral("RedrawMindMap"), nullptr, [this](const Notification &) {
        if (!m_pdfViewHandle)
            return;
        for (PDFPageScrollView *page : visiblePages())
            if (PDFPageView *v = page->imageView())
                v->refreshPaintViews();
    });
    nc->addObserver(this, QStringLiteral("ShareNote"), nullptr, [this, mine](const Notification &n) {
        // Two conditions, so that one request is not answered by a secondary reader too.
        if (mine(n) && ReaderHosts::isMainReader(this))
            shareNote(n);
    });
    // Handed on without a test at this point, so the choice of whether to act lies with
    // sendNoteToMap.
    nc->addObserver(this, QStringLiteral("SendNoteToMap"), nullptr,
                    [this](const Notification &n) { sendNoteToMap(n); });
}
