// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIHomeNotesController.h"

#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/ShellServices.h>
#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <studytools/NotesBrowser.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/WidgetImages.h>

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVariant>

namespace {

// Runs a searchable list of notes whose ticked entries can be cloned into a card deck. Typed or
// notified text goes through a short delay before it reaches the table as a load, and the table's
// loaded signal then either finishes a waiting "ALL" or offers the pinch hint. The delayed calls
// of the pane share one owner object, so new typing drops them together; opening a copied card is
// the exception, held by the notification centre so that it outlives the pane. Setting a deck
// topic turns on ticking and the copy button, and showing the view ends review mode.
const QString kSortKey = QStringLiteral("quillon_currentnotesort");
const QString kDueKey = QStringLiteral("quillon_duenotesmode");
const QString kReviewSortKey = QStringLiteral("quillon_currentreviewsort");

// The title names what the next click does, not the present state: with everything ticked it reads
// NONE, otherwise ALL.
QString allTitle(bool all)
{
    return (all ? QObject::tr("NONE") : QObject::tr("ALL")) + QStringLiteral("  ");
}

} // namespace

QlUIHomeNotesController::QlUIHomeNotesController(QObject *parent)
    : QlUIViewController(parent)
    , m_delays(new QObject(this))
{
    // The widgets must exist first: applying the theme and setting the review mode below both
    // reach into the table, and the theme also needs the view and the search field.
    buildView();
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // The library lists the newest-created notes first.
    defaults->setIntegerForKey(2, kSortKey);
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("ChangeSearchText"), nullptr,
                        [this](const Notification &n) { onChangeSearchText(n); });
    center->addObserver(this, QStringLiteral("UpdateSearchText"), nullptr,
                        [this](const Notification &n) { onUpdateSearchText(n); });
    center->addObserver(this, QStringLiteral("MindMapSelChanged"), nullptr, [this](const Notification &n) {
        if (CheckNotify::checkNotifyObject(this, &n))
            refreshCopyToDeck();
    });
    center->addObserver(this, QStringLiteral("RefreshSearchMindMapShortcut"), nullptr,
                        [this](const Notification &n) { onShortcutRefresh(n); });
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr, [this](const Notification &) { applyTheme(); });
    applyTheme();
    setReviewMode(defaults->boolForKey(kDueKey));
}

QlUIHomeNotesController::~QlUIHomeNotesController()
{
    // The delayed calls and observers capture this pane, so they have to go before its members do.
    // The card opening queued by importToDeck() is left to run, since it holds only copied
    // strings.
    DelayedCall::cancelAll(m_delays);
    NotificationCenter::defaultCenter()->removeObserver(this);
    // Takes the search field, table and toolbar along as its children, and detaches the view from
    // the host widget it was placed in.
    delete view();
}

QLineEdit *QlUIHomeNotesController::searchBar() const { return m_searchBar; }
DigestTableView *QlUIHomeNotesController::tableView() const { return m_table; }
QPushButton *QlUIHomeNotesController::selectAllItem() const { return m_selectAll; }
QPushButton *QlUIHomeNotesController::copyToDeckItem() const { return m_copyToDeck; }

void QlUIHomeNotesController::buildView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("homeNotesPane"));
    view->resize(468, 300);
    // Makes the view paint its own Window colour, which applyTheme() sets.
    view->setAutoFillBackground(true);
    m_searchBar = new QLineEdit(view);
    m_searchBar->setObjectName(QStringLiteral("homeNotesSearch"));
    m_searchBar->setAccessibleName(tr("Search study notes"));
    m_searchBar->setPlaceholderText(tr("Search study notes"));
    enableClearButton(m_searchBar);
    // Only y and height last: layoutViews() stretches the field from x 0 over the full width but
    // keeps y 0 and height 44, which then decide where the table starts.
    m_searchBar->setGeometry(100, 0, 318, 44);
    // textEdited fires for the user's edits but not for setText(), so code that fills the field
    // must call searchTextDidChange() itself, and that method can set the text without calling
    // itself again.
    connect(m_searchBar, &QLineEdit::textEdited, this, [this](const QString &t) { searchTextDidChange(t); });
    m_table = new DigestTableView(view);
    m_table->setObjectName(QStringLiteral("homeNotesTable"));
    m_table->setAccessibleName(tr("Notes found"));
    m_table->disableEdit = true;
    m_table->setAllowsMultipleSelection(true);
    connect(m_table, &DigestTableView::loaded, this, [this] { tableLoaded(); });
    m_toolbar = new QWidget(view);
    m_toolbar->setObjectName(QStringLiteral("homeNotesToolbar"));
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(6, 2, 6, 2);
    m_copyToDeck = new QPushButton(tr("CopyToDeck"), m_toolbar);
    m_copyToDeck->setObjectName(QStringLiteral("copyToDeck"));
    m_copyToDeck->setAccessibleName(tr("CopyToDeck"));
    m_copyToDeck->setEnabled(false);
    m_copyToDeck->hide();
    connect(m_copyToDeck, &QPushButton::clicked, this, [this] { importToDeck(); });
    bar->addWidget(m_copyToDeck);
    bar->addStretch(1);
    m_selectAll = new QPushButton(allTitle(false), m_toolbar);
    m_selectAll->setObjectName(QStringLiteral("selectAllNotes"));
    m_selectAll->setAccessibleName(tr("ALL"));
    m_selectAll->setEnabled(false);
    connect(m_selectAll, &QPushButton::clicked, this, [this] { selectAll(); });
    bar->addWidget(m_selectAll);
    view->installEventFilter(this);
    // layoutViews() and the event filter both go through view(), so it has to be set before the
    // first layout.
    setView(view);
    layoutViews();
}

