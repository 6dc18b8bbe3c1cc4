// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook picker: notes cloned into a notebook or a card deck, documents or an outline
// imported, a deck bound to a review notebook, dictionary notebooks chosen. The library's
// notebooks pane is configured and shown in the window's clone container.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <app/QlUICloneController.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>

#include <climits>

// Callers describe what to offer in a PickerRequest, and selectTopic turns it into a
// NotebookSelectRequest, a title and the presented clone container. addToCardDeck first works out
// which notes a deck should get from the board's modes, the selection and the user's answers, then
// ends in selectTopic unless the notebook pane takes over. cloneNoteTopicid does the copying
// itself and announces the change by notification. Blocks that run later hold the pane through a
// QPointer, because it may be gone by then.
Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

// Builds the rows that getAllChildnotes expects, in the order of the ids. An id that no longer
// resolves to a note gives no row, so the result can be shorter than the input.
QList<QVariantMap> noteInfos(QlModelTool &tool, const QStringList &ids)
{
    QList<QVariantMap> rows;
    for (const QString &id : ids) {
        QlBookNote *note = tool.getNoteFromId(id);
        if (!note)
            continue;
        rows << QVariantMap{{QStringLiteral("noteid"), id},
                            {QStringLiteral("mindlinks"), note->valueForKey(QStringLiteral("mindlinks")).toString()},
                            {QStringLiteral("summary"), note->valueForKey(QStringLiteral("summary")).toBool()}};
    }
    return rows;
}

} // namespace

// The order of the tests matters: deck requests are settled first, then dictionaries, then the
// import address. Deck titles count `notes`, while the plain copy title counts `all`, so callers
// pass both; titles without a number ignore them.
QString QlUIDetailViewController::pickerTitle(const PickerRequest &r, int notes, int all)
{
    if (r.exerciseMode)
        return r.binding ? tr("Bind %n note(s) to a review notebook", "", notes)
                         : tr("Add %n note(s) to a card deck", "", notes);
    if (r.dictionary)
        return tr("Select Notebooks as Dictionaries");
    if (r.importURL.startsWith(QLatin1String("books://")))
        return tr("Import documents into a notebook");
    if (r.importURL.isEmpty())
        return tr("Copy %n note(s) into a notebook", "", all);
    return tr("Import notes into a notebook");
}

// Returns true only once the clone container has been presented. False means that the model or the
// pane's maker is missing, or that this window has no clone container; in the last case the select
// pane has already been configured.
bool QlUIDetailViewController::selectTopic(const PickerRequest &r)
{
    auto tool = QlModelTool::globalInstance();
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    NotebookSelectPane *select = makers.notebookSelect ? makers.notebookSelect(this) : nullptr;
    if (!tool || !select) {
        qCInfo(lcDocumentPane) << "the notebook picker is not available";
        showHud(tr("Choosing a notebook is not available in this version."), 2);
        return false;
    }
    // Asked from the library's notebooks or decks, the library turns to its documents behind
    // the picker, where what is imported or cloned shows.
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && (!m_board || m_board->isViewHidden())) {
        QlRootController *root = app->rootViewController(CheckNotify::windowOfView(m_root));
        if (root && (root->homeIndex() == 2 || root->homeIndex() == 3))
            root->goBook();
    }
    // Open highlight edits are closed before the notes are read, and a save is scheduled for half
    // a second later.
    closeEditsBeforeList();
    QPointer<QlUIDetailViewController> self(this);
    NotebookSelectRequest request;
    // An empty or unknown topic id leaves both topicid and localbookmd5 unset in the request, so
    // the two fields are filled together or not at all.
    if (QlTopic *topic = r.topicid.isEmpty() ? nullptr : tool->getTopicFromId(r.topicid)) {
        request.topicid = r.topicid;
        request.localbookmd5 = topic->localbookmd5();
    }
    request.noteids = r.notes;
    request.importURL = r.importURL;
    request.exerciseMode = r.exerciseMode;
    request.binding = r.binding;
    request.dictionary = r.dictionary;
    // The expansion starts from the top-level notes when the caller gave them, else from the
    // selection itself. It serves the count in the title, the question about descendants and the
    // sort order below.
    const QStringList all = tool->getAllChildnotes(
        noteInfos(*tool, r.topLevelNotes.isEmpty() ? r.notes : r.topLevelNotes));
    QString title;
    // The question is put only for a deck, only when the expansion has another size than the
    // selection, and only if the caller allows it. addToCardDeck sets alert to false because it
    // has already settled which notes go.
    if (r.exerciseMode && all.size() != r.notes.size() && r.alert) {
        AppPrompts *ask = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->prompts() : nullptr;
        // runAlert gives the index of the chosen button, so 0 is Yes. Without a prompts object the
        // answer counts as No and the selection goes alone.
        const bool yes = ask && ask->runAlert({QString(),
                                               tr("Do you want to add all descendant notes of "
                                                  "selected notes to Deck?"),
                                               QString(),
                                               {tr("Yes"), tr("No")}})
                                    == 0;
        if (yes) {
            // Binding keeps the number of selected notes in its title though the descendants go
            // along; a plain deck shows the full number.
            request.noteids = all;
            title = r.binding ? pickerTitle(r, int(r.notes.size()), 0)
                              : pickerTitle(r, int(all.size()), 0);
        } else {
            // The selection alone, in outline order.
            QStringList sorted = r.notes;
            // Ids missing from the expansion sort as INT_MAX, so they come last and the stable
            // sort keeps their own order. With all = a, b, c and a selection of c, x, a the result
            // is a, c, x.
            std::stable_sort(sorted.begin(), sorted.end(), [&all](const QString &a, const QString &b) {
                const qsizetype ia = all.indexOf(a), ib = all.indexOf(b);
                return (ia < 0 ? INT_MAX : ia) < (ib < 0 ? INT_MAX : ib);
            });
            request.noteids = sorted;
            title = pickerTitle(r, int(r.notes.size()), 0);
        }
    } else {
        title = pickerTitle(r, int(r.notes.size()), int(all.size()));
    }
    select->configure(request);
    // The request and title are remembered before the container is looked up, so they are kept
    // even when the call returns false below.
    m_lastPickerRequest = request;
    m_lastPickerTitle = title;
    // The topics are loaded a tenth of a second later, after this call has presented the picker.
    // The popover grows by 80 for each notebook up to four: two give a height of 314, four or more
    // give 474.
    AsyncTaskManager::performBlockDelay(
        [self, select] {
            if (!self)
                return;
            const int count = select->loadTopics();
            if (self->m_popoverTopicSwitch)
                self->m_popoverTopicSwitch->setPopoverPreferContentSize(
                    QSize(368, std::min(count, 4) * 80 + 154));
        },
        0.1);
    AppDelegate *app = AppDelegate::sharedInstance();
    UIKitBridgeAppDelegate *window =
        app && m_root ? app->sceneDelegateFromWindow(m_root->window()) : nullptr;
    QlUICloneController *clone = window ? window->cloneController() : nullptr;
    if (!clone) {
        qCInfo(lcDocumentPane) << "no clone container in this window";
        return false;
    }
    // The container gets its content, title and holder before present(), so it comes up complete.
    clone->setSelectController(select->controller());
    clone->titleLabel()->setText(title);
    clone->setHolderController(window->rootViewController());
    clone->present();
    return true;
}

