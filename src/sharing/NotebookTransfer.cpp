// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookTransfer.h"

#include "Multipart.h"
#include "SharingIdentity.h"
#include "SharingRequestHandler.h"
#include "TransferProgressOverlay.h"

#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/FileNames.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QUuid>

// Runs an offer, or a request for a single document, as a queue of fetch steps taken one at a
// time. processShareNotebook() and fetchDocument() build the steps, and start() schedules next(),
// which takes the first step, works out its URL path and target file and hands both to PeerFetch.
// When that ends, stepDone() imports the notebook or places the document and schedules next()
// again, until the queue is empty and finished() goes out. m_busy holds off other offers
// meanwhile, and m_current, m_fetchPath and m_fetchUrlPath describe the one step under way.
Q_LOGGING_CATEGORY(lcSharingTransfer, "corvanelle.sharing.transfer")

SharingPrompts::~SharingPrompts() = default;

namespace {

// The name an answer suggests ("filename*=UTF-8''…" or "filename=…"), percent escapes removed;
// else the last segment of the path asked for.
QString suggestedName(const QByteArray &disposition, const QString &urlPath)
{
    // The extended form wins over the plain one. "UTF-8''a%20b.pdf" loses its 7-character prefix
    // and becomes "a b.pdf"; with neither parameter, a path "/books/a%20b.pdf" gives the same
    // name. The result is still the peer's text, so stepDone() passes it through safeFileName()
    // before using it.
    QString name = Multipart::parameter(disposition, "filename*");
    if (name.startsWith(QLatin1String("UTF-8''"), Qt::CaseInsensitive))
        name = QUrl::fromPercentEncoding(name.mid(7).toUtf8());
    if (name.isEmpty())
        name = Multipart::parameter(disposition, "filename");
    if (name.isEmpty())
        name = QUrl::fromPercentEncoding(urlPath.section(QLatin1Char('/'), -1).toUtf8());
    return name;
}

} // namespace

NotebookTransfer::NotebookTransfer(QObject *parent)
    : QObject(parent), m_fetch(std::make_unique<PeerFetch>())
{
    connect(m_fetch.get(), &PeerFetch::finished, this, &NotebookTransfer::stepDone);
    connect(m_fetch.get(), &PeerFetch::progress, this, [this](qint64 received, qint64 expected) {
        // Without an overlay (a single document, an older-kind offer, or no host) progressChanged
        // is not emitted either.
        if (!m_overlay)
            return;
        m_overlay->setProgress(received, expected);
        Q_EMIT progressChanged(m_overlay->labelText(), received, expected);
    });
}

NotebookTransfer::~NotebookTransfer()
{
    // The overlay belongs to the host widget, not to this object, so it would stay on screen if it
    // were not removed here.
    cancel();
}

void NotebookTransfer::cancel()
{
    m_steps.clear();
    // The fetch removes its own file once it stops.
    m_fetch->cancel();
    m_fetchPath.clear();
    m_busy = false;
    hideProgress();
}

void NotebookTransfer::showProgress(const QString &text)
{
    // At most one overlay exists: the one of the step before goes first, even when no host is
    // there for a new one.
    hideProgress();
    QWidget *host = progressHost();
    if (!host)
        return;
    m_overlay = new TransferProgressOverlay(host);
    m_overlay->setLabelText(text);
    Q_EMIT progressChanged(text, 0, -1);
}

TransferProgressOverlay *NotebookTransfer::progressOverlay() const
{
    return m_overlay.data();
}

void NotebookTransfer::hideProgress()
{
    // The QPointer turns null by itself, also when the host widget has already deleted the
    // overlay, so repeated calls do nothing.
    delete m_overlay.data();
}

