// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening a notebook on the board, and letting it go when the window returns to the library.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"

#include <app/AddonLoader.h>
#include <app/ActivityContinuation.h>
#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlWindow.h>
#include <app/ShellServices.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/StripTabBar.h>

#include <QFont>
#include <QRegularExpression>

using boardsettings::defaults;


QString QlUIZizidozevuController::shortUseNameOf(const QString &name)
{
    QString initials;
    for (const QString &word : name.split(QRegularExpression(QStringLiteral("\\s+")),
                                          Qt::SkipEmptyParts))
        initials.append(word.at(0));
    return initials;
}

void QlUIZizidozevuController::loadTopic(const QString &topicid, const QString &bookmd5, bool restoring)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    m_loading = true;
    ++m_openSerial;
    m_dbTool = QlModelTool::globalInstance();
    const bool quickSearchWasShown = m_quickSearch && quickSearchShown();
    // Reading another notebook's notes aloud ends as this one opens.
    if (SpeechService &speech = SpeechService::shared();
        speech.speaking() && speech.speakingTopicId() != topicid)
        speech.stopSpeech();
    BoardDocumentPane *pane = documentPane();
    if (pane->bookViewCount() == 1 && m_contextIndex == 1)
        pane->loadBookViewStatusFromTopicId(topicid);
    // A notebook closed with goRoot() opens again as a new one: its focus note, study mode
    // and participants come back.
    const bool same = !m_closed && !topicid.isNull() && m_notebookPane->currTopic() == topicid
                      && !m_notebookPane->currTopic().isNull();
    m_closed = false;
    if (!same) {
        m_userGroup.clear();
        m_userGroupMade = true;
        pane->resetForNotebook();
    }
    // A notebook opening within the half second after a close keeps the pane's cache.
    DelayedCall::cancel(this, QStringLiteral("clearNotebookCache"));
    m_lastOpenTopic.clear();
    if (m_notebookPane->currTopic() != topicid) {
        // The views of the previous notebook go, cached one included.
        m_notebookPane->closeMap();
        m_notebookPane->clearCache();
    }
    // The pane names the notebook, or its focus, as soon as it is pointed at it: another
    // notebook opened straight from a focused one (a document saved from its map) was named
    // after the old focus, and its map read through it.
    if (!same)
        loadFocus(topicid);
    m_notebookPane->setCurrTopic(topicid);
    m_notebookPane->setCurrBook(bookmd5);
    QlTopic *topic = m_dbTool && !topicid.isEmpty() ? m_dbTool->getTopicFromId(topicid) : nullptr;

    // The notebook's own document does not belong in its list of further documents.
    if (topic && !topic->booklist().isEmpty()) {
        QStringList list = topic->booklist().split(QLatin1Char('|'));
        const QString own = topic->localbookmd5();
        for (int i = 0; i < list.size(); ++i) {
            if (!QlDocIdentity::isEqualToMd5(list.at(i), own))
                continue;
            if (own.size() < list.at(i).size())
                topic->setLocalbookmd5(list.at(i));
            list.removeAt(i);
            topic->setBooklist(QlModelTool::arrayToMindlinks(list));
            break;
        }
    }
    // Archived copies gain a history date and cannot be edited.
    if (topic && topic->topicid().startsWith(QStringLiteral("BACKUP$"))
        && !topic->historydate().isValid())
        topic->setHistorydate(app ? app->now() : QDateTime::currentDateTimeUtc());
    m_notEditable = topic && topic->historydate().isValid();
    if (topic && !topic->title().isEmpty())
        postFromBoard(QStringLiteral("UpdateTopicTitle"),
                      {{QStringLiteral("title"), topic->title()}});
    else
        postFromBoard(QStringLiteral("UpdateTopicTitle"));

    if (!same) {
        // A notebook the cloud sync holds back for a conflict is settled as it opens.
        const SyncServices::CloudForceSync &cloud = SyncServices::cloudForceSync();
        if (!topicid.isEmpty() && cloud.isConflicted && cloud.solveConflict && cloud.isConflicted(topicid)) {
            cloud.solveConflict(topicid, view());
            if (app)
                app->analytics().event(QStringLiteral("SolveConflict"), {});
        }
        // A conflict settled just above may have changed the notebook's record.
        loadFocus(topicid);
        m_currTopicIsReadOnly = false;
        if (topic) {
            const QStringList parts = topic->forumid().split(QLatin1Char(':'));
            if (parts.size() > 2)
                m_currTopicIsReadOnly = parts.at(2).toInt() != 0;
        }
        setDragAndDropMode(false, false);
        const QVariantMap options = topic ? topic->options() : QVariantMap();
        m_autoOCRMode = options.value(QStringLiteral("autoOCRMode")).toBool();
        m_emphasisAsClozeOnBook = options.value(QStringLiteral("emphasisAsClozeOnBook")).toBool();
        if (m_contextIndex == 0) {
            // Notebooks opened from a document come back in read or notetake mode only, but
            // at a start the one left at the quit comes back as it was left: reading with the
            // notebook beside the document or alone organises (the split it chose comes back
            // with it), and reading it again alone would lay the book out for another size.
            const QVariantMap map =
                archivedDefault(QStringLiteral("quillon_studymodemap"), int(Archive::Type::Map))
                    .toMap();
            int mode = map.value(topicid, 0).toInt();
            if (mode > 1 && !(restoring && mode == 2))
                mode = 0;
            setStudyMode(mode);
        } else if (m_contextIndex == 1) {
            setStudyMode(2);
        } else if (m_contextIndex == 2) {
            setStudyMode(3);
        }
        // A deck takes the whole board: the web pane docked beside it closes.
        if (m_studyMode == 3 && m_webPane && m_webPane->isVisible())
            postFromBoard(QStringLiteral("StopWebDownload"));
        if (m_studyMode <= 1 && topic) {
            QWidget *paneView = m_detail ? m_detail->view() : nullptr;
            QRectF frame = paneView ? QRectF(paneView->rect()) : QRectF(m_root->rect());
            frame = QRectF(frame.x() + 50, frame.y() + 60, frame.width() - 100, 40);
            QFont font;
            font.setPixelSize(16);
            postFromBoard(QStringLiteral("ShowHUD"),
                          {{QStringLiteral("message"), tr("Notebook: %1").arg(topic->title())},
                           {QStringLiteral("frame"), frame},
                           {QStringLiteral("duration"), 2.0},
                           {QStringLiteral("opacity"), 0.6},
                           {QStringLiteral("font"), font},
                           {QStringLiteral("view"), QVariant::fromValue<QObject *>(paneView)}});
        }
        if (m_studyMode == 3) {
            // A deck with nothing to review offers the card browser, once the board shows.
            QPointer<QlUIZizidozevuController> self(this);
            AsyncTaskManager::performBlockDelay(
                [self] {
                    if (self)
                        self->checkEmptyDeck();
                },
                0.2);
            // Cards whose source notes changed since they were made.
            checkDeckUpdate();
            // The deck's due cards on the play button.
            runCommandIfAvailable(QStringLiteral("recalcDueCount"), nullptr);
        }
        // The contents of the notebook's child maps, and the add-ons' buttons.
        loadChildMindMapTOC(topicid);
        refreshTextLinks(topicid);
        for (AddonInstance *addon : AddonLoader::extensionsOf(window()))
            addon->notebookWillOpen(topicid);
        QPointer<QlUIZizidozevuController> self(this);
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (self)
                    self->refreshAddonCommands();
            },
            0.2);
        if (m_notEditable) {
            QWidget *rootView = app ? app->rootView(window()) : nullptr;
            QRectF frame = rootView ? QRectF(rootView->rect()) : QRectF(m_root->rect());
            frame = QRectF(frame.x(), frame.y() + frame.height() - 200, frame.width(), 200);
            const QString what = m_studyMode == 3 ? tr("card deck") : tr("notebook");
            postFromBoard(
                QStringLiteral("ShowHUD"),
                {{QStringLiteral("message"),
                  tr("The current %1 is in archive state and cannot be edited.").arg(what)},
                 {QStringLiteral("duration"), 5.0},
                 {QStringLiteral("frame"), frame},
                 {QStringLiteral("opacity"), 0.5}});
        }
    }

    // Shortcut activity: the notebook in organize and exercise, else the document.
    QVariantMap activity;
    if (topic && m_studyMode > 1) {
        activity = {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.OpenNotebook")},
                    {QStringLiteral("title"), m_studyMode == 3
                                                  ? tr("Open CardDeck: %1").arg(topic->title())
                                                  : tr("Open MindMap: %1").arg(topic->title())},
                    {QStringLiteral("suggestedInvocationPhrase"), topic->title()},
                    {QStringLiteral("userInfo"), QVariantMap{{QStringLiteral("topicid"), topicid}}},
                    {QStringLiteral("requiredUserInfoKeys"), QStringList{QStringLiteral("topicid")}},
                    {QStringLiteral("persistentIdentifier"), topicid}};
    } else if (const QString title = m_dbTool && !bookmd5.isEmpty()
                                         ? m_dbTool->getBookMd5Title(bookmd5)
                                         : QString();
               !title.isEmpty()) {
        activity = {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.OpenDocument")},
                    {QStringLiteral("title"), tr("Open Document: %1").arg(title)},
                    {QStringLiteral("suggestedInvocationPhrase"), title},
                    {QStringLiteral("userInfo"), QVariantMap{{QStringLiteral("bookmd5"), bookmd5}}},
                    {QStringLiteral("requiredUserInfoKeys"), QStringList{QStringLiteral("bookmd5")}},
                    {QStringLiteral("persistentIdentifier"), bookmd5}};
    }
    if (!activity.isEmpty())
        postFromBoard(QStringLiteral("SetShortcutUserActivity"), activity);
    // The window's activity, for restoring the window (no hand-over to other devices), once
    // the notebook and document are still the ones shown 0.2 s later.
    if (app && topic && !topicid.isEmpty() && !bookmd5.isEmpty()) {
        QlUserActivity restore;
        restore.type = QlUserActivity::notebookViewType();
        restore.title = topic->title();
        restore.userInfo = {{QStringLiteral("topicid"), topicid},
                            {QStringLiteral("bookmd5"), bookmd5}};
        QPointer<QlUIZizidozevuController> self(this);
        AsyncTaskManager::performBlockDelay(
            [self, restore, topicid, bookmd5] {
                if (!self || self->currTopic() != topicid)
                    return;
                const QString shown = self->documentPane()->currentBookMd5();
                if (!shown.isEmpty() && !QlDocIdentity::isEqualToMd5(shown, bookmd5))
                    return;
                AppDelegate *a = AppDelegate::sharedInstance();
                if (QlWindow *w = self->window(); a && w)
                    a->setUserActivityForWindow(restore, w);
            },
            0.2);
    }
    // Document tabs: the notebook's documents, the current one selected.
    refreshBookTabs(true);
    if (!same && app) {
        // Participants of a shared notebook; an answer that arrives after another notebook
        // opened is dropped.
        const quint64 serial = m_openSerial;
        QPointer<QlUIZizidozevuController> self(this);
        app->syncServices().fetchShareParticipants(
            topicid, [self, serial](const QVariantList &participants) {
                if (self && self->m_openSerial == serial)
                    self->participantsArrived(participants);
            });
    }
    // A pane on screen shows the new notebook at once; a hidden one when it appears.
    if (m_notebookPane->view()->isVisible())
        m_notebookPane->updateViewStatus();
    // The notes search still on screen reads the new notebook, once its study mode is set.
    if (quickSearchWasShown && m_quickSearch && quickSearchShown() && (!same || m_studyMode <= 1))
        m_quickSearch->refresh();
    m_loading = false;
}

