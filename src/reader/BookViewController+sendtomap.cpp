// SPDX-License-Identifier: AGPL-3.0-or-later
// Sending hidden excerpts into the notebook's mind map: under the chapter or document group
// note covering their page, or after the focus note; a notebook without a map is named first.
#include "reader/BookViewController.h"
#include "reader/ReaderServices.h"

#include <app/CheckNotify.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <widgets/PopupActionMenu.h>

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// Moves hidden excerpts onto the mind map in answer to a notification, and builds a group note for
// a document that has none. A request either goes straight to placement or, when no note was given
// or the note's notebook has nothing visible yet, first passes through a naming question whose
// answer resumes the work. Pending requests travel as ids in a variant map, and notes are fetched
// again after the answer, so no note pointer is held while a question is open. Placement relies on
// the board's topic focus id, which is shared state that gets swapped for a moment and then put
// back. The shown send paths save the database before they post the refresh.
void mapPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

std::shared_ptr<QlModelTool> mapTool()
{
    return QlModelTool::globalInstance();
}

// Reads as false when no defaults store exists, so callers need no null check of their own.
bool mapDefault(const char *key)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    return d && d->boolForKey(QLatin1String(key));
}

} // namespace

// Gives the board's draft map note only if it belongs to the notebook now open. A draft left from
// another notebook counts as no draft, so a note is never linked to a focus in a different topic
// through it.
QlBookNote *BookViewController::draftFocusNote()
{
    const QString id = ReaderHosts::board(this)->draftMapNoteId();
    auto t = mapTool();
    QlBookNote *note = id.isEmpty() || !t ? nullptr : t->getNoteFromId(id);
    return note && note->topicid() == m_currTopicId ? note : nullptr;
}

// Sends several notes as one undo step with one save and one refresh at the end. Null entries are
// skipped. The topic id given here is used for the undo record, the dirty mark and the refresh,
// while each note keeps its own topic.
void BookViewController::unhideNotes(const QList<QlBookNote *> &notes, const QString &topicid)
{
    auto t = mapTool();
    if (!t)
        return;
    t->beginUndoGroup(QStringLiteral("unhideMultiNotes"), {{QStringLiteral("topicid"), topicid}});
    for (QlBookNote *note : notes) {
        if (!note)
            continue;
        note->removeFromParent();
        sendNoteToMapInner(note);
    }
    t->setTopicDirty(topicid);
    t->endUndoGroup();
    t->savedb();
    mapPost(QStringLiteral("RefreshAfterDBChange"), view(), {{QStringLiteral("topicid"), topicid}});
}

// Entry point for the send request. It resolves the notes, packs an id-only request, and then
// picks one of three routes: the naming flow, a multi-note send, or a single send with the menu.
void BookViewController::sendNoteToMap(const Notification &n)
{
    // Both checks must pass before anything is touched: the notification has to be meant for this
    // controller, and this has to be the main reader.
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n)
        || !ReaderHosts::isMainReader(this))
        return;
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    auto t = mapTool();
    if (!t)
        return;
    QList<QlBookNote *> notes;
    // The outline's row menu names the note by its object id, the library panes by the record.
    QlBookNote *note = t->noteFromValue(n.userInfo.value(QStringLiteral("note")));
    // The list is read only when no single note was resolved. It may come as a typed pointer list
    // or as a plain variant list whose entries are resolved one by one, with those that don't
    // resolve dropped. The first note then stands for the list when its notebook is checked below.
    if (!note) {
        const QVariant many = n.userInfo.value(QStringLiteral("notes"));
        notes = many.value<QList<QlBookNote *>>();
        if (notes.isEmpty())
            for (const QVariant &v : many.toList())
                if (QlBookNote *x = t->noteFromValue(v))
                    notes << x;
        if (!notes.isEmpty())
            note = notes.first();
    }
    const QString topicid = n.userInfo.value(QStringLiteral("topicid")).toString();
    QVariantMap request{{QStringLiteral("md5"), m_currentBookMd5},
                        {QStringLiteral("topicid"), m_currTopicId},
                        {QStringLiteral("requestTopicid"), topicid},
                        {QStringLiteral("GoToNewMap"), n.userInfo.value(QStringLiteral("GoToNewMap")).toBool()}};
    if (note)
        request.insert(QStringLiteral("note"), note->noteid());
    QStringList ids;
    for (QlBookNote *x : notes)
        ids << x->noteid();
    if (!ids.isEmpty())
        request.insert(QStringLiteral("notes"), ids);
    // A notebook without a map is named first.
    if (!note || !t->hasNotesNotHidden(note->topicid())) {
        // The flow starts on a later turn of the event loop, after this handler has returned.
        // Passing this as context cancels the call if the controller is destroyed first, and the
        // request is captured by value.
        QTimer::singleShot(0, this, [this, request] { runNamingFlow(request); });
        return;
    }
    if (!note)
        return;
    if (!notes.isEmpty()) {
        unhideNotes(notes, m_currTopicId);
        return;
    }
    note->removeFromParent();
    sendNoteToMapInnerShowMenu(note, true);
}

