// SPDX-License-Identifier: AGPL-3.0-or-later
// Where a window lands for a desktop search result, a restored activity or a shortcut: the
// identifiers are read by their checked form (SearchItemId) and what they name is opened
// through the window's notifications. Malformed identifiers, missing notebooks and deleted
// notes open nothing.
#include "QlUIBookShelfViewController.h"

#include "LibraryPanes.h"
#include "SearchItemId.h"

#include <app/ActivityContinuation.h>
#include <app/AppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/FlatSegmentedControl.h>

#include <QLineEdit>
#include <QPointer>
#include <QUrl>

#include "QlShelfHost.h"

namespace {

// Taken from the same function that installDesktopSearch uses to stamp its activities, so the two
// sides cannot drift apart.
const QString kSearchableItem = SearchItemId::activityType();

// The identity forms a shortcut may carry for a notebook or a note.
bool plausibleId(const QString &id)
{
    // Borrows the checked form of a note identifier by putting its prefix in front, for notebook
    // ids too. It judges the form alone; whether the item exists is asked of the store separately.
    return SearchItemId::parse(QStringLiteral("Note:") + id).isValid();
}

// Turns a shortcut's study mode into the board's context index: 2 gives 1, and 3 or more gives 2.
// A missing mode, text that is not a number, 0, 1 and negative values all give 0.
int contextForStudyMode(const QVariant &mode)
{
    const int m = mode.isValid() ? mode.toInt() : 0;
    if (m == 2)
        return 1;
    if (m >= 3)
        return 2;
    return 0;
}

} // namespace

