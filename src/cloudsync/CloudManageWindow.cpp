// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudManageWindow.h"
#include <platform/foundation/ProviderSlot.h>

#include "CloudDocumentsList.h"
#include "CloudNotebooksList.h"
#include "StatusLine.h"
#include "iCloudSyncManager.h"

#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <sharing/SharingSession.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace cloudsync {

namespace {

// Runs the dialog around two pages: a documents page that can be swapped in later, and one
// notebooks list that serves tabs 1 to 3, told by the tab index which kind to show. Tab changes
// pass through tabChanged, which picks the page, starts the list's refresh, stores the index and
// updates the status line. Commands from the manage menu are forwarded to the list of the shown
// tab. Showing the dialog starts the status timer, the idle inhibitor and the engine's manage
// mode, and hiding it undoes all three. The upload function is shared by all windows and lives in
// the static below, created on first use, so it can be set before a window exists.
CloudManageWindow::UploadFromLibrary &uploadFromLibraryHook()
{
    static CloudManageWindow::UploadFromLibrary hook;
    return hook;
}

} // namespace

void CloudManageWindow::setUploadFromLibrary(UploadFromLibrary upload)
{
    uploadFromLibraryHook() = std::move(upload);
}

// The lambda answers true while no upload function has been set.
PROVIDER_SLOT("cloudsync::CloudManageWindow::setUploadFromLibrary", [] { return !uploadFromLibraryHook(); });