void NotebookTransfer::processShareNotebook(const QVariantMap &message)
{
    const QString kind = message.value(QStringLiteral("message")).toString();
    const QString shareName = message.value(QStringLiteral("sharename")).toString();
    if (kind == QLatin1String("share_notebooks") || kind == QLatin1String("handoff_notebooks")) {
        if (m_busy)
            return;
        QStringList ids;
        // Entries that are not UUIDs are dropped here, because an id later becomes a segment of
        // the request path as it stands.
        for (const QVariant &id : message.value(QStringLiteral("notebooks")).toList())
            if (QlStorePaths::isUuid(id.toString()))
                ids << id.toString();
        // The order matters: the user is asked only once at least one usable id is left.
        if (ids.isEmpty() || !m_prompts || !m_prompts->acceptOffer(shareName))
            return;
        const bool booksOnly = message.value(QStringLiteral("booksonly")).toBool();
        bool merge = false;
        // A books-only offer imports no notebook, so there is nothing to replace or merge and the
        // question is left out.
        if (!booksOnly) {
            QStringList existing;
            if (QlModelTool *t = tool())
                for (const QString &id : ids)
                    if (QlTopic *topic = t->getTopicFromId(id))
                        existing << topic->title();
            // One answer covers the whole offer: the same merge flag goes into every step, also
            // those of notebooks not held here yet.
            if (!existing.isEmpty()) {
                const ImportChoice choice = m_prompts->replaceOrMerge(existing);
                if (choice == ImportChoice::Cancel)
                    return;
                merge = choice == ImportChoice::Merge;
            }
        }
        m_booksOnly = booksOnly;
        QList<Step> steps;
        // The size is read before the append, so three ids get the numbers 1, 2 and 3; next()
        // shows progress only for numbers above 0.
        for (const QString &id : ids)
            steps.append({Step::Notebook, id, {}, 0, merge, int(steps.size()) + 1});
        start(steps, false);
        // Set after start(), which resets it. The first step runs from the event loop, so it
        // already finds the flag set.
        m_notebooksOffer = true;
        return;
    }
    if (kind == QLatin1String("share_notebook")) {
        if (m_busy || !m_prompts)
            return;
        // An offer of another data-model version is ignored without asking the user or answering
        // the peer.
        if (message.value(QStringLiteral("currentversion")).toString() != currentModelName())
            return;
        const QString guid = message.value(QStringLiteral("share_guid")).toString();
        if (!QlStorePaths::isUuid(guid) || !m_prompts->acceptOffer(shareName))
            return;
        m_booksOnly = false;
        QList<Step> steps;
        // The notebook must be the first step: the documents after it are handed to the importer
        // together with m_offeredTopic, which this step sets. The file name joins the share name
        // and the id, so "Biology" gives "Biology_<guid>.corvanelles".
        steps.append({Step::OfferedNotebook, {}, shareName + QLatin1Char('_') + guid + QStringLiteral(".corvanelles"),
                      message.value(QStringLiteral("share_filesize")).toLongLong(), false});
        for (const QVariant &entry : message.value(QStringLiteral("bookfiles")).toList()) {
            const QVariantMap file = entry.toMap();
            // Only the last segment of the peer's path is kept: "a/b/c.pdf" is asked for as
            // "c.pdf".
            steps.append({Step::DocumentByName, file.value(QStringLiteral("md5")).toString(),
                          file.value(QStringLiteral("file")).toString().section(QLatin1Char('/'), -1),
                          file.value(QStringLiteral("size")).toLongLong(), false});
        }
        start(steps, true);
        return;
    }
    if (kind == QLatin1String("share_notebook_err")) {
        // The peer chooses this text, so its length is capped at 500 characters.
        Q_EMIT notice(message.value(QStringLiteral("error")).toString().left(500));
        return;
    }
    // Other kinds, "share_notebook_succeeded" among them, change nothing.
}

void NotebookTransfer::start(QList<Step> steps, bool succeededAnswer)
{
    m_steps = std::move(steps);
    m_answerSucceeded = succeededAnswer;
    m_offeredTopic.clear();
    m_offeredDocuments = 0;
    m_busy = true;
    m_notebooksOffer = false;
    m_error.clear();
    // Deferred to the event loop, so the caller finishes its own set-up and returns before any
    // fetch begins or finished() is emitted.
    QTimer::singleShot(0, this, &NotebookTransfer::next);
}

bool NotebookTransfer::fetchDocument(const QString &identity)
{
    QlModelTool *t = tool();
    // A model tool is required here, since without one there is no telling whether the library
    // already holds the document.
    if (m_busy || !t || !QlDocIdentity::isDocIdentity(identity) || t->getBookFromMd5(identity) || !m_peer.isKnown())
        return false;
    m_booksOnly = false;
    start({{Step::DocumentByIdentity, identity, {}, 0, false}}, false);
    return true;
}

void NotebookTransfer::queueDocumentsOf(const QString &topicid, int number)
{
    QlModelTool *t = tool();
    QlTopic *topic = t ? t->getTopicFromId(topicid) : nullptr;
    if (!topic)
        return;
    QStringList identities;
    // The notebook's main document comes first, then its "|"-separated list without empty entries
    // and repeats: a main document A with the list "A|B||C" gives A, B, C.
    if (!topic->localbookmd5().isEmpty())
        identities << topic->localbookmd5();
    for (const QString &md5 : topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts))
        if (!identities.contains(md5))
            identities << md5;
    int at = 0;
    for (const QString &md5 : identities) {
        if (!QlDocIdentity::isDocIdentity(md5) || t->getBookFromMd5(md5))
            continue;
        // Inserted at the front in order, so a notebook's documents arrive before the next
        // notebook: with N2 waiting, A and B make the queue A, B, N2. They carry the notebook's
        // number for the progress text.
        m_steps.insert(at++, {Step::DocumentByIdentity, md5, {}, 0, false, number});
    }
}

