// SPDX-License-Identifier: AGPL-3.0-or-later
// The contents popover (table of contents, page thumbnails, bookmarked pages) and the document
// search behind its field: the current document, or in search-in-documents mode every document
// of the notebook one after the other, the current one first.
#include "QlUIDetailViewController.h"

#include "QlUISummaryController.h"
#include "QlUIZizidozevuController.h"

#include <platform/foundation/Modules.h>
#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/PackageOpener.h>
#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <app/CheckNotify.h>
#include <app/ui/QlSearchGridView.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIView.h>
#include <platform/ui/Button.h>
#include <db/QlModelTool.h>
#include <db/SearchTexts.h>
#include <model/QlBook.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/ui/ViewController.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <search/PDFSearchQueryOperation.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTreeView>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The contents view is built once, on first need, and then moves between the popover and a docked
// place beside the notes. The tabs and the typed text both go through the search field: a tab
// writes a marker query into it, and a change schedules refreshSearch. From there searchText takes
// the list of documents, searchTextInBookList walks it one document at a time, and
// searchTextInBook runs a PDF search on the queue or an EPUB search. Starting a document's search
// cancels the one before it, and hiding the contents ends the walk. m_contentsMode and
// m_summaryInSearchMode decide what is shown and which documents are searched.
Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

// Marker queries share the field with typed text. Their common ### prefix lets delaySetShortcut
// tell them from words a user entered, so a new marker should keep it.
const QString kSkim = QStringLiteral("###SKIM###");
const QString kMark = QStringLiteral("###MARK###");
const QString kSketch = QStringLiteral("###SKETCH###");
// refreshBookmarksTab compares this with the topic id of a database change, so that changes in
// other notebooks do not repeat the bookmarks query.
const QString kBookmarksNotebook = QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A");

// The document text search as the pane's search queue runs it.
class DocumentTextSearch final : public PdfSearchOperation
{
public:
    // Gives null when the underlying operation cannot be created; searchTextInBook then finishes
    // that document at once and the walk goes on to the next.
    static std::shared_ptr<PdfSearchOperation> make(const QString &query, const QString &topicid,
                                                    const QString &md5,
                                                    DocumentPaneMakers::SearchProgress progress,
                                                    DocumentPaneMakers::SearchFinish finish,
                                                    QWidget *container, bool recognisedText)
    {
        auto op = PDFSearchQueryOperation::create(query, topicid, md5, std::move(progress),
                                                  std::move(finish), container);
        if (op)
            op->setUseRecognisedText(recognisedText);
        return op ? std::make_shared<DocumentTextSearch>(std::move(op)) : nullptr;
    }
    explicit DocumentTextSearch(std::shared_ptr<PDFSearchQueryOperation> op) : m_op(std::move(op)) {}
    // The job is not consulted here, so cancelling the job alone does not reach the wrapped
    // operation. That is why searchTextInBook calls cancel() on the operation as well as on the
    // job.
    void main(const SerialJob &) override { m_op->main(); }
    void cancel() override { m_op->cancel(); }

private:
    std::shared_ptr<PDFSearchQueryOperation> m_op;
};

} // namespace

// Database changes are taken from all windows, with a flag saying whether the post is this
// window's own, because refreshBookmarksTab treats the two differently. Shortcut refreshes are
// dropped here unless they come from this window.
void QlUIDetailViewController::observeSearchNotifications()
{
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    nc->addObserver(this, QStringLiteral("RefreshAfterDBChange"), nullptr,
                    [this](const Notification &n) { refreshBookmarksTab(n.userInfo, ownWindow(n)); });
    nc->addObserver(this, QStringLiteral("RefreshSearchBookShortcut"), nullptr,
                    [this](const Notification &n) {
                        if (ownWindow(n))
                            refreshSearchBookShortcut(n.object);
                    });
    if (m_navigationBar->contentsBtn())
        connect(m_navigationBar->contentsBtn(), &QAbstractButton::clicked, this,
                [this] { togglePopContents(m_navigationBar->contentsBtn()); });
}