// The rectangle is not used, since the picker is shown in the window's container and not at an
// anchor. The request carries no notes, so the import path alone decides between the import
// titles.
void QlUIDetailViewController::selectTopicOnRect(const QRectF &, const QString &newTopicId,
                                                 const QString &importPath)
{
    PickerRequest r;
    r.topicid = newTopicId;
    r.importURL = importPath;
    selectTopic(r);
}

// With no active reader the topic goes out as an empty string; the post is made all the same.
void QlUIDetailViewController::sendNotebook(QObject *sender)
{
    post(QStringLiteral("EvernoteShareTopic"),
         {{QStringLiteral("sender"), QVariant::fromValue(sender)},
          {QStringLiteral("topic"), m_active ? m_active->currTopicId() : QString()},
          {QStringLiteral("arrow"), 1}});
}

// Returns the note behind the first id the clone produced, or null when an argument is missing,
// nothing was cloned or that id does not resolve. The topic switch is dismissed in each of these
// cases, as that comes before the checks.
QlBookNote *QlUIDetailViewController::cloneNoteTopicid(QlBookNote *note, const QString &topicid)
{
    dismissTopicSwitch();
    auto tool = QlModelTool::globalInstance();
    if (!tool || !note || topicid.isEmpty())
        return nullptr;
    const QStringList ids = tool->cloneNoteToTopic(note, topicid);
    QlBookNote *copy = ids.isEmpty() ? nullptr : tool->getNoteFromId(ids.first());
    if (!copy)
        return nullptr;
    // The target is marked dirty before the notification goes out. Listeners get the topic id and
    // can ignore notebooks they do not show, as refreshBookmarksTab does.
    tool->setTopicDirty(topicid);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr,
        {{QStringLiteral("topicid"), topicid},
         {QStringLiteral("note"), QVariant::fromValue(copy)}});
    // The number shown is that of all ids the clone returned, which can be more than the one note
    // handed back.
    showHud(tr("%n note(s) copied", "", int(ids.size())), 1);
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        QlTopic *topic = tool->getTopicFromId(topicid);
        const bool sameBook =
            topic && QlDocIdentity::isEqualToMd5(topic->localbookmd5(), copy->bookmd5());
        app->analytics().event(QStringLiteral("CopyNote"), {{QStringLiteral("sameBook"), sameBook}});
    }
    return copy;
}

void QlUIDetailViewController::observePickerNotifications()
{
    observeOwnWindow("AddToCardDeck", [this](const QVariantMap &info) { addToCardDeck(info); });
    observeOwnWindow("QueryImportableNotes",
                     [this](const QVariantMap &info) { queryImportableNotes(info); });
}