// Picks the action by activity type. The study and search-in-notebook types schedule their work
// and return true; the others act at once and fall through to the end, so false does not mean that
// nothing was opened.
bool QlUIBookShelfViewController::continueUserActivity(const QlUserActivity &activity)
{
    // Read before anything moves and copied into the delayed blocks, which need to know what was
    // on screen when the activity arrived.
    const bool boardVisible = !libraryShowing();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    const QVariantMap &info = activity.userInfo;
    auto text = [&info](const char *key) { return info.value(QLatin1String(key)).toString(); };
    auto appLink = [this, center](const QString &path) {
        center->postNotificationName(QStringLiteral("appCallFromUrl"), this,
                                     {{QStringLiteral("url"), QUrl(QStringLiteral("corvanelle3app://") + path)}});
    };
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const bool haveStore = tool && tool->managedObjectContext();
    QlUIZizidozevuController *board = dynamic_cast<QlUIZizidozevuController *>(
        m_host ? m_host->shelfStudyBoard() : nullptr);
    const QString type = activity.type;

    if (type == kSearchableItem) {
        const SearchItemId id = SearchItemId::parse(text("identifier"));
        switch (id.kind) {
        case SearchItemId::BookTag:
            if (haveStore && tool->getBookTag(id.identity)) {
                // The tag's own pane is brought up before the tag is switched. A category outside
                // 1 to 3 leaves the shown pane in place.
                switch (id.tagCategory()) {
                case 1: goBook(); break;
                case 2: goNoteBook(); break;
                case 3: goDeck(); break;
                default: break;
                }
                center->postNotificationName(QStringLiteral("SwitchTag"), this,
                                             {{QStringLiteral("tag"), id.identity}});
            }
            break;
        case SearchItemId::Document:
            center->postNotificationName(QStringLiteral("OpenDocument"), this,
                                         {{QStringLiteral("bookmd5"), id.identity}});
            break;
        case SearchItemId::Notebook: appLink(QStringLiteral("notebook/") + id.identity); break;
        case SearchItemId::Note: appLink(QStringLiteral("note/") + id.identity); break;
        // Index -1 matches no pane in showHomeSearch, so the search runs over whichever pane is
        // current.
        case SearchItemId::Hashtag: hashtagSearch(id.identity, -1); break;
        case SearchItemId::Invalid: break;
        }
    } else if (type == QLatin1String("Ambrel.Tamsel.OpenNote")) {
        if (plausibleId(text("noteid")))
            appLink(QStringLiteral("note/") + text("noteid"));
    } else if (type == QLatin1String("Ambrel.Tamsel.OpenNotebook")) {
        if (plausibleId(text("topicid")))
            appLink(QStringLiteral("notebook/") + text("topicid"));
    } else if (type == QLatin1String("Ambrel.Tamsel.OpenDocument")) {
        const SearchItemId id = SearchItemId::parse(QStringLiteral("Document:") + text("bookmd5"));
        if (id.isValid())
            center->postNotificationName(QStringLiteral("OpenDocument"), this,
                                         {{QStringLiteral("bookmd5"), id.identity}});
    } else if (type == QLatin1String("Ambrel.Tamsel.ReviewSearch")
               || type == QLatin1String("Ambrel.Tamsel.FocusNote")) {
        const bool review = type == QLatin1String("Ambrel.Tamsel.ReviewSearch");
        const QString topicid = text("topicid");
        const QString noteid = text("noteid");
        // Checked before anything is scheduled, so a refused activity leaves the screen as it was.
        // Both types need an existing notebook; only the focus type needs an existing note as
        // well.
        if (!haveStore || !plausibleId(topicid) || !tool->hasTopic(topicid))
            return false;
        if (!review && (!plausibleId(noteid) || !tool->hasNote(noteid)))
            return false;
        const QString filter = text("filter");
        // Done in two steps, 200 ms apart: the first opens the notebook, the second sets the
        // focus. Each step fetches the board again instead of carrying a pointer over the wait.
        DelayedCall::perform(this, QStringLiteral("openForStudy"), 200,
                             [this, review, topicid, noteid, filter, boardVisible] {
            auto *b = dynamic_cast<QlUIZizidozevuController *>(m_host ? m_host->shelfStudyBoard() : nullptr);
            if (!b)
                return;
            const int expected = review ? 3 : 2;
            NotificationCenter *c = NotificationCenter::defaultCenter();
            // A visible board that already has this notebook in the expected mode is left as it
            // is. Review expects mode 3 and sets context 2; focus expects mode 2 and sets context
            // 1, the same pairs as in contextForStudyMode.
            if (!(b->currTopic() == topicid && b->studyMode() == expected && boardVisible)) {
                if (boardVisible)
                    b->goRoot(!review || b->studyMode() == 3 ? QVariant(1) : QVariant());
                b->setContextIndex(review ? 2 : 1);
                c->postNotificationName(QStringLiteral("ChangeCurrentTopic"), this,
                                        {{QStringLiteral("topicid"), topicid}, {QStringLiteral("sync"), true}});
            }
            DelayedCall::perform(this, QStringLiteral("focusForStudy"), 200, [this, review, topicid, noteid, filter] {
                auto *b2 = dynamic_cast<QlUIZizidozevuController *>(m_host ? m_host->shelfStudyBoard() : nullptr);
                std::shared_ptr<QlModelTool> t = QlModelTool::globalInstance();
                if (!b2 || !t)
                    return;
                if (b2->displayMode() == 2)
                    b2->setBookSplitMode(b2->isNarrowMode() ? 0 : 1);
                if (review) {
                    // A filter of "cell" becomes "SEARCH:cell"; an empty filter clears the focus.
                    b2->setTopicFocusNoteId(filter.isEmpty() ? QString() : QStringLiteral("SEARCH:") + filter);
                } else if (QlBookNote *note = t->getNoteFromId(noteid)) {
                    note->_setMindClose(false);
                    b2->setTopicFocusNoteId(noteid);
                }
                NotificationCenter *c = NotificationCenter::defaultCenter();
                // The focus is set before both notifications, so their observers already read the
                // new one. The refresh comes first and the focus update second.
                c->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                        {{QStringLiteral("topicid"), topicid}});
                c->postNotificationName(QStringLiteral("UpdateFromFocusChanged"), this);
            });
        });
        return true;
    } else if (type == QLatin1String("Ambrel.Tamsel.HomeSearch")) {
        const QVariant mode = info.value(QStringLiteral("mode"));
        // A missing mode counts as 0, which selects the documents pane.
        hashtagSearch(text("keywords"), mode.isValid() ? mode.toInt() : 0);
    } else if (type == QLatin1String("Ambrel.Tamsel.SearchDocument")
               || type == QLatin1String("Ambrel.Tamsel.SearchMindMap")) {
        const bool allRange = info.value(QStringLiteral("allrange")).toBool();
        QString n = text("topicid");
        // With the whole range asked for, the notebook open on a visible board wins over the one
        // in the activity.
        if (allRange && board && boardVisible && !board->currTopic().isEmpty())
            n = board->currTopic();
        // An id that is malformed or names no notebook is replaced by the last visited notebook.
        if (haveStore && (!plausibleId(n) || !tool->hasTopic(n)))
            n = tool->getTopicIdLastVisited();
        // The two flags choose the panel. A document search uses the books panel with segment 0, a
        // mind map search over the whole range uses the same panel with segment 1, and a plain
        // mind map search uses the quick search.
        const bool documentSearch = type == QLatin1String("Ambrel.Tamsel.SearchDocument") || allRange;
        const bool mapSearch = type == QLatin1String("Ambrel.Tamsel.SearchMindMap");
        const QString keywords = text("keywords");
        const int context = contextForStudyMode(info.value(QStringLiteral("mode")));
        DelayedCall::perform(this, QStringLiteral("openForSearch"), 200,
                             [this, n, documentSearch, mapSearch, keywords, context, boardVisible] {
            auto *b = dynamic_cast<QlUIZizidozevuController *>(m_host ? m_host->shelfStudyBoard() : nullptr);
            // With no notebook to search in, not even a last visited one, the step ends here
            // although the activity was reported as taken.
            if (!b || n.isEmpty())
                return;
            // Unlike the study types, the mode is not compared: a notebook already on screen keeps
            // its context, and the requested one applies only when the notebook has to be opened.
            if (!(b->currTopic() == n && boardVisible)) {
                if (boardVisible)
                    b->goRoot(QVariant(1));
                b->setContextIndex(context);
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("ChangeCurrentTopic"), this,
                    {{QStringLiteral("topicid"), n}, {QStringLiteral("sync"), true}});
            }
            DelayedCall::perform(this, QStringLiteral("searchInBoard"), 200,
                                 [this, documentSearch, mapSearch, keywords] {
                auto *b2 = dynamic_cast<QlUIZizidozevuController *>(m_host ? m_host->shelfStudyBoard() : nullptr);
                if (!b2)
                    return;
                NoteQuickSearchController *panel = nullptr;
                // Each command shows its panel, or puts it away when it shows already: the
                // panel is asked for only when it is not up.
                if (documentSearch) {
                    if (!b2->searchBooksShown())
                        b2->searchInBooks(nullptr);
                    panel = b2->searchBooksController(false);
                    // The panel searches what its switch shows, which is whatever was chosen
                    // there last: the shortcut's scope is set on it first.
                    FlatSegmentedControl *scope = panel ? panel->researchSegControl() : nullptr;
                    const int wanted = mapSearch ? 1 : 0;
                    if (scope && scope->selectedSegmentIndex() != wanted) {
                        scope->setSelectedSegmentIndex(wanted);
                        panel->switchMode(nullptr);
                    }
                } else {
                    if (!b2->quickSearchShown())
                        b2->search(nullptr);
                    panel = b2->quickSearchController(false);
                }
                // The text goes in last, once the panel is up and its scope is set, so the search
                // runs in the right scope.
                if (panel)
                    panel->changeText(keywords);
            });
        });
        return true;
    }
    // Reached by the types that do not return above. The list is reloaded only if the library was
    // showing at the start and still is, not when the action has moved to the board.
    if (!boardVisible && libraryShowing())
        reloadTopics();
    return false;
}