QString QlUIDetailViewController::epubCacheFolderName(const QString &md5, const QString &path)
{
    return ArchiveExtract::epubCacheFolderName(md5, path);
}

// True for the contents in the popover and for those docked beside the notes. The search walk
// relies on it: once it turns false, no further document is started.
bool QlUIDetailViewController::summaryViewShown() const
{
    return m_summary && m_summary->isViewLoaded() && m_summary->view()->isVisible();
}

// Narrower than summaryViewShown: the popover slot is shared with other panels, so its content has
// to be the contents view itself.
bool QlUIDetailViewController::contentsPopoverShown() const
{
    return summaryViewShown() && m_popover && m_popover->contentViewController() == m_summary.data();
}

QString QlUIDetailViewController::searchFieldText() const
{
    return m_searchBar ? m_searchBar->text() : QString();
}

bool QlUIDetailViewController::hasTextSelection() const
{
    return m_active && !m_active->isSelectionEmpty();
}

QlUISummaryController *QlUIDetailViewController::summaryController() const
{
    return m_summary;
}

// Later calls return at once, so each method that needs the contents can call this first. The view
// starts hidden under m_root; showing it is left to popContents and delayPopupContents.
void QlUIDetailViewController::buildSummary()
{
    if (m_summary)
        return;
    auto *summary = new QlUISummaryController(this);
    m_summary = summary;
    QWidget *view = summary->view();
    view->setParent(m_root);
    view->hide();
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *titleView = summary->titleView();
    titleView->setFixedHeight(44);
    auto *tabs = new FlatSegmentedControl(
        QVariantList{tr("Contents"), tr("Pages"), tr("Bookmarks")}, false, titleView);
    m_summaryTabs = tabs;
    tabs->setObjectName(QStringLiteral("contentsTabs"));
    tabs->setAccessibleName(tr("Contents, pages or bookmarks"));
    tabs->setGeometry(10, 9, 260, 26);
    tabs->setFontSize(12);
    // The index is set before the signal is connected, so restoring the last tab does not start a
    // query while the view is still being put together.
    tabs->setSelectedSegmentIndex(m_contentsMode);
    connect(tabs, &FlatSegmentedControl::valueChanged, this,
            [this] { refreshContentsModeFrom(m_summaryTabs); });
    // The contents can stay open beside the notes instead of in a popover.
    auto *dock = new QPushButton(tr("Keep Open"), titleView);
    dock->setObjectName(QStringLiteral("summaryDockButton"));
    dock->setAccessibleName(tr("Keep the contents open beside the notes"));
    dock->setToolTip(dock->accessibleName());
    dock->setFlat(true);
    dock->setGeometry(280, 9, 100, 26);
    connect(dock, &QPushButton::clicked, this, [this] { delayPopupContents(); });
    layout->addWidget(titleView);
    layout->addWidget(summary->summaryView(), 1);
    m_searchBar->setPlaceholderText(tr("Search"));
    enableClearButton(m_searchBar);
    m_searchBar->setVisible(m_summaryInSearchMode);
    // textEdited fires for typing only, not for setText. The marker queries that the code writes
    // into the field therefore do not come back through this handler.
    connect(m_searchBar, &QLineEdit::textEdited, this,
            [this](const QString &text) { searchBarTextDidChange(text); });
    connect(m_searchBar, &QLineEdit::returnPressed, this,
            [this] { searchBarSearchButtonClicked(); });
    // This is the state of the first tab; refreshContentsMode swaps the list for the grid when
    // another tab is current.
    m_contentsTable->show();
    m_root->fSearchTableView()->hide();
}

