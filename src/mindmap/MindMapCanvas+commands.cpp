// SPDX-License-Identifier: AGPL-3.0-or-later
// The commands that act on the focused node: deleting, colours, research, clipboard, opening
// the note elsewhere and handing it to the dialogs of other panes.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/LanguageGuesser.h>
#include <widgets/PopupActionMenu.h>

#include <QDateTime>
#include <QHash>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace mindmap {

namespace {

// Carries out the commands given for the focused node, from a command name or a direct call, and
// asks the user where a command needs an answer. doCommand looks the name up in a table of small
// functions that call the canvas's methods. Methods that change notes group their writes into one
// undo step and then announce or schedule a refresh, while those that concern other panes post a
// named message or call the board host. They share m_focusNote as their target, and nearly all do
// nothing when it is null or has no note.
MindMapCanvas::AlertAsk &alertSlot()
{
    // A function-local static is created on first use and shared by every canvas, so a handler set
    // once answers for all of them.
    static MindMapCanvas::AlertAsk ask;
    return ask;
}

MindMapCanvas::TextAsk &textSlot()
{
    static MindMapCanvas::TextAsk ask;
    return ask;
}

} // namespace

// Replaces the handler for all canvases. One that tests false, such as an empty function, brings
// the built-in message box back.
void MindMapCanvas::setAlertAsk(AlertAsk ask)
{
    alertSlot() = std::move(ask);
}

void MindMapCanvas::setTextAsk(TextAsk ask)
{
    textSlot() = std::move(ask);
}

// Answers the index in `buttons` of the one chosen, or -1 when the clicked button is none of them.
// Callers should therefore compare with the index they act on, not just rule out the cancel index.
int MindMapCanvas::askAlert(const QString &title, const QString &message,
                            const QStringList &buttons, int cancel)
{
    if (alertSlot())
        return alertSlot()(title, message, buttons, cancel);
    QMessageBox box(this);
    box.setWindowTitle(title);
    // Without a title the message moves up to the main text, so the box never shows an empty
    // headline above it.
    box.setText(title.isEmpty() ? message : title);
    if (!title.isEmpty())
        box.setInformativeText(message);
    // The buttons are remembered in the order given, because a message box arranges them on screen
    // by role and platform; the answer must be the caller's index, not the visible position.
    QList<QAbstractButton *> made;
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *b = box.addButton(buttons.at(i), i == cancel ? QMessageBox::RejectRole
                                                                  : QMessageBox::AcceptRole);
        b->setAccessibleName(buttons.at(i));
        made << b;
    }
    // The destructive choice is never the default or the Escape button.
    if (cancel >= 0 && cancel < made.size()) {
        box.setDefaultButton(static_cast<QPushButton *>(made.at(cancel)));
        box.setEscapeButton(made.at(cancel));
    }
    box.exec();
    return int(made.indexOf(box.clickedButton()));
}

