// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudPreferenceController.h"

#include "QlPreferenceHost.h"

#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {
const double kIntervals[3] = {120, 300, 600};
}

CloudPreferenceController::CloudPreferenceController(QlPreferenceHost *host, QObject *parent)
    : QlPreferencePane(host, parent)
{
    setTitle(QStringLiteral("Evernote sync"));
}

QIcon CloudPreferenceController::toolbarImage() const
{
    return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
}

int CloudPreferenceController::databaseSyncMode() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_useicloudsync")) ? 0 : 1;
}

void CloudPreferenceController::setDatabaseSyncMode(int index)
{
    if (index != 0 && index != 1)
        return;
    host()->defaults()->setBoolForKey(index == 0, QStringLiteral("quillon_useicloudsync"));
    if (index == 1)
        host()->analyticsEvent(QStringLiteral("DisableCloud"));
    host()->defaults()->synchronize();
    showRestartDialog();
    host()->terminate();
}

bool CloudPreferenceController::autoSyncBooks() const
{
    return !host()->defaults()->boolForKey(QStringLiteral("quillon_disableautobooksync"));
}

void CloudPreferenceController::setAutoSyncBooks(bool on)
{
    host()->defaults()->setBoolForKey(!on, QStringLiteral("quillon_disableautobooksync"));
    host()->defaults()->synchronize();
}

int CloudPreferenceController::syncInterval() const
{
    const double seconds = host()->syncInterval();
    for (int i = 0; i < 3; ++i)
        if (seconds == kIntervals[i])
            return i;
    return 3;
}

void CloudPreferenceController::setSyncInterval(int index)
{
    if (index >= 0 && index < 3)
        host()->setSyncInterval(kIntervals[index]);
    else if (index == 3)
        host()->setSyncInterval(0);
}

QString CloudPreferenceController::evernoteAccountTitle() const
{
    const QString fill = host()->evernoteSignedIn()
                             ? QStringLiteral(": (%1)").arg(host()->evernoteUserName())
                             : QString();
    return localized(QStringLiteral("EvernoteAccount")).arg(fill);
}

QString CloudPreferenceController::dropboxAccountTitle() const
{
    return localized(QStringLiteral("DropboxAccount")).arg(QString());
}

QString CloudPreferenceController::evernoteButtonTitle() const
{
    return localized(host()->evernoteSignedIn() ? QStringLiteral("EvernoteLogout")
                                                : QStringLiteral("EvernoteLogin"));
}

void CloudPreferenceController::evernoteClick()
{
    if (host()->evernoteSignedIn()) {
        // The titles change the next time the pane is shown.
        host()->evernoteLogout();
        return;
    }
    QPointer<CloudPreferenceController> self = this;
    host()->evernoteLogin([self] {
        if (self)
            self->setTitles();
    });
}

void CloudPreferenceController::setTitles()
{
    if (m_evernoteLabel)
        m_evernoteLabel->setText(evernoteAccountTitle());
    if (m_dropboxLabel)
        m_dropboxLabel->setText(dropboxAccountTitle());
    if (m_evernoteButton) {
        m_evernoteButton->setText(evernoteButtonTitle());
        // Signing out always works; signing in only where the note service exists.
        const bool usable = host()->evernoteSignedIn() || host()->evernoteAvailable();
        m_evernoteButton->setEnabled(usable);
        m_evernoteButton->setToolTip(usable ? QString()
                                            : tr("The note service is not available in this "
                                                 "version."));
    }
}

void CloudPreferenceController::loadView()
{
    QGridLayout *g = makeGrid();
    auto self = this;
    addRadio(g, localized("Notebook Sync"),
             {localized("iCloud"), localized("Dropbox & Evernote")}, 2,
             [self] { return self->databaseSyncMode(); },
             [self](int i) { self->setDatabaseSyncMode(i); });
    addCheck(g, localized("Sync books to iCloud"),
             localized("Automatically upload a book when start taking notes on it"),
             [self] { return self->autoSyncBooks(); },
             [self](bool on) { self->setAutoSyncBooks(on); });
    addRadio(g, localized("Evernote Sync Interval"),
             {localized("2 minutes"), localized("5 minutes"), localized("10 minutes"),
              localized("Never")},
             4, [self] { return self->syncInterval(); },
             [self](int i) { self->setSyncInterval(i); });
    const int row = g->rowCount();
    m_evernoteLabel = new QLabel;
    g->addWidget(m_evernoteLabel, row, 0, Qt::AlignRight);
    m_evernoteButton = new QPushButton;
    g->addWidget(m_evernoteButton, row, 1, Qt::AlignLeft);
    connect(m_evernoteButton, &QPushButton::clicked, m_evernoteButton,
            [self] { self->evernoteClick(); });
    g->setRowStretch(g->rowCount(), 1);
}