// Stacks the search field, table and toolbar by hand. At the initial 468 by 300 the field takes y
// 0 to 44, the toolbar starts at 260 and the table gets 300 - 44 - 40 = 216 in between; with the
// field hidden it gets 260. Below a height of 84 with the field shown, the table's height stays at
// 0 instead of going negative.
void QlUIHomeNotesController::layoutViews()
{
    QWidget *v = view();
    const int w = v->width(), h = v->height();
    const int barHeight = 40;
    int top = 0;
    if (m_hideSearchBar) {
        m_searchBar->hide();
    } else {
        m_searchBar->show();
        m_searchBar->setGeometry(0, m_searchBar->y(), w, m_searchBar->height());
        top = m_searchBar->y() + m_searchBar->height();
    }
    m_toolbar->setGeometry(0, h - barHeight, w, barHeight);
    m_table->setGeometry(0, top, w, std::max(0, h - top - barHeight));
}

bool QlUIHomeNotesController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view() && event->type() == QEvent::Resize)
        layoutViews();
    // Every host shows the pane by showing its view: that is when it leaves review mode.
    if (watched == view() && event->type() == QEvent::Show)
        willAppear();
    // The event is only observed, never swallowed, so the view still handles its own resize and
    // show.
    return QlUIViewController::eventFilter(watched, event);
}

void QlUIHomeNotesController::applyTheme()
{
    const QColor color = QlWidgetHost::shared()->defaultNotebookColor();
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, color);
    view()->setPalette(palette);
    m_table->setPalette(palette);
    // The search field sits on the same colour as the list under it.
    QPalette field = m_searchBar->palette();
    field.setColor(QPalette::Base, color);
    m_searchBar->setPalette(field);
}

void QlUIHomeNotesController::setHideSearchBar(bool hide)
{
    m_hideSearchBar = hide;
    layoutViews();
}

void QlUIHomeNotesController::setSearchContextIndex(int index)
{
    m_table->searchContextIndex = index;
}

int QlUIHomeNotesController::searchContextIndex() const
{
    return m_table->searchContextIndex;
}

void QlUIHomeNotesController::setEditing(bool on)
{
    m_table->setAllowsMultipleSelection(true);
    m_table->setEditing(on);
}

// One topic drives the whole copying mode: a non-empty one turns on ticking and shows the copy
// button, an empty one undoes both. Set it before loading, so that the table already knows the
// deck.
void QlUIHomeNotesController::setDeckTopic(const QString &topicid)
{
    m_deckTopic = topicid;
    m_table->deckTopic = topicid;
    setEditing(!topicid.isEmpty());
    m_copyToDeck->setVisible(!topicid.isEmpty());
    refreshCopyToDeck();
}

// Stores the mode for the next pane and changes the table's sort type, but loads nothing: the rows
// on screen stay until the next loadNotes(), which also adds the review filter.
void QlUIHomeNotesController::setReviewMode(bool on)
{
    m_reviewMode = on;
    UserDefaults::standardUserDefaults()->setBoolForKey(on, kDueKey);
    m_table->sortType = on ? 2 : 1;
}

QString QlUIHomeNotesController::searchText() const
{
    return m_searchBar->text();
}