// An empty optional means the dialog was cancelled, while an accepted empty field comes back as an
// empty string. Callers can tell "leave it" from "clear it".
std::optional<QString> MindMapCanvas::askText(const QString &title, const QString &message,
                                              const QString &text)
{
    if (textSlot())
        return textSlot()(title, message, text);
    bool ok = false;
    const QString value =
        QInputDialog::getText(this, title, message, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

namespace {

// The store's deletion names an undo step of its own inside the command's; this keeps the
// command's name on the step.
void keepStepName(QlUndoManager *undo, const QString &name, const QVariantMap &info)
{
    if (!undo)
        return;
    undo->beginUndoGroup(name, info);
    undo->endUndoGroup(false);
}

} // namespace

// Goes through a delayed call even with a delay of 0, so the refresh is not run from the middle of
// a command that still holds node and note pointers. The topic id is captured by value because the
// lambda outlives the parameter.
void MindMapCanvas::scheduleRefreshDB(const QString &topicid)
{
    DelayedCall::perform(this, QStringLiteral("delayRefreshDB:"), 0,
                         [this, topicid] { delayRefreshDBTopic(topicid); });
}

// Removes the cards made from notes that are being deleted. It works from ids alone, so it can run
// after the notes themselves are gone.
void MindMapCanvas::deleteFlashcardsOf(const QStringList &noteids)
{
    QlModelTool *tool = m_parentScrollView ? m_parentScrollView->dbTool().get() : nullptr;
    if (!tool || noteids.isEmpty())
        return;
    for (const QVariantMap &card : tool->getCardsAssociatedWithNotes(noteids)) {
        const QString id = card.value(QStringLiteral("noteid")).toString();
        // Each card is looked up again just before its deletion, so an id the store no longer
        // finds is passed over.
        if (tool->getNoteFromId(id))
            tool->deleteBookNoteClearTopicHashtags(id, false);
    }
}

// Answers the last context menu's rectangle in the root view's coordinates, or an empty rectangle
// when the board or the root view is missing. Only the corner is mapped, by way of global
// coordinates and rounded to whole pixels; the size is taken over unchanged.
QRectF MindMapCanvas::boardRectInRootView() const
{
    MapBoardHost *host = MapBoardHost::installed();
    // The cast gives both branches the type const QWidget *, which the conditional needs.
    const QWidget *asker = m_parentScrollView ? static_cast<const QWidget *>(m_parentScrollView.data())
                                              : this;
    QWidget *board = host->boardView(asker);
    QWidget *root = host->rootView(asker);
    if (!board || !root)
        return {};
    const QPoint at = root->mapFromGlobal(board->mapToGlobal(m_lastContextMenuRect.topLeft().toPoint()));
    return QRectF(QPointF(at), m_lastContextMenuRect.size());
}

// ---- Dispatch ----

void MindMapCanvas::doCommand(const QString &c)
{
    using Run = void (*)(MindMapCanvas &, const QString &);
    // Commands that open the note's editor in the side pane, or over the node.
    static const Run editNote = [](MindMapCanvas &canvas, const QString &command) {
        // With display mode 1 and the side editor open, the command is posted alone and marked
        // nodelay. Otherwise the note is opened first and the command follows without that mark.
        MapBoardHost *host = MapBoardHost::installed();
        const QWidget *sv = canvas.m_parentScrollView;
        if (host->displayMode(sv) == 1 && host->sideNotesEditorOpen(sv)) {
            canvas.postToCanvas(QStringLiteral("NoteEditCommand"),
                                {{QStringLiteral("command"), command},
                                 {QStringLiteral("nodelay"), true}});
        } else {
            // This only schedules its own message with a delay of 100, so NoteEditCommand below is
            // posted before OpenBookDigestView.
            canvas.noteHighlight();
            canvas.postToCanvas(QStringLiteral("NoteEditCommand"),
                                {{QStringLiteral("command"), command}});
        }
    };
    // The table is built once and serves every canvas. Its lambdas capture nothing, which lets
    // them convert to plain function pointers, and they get the canvas as an argument; a captured
    // `this` would tie the table to the first canvas.
    static const QHash<QString, Run> table{
        {QStringLiteral("EditDeleteNote"), [](MindMapCanvas &m, const QString &) { m.delHighlight(); }},
        {QStringLiteral("EditCloneNote"), [](MindMapCanvas &m, const QString &) { m.copyNoteTo(); }},
        {QStringLiteral("EditLinkNotes"), [](MindMapCanvas &m, const QString &) { m.linkNoteTo(); }},
        {QStringLiteral("EditReviewNote"),
         [](MindMapCanvas &m, const QString &) {
             MindMapNote *f = m.m_focusNote;
             QlBookNote *note = f ? f->note() : nullptr;
             if (!note)
                 return;
             // A note already on cards is reviewed; otherwise it goes to review.
             const QString id =
                 note->groupnoteid().isEmpty() ? note->noteid() : note->groupnoteid();
             // The look-up goes by the group's id when the note has one, so a note counts as being
             // on cards through its group as well.
             if (f->dbTool() && f->dbTool()->hasNotesForEvernoteId(id))
                 m.reviewNote();
             else
                 m.addToReview();
         }},
        {QStringLiteral("EditOCRNote"), [](MindMapCanvas &m, const QString &) { m.ocrForNote(); }},
        {QStringLiteral("EditRectNodeStyle"), [](MindMapCanvas &m, const QString &) { m.setRectSpace(); }},
        {QStringLiteral("EditRectAllNodeStyle"),
         [](MindMapCanvas &m, const QString &) { m.setRectSpaceAll(); }},
        {QStringLiteral("EditTreeNodeStyle"), [](MindMapCanvas &m, const QString &) { m.setTreeBranch(); }},
        {QStringLiteral("EditTreeAllNodeStyle"),
         [](MindMapCanvas &m, const QString &) { m.setTreeBranchAll(); }},
        {QStringLiteral("EditTextMode"), [](MindMapCanvas &m, const QString &) { m.textFirstForNote(); }},
        {QStringLiteral("EditUnmergeNote"), [](MindMapCanvas &m, const QString &) { m.unmerge(); }},
        {QStringLiteral("Research"), [](MindMapCanvas &m, const QString &) { m.goWikiNote(); }},
        {QStringLiteral("EditTagNote"), [](MindMapCanvas &m, const QString &) { m.editHashtags(); }},
        {QStringLiteral("EditColorNote"), [](MindMapCanvas &m, const QString &) { m.goPalette(); }},
        {QStringLiteral("EditAddTitle"),
         [](MindMapCanvas &m, const QString &) {
             MindMapNote *f = m.m_focusNote;
             if (!f)
                 return;
             // The click is changed in a copy and written back before titleHighlight runs, so
             // subIndex 1 is already in place by then.
             NodeClick click = f->lastClick();
             click.subIndex = 1;
             f->setLastClick(click);
             m.titleHighlight();
         }},
        {QStringLiteral("EditAddText"), editNote},
        {QStringLiteral("EditAddPicture"), editNote},
        {QStringLiteral("EditAddVoice"), editNote},
        {QStringLiteral("EditAddEvernote"), editNote},
    };
    // Names must match in full, so EditColorNote finds its own entry and is not confused with the
    // longer EditColorNoteIndexN handled below. A name that is neither in the table nor has that
    // prefix does nothing.
    if (const auto it = table.constFind(c); it != table.constEnd()) {
        (*it)(*this, c);
        return;
    }
    // "EditColorNoteIndexN" sets the colour of raw index N.
    static const QLatin1String colorIndex("EditColorNoteIndex");
    if (c.startsWith(colorIndex)) {
        bool ok = false;
        // EditColorNoteIndex12 gives 12. With nothing or no number after the prefix, ok stays
        // false and the colour is left as it is.
        const int index = QStringView(c).mid(colorIndex.size()).toInt(&ok);
        if (ok)
            setColorType(index, true);
    }
}

// ---- Deleting ----

void MindMapCanvas::delHighlight()
{
    // Chooses how to delete: a draft with children goes as a whole tree after a question, another
    // note with children gets a menu, and a summary or a childless note is deleted at once as a
    // single card.
    MindMapNote *f = m_focusNote;
    QlBookNote *note = f ? f->note() : nullptr;
    if (!note)
        return;
    // Children are judged by the note's stored links, not by the nodes loaded below it.
    const bool children = !note->mindlinks().isEmpty();
    if (note->draft() && children) {
        deleteTree();
    } else if (children && !note->summary()) {
        PopupActionMenu *menu = createDeleteMenu(false);
        QWidget *board = boardView();
        // If the menu or the board is missing, nothing is deleted; there is no fallback to one of
        // the other ways.
        if (menu && board) {
            showMenu(menu, canvasRectToWidget(f->frame(), board));
        }
    } else {
        deleteCard();
    }
}

// Deletes one note and keeps its children. They take its place in the parent's list or, when it
// has no parent, become free nodes. The children must be moved before the note is deleted, and all
// of it lies in one undo group.
void MindMapCanvas::deleteCard()
{
    MindMapNote *f = m_focusNote;
    MindMapScrollView *sv = m_parentScrollView;
    QlBookNote *note = f ? f->note() : nullptr;
    if (!note || note->noteid().isEmpty() || !sv)
        return;
    QlModelTool *tool = f->dbTool();
    // The ids are copied now because they are needed after the deletion, when the note's record
    // may no longer be read.
    const QString noteid = note->noteid();
    const QString topicid = note->topicid();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("deleteNoteCard"),
                             {{QStringLiteral("noteid"), noteid},
                              {QStringLiteral("topicid"), topicid}});
    // A summary note skips the handing over of children altogether and goes straight to the
    // deletion.
    if (!note->summary()) {
        // The parent shown in the map is preferred; the stored parent is asked for only when the
        // node has none here.
        QlBookNote *parent = f->parentNote() ? f->parentNote()->note() : note->parentNote();
        const QString own = note->mindlinks();
        if (parent && !own.isEmpty()) {
            QStringList ids = QlModelTool::mindlinksToArray(parent->mindlinks());
            const int at = int(ids.indexOf(noteid));
            if (at >= 0) {
                ids.removeAt(at);
                const QStringList kids = QlModelTool::mindlinksToArray(own);
                // Inserting at growing places keeps the children's order. With a parent list a|n|b
                // and n's own list x|y, removing n at 1 leaves a|b, then x goes in at 1 and y at
                // 2: a|x|y|b.
                for (int i = 0; i < kids.size(); ++i)
                    ids.insert(at + i, kids.at(i));
                parent->setMindlinks(ids.join(QLatin1Char('|')));
            }
            // The parent gets a new date even when its list did not contain the note and stayed
            // unchanged.
            parent->setNote_date(QDateTime::currentDateTimeUtc());
            // The parent has the children now, so the note's own list is emptied before the
            // deletion can see them there.
            note->setMindlinks(QString());
        } else if (!f->parentNote()) {
            // The children become free nodes where they stand.
            for (const NodePtr &c : f->childNotes())
                c->saveNotePosWithSize(sv->mindmapSize(), sv->mindmapOffset());
        }
    }
    tool->deleteBookNote(noteid);
    deleteFlashcardsOf({noteid});
    tool->clearHashtagsOfTopic(topicid);
    // Has to come after the deletions, whose own step name it replaces, and before the outer group
    // is closed.
    keepStepName(undo, QStringLiteral("deleteNoteCard"),
                 {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), topicid}});
    if (undo)
        undo->endUndoGroup();
    // Scheduled once the undo group is closed, so the reload sees the finished change.
    scheduleRefreshDB(topicid);
}

