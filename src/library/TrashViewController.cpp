// SPDX-License-Identifier: AGPL-3.0-or-later
// The screen, its sections and list, the enabling of its commands, opening a history copy,
// recovering and restoring.
#include "TrashViewController.h"
#include "LibraryDialogs.h"
#include "QlUIHomeNotesController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationBar.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <widgets/QlWidgetHost.h>

#include <QAction>
#include <QDialog>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTimeZone>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One screen serves both the Trash and the history archive, and m_archiveMode picks the sections,
// the toolbar and the sort order. trashViewModeChanged is the hub: it saves, finds the section
// from m_index, fills m_deletedTopics, drops the ticks and rebuilds the table, and commands that
// change notebook records call it afterwards. Notebook sections choose by ticks kept in
// m_selTopics; the notes section embeds a notes controller with its own selection. Restoring a
// history copy may run on a worker, which hands the user interface steps back to the main thread.
const QString kTrashPrefix = QStringLiteral("DELETED_");
// Column 0 of each row carries its topic id under this role; the itemChanged handler reads it back
// to know which record was ticked.
enum TrashRole { TrashIdRole = Qt::UserRole + 60 };

// Each mode remembers its section under its own key, because one index means different sections: 1
// is "Doc Note" in the Trash and "Notebook" in the archive.
QString defaultsKey(bool archive)
{
    return archive ? QStringLiteral("quillon_archivemanageindex") : QStringLiteral("quillon_trashmanageindex");
}

// Local time to the second, zero-padded, with hours from 00 to 23. It is more than display text:
// restoreTopicWork also uses it as the key of a new history copy, so a change of format changes
// those keys too.
QString historyKey(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

// One slot shared by all screens, created on first use and null until setPrompts fills it; the
// reference lets setPrompts assign to it.
std::shared_ptr<AppPrompts> &promptsOverride()
{
    static std::shared_ptr<AppPrompts> prompts;
    return prompts;
}

} // namespace

TrashViewController::TrashViewController(bool archiveMode, QObject *parent)
    : ViewController(parent)
    , m_archiveMode(archiveMode)
{
    setTitle(archiveMode ? tr("History Archive") : tr("Trash"));
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("MindMapSelChanged"), nullptr,
                                                     [this](const Notification &) { refreshCommands(); });
}

TrashViewController::~TrashViewController()
{
    // The observer's block captures this, so it must be gone before the object is, as must delayed
    // calls tied to it.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
}

TrashViewController *TrashViewController::present(QWidget *window, bool archiveMode)
{
    QDialog *dialog = librarydialogs::makeDialog(
        window, archiveMode ? QStringLiteral("historyArchiveDialog") : QStringLiteral("trashDialog"), {600, 600});
    auto *screen = new TrashViewController(archiveMode, dialog);
    librarydialogs::open(dialog, screen);
    // loadView restores the section index but lists nothing, so this call makes the first load.
    screen->trashViewModeChanged();
    return screen;
}

// The order gives both the order of the tabs and the meaning of the saved index, so moving a key
// makes an index already stored open another section.
QStringList TrashViewController::sectionKeys(bool archiveMode)
{
    if (archiveMode)
        return {QStringLiteral("Doc Note"), QStringLiteral("Notebook"), QStringLiteral("CardDeck")};
    return {QStringLiteral("CardsNotes"), QStringLiteral("Doc Note"), QStringLiteral("Notebook"),
            QStringLiteral("CardDeck")};
}

TrashViewController::Section TrashViewController::currentSection() const
{
    // value() gives an empty string for an index out of range, which matches no key and ends as
    // Section::None.
    const QString key = sectionKeys(m_archiveMode).value(m_index);
    if (key == QLatin1String("CardsNotes"))
        return Section::CardsNotes;
    if (key == QLatin1String("Doc Note"))
        return Section::DocNote;
    if (key == QLatin1String("Notebook"))
        return Section::Notebook;
    if (key == QLatin1String("CardDeck"))
        return Section::CardDeck;
    return Section::None;
}

