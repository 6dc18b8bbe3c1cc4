// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookCloudPanel.h"

#include "StatusLine.h"
#include "iCloudSyncManager.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/FlatSegmentedControl.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cloudsync {

// Shows how one notebook syncs and where its documents are kept, and passes the user's choices to
// the notebook record, the sync engine and the hooks. setTopic names the notebook, the segments
// are then set from its stored mode, and a one-second timer, started after the panel is shown and
// stopped when it hides, refreshes the status. The cloud sync switch decides whether the engine or
// the note service hooks drive the panel. Engine, database and hooks may each be absent and are
// tested before use.
NotebookCloudPanel::NotebookCloudPanel(iCloudSyncManager *engine, UserDefaults *defaults, store::Context *db,
                                       QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_defaults(defaults)
    , m_db(db)
{
    setAccessibleName(tr("Notebook cloud settings"));
    setFixedSize(320, 370);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    auto caption = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        QFont f = l->font();
        f.setPixelSize(15);
        l->setFont(f);
        return l;
    };
    layout->addWidget(caption(tr("Keep this notebook's documents")));
    m_books = new FlatSegmentedControl(QVariantList{tr("On this computer"), tr("In the cloud drive")}, false, this);
    m_books->setAccessibleName(tr("Where the documents are kept"));
    m_books->setFixedHeight(30);
    connect(m_books, &FlatSegmentedControl::valueChanged, this, &NotebookCloudPanel::documentsModeChosen);
    layout->addWidget(m_books);
    layout->addWidget(caption(tr("Sync this notebook")));
    m_mode = new FlatSegmentedControl(QVariantList{tr("Only here"), tr("Through the cloud")}, false, this);
    m_mode->setAccessibleName(tr("How the notebook syncs"));
    m_mode->setFixedHeight(30);
    connect(m_mode, &FlatSegmentedControl::valueChanged, this, &NotebookCloudPanel::notebookModeChosen);
    layout->addWidget(m_mode);

    m_sync = new QPushButton(tr("Sync now"), this);
    m_sync->setAccessibleName(tr("Sync now"));
    connect(m_sync, &QPushButton::clicked, this, &NotebookCloudPanel::sync);
    layout->addWidget(m_sync);

    auto *statusRow = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setAccessibleName(tr("Notebook sync status"));
    QFont small = m_status->font();
    small.setPixelSize(12);
    m_status->setFont(small);
    m_report = new QPushButton(QStringLiteral("!"), this);
    m_report->setFixedSize(44, 44);
    m_report->setAccessibleName(tr("Show the sync errors"));
    m_report->setToolTip(tr("Show the sync errors"));
    // Stays hidden until updateButton finds the error status in the line beside it.
    m_report->hide();
    connect(m_report, &QPushButton::clicked, this, &NotebookCloudPanel::showErrorReport);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_report);
    layout->addLayout(statusRow);
    m_docs = new QLabel(this);
    m_docs->setAlignment(Qt::AlignCenter);
    m_docs->setFont(small);
    m_docs->setAccessibleName(tr("Document sync status"));
    layout->addWidget(m_docs);

    // Created without text: setHooks labels it, depending on whether cloud sync is on.
    m_settings = new QPushButton(this);
    m_settings->setAccessibleName(tr("Cloud window"));
    connect(m_settings, &QPushButton::clicked, this, [this] {
        // Posted before any other window is opened; notebookModeChosen uses the same notification
        // to close the panel for a sign-in.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ClearCloudSetting"), this);
        if (cloudSyncOn()) {
            // Without an account the cloud window has nothing to show: the user hears why.
            if (m_engine && !m_engine->isAuthenticated())
                m_engine->warnAboutAccount();
            else if (m_hooks.openCloudWindow)
                m_hooks.openCloudWindow();
            else
                NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("iCloudManage"), this);
        } else if (m_hooks.openSettings) {
            m_hooks.openSettings();
        }
    });
    layout->addWidget(m_settings);
    layout->addStretch(1);

    // Only prepared here; showEvent starts it, so a panel never shown does no polling.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &NotebookCloudPanel::updateButton);
    // Must come last, since it uses m_books, m_mode and m_settings. With empty hooks it disables
    // the document switch and gives the settings button its text.
    setHooks({});
}

NotebookCloudPanel::~NotebookCloudPanel() = default;