// Works on copies of the palettes and writes them back, so roles not named here keep their
// colours. popContents calls it on each opening, which is when a changed theme is picked up.
void QlUIDetailViewController::applySummaryColours()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !m_summary)
        return;
    QPalette pal = m_summary->view()->palette();
    pal.setColor(QPalette::Window, app->color(QlTheme::Role::Background));
    m_summary->view()->setPalette(pal);
    // The list itself, or its rows stay white with black words on a dark theme.
    if (m_contentsTable) {
        QPalette rows = m_contentsTable->palette();
        rows.setColor(QPalette::Base, app->color(QlTheme::Role::Background));
        rows.setColor(QPalette::AlternateBase, app->color(QlTheme::Role::Background));
        rows.setColor(QPalette::Text, app->color(QlTheme::Role::Text));
        m_contentsTable->setPalette(rows);
    }
    // The title row is the popover's bar: the header colour under it, the tint on its button
    // and the text colour on its titles.
    QWidget *title = m_summary->titleView();
    // A plain widget does not paint its Window colour by itself; without this the header colour
    // set below would not show.
    title->setAutoFillBackground(true);
    QPalette bar = title->palette();
    bar.setColor(QPalette::Window, app->color(QlTheme::Role::BookHeader));
    bar.setColor(QPalette::WindowText, app->color(QlTheme::Role::Text));
    bar.setColor(QPalette::ButtonText, app->color(QlTheme::Role::Tint));
    title->setPalette(bar);
}

void QlUIDetailViewController::layoutSummaryLists()
{
    if (m_summary)
        m_summary->viewWillLayoutSubviews();
}

// Seven eighths of the pane's height, but 800 at most: a pane 720 high gives 630, one 1000 high
// would give 875 and is held to 800. The tabs with the grid get the greater width.
QSize QlUIDetailViewController::contentsPopoverSize() const
{
    const int height = std::min(800, int(m_root->height() * 7 / 8));
    return QSize(m_contentsMode != 0 ? 540 : 400, height);
}

// Opens the contents in a new popover. The steps depend on their order: a docked search is closed
// first, the old popover goes next, and the tab's query is set up once the view is visible.
void QlUIDetailViewController::popContents(QWidget *sender)
{
    // The contents docked in the search in documents move into the popover: the search goes
    // too, else it stood empty beside the notes.
    if (m_board && m_board->searchBooksShown() && summaryViewShown())
        m_board->closeSearchBooks();
    auto tool = QlModelTool::globalInstance();
    // Pending changes are written out before the contents are shown.
    if (tool)
        tool->savedb();
    dismissPopover();
    buildSummary();
    // delayPopupContents hides this button when it docks the view, so it has to be brought back
    // for the popover.
    if (QWidget *dock = m_summary->view()->findChild<QWidget *>(QStringLiteral("summaryDockButton")))
        dock->show();
    m_summaryTabs->setSelectedSegmentIndex(m_contentsMode);
    m_summary->setStartDisplayMode(m_board ? m_board->displayMode() : 0);
    if (m_needsInitBookSearch) {
        initBookSearchBar();
        m_needsInitBookSearch = false;
    }
    auto *popover = QlUIPopoverController::initWithContentViewController(m_summary, this);
    m_popover = popover;
    // The popover always opens on a tab, never in search-in-documents mode.
    if (m_summaryInSearchMode) {
        // The flag is cleared before the refresh because refreshContentsMode reads it: still set,
        // it would hide the tabs and return without putting a tab's query.
        m_summaryInSearchMode = false;
        refreshContentsModeFrom(m_summaryTabs);
    }
    applySummaryColours();
    m_summary->setPreferredContentSize(contentsPopoverSize());
    popover->setPopoverPreferContentSize(contentsPopoverSize());
    // When the popover goes, its content comes back under the pane, hidden.
    QPointer<QlUIDetailViewController> self(this);
    // A popover closed just before this one goes only now: the contents are this one's then.
    connect(popover, &QObject::destroyed, this, [self] {
        // m_popover is a QPointer and is already null when its own popover reports its end. If it
        // still holds one showing the contents, the signal came from an older popover and the view
        // must stay where it is.
        if (self && self->m_popover && self->m_popover->contentViewController() == self->m_summary)
            return;
        if (self && self->m_summary && self->m_summary->isViewLoaded()) {
            self->m_summary->view()->hide();
            self->m_summary->view()->setParent(self->m_root);
        }
    });
    // The sender is often a button of the study board's bars, outside the pane.
    popover->presentPopoverFromAnchor(sender, m_root, PopoverArrow::Up, true);
    // The view was hidden when it was built or when an earlier popover closed, so it has to be
    // shown again explicitly.
    m_summary->view()->show();
    layoutSummaryLists();
    // This has to follow show(): the message for a document without bookmark support is posted
    // only while summaryViewShown() is true.
    refreshContentsMode();
    // Pages turned while the contents were closed moved no mark: the section read is marked now.
    if (m_active)
        m_active->refreshFocusOfTOC();
    // The list takes the keyboard: the arrows walk its entries from the one marked (else the
    // first) and Return goes to the entry.
    if (m_contentsMode == 0 && m_contentsTable->model()) {
        QAbstractItemModel *model = m_contentsTable->model();
        // An index with internal id 0 is treated like no selection. The entry taken instead is the
        // first child of the first top-level row; if there is none, the current index is left
        // alone.
        if (!m_contentsTable->currentIndex().isValid() || m_contentsTable->currentIndex().internalId() == 0) {
            const QModelIndex first = model->index(0, 0, model->index(0, 0));
            if (first.isValid())
                m_contentsTable->setCurrentIndex(first);
        }
        m_contentsTable->setFocus(Qt::PopupFocusReason);
    }
}

