// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookChooserViewController.h"
#include "ENotesViewController.h"
#include "Evernote.h"
#include "NoteSyncTexts.h"

#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/NavigationController.h>

#include <QAction>
#include <QCollator>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

// Lists the account's notebooks and acts on the one the user picks. Loading the view builds an
// empty list, then queues service requests whose answers hop to the main thread, fill m_notebooks
// and m_selected, and redraw the rows with reload(). Row numbers are indexes into m_notebooks, so
// the two must change together. In export mode a click remembers the notebook and accept() posts
// it; in notes mode a click opens another page. The mode has to be set before the view loads,
// because the bar button's label is chosen then.
const QString NotebookChooserViewController::SelectedKey =
    QStringLiteral("quillon_selectedevernotenotebook");

namespace {
// One source shared by all choosers, empty until it is set. Being local to a function, it is
// constructed at first use, so it works during the start-up of other static objects too.
std::function<QString()> &topicSource()
{
    static std::function<QString()> source;
    return source;
}
} // namespace

void NotebookChooserViewController::setCurrentTopicSource(std::function<QString()> source)
{
    topicSource() = std::move(source);
}

NotebookChooserViewController::NotebookChooserViewController(QObject *parent)
    : ViewController(parent)
{
    setTitle(noteSyncText("EvernoteNotebooks"));
}

NotebookChooserViewController::~NotebookChooserViewController()
{
    // The observer's lambda holds a bare this; left registered, the next “AcceptNotebookExport”
    // would call into a destroyed chooser.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void NotebookChooserViewController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(12, 12, 12, 12);
    m_list = new QListWidget(root);
    m_list->setAccessibleName(noteSyncText("EvernoteNotebooks"));
    m_list->setFrameShape(QFrame::NoFrame);
    QFont font = m_list->font();
    font.setPointSize(15);
    m_list->setFont(font);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { selectRow(m_list->row(item)); });
    setView(root);
}

void NotebookChooserViewController::viewDidLoad()
{
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("AcceptNotebookExport"), nullptr, [this](const Notification &) {
            // The mode is read when the notification arrives, so a chooser that is browsing notes
            // never starts an export.
            if (!m_notesMode)
                accept();
        });
    // A bar button that was put there beforehand is kept, and no second one is added.
    if (navigationItem().rightBarItems.isEmpty()) {
        auto *action = new QAction(m_notesMode ? noteSyncText("Close")
                                               : noteSyncText("Save to current folder"), this);
        connect(action, &QAction::triggered, this, [this] { m_notesMode ? dismiss() : accept(); });
        navigationItem().rightBarItems << action;
    }
    // Answers come back from the client's worker: the guard is read on the main thread, where
    // the chooser is destroyed (a guard taken on the worker could already be null, which would
    // run the answer unguarded on a closed chooser).
    QPointer<NotebookChooserViewController> self(this);
    Evernote &ev = Evernote::sharedInstance();
    const QString remembered = UserDefaults::standardUserDefaults()->stringForKey(SelectedKey);
    // Queued ahead of the list, so that m_selected is known when the list is sorted. If the lookup
    // fails, m_selected stays empty and the default notebook is asked for further down.
    if (!remembered.isEmpty())
        ev.runAsync([self, remembered] {
            auto notebook = Evernote::sharedInstance().getNotebook(remembered);
            runOnMainThread(nullptr, [self, notebook] {
                if (!self)
                    return;
                if (notebook) {
                    self->m_selected = notebook.value();
                    self->reload();
                }
            });
        });
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this, {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    ev.runAsync([self] {
        auto listed = Evernote::sharedInstance().listNotebooks();
        runOnMainThread(nullptr, [self, listed] {
            if (!self)
                return;
            // Sent before the result is looked at, so a failed request also ends the waiting sign.
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), self);
            if (!listed)
                return;
            std::vector<edam::Notebook> notebooks = listed.value();
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            // Names that differ just in case, such as “work” and “Work”, compare equal; the stable
            // sort keeps them in the order the service gave.
            std::stable_sort(notebooks.begin(), notebooks.end(),
                             [&](const edam::Notebook &a, const edam::Notebook &b) {
                                 return collator.compare(edam::qs(a.name), edam::qs(b.name)) < 0;
                             });
            self->m_notebooks = std::move(notebooks);
            if (self->m_selected)
                self->placeSelectedFirst();
            self->reload();
            if (self->m_selected)
                return;
            // Asked from inside the list's answer, because that is the first moment it is known
            // that no remembered notebook turned up.
            Evernote::sharedInstance().runAsync([self] {
                auto fallback = Evernote::sharedInstance().getDefaultNotebook();
                runOnMainThread(nullptr, [self, fallback] {
                    if (!self)
                        return;
                    // The user may have clicked a row while this request ran, and that choice
                    // wins. The default is checked but neither saved nor moved to the top.
                    if (fallback && !self->m_selected) {
                        self->m_selected = fallback.value();
                        self->reload();
                    }
                });
            });
        });
    });
}