// Deletes the focused note with its whole branch, after asking. Unlike deleteCard it hands no
// children over, and the cards of every deleted note go as well.
void MindMapCanvas::deleteTree()
{
    MindMapNote *f = m_focusNote;
    QlBookNote *note = f ? f->note() : nullptr;
    if (!note || note->noteid().isEmpty())
        return;
    QlModelTool *tool = f->dbTool();
    const int count = int(tool->getAllChildnotesOfNote(note).size());
    const int answer = askAlert(tr("Delete notes"),
                                tr("Delete %n note(s) of this branch?", nullptr, count),
                                {tr("Delete"), tr("Cancel")}, 1);
    // Only index 0, the Delete button, goes on. Cancel answers 1 and a box closed without a known
    // button -1, and both leave the branch alone.
    if (answer != 0)
        return;
    const QString noteid = note->noteid();
    const QString topicid = note->topicid();
    // Opened only after the question is answered, so the early returns above leave no cache open.
    // Any return added from here on must also close both the undo group and this cache.
    tool->beginCacheMindlinksOfTopic(topicid);
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("deleteNoteTree"),
                             {{QStringLiteral("noteid"), noteid},
                              {QStringLiteral("topicid"), topicid}});
    QStringList deleted;
    // The call fills `deleted` with ids, and the next line uses that list to find the cards to
    // remove.
    tool->deleteBookNoteTreeAuthorNoteidLstEverMap(noteid, authorForWriting(), &deleted, nullptr);
    deleteFlashcardsOf(deleted);
    tool->clearHashtagsOfTopic(topicid);
    keepStepName(undo, QStringLiteral("deleteNoteTree"),
                 {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), topicid}});
    if (undo)
        undo->endUndoGroup();
    tool->endCacheMindlinksOfTopic(topicid);
    scheduleRefreshDB(topicid);
}