CloudManageWindow::CloudManageWindow(iCloudSyncManager *engine, UserDefaults *defaults, QWidget *parent)
    : QDialog(parent)
    , m_engine(engine)
    , m_defaults(defaults)
    , m_idle(std::make_unique<IdleInhibitor>())
{
    setWindowTitle(tr("Cloud"));
    setAccessibleName(tr("Cloud management"));
    resize(600, 600);

    auto *close = new QPushButton(tr("Close"), this);
    close->setAccessibleName(tr("Close the cloud window"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setAccessibleName(tr("Sync status"));
    m_errors = new QPushButton(tr("Show Errors"), this);
    m_errors->setAccessibleName(tr("Show the sync errors"));
    m_errors->hide();
    connect(m_errors, &QPushButton::clicked, this, &CloudManageWindow::showErrorReport);
    m_manage = new QPushButton(tr("Manage"), this);
    m_manage->setAccessibleName(tr("Manage what the cloud holds"));
    connect(m_manage, &QPushButton::clicked, this, [this] { showManageMenu(m_manage); });
    auto *bar = new QHBoxLayout;
    bar->addWidget(close);
    bar->addWidget(m_status, 1);
    bar->addWidget(m_errors);
    bar->addWidget(m_manage);

    m_tabs = new FlatSegmentedControl(QVariantList{tr("Documents"), tr("Document notes"), tr("Notebooks"), tr("Card decks")},
                                      false, this);
    m_tabs->setAccessibleName(tr("What the cloud holds"));
    m_tabs->setFixedHeight(30);
    connect(m_tabs, &FlatSegmentedControl::valueChanged, this, &CloudManageWindow::tabChanged);

    m_pages = new QStackedWidget(this);
    auto *unavailable = new QLabel(tr("The cloud drive is not set up on this computer."), this);
    unavailable->setAlignment(Qt::AlignCenter);
    unavailable->setWordWrap(true);
    // Until setDocumentsPage swaps in a real page, this label is the documents page, so
    // m_documents is never null and tabChanged can show it without a check.
    m_documents = unavailable;
    m_notebooks = new CloudNotebooksList(engine, this);
    m_pages->addWidget(m_documents);
    m_pages->addWidget(m_notebooks);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(m_tabs);
    layout->addWidget(m_pages, 1);

    // A changed selection refreshes the status line at once, without waiting for the next timer
    // tick.
    NotificationCenter::defaultCenter()->addObserver(this, CloudNotebooksList::SelectionChanged, nullptr,
                                                     [this](const Notification &) {
        if (m_defaults)
            m_defaults->setIntegerForKey(selectedIndex(), IndexKey);
        updateStatus();
    });
    // These four names must match the selectors in showManageMenu letter for letter, as the menu
    // rows find their command by name.
    QlMenuCommands::registerCommand(this, QStringLiteral("upload:"), [this](const QVariant &) { upload(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("download:"), [this](const QVariant &) { download(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("deleteFromServer:"), [this](const QVariant &) { deleteFromServer(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("deleteFromLocal:"), [this](const QVariant &) { deleteFromLocal(); });
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CloudManageWindow::updateStatus);
    const int stored = m_defaults ? int(m_defaults->integerForKey(IndexKey)) : 0;
    // Only 0 to 3 name a tab. A stored 2 opens Notebooks, while a stored 7 or -1 falls back to
    // Documents.
    m_tabs->setSelectedSegmentIndex(stored >= 0 && stored < 4 ? stored : 0);
}

// The observer's lambda captures this window, so it has to be removed here. Manage mode is
// switched off here as well as in hideEvent: if the window is destroyed while visible, QDialog's
// destructor hides it only after this class's part is gone, and the override above it no longer
// runs.
CloudManageWindow::~CloudManageWindow()
{
    QlUIPopoverController::dismissAndRelease(m_popover, false);
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_engine)
        m_engine->setInManage(false);
}

// Swaps the page at position 0 and takes the new one into the stack. The old page is deleted
// later, from the event loop. Removing and inserting pages can change which one the stack shows,
// so tabChanged runs again to put the selected tab's page back in front. A null page changes
// nothing.
void CloudManageWindow::setDocumentsPage(QWidget *page)
{
    if (!page)
        return;
    m_pages->removeWidget(m_documents);
    m_documents->deleteLater();
    m_documents = page;
    m_pages->insertWidget(0, page);
    tabChanged(selectedIndex());
}

void CloudManageWindow::setDocumentsList(CloudDocumentsList *list)
{
    if (!list)
        return;
    // The same widget is kept under its own type too, because the commands and manageMenuRows need
    // the list's methods. While this is null, those commands do nothing on the documents tab.
    m_documentList = list;
    setDocumentsPage(list);
}

int CloudManageWindow::selectedIndex() const
{
    return m_tabs->selectedSegmentIndex();
}

// Calls tabChanged directly, so the page and status follow even if the control does not report an
// index set from code.
void CloudManageWindow::selectTab(int index)
{
    m_tabs->setSelectedSegmentIndex(index);
    tabChanged(index);
}

void CloudManageWindow::tabChanged(int index)
{
    m_pages->setCurrentWidget(index > 0 ? static_cast<QWidget *>(m_notebooks) : m_documents);
    // The kind must be set before the refresh, which reads it to choose the cached list and the
    // query.
    if (index > 0) {
        m_notebooks->setFlags(index);
        m_notebooks->refreshAllTopics();
    }
    if (m_defaults)
        m_defaults->setIntegerForKey(index, IndexKey);
    updateStatus();
}

QString CloudManageWindow::statusText() const
{
    return m_status->text();
}

bool CloudManageWindow::errorsButtonShown() const
{
    return !m_errors->isHidden();
}

// On the documents tab the line mirrors docStatus and the errors button stays hidden. On the other
// tabs any status but the database error is shown at once and resets the error clock.
void CloudManageWindow::updateStatus()
{
    if (!m_engine)
        return;
    if (selectedIndex() == 0) {
        setStatusLine(m_status, m_engine->docStatus());
        m_errors->hide();
        return;
    }
    const QString s = m_engine->syncStatus();
    if (s == QStringLiteral("Database sync error")) {
        // A short error spell never reaches the title.
        if (!m_errorStart.isValid()) {
            m_errorStart = QDateTime::currentDateTimeUtc();
            return;
        }
        if (m_errorStart.msecsTo(QDateTime::currentDateTimeUtc()) > kErrorDelayMs) {
            setStatusLine(m_status, s);
            m_errors->show();
        }
        return;
    }
    setStatusLine(m_status, s);
    m_errors->hide();
    m_errorStart = {};
}

QString CloudManageWindow::errorReportText() const
{
    QStringList lines;
    if (m_engine)
        for (const iCloudSyncManager::ErrorEntry &e : m_engine->errorList())
            lines << QStringLiteral("%1  %2").arg(e.date.toLocalTime().toString(Qt::ISODate), e.error.description());
    return lines.join(QLatin1Char('\n'));
}

// The text is taken once on opening, so errors that arrive while the report is open are not added
// to it. The dialog is on the stack and exec blocks until it is closed.
void CloudManageWindow::showErrorReport()
{
    QDialog report(this);
    report.setWindowTitle(tr("Cloud error report"));
    report.setAccessibleName(tr("Cloud error report"));
    report.resize(500, 500);
    auto *layout = new QVBoxLayout(&report);
    auto *heading = new QLabel(tr("Cloud error report:"), &report);
    auto *text = new QPlainTextEdit(errorReportText(), &report);
    text->setReadOnly(true);
    text->setAccessibleName(tr("Errors"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &report);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close the error report"));
    // Qt gives the standard Close button the reject role, so a click on it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, &report, &QDialog::reject);
    layout->addWidget(heading);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    report.exec();
}

void CloudManageWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Reloads the list and status each time the window is shown, since either may have changed
    // while it was hidden.
    tabChanged(selectedIndex());
    if (m_documentList)
        m_documentList->refreshAllBooks();
    m_timer->start();
    m_idle->inhibit(tr("Managing what the cloud holds"));
    if (m_engine)
        m_engine->setInManage(true);
}

// Undoes showEvent: manage mode, the idle inhibitor and the timer all end here, so a hidden window
// neither polls the engine nor keeps the screen awake.
void CloudManageWindow::hideEvent(QHideEvent *event)
{
    if (m_engine)
        m_engine->setInManage(false);
    m_idle->release();
    m_timer->stop();
    m_notebooks->close();
    if (m_documentList)
        m_documentList->close();
    QDialog::hideEvent(event);
}

// The second value of each pair means disabled, hence the negations. Deleting from the cloud has
// its own, stricter test, while download and local deletion need just a selection. Upload depends
// on the function being set and not on the selection. The order must match the selectors array in
// showManageMenu.
QList<std::pair<QString, bool>> CloudManageWindow::manageMenuRows() const
{
    const int i = selectedIndex();
    bool manage = false;
    bool remove = false;
    if (i > 0) {
        manage = m_notebooks->manageEnabled();
        remove = m_notebooks->deleteEnabled();
    } else if (m_documentList) {
        manage = m_documentList->manageEnabled();
        remove = m_documentList->deleteEnabled();
    }
    return {{tr("Upload from library"), !uploadFromLibraryHook()},
            {tr("Download from the cloud"), !manage},
            {tr("Delete from the cloud and this computer"), !remove},
            {tr("Delete from this computer"), !manage}};
}

void CloudManageWindow::showManageMenu(QWidget *anchor)
{
    if (!anchor)
        return;
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(60);
    const QVariant object = QlMenuCommands::object(this);
    // Paired with manageMenuRows by position: a row added or moved there needs the same change
    // here, or a title would run another row's command.
    static const char *const selectors[] = {"upload:", "download:", "deleteFromServer:", "deleteFromLocal:"};
    QList<QVariantMap> rows;
    const auto texts = manageMenuRows();
    for (int r = 0; r < texts.size(); ++r)
        rows.append({{QStringLiteral("title"), texts.at(r).first},
                     {QStringLiteral("object"), object},
                     {QStringLiteral("selector"), QlMenuCommands::boxedSelector(QString::fromLatin1(selectors[r]))},
                     {QStringLiteral("disabled"), texts.at(r).second}});
    menu->setCommandTable(QVariantList(rows.begin(), rows.end()));
    menu->view()->setAccessibleName(tr("Cloud commands"));
    const QSize size(300, 60 * int(rows.size()));
    menu->setPreferredContentSize(size);
    QlUIPopoverController::dismissAndRelease(m_popover, false);
    m_popover = QlUIPopoverController::initWithContentViewController(menu, this);
    // The popover owns the menu from here on, so closing and deleting it frees both.
    menu->setParent(m_popover);
    m_popover->configureFlatPopoverWithBackgroundColor(palette().color(QPalette::Window), 9);
    m_popover->setPopoverPreferContentSize(size);
    m_popover->setPopoverContentSize(size);
    m_popover->presentPopoverFromRect(anchor->rect(), anchor, PopoverArrow::Any, true);
}

void CloudManageWindow::dismissMenu()
{
    QlUIPopoverController::dismissAndRelease(m_popover, true);
    m_popover = nullptr;
}

// The upload function runs before accept closes this dialog. It gets the top-level window above
// the dialog's parent, or null when the dialog has no parent, and whether the documents tab is
// shown.
void CloudManageWindow::upload()
{
    dismissMenu();
    if (!uploadFromLibraryHook())
        return;
    const bool documents = selectedIndex() == 0;
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    uploadFromLibraryHook()(window, documents);
    accept();
}

void CloudManageWindow::download()
{
    dismissMenu();
    if (selectedIndex() > 0)
        m_notebooks->download();
    else if (m_documentList)
        m_documentList->download();
}

void CloudManageWindow::deleteFromLocal()
{
    dismissMenu();
    if (selectedIndex() > 0)
        m_notebooks->deleteFromLocal();
    else if (m_documentList)
        m_documentList->deleteFromLocal();
}

void CloudManageWindow::deleteFromServer()
{
    dismissMenu();
    if (selectedIndex() > 0)
        m_notebooks->deleteFromServer();
    else if (m_documentList)
        m_documentList->deleteFromServer();
}

} // namespace cloudsync