// Runs a search in the library, leaving an open notebook first. With no board, no notebook or a
// hidden board the search starts at once.
void QlUIBookShelfViewController::hashtagSearch(const QString &keywords, int index)
{
    auto *board = dynamic_cast<QlUIZizidozevuController *>(m_host ? m_host->shelfStudyBoardIfMade() : nullptr);
    if (board && !board->currTopic().isEmpty() && !board->isViewHidden()) {
        // Back to the library as the board's Library button goes: closing the notebook alone
        // left the emptied board on screen. The shell shows the pane of the board's context
        // 0.3 s later, so the search's own pane and text follow once the library stands.
        if (board->runCommandIfAvailable(QStringLiteral("goRootFromButton:"), nullptr)) {
            QPointer<QlUIBookShelfViewController> self(this);
            // Waits 400 ms, past the 0.3 s pane change, which would otherwise replace the pane
            // chosen for the search.
            DelayedCall::perform(this, QStringLiteral("homeSearchInLibrary"), 400, [self, keywords, index] {
                if (self)
                    self->showHomeSearch(keywords, index);
            });
            return;
        }
        // Taken when the button's command is not available; the search then follows without a
        // wait.
        board->goRoot(QVariant());
    }
    showHomeSearch(keywords, index);
}

// Shows the pane for index 0, 1 or 2, or keeps the current one for other values, and searches by
// content for the keywords, whichever method was in use before.
void QlUIBookShelfViewController::showHomeSearch(const QString &keywords, int index)
{
    switch (index) {
    case 0: goBook(); break;
    case 1: goNoteBook(); break;
    case 2: goDeck(); break;
    default: break;
    }
    m_searchBar->setText(keywords);
    // Must be stored before searchMethodSwitch runs: that method refills the field from this key,
    // and the previous search text would come back in place of the keywords.
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->defaults())
        app->defaults()->setStringForKey(keywords, QStringLiteral("quillon_homesearch_note"));
    // search() is a toggle, so calling it with the field already open would close it.
    if (!m_searchOpen) {
        // Opened by name first: the content panels are made once, below.
        const int method = m_searchMethod;
        // With method 0 search() opens the field without making the note panels. The name filter
        // this puts on the pane is cleared again by searchMethodSwitch.
        m_searchMethod = 0;
        search();
        m_searchMethod = method;
        m_searchBar->clearFocus();
    }
    endNoteSearch();
    // Set directly, because setSearchMethod returns early when the method is 1 already and the new
    // text would not be searched. The switch then makes the panels, passes them the text and
    // remembers the method.
    m_searchMethod = 1;
    searchMethodSwitch();
}
