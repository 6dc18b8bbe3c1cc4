// SPDX-License-Identifier: AGPL-3.0-or-later
// App links ("corvanelle3app://…") interpreted in one window.
#include "UIKitBridgeAppDelegate.h"

#include "AppDelegate.h"
#include "AppLink.h"
#include "AppLog.h"
#include "AppPrompts.h"
#include <db/AsyncTaskManager.h>
#include "ShellDatabase.h"
#include "ShellServices.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Carries out a parsed app link in this window: appCallFromUrl() asks the user about outside links
// where needed, then runs the branch for the link's action. Work for the panes goes out as
// notifications through post(). The two repairs show a wait HUD, run as database blocks of the
// task manager and come back to the main thread to refresh the panes, while openNotebook() and
// openNote() drive the study board directly before posting. A link to a note ends in
// delayFocusNote(), which runs later.
void post(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Whether the document pane can take the note to a place: its own, or (for a heading made in
// the outline) that of the first of its notes on a document, as the reader looks it up.
bool hasPlaceInDocument(QlModelTool &tool, QlBookNote *note)
{
    // A flashcard is judged by its source note, found through evernoteid(); if that lookup fails,
    // the card itself is judged.
    if (note->flashcard())
        if (QlBookNote *source = tool.getNoteFromId(note->evernoteid()))
            note = source;
    if (note->startpage().isNull() && !note->draft())
        if (QlBookNote *first = tool.getFirstNoteOnBook(note))
            note = first;
    // A place needs both a document and a page other than 0. A start page of "12" passes, while a
    // null or non-numeric one converts to 0 and fails.
    return !note->bookmd5().isEmpty() && note->startpage().toInt() != 0;
}

} // namespace

void UIKitBridgeAppDelegate::appCallFromUrl(const QUrl &url, bool fromOutside)
{
    const AppLink link = AppLink::parse(url);
    qCDebug(lcApp) << "app link" << url.toString()
                   << (fromOutside ? "from outside" : "from inside");
    if (link.action == AppLink::Action::None)
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    if (fromOutside) {
        const bool destructive = link.action == AppLink::Action::Command && m_panes.root &&
                                 m_panes.root->isDestructiveCommand(link.argument);
        if (link.needsConfirmationFromOutside(destructive)) {
            AlertRequest ask;
            ask.message = tr("Another program asks Corvanelle to run \"%1\".").arg(url.toString());
            ask.informative = tr("This changes your notebooks or runs a maintenance task. Run it?");
            ask.buttons = {tr("Run"), tr("Cancel")};
            // Answer 0 is the first button, Run. Cancel, at 1, or anything else ends the link
            // before any branch has run.
            if (app->prompts()->runAlert(ask) != 0) {
                qCInfo(lcApp) << "app link declined by the user:" << url.toString();
                return;
            }
        }
    }
    QObject *root = m_panes.root;
    switch (link.action) {
    case AppLink::Action::MigrateDatabase: {
        const QString migration = app->appGroupContainer() + QStringLiteral("/Migration");
        const QString documents = app->documentPath();
        QDir().mkpath(documents);
        const QFileInfoList entries =
            QDir(migration).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString ext = entry.suffix().toLower();
            // Symbolic links to files pass the Files filter above, so they are skipped here rather
            // than followed. The suffix was lowered first: "Atlas.PDF" is copied, "notes.txt" is
            // not.
            if (entry.isSymLink() || (ext != QLatin1String("pdf") && ext != QLatin1String("epub")))
                continue;
            const QString target = documents + QLatin1Char('/') + entry.fileName();
            // A document already present under that name is kept, so a repeated link leaves it as
            // it is.
            if (!QFileInfo::exists(target))
                QFile::copy(entry.filePath(), target);
        }
        // Posted after the copy loop, so the copying is over before the restore is asked for.
        post(QStringLiteral("RestoreDB"), root,
             {{QStringLiteral("fileName"), migration + QStringLiteral("/Corvanelles.sqlite")},
              {QStringLiteral("restoreFromMigration"), true}});
        break;
    }
    case AppLink::Action::UpgradeStroke:
        // A missing or non-numeric argument gives mode 0; "2" gives 2. UpgradeMedia reads its
        // argument the same way.
        post(QStringLiteral("UpgradeStrokeData"), root,
             {{QStringLiteral("mode"), link.argument.toInt()}});
        break;
    case AppLink::Action::UpgradeMedia:
        post(QStringLiteral("UpgradeMediaData"), root,
             {{QStringLiteral("mode"), link.argument.toInt()}});
        break;
    case AppLink::Action::RecoverLostNotebooks:
        recoverLostNotebooks();
        break;
    case AppLink::Action::FixNotebook:
        fixNotebook(link.argument);
        break;
    case AppLink::Action::Command:
        app->processCommand(link.argument, 0, m_window);
        break;
    case AppLink::Action::Notebook:
        openNotebook(link.argument);
        break;
    case AppLink::Action::Note:
        openNote(link.argument);
        break;
    case AppLink::Action::None:
        break;
    }
}