void QlUIZizidozevuController::checkEmptyDeck()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = m_dbTool ? m_dbTool : QlModelTool::globalInstance();
    if (!app || !tool || currTopic().isEmpty() || tool->hasNotesNotHidden(currTopic()))
        return;
    AlertRequest alert;
    alert.message = tr("This card deck has no cards yet. Add cards from the notes of its "
                       "documents.");
    alert.buttons = {tr("OK")};
    app->prompts()->runAlert(alert);
    runCommand(QStringLiteral("browseNotes:"), nullptr);
}

void QlUIZizidozevuController::participantsArrived(const QVariantList &participants)
{
    if (participants.size() < 2)
        return;
    QHash<QString, int> counts;
    for (const QVariant &p : participants) {
        QVariantMap q = p.toMap();
        QString s = shortUseNameOf(q.value(QStringLiteral("name")).toString());
        if (s.isEmpty())
            s = QStringLiteral("NN");
        const int k = counts.value(s, 0);
        q.insert(QStringLiteral("shortName"),
                 k == 0 ? s : QStringLiteral("%1(%2)").arg(s).arg(k + 1));
        counts.insert(s, k + 1);
        m_userGroup.insert(q.value(QStringLiteral("id")).toString(), q);
    }
    // The rows, the nodes' badges and the side notes name their authors now, not at the next
    // reload.
    const QString front = documentPane()->frontTopicId();
    if (!m_userGroup.isEmpty() && !(front.isEmpty() ? currTopic() : front).isEmpty())
        m_notebookPane->refreshUserGroupDisplay();
}

