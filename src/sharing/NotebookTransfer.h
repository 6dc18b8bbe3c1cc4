// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PeerFetch.h"

#include <db/NotebookFileImport.h>

#include <QHostAddress>
#include <QSslConfiguration>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QlModelTool;
class QWidget;
class TransferProgressOverlay;

// The questions a received offer puts to the user. The shell's prompts answer them in the
// program; tests answer them directly.
class SharingPrompts
{
public:
    virtual ~SharingPrompts();
    virtual bool acceptOffer(const QString &shareName) = 0;
    virtual ImportChoice replaceOrMerge(const QStringList &existingTitles) = 0;
    virtual void showError(const QString &message) = 0;
    // The paired device asks to continue a notebook of this window: answered only when the user
    // allows it (prompts that do not ask refuse).
    virtual bool allowContinuation(const QString &peerName)
    {
        Q_UNUSED(peerName)
        return false;
    }
};

// The receiving half of notebook sharing: interprets offers from the peer, asks the user,
// fetches notebook exports and missing documents from the peer's sharing server one request at
// a time (asynchronously: the interface keeps running and no run loop is spun), imports the
// notebooks and places the documents in the documents folder under free names. A document is
// kept only when its identity is the one asked for.
class NotebookTransfer final : public QObject
{
    Q_OBJECT
public:
    struct Peer
    {
        QHostAddress address; // the peer socket's address
        int port = 0;
        QString token;
        QString fingerprint; // the certificate pinned at pairing
        bool isKnown() const
        {
            return !address.isNull() && port > 0 && !token.isEmpty() && !fingerprint.isEmpty();
        }
    };
    using Importer = std::function<QString(const QString &storePath, bool merge)>;
    // Takes a document of an older-kind offer into the library, bound to the offered notebook;
    // answers whether it did. The file is the transfer's own and goes afterwards.
    using DocumentImporter = std::function<bool(const QString &path, const QString &topicid)>;

    explicit NotebookTransfer(QObject *parent = nullptr);
    ~NotebookTransfer() override;

    void setTool(std::function<QlModelTool *()> tool) { m_tool = std::move(tool); }
    void setDocumentsFolder(const QString &folder) { m_documents = folder; }
    void setPrompts(SharingPrompts *prompts) { m_prompts = prompts; }
    SharingPrompts *prompts() const { return m_prompts; }
    // Default: the notebook-file import into the window's model tool.
    void setImporter(Importer importer) { m_importer = std::move(importer); }
    // Without one, the documents of an older-kind offer are only placed in the documents folder.
    void setDocumentImporter(DocumentImporter importer) { m_documentImporter = std::move(importer); }
    void setPeer(const Peer &peer) { m_peer = peer; }
    void setTlsConfiguration(const QSslConfiguration &configuration) { m_tls = configuration; }
    // The view the progress of a notebook offer is shown over (the window's root view); without
    // one nothing is shown.
    void setProgressHost(std::function<QWidget *()> host) { m_progressHost = std::move(host); }
    QWidget *progressHost() const { return m_progressHost ? m_progressHost() : nullptr; }
    // The progress shown now, if any.
    TransferProgressOverlay *progressOverlay() const;
    // The data-model version offers of the older kind must match.
    static QString currentModelName() { return QStringLiteral("1.0"); }

    // A JSON message from the peer stream or a hand-off.
    void processShareNotebook(const QVariantMap &message);
    // One document the user picked on the paired device's pages; false while another transfer
    // runs, for a malformed identity, or for a document the library holds already.
    bool fetchDocument(const QString &identity);
    bool isBusy() const { return m_busy; }
    // A notebooks offer (or hand-off) is being fetched: the window's general wait display then
    // shows nothing, the transfer's own progress stands in its place.
    bool isTransferringNotebooks() const { return m_busy && m_notebooksOffer; }
    void cancel();

    static constexpr qint64 kMaxDownload = 4ll * 1024 * 1024 * 1024;

Q_SIGNALS:
    void notebookImported(const QString &topicid);
    void documentReceived(const QString &path, const QString &identity);
    // Sent after an older-kind offer is imported (the peer is told).
    void answerPeer(const QString &kind, const QVariantMap &info);
    // An older-kind offer's notebook was imported and its documents fetched (`documents` of
    // them taken in by the document importer); the peer has been told.
    void offeredNotebookReceived(const QString &topicid, int documents);
    void finished(const QString &lastError);
    void notice(const QString &text);
    // The progress over the window changed: shown with its text (`expected` -1 while the length
    // is not known yet), or advanced.
    void progressChanged(const QString &text, qint64 received, qint64 expected);

private:
    struct Step
    {
        enum Kind { Notebook, OfferedNotebook, DocumentByIdentity, DocumentByName } kind;
        QString id;      // notebook id or document identity
        QString name;    // offered file name, document file
        qint64 expected = 0;
        bool merge = false;
        int number = 0; // 1-based place of its notebook in a notebooks offer; 0 outside one
    };
    void start(QList<Step> steps, bool succeededAnswer);
    void next();
    void stepDone(const PeerFetch::Result &result);
    void queueDocumentsOf(const QString &topicid, int number);
    void showProgress(const QString &text);
    void hideProgress();
    QlModelTool *tool() const { return m_tool ? m_tool() : nullptr; }

    std::function<QlModelTool *()> m_tool;
    QString m_documents;
    SharingPrompts *m_prompts = nullptr;
    Importer m_importer;
    DocumentImporter m_documentImporter;
    QString m_offeredTopic; // the older-kind offer's notebook, once imported
    int m_offeredDocuments = 0;
    Peer m_peer;
    QSslConfiguration m_tls;
    std::unique_ptr<PeerFetch> m_fetch;
    std::function<QWidget *()> m_progressHost;
    QPointer<TransferProgressOverlay> m_overlay;
    QList<Step> m_steps;
    Step m_current{};
    QString m_fetchPath;  // the file the running fetch writes
    QString m_fetchUrlPath;
    bool m_busy = false;
    bool m_answerSucceeded = false;
    bool m_booksOnly = false;
    bool m_notebooksOffer = false;
    QString m_error;
};
