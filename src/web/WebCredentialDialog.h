// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The small dialog that asks for a site's user name and password, and how long to keep them.
// Main thread.

#include <QDialog>
#include <QUrl>

class QButtonGroup;
class QLineEdit;
struct CredentialDialogResult;

class WebCredentialDialog final : public QDialog
{
    Q_OBJECT
public:
    WebCredentialDialog(const QUrl &site, const QString &user, const QString &password,
                        int persistence, QWidget *parent = nullptr);
    CredentialDialogResult answer() const;
    QLineEdit *userField() const { return m_user; }
    QLineEdit *passwordField() const { return m_password; }
    void choosePersistence(int persistence);

private:
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QButtonGroup *m_persistence = nullptr;
};

// Shows the dialog modally (the main event loop keeps turning) and answers what was chosen.
CredentialDialogResult runWebCredentialDialog(const QUrl &site, const QString &user,
                                              const QString &password, int persistence);