// Puts a record in at most one section, and the order of the tests matters. With notes that are
// not hidden it is a card deck if forumowner contains the deck key, else a notebook. With hidden
// notes only, it is a document-notes record if it has notes besides the TOC. A record that fails
// both tests gets None and appears in no list.
TrashViewController::Section TrashViewController::sectionOf(QlModelTool &tool, const QVariantMap &item)
{
    const QString topicid = item.value(QStringLiteral("topicid")).toString();
    const bool visible = tool.hasNotesNotHidden(topicid);
    const bool deck = visible && item.value(QStringLiteral("forumowner")).toString().contains(QlTopic::deckOptionKey());
    if (deck)
        return Section::CardDeck;
    if (visible)
        return Section::Notebook;
    if (tool.hasNotesExcludeTOC(topicid, true))
        return Section::DocNote;
    return Section::None;
}

QList<QVariantMap> TrashViewController::listSection(QlModelTool &tool, bool archiveMode, Section section)
{
    QList<QVariantMap> items;
    // The cards and notes section is filled by the embedded notes controller, so the table stays
    // empty for it.
    if (section == Section::CardsNotes || section == Section::None)
        return items;
    const QList<QVariantMap> all = archiveMode ? tool.getTopicsInArchivesAsRows() : tool.getTopicsInTrashAsRows();
    for (const QVariantMap &item : all) {
        if (sectionOf(tool, item) == section)
            items << item;
    }
    auto date = [](const QVariantMap &m) { return m.value(QStringLiteral("historydate")).toDateTime(); };
    if (archiveMode) {
        // Copies of one notebook share a title, so ordering by title without regard to case keeps
        // them together, newest first within the group. The Trash below goes by date alone. The
        // stable sort leaves ties in the order they were fetched.
        std::stable_sort(items.begin(), items.end(), [&](const QVariantMap &a, const QVariantMap &b) {
            const int c = QString::localeAwareCompare(a.value(QStringLiteral("title")).toString().toLower(),
                                                      b.value(QStringLiteral("title")).toString().toLower());
            return c != 0 ? c < 0 : date(a) > date(b);
        });
    } else {
        std::stable_sort(items.begin(), items.end(),
                         [&](const QVariantMap &a, const QVariantMap &b) { return date(a) > date(b); });
    }
    return items;
}

