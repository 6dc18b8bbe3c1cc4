// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebook's cloud panel, shown by the document pane at 320 × 370: where the notebook's
// documents are kept, how the notebook itself syncs (only here, or through the cloud; with
// cloud sync off, also through the note service), a sync button that shows whether a sync runs,
// the notebook and document status lines, the error report while the database sync fails, and
// the way to the cloud window. It changes nothing itself except through the engine, the
// notebook's sync mode and the hooks below.

#include <QPointer>
#include <QWidget>

#include <functional>

class FlatSegmentedControl;
class QLabel;
class QPushButton;
class QTimer;
class UserDefaults;
struct AlertRequest;

namespace store {
class Context;
}

namespace cloudsync {

class iCloudSyncManager;

class NotebookCloudPanel final : public QWidget
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<int(const AlertRequest &)> alert;   // null: the desktop's prompts
        // The documents of the notebook into or out of the cloud drive; null: not available.
        std::function<void(const QString &topicId, bool intoCloud)> moveDocuments;
        std::function<bool(const QString &topicId)> documentsInCloud;
        // The note service's sign-in and state; null: not available.
        std::function<bool()> noteServiceSignedIn;
        std::function<bool()> noteServiceSyncing;
        std::function<void()> openSettings;
        std::function<void()> openCloudWindow;
        // Starts the note service's sign-in; the answer says whether it succeeded. Null: not
        // available.
        std::function<void(std::function<void(bool)>)> signInNoteService;
    };

    NotebookCloudPanel(iCloudSyncManager *engine, UserDefaults *defaults, store::Context *db, QWidget *parent = nullptr);
    ~NotebookCloudPanel() override;
    void setHooks(Hooks hooks);

    void setTopic(const QString &topicId);
    QString topic() const { return m_topic; }

    FlatSegmentedControl *documentsSegment() const { return m_books; }
    FlatSegmentedControl *notebookSegment() const { return m_mode; }
    QPushButton *syncButton() const { return m_sync; }
    QPushButton *settingsButton() const { return m_settings; }
    QPushButton *reportButton() const { return m_report; }
    QString statusText() const;
    QString documentsStatusText() const;

    void updateButton();
    void notebookModeChosen(int index);
    void documentsModeChosen(int index);
    void sync();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool cloudSyncOn() const;
    void selectSegments();
    void changeSyncMode(int mode);
    int ask(const AlertRequest &request) const;
    void showErrorReport();

    iCloudSyncManager *m_engine = nullptr;
    UserDefaults *m_defaults = nullptr;
    store::Context *m_db = nullptr;
    Hooks m_hooks;
    QString m_topic;
    FlatSegmentedControl *m_books = nullptr;
    FlatSegmentedControl *m_mode = nullptr;
    QPushButton *m_sync = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_docs = nullptr;
    QPushButton *m_settings = nullptr;
    QPushButton *m_report = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace cloudsync
