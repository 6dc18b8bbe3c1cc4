// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The documents page of the cloud management window: the documents the cloud drive holds
// (drive names, sorted), a download button on those without a local copy, a pie on every row
// whose file is moving, and a "Downloading..." section below. From the rows the user opens a
// document's notebook, downloads documents, deletes local copies, or deletes documents from the
// drive and this computer together.
//
// A local copy edited since its last upload is never deleted on its own: the user is asked
// to upload it first or keep it. A failed drive deletion still removes the local copies (the
// user asked for both) and is reported.

#include "CloudListBase.h"

#include <QStringList>

#include <functional>
#include <optional>

class QTimer;
class QlModelTool;

namespace drive {
class iCloud;
}

namespace cloudsync {

class DriveDocuments;

class CloudDocumentsList final : public CloudListBase
{
    Q_OBJECT
public:

    struct Env
    {
        DriveDocuments *docs = nullptr;                   // null: the drive is not available
        drive::iCloud *store = nullptr;
        std::function<QlModelTool *()> tool;
        std::function<int(const AlertRequest &)> alert;   // null: the desktop's prompts
        int refreshDelayMs = 3000;                        // after the last change of the file set
        int progressMs = 3000;                            // the transfer lists' timer
        int afterDeleteMs = 1000;
    };

    explicit CloudDocumentsList(Env env, QWidget *parent = nullptr);
    ~CloudDocumentsList() override;

    // Rebuilds the list from the drive's files and restarts the progress timer.
    void refreshAllBooks();
    void updateDownloadUpload();
    // Stops the progress timer (the window closes).
    void close();

    QStringList bookFiles() const { return m_bookFiles; }
    QStringList downloadingFiles() const { return m_downloading; }
    // The pie's fraction of a listed name (upload first); nullopt: no pie.
    std::optional<double> pieOf(const QString &name) const;
    bool hasLocalCopy(const QString &name) const;
    bool progressTimerRunning() const;

    bool manageEnabled() const;
    bool deleteEnabled() const { return manageEnabled(); }
    void download() override;
    void deleteFromLocal() override;
    void deleteFromServer() override;
    // The confirmation text of a drive deletion, from the selected documents.
    QString deleteConfirmationText() const;
    void showMenu(QWidget *anchor, const QRect &rect) override;
    // Opens the notebook the document last showed, else its first; false when there is none.
    bool openDocument(const QString &name);

    void selectFiles(const QStringList &names);

signals:
    void downloadsFinished();
    void deletionFinished();

private:
    void rebuild();
    QStringList selectedNames() const;
    void downloadNext(QStringList names);
    void deleteFromServerInner(const QStringList &names);
    void deleteLocalCopy(const QString &name);
    void deleteLocalCopies(const QStringList &names);
    void post(const QString &name, const QVariantMap &info = {});

    Env m_env;
    QStringList m_bookFiles;
    QStringList m_downloading;
    QList<double> m_downloadPercents;
    QStringList m_uploading;
    QList<double> m_uploadPercents;
    QTimer *m_timer = nullptr;
    QTimer *m_refreshSoon = nullptr;
};

} // namespace cloudsync