void QlUIHomeNotesController::searchTextDidChange(const QString &text)
{
    // Setting equal text again would throw the cursor to the end of the field while the user types
    // in the middle.
    if (m_searchBar->text() != text)
        m_searchBar->setText(text);
    // Selecting all is offered only for an actual search, so the unfiltered list loaded for an
    // empty text cannot be ticked in one go by this button.
    m_selectAll->setEnabled(!text.isEmpty());
    // One search for a burst of keystrokes; typing also calls off a card still to be opened.
    DelayedCall::cancelAll(m_delays);
    DelayedCall::cancel(NotificationCenter::defaultCenter(), openCardCall());
    m_pendingText = text;
    DelayedCall::perform(m_delays, QStringLiteral("search"), kSearchDelayMs, [this] { loadNotes(m_pendingText); });
}

// Runs a waiting search now instead of after its delay. Without one waiting it does nothing, so
// calling it twice does not load twice.
void QlUIHomeNotesController::search()
{
    if (!DelayedCall::isPending(m_delays, QStringLiteral("search")))
        return;
    DelayedCall::cancel(m_delays, QStringLiteral("search"));
    loadNotes(m_pendingText);
}

void QlUIHomeNotesController::loadNotes(const QString &given)
{
    if (!m_table)
        return;
    QString text = given;
    // The review filter is added to the table's text only, so the field and m_pendingText keep
    // what was typed. With "cell" and a stored review sort of 0 the table searches for "cell
    // #OnlyDue# #QA#"; any other value gives "cell #OnlyQueue# #QA#".
    if (m_reviewMode) {
        const int sort = int(UserDefaults::standardUserDefaults()->integerForKey(kReviewSortKey));
        text += sort == 0 ? QStringLiteral(" #OnlyDue# #QA#") : QStringLiteral(" #OnlyQueue# #QA#");
    }
    m_table->focusSearchText = text;
    ++m_searchCount;
    // A newer search replaces the rows an earlier "ALL" was waiting for.
    m_selectAllPending = false;
    // Set before the load starts, because a load that finishes at once reports back before this
    // method goes on.
    m_promptPending = true;
    if (!m_loaded) {
        m_loaded = true;
        m_table->initTemplate();
    } else {
        m_table->loadBookNotes();
    }
    refreshCopyToDeck();
}

QStringList QlUIHomeNotesController::noteIds() const
{
    QStringList ids;
    for (const OutlineRow *row : m_table->infoLst())
        ids << row->noteid;
    return ids;
}

// An empty list does not count as fully selected, and neither does one with more results to fetch:
// 50 ticked rows out of 50 loaded still give false while hasMore() holds.
bool QlUIHomeNotesController::selectedAll() const
{
    return !m_table->infoLst().isEmpty() && m_table->selectedRows().size() >= m_table->infoLst().size() &&
           !m_table->hasMore();
}

void QlUIHomeNotesController::selectAll()
{
    // A second click while the complete load is still running would start another one.
    if (m_selectAllPending)
        return;
    // Every result first, in one complete load: on the worker behind the outline's wait
    // display while the list is on screen, then the ticking follows.
    m_table->disableFetchLimit = true;
    if (m_table->QWidget::isVisible()) {
        // Must come before the load: one that finishes at once calls tableLoaded() from inside the
        // next line, and without the flag nothing would be ticked.
        m_selectAllPending = true;
        m_table->loadBookNotes();
        m_table->disableFetchLimit = false;
        // A load answered at once (no worker) has already ticked.
        return;
    }
    // Off screen the load is made to finish before it returns, so the ticking can follow directly
    // instead of waiting for the loaded signal.
    m_table->disableAsyncLoad = true;
    m_table->loadBookNotes();
    m_table->disableFetchLimit = false;
    m_table->disableAsyncLoad = false;
    tickAll();
}

void QlUIHomeNotesController::tableLoaded()
{
    // A waiting "ALL" goes first and returns, which leaves a prompt that is still due for a later
    // load. Loads that neither loadNotes() nor selectAll() asked for fall through without effect.
    if (m_selectAllPending) {
        m_selectAllPending = false;
        tickAll();
        return;
    }
    if (!m_promptPending)
        return;
    m_promptPending = false;
    showPinchPrompt();
}