// ---- Colour ----

QString MindMapCanvas::getHighlightStyleFromColorType(int color, int fill)
{
    return QlHighlightStyle::getHighlightStyleFromColorTypeFillType(color, fill);
}

// Gives the focused note a colour. With `raw` the value is the colour index itself, otherwise a
// position in the queue of quick colours: for a queue of 3, 7, 1 the value 1 means colour 7, but
// with `raw` it means colour 1.
void MindMapCanvas::setColorType(int value, bool raw)
{
    MindMapNote *f = m_focusNote;
    QlBookNote *note = f ? f->note() : nullptr;
    if (!note)
        return;
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const QList<int> queue = QlColorQueue::read(defaults);
    if (!raw && (value < 0 || value >= queue.size()))
        return; // a quick colour the queue does not hold sets nothing
    const int color = raw ? value : queue.at(value);
    const QString topicid = note->topicid();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("changeNoteStyle"),
                             {{QStringLiteral("noteid"), note->noteid()},
                              {QStringLiteral("topicid"), topicid}});
    // The fill is read from the old style before that is overwritten, so a change of colour keeps
    // the way the note is filled.
    const int fill = QlHighlightStyle::highStyleFillTypeForStyle(note->highlight_style());
    note->setHighlight_style(getHighlightStyleFromColorType(color, fill));
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // The settings are written and the menu told only when useColor answers true.
    if (QlColorQueue::useColor(defaults, color)) {
        defaults->synchronize();
        postToCanvas(QStringLiteral("UpdateColorQueueMenu"), {});
    }
    // The loaded node holds a background colour of its own, so it is set here as well. It is
    // derived from the style just stored and therefore has to come after that.
    f->setBackgroundColor(QlHighlightStyle::highlightColor(note->highlight_style(), Qt::transparent,
                                                           f->environment().theme));
    refreshSameNote(f);
    f->dbTool()->setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup();
    if (m_tiledView) {
        // A node with a parent has the area of its whole branch redrawn, a root just its own
        // frame.
        if (f->parentNote())
            m_tiledView->setNeedsDisplayInRect(f->allBounds());
        else
            m_tiledView->setNeedsDisplayInRect(f->frame());
    }
    // Posted last, when the note, the node and the undo step are complete, so listeners that read
    // them find the new colour.
    postToCanvas(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
}

