// SPDX-License-Identifier: AGPL-3.0-or-later
// Creating notebooks and decks from the title dialog, and what the chooser rows do with the
// notebook they stand for: copying notes into it, importing documents or a mind-map file,
// binding a deck, toggling a title-link dictionary.
#include "QlUITopicSelectController.h"

#include "QlShelfHost.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MindMapImport.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/VirtualTableView.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The replacement prompt is shared by the whole process. Being a function-local static it is built
// on first use, whatever the order in which other statics start, and it begins empty, which
// promptForText takes as the sign to show the desktop dialog.
QlUITopicSelectController::TextPrompt &panePromptHook()
{
    static QlUITopicSelectController::TextPrompt hook;
    return hook;
}

// The desktop's text dialog: OK only while the text passes `valid`.
std::optional<QString> paneDesktopPrompt(const QString &title, const QString &message,
                                         const std::function<bool(const QString &)> &valid,
                                         const QString &initial)
{
    // The dialog sits on the stack and owns its label, field and buttons as children, so all of
    // them go when the function returns. The typed text is copied into the result before that.
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(message, &dialog));
    auto *field = new QLineEdit(&dialog);
    field->setAccessibleName(title);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    // Offered selected: Return takes it, typing replaces it.
    field->setText(initial);
    field->selectAll();
    // The first setText comes before textChanged is connected, so the button's starting state is
    // set by hand. With an empty initial text and a rule that wants some text, OK starts disabled.
    ok->setEnabled(valid(initial));
    QObject::connect(field, &QLineEdit::textChanged, ok, [ok, valid](const QString &t) { ok->setEnabled(valid(t)); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancelling or closing gives nullopt, which callers can tell apart from an accepted text.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

// Looks the notes up in the order of the ids and drops ids that have no note, so the result may be
// shorter than the list asked for: ids A, B, C with B not found give A, C.
QList<QlBookNote *> paneNotesOf(QlModelTool &tool, const QStringList &ids)
{
    QList<QlBookNote *> notes;
    for (const QString &id : ids)
        if (QlBookNote *n = tool.getNoteFromId(id))
            notes << n;
    return notes;
}

// The top-level window's area in its own coordinates, so it starts at 0, 0. Without a view it is
// an empty rectangle.
QRectF paneRootBounds(QWidget *view)
{
    QWidget *top = view ? view->window() : nullptr;
    return top ? QRectF(top->rect()) : QRectF();
}

} // namespace

// Takes effect for every pane in the process, not just one. Passing an empty function brings the
// desktop dialog back.
void QlUITopicSelectController::setTextPrompt(TextPrompt prompt)
{
    panePromptHook() = std::move(prompt);
}

// Blocks until the text is given or refused. A replacement prompt receives `valid` but nothing
// here holds it to the rule, which is why the callers test the answer once more.
std::optional<QString>
QlUITopicSelectController::promptForText(const QString &title, const QString &message,
                                         const std::function<bool(const QString &)> &valid,
                                         const QString &initial)
{
    const TextPrompt &hook = panePromptHook();
    return hook ? hook(title, message, valid, initial)
                : paneDesktopPrompt(title, message, valid, initial);
}

// Spaces around the text are forgiven, and strict parsing refuses a malformed address instead of
// repairing it. An http address fails on the scheme, and an https one without a host fails on the
// last test. Only the form is judged; nothing is fetched.
bool QlUITopicSelectController::validShareLink(const QString &text)
{
    // Only the share-link form: an https address with a host.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Besides being an entry point of its own, this is where copyNoteTo ends up when the chosen row
// names no other notebook.
void QlUITopicSelectController::createNewNotebook()
{
    createNewEmptyNotebook();
}

void QlUITopicSelectController::createNewEmptyNotebook()
{
    removePopover();
    // What the chooser's search was typed for is most often the title of the deck or notebook
    // it did not find: offered, selected, so typing replaces it.
    const QString offered = chooserMode() ? m_searchText.trimmed() : QString();
    const std::optional<QString> title = promptForText(
        m_exerciseMode ? tr("New Card Deck") : tr("New Notebook"),
        m_exerciseMode ? tr("The title of the new card deck") : tr("The title of the new notebook"),
        [](const QString &t) { return !t.isEmpty(); }, offered);
    // Tested again because a replacement prompt may return an empty text. Cancelling creates
    // nothing.
    if (title && !title->isEmpty())
        createNotebookTitled(*title);
}

// Creates nothing itself: it closes the popover and leaves the rest to whoever listens for the
// notification.
void QlUITopicSelectController::createNotebookFromBook()
{
    removePopover();
    post(QStringLiteral("OpenImportBookMenu"));
}

void QlUITopicSelectController::createNotebookFromShareURL()
{
    removePopover();
    const std::optional<QString> link =
        promptForText(tr("Notebook from a Share Link"), tr("The share link"),
                      [](const QString &t) { return validShareLink(t); });
    // The same rule as in the dialog, applied to the answer, so that a replacement prompt cannot
    // bring in another kind of text.
    if (!link || !validShareLink(*link))
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && SyncServices::cloudSharing().acceptShareURL) {
        // Trimmed here because validShareLink ignores surrounding spaces but hands nothing back.
        app->syncServices().acceptShareURL(link->trimmed());
        return;
    }
    post(QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), tr("Accepting shared notebooks is not available in this version.")},
          {QStringLiteral("duration"), 2.0}});
}