void QlUIHomeNotesController::showPinchPrompt()
{
    // A list not on screen (a host showing another pane) has nothing to pinch: the prompt would
    // point at where it would stand, over whatever is shown there.
    if (m_table->infoLst().isEmpty() || !m_table->QWidget::isVisible())
        return;
    // The hint stops once the pinch count reaches 3.
    if (QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance(); coach && coach->taskOutlinePinchCount() > 2)
        return;
    // A fold scale of exactly 1.0 counts as unfolded; the state picks both the picture and the
    // prompt's name.
    const bool folded = m_table->foldScale() > 1.0;
    QRect frame = m_table->rect();
    // The frame is given in window coordinates, as the table's own rectangle always starts at 0,
    // 0.
    if (QWidget *w = m_table->window())
        frame = QRect(m_table->mapTo(w, QPoint(0, 0)), m_table->size());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), this,
        {{QStringLiteral("message"), tr("Pinch the list to fold or unfold the notes")},
         {QStringLiteral("frame"), frame},
         {QStringLiteral("image"),
          WidgetImages::named(folded ? QStringLiteral("pinch") : QStringLiteral("pinchout"))},
         {QStringLiteral("duration"), 2.0},
         {QStringLiteral("prompt_timeout0"), 20.0},
         {QStringLiteral("prompt_timeout1"), 3600.0},
         {QStringLiteral("prompt_name"),
          folded ? QStringLiteral("OutlinePinchPrompt00") : QStringLiteral("OutlinePinchPrompt01")}});
}

void QlUIHomeNotesController::tickAll()
{
    // Fewer ticked than shown: tick every row of every section; otherwise untick them all.
    // The reload above may leave ticked notes without ticked rows, so the notes decide.
    if (!m_table->sectionLst().isEmpty()) {
        const QSet<QString> ticked = m_table->selNotes();
        const QList<OutlineRow *> &rows = m_table->infoLst();
        // With 3 rows whose notes are all ticked but only 1 row selected, the first toggle selects
        // the other rows and the second clears everything. With 2 of the 3 notes ticked, only the
        // second toggle runs, and it ticks the rest.
        const bool all = std::all_of(rows.begin(), rows.end(),
                                     [&](const OutlineRow *row) { return ticked.contains(row->noteid); });
        if (all && m_table->selectedRows().size() < rows.size())
            m_table->toggleSelAll(); // ticks the rows, so the next call clears rows and notes
        m_table->toggleSelAll();
    }
    refreshCopyToDeck();
    // Read after the toggling, since the title depends on the rows selected now.
    m_selectAll->setText(allTitle(selectedAll()));
}

void QlUIHomeNotesController::refreshCopyToDeck()
{
    // Copying nothing would still close the browser: the command waits for a ticked note.
    if (m_deckTopic.isEmpty())
        return;
    m_copyToDeck->setEnabled(!m_table->selNotes().isEmpty() || !m_table->selectedRows().isEmpty());
}

void QlUIHomeNotesController::importToDeck()
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QSet<QString> ids = m_table->selNotes();
    // Returning here leaves the browser open and makes no undo step.
    if (!tool || m_deckTopic.isEmpty() || ids.isEmpty())
        return;
    // The ids come from a set, which has no order, so the notes are sorted before cloning; the
    // first clone is the card opened later.
    const QList<QlBookNote *> notes = tool->getSortedNotes(tool->getNotesFromIds(ids.values()));
    const QString deck = m_deckTopic;
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // Cloning and marking the deck dirty sit in one group, so they are undone together.
    undo->beginUndoGroup(QStringLiteral("cloneNote"), {{QStringLiteral("topicid"), deck}});
    const QStringList cards = tool->cloneNotesToFlashcardsToTopic(notes, deck);
    tool->setTopicDirty(deck);
    undo->endUndoGroup(true);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("CopyNotesToDeck"), {{QStringLiteral("count"), int(notes.size())}});
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), deck}});
    QWidget *window = view()->window();
    QPointer<QObject> self(this);
    // Empty when nothing was cloned, and the delayed call then opens no card.
    const QString first = cards.value(0);
    // Held by the centre, not the pane: the browser closes (and the pane goes with it) before
    // the card opens.
    DelayedCall::perform(center, openCardCall(), 100, [first, deck] {
        if (first.isEmpty())
            return;
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("OpenBookDigestView"), nullptr,
            {{QStringLiteral("noteid"), first}, {QStringLiteral("topicid"), deck},
             {QStringLiteral("noselect"), false}, {QStringLiteral("focus"), true},
             {QStringLiteral("delay"), 0.8f}, {QStringLiteral("forceUpdate"), true},
             {QStringLiteral("NoteClick"), true}});
    });
    // Kept last because closing the dialog can take the pane with it; nothing of the pane is used
    // afterwards. A host window that is not a dialog stays open.
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->accept();
}