// ---- Research ----

MindMapCanvas::ResearchText MindMapCanvas::researchText(QlBookNote *note)
{
    // A null note or one without usable text answers this empty record, so callers need to test
    // only `text`.
    ResearchText r;
    if (!note)
        return r;
    // The question part is a variant that need not be text; when it holds something else, the
    // highlighted text is used instead.
    const QVariant question = note->autoQuestionPart(true);
    if (question.typeId() == QMetaType::QString)
        r.text = question.toString();
    else if (!note->highlight_text().isEmpty())
        r.text = note->highlight_text();
    if (r.text.isEmpty())
        return r;
    QString other = note->allNoteText();
    // Every occurrence of the search text is taken out, then the gaps it leaves. For the text
    // "Cell" and a note "Cell\n\nwall\n", the steps leave "\n\nwall\n", then "wall\n", and at last
    // "wall".
    other.remove(r.text);
    other.remove(QStringLiteral("\n\n"));
    other.remove(QRegularExpression(QStringLiteral("^\\n")));
    other.remove(QRegularExpression(QStringLiteral("\\n$")));
    r.otherText = other;
    // The sample is for guessing the language, so it joins all the text at hand and may hold the
    // same words twice; a few words alone give little to guess from.
    QStringList sample{r.text};
    for (const QString &part : {note->notes_text(), note->notetitle(), note->highlight_text()})
        if (!part.isEmpty())
            sample << part;
    r.sample = sample.join(QLatin1Char(' '));
    return r;
}

