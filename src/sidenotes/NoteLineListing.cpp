// SPDX-License-Identifier: AGPL-3.0-or-later
#include "sidenotes/NoteLineListing.h"
#include <platform/foundation/ProviderSlot.h>

#include "sidenotes/NoteLineViewController.h"
#include "sidenotes/NoteListing.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

namespace NoteLineListing {

namespace {

// Runs the study-list operations on a side-notes column by wrapping the column in a short-lived
// ColumnHost and giving that to a temporary NoteListing. Neither object outlives the call: the
// list, its parameters and the filter text live in the column, so a later call picks up what an
// earlier one wrote there. Questions about the window are answered by looking up the column's
// window at the moment of asking. Two process-wide function slots, filled through the setters,
// connect the notebook pane, and both may be empty. observe() sends three notifications through
// the same pair of objects.
std::function<NotebookPaneLists(const QWidget *)> &paneLookup()
{
    static std::function<NotebookPaneLists(const QWidget *)> lookup;
    return lookup;
}

// The window around one column, and the column's list state.
class ColumnHost final : public NoteListingHost
{
public:
    // Borrows the column without owning it, so a host must not be kept longer than the column
    // lives.
    explicit ColumnHost(NoteLineViewController *column) : m_column(column) {}

    QStringList topicList() const override { return pane().topicList; }
    QString currTopic() const override
    {
        // Each pane() call runs the registered lookup again, so one result is kept for both reads.
        // An available pane with an empty currTopic returns empty; only an unavailable one falls
        // through to the board.
        const NotebookPaneLists lists = pane();
        if (lists.available)
            return lists.currTopic;
        // No notebook pane yet: the notebook the study board shows.
        QlStudyBoard *board = studyBoard();
        return board ? board->currTopic() : QString();
    }
    int studyMode() const override
    {
        QlStudyBoard *board = studyBoard();
        // Without a board the answer is 0, which a caller can't tell from a board in mode 0.
        return board ? board->studyMode() : 0;
    }
    QString topicFocusNoteId() const override
    {
        const QObject *anchor = m_column->reader();
        // The reader is the starting point for finding the board when the column has one,
        // otherwise the column itself.
        ReaderStudyBoard *board = ReaderHosts::board(anchor ? anchor : m_column);
        return board ? board->topicFocusNoteId() : QString();
    }
    QString currentBookMd5() const override
    {
        BookViewController *reader = m_column->reader();
        return reader ? reader->currentBookMd5() : QString();
    }
    QVariantList tocAll() const override
    {
        BookViewController *reader = m_column->reader();
        return reader ? reader->tocAll() : QVariantList();
    }
    bool epubDocument() const override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *window = CheckNotify::windowOfObject(m_column);
        QlDocumentPane *pane = app && window ? app->readerViewController(window) : nullptr;
        return pane && pane->currentDocumentIsEpub();
    }
    int reviewMode() const override { return m_column->reviewMode(); }
    NoteEditView *noteEditView() const override { return m_column->noteEditView(); }
    bool checkNotifyObject(const Notification &notification) const override
    {
        return CheckNotify::checkNotifyObject(static_cast<const ViewController *>(m_column),
                                              &notification);
    }
    bool windowInBackground() const override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *window = CheckNotify::windowOfObject(m_column);
        // With no app or no window the column counts as being in the background.
        return !app || !window || app->appInBackground(window);
    }

