// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebCredentialDialog.h"

#include "TKAURLProtocol.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Asks the user for a name, a password and how long to keep them, and hands the choice back as a
// plain result. The constructor builds the widgets and preselects the given values, the modal loop
// runs until the dialog is accepted or rejected, and answer() then reads the widgets. The
// persistence buttons carry the CredentialPersistence values as their group ids, so the choice
// passes in and out without a translation table.
WebCredentialDialog::WebCredentialDialog(const QUrl &site, const QString &user,
                                         const QString &password, int persistence, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Authentication required:"));
    setAccessibleName(tr("Authentication required"));
    setMinimumWidth(300);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("Authentication required:"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // The site the credentials are for, so a page cannot pass itself off as another.
    auto *where = new QLabel(site.scheme() + QStringLiteral("://") + site.host()
                                 + (site.port() > 0 ? QLatin1Char(':') + QString::number(site.port()) : QString()),
                             this);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    m_user = new QLineEdit(user, this);
    m_user->setPlaceholderText(tr("Username"));
    m_user->setAccessibleName(tr("Username"));
    m_password = new QLineEdit(password, this);
    m_password->setPlaceholderText(tr("Password"));
    m_password->setAccessibleName(tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_user);
    layout->addWidget(m_password);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    m_persistence = new QButtonGroup(this);
    // The order is binding: the index becomes the button id, so 0, 1 and 2 must match
    // CredentialNone, CredentialForSession and CredentialPermanent.
    const QStringList titles = {tr("Don't save"), tr("Temporary"), tr("Permanent")};
    for (int i = 0; i < titles.size(); ++i) {
        auto *b = new QPushButton(titles.at(i), this);
        b->setCheckable(true);
        b->setAccessibleName(titles.at(i));
        // Push buttons in a dialog are auto-default otherwise, and Return could then press one of
        // these instead of OK.
        b->setAutoDefault(false);
        m_persistence->addButton(b, i);
        row->addWidget(b);
    }
    m_persistence->setExclusive(true);
    layout->addLayout(row);
    // Has to follow the loop, because the button is looked up by its id in the group.
    choosePersistence(persistence);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Return in either field accepts.
    connect(m_user, &QLineEdit::returnPressed, this, &QDialog::accept);
    connect(m_password, &QLineEdit::returnPressed, this, &QDialog::accept);
    // Focus is set shortly after the event loop starts, when the dialog is normally on screen.
    // With m_user as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(100, m_user, [u = m_user] { u->setFocus(); });
}

void WebCredentialDialog::choosePersistence(int persistence)
{
    // Values outside 0 to 2 select "Temporary": 3 and -1 both become 1, while 0 stays "Don't
    // save".
    const int shown = persistence >= 3 || persistence < 0 ? CredentialForSession : persistence;
    if (QAbstractButton *b = m_persistence->button(shown))
        b->setChecked(true);
}

// Meaningful once exec() has returned. The typed text is filled in even after a cancel, so callers
// must look at result before using it.
CredentialDialogResult WebCredentialDialog::answer() const
{
    CredentialDialogResult r;
    r.result = result() == QDialog::Accepted ? 1 : 0;
    r.user = m_user->text();
    r.password = m_password->text();
    // checkedId() is -1 when no button is checked, which again counts as the session choice.
    const int chosen = m_persistence->checkedId();
    r.persistence = chosen < 0 || chosen >= 3 ? CredentialForSession : chosen;
    return r;
}

// Blocks until the dialog closes and returns 1 or 0, not the struct's default of -1. The dialog
// lives on the stack, so the answer is copied out before its widgets go.
CredentialDialogResult runWebCredentialDialog(const QUrl &site, const QString &user,
                                              const QString &password, int persistence)
{
    WebCredentialDialog dialog(site, user, password, persistence, QApplication::activeWindow());
    dialog.exec();
    return dialog.answer();
}