// Whether the contents are in a popover or docked, visible ones are closed; popContents is reached
// only when they are not on show.
void QlUIDetailViewController::togglePopContents(QWidget *sender)
{
    if (!summaryViewShown()) {
        popContents(sender);
        return;
    }
    dismissPopover();
    // Docked contents do not belong to the popover, so the view is hidden directly as well.
    if (m_summary && m_summary->isViewLoaded())
        m_summary->view()->hide();
    post(QStringLiteral("StopBookSummary"), {{QStringLiteral("force"), false}});
}

// Moves the contents out of the popover and offers them to the board through the BookSummary post.
// Despite the name, nothing here is delayed.
void QlUIDetailViewController::delayPopupContents()
{
    buildSummary();
    QWidget *contents = m_summary->view();
    // Out of the popover first, so that closing the popover leaves the contents alone.
    if (m_popover)
        disconnect(m_popover, &QObject::destroyed, this, nullptr);
    contents->hide();
    contents->setParent(m_root);
    dismissPopover();
    // There is nothing left to dock once the view stands beside the notes; popContents shows the
    // button again.
    if (QWidget *dock = contents->findChild<QWidget *>(QStringLiteral("summaryDockButton")))
        dock->hide();
    contents->show();
    post(QStringLiteral("BookSummary"),
         {{QStringLiteral("summaryController"), QVariant::fromValue<QObject *>(m_summary.data())}});
    layoutSummaryLists();
    refreshContentsMode();
}

// A null control leaves the mode as it was and only repeats the refresh.
void QlUIDetailViewController::refreshContentsModeFrom(FlatSegmentedControl *control)
{
    if (control)
        m_contentsMode = control->selectedSegmentIndex();
    refreshContentsMode();
}

