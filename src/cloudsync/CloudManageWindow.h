// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cloud management window: a 600 × 600 dialog whose tabs choose between the documents in
// the cloud drive and the notebooks, document notebooks and card decks in the cloud. Its title
// line shows the live sync status; a lasting database sync error brings a "Show Errors" button
// that opens the error report. While it is open the engine works at the highest priority and
// the screen does not idle.

#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class FlatSegmentedControl;
class IdleInhibitor;
class QLabel;
class QlUIPopoverController;
class QPushButton;
class QStackedWidget;
class QTimer;
class UserDefaults;

namespace cloudsync {

class CloudDocumentsList;
class CloudNotebooksList;
class iCloudSyncManager;

class CloudManageWindow final : public QDialog
{
    Q_OBJECT
public:
    static inline const QString IndexKey = QStringLiteral("quillon_cloudmanageindex");
    static constexpr int kErrorDelayMs = 1500;

    CloudManageWindow(iCloudSyncManager *engine, UserDefaults *defaults, QWidget *parent = nullptr);
    ~CloudManageWindow() override;

    CloudNotebooksList *notebooksList() const { return m_notebooks; }
    // The documents page: the cloud drive's list once it is there, else a note that it is not.
    void setDocumentsPage(QWidget *page);
    void setDocumentsList(CloudDocumentsList *list);
    CloudDocumentsList *documentsList() const { return m_documentList; }
    // "Upload from library": the window's library enters its cloud-upload choice on the
    // documents (true) or notebooks pane. Null: not available.
    using UploadFromLibrary = std::function<void(QWidget *window, bool documents)>;
    static void setUploadFromLibrary(UploadFromLibrary upload);
    // The manage menu of the shown tab, anchored on `anchor`; its rows (title, disabled).
    void showManageMenu(QWidget *anchor);
    QList<std::pair<QString, bool>> manageMenuRows() const;
    void upload();
    void download();
    void deleteFromLocal();
    void deleteFromServer();
    FlatSegmentedControl *tabs() const { return m_tabs; }
    int selectedIndex() const;
    void selectTab(int index);
    QString statusText() const;
    bool errorsButtonShown() const;
    // The error report's text, one line per listed error.
    QString errorReportText() const;
    void updateStatus();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tabChanged(int index);
    void dismissMenu();
    void showErrorReport();

    iCloudSyncManager *m_engine = nullptr;
    UserDefaults *m_defaults = nullptr;
    FlatSegmentedControl *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_documents = nullptr;
    CloudDocumentsList *m_documentList = nullptr;
    QPushButton *m_manage = nullptr;
    QPointer<QlUIPopoverController> m_popover;
    CloudNotebooksList *m_notebooks = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_errors = nullptr;
    QTimer *m_timer = nullptr;
    QDateTime m_errorStart;
    std::unique_ptr<IdleInhibitor> m_idle;
};

} // namespace cloudsync