void UIKitBridgeAppDelegate::recoverLostNotebooks()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // The window may close while the repair runs. A guarded pointer then turns null instead of
    // dangling; self below is held for the same reason.
    QPointer<QObject> root = m_panes.root;
    // The lock set here is released by the unlock sent with StopWaitHUD, so the two must stay
    // paired.
    post(QStringLiteral("WaitHUD"), root,
         {{QStringLiteral("view"),
           QVariant::fromValue<QObject *>(static_cast<QObject *>(m_window.data()))},
          {QStringLiteral("lock"), true}});
    QPointer<UIKitBridgeAppDelegate> self = this;
    app->asyncTaskManager()->performBlockDbTool([self, root] {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (store::Context *context = tool->managedObjectContext())
            context->reset();
        const QStringList made = tool->recoverLostTopics();
        // The posts reach widgets, so they go back to the main thread. The list carries plain ids,
        // not records of the context used by the repair.
        AsyncTaskManager::performBlockOnMain([self, root, made] {
            post(QStringLiteral("StopWaitHUD"), root, {{QStringLiteral("unlock"), true}});
            post(QStringLiteral("RefreshHomeWebView"), self);
            // A board already showing a notebook that was lost reads its new title (and the
            // documents it was given) now, not at the next opening.
            post(QStringLiteral("RefreshAfterDBChange"), root);
            if (self)
                self->showRecoveredNotebooks(made);
        });
    }, QlModelTool::globalInstance());
}

void UIKitBridgeAppDelegate::showRecoveredNotebooks(const QStringList &topicids)
{
    // A board that opened one of them before its record was made again named it untitled: the
    // window and the document's bars take its title too.
    QlStudyBoard *board = existingZizidozevuController();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // There is nothing to refresh unless a visible board shows one of the recovered notebooks. The
    // board was fetched without making it, since one not yet made shows nothing stale.
    if (!board || board->isViewHidden() || !topicids.contains(board->currTopic()) || !tool
        || !tool->managedObjectContext())
        return;
    QlTopic *topic = tool->getTopicFromId(board->currTopic());
    post(QStringLiteral("UpdateTopicTitle"), m_panes.root,
         {{QStringLiteral("title"), topic ? topic->title() : QString()}});
    post(QStringLiteral("RefreshBookTabs"), m_panes.root, {{QStringLiteral("reload"), true}});
}

void UIKitBridgeAppDelegate::fixNotebook(const QString &topicid)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QPointer<QObject> root = m_panes.root;
    post(QStringLiteral("WaitHUD"), root,
         {{QStringLiteral("view"),
           QVariant::fromValue<QObject *>(static_cast<QObject *>(m_window.data()))}});
    // Captures just the id and the guarded root: the follow-up posts and does not touch this
    // delegate, so it needs no guard on it.
    app->asyncTaskManager()->performBlockDbTool([topicid, root] {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (store::Context *context = tool->managedObjectContext())
            context->reset();
        ShellDatabase::clearLowFlagBits(*tool, topicid);
        AsyncTaskManager::performBlockOnMain([topicid, root] {
            post(QStringLiteral("RefreshAfterDBChange"), root,
                 {{QStringLiteral("topicid"), topicid}});
            post(QStringLiteral("StopWaitHUD"), root);
        });
    }, QlModelTool::globalInstance());
}