// Brings the list, grid, field and tabs in line with the two mode values and, for the grid tabs,
// starts the matching query. A mode outside 0 to 2 changes nothing.
void QlUIDetailViewController::refreshContentsMode()
{
    if (m_contentsMode < 0 || m_contentsMode > 2)
        return;
    buildSummary();
    QlSearchGridView *grid = m_root->fSearchTableView();
    QProgressBar *bar = m_root->fProgress();
    // The field serves the notes pane's search in documents; the tabs put their own queries.
    m_searchBar->setVisible(m_summaryInSearchMode);
    // The active reader's search is stopped on each change of view, also when no new query
    // follows.
    if (m_active)
        m_active->stopSearch();
    // Searching the documents from the notes side: the field's results, no tabs.
    if (QWidget *titleView = m_summaryTabs ? m_summaryTabs->parentWidget() : nullptr)
        titleView->setVisible(!m_summaryInSearchMode);
    layoutSummaryLists();
    // In this mode the query is what the user types, so the method returns before it could
    // overwrite the field with a marker.
    if (m_summaryInSearchMode) {
        m_contentsTable->hide();
        grid->show();
        m_root->setThumbnailsMode(false);
        return;
    }
    // The table of contents needs no search, so this tab returns before the query part and hides
    // the progress bar that an earlier tab may have left.
    if (m_contentsMode == 0) {
        m_contentsTable->show();
        grid->hide();
        m_root->setThumbnailsMode(false);
        bar->hide();
        return;
    }
    m_contentsTable->hide();
    grid->show();
    m_root->setThumbnailsMode(true);
    QString query = kSkim;
    if (m_contentsMode == 2) {
        // Bookmarks need an open PDF or EPUB. Otherwise the query is emptied, which clears old
        // results at once; refreshSearch later replaces the empty text with kSketch.
        if (m_active && m_active->isOpen() && (m_active->pdfHandle() || m_active->isEpubOpen())) {
            query = kMark;
        } else {
            query.clear();
            if (summaryViewShown()) {
                const QString message = tr("The bookmark function does not work with EPUB");
                post(QStringLiteral("ShowHUD"),
                     {{QStringLiteral("message"), message},
                      {QStringLiteral("detail"), message},
                      {QStringLiteral("duration"), 2.0},
                      {QStringLiteral("frame"),
                       QRectF(QRect(m_summary->view()->mapTo(m_summary->view()->window(), QPoint()),
                                    m_summary->view()->size()))}});
            }
        }
    }
    if (m_popover)
        m_popover->setPopoverPreferContentSize(contentsPopoverSize());
    // Goes through the field even though it is hidden on the tabs, so a tab's query takes the same
    // delayed path as typed text.
    searchBarTextDidChange(query);
}

void QlUIDetailViewController::skimBook()
{
    searchBarTextDidChange(kSkim);
}

// Does nothing in search-in-documents mode, where the field holds the user's own text and the
// results belong to it.
void QlUIDetailViewController::initBookSearchBar()
{
    if (m_summaryInSearchMode)
        return;
    refreshContentsMode();
    post(QStringLiteral("InitSearchResult"));
}

// The text is written only when it differs, because setText would move the cursor to the end
// during typing. The update runs in both cases, so putting the same marker again repeats its
// search, which refreshBookmarksTab depends on.
void QlUIDetailViewController::searchBarTextDidChange(const QString &text)
{
    if (m_searchBar->text() != text)
        m_searchBar->setText(text);
    updateBookSearchText();
}

void QlUIDetailViewController::updateBookSearchText()
{
    const QString text = m_searchBar->text();
    // Searching documents from the notes side: the text comes back with the notebook.
    if (m_summaryInSearchMode && m_board
        && (m_board->quickSearchShown() || m_board->searchBooksShown()))
        SearchTexts::setTextForKey(text, QStringLiteral("quillon_searchtextinbooks"),
                                         m_board->currTopic());
    QlSearchGridView *grid = m_root->fSearchTableView();
    // Old results go at once if the text is empty or the grid is hidden. Otherwise they stay until
    // searchText clears them, so the grid does not go blank while the user is still typing.
    if (text.isEmpty() || !grid || grid->isHidden())
        post(QStringLiteral("InitSearchResult"));
    DelayedCall::perform(this, QStringLiteral("delayRefreshContentPopoverSize"), 200, [this] {
        if (m_popover && summaryViewShown())
            m_popover->setPopoverPreferContentSize(contentsPopoverSize());
    });
    // The search starts a second after the change. searchBarSearchButtonClicked cancels this call
    // by the same key, so the two strings must match.
    DelayedCall::perform(this, QStringLiteral("refreshSearch"), 1000, [this] { refreshSearch(); });
}

void QlUIDetailViewController::refreshSearchBookShortcut(QObject *sender)
{
    if (!m_board || !m_board->searchBooksShown())
        return;
    QWidget *panel = m_board->searchBooksPanel();
    auto *view = qobject_cast<QWidget *>(sender);
    // Only a sender that is the board's search panel or lies inside it counts; a null sender or
    // one that is not a widget is ignored.
    if (!view || (view != panel && !panel->isAncestorOf(view)))
        return;
    DelayedCall::perform(this, QStringLiteral("delaySetShortcut"), 1000,
                         [this] { delaySetShortcut(); });
}