// Finds the notebook to name and asks for a title. The note's own topic decides which notebook it
// is; without a note the requested topic id does. An unknown notebook ends the flow without a
// question.
void BookViewController::runNamingFlow(const QVariantMap &request)
{
    auto t = mapTool();
    if (!t)
        return;
    const QString noteid = request.value(QStringLiteral("note")).toString();
    QlBookNote *note = noteid.isEmpty() ? nullptr : t->getNoteFromId(noteid);
    const QString notebookId = note ? note->topicid() : request.value(QStringLiteral("requestTopicid")).toString();
    QlTopic *notebook = t->getTopicFromId(notebookId);
    if (!notebook)
        return;
    ReaderHosts::board(this)->dismissBoardPopover();
    const QString current = notebook->title();
    QPointer<BookViewController> self(this);
    // The answer may come long after this method has returned, so the controller is held by a
    // guarded pointer. A cancelled question (no value) or a title of only spaces drops the whole
    // request, and nothing is sent.
    auto onName = [self, request, notebookId](std::optional<QString> name) {
        if (!self || !name || name->trimmed().isEmpty())
            return;
        self->namingFlowAnswered(request, notebookId, name->trimmed());
    };
    const QString title = tr("Notebook Upgrade");
    const QString message = tr("Will create a new Notebook to store notes, please input the title of New Notebook");
    // A registered askText handler replaces the built-in dialog and answers through the same
    // callback.
    if (const auto &ask = ReaderHosts::shared().askText) {
        ask(this, title, message, current, onName);
        return;
    }
    auto *dialog = new QInputDialog(view());
    dialog->setObjectName(QStringLiteral("notebookNamePrompt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(message);
    dialog->setTextValue(current);
    // The finished signal comes for OK and Cancel alike, so a cancel is turned into an empty
    // optional that onName ignores.
    connect(dialog, &QInputDialog::finished, this, [dialog, onName](int result) {
        onName(result == QDialog::Accepted ? std::optional<QString>(dialog->textValue()) : std::nullopt);
    });
    dialog->open();
    // OK stays off while the title is empty: an empty title would only close the question.
    auto *field = dialog->findChild<QLineEdit *>();
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    if (QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr; field && ok) {
        auto update = [ok](const QString &text) { ok->setEnabled(!text.trimmed().isEmpty()); };
        connect(field, &QLineEdit::textChanged, ok, update);
        update(field->text());
        field->selectAll();
    }
}

// Resumes the request once a title is given: it retitles the notebook, sends the notes or the
// document's group, and then may offer the other hidden notes of the same book. The notebook is
// looked up again because it may have gone while the question was open.
void BookViewController::namingFlowAnswered(const QVariantMap &request, const QString &notebookId,
                                            const QString &name)
{
    auto t = mapTool();
    QlTopic *notebook = t ? t->getTopicFromId(notebookId) : nullptr;
    if (!notebook)
        return;
    notebook->setTitle(name);
    if (UserDefaults *d = UserDefaults::standardUserDefaults()) {
        const QString tag = d->stringForKey(QStringLiteral("quillon_currenttag_mindmap"));
        // The stored tag is applied only if it still resolves to a tag; otherwise the notebook's
        // tag list stays as it was.
        if (!tag.isEmpty() && t->getBookTag(tag))
            notebook->setTaglist(tag);
    }
    const QString md5 = request.value(QStringLiteral("md5")).toString();
    const QString topicid = request.value(QStringLiteral("topicid")).toString();
    const QStringList ids = request.value(QStringLiteral("notes")).toStringList();
    QlBookNote *note = t->getNoteFromId(request.value(QStringLiteral("note")).toString());
    QlBookNote *createdGroup = nullptr;
    if (note) {
        if (!ids.isEmpty()) {
            unhideNotes(t->getNotesFromIds(ids), topicid);
        } else {
            note->removeFromParent();
            sendNoteToMapInnerShowMenu(note, true);
        }
    } else {
        // A document is added to the map: through its group note, made when it has none.
        QVariantMap options = notebook->options();
        // The notebook's options map each document's md5 to an entry holding its group's note id.
        // If the entry is absent or its id no longer resolves, a new group is made and the entry
        // is overwritten, so later requests for that document reuse it.
        QVariantMap groups = options.value(QStringLiteral("bookGroupNotes")).toMap();
        QVariantMap entry = groups.value(md5).toMap();
        QlBookNote *group = t->getNoteFromId(entry.value(QStringLiteral("noteid")).toString());
        if (!group) {
            group = dynamic_cast<QlBookNote *>(t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
            if (!group)
                return;
            const QDateTime now = QDateTime::currentDateTime();
            group->setBookmd5(md5);
            group->setNoteid(GetUUID());
            group->setHighlight_date(now);
            group->setNote_date(now);
            group->setNotetitle(t->getBookMd5Title(md5));
            group->setTopicid(notebookId);
            group->setGroupMode(true);
            group->setHighlight_style(QStringLiteral("quills-annotation2"));
            // The new group starts visible in a notebook with no visible notes and hidden in one
            // that already has some.
            group->setHidden(t->hasNotesNotHidden(notebookId));
            ReaderStudyBoard *board = ReaderHosts::board(this);
            QlBookNote *draft = draftFocusNote();
            const QString focusId = board->topicFocusNoteId();
            QlBookNote *focus = draft ? draft : (focusId.isEmpty() ? nullptr : t->getNoteFromId(focusId));
            // The board's focus id is blank while the new group is linked, and the focus reaches
            // the call only as arguments. The saved id is put back right after.
            if (focus)
                board->setTopicFocusNoteId(QString());
            t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(
                notebookId, group, draft, focusId.isEmpty() ? nullptr : t->getNoteFromId(focusId));
            if (focus)
                board->setTopicFocusNoteId(focusId);
            entry.insert(QStringLiteral("noteid"), group->noteid());
            groups.insert(md5, entry);
            options.insert(QStringLiteral("bookGroupNotes"), groups);
            notebook->setOptions(options);
            createdGroup = group;
        }
        group->removeFromParent();
        // The toc flag is on only for the duration of the send. In sendNoteToMapInnerShowMenu that
        // flag alone is enough to skip the group lookup.
        group->setToc(true);
        sendNoteToMapInner(group);
        group->setToc(false);
    }
    const bool addedDocument = !note;
    // Only a document request has a closing step: go to the map, or enable adding to it. A request
    // that carried a note ends without one.
    auto finish = [this, request, addedDocument] {
        if (!addedDocument)
            return;
        if (request.value(QStringLiteral("GoToNewMap")).toBool())
            ReaderHosts::board(this)->goMindMap();
        else
            ReaderHosts::board(this)->forceEnableAddMap();
    };
    const QString sentId = note ? note->noteid() : QString();
    // The question is asked only for a single note or a document, not for a list. The note just
    // sent is excluded by id; for a document that id is empty.
    if (ids.isEmpty() && t->hasNotesHiddenBookmd5ExcludeNote(topicid, md5, sentId)) {
        const QString createdId = createdGroup ? createdGroup->noteid() : QString();
        QPointer<BookViewController> self(this);
        // Yes and No both end in finish. It holds a plain this pointer, so the guarded pointer has
        // to be tested before it runs.
        auto onAnswer = [self, topicid, md5, sentId, createdId, finish](bool yes) {
            if (!self)
                return;
            if (yes)
                self->addEarlierHiddenNotes(topicid, md5, sentId, createdId);
            finish();
        };
        const QString question = tr("Do you want to add the previously created notes to the MindMap?");
        if (const auto &ask = ReaderHosts::shared().askYesNo) {
            ask(this, question, onAnswer);
        } else {
            auto *box = new QMessageBox(QMessageBox::Question, QString(), question,
                                        QMessageBox::Yes | QMessageBox::No, view());
            box->setAttribute(Qt::WA_DeleteOnClose);
            connect(box, &QMessageBox::finished, this, [onAnswer](int r) { onAnswer(r == QMessageBox::Yes); });
            box->open();
        }
        return;
    }
    finish();
}

// Sends the book's remaining hidden notes as one undo step. The created group id is empty when the
// group already existed or the request carried a note, and then no group is altered.
void BookViewController::addEarlierHiddenNotes(const QString &topicid, const QString &md5,
                                               const QString &excludeId, const QString &createdGroupId)
{
    auto t = mapTool();
    if (!t)
        return;
    QList<QlBookNote *> hidden = t->getNotesHiddenBookmd5ExcludeNote(topicid, md5, excludeId);
    // Notes are sent oldest highlight first, and equal dates keep their fetched order. Highlights
    // made at 10:00, 12:00 and 11:00 go in as 10:00, 11:00, 12:00.
    std::stable_sort(hidden.begin(), hidden.end(), [](QlBookNote *a, QlBookNote *b) {
        return a->highlight_date() < b->highlight_date();
    });
    t->beginUndoGroup(QStringLiteral("unhideMultiNotes"), {{QStringLiteral("topicid"), topicid}});
    // With insert-after-focus on, sendNoteToMapInnerShowMenu files notes under no group, so a
    // group created for this request is hidden again when there are notes to send.
    if (!hidden.isEmpty() && mapDefault("quillon_insertafterfocus") && !createdGroupId.isEmpty())
        if (QlBookNote *group = t->getNoteFromId(createdGroupId))
            group->setHidden(true);
    for (QlBookNote *note : hidden) {
        note->removeFromParent();
        sendNoteToMapInner(note);
    }
    t->setTopicDirty(topicid);
    t->endUndoGroup();
    t->savedb();
    mapPost(QStringLiteral("RefreshAfterDBChange"), view(), {{QStringLiteral("topicid"), topicid}});
}

// Places one note: unhides it, chooses between a group and the focus as its anchor, links it,
// moves it after the visible focus note if that applies, then saves. The caller decides whether
// the message and edit menu may follow.
void BookViewController::sendNoteToMapInnerShowMenu(QlBookNote *note, bool showMenu)
{
    auto t = mapTool();
    if (!note || !t)
        return;
    t->beginUndoGroup(QStringLiteral("sendToMap"),
                      {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}});
    QlTopic *notebook = t->getTopicFromId(m_currTopicId);
    note->removeFromParent();
    note->setHidden(false);
    ReaderStudyBoard *board = ReaderHosts::board(this);
    QlBookNote *draft = draftFocusNote();
    const QString boardFocusId = board->topicFocusNoteId();
    QlBookNote *focus = draft ? draft : (boardFocusId.isEmpty() ? nullptr : t->getNoteFromId(boardFocusId));
    const bool insertAfter = mapDefault("quillon_insertafterfocus");
    const bool autoToc = !mapDefault("quillon_disableautotoc");
    QlBookNote *first = t->getFirstNoteOnBook(note);
    // Any one of these rules out a group: the insert-after setting, a focus note in study mode 2
    // or higher, no first note or start page to go by, or a note flagged toc. For example, a focus
    // note in study mode 1 does not prevent grouping, but in mode 2 it does.
    const bool noGroup = insertAfter || (focus && board->studyMode() >= 2) || !first
                         || first->startpage().isNull() || note->toc();
    bool focusChanged = false;
    if (!noGroup) {
        QlBookNote *group = currentGroupNote(autoToc);
        m_lastSendGroupId = group ? group->noteid() : QString();
        // The group is made the board's focus for a moment so that the link step below picks it up
        // as the default focus. With board focus A, no draft and group G, the note is linked with
        // G as default and the board then returns to A. When the lookup yields the note itself, it
        // gets a map position instead, so it is not linked to itself.
        if (group != note) {
            board->setTopicFocusNoteId(group ? group->noteid() : QString());
            focusChanged = true;
        } else {
            initMindmapPosition(note);
        }
    } else {
        m_lastSendGroupId.clear();
        initMindmapPosition(note);
    }
    if (!focus && board->studyMode() == 2 && board->displayMode() == 1)
        mapPost(QStringLiteral("UpdateInsertButton"), this);
    // Read again here, not taken from the earlier copy, because the group branch may have changed
    // it.
    const QString mapFocusId = board->topicFocusNoteId();
    t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(
        note->topicid(), note, draft, mapFocusId.isEmpty() ? nullptr : t->getNoteFromId(mapFocusId));
    if (focusChanged)
        board->setTopicFocusNoteId(focus ? focus->noteid() : QString());
    // This runs after linking, since it moves a note that already has its links. Without a visible
    // focus note, the place given by the link step stands.
    if (focus || insertAfter) {
        const QString visible = board->visibleFocusNoteId();
        if (QlBookNote *after = visible.isEmpty() ? nullptr : t->getNoteFromId(visible))
            t->insertNewNoteAfterNote(note, after);
    }
    // Only the note date moves to now. The highlight date is left alone, and addEarlierHiddenNotes
    // sorts by it.
    note->setNote_date(QDateTime::currentDateTime());
    t->setTopicDirty(note->topicid());
    t->endUndoGroup();
    t->savedb();
    mapPost(QStringLiteral("RefreshAfterDBChange"), view(),
            {{QStringLiteral("topicid"), m_currTopicId}, {QStringLiteral("note"), QVariant::fromValue(note)}});
    // The message appears in study modes 0 and 1 at most, and the edit menu also needs an open PDF
    // view.
    if (showMenu && board->studyMode() <= 1) {
        showHud(tr("Added as note to %1").arg(notebook ? notebook->title() : QString()), 2.0);
        if (m_pdfViewHandle)
            openNoteEditContextMenu(note);
    }
}
