// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QVariantMap>

class NotebookChooserViewController;
class QLabel;
class QListWidget;

// The first page of the note-service dialogues: signs in or out, shows the account, and leads
// to the notebook chooser (the target of an export, or in notes mode the notebook whose notes
// to import). Shown in a navigation controller in a popover. Its rows follow the sign-in state
// at the last reload: signed out one "sign in" row; signed in the account row (the user name,
// or "Evernote" before the user is known) and "sign out".
class EvernoteSettingsController final : public ViewController
{
    Q_OBJECT
public:
    enum class RowType { SignIn = 0, SignOut = 1, Account = 2 };

    explicit EvernoteSettingsController(QObject *parent = nullptr);
    ~EvernoteSettingsController() override;

    bool notesMode() const { return m_notesMode; }
    void setNotesMode(bool on) { m_notesMode = on; }
    bool importBookMode() const { return m_importBookMode; }
    void setImportBookMode(bool on) { m_importBookMode = on; }
    QVariantMap config() const { return m_config; }
    void setConfig(const QVariantMap &config) { m_config = config; }
    NotebookChooserViewController *notebookChooser() const { return m_chooser; }

    void loadChooser();
    void reload();
    void dismiss();
    // The rows as shown (for tests and the accessibility tree).
    QStringList rowTexts() const;
    RowType rowTypeForRow(int row) const;
    // What the page asks the user to do, shown under the rows (empty when signed in).
    QString hintText() const;
    void activateRow(int row);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    bool m_notesMode = false;
    bool m_importBookMode = false;
    QVariantMap m_config;
    QPointer<NotebookChooserViewController> m_chooser;
    QListWidget *m_list = nullptr;
    QLabel *m_hint = nullptr;
    QAction *m_close = nullptr;
};