// Offers the present search as a shortcut. Empty text and marker queries are passed over, as is a
// reader without a notebook, since the shortcut needs both a topic id and keywords to be carried
// out.
void QlUIDetailViewController::delaySetShortcut()
{
    const QString topicid = m_active ? m_active->currTopicId() : QString();
    const QString text = m_searchBar->text();
    if (topicid.isEmpty() || text.isEmpty() || text.startsWith(QLatin1String("###")))
        return;
    QlTopic *topic = QlModelTool::globalInstance()->getTopicFromId(topicid);
    // An unknown notebook still gives a shortcut, with an empty title in its text. With the words
    // cell and a notebook titled Biology the caption reads "Searching cell from Biology(D)".
    const QString title = topic ? topic->title() : QString();
    post(QStringLiteral("SetShortcutUserActivity"),
         {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.SearchDocument")},
          {QStringLiteral("title"), tr("Searching %1 from %2(D)").arg(text, title)},
          {QStringLiteral("suggestedInvocationPhrase"), text},
          {QStringLiteral("userInfo"),
           QVariantMap{{QStringLiteral("topicid"), topicid}, {QStringLiteral("keywords"), text}}},
          {QStringLiteral("requiredUserInfoKeys"),
           QStringList{QStringLiteral("topicid"), QStringLiteral("keywords")}}});
}

// The bar is hidden first; searchText shows it again with the first progress value.
void QlUIDetailViewController::refreshSearch()
{
    if (m_active)
        m_active->stopSearch();
    m_root->fProgress()->hide();
    const QString text = m_searchBar->text();
    searchText(text.isEmpty() ? kSketch : text);
}

void QlUIDetailViewController::searchBarSearchButtonClicked()
{
    // Return searches at once. The search still waiting from the last keystroke is dropped, else
    // the same text would be searched a second time.
    DelayedCall::cancel(this, QStringLiteral("refreshSearch"));
    const QString text = m_searchBar->text();
    searchText(text.isEmpty() ? kSketch : text);
    // The field gives the keys up to the pages the hits show in, whose page and arrow keys
    // turn them: cleared, the keys went to no control at all and Tab did nothing. Once the
    // Return has gone by: the field hands it on to the panes behind, which would take it as
    // their own command once the field no longer has the keys.
    QPointer<QWidget> pages = m_active && m_active->isOpen() ? m_active->pagingScrollView() : nullptr;
    QPointer<QWidget> field = m_searchBar;
    QTimer::singleShot(0, m_searchBar, [pages, field] {
        if (pages && pages->isVisible())
            pages->setFocus(Qt::OtherFocusReason);
        else if (field)
            field->clearFocus();
    });
}

// In search-in-documents mode with study mode 2 the list is the notebook's local document followed
// by its other documents; in the other cases it is the current document alone, or empty when none
// is open.
QStringList QlUIDetailViewController::searchDocumentList() const
{
    QStringList list;
    const QString current = m_active && m_active->isOpen() ? m_active->currBookMd5Real() : QString();
    auto tool = QlModelTool::globalInstance();
    if (m_summaryInSearchMode && m_board && m_board->studyMode() == 2 && tool) {
        if (QlTopic *topic = tool->getTopicFromId(m_board->currTopic())) {
            QStringList candidates{topic->localbookmd5()};
            candidates << topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
            for (const QString &md5 : std::as_const(candidates)) {
                // Only documents known to the store are listed; empty entries and ids without a
                // book are dropped here.
                if (!md5.isEmpty() && tool->getBookFromMd5(md5))
                    list << md5;
            }
        }
        if (!current.isEmpty()) {
            // The current document moves to the front, and is added even if the notebook does not
            // list it. With local document A, a booklist of B|C and C open, the order becomes C,
            // A, B.
            list.removeAll(current);
            list.prepend(current);
        }
        return list;
    }
    if (!current.isEmpty())
        list << current;
    return list;
}

