// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HiddenNotesController.h"
#include "LibraryDialogs.h"

#include <app/CheckNotify.h>
#include <model/QlBookNote.h>
#include <notebookpane/NotebookPaneServices.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Runs a dialog listing the hidden notes of one notebook. present() builds dialog and controller,
// opens them and calls willAppear(), which puts the list in ticking mode and starts a timer that
// keeps the Unhide button in step with the ticked rows. Typed text, filter panel text and
// "ChangeSearchText" notifications all go through searchTextDidChange(), which waits before
// loadNotes() reloads the list. The widgets exist only after loadView(), so methods that need them
// call view() first.
HiddenNotesController::HiddenNotesController(const QString &topicid, QObject *parent)
    : ViewController(parent)
    , m_topicid(topicid)
{
    setTitle(tr("Hidden notes"));
}

// The notification block and a waiting search both capture `this`, so both are withdrawn before
// the object goes.
HiddenNotesController::~HiddenNotesController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
}

// The dialog is the controller's QObject parent, so the returned pointer is owned by the dialog
// and must not be kept beyond it.
HiddenNotesController *HiddenNotesController::present(QWidget *parent, const QString &topicid)
{
    QDialog *dialog = librarydialogs::makeDialog(parent, QStringLiteral("hiddenNotesDialog"), {500, 600});
    auto *screen = new HiddenNotesController(topicid, dialog);
    librarydialogs::open(dialog, screen);
    screen->willAppear();
    return screen;
}