void TrashViewController::loadView()
{
    QWidget *view =
        librarydialogs::notebookView(m_archiveMode ? QStringLiteral("historyArchive") : QStringLiteral("trash"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *close = new QAction(tr("Close"), view);
    close->setObjectName(QStringLiteral("closeTrash"));
    close->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    connect(close, &QAction::triggered, this, [this] { dismissModalViewController(); });
    layout->addWidget(librarydialogs::sheetBar(this, view, close));
    m_seg = new QTabBar(view);
    m_seg->setObjectName(QStringLiteral("trashSections"));
    m_seg->setAccessibleName(tr("Sections"));
    m_seg->setExpanding(true);
    // The keys name the sections in the store's terms; the switch shows them in words.
    const QHash<QString, QString> titles{{QStringLiteral("CardsNotes"), tr("Cards and Notes")},
                                         {QStringLiteral("Doc Note"), tr("Document Notes")},
                                         {QStringLiteral("Notebook"), tr("Notebooks")},
                                         {QStringLiteral("CardDeck"), tr("Card Decks")}};
    for (const QString &key : sectionKeys(m_archiveMode))
        m_seg->addTab(titles.value(key, key));
    layout->addWidget(m_seg);
    m_table = new QTreeWidget(view);
    m_table->setObjectName(QStringLiteral("trashTable"));
    m_table->setAccessibleName(m_archiveMode ? tr("History copies") : tr("Trashed notebooks"));
    m_table->setColumnCount(2);
    m_table->setHeaderHidden(true);
    m_table->setRootIsDecorated(false);
    // Ticks choose the records, not row selection; the commands read m_selTopics and never the
    // table's selected rows.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_table->header()->resizeSection(1, 160);
    connect(m_table, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        // itemChanged is also emitted when code changes a row, so changes made while reloadTable
        // fills the table must not count as ticks by the user.
        if (!m_reloading)
            setTicked(item->data(0, TrashIdRole).toString(), item->checkState(0) == Qt::Checked);
    });
    layout->addWidget(m_table, 1);
    m_emptyNotice = librarydialogs::emptyNotice(QStringLiteral("trashEmpty"), view);
    librarydialogs::coverWith(m_emptyNotice, m_table->viewport());
    m_toolbar = new QToolBar(view);
    m_toolbar->setObjectName(QStringLiteral("trashToolbar"));
    // Each button gets an expanding spacer before it, and one more follows the last, which spreads
    // the buttons evenly. The spacers are actions of the toolbar too, with empty text, which is
    // why refreshCommands skips those. The translated title serves as the button's identity there
    // and in action().
    auto add = [this](const QString &title, void (TrashViewController::*fn)()) {
        auto *spacer = new QWidget(m_toolbar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_toolbar->addWidget(spacer);
        QAction *a = m_toolbar->addAction(title);
        a->setObjectName(title);
        connect(a, &QAction::triggered, this, fn);
    };
    if (m_archiveMode) {
        add(tr("Go To Check"), &TrashViewController::open);
        add(tr("Recover"), &TrashViewController::recover);
        add(tr("Delete Forever"), &TrashViewController::deleteForever);
    } else {
        add(tr("Recover"), &TrashViewController::recover);
        add(tr("Delete Forever"), &TrashViewController::deleteForever);
        add(tr("Empty"), &TrashViewController::empty);
    }
    auto *spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    layout->addWidget(m_toolbar);
    setView(view);
    // The saved value may lie outside the sections of this mode: 7 becomes 3 in the Trash and 2 in
    // the archive, and a negative value becomes 0.
    m_index = std::clamp(int(UserDefaults::standardUserDefaults()->integerForKey(defaultsKey(m_archiveMode))), 0,
                         int(sectionKeys(m_archiveMode).size()) - 1);
    m_seg->setCurrentIndex(m_index);
    // Connected only after the saved index is set, so that restoring it does not start a load from
    // inside loadView.
    connect(m_seg, &QTabBar::currentChanged, this, [this](int i) { setSectionIndex(i); });
}

QTreeWidget *TrashViewController::tableView() const
{
    // The table is created in loadView, so the view is asked for first; view() is not const, hence
    // the cast.
    const_cast<TrashViewController *>(this)->view();
    return m_table;
}

QTabBar *TrashViewController::segControl() const
{
    const_cast<TrashViewController *>(this)->view();
    return m_seg;
}

// Null until the cards and notes section has been shown, and null again once another section is
// loaded.
QlUIHomeNotesController *TrashViewController::notesController() const
{
    return m_notes;
}

// Looks the button up by its translated title and returns null when this mode does not have it,
// such as Empty in the archive.
QAction *TrashViewController::action(const QString &title) const
{
    const_cast<TrashViewController *>(this)->view();
    for (QAction *a : m_toolbar->actions()) {
        if (a->text() == title)
            return a;
    }
    return nullptr;
}

void TrashViewController::setSectionIndex(int index)
{
    view();
    m_index = index;
    // Setting the tab emits currentChanged, which enters this method again with the same index;
    // the comparison ends the round there.
    if (m_seg->currentIndex() != index)
        m_seg->setCurrentIndex(index);
    trashViewModeChanged();
}

void TrashViewController::trashViewModeChanged()
{
    view();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    // Saved first so that the lists below are read with pending edits already in the store.
    tool->savedb();
    const Section section = currentSection();
    if (section == Section::CardsNotes) {
        if (!m_notes) {
            m_notes = new QlUIHomeNotesController(this);
            m_notes->setHideSearchBar(false);
            m_notes->view()->setParent(m_table->parentWidget());
            m_notes->setSearchContextIndex(3);
            m_notes->setEditing(true);
            m_notes->tableView()->disableAsyncLoad = true;
            // The layout holds the bar at 0, the tabs at 1 and the table at 2, so 3 puts the notes
            // between the table and the toolbar. A widget added above them would shift this
            // number.
            static_cast<QVBoxLayout *>(view()->layout())->insertWidget(3, m_notes->view(), 1);
            // The search field stays above the words said when no note is listed.
            m_notesNotice = librarydialogs::emptyNotice(QStringLiteral("trashNotesEmpty"), m_notes->view());
            librarydialogs::coverWith(m_notesNotice, m_notes->tableView()->viewport());
            // A load can also follow a search typed later, so the notice is checked again at each
            // one and not just when the section changes.
            connect(m_notes->tableView(), &DigestTableView::loaded, this, [this] { updateEmptyNotice(); });
        }
        m_table->hide();
        m_notes->view()->show();
        m_notes->loadNotes(m_notes->searchText());
    } else {
        if (m_notes) {
            // The member is not reset by hand: it is a guarded pointer that turns null with the
            // object, and the null test above then builds a new controller on the next visit.
            delete m_notes.data();
        }
        m_table->show();
    }
    // A tick left from another section would otherwise still be acted on by Recover or Delete
    // Forever although its row is no longer shown.
    m_selTopics.clear();
    m_deletedTopics = listSection(*tool, m_archiveMode, section);
    reloadTable();
    updateEmptyNotice();
    UserDefaults::standardUserDefaults()->setIntegerForKey(m_index, defaultsKey(m_archiveMode));
    refreshCommands();
}

void TrashViewController::reloadTable()
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // Raised before clear() and lowered after the last row: the rows are already in the table
    // while their text and check state are set, and each such change emits itemChanged.
    m_reloading = true;
    m_table->clear();
    const QColor text = QlWidgetHost::shared()->defaultTextColor();
    for (const QVariantMap &item : std::as_const(m_deletedTopics)) {
        const QString topicid = item.value(QStringLiteral("topicid")).toString();
        QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
        // Titles are shown as plain text.
        const QString title = topic ? topic->title() : item.value(QStringLiteral("title")).toString();
        auto *row = new QTreeWidgetItem(m_table);
        row->setText(0, title.isEmpty() ? tr("Untitled") : title);
        row->setText(1, historyKey(topic ? topic->historydate() : item.value(QStringLiteral("historydate")).toDateTime()));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setForeground(0, text);
        row->setForeground(1, text);
        row->setData(0, TrashIdRole, topicid);
        row->setData(0, Qt::AccessibleTextRole, row->text(0));
        // Neither selectable nor editable, so the check box is the only part of a row that the
        // user can change.
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setCheckState(0, m_selTopics.contains(topicid) ? Qt::Checked : Qt::Unchecked);
        row->setSizeHint(0, QSize(0, 40));
    }
    m_reloading = false;
}

QLabel *TrashViewController::emptyNotice() const
{
    // The notes section has its own label, which is null until that section has been built once.
    return currentSection() == Section::CardsNotes ? m_notesNotice.data() : m_emptyNotice.data();
}

void TrashViewController::updateEmptyNotice()
{
    if (!m_emptyNotice)
        return;
    const Section section = currentSection();
    QLabel *notice = section == Section::CardsNotes ? m_notesNotice.data() : m_emptyNotice.data();
    // The two notices cover different widgets, so the one over the table is put away while the
    // notes are shown.
    if (section == Section::CardsNotes)
        m_emptyNotice->hide();
    if (!notice)
        return;
    QString headline, detail;
    if (section == Section::CardsNotes) {
        if (!m_notes || !m_notes->noteIds().isEmpty()) {
            notice->hide();
            return;
        }
        // A search text of blanks only counts as no search here, so the words speak of an empty
        // Trash and not of a failed match.
        const QString text = m_notes->searchText().trimmed();
        if (!text.isEmpty()) {
            headline = tr("No Notes Found");
            detail = tr("No note in the Trash matches \u201C%1\u201D.").arg(text);
        } else {
            headline = tr("No Notes in the Trash");
            detail = tr("Notes you delete are kept here until you delete them for good.");
        }
    } else {
        if (!m_deletedTopics.isEmpty()) {
            notice->hide();
            return;
        }
        if (m_archiveMode) {
            // Sections other than card decks and document notes fall through to the words for
            // notebooks, as in the Trash branch below.
            headline = section == Section::CardDeck  ? tr("No History Copies of Card Decks")
                       : section == Section::DocNote ? tr("No History Copies of Document Notes")
                                                     : tr("No History Copies of Notebooks");
            detail = tr("A dated copy of a notebook is kept here when you choose Save History Archive "
                        "in its export menu, and before a whole notebook is rewritten.");
        } else {
            headline = section == Section::CardDeck  ? tr("No Card Decks in the Trash")
                       : section == Section::DocNote ? tr("No Document Notes in the Trash")
                                                     : tr("No Notebooks in the Trash");
            detail = section == Section::CardDeck
                         ? tr("Card decks you delete are kept here until you delete them for good.")
                         : tr("Notebooks you delete are kept here until you delete them for good.");
        }
    }
    librarydialogs::setEmptyNotice(notice, headline, detail);
    notice->show();
    notice->raise();
}

// The set makes a repeated tick or untick harmless, and the buttons are recomputed from its new
// size.
void TrashViewController::setTicked(const QString &topicid, bool on)
{
    if (on)
        m_selTopics.insert(topicid);
    else
        m_selTopics.remove(topicid);
    refreshCommands();
}

void TrashViewController::refreshCommands()
{
    // The selection notification can arrive before the view is loaded, when there is no toolbar
    // yet.
    if (!isViewLoaded())
        return;
    const QString emptyTitle = tr("Empty");
    if (!m_archiveMode && currentSection() == Section::CardsNotes) {
        // Recover and Delete Forever both take any number of notes, so one selected note enables
        // both. Empty does not depend on a selection and is left as it is.
        const bool any = m_notes && !m_notes->tableView()->selNotes().isEmpty();
        for (QAction *a : m_toolbar->actions()) {
            if (!a->text().isEmpty() && a->text() != emptyTitle)
                a->setEnabled(any);
        }
        return;
    }
    // With no tick these buttons are off, with one they are all on, and with two or more only
    // Delete Forever stays on, since Recover and Go To Check work on a single record. The titles
    // compared must be the same strings that loadView passed to add.
    const int ticked = int(m_selTopics.size());
    for (QAction *a : m_toolbar->actions()) {
        if (a->text().isEmpty() || a->text() == emptyTitle)
            continue;
        if (a->text() == tr("Recover") || a->text() == tr("Go To Check"))
            a->setEnabled(ticked == 1);
        else
            a->setEnabled(ticked >= 1);
    }
}

// Expects the id of the live notebook, so recover takes the DELETED_ prefix off before it calls
// this.
void TrashViewController::notebookChanged(const QString &topicid)
{
    // The library's panes keep whether a notebook has notes, and how many, until told: a
    // notebook brought back shows at once, with its count.
    post(QStringLiteral("RefreshTopicFlagMap"), {{QStringLiteral("topicid"), topicid}});
}

void TrashViewController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void TrashViewController::setPrompts(std::shared_ptr<AppPrompts> prompts)
{
    // Passing null removes the override, and prompts() goes back to the app's own or the desktop
    // ones.
    promptsOverride() = std::move(prompts);
}

// The override wins, then the app's prompts, then a desktop set made once on first need. The
// caller does not own the result and should ask again each time, since setPrompts can replace the
// object behind it.
AppPrompts *TrashViewController::prompts()
{
    if (promptsOverride())
        return promptsOverride().get();
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->prompts())
        return app->prompts();
    static std::shared_ptr<AppPrompts> desktop = AppPrompts::desktop();
    return desktop.get();
}