void QlUIDetailViewController::searchText(const QString &query)
{
    post(QStringLiteral("InitSearchResult"));
    // The EPUB pages in view mark the new text's hits themselves, as the search starts.
    for (BookViewController *reader : bookViewControllers())
        reader->refreshEpubSearchMarks();
    // The callbacks can run after the pane's views are gone, so they hold the bar through a
    // QPointer and check it each time.
    QPointer<QProgressBar> bar = m_root->fProgress();
    const QStringList list = searchDocumentList();
    searchTextInBookList(
        query, list, int(list.size()),
        [bar](double value) {
            if (bar) {
                bar->show();
                // Progress comes as a fraction from 0 to 1 and the bar runs from 0 to 1000, so
                // 0.42 is shown as 420.
                bar->setValue(int(value * 1000));
            }
        },
        [bar](bool) {
            if (bar) {
                bar->hide();
                bar->setValue(0);
            }
        });
}

// Searches the first document and calls itself with the rest when that one finishes. `count` stays
// the length of the original list while `list` shrinks, as the overall progress needs both. finish
// gets true if the walk was stopped and false if it ran to its end or had nothing to search.
void QlUIDetailViewController::searchTextInBookList(const QString &query, QStringList list,
                                                    int count,
                                                    std::function<void(double)> progress,
                                                    std::function<void(bool)> finish)
{
    m_root->fProgress()->setRange(0, 1000);
    if (list.isEmpty()) {
        if (finish)
            finish(false);
        return;
    }
    const QString first = list.constFirst();
    const int remaining = int(list.size());
    QPointer<QlUIDetailViewController> self(this);
    searchTextInBook(
        query, first,
        [progress, count, remaining](double f) {
            // Documents already done plus the fraction of the present one, over the total. With
            // four documents, three remaining and the present one half searched: ((4 - 3) + 0.5) /
            // 4 = 0.375.
            if (progress && count > 0)
                progress(((count - remaining) + f) / count);
        },
        [self, query, list, count, progress, finish](bool stopped) mutable {
            // The lambda is mutable and works on its own copy of the list, so taking off the
            // finished document does not touch the caller's.
            list.removeFirst();
            // Closing the contents counts as a stop, as does the end of the pane. finish is still
            // called then, so that the progress bar is put away.
            if (!self || !self->summaryViewShown())
                stopped = true;
            if (stopped) {
                if (finish)
                    finish(true);
            } else if (!list.isEmpty()) {
                self->searchTextInBookList(query, list, count, progress, finish);
            } else if (finish) {
                finish(false);
            }
        });
}