// Fills in a new topic, marks it changed and asks for a save, then does what the pane was opened
// for: copy notes, import, bind a deck, or show the documents list. Returns the new id, or an
// empty string when there is no store, the title is empty or the insertion fails. The title is
// stored as given.
QString QlUITopicSelectController::createNotebookTitled(const QString &title)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context || title.isEmpty())
        return {};
    AppDelegate *app = AppDelegate::sharedInstance();
    // Without the application the id is a random UUID in upper case with hyphens and no braces.
    const QString topicid = app ? app->GetUUID() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const bool deck = m_exerciseMode;
    // The context made the object and keeps it; nothing here deletes it.
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
    if (!topic)
        return {};
    const QDateTime now = QlUITopicSelectController::now();
    topic->setTopicid(topicid);
    topic->setTitle(title);
    topic->setDate(now);
    topic->setLastvisit(now);
    // The main document is the one of the first note to be copied. If that note is not found or
    // has no document, the later notes are not tried and the digest of the title's UTF-8 bytes
    // stands in, so two notebooks of the same title made without notes get the same value.
    QString main;
    if (chooserMode() && !m_notes.isEmpty())
        if (QlBookNote *first = tool->getNoteFromId(m_notes.first()))
            main = first->bookmd5();
    if (main.isEmpty())
        main = QlDocIdentity::dataMD5(title.toUtf8());
    topic->setLocalbookmd5(main);
    topic->setSyncdirty(true);
    // Decks and notebooks remember their current tag under separate keys. The remembered tag is
    // applied only while it still exists, since it may have been deleted after it was stored.
    UserDefaults *defaults = app ? app->defaults() : nullptr;
    const QString tag = defaults ? defaults->stringForKey(deck ? QStringLiteral("quillon_currenttag_deck")
                                                               : QStringLiteral("quillon_currenttag_mindmap"))
                                 : QString();
    if (!tag.isEmpty() && tool->getBookTag(tag))
        topic->setTaglist(tag);
    // This option is what marks the topic as a deck; a plain notebook gets no options here.
    if (deck)
        topic->setOptions({{QlTopic::deckOptionKey(), true}});
    // The change mark goes in before the save is asked for, and both come before the follow-up
    // steps, which find the topic again by its id.
    tool->setTopicDirty(topicid);
    post(QStringLiteral("saveDatabase"));
    post(QStringLiteral("RefreshHomeWebView"));
    QlUIZizidozevuController *board = studyBoard();
    if (board)
        board->dismissGuidance();
    m_topicFlagMap.remove(topicid);

    // The order of the branches is a precedence: notes come before an import, and an import before
    // a binding. A pane holding both notes and an import address copies the notes and leaves the
    // import alone. copyNoteTo keeps the same order for existing notebooks.
    if (chooserMode() && !m_notes.isEmpty()) {
        post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())}});
        QPointer<QlUITopicSelectController> self(this);
        // The zero delay moves the copy to a later turn of the event loop, so the wait message
        // posted above gets a chance to be drawn before the copying holds up the thread. The pane
        // may be gone by then, hence the guarded pointer.
        AsyncTaskManager::performBlockDelay(
            [self, topicid] {
                if (self)
                    self->copyNotesInto(topicid, true);
            },
            0);
    } else if (chooserMode() && !m_importURL.isEmpty()) {
        if (m_importURL.startsWith(QLatin1String("books://")))
            importBooksFromURLToTopicId(m_importURL, topicid);
        else
            mindmap::MindMapImportTool::importFromFile(m_importURL, topicid, tool.get());
        post(QStringLiteral("DismissClone"));
        post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
        // Sent last, after the import has run and the refresh has been posted, so the notebook is
        // called up with its new content.
        post(QStringLiteral("appCallFromUrl"), {{QStringLiteral("url"), QStringLiteral("corvanelle3app://notebook/%1").arg(topicid)}});
    } else if (chooserMode() && m_bindingMode && m_exerciseMode) {
        // Returns without finishCreation, which would do nothing in the chooser anyway. bindDeck
        // itself posts the notice that dismisses the chooser.
        bindDeck(topicid);
        return topicid;
    } else if (!deck) {
        // The documents list of the new notebook, named for it: a board still busy opening it
        // would otherwise list the documents of the notebook it showed before, and a document
        // added there would go to that one.
        QPointer<QlUIZizidozevuController> guard(board);
        // Half a second is longer than the 0.3 s in finishCreation, so outside the chooser the
        // switch to the new notebook is posted before its documents list opens. Shortening one
        // delay without the other can turn that order round.
        AsyncTaskManager::performBlockDelay(
            [guard, topicid] {
                if (!guard)
                    return;
                guard->setPopover(nullptr);
                // The cast gives null when there is no detail controller or it is of another
                // class, and then no list is opened.
                if (auto *pane = qobject_cast<QlUIDetailViewController *>(guard->detailController()))
                    pane->popTopicList(guard->moreBtn, topicid, 1, true);
            },
            0.5);
    }
    finishCreation(topicid, deck);
    return topicid;
}