void QlUIZizidozevuController::loadFocus(const QString &topicid)
{
    QlTopic *topic = m_dbTool && !topicid.isEmpty() ? m_dbTool->getTopicFromId(topicid) : nullptr;
    m_topicFocusNoteId = topic ? topic->focusNoteId() : QString();
}

void QlUIZizidozevuController::saveFocus()
{
    std::shared_ptr<QlModelTool> tool = m_dbTool ? m_dbTool : QlModelTool::globalInstance();
    QlTopic *topic = tool && !currTopic().isEmpty() ? tool->getTopicFromId(currTopic()) : nullptr;
    if (!topic || topic->focusNoteId() == m_topicFocusNoteId
        || (topic->focusNoteId().isEmpty() && m_topicFocusNoteId.isEmpty()))
        return;
    topic->setFocusNoteId(m_topicFocusNoteId);
    tool->setTopicDirty(currTopic());
    saveNow();
}

void QlUIZizidozevuController::goRoot(const QVariant &argument)
{
    // 1: the notebook closes to be reopened at once in another context; the board stays shown
    // with its notebook pane in place, which forgets its notebook and document.
    if (argument.toInt() == 1) {
        goRoot(false);
        m_notebookPane->setCurrBook(QString());
        return;
    }
    goRoot();
}

