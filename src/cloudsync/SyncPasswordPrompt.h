// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

class QLineEdit;

namespace cloudsync {

// Asks for the sync account's password when no keyring holds it. What is typed stays in this
// process (or the keyring, when one answers); it is never written to a file.
class SyncPasswordPrompt final : public QDialog
{
    Q_OBJECT
public:
    SyncPasswordPrompt(const QString &account, const QString &server, QWidget *parent = nullptr);
    QString password() const;
    QLineEdit *passwordField() const;

    // Modal; nullopt when the user skipped it (sync then waits for the next start).
    static std::optional<QString> ask(const QString &account, const QString &server, QWidget *parent = nullptr);

private:
    QPointer<QLineEdit> m_password;
};

} // namespace cloudsync
