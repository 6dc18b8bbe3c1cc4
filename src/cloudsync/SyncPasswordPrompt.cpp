// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SyncPasswordPrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace cloudsync {

// Builds a small form that asks for one account's password: a sentence naming account and host, a
// hidden field, a note and two buttons. The buttons end the dialog through accept() or reject(),
// and the caller then reads what was typed with password(), since the text lives nowhere but in
// the field.
SyncPasswordPrompt::SyncPasswordPrompt(const QString &account, const QString &server, QWidget *parent, Kind kind)
    : QDialog(parent)
{
    setWindowTitle(kind == Documents ? tr("Document Drive Password") : tr("Sync Server Password"));
    setAccessibleName(kind == Documents ? tr("Document drive password") : tr("Sync server password"));
    auto *layout = new QVBoxLayout(this);
    // The host only: a path or query of the address says nothing to the user.
    const QString host = QUrl(server).host().isEmpty() ? server : QUrl(server).host();
    const QString what = kind == Documents ? tr("Documents sync as %1 on %2. Enter the password of this account.")
                                           : tr("Notebooks sync as %1 on %2. Enter the password of this account.");
    // A label in its default format renders text that looks like HTML, so both values are escaped.
    // One arg() call fills both places in a single pass: an account containing "%2" stays as
    // typed, where chained calls would put the host into it.
    auto *text = new QLabel(what.arg(account.toHtmlEscaped(), host.toHtmlEscaped()), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(tr("Password"));
    m_password->setMinimumWidth(320);
    text->setBuddy(m_password);
    layout->addWidget(m_password);
    auto *note = new QLabel(tr("Without a desktop keyring the password is kept only until the application quits."), this);
    note->setWordWrap(true);
    note->setEnabled(false);
    layout->addWidget(note);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("Sign In"), QDialogButtonBox::AcceptRole);
    QPushButton *skip = buttons->addButton(tr("Not Now"), QDialogButtonBox::RejectRole);
    ok->setAccessibleName(tr("Sign in"));
    skip->setAccessibleName(tr("Not now"));
    ok->setDefault(true);
    // Disabled by hand at first, because textChanged does not fire until the text changes. Enter
    // in an empty field then does nothing.
    ok->setEnabled(false);
    connect(m_password, &QLineEdit::textChanged, ok, [ok](const QString &t) { ok->setEnabled(!t.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QLineEdit *SyncPasswordPrompt::passwordField() const
{
    return m_password;
}

QString SyncPasswordPrompt::password() const
{
    // The pointer turns null when the field is destroyed; the answer is then empty.
    return m_password ? m_password->text() : QString();
}

} // namespace cloudsync