// Sends the note's text to the browser, either as a new search or, with `update`, as new text for
// one already open. The language is cut to two characters, so a tag like zh-Hans would travel as
// zh.
void MindMapCanvas::goWikiNote(bool update)
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    // researchText accepts null, so the one test below covers both a missing note and a note
    // without text.
    const ResearchText r = researchText(note);
    if (r.text.isEmpty())
        return;
    // The text travels as data only; the browser decides how to search for it.
    const QString lan = LanguageGuesser::guessOrPreferred(r.sample).left(2);
    if (update) {
        postToCanvas(QStringLiteral("UpdateResearchOnWeb"),
                     {{QStringLiteral("text"), r.text},
                      {QStringLiteral("lan"), lan},
                      {QStringLiteral("otherText"), r.otherText}});
        // An update carries no view or rectangle; those go only with the message that opens a
        // search.
        return;
    }
    postToCanvas(QStringLiteral("ResearchOnWeb"),
                 {{QStringLiteral("text"), r.text},
                  {QStringLiteral("lan"), lan},
                  {QStringLiteral("view"), QVariant::fromValue<QObject *>(boardView())},
                  {QStringLiteral("rect"), m_lastContextMenuRect},
                  {QStringLiteral("otherText"), r.otherText},
                  {QStringLiteral("browserMode"), 2}});
}

// ---- Clipboard and links ----

void MindMapCanvas::cutCopyOrRef(int mode)
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (!note)
        return;
    MindMapScrollView *sv = m_parentScrollView;
    // In shift mode the host handles the whole selection with the same mode number. Otherwise the
    // command is replayed as a key press on the scroll view, so menu and keyboard share one path.
    if (m_shiftMode) {
        MapBoardHost::installed()->cutOrCopySelection(sv, mode);
    } else if (sv) {
        // 1 cuts, 0 copies, and any other mode makes a reference.
        const QString key = mode == 1   ? QStringLiteral("EditCut")
                            : mode == 0 ? QStringLiteral("EditCopy")
                                        : QStringLiteral("EditReference");
        if (sv->canProcessKeyDown(key, 0, nullptr))
            sv->keyDown(key, 0);
        // The selection is cleared even when the scroll view declines the key.
        setSelViewLst({});
    }
    m_lastPopupMenu = false;
}

// Only starts the linking: the host gets the id of the source note and takes over from there.
void MindMapCanvas::linkNoteTo()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (note)
        MapBoardHost::installed()->startLinking(m_parentScrollView, note->noteid());
}

// ---- Dialogs of other panes ----

void MindMapCanvas::goPalette()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (!note)
        return;
    // The rectangle is in the root view's coordinates, so the view sent along has to be that same
    // root view. The note goes in lists, both as a record and as an id.
    postToCanvas(QStringLiteral("ChangeNoteColor"),
                 {{QStringLiteral("rect"), boardRectInRootView()},
                  {QStringLiteral("notes"), QVariantList{recordValue(note)}},
                  {QStringLiteral("noteids"), QStringList{note->noteid()}},
                  {QStringLiteral("view"), QVariant::fromValue<QObject *>(
                                               MapBoardHost::installed()->rootView(this))}});
}

void MindMapCanvas::editHashtags()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    QVariantMap info{{QStringLiteral("rect"), boardRectInRootView()},
                     {QStringLiteral("sender"), QVariant::fromValue<QObject *>(this)}};
    // Unlike the other commands here, this one posts its message without a note too, then with
    // just the rectangle and the sender. A listener must not count on "note" or "noteid" being
    // there.
    if (note) {
        info.insert(QStringLiteral("note"), recordValue(note));
        info.insert(QStringLiteral("noteid"), note->noteid());
    }
    postToCanvas(QStringLiteral("EditTagOfNote"), info);
}