// Runs from the constructor, from callers and again on each show, so every step has to bear
// repetition. The segment count keeps a second call from inserting the note service twice.
void NotebookCloudPanel::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
    // Without the cloud drive the documents stay where they are.
    m_books->setEnabled(bool(m_hooks.moveDocuments));
    m_books->setToolTip(m_hooks.moveDocuments ? QString() : tr("The cloud drive is not available in this version"));
    // With cloud sync off the note service is offered, or said not to be available.
    if (!cloudSyncOn() && m_mode->numberOfSegments() < 3)
        m_mode->insertSegment(tr("Note service"), 2);
    // The title depends on whether the sign-in hook exists, not on whether the user is signed in;
    // that is asked when a segment is selected or chosen.
    if (m_mode->numberOfSegments() > 2)
        m_mode->setTitle(m_hooks.noteServiceSignedIn ? tr("Note service") : tr("Note service (not available)"), 2);
    m_settings->setText(cloudSyncOn() ? tr("Cloud…") : tr("More settings…"));
    m_settings->setAccessibleName(cloudSyncOn() ? tr("Open the cloud window") : tr("Open the settings"));
}

// Without a defaults store, cloud sync counts as on.
bool NotebookCloudPanel::cloudSyncOn() const
{
    return !m_defaults || m_defaults->boolForKey(SyncKeys::UseCloudSync);
}

// Returns the index of the pressed button. When no prompt can be shown the answer is 1, which is
// "No" in the Yes/No question of changeSyncMode, so nothing is switched without the user's
// consent.
int NotebookCloudPanel::ask(const AlertRequest &request) const
{
    if (m_hooks.alert)
        return m_hooks.alert(request);
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->prompts() ? app->prompts()->runAlert(request) : 1;
}

void NotebookCloudPanel::setTopic(const QString &topicId)
{
    m_topic = topicId;
    selectSegments();
}

QString NotebookCloudPanel::statusText() const
{
    return m_status->text();
}

QString NotebookCloudPanel::documentsStatusText() const
{
    return m_docs->text();
}

// Sets both controls from what is stored and changes nothing itself, so it also serves to take
// back a choice that was not accepted. With no notebook found, the mode counts as 0.
void NotebookCloudPanel::selectSegments()
{
    QlTopic *topic = m_db && !m_topic.isEmpty() ? QlModelTool::sharedInstanceWith(m_db)->getTopicFromId(m_topic) : nullptr;
    const int mode = topic ? topic->syncmode().toInt() : 0;
    // Swaps stored modes 0 and 1 into segment order: mode 0 (syncs) becomes 1, mode 1 (only here)
    // becomes 0, and mode 2 stays 2.
    const int v = mode == 0 ? 1 : (mode == 1 ? 0 : mode);
    int index = 0;
    if (cloudSyncOn()) {
        // Without an account nothing syncs and the notebook is kept here, as the Study menu
        // shows it; its stored mode syncs it once an account is set up.
        index = v <= 0 || (m_engine && !m_engine->isAuthenticated()) ? 0 : 1;
    } else {
        // With cloud sync off, modes 0 and 1 both show the first segment, because neither syncs
        // then. Only mode 2 can select the third.
        index = v == 1 ? 0 : v;
        // Without a signed-in note service the display falls back to the first segment; the stored
        // mode is not touched.
        if (index == 2 && !(m_hooks.noteServiceSignedIn && m_hooks.noteServiceSignedIn()))
            index = 0;
    }
    m_mode->setSelectedSegmentIndex(index);
    m_books->setSelectedSegmentIndex(m_hooks.documentsInCloud && m_hooks.documentsInCloud(m_topic) ? 1 : 0);
}

void NotebookCloudPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Applied again because the cloud sync switch may have changed while the panel was hidden, and
    // the labels depend on it. The argument is taken by value, so moving it back into m_hooks
    // works on a copy.
    setHooks(m_hooks);
    selectSegments();
    // The first refresh comes after 200 ms and the timer takes over from there. With this as the
    // context object, the call is dropped if the panel is destroyed before then.
    QTimer::singleShot(200, this, [this] {
        updateButton();
        m_timer->start();
    });
}

void NotebookCloudPanel::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void NotebookCloudPanel::updateButton()
{
    // With cloud sync off the engine is not consulted: the hooks alone decide whether the button
    // is busy, and the status line is emptied.
    if (!cloudSyncOn()) {
        const bool busy = m_hooks.noteServiceSignedIn && m_hooks.noteServiceSignedIn() && m_hooks.noteServiceSyncing
            && m_hooks.noteServiceSyncing();
        m_sync->setEnabled(!busy);
        m_sync->setText(busy ? tr("Syncing…") : tr("Sync now"));
        setStatusLine(m_status, {});
        return;
    }
    if (!m_engine)
        return;
    setStatusLine(m_status, m_engine->syncStatus());
    // Visibility is read back from the label's text, so the status line has to be set first, and
    // the literal has to match the status text exactly.
    m_report->setVisible(m_status->text() == QStringLiteral("Database sync error"));
    setStatusLine(m_docs, m_engine->docStatus());
    // An engine without an account never counts as busy, which keeps the button enabled so that a
    // press can explain what is missing.
    const bool busy = m_engine->isAuthenticated() && m_engine->isSyncing();
    m_sync->setEnabled(!busy);
    m_sync->setText(busy ? tr("Syncing…") : tr("Sync now"));
    m_sync->setAccessibleName(m_sync->text());
}