// Shows the new notebook on the study board after a short delay. The chooser test is made when the
// block runs, not when it is scheduled, so a pane that is a chooser by then leaves the board where
// it is.
void QlUITopicSelectController::finishCreation(const QString &topicid, bool deck)
{
    QPointer<QlUITopicSelectController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, topicid, deck] {
            if (!self || self->chooserMode())
                return;
            // The board's context is set before the change of topic is posted: 2 for a deck, 1 for
            // a notebook.
            if (QlStudyBoard *board = self->m_host ? self->m_host->shelfStudyBoard() : nullptr)
                board->setContextIndex(deck ? 2 : 1);
            // Looked up again by id, since a pointer held across the delay could outlive its
            // object. If the topic is gone, the notice goes out with an empty document.
            std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
            QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
            self->post(QStringLiteral("ChangeCurrentTopic"),
                       {{QStringLiteral("topicid"), topicid},
                        {QStringLiteral("bookmd5"), topic ? topic->localbookmd5() : QString()}});
        },
        0.3);
}

// Anything but a books address is ignored, so a mind-map file path passed here by mistake changes
// nothing.
void QlUITopicSelectController::importBooksFromURLToTopicId(const QString &url, const QString &topicid)
{
    if (!url.startsWith(QLatin1String("books://")))
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    // The prefix is 8 characters long, so mid(8) leaves just the list of documents, and they are
    // added one by one.
    for (const QString &md5 : QlModelTool::mindlinksToArray(url.mid(8)))
        tool->addBookToMapToTopicWindow(md5, topicid, view()->window());
}

// Walks from the tag up through its parents and puts each name in front, so the outermost comes
// first: Cells, inside Biology, inside Science, gives "Science :: Biology :: Cells". An empty id
// or an unknown tag gives "View All".
QString QlUITopicSelectController::getTagPathString(const QString &tagid) const
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookTag *tag = tool && !tagid.isEmpty() ? tool->getBookTag(tagid) : nullptr;
    QString text;
    // Tags already visited end the walk. If A has parent B and B has parent A, starting at A gives
    // "B :: A" and stops; without the set the loop would not end.
    QSet<QString> seen;
    while (tag && !seen.contains(tag->tagid())) {
        seen.insert(tag->tagid());
        if (!text.isEmpty())
            text.prepend(QStringLiteral(" :: "));
        text.prepend(tag->cleanTagName());
        tag = tool->getParentBookTag(tag->tagid());
    }
    return text.isEmpty() ? tr("View All") : text;
}

// ---- Chooser rows ----

