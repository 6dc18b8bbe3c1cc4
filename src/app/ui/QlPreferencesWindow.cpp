// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlPreferencesWindow.h"

#include "CloudPreferenceController.h"
#include "GeneralPreferenceController.h"
#include "QlPreferenceHost.h"
#include "ResearchPreferenceController.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

std::vector<QlPreferencesWindow::PaneMaker> &paneMakers()
{
    static std::vector<QlPreferencesWindow::PaneMaker> makers;
    return makers;
}

} // namespace

void QlPreferencesWindow::addPaneMaker(PaneMaker maker)
{
    paneMakers().push_back(std::move(maker));
}

QlPreferencesWindow::QlPreferencesWindow(QWidget *parent)
    : QlPreferencesWindow(nullptr, parent)
{}

QlPreferencesWindow::QlPreferencesWindow(std::unique_ptr<QlPreferenceHost> host, QWidget *parent)
    : QDialog(parent)
    , m_host(host ? std::move(host) : QlPreferenceHost::application())
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(QlPreferencePane::localized(QStringLiteral("Preferences")));
    m_tabs->setDocumentMode(true);
    m_tabs->setIconSize({24, 24});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(m_tabs);
    if (m_host) {
        m_panes << new GeneralPreferenceController(m_host.get(), this)
                << new ResearchPreferenceController(m_host.get(), this)
                << new CloudPreferenceController(m_host.get(), this);
        for (const PaneMaker &make : paneMakers())
            if (QlPreferencePane *pane = make(m_host.get(), this))
                m_panes << pane;
        for (QlPreferencePane *pane : std::as_const(m_panes)) {
            pane->view()->setObjectName(pane->identifier());
            m_tabs->addTab(pane->view(), pane->toolbarImage(),
                           QlPreferencePane::localized(pane->toolbarLabel()));
        }
    }
    // Every choice takes effect as it is made: the window only needs a way to close.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setContentsMargins(12, 0, 12, 12);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Return closes the window: a pane's own buttons (a reset among them) act only when
    // pressed themselves, never as the window's default.
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
    if (close) {
        close->setAutoDefault(true);
        close->setDefault(true);
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_panes.size())
            m_panes.at(index)->refreshControls();
    });
    resize(640, 560);
}

QlPreferencesWindow::~QlPreferencesWindow()
{
    // Deleting a pane takes its view out of the tabs, which changes the current tab: the tabs
    // must no longer refresh panes by then.
    disconnect(m_tabs, nullptr, this, nullptr);
    const QList<QlPreferencePane *> panes = std::exchange(m_panes, {});
    qDeleteAll(panes);
}

void QlPreferencesWindow::selectPane(int index)
{
    m_tabs->setCurrentIndex(index);
    if (index >= 0 && index < m_panes.size())
        m_panes.at(index)->refreshControls();
}
