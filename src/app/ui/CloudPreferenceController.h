// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlPreferencePane.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

// The Cloud preferences pane: how notebooks synchronise, book uploads, the note-service
// sync interval and its account.
class CloudPreferenceController final : public QlPreferencePane
{
    Q_OBJECT
public:
    explicit CloudPreferenceController(QlPreferenceHost *host, QObject *parent = nullptr);
    ~CloudPreferenceController() override;

    QString identifier() const override { return QStringLiteral("CloudPreference"); }
    QString toolbarLabel() const override { return QStringLiteral("Evernote sync"); }
    QIcon toolbarImage() const override;

    int databaseSyncMode() const;
    void setDatabaseSyncMode(int index);
    bool autoSyncBooks() const;
    void setAutoSyncBooks(bool on);
    int syncInterval() const;
    void setSyncInterval(int index);
    void evernoteClick();
    void dropboxClick() {}

    QString evernoteAccountTitle() const;
    QString dropboxAccountTitle() const;
    QString evernoteButtonTitle() const;
    // Stores the note service's address and consumer key in the settings and its consumer
    // secret in the keyring (an empty secret field keeps the stored one); false, with the
    // reason shown, when the address may not carry the credentials.
    bool saveNoteService();
    QString noteServiceMessage() const;

protected:
    void loadView() override;
    void setTitles() override;

private:
    QPointer<QLabel> m_evernoteLabel;
    QPointer<QLabel> m_dropboxLabel;
    QPointer<QPushButton> m_evernoteButton;
    QPointer<QLabel> m_signInNeeds; // shown while signing in cannot work yet
    QPointer<QLineEdit> m_serviceAddress, m_consumerKey, m_consumerSecret;
    QPointer<QLabel> m_serviceMessage;
};