bool QlUITopicSelectController::actionHidden() const
{
    // Any one of the four tasks is enough to show the row's button; a chooser with none of them
    // has nothing to do with a notebook.
    return m_notes.isEmpty() && m_importURL.isEmpty() && !m_bindingMode && !m_dictionaryMode;
}

// The first match wins, so the order matters: dictionary mode hides every other task, and a deck
// chooser never gets as far as the import titles. What remains at the end is copying notes into a
// notebook.
QString QlUITopicSelectController::actionTitle(const QString &topicid) const
{
    if (m_dictionaryMode)
        return linkSources().contains(topicid) ? tr("Remove") : tr("Add");
    if (m_exerciseMode)
        return m_bindingMode ? tr("Bind To") : tr("Add To");
    if (m_importURL.startsWith(QLatin1String("books://")))
        return tr("Add To");
    if (!m_importURL.isEmpty())
        return tr("Import To");
    return tr("Export To");
}

// Runs the action of a chooser row. An existing notebook other than the current one receives the
// notes, the import or the binding. An empty or unknown id, or the current notebook itself, leads
// to the title dialog for a new one, provided there is a task to do.
void QlUITopicSelectController::copyNoteTo(const QString &topicid)
{
    if (m_dictionaryMode) {
        toggleDictionary(topicid);
        return;
    }
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const bool exists = tool && !topicid.isEmpty() && tool->getTopicFromId(topicid);
    if (exists && topicid != m_currentTopic) {
        if (!m_notes.isEmpty()) {
            post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())}});
            QPointer<QlUITopicSelectController> self(this);
            AsyncTaskManager::performBlockDelay(
                [self, topicid] {
                    if (self)
                        self->copyNotesInto(topicid, false);
                },
                0);
        } else if (!m_importURL.isEmpty()) {
            if (m_importURL.startsWith(QLatin1String("books://")))
                importBooksFromURLToTopicId(m_importURL, topicid);
            else
                mindmap::MindMapImportTool::importFromFile(m_importURL, topicid, tool.get());
            post(QStringLiteral("DismissClone"));
            post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
            post(QStringLiteral("appCallFromUrl"),
                 {{QStringLiteral("url"), QStringLiteral("corvanelle3app://notebook/%1").arg(topicid)}});
        } else if (m_bindingMode && m_exerciseMode) {
            bindDeck(topicid);
        }
        // Ends here even when none of the branches applied, so an existing notebook never leads on
        // to the title dialog.
        return;
    }
    if (!m_notes.isEmpty() || !m_importURL.isEmpty() || (m_bindingMode && m_exerciseMode))
        createNewNotebook();
}