void MindMapCanvas::addAudio()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (!note)
        return;
    // An open menu is closed at once, without animation, and the book tips after it, before the
    // recorder is brought up.
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    MapBoardHost::installed()->dismissBookTips(m_parentScrollView);
    MapBoardHost::installed()->recordAudio(m_parentScrollView, note->noteid(),
                                           m_lastContextMenuRect);
}

void MindMapCanvas::noteHighlight()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (!note)
        return;
    // Everything the message needs is collected now and captured by value. The note may be gone or
    // the focus elsewhere when the delayed call runs, so the lambda must not read m_focusNote.
    const QVariantMap info{
        {QStringLiteral("noteid"), note->noteid()},
        {QStringLiteral("topicid"), note->topicid()},
        {QStringLiteral("noselect"), false},
        {QStringLiteral("NoteClick"), true},
        {QStringLiteral("hasNoteLine"),
         MapBoardHost::installed()->cardHasNoteLine(m_parentScrollView)}};
    DelayedCall::perform(this, QStringLiteral("delayOpenBookDigest"), 100,
                         [this, info] { postToCanvas(QStringLiteral("OpenBookDigestView"), info); });
}

// Opens the note at its place in the book. It goes by noteidOnBook rather than the note's own id,
// and without NoteClick, which sets it apart from noteHighlight and gotoComment.
void MindMapCanvas::gotoHighlight()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    const QString onBook = note ? note->noteidOnBook() : QString();
    // A missing note also ends up as an empty id, so this test is what allows `note` to be
    // dereferenced below.
    if (onBook.isEmpty())
        return;
    const QVariantMap info{{QStringLiteral("noteid"), onBook},
                           {QStringLiteral("topicid"), note->topicid()},
                           {QStringLiteral("noselect"), false}};
    DelayedCall::perform(this, QStringLiteral("delayOpenBookDigest"), 100,
                         [this, info] { postToCanvas(QStringLiteral("OpenBookDigestView"), info); });
}

// Addresses the note by its id on the book, as gotoHighlight does, but adds the NoteClick and
// hasNoteLine entries that noteHighlight sends. The three share one name for their delayed call.
void MindMapCanvas::gotoComment()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    const QString onBook = note ? note->noteidOnBook() : QString();
    if (onBook.isEmpty())
        return;
    const QVariantMap info{
        {QStringLiteral("noteid"), onBook},
        {QStringLiteral("topicid"), note->topicid()},
        {QStringLiteral("noselect"), false},
        {QStringLiteral("NoteClick"), true},
        {QStringLiteral("hasNoteLine"),
         MapBoardHost::installed()->cardHasNoteLine(m_parentScrollView)}};
    DelayedCall::perform(this, QStringLiteral("delayOpenBookDigest"), 100,
                         [this, info] { postToCanvas(QStringLiteral("OpenBookDigestView"), info); });
}

void MindMapCanvas::delayExpandBoard()
{
    // Edit mode is not toggled while several nodes are being selected or when the map is
    // read-only.
    if (m_shiftMode || !m_parentScrollView || m_parentScrollView->readOnly)
        return;
    postToCanvas(QStringLiteral("ToggleEditMode"), {});
    postToCanvas(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 1}});
}

// Used by EditReviewNote for notes without cards. The "alert" entry is what this message has
// beyond that of reviewNote.
void MindMapCanvas::addToReview()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (note)
        postToCanvas(QStringLiteral("AddToReview"), {{QStringLiteral("note"), recordValue(note)},
                                                     {QStringLiteral("noteid"), note->noteid()},
                                                     {QStringLiteral("alert"), true}});
}

// The counterpart for a note whose id or group already has cards. It changes nothing itself and
// only posts the record together with its id.
void MindMapCanvas::reviewNote()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (note)
        postToCanvas(QStringLiteral("ReviewNote"), {{QStringLiteral("note"), recordValue(note)},
                                                    {QStringLiteral("noteid"), note->noteid()}});
}

} // namespace mindmap