void UIKitBridgeAppDelegate::openNotebook(const QString &topicid)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // An empty or unknown id stops before the board is asked for, because asking makes the study
    // panes the first time.
    QlTopic *topic = topicid.isEmpty() ? nullptr : tool->getTopicFromId(topicid);
    QlStudyBoard *board = topic ? zizidozevuController() : nullptr;
    if (!board)
        return;
    const int context = ShellDatabase::contextIndexFromTopicId(*tool, topicid);
    // A visible board leaves its notebook first unless it already shows this one in this context.
    // With notebook A open in context 1, a link to A in context 1 stays; B, or A in another
    // context, goes to the root.
    if (!board->isViewHidden() &&
        !(context == board->contextIndex() && board->currTopic() == topicid))
        board->goRoot(QVariant());
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("OpenNotebookByURL"), {});
    // The context is set before the topic change is posted, so handlers of that post find the
    // board already in the right one.
    board->setContextIndex(context);
    post(QStringLiteral("ChangeCurrentTopic"), m_panes.root,
         {{QStringLiteral("topicid"), topic->topicid()},
          {QStringLiteral("bookmd5"), topic->localbookmd5()}});
}

void UIKitBridgeAppDelegate::openNote(const QString &noteid)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookNote *note = noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid);
    QlStudyBoard *board = note ? zizidozevuController() : nullptr;
    if (!board)
        return;
    const QString topicid = note->topicid();
    // Read before goRoot() below can close the notebook; the digest post at the end needs the
    // state from before the link.
    const bool editorOpen =
        board->studyMode() <= 2 && readerController() && readerController()->noteEditorOpen();
    // With the library showing no notebook is open to show the note in: its notebook opens
    // first, at once, or the link would do nothing. So too once the board has closed another
    // notebook, or the board would stand empty, showing neither.
    bool switchTopic = board->isViewHidden();
    if (!board->isViewHidden()) {
        const int context = ShellDatabase::contextIndexFromTopicId(*tool, topicid);
        // With the same notebook and context the board stays and switchTopic stays false.
        // Otherwise it goes to the root, with 1 when a review is running, and the notebook has to
        // be opened below.
        if (!(context == board->contextIndex() && board->currTopic() == topicid)) {
            board->goRoot(board->isReviewing() ? QVariant(1) : QVariant());
            switchTopic = true;
        }
    }
    // The final context is looked up by note id; the comparison above used the one found for the
    // notebook.
    board->setContextIndex(ShellDatabase::contextIndexFromNoteId(*tool, noteid));
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("OpenNoteByURL"), {});
    if (switchTopic) {
        // This comes before the display mode is checked and the note is opened, since both need
        // the note's own notebook on the board.
        post(QStringLiteral("ChangeCurrentTopic"), m_panes.root,
             {{QStringLiteral("topicid"), topicid},
              {QStringLiteral("bookmd5"), note->bookmd5()},
              {QStringLiteral("sync"), true}});
    }
    // With the document alone showing, a note that has no place in it would show nowhere: the
    // notebook comes in beside the document, so that the note is there to be seen and chosen.
    const QString beside = QStringLiteral("SideNotesMode");
    // isViewHidden() is asked again because the topic change may have shown the board. The command
    // is sent only if the board says it can take it now.
    if (!board->isViewHidden() && board->displayMode() == 2 && !hasPlaceInDocument(*tool, note)
        && board->canProcessKeyDown(beside, 0, nullptr))
        board->keyDown(beside, 0);
    post(QStringLiteral("OpenBookDigestView"), m_panes.root,
         {{QStringLiteral("noteid"), noteid},
          {QStringLiteral("topicid"), topicid},
          {QStringLiteral("noselect"), false},
          {QStringLiteral("NoteClick"), editorOpen || board->contextIndex() == 2},
          {QStringLiteral("focus"), true}});
    // Focus is asked for later, giving the opening above time to finish. The id is captured by
    // value, so the call does not depend on the note record still existing.
    DelayedCall::perform(this, QStringLiteral("delayFocusNote"), 1000,
                         [this, noteid] { delayFocusNote(noteid); });
}

void UIKitBridgeAppDelegate::delayFocusNote(const QString &noteid)
{
    // The note travels by id: records stay in their context, and observers look it up again.
    post(QStringLiteral("FocusNoteInDigestView"), m_panes.root,
         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("quitFocusIfNeeded"), true}});
}