// Runs one query on one document. finish is called without a null check, so it must be set. A
// document that cannot be searched reports false, meaning not stopped, and the walk goes on to the
// next; this can happen before the method returns.
void QlUIDetailViewController::searchTextInBook(const QString &query, const QString &md5,
                                                std::function<void(double)> progress,
                                                std::function<void(bool)> finish)
{
    // All three kinds of running search are ended first, whatever type the new document has,
    // because the previous one may have been of the other type.
    if (m_currentSearchOpt)
        m_currentSearchOpt->cancel();
    if (m_currentSearchJob)
        m_currentSearchJob->cancel();
    if (m_epubSearch)
        m_epubSearch->stopRefresh();
    ++m_searchSteps;
    auto tool = QlModelTool::globalInstance();
    QlBook *book = tool ? tool->getBookFromMd5(md5) : nullptr;
    const QString path = tool ? tool->getBookURLFromMd5(md5) : QString();
    // The type is taken from the file name in lower case, so PDF and pdf are alike. An unknown
    // book has an empty type and is finished below without a search.
    const QString type = book ? QFileInfo(book->file()).suffix().toLower() : QString();
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    if (type == QLatin1String("pdf")) {
        const QString topicid = m_active ? m_active->currTopicId() : QString();
        // An installed maker takes precedence over the built-in search. The default stores that
        // recognised text is disabled, hence the negation: with the key unset, recognised text is
        // searched too.
        std::shared_ptr<PdfSearchOperation> op =
            makers.pdfSearch ? makers.pdfSearch(query, topicid, md5, progress, finish, m_root)
                             : DocumentTextSearch::make(
                                   query, topicid, md5, progress, finish, m_root,
                                   !defaults()->boolForKey(QlUISummaryController::kDisableOcrKey));
        if (!op) {
            finish(false);
            return;
        }
        // Both the operation and its queue job are kept, because the next search has to cancel the
        // two separately. The job's lambda holds the operation too, so it outlives the replacement
        // of this member while still running.
        m_currentSearchOpt = op;
        m_currentSearchJob =
            m_queueSearch->asyncCancellable([op](const SerialJob &job) { op->main(job); });
        return;
    }
    // Types other than PDF and EPUB have no search here, and the query that stands for an empty
    // field finds nothing to do in an EPUB.
    if (type != QLatin1String("epub") || query == kSketch) {
        finish(false);
        return;
    }
    // A book's bookmarks are notes of the store, listed by the reader that has the book open.
    if (query == kMark) {
        // The bookmarks can be listed only if the active reader has this very book open. For other
        // EPUBs in the list the query ends without results.
        if (m_active && m_active->isEpubOpen() && m_active->currBookMd5Real() == md5) {
            for (const QVariant &record : m_active->epubBookmarkResults())
                NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AppendSearchResult"),
                                                                          m_root.data(), record.toMap());
        }
        finish(false);
        return;
    }
    // The EPUB is unpacked once into its cache folder, which later searches and opens reuse.
    const Result<QString> unpacked = ArchiveExtract::unpackEpub(path, md5);
    // A failed unpacking is logged and ends this document alone, not the whole walk.
    if (!unpacked) {
        qCWarning(lcDocumentPane) << "EPUB not unpacked:" << unpacked.error().message;
        finish(false);
        return;
    }
    const QString folder = *unpacked;
    // The maker may be supplied by a module loaded on demand. `makers` is a reference to the
    // installed set, so the second test sees what loading has added.
    if (!makers.epubSearch)
        WebViewsModule::ensureLoaded();
    if (!makers.epubSearch) {
        qCInfo(lcDocumentPane) << "searching EPUB documents is not available";
        finish(false);
        return;
    }
    // The search is kept in the member before it starts, so a following search can find it and
    // stop its refresh. From here on it is the search that reports through finish.
    m_epubSearch = makers.epubSearch(query, folder, md5, progress, finish, m_root);
    if (!m_epubSearch) {
        finish(false);
        return;
    }
    m_epubSearch->start(m_root->window());
}

// Repeats the bookmarks query after a database change, but only while that tab is on show. A
// change without a topic id counts as touching the bookmarks; one that names another notebook is
// ignored.
void QlUIDetailViewController::refreshBookmarksTab(const QVariantMap &info, bool ownWindowPost)
{
    // A post marked onlyOthers is meant for the windows that did not cause the change, so the
    // window's own post is skipped, and so is one that arrives while this window is in the
    // background.
    if (info.value(QStringLiteral("onlyOthers")).toBool()) {
        if (ownWindowPost)
            return;
        AppDelegate *app = AppDelegate::sharedInstance();
        auto *window = m_root ? qobject_cast<QlWindow *>(m_root->window()) : nullptr;
        if (app && window && app->appInBackground(window))
            return;
    }
    if (info.contains(QStringLiteral("topicid"))
        && info.value(QStringLiteral("topicid")).toString() != kBookmarksNotebook)
        return;
    if (!summaryViewShown() || m_contentsMode != 2)
        return;
    // The field normally holds this marker already; the query still runs again, about a second
    // later, through the delayed refreshSearch.
    searchBarTextDidChange(kMark);
}

// Gives null until the view has been loaded, so asking for it does not build the contents as a
// side effect.
QWidget *QlUIDetailViewController::summaryView() const
{
    return m_summary && m_summary->isViewLoaded() ? m_summary->view() : nullptr;
}
