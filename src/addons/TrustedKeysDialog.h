// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class UserDefaults;

namespace addons {

// The publishers' keys whose signatures certify an add-on: listed by fingerprint, one added
// by pasting its public key (PEM, or the base64 text of the raw Ed25519 key) or reading it
// from a file, one removed after asking. Every change is written to the settings at once.
class TrustedKeysDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit TrustedKeysDialog(UserDefaults *defaults, QWidget *parent = nullptr);

    QListWidget *keyList() const { return m_list; }
    QPlainTextEdit *keyField() const { return m_field; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    QLabel *statusLabel() const { return m_status; }

    // Adds the key text; false (with the reason shown) when it is no Ed25519 public key.
    bool addKey(const QString &text);
    // Removes the selected key once the user confirms.
    void removeSelected();
    void addFromFile();

Q_SIGNALS:
    void keysChanged();

private:
    void reload();

    UserDefaults *m_defaults;
    QListWidget *m_list = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_fromFile = nullptr;
    QPushButton *m_remove = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace addons
