// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The sharing dialog of a notebook: the people it is shared with, by account name, each
// read-only or read-write; adding and removing people; copying the share link; stopping the
// sharing. Saving, stopping and failing each end with their own message. One sharing at a
// time: a second one while a dialog is open is refused.

#include "NotebookSharing.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace cloudsync {

class ShareDialog final : public QDialog
{
    Q_OBJECT
public:
    using Alert = std::function<int(const AlertRequest &)>;

    ShareDialog(NotebookSharing *sharing, const QString &topicId, const QString &title, QWidget *parent = nullptr);
    ~ShareDialog() override;

    // Opens the dialog for the notebook after the checks (received notebooks, empty notebooks,
    // never-synced notebooks say why or nothing); nullptr when it does not open.
    static ShareDialog *shareTopic(NotebookSharing *sharing, const QString &topicId, QWidget *parent, Alert alert = {});

    void setAlert(Alert alert) { m_alert = std::move(alert); }
    void setParticipants(const QList<ShareParticipant> &people, const QUrl &link);
    QList<ShareParticipant> participants() const;
    QUrl link() const { return m_link; }

    // The controls (tests and the keyboard).
    void addParticipant(const QString &name, bool readOnly);
    void removeParticipant(int row);
    void save();
    void stop();
    void copyLink();
    QPushButton *saveButton() const { return m_save; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *copyButton() const { return m_copy; }

signals:
    void finished(NotebookSharing::Outcome outcome);

private:
    void answered(NotebookSharing::Outcome outcome, const QString &message);
    int ask(const AlertRequest &request) const;
    void setBusy(bool busy);
    void setTitle(const QString &title);

    QPointer<NotebookSharing> m_sharing;
    QString m_topic;
    QUrl m_link;
    Alert m_alert;
    QLabel *m_heading = nullptr;
    QTableWidget *m_table = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_permission = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_copy = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace cloudsync