// An empty id list means no filter, so the whole notebook comes back; a caller that wants nothing
// must not pass an empty list. The result follows the order of the model, not that of noteids.
QList<QlBookNote *> QlUIDetailViewController::getTopicNotes(const QString &topicid,
                                                             const QStringList &noteids) const
{
    auto tool = QlModelTool::globalInstance();
    if (!tool || topicid.isEmpty())
        return {};
    constexpr qint64 kContentsEntry = 16384;
    const QSet<QString> wanted(noteids.begin(), noteids.end());
    QList<QlBookNote *> notes;
    for (QlBookNote *note : tool->getTopicNotesExcludeAnno(topicid, true)) {
        // The test looks at this one bit of zindex, so a note is left out whatever its other bits
        // are: 16385 is skipped, 16383 is kept.
        if (note->valueForKey(QStringLiteral("zindex")).toLongLong() & kContentsEntry)
            continue;
        if (wanted.isEmpty() || wanted.contains(note->noteid()))
            notes << note;
    }
    return notes;
}

// Collects the notes for the deck along one of four paths: the focused branch, the filtered search
// results, the whole notebook, or the current document's notes when the study mode is below 2.
void QlUIDetailViewController::addToCardDeck(const QVariantMap &info)
{
    post(QStringLiteral("DismissPopover"));
    auto tool = QlModelTool::globalInstance();
    QlUIZizidozevuController *board = m_board;
    if (!tool || !board)
        return;
    auto idsOf = [](const QList<QlBookNote *> &notes) {
        QStringList ids;
        for (QlBookNote *note : notes)
            ids << note->noteid();
        return ids;
    };
    const int study = board->studyMode();
    const int display = board->displayMode();
    NoteSearchViewController *notebookPane = board->fSearchViewController();
    // The choice is offered only if notes are selected and the board is in a mode listed here;
    // otherwise the code goes straight on to collecting them.
    const bool ask = notebookPane && notebookPane->selCount() > 0
                     && ((study == 2 && (display == 0 || display == 1))
                         || (study <= 1 && board->digestTableViewInSearch()));
    PickerRequest r;
    r.topicid = info.value(QStringLiteral("topic")).toString();
    r.exerciseMode = true;
    r.alert = false;
    AppPrompts *prompts = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->prompts() : nullptr;
    if (ask) {
        // Without prompts the answer is 0, the same as All.
        const int answer = prompts ? prompts->runAlert({QString(),
                                                        tr("Export all notes or selection only?"),
                                                        QString(),
                                                        {tr("All"), tr("Select Only")}})
                                   : 0;
        if (answer == 1) {
            // The notebook pane hands its selection to the deck picker itself.
            notebookPane->copytodeck(qobject_cast<QWidget *>(
                info.value(QStringLiteral("sender")).value<QObject *>()));
            return;
        }
    }
    // From here on the user wants everything, or was not asked. If focusOnly is set but the focus
    // note does not resolve, the list stays empty.
    if (study >= 2) {
        if (info.value(QStringLiteral("focusOnly")).toBool()) {
            QlBookNote *focus = tool->getNoteFromId(board->topicFocusNoteId());
            if (focus) {
                QStringList branch = tool->getAllChildnotesOfNote(focus);
                // The focused note belongs to its own branch. Adding it also keeps the list from
                // being empty, which getTopicNotes would take as a request for the whole notebook.
                if (!branch.contains(focus->noteid()))
                    branch.prepend(focus->noteid());
                r.notes = idsOf(getTopicNotes(r.topicid, branch));
                r.topLevelNotes = {focus->noteid()};
            }
        } else {
            // While the notes search shows results of a filter, the deck may take just those.
            DigestTableView *results = study == 2 ? board->digestTableViewInSearch() : nullptr;
            bool filtered = false;
            if (results && !results->focusSearchText.isEmpty() && !results->infoLst().isEmpty()) {
                filtered = prompts
                           && prompts->runAlert({QString(), tr("Export all notes or filtered notes?"),
                                                 QString(), {tr("All notes"), tr("Filtered notes")}})
                                  == 1;
            }
            if (filtered) {
                for (const OutlineRow *row : results->infoLst()) {
                    // Rows without a note are passed over, and a note shown in several rows is
                    // added once, at its first place.
                    if (row->note && !r.notes.contains(row->note->noteid()))
                        r.notes << row->note->noteid();
                }
            } else {
                r.notes = idsOf(tool->getSortedTopicNotesFocusOnlyRoot(r.topicid, false, false));
            }
        }
    } else {
        const QString topic = notebookPane ? notebookPane->currTopic() : QString();
        const QString md5 = currentBookMd5();
        r.notes = idsOf(tool->getTopicNotesInBooksOnlyHighlight(topic, {md5}, true));
    }
    selectTopic(r);
}

// The edits close at once but the save waits half a second, and it is dropped if the pane has gone
// in the meantime.
void QlUIDetailViewController::closeEditsBeforeList()
{
    if (m_active) {
        m_active->closeHighlightEdit(false);
        m_active->dismissReference();
    }
    QPointer<QlUIDetailViewController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self] {
            if (self)
                self->post(QStringLiteral("saveDatabase"));
        },
        0.5);
}