void QlUIZizidozevuController::goRoot()
{
    goRoot(true);
}

void QlUIZizidozevuController::endReview()
{
    NoteLineViewController *column = sideNotesColumn();
    NoteEditView *editor = column ? column->noteEditView() : nullptr;
    if (!editor)
        return;
    if (column->reviewMode() != 0)
        editor->editMode();
    // The card the editor shows is where the deck's next review starts.
    editor->saveProgress();
}

void QlUIZizidozevuController::notebookPaneEndReview()
{
    m_notebookPane->endReview();
}

bool QlUIZizidozevuController::stopCards()
{
    return runCommandIfAvailable(QStringLiteral("stopCards:"), nullptr);
}

void QlUIZizidozevuController::stopPlayVideoOrAudio()
{
    postFromBoard(QStringLiteral("StopPlayVideo"));
}

QStringList QlUIZizidozevuController::notebookPaneTopicList() const
{
    return m_notebookPane->topicList();
}

void QlUIZizidozevuController::goRoot(bool toLibrary)
{
    // Tabs go all at once, rearranged once.
    m_booksTabInfoArray.clear();
    booksTabBar->setLockArrangeTabs(true);
    for (StripTab *tab : booksTabBar->items())
        booksTabBar->removeTabItem(tab);
    booksTabBar->setLockArrangeTabs(false);
    booksTabBar->rearrangeTabs();
    // The next notebook does not open into a review.
    endReview();
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && window())
        app->setUserActivityForWindow(QlUserActivity(), window());
    // Reading aloud, a note's audio and a detached recording end with the notebook (the
    // recording stored).
    if (SpeechService::shared().speaking())
        SpeechService::shared().stopSpeech();
    if (!NotePlayer::sharedInstance().currentPlay().isEmpty())
        NotePlayer::sharedInstance().stopPlay();
    releaseRecorder();
    saveFocus();
    const QString topic = currTopic();
    if (!topic.isEmpty())
        for (AddonInstance *addon : AddonLoader::extensionsOf(window()))
            addon->notebookWillClose(topic);
    if (!topic.isEmpty())
        postFromBoard(QStringLiteral("RefreshTopicFlagMap"),
                      {{QStringLiteral("topicid"), topic}});
    for (const char *name : {"MindMapDirty", "StopPlayVideo", "StopWebDownload",
                             "UpdateTopicTitle"})
        postFromBoard(QString::fromLatin1(name));
    if (toLibrary)
        park(m_notebookPane->view());
    NoteSearchViewController *notebook = m_notebookPane;
    DelayedCall::perform(this, QStringLiteral("clearNotebookCache"), 500,
                         [notebook] { notebook->clearCache(); });
    BoardDocumentPane *pane = documentPane();
    pane->saveBookViewStatus();
    pane->closeBook();
    pane->clearSideNotesImages();
    // The notes search on the board listed the closed notebook's notes.
    closeQuickSearchForStudyMode();
    // Contents kept open beside the notes belong to the document just closed.
    postFromBoard(QStringLiteral("StopBookSummary"), {{QStringLiteral("force"), true}});
    postFromBoard(QStringLiteral("ResetNoteline"));
    setContextIndex(0);
    m_dbTool.reset();
    m_currTopicIsReadOnly = false;
    m_topicFocusNoteId.clear();
    m_closed = true;
}
