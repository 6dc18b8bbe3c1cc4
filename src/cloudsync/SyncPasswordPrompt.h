// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;

namespace cloudsync {

// Asks for the password of the notebooks' sync account or of the documents' drive when no
// keyring holds it. What is typed stays in this process (or the keyring, when one answers); it
// is never written to a file.
class SyncPasswordPrompt final : public QDialog
{
    Q_OBJECT
public:
    enum Kind { Notebooks, Documents };
    SyncPasswordPrompt(const QString &account, const QString &server, QWidget *parent = nullptr,
                       Kind kind = Notebooks);
    QString password() const;
    QLineEdit *passwordField() const;

private:
    QPointer<QLineEdit> m_password;
};

} // namespace cloudsync
