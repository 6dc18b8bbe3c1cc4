// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlPreferencePane.h"

#include <QPointer>

class QLabel;
class QPushButton;

// The Cloud preferences pane: how notebooks synchronise, book uploads, the note-service
// sync interval and its account.
class CloudPreferenceController final : public QlPreferencePane
{
    Q_OBJECT
public:
    explicit CloudPreferenceController(QlPreferenceHost *host, QObject *parent = nullptr);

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

protected:
    void loadView() override;
    void setTitles() override;

private:
    QPointer<QLabel> m_evernoteLabel;
    QPointer<QLabel> m_dropboxLabel;
    QPointer<QPushButton> m_evernoteButton;
};