// Does the copying for both new and existing notebooks. It runs after a delay, so it finds the
// target again by id and, if that is gone, only takes down the wait message. Both ways out must
// post StopWaitHUD, because the caller has already put the message up.
void QlUITopicSelectController::copyNotesInto(const QString &topicid, bool created)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlTopic *target = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!target) {
        post(QStringLiteral("StopWaitHUD"));
        return;
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    QlUndoManager *undo = app ? app->undoManager(view()->window()) : nullptr;
    // Everything up to endUndoGroup forms one group, so that a copy of many notes can be undone as
    // a single step. The two calls must stay paired.
    if (undo)
        undo->beginUndoGroup(QStringLiteral("cloneNote"), {{QStringLiteral("topicid"), topicid}});
    const QList<QlBookNote *> notes = paneNotesOf(*tool, m_notes);
    QStringList copies;
    // The first note decides for the whole list. In a deck pane, a first note without a true
    // "flashcard" value has all of them turned into cards; if it is a card already, or the pane
    // shows notebooks, they are cloned as they are.
    const bool asCards = m_exerciseMode && !notes.isEmpty() && !notes.first()->valueForKey(QStringLiteral("flashcard")).toBool();
    if (asCards)
        copies = tool->cloneNotesToFlashcardsToTopic(notes, topicid);
    else
        copies = tool->cloneNotesToTopic(notes, topicid);
    tool->setTopicDirty(topicid);
    // This counts the notes found, while the message below counts the copies made; the two numbers
    // may differ.
    if (app)
        app->analytics().event(QStringLiteral("CloneNotes"), {{QStringLiteral("count"), int(notes.size())}});
    m_topicFlagMap.remove(topicid);
    post(QStringLiteral("DismissClone"));
    if (undo)
        undo->endUndoGroup();
    post(QStringLiteral("StopWaitHUD"));
    // tr puts the count in for %n first and arg then fills in the title: 3 copies into a notebook
    // called Cells read "3 note(s) copied into Cells" when no translation is loaded.
    QVariantMap hud{{QStringLiteral("message"),
                     (m_exerciseMode ? tr("%n note(s) added to the card deck %1", "", int(copies.size()))
                                     : tr("%n note(s) copied into %1", "", int(copies.size())))
                         .arg(target->title())},
                    {QStringLiteral("duration"), 2.0},
                    {QStringLiteral("frame"), paneRootBounds(view())}};
    // Only decks get the extra offer. With no copy made there is no first card to open, so the
    // link falls back to the deck itself.
    if (m_exerciseMode) {
        hud.insert(QStringLiteral("detail"), tr("Go to Review"));
        // The offer opens the deck's review at the first new card, as a card's "Go Review" does.
        hud.insert(QStringLiteral("detailLink"),
                   copies.isEmpty()
                       ? QStringLiteral("corvanelle3app://notebook/%1").arg(topicid)
                       : QStringLiteral("corvanelle3app://note/%1").arg(copies.first()));
    }
    post(QStringLiteral("ShowHUD"), hud);
    Q_UNUSED(created)
    // Other windows showing that notebook in card review draw it again.
    if (app) {
        for (UIKitBridgeAppDelegate *window : app->delegateSet()) {
            auto *board = dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(
                window && window->window() ? static_cast<QObject *>(window->window()) : nullptr));
            // Passes over this pane's own board, boards in another study mode and boards showing
            // another notebook.
            if (!board || board == studyBoard() || board->studyMode() != 3 || board->currTopic() != topicid)
                continue;
            postFrom(board, QStringLiteral("RefreshMap"));
            postFrom(board, QStringLiteral("RefreshNoteList"));
        }
    }
}

// Adds or removes one notebook as a source of title links for the current one. `sources` holds the
// sources that count now, `dic` the stored list, and the two can differ: with no source in effect
// but A and B still stored, adding C stores A, B, C and turns links on.
void QlUITopicSelectController::toggleDictionary(const QString &topicid)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlTopic *current = tool ? tool->getTopicFromId(m_currentTopic) : nullptr;
    if (!current || topicid.isEmpty())
        return;
    QSet<QString> sources = linkSources();
    QVariantMap options = current->options();
    QVariantList dic = options.value(QStringLiteral("dicTopics")).toList();
    if (sources.contains(topicid)) {
        // removeAll also clears an id stored more than once. Taking away the last source in effect
        // turns links off.
        dic.removeAll(topicid);
        sources.remove(topicid);
        if (sources.isEmpty())
            options.insert(QStringLiteral("enableTextLinks"), false);
    } else {
        if (!dic.contains(topicid))
            dic << topicid;
        sources.insert(topicid);
        // The first source turns links on; the ids kept while they were off count again.
        if (sources.size() == 1)
            options.insert(QStringLiteral("enableTextLinks"), true);
    }
    // `options` is a copy, so nothing changes in the notebook until the whole map is set back.
    options.insert(QStringLiteral("dicTopics"), dic);
    current->setOptions(options);
    tool->setTopicDirty(m_currentTopic);
    tool->savedb();
    // Refreshed before the table reloads, because the rows take their "Add" or "Remove" title from
    // linkSources.
    refreshLinks();
    m_table->reloadData();
}

// The binding is kept as an option of the current notebook, not of the deck, and inserting
// replaces an earlier one, so a notebook has one review deck at a time. Without a current notebook
// nothing is stored, but the chooser is dismissed all the same.
void QlUITopicSelectController::bindDeck(const QString &topicid)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (QlTopic *current = tool ? tool->getTopicFromId(m_currentTopic) : nullptr) {
        QVariantMap options = current->options();
        options.insert(QStringLiteral("reviewTopic"), topicid);
        current->setOptions(options);
        tool->setTopicDirty(m_currentTopic);
        tool->savedb();
        // The board is told after the save, when the new binding is already in the store.
        if (QlUIZizidozevuController *board = studyBoard())
            board->studyCommands().perform(QStringLiteral("updateReviewBindingChange"), nullptr);
    }
    post(QStringLiteral("DismissClone"));
}