int TrashViewController::ask(const QString &message, const QStringList &buttons, const QString &title)
{
    return prompts()->runAlert({title, message, QString(), buttons});
}

// A board already held in m_board wins; otherwise the app is asked for the one of this screen's
// window. The result may be null, and the callers test for that.
QlStudyBoard *TrashViewController::studyBoard() const
{
    if (m_board)
        return m_board;
    AppDelegate *app = AppDelegate::sharedInstance();
    QWidget *v = const_cast<TrashViewController *>(this)->view();
    return app && v ? app->zizidozevuController(v->window()) : nullptr;
}

void TrashViewController::open()
{
    if (!m_archiveMode || m_selTopics.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // The button is enabled for exactly one tick, so the first element is the chosen one; a set
    // has no order to rely on otherwise.
    const QString topicid = *m_selTopics.begin();
    if (QlStudyBoard *board = studyBoard()) {
        // The open notebook closes first, so the copy opens in its place.
        board->goRoot(QVariant(1));
        board->setContextIndex(tool ? tool->contextIndexFromTopicId(topicid) : 0);
    }
    // Posted after the board has its context index and before the screen closes; it goes out even
    // when there is no board.
    post(QStringLiteral("ChangeCurrentTopic"), {{QStringLiteral("topicid"), topicid}});
    dismissModalViewController();
}

void TrashViewController::recover()
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    if (!m_archiveMode && currentSection() == Section::CardsNotes) {
        if (m_notes) {
            QSet<QString> notebooks;
            for (QlBookNote *note : tool->getNotesFromIds(m_notes->tableView()->selNotes().values())) {
                // The live notebook's id is the topic id without its prefix: "DELETED_abc" gives
                // "abc". It is read before recoverNote works on the note, and the set announces a
                // notebook once however many of its notes come back.
                notebooks.insert(note->topicid().mid(kTrashPrefix.size()));
                tool->recoverNote(note);
            }
            tool->savedb();
            m_notes->loadNotes(m_notes->searchText());
            for (const QString &live : std::as_const(notebooks))
                notebookChanged(live);
        }
        refreshCommands();
        post(QStringLiteral("RefreshHomeWebView"));
        return;
    }
    const QStringList ticked = m_selTopics.values();
    for (const QString &topicid : ticked) {
        if (m_archiveMode) {
            // A history copy's id reads BACKUP$topic$key: "BACKUP$abc$k1" restores "abc" from the
            // copy "k1". An id that does not split into exactly three parts is skipped.
            const QStringList parts = topicid.split(QLatin1Char('$'));
            if (parts.size() != 3 || parts.at(0) != QLatin1String("BACKUP"))
                continue;
            // The question comes only when the live notebook has notes that the restore would
            // replace. Any answer but Recover skips this record and goes on with the next.
            if (tool->hasNotesInTopic(parts.at(1))
                && ask(tr("RecoverAlertMsg"), {tr("CancelButton"), tr("Recover")}) != 1)
                continue;
            restoreTopic(parts.at(1), parts.at(2));
            continue;
        }
        if (topicid.startsWith(kTrashPrefix) && tool->hasNotesInTopic(topicid.mid(kTrashPrefix.size()))
            && ask(tr("RecoverAlertMsg"), {tr("CancelButton"), tr("Recover")}) != 1)
            continue;
        tool->recoverTopic(topicid);
        tool->savedb();
        // Told after the save, so that panes which read the notebook again find its recovered
        // notes.
        notebookChanged(topicid.startsWith(kTrashPrefix) ? topicid.mid(kTrashPrefix.size()) : topicid);
    }
    trashViewModeChanged();
    post(QStringLiteral("RefreshHomeWebView"));
}