void NotebookCloudPanel::sync()
{
    // The mark is saved before checkSync is called, so that the pass can find it in the database.
    // It is also saved when there is no account or a sync is already running.
    if (!m_topic.isEmpty() && m_db) {
        auto tool = QlModelTool::sharedInstanceWith(m_db);
        tool->setTopicDirty(m_topic);
        tool->savedb();
    }
    // Without an account the press did nothing the user could see: they hear why.
    if (cloudSyncOn() && m_engine && !m_engine->isAuthenticated()) {
        m_engine->warnAboutAccount();
        return;
    }
    // A running sync is not started a second time.
    if (cloudSyncOn() && m_engine && !m_engine->isSyncing())
        m_engine->checkSync();
    // Refreshes at once instead of waiting up to a second for the timer, so the press shows its
    // effect.
    updateButton();
}

void NotebookCloudPanel::documentsModeChosen(int index)
{
    // Index 1 is the cloud drive. Without the hook or a notebook the choice has no effect.
    if (m_hooks.moveDocuments && !m_topic.isEmpty())
        m_hooks.moveDocuments(m_topic, index == 1);
}

void NotebookCloudPanel::notebookModeChosen(int index)
{
    // The reverse of the mapping in selectSegments: segment 0 stores mode 1, segment 1 stores mode
    // 0 and segment 2 stores mode 2. The two must be changed together.
    const int mode = index == 0 ? 1 : (index == 1 ? 0 : 2);
    if (!cloudSyncOn() && index == 2 && !(m_hooks.noteServiceSignedIn && m_hooks.noteServiceSignedIn())) {
        if (!m_hooks.signInNoteService) {
            ask({{}, tr("The note service is not available in this version."), {}, {tr("OK")}});
            return;
        }
        // The panel closes for the sign-in; the mode changes only once it succeeded.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ClearCloudSetting"), this);
        // The sign-in may answer after the panel is gone. The guarded pointer is then null and the
        // answer is ignored.
        QPointer<NotebookCloudPanel> self(this);
        m_hooks.signInNoteService([self](bool signedIn) {
            if (self && signedIn)
                self->changeSyncMode(2);
        });
        return;
    }
    // "Only here" (index 0) needs no account and is let through; the other choices need one while
    // cloud sync is on.
    if (cloudSyncOn() && index != 0 && m_engine && !m_engine->isAuthenticated()) {
        // The choice goes back to what holds.
        selectSegments();
        m_engine->warnAboutAccount();
        return;
    }
    changeSyncMode(mode);
}

// The notebook is looked up by id on each call, and nothing happens if it no longer exists.
void NotebookCloudPanel::changeSyncMode(int mode)
{
    QlTopic *topic = m_db && !m_topic.isEmpty() ? QlModelTool::sharedInstanceWith(m_db)->getTopicFromId(m_topic) : nullptr;
    if (!topic)
        return;
    // Asked only on entering mode 2. Choosing it again, or moving to mode 0 or 1, raises no
    // question.
    if (mode == 2 && topic->syncmode().toInt() != 2) {
        // Any answer but the first button, including the 1 returned when no prompt is available,
        // leaves the mode as it is.
        if (ask({{}, tr("The notebook will sync with the note service instead of the cloud. Continue?"), {},
                 {tr("Yes"), tr("No")}}) != 0)
            return;
    }
    topic->changeSyncMode(mode);
}

// The dialog lives on the stack and owns its widgets, so all of them go when exec returns. The
// text is built once beforehand: errors that arrive while it is open show up the next time.
void NotebookCloudPanel::showErrorReport()
{
    QDialog report(this);
    report.setWindowTitle(tr("Cloud error report"));
    report.setAccessibleName(tr("Cloud error report"));
    report.resize(500, 500);
    auto *layout = new QVBoxLayout(&report);
    layout->addWidget(new QLabel(tr("Cloud error report:"), &report));
    QStringList lines;
    // One line per entry, with the time in the user's zone, two spaces and the description.
    // Without an engine the report is empty.
    if (m_engine)
        for (const iCloudSyncManager::ErrorEntry &e : m_engine->errorList())
            lines << QStringLiteral("%1  %2").arg(e.date.toLocalTime().toString(Qt::ISODate), e.error.description());
    auto *text = new QPlainTextEdit(lines.join(QLatin1Char('\n')), &report);
    text->setReadOnly(true);
    text->setAccessibleName(tr("Errors"));
    layout->addWidget(text, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &report);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close the error report"));
    // The Close button has the reject role, so it emits rejected; without this connection pressing
    // it would not end exec.
    connect(buttons, &QDialogButtonBox::rejected, &report, &QDialog::reject);
    layout->addWidget(buttons);
    report.exec();
}

} // namespace cloudsync