void HiddenNotesController::loadView()
{
    QWidget *view = librarydialogs::notebookView(QStringLiteral("hiddenNotes"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    auto *close = new QPushButton(tr("Close"), view);
    close->setObjectName(QStringLiteral("closeHiddenNotes"));
    close->setAccessibleName(tr("Close"));
    connect(close, &QPushButton::clicked, this, [this] { librarydialogs::close(this); });
    top->addWidget(close);
    m_searchBar = new QLineEdit(view);
    m_searchBar->setObjectName(QStringLiteral("hiddenNotesSearch"));
    m_searchBar->setAccessibleName(tr("Search study notes"));
    m_searchBar->setPlaceholderText(tr("Search study notes"));
    m_searchBar->setFixedHeight(44);
    // textEdited fires for typing only, not for setText(). Code that sets the text itself
    // therefore has to call searchTextDidChange() too, and no search is started twice.
    connect(m_searchBar, &QLineEdit::textEdited, this, [this](const QString &t) { searchTextDidChange(t); });
    top->addWidget(m_searchBar, 1);
    m_filterButton = new QPushButton(tr("Filter"), view);
    m_filterButton->setObjectName(QStringLiteral("hiddenNotesFilter"));
    m_filterButton->setAccessibleName(tr("Filter"));
    m_filterButton->setFixedSize(44, 44);
    m_filterButton->setIcon(QIcon::fromTheme(QStringLiteral("view-filter")));
    connect(m_filterButton, &QPushButton::clicked, this, [this] { filter(); });
    top->addWidget(m_filterButton);
    m_unhide = new QPushButton(tr("Unhide"), view);
    m_unhide->setObjectName(QStringLiteral("unhideNotes"));
    m_unhide->setAccessibleName(tr("Unhide"));
    // Nothing is ticked yet; refreshUnhideButton() enables it later.
    m_unhide->setEnabled(false);
    connect(m_unhide, &QPushButton::clicked, this, [this] { unhide(); });
    top->addWidget(m_unhide);
    layout->addLayout(top);
    m_list = new DigestTableView(view);
    m_list->setObjectName(QStringLiteral("hiddenContentsView"));
    m_list->setAccessibleName(tr("Hidden notes"));
    // The notebook and the hidden flag are set before initTemplate() is called further down.
    m_list->currTopic = m_topicid;
    m_list->showHidden = true;
    m_list->setAllowsMultipleSelection(true);
    layout->addWidget(m_list, 1);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    m_allBtn = new QPushButton(tr("ALL"), view);
    m_allBtn->setObjectName(QStringLiteral("hiddenNotesAll"));
    m_allBtn->setAccessibleName(tr("ALL"));
    connect(m_allBtn, &QPushButton::clicked, this, [this] { selAll(); });
    bar->addWidget(m_allBtn);
    bar->addStretch(1);
    m_snippetBtn = new QPushButton(tr("Compact"), view);
    m_snippetBtn->setObjectName(QStringLiteral("hiddenNotesSnippet"));
    m_snippetBtn->setAccessibleName(tr("Full or compact rows"));
    connect(m_snippetBtn, &QPushButton::clicked, this, [this] { snippet(); });
    bar->addWidget(m_snippetBtn);
    bar->addStretch(1);
    layout->addLayout(bar);
    setView(view);
    m_list->initTemplate();
    // Only the dialog's own filter panel changes its text.
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("ChangeSearchText"), nullptr,
                                                     [this](const Notification &n) {
        if (n.object != this)
            return;
        // A notification without "searchText" reads as an empty string and so empties the search
        // field.
        const QString text = n.userInfo.value(QStringLiteral("searchText")).toString();
        m_searchBar->setText(text);
        searchTextDidChange(text);
    });
}

// m_list is null until loadView() has run, hence the view() call; the three accessors below do the
// same for their widgets.
DigestTableView *HiddenNotesController::hiddenContentsView()
{
    view();
    return m_list;
}

QLineEdit *HiddenNotesController::searchBar()
{
    view();
    return m_searchBar;
}

QPushButton *HiddenNotesController::unhideButton()
{
    view();
    return m_unhide;
}

QPushButton *HiddenNotesController::allButton()
{
    view();
    return m_allBtn;
}

// Reloads at once with the given text; searchTextDidChange() is the delayed way in.
void HiddenNotesController::loadNotes(const QString &text)
{
    view();
    m_list->focusSearchText = text;
    m_list->loadBookNotes();
}

// Restarts the wait on each change, so a burst of typing loads once: "a" at 0 ms and "ab" at 300
// ms give a single load at about 800 ms, with "ab". cancelAll() drops every delayed call of this
// object, so another kind of delayed call added here would be lost as well.
void HiddenNotesController::searchTextDidChange(const QString &text)
{
    DelayedCall::cancelAll(this);
    m_pending = text;
    DelayedCall::perform(this, QStringLiteral("search"), 500, [this] { loadNotes(m_pending); });
}

void HiddenNotesController::selAll()
{
    view();
    m_list->toggleSelAll();
    // Without the empty check a list with no rows would count as fully ticked (0 >= 0) and the
    // button would read NONE.
    const bool all = !m_list->infoLst().isEmpty() && m_list->selectedRows().size() >= m_list->infoLst().size();
    m_allBtn->setText(all ? tr("NONE") : tr("ALL"));
    refreshUnhideButton();
}

void HiddenNotesController::snippet()
{
    view();
    // The label is chosen from the scale before it changes, so this has to come first. At 1.5 the
    // label becomes "Full" and the scale 0.5; the next click gives "Compact" and 1.5.
    m_snippetBtn->setText(m_list->foldScale() > 1.0 ? tr("Full") : tr("Compact"));
    m_list->setFoldScale(m_list->foldScale() > 1.0 ? 0.5 : 1.5);
}

void HiddenNotesController::filter()
{
    // The panel may call back after this dialog has closed, so the callback holds a guarded
    // pointer and does nothing once the controller is gone.
    QPointer<HiddenNotesController> self(this);
    NotebookPaneServices::shared()->showCardFilterPanel(
        view(), m_filterButton->geometry(), m_topicid, m_searchBar->text(), [self](const QString &text) {
            if (!self)
                return;
            self->m_searchBar->setText(text);
            self->searchTextDidChange(text);
        });
}

void HiddenNotesController::unhide()
{
    view();
    QList<QlBookNote *> notes;
    QVariantList list;
    for (const TableIndex &index : m_list->selectedRows()) {
        // A ticked row that yields no note is skipped.
        if (QlBookNote *note = m_list->noteFromIndexPath(index)) {
            notes << note;
            list << QVariant::fromValue(note);
        }
    }
    // With no notes found, nothing is posted and the list is not reloaded.
    if (notes.isEmpty())
        return;
    // No note is changed here: the ticked notes are handed to the observers, and the list is
    // reloaded after the post.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SendNoteToMap"), this,
                                                              {{QStringLiteral("notes"), list}});
    m_list->loadBookNotes();
    refreshUnhideButton();
}

// Turns ticking on with Unhide disabled until a row is ticked. refreshUnhideButton() does nothing
// outside this mode.
void HiddenNotesController::edit()
{
    view();
    m_list->setEditing(true);
    m_unhide->setEnabled(false);
    m_list->reloadData();
}

// Does not call view(), so a timer tick never builds the widgets; it returns when the list is
// gone.
void HiddenNotesController::refreshUnhideButton()
{
    if (!m_list || !m_list->isEditing())
        return;
    m_unhide->setEnabled(!m_list->selectedRows().isEmpty());
}

// Can be called again: ticking mode is entered only if it is off, and the one timer is reused.
void HiddenNotesController::willAppear()
{
    view();
    if (!m_list->isEditing())
        edit();
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(300);
        // Nothing in this class listens for single rows being ticked, so the selection is polled
        // every 300 ms.
        connect(m_timer, &QTimer::timeout, this, [this] { refreshUnhideButton(); });
    }
    m_timer->start();
}