// Uses nothing but its arguments, so it can run on the worker as well as inline. The caller takes
// the time, which names the copy made here.
void TrashViewController::restoreTopicWork(QlModelTool &tool, const QString &topicid, const QString &key,
                                           const QDateTime &now)
{
    if (tool.hasNotesInTopic(topicid)) {
        // A safety copy of the live notebook first, unless the newest copy already holds every
        // change: the restore deletes the live notes for good.
        QDateTime newestCopy;
        for (QlTopic *copy : tool.getTopicsInHistory(topicid)) {
            if (!newestCopy.isValid() || copy->historydate() > newestCopy)
                newestCopy = copy->historydate();
        }
        store::FetchRequest latest(QStringLiteral("BookNote"));
        latest.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid});
        // Descending order with a limit of one row gives the latest change without reading every
        // note.
        latest.setSortDescriptors({{QStringLiteral("note_date"), false}});
        latest.setPropertiesToFetch({QStringLiteral("note_date")});
        latest.setFetchLimit(1);
        QDateTime lastChange;
        for (const QVariantMap &row : tool.fetchRows(latest))
            lastChange = row.value(QStringLiteral("note_date")).toDateTime();
        // An equal time counts as changed: a copy and a last change both at 10:00:00 lead to a new
        // copy, while a last change at 09:59:59 does not. A missing copy or a missing change date
        // also leads to one.
        if (!newestCopy.isValid() || !lastChange.isValid() || lastChange >= newestCopy)
            tool.backupNotebookKeyRestore(topicid, historyKey(now), false);
    }
    // The same call works both ways: false above writes a copy under the key, true here brings the
    // notebook back from it.
    tool.backupNotebookKeyRestore(topicid, key, true);
    tool.savedb();
}

