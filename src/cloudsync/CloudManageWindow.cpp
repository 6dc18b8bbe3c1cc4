// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudManageWindow.h"

#include "CloudNotebooksList.h"
#include "iCloudSyncManager.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <sharing/SharingSession.h>
#include <widgets/FlatSegmentedControl.h>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace cloudsync {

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
    auto *bar = new QHBoxLayout;
    bar->addWidget(close);
    bar->addWidget(m_status, 1);
    bar->addWidget(m_errors);

    m_tabs = new FlatSegmentedControl(QVariantList{tr("Documents"), tr("Document notes"), tr("Notebooks"), tr("Card decks")},
                                      false, this);
    m_tabs->setAccessibleName(tr("What the cloud holds"));
    m_tabs->setFixedHeight(30);
    connect(m_tabs, &FlatSegmentedControl::valueChanged, this, &CloudManageWindow::tabChanged);

    m_pages = new QStackedWidget(this);
    auto *unavailable = new QLabel(tr("The documents in the cloud drive are not available in this version."), this);
    unavailable->setAlignment(Qt::AlignCenter);
    unavailable->setWordWrap(true);
    m_documents = unavailable;
    m_notebooks = new CloudNotebooksList(engine, this);
    m_pages->addWidget(m_documents);
    m_pages->addWidget(m_notebooks);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(m_tabs);
    layout->addWidget(m_pages, 1);

    NotificationCenter::defaultCenter()->addObserver(this, CloudNotebooksList::SelectionChanged, nullptr,
                                                     [this](const Notification &) {
        if (m_defaults)
            m_defaults->setIntegerForKey(selectedIndex(), IndexKey);
        updateStatus();
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CloudManageWindow::updateStatus);
    const int stored = m_defaults ? int(m_defaults->integerForKey(IndexKey)) : 0;
    m_tabs->setSelectedSegmentIndex(stored >= 0 && stored < 4 ? stored : 0);
}

CloudManageWindow::~CloudManageWindow()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_engine)
        m_engine->setInManage(false);
}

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

int CloudManageWindow::selectedIndex() const
{
    return m_tabs->selectedSegmentIndex();
}

void CloudManageWindow::selectTab(int index)
{
    m_tabs->setSelectedSegmentIndex(index);
    tabChanged(index);
}

void CloudManageWindow::tabChanged(int index)
{
    m_pages->setCurrentWidget(index > 0 ? static_cast<QWidget *>(m_notebooks) : m_documents);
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

void CloudManageWindow::updateStatus()
{
    if (!m_engine)
        return;
    if (selectedIndex() == 0) {
        m_status->setText(m_engine->docStatus());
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
            m_status->setText(s);
            m_errors->show();
        }
        return;
    }
    m_status->setText(s);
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
    connect(buttons, &QDialogButtonBox::rejected, &report, &QDialog::reject);
    layout->addWidget(heading);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    report.exec();
}

void CloudManageWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    tabChanged(selectedIndex());
    m_timer->start();
    m_idle->inhibit(tr("Managing what the cloud holds"));
    if (m_engine)
        m_engine->setInManage(true);
}

void CloudManageWindow::hideEvent(QHideEvent *event)
{
    if (m_engine)
        m_engine->setInManage(false);
    m_idle->release();
    m_timer->stop();
    m_notebooks->close();
    QDialog::hideEvent(event);
}

} // namespace cloudsync