// Needs m_selected to be set. Matching by guid and erasing first avoids a double row: A, B, C with
// B selected becomes B, A, C. A selected notebook missing from the list is still put in front.
void NotebookChooserViewController::placeSelectedFirst()
{
    const auto same = std::find_if(m_notebooks.begin(), m_notebooks.end(), [this](const edam::Notebook &n) {
        return n.guid == m_selected->guid;
    });
    if (same != m_notebooks.end())
        m_notebooks.erase(same);
    m_notebooks.insert(m_notebooks.begin(), *m_selected);
}

void NotebookChooserViewController::viewWillAppear(bool)
{
    setPreferredContentSize(QSize(500, 600));
    if (NavigationController *nav = navigationController())
        nav->setToolbarHidden(false);
}

void NotebookChooserViewController::viewWillDisappear(bool)
{
    // Covers a chooser closed before its list arrives: once it is destroyed, the answer returns at
    // its guard and would not end the waiting sign.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
}

QStringList NotebookChooserViewController::rowTexts() const
{
    QStringList rows;
    for (const edam::Notebook &n : m_notebooks) {
        const bool checked = !m_notesMode && m_selected && m_selected->guid == n.guid;
        rows << (checked ? QStringLiteral("✓ ") : QString()) + edam::qs(n.name);
    }
    return rows;
}

void NotebookChooserViewController::reload()
{
    if (!m_list)
        return;
    m_list->clear();
    for (const edam::Notebook &n : m_notebooks) {
        // Giving the list as parent appends the item, so rows follow the order of m_notebooks,
        // which selectRow() relies on.
        auto *item = new QListWidgetItem(edam::qs(n.name), m_list);
        const bool checked = !m_notesMode && m_selected && m_selected->guid == n.guid;
        if (checked)
            item->setIcon(QIcon::fromTheme(QStringLiteral("object-select-symbolic")));
        // Unchecked rows get blanks where the mark would stand. Screen readers get the plain name,
        // with the check told in the description.
        item->setText((checked ? QStringLiteral("✓  ") : QStringLiteral("    ")) + edam::qs(n.name));
        item->setData(Qt::AccessibleTextRole, edam::qs(n.name));
        item->setData(Qt::AccessibleDescriptionRole, checked ? tr("chosen") : QString());
        item->setSizeHint(QSize(0, 40));
    }
}

void NotebookChooserViewController::selectRow(int row)
{
    if (row < 0 || row >= int(m_notebooks.size()))
        return;
    const edam::Notebook notebook = m_notebooks[size_t(row)];
    if (m_notesMode) {
        auto *notes = new ENotesViewController;
        notes->setImportBookMode(m_importBookMode);
        if (NavigationController *nav = navigationController())
            nav->pushViewController(notes, true);
        notes->setNotebook(notebook);
        return;
    }
    // The choice is saved at once, before any export is confirmed. The row stays where it is; it
    // moves to the top when a chooser next loads its list.
    m_selected = notebook;
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setStringForKey(edam::qs(notebook.guid), SelectedKey);
    defaults->synchronize();
    reload();
}

void NotebookChooserViewController::accept()
{
    // “topic” is left out when no source is set, and “notebookGuid” when nothing is selected, so a
    // receiver has to cope without either.
    QVariantMap info{{QStringLiteral("config"), m_config}};
    if (topicSource())
        info.insert(QStringLiteral("topic"), topicSource()());
    if (m_selected)
        info.insert(QStringLiteral("notebookGuid"), edam::qs(m_selected->guid));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EvernoteExport"), this, info);
}

void NotebookChooserViewController::dismiss()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DismissPopover"), this);
}