    bool hasList() const override
    {
        // Parameters alone are enough: a query that matched nothing leaves an empty list with
        // parameters set, and that still counts as having a list.
        return !m_column->noteInfoParams().isEmpty() || !m_column->noteInfoLst().isEmpty();
    }
    NoteInfoList noteInfoLst() const override { return m_column->noteInfoLst(); }
    QVariantMap noteInfoParams() const override { return m_column->noteInfoParams(); }
    void setNoteInfoLst(const NoteInfoList &list, const QVariantMap &params) override
    {
        // List and parameters are stored as a pair, since hasList() and later operations read
        // both.
        m_column->setNoteInfoLst(list);
        m_column->setNoteInfoParams(params);
    }
    QString searchFilter() const override { return m_column->searchFilter(); }
    void setSearchFilterText(const QString &filter) override
    {
        m_column->setSearchFilterText(filter);
    }
    QStringList tempReviewNoteIds() const override { return m_column->tempReviewNoteIds(); }
    void setDBDirtyInReview() override { m_column->setDBDirtyInReview(); }

private:
    // Asks isViewLoaded() first so that a question about lists doesn't reach for a view that isn't
    // there yet; the lookup then gets nullptr.
    QWidget *view() const { return m_column->isViewLoaded() ? m_column->view() : nullptr; }
    NotebookPaneLists pane() const
    {
        // Calling an empty std::function throws, hence the test. The default result has
        // `available` false, which sends currTopic() to the study board.
        return paneLookup() ? paneLookup()(view()) : NotebookPaneLists{};
    }
    QlStudyBoard *studyBoard() const
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *window = CheckNotify::windowOfObject(m_column);
        return app && window ? app->zizidozevuController(window) : nullptr;
    }

    NoteLineViewController *m_column;
};

} // namespace

void setNotebookPaneLookup(std::function<NotebookPaneLists(const QWidget *view)> lookup)
{
    // Replaces whatever was registered before. Setting an empty function unregisters it, and
    // pane() goes back to its default result.
    paneLookup() = std::move(lookup);
}

// The predicate reads the slot when it is called and is true while nothing is registered.
PROVIDER_SLOT("NoteLineListing::setNotebookPaneLookup", [] { return !paneLookup(); });

namespace {
// A function-local static is built on first use, so a hook can be registered from another file's
// static initialisation without depending on the order of the two.
std::function<void(const QWidget *, QlBookNote *)> &editingNoteHook()
{
    static std::function<void(const QWidget *, QlBookNote *)> hook;
    return hook;
}
} // namespace

void setNotebookPaneEditingNoteHook(std::function<void(const QWidget *view, QlBookNote *note)> hook)
{
    editingNoteHook() = std::move(hook);
}

PROVIDER_SLOT("NoteLineListing::setNotebookPaneEditingNoteHook", [] { return !editingNoteHook(); });

void setNotebookPaneEditingNote(const QWidget *view, QlBookNote *note)
{
    // A null view is dropped, but a null note is passed on, because that is how the pane learns
    // that input ended.
    if (editingNoteHook() && view)
        editingNoteHook()(view, note);
}

void listNotes(NoteLineViewController *column)
{
    // The host is a named local declared first, so it outlives the temporary NoteListing that
    // works through it. The functions below follow the same pattern.
    ColumnHost host(column);
    NoteListing(host).listNotes();
}

void listNotesInTopics(NoteLineViewController *column, const QStringList &topicIds)
{
    ColumnHost host(column);
    NoteListing(host).listNotesInTopics(topicIds);
}

void checkNoteInfoLst(NoteLineViewController *column)
{
    ColumnHost host(column);
    NoteListing(host).checkNoteInfoLst();
}

bool resortNoteInfoLst(NoteLineViewController *column)
{
    ColumnHost host(column);
    return NoteListing(host).resortNoteInfoLst();
}

void setSearchFilter(NoteLineViewController *column, const QString &filter)
{
    ColumnHost host(column);
    NoteListing(host).setSearchFilter(filter);
}

// The handlers capture the raw column pointer, so the observers must be removed no later than the
// column is destroyed. Nothing here checks for an earlier registration, so call it once per
// column.
void observe(NoteLineViewController *column)
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(column, QStringLiteral("RefreshNoteList"), nullptr,
                        [column](const Notification &n) {
                            ColumnHost host(column);
                            NoteListing(host).refreshNoteList(n);
                        });
    center->addObserver(column, QStringLiteral("RefreshAfterDBChange"), nullptr,
                        [column](const Notification &n) {
                            ColumnHost host(column);
                            NoteListing(host).refreshAfterDBChange(n);
                        });
    center->addObserver(column, QStringLiteral("ReloadDigestNotes"), nullptr,
                        [column](const Notification &) {
                            ColumnHost host(column);
                            // The notification isn't handed on here, so this reload can't depend
                            // on its sender or contents, unlike the two handlers above.
                            NoteListing(host).reloadDigestNotes();
                        });
}

} // namespace NoteLineListing