// The notification centre is shared between panes, so the name carries this pane's address in hex:
// a pane at 0x1a2b gets "homeNotesOpenCard-1a2b". Typing in one pane therefore leaves another's
// card alone. Starting and cancelling the call must both use this name.
QString QlUIHomeNotesController::openCardCall() const
{
    return QStringLiteral("homeNotesOpenCard-%1").arg(quintptr(this), 0, 16);
}

void QlUIHomeNotesController::onChangeSearchText(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(this, &n))
        return;
    // Without a "searchText" entry this is an empty string, which clears the field and schedules a
    // load of the unfiltered list.
    const QString text = n.userInfo.value(QStringLiteral("searchText")).toString();
    m_searchBar->setText(text);
    searchTextDidChange(text);
}

void QlUIHomeNotesController::onUpdateSearchText(const Notification &n)
{
    // Only the pane's own table may change its search text; the same notification from another
    // list is ignored.
    if (n.object != m_table.data() || !CheckNotify::checkNotifyObject(this, &n))
        return;
    const QString text = n.userInfo.value(QStringLiteral("text")).toString();
    m_searchBar->setText(text);
    searchTextDidChange(text);
}

void QlUIHomeNotesController::onShortcutRefresh(const Notification &n)
{
    auto *from = qobject_cast<QWidget *>(n.object);
    // A list in editing mode, as when choosing notes for a deck, publishes no shortcut.
    if (!from || !view()->isAncestorOf(from) || !view()->window() || m_table->isEditing())
        return;
    // The text is read when the call fires, not now, and a keystroke within this second cancels
    // it.
    DelayedCall::perform(m_delays, QStringLiteral("shortcut"), 1000, [this] { delaySetShortcut(); });
}

void QlUIHomeNotesController::delaySetShortcut()
{
    const QString text = m_searchBar->text();
    if (text.isEmpty())
        return;
    // The format has two places: the search text and where it searches.
    static const char *const places[] = {"Documents", "Notebooks", "Card Decks", "Trash"};
    // Keeps the lookup inside the four names: -1 gives "Documents" and 7 gives "Trash". The
    // userInfo below carries the index unclamped.
    const int mode = std::clamp(m_table->searchContextIndex, 0, 3);
    // Both places are filled in a single pass, so a "%2" typed by the user stays as text.
    // Searching "cell" at index 1 reads "Searching cell from Notebooks(H)" when untranslated.
    const QString title = tr("Searching %1 from %2(H)").arg(text, tr(places[mode]));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SetShortcutUserActivity"), this,
        {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.HomeSearch")},
         {QStringLiteral("title"), title},
         {QStringLiteral("suggestedInvocationPhrase"), text},
         {QStringLiteral("userInfo"), QVariantMap{{QStringLiteral("keywords"), text},
                                                  {QStringLiteral("mode"), m_table->searchContextIndex}}},
         {QStringLiteral("requiredUserInfoKeys"), QStringList{QStringLiteral("keywords"), QStringLiteral("mode")}}});
}

// Runs on each show event of the view. Leaving review mode also clears the stored flag, while the
// rows already loaded are kept.
void QlUIHomeNotesController::willAppear()
{
    layoutViews();
    setReviewMode(false);
    DelayedCall::perform(m_delays, QStringLiteral("focus"), 300, [this] {
        const TableIndex sel = m_table->selIndexPath();
        // Row 0 is a valid target; a negative row means there is nothing to scroll to.
        if (sel.row >= 0)
            m_table->scrollToRow(sel, VirtualTableView::ScrollPosition::Middle, false);
        // Shown once: the next showing leaves the list where the user scrolled it.
        m_table->forgetSelIndexPath();
    });
}

// Registers the maker that builds a notes list for a deck. The caller gets only the view; the
// controller is handed the same parent.
void installHomeNotesPane()
{
    notesbrowser::setNotesListMaker([](const QString &deckTopic, QlUIViewController *board,
                                       QWidget *parent) -> QWidget * {
        auto *pane = new QlUIHomeNotesController(parent);
        pane->setContainerController(board);
        pane->setDeckTopic(deckTopic);
        // Changing the parent leaves the view hidden, so showing it afterwards is what triggers
        // willAppear().
        pane->view()->setParent(parent);
        // Loads the unfiltered list directly, without the typing delay.
        pane->loadNotes(QString());
        return pane->view();
    });
}