void TrashViewController::restoreTopic(const QString &topicid, const QString &key, std::function<void()> done)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    // The worker block resets the context, so edits still pending must be in the store before it
    // is queued.
    tool->savedb();
    QWidget *window = view()->window();
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(window)},
                                     {QStringLiteral("lock"), true}});
    // The screen may be closed while the worker runs, so the closing steps hold a guarded pointer
    // and not this.
    QPointer<TrashViewController> self(this);
    auto finish = [self, topicid, done] {
        std::shared_ptr<QlModelTool> main = QlModelTool::globalInstance();
        if (self) {
            self->post(QStringLiteral("StopWaitHUD"), {{QStringLiteral("unlock"), true}});
            self->notebookChanged(topicid);
            if (QlStudyBoard *board = self->studyBoard()) {
                // The notebook open before the restore closes, so the restored one opens anew.
                board->goRoot(QVariant(1));
                board->setContextIndex(main ? main->contextIndexFromTopicId(topicid) : 0);
            }
            self->post(QStringLiteral("ChangeCurrentTopic"), {{QStringLiteral("topicid"), topicid}});
        }
        if (done)
            done();
        // Tested again because done() is the caller's code and may have closed the screen; done
        // itself runs whether or not the screen is still there.
        if (self)
            self->dismissModalViewController();
    };
    const QDateTime now = QDateTime::currentDateTime();
    AppDelegate *app = AppDelegate::sharedInstance();
    AsyncTaskManager *fast = app ? app->asyncTaskManagerFast() : nullptr;
    if (!fast) {
        restoreTopicWork(*tool, topicid, key, now);
        finish();
        return;
    }
    fast->performBlockDbTool(
        [tool, topicid, key, now, finish] {
            if (store::Context *context = tool->managedObjectContext())
                context->reset();
            restoreTopicWork(*tool, topicid, key, now);
            // The closing steps post notifications, move the board and close the dialog, which
            // belongs on the main thread.
            AsyncTaskManager::performBlockOnMain(finish);
        },
        tool);
}

void TrashViewController::dismissModalViewController()
{
    QPointer<TrashViewController> self(this);
    if (m_notes)
        m_notes->view()->hide();
    librarydialogs::close(this);
    post(QStringLiteral("RefreshStatusBarPos"));
}