void NotebookTransfer::next()
{
    if (m_steps.isEmpty()) {
        // Cleared before the signals, so a slot that asks isBusy() sees an idle transfer.
        m_busy = false;
        // The peer hears of success only when its notebook was imported here.
        if (m_answerSucceeded && !m_offeredTopic.isEmpty()) {
            Q_EMIT answerPeer(QStringLiteral("share_notebook_succeeded"), {});
            Q_EMIT offeredNotebookReceived(m_offeredTopic, m_offeredDocuments);
        }
        // m_error keeps the last failure only. A later step that succeeds does not clear it, so an
        // offer fetched in part still reports it.
        if (!m_error.isEmpty() && m_prompts)
            m_prompts->showError(m_error);
        Q_EMIT finished(m_error);
        return;
    }
    m_current = m_steps.takeFirst();
    // Nothing is downloaded for the notebook itself: the copy in the library names the missing
    // documents, and a notebook unknown here adds none.
    if (m_current.kind == Step::Notebook && m_booksOnly) {
        queueDocumentsOf(m_current.id, m_current.number);
        return next();
    }
    if (!m_peer.isKnown()) {
        // Nothing is sent without a paired peer.
        m_error = tr("No paired device to fetch from");
        // Each call takes one step off the queue, so the remaining steps drain with the same error
        // and the closing branch above reports it once.
        return next();
    }
    QString path;
    switch (m_current.kind) {
    case Step::Notebook:
        path = QStringLiteral("/notebooks/") + m_current.id;
        break;
    case Step::OfferedNotebook:
        // Percent-encoding also covers "/", so an offered name stays a single path segment.
        path = QStringLiteral("/topics/") + QString::fromUtf8(QUrl::toPercentEncoding(m_current.name));
        break;
    case Step::DocumentByIdentity:
        path = QStringLiteral("/bookmd5s/") + m_current.id;
        break;
    case Step::DocumentByName:
        // Checked when the step runs, not when the offer arrives, so a document that reached the
        // library in between is not fetched again.
        if (tool() && tool()->getBookFromMd5(m_current.id))
            return next(); // already here
        path = QStringLiteral("/books/") + QString::fromUtf8(QUrl::toPercentEncoding(m_current.name));
        break;
    }
    // A document is written where it stays, under a hidden name, and renamed once it checks
    // out: a large file is not copied a second time. Notebook exports go to our own folder.
    // A document the importer takes in is copied by it: that one is fetched into our own folder.
    const bool document = m_current.kind == Step::DocumentByIdentity ||
                          (m_current.kind == Step::DocumentByName && !m_documentImporter);
    const QString folder = document ? m_documents : QlStorePaths::processTempFolder(QStringLiteral("sharing"));
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        m_error = tr("No folder to fetch into");
        return next();
    }
    PeerFetch::Request request;
    request.address = m_peer.address;
    request.port = m_peer.port;
    request.path = path.toLatin1(); // its one free segment is percent-encoded above
    request.token = m_peer.token.toLatin1();
    request.fingerprint = m_peer.fingerprint;
    request.tls = m_tls;
    // The random id gives each fetch a file of its own, so a leftover from an earlier run is not
    // written over.
    request.filePath = QDir(folder).filePath(
        QStringLiteral(".fetch-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    request.maxBytes = kMaxDownload;
    m_fetchPath = request.filePath;
    m_fetchUrlPath = path;
    m_fetch->start(request);
    // A notebooks offer shows which of its notebooks is coming; a single document or an
    // older-kind offer does not. Shown after the start, so that a cancel it leads to ends it.
    if (m_current.number > 0)
        showProgress(m_current.kind == Step::Notebook
                         ? tr("Downloading notebook #%1").arg(m_current.number)
                         : tr("Downloading books of notebook #%1").arg(m_current.number));
}

void NotebookTransfer::stepDone(const PeerFetch::Result &result)
{
    // Kept in a local declared before the guard, which captures it by reference and runs on every
    // return below.
    const QString tempPath = m_fetchPath;
    m_fetchPath.clear();
    // The progress stays up while a notebook is imported.
    const auto cleanUp = qScopeGuard([&] {
        hideProgress();
        if (!tempPath.isEmpty())
            QFile::remove(tempPath);
        // The next step starts from the event loop, after PeerFetch has finished delivering its
        // signal. Removing the file above does nothing once it was renamed.
        QTimer::singleShot(0, this, &NotebookTransfer::next);
    });
    if (!result.error.isEmpty() && result.status < 400) {
        // Cut short (no connection, time-out, too large, another certificate): nothing of it is used.
        m_error = result.error;
        return;
    }
    // A refusal by the peer is only logged: m_error stays as it was, and the queue goes on with
    // the next step.
    if (result.status >= 400 || result.status == 0) {
        qCInfo(lcSharingTransfer) << "peer answered" << result.status << "for" << m_fetchUrlPath;
        return;
    }
    // An expected size of 0 means none was given and skips the check. With 1000 expected, a file
    // of 900 bytes is dropped and one of 1000 or more goes on.
    if (m_current.expected > 0 && QFileInfo(tempPath).size() < m_current.expected)
        return; // incomplete
    if (m_current.kind == Step::Notebook || m_current.kind == Step::OfferedNotebook) {
        // A copy is called, so replacing the importer while an import runs does not destroy the
        // function being executed.
        Importer importer = m_importer;
        QString topicid;
        if (importer) {
            topicid = importer(tempPath, m_current.merge);
        } else if (QlModelTool *t = tool()) {
            if (QlTopic *topic = NotebookFileImport::importNotebookFromStorePath(t, tempPath, m_current.merge))
                topicid = topic->topicid();
            if (!topicid.isEmpty()) {
                // Marking and saving belong to the built-in import only; an importer that was set
                // gets no such call from here.
                t->setTopicDirty(topicid);
                t->savedb();
            }
        }
        if (topicid.isEmpty()) {
            // An offer's documents go only into its notebook: without one nothing more is fetched.
            if (m_current.kind == Step::OfferedNotebook)
                m_steps.clear();
            return;
        }
        if (m_current.kind == Step::OfferedNotebook)
            m_offeredTopic = topicid;
        Q_EMIT notebookImported(topicid);
        // Possible only now, since the imported notebook is what names its documents. An
        // older-kind offer listed its documents itself.
        if (m_current.kind == Step::Notebook)
            queueDocumentsOf(topicid, m_current.number);
        return;
    }
    // A document: kept only when it is the one asked for.
    const QString identity = QlDocIdentity::BookMd5FromPath(tempPath);
    // The identity is computed from the received bytes, so neither the peer's file name nor its
    // answer decides whether the document is kept.
    if (!QlDocIdentity::isEqualToMd5(identity, m_current.id)) {
        qCInfo(lcSharingTransfer) << "a fetched document is not the one asked for; dropped";
        return;
    }
    const QString name = FileNames::safeFileName(suggestedName(result.contentDisposition, m_fetchUrlPath),
                                                 SharingRequestHandler::uploadExtensions());
    // A name with the notebook export ending is refused, so no such file lands among the
    // documents.
    if (name.isEmpty() || name.endsWith(QLatin1String(".corvanelles")))
        return;
    if (m_current.kind == Step::DocumentByName && m_documentImporter) {
        // The importer names its copy after the file: the fetched file takes the document's
        // name in a folder of its own, and goes with that folder afterwards.
        const QString folder = QDir(QlStorePaths::processTempFolder(QStringLiteral("sharing")))
                                   .filePath(QUuid::createUuid().toString(QUuid::Id128));
        const QString named = QDir(folder).filePath(name);
        const bool taken = QDir().mkpath(folder) && QFile::rename(tempPath, named) &&
                           m_documentImporter(named, m_offeredTopic);
        // Runs whether or not the importer took the file, so the importer must have made its own
        // copy before it returned.
        QDir(folder).removeRecursively();
        if (taken)
            ++m_offeredDocuments;
        return;
    }
    // A rename never replaces a file: a name taken meanwhile gives way to the next free one.
    QString target = QDir(m_documents).filePath(FileNames::freeFileName(m_documents, name));
    bool placed = false;
    // QFile::rename() fails when the target exists, and each failure moves on to a later name. The
    // limit of 100 ends the loop when the cause is something else, such as a folder that cannot be
    // written.
    for (int attempt = 0; attempt < 100 && !placed; ++attempt) {
        placed = QFile::rename(tempPath, target);
        if (!placed)
            target = QDir(m_documents).filePath(
                FileNames::freeFileName(m_documents, FileNames::nextFileName(QFileInfo(target).fileName())));
    }
    if (!placed) {
        m_error = tr("The document could not be stored");
        return;
    }
    Q_EMIT documentReceived(target, identity);
}
