// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Evernote.h"
#include "EvernoteSession.h"
#include "NoteSyncLog.h"

#include <platform/foundation/WorkerThread.h>

#include <NoteStore.h>
#include <UserStore.h>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using apache::thrift::TApplicationException;
using apache::thrift::TException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;

// Calls the Evernote service over Thrift and turns each outcome into a ServiceReply that holds
// either a value or a ServiceError. The public methods hand callService a store URL and a lambda;
// the lambda serialises the request, runs an Exchange that POSTs it and blocks for the answer,
// then decodes that answer. Calls go to the signed-in user's own store, to a linked notebook's
// store given by the caller, or to the current store, which setLinkedNotestore selects for the
// later note calls. That selection and the cached list of linked notebooks are shared by all
// callers and guarded by m_mutex. runAsync runs such blocking work in order on one worker thread.
QString ServiceError::description() const
{
    // What fills message depends on the kind: callService stores the offending parameter for User,
    // the service's text for System and the identifier for NotFound.
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::User:
        return QStringLiteral("EDAMUserException (%1) %2").arg(code).arg(message);
    case Kind::System:
        // A rate limit shows the wait instead of the service's message: with a rateLimitDuration
        // of 300 the text ends in "rate limit, 300 s".
        if (isRateLimit())
            return QStringLiteral("EDAMSystemException (%1) rate limit, %2 s")
                .arg(code)
                .arg(rateLimitDuration);
        return QStringLiteral("EDAMSystemException (%1) %2").arg(code).arg(message);
    case Kind::NotFound:
        return QStringLiteral("EDAMNotFoundException %1").arg(message);
    case Kind::Transport:
        return QStringLiteral("transport failure: %1").arg(message);
    case Kind::NotAvailable:
        return QStringLiteral("not available: %1").arg(message);
    }
    // The switch has no default label, so a kind outside the listed ones falls through to this
    // empty string.
    return {};
}

namespace {

// Answers bigger than this are refused: the largest note the program sends or takes is a few
// 50 MB attachments.
constexpr qint64 kMaxAnswerBytes = 512LL * 1024 * 1024;

// Builds the error for a call that is given up before anything is sent, so callers can tell it
// from a Transport failure, where a request was attempted.
ServiceError notAvailable(const QString &why)
{
    ServiceError e;
    e.kind = ServiceError::Kind::NotAvailable;
    e.message = why;
    return e;
}

// POSTs one request and waits for the answer on the calling thread (a worker with an event
// loop, or a test). Redirects are not followed: the token must not travel elsewhere.
QByteArray postRequest(const QUrl &url, const QByteArray &body, int timeoutSeconds)
{
    // The manager is a local because a QNetworkAccessManager has to be used on the thread it
    // belongs to, and this function may run on any calling thread.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-thrift"));
    request.setRawHeader("Accept", "application/x-thrift");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Corvanelle"));
    // With the manual policy a redirect comes back as an ordinary answer with a 3xx status, which
    // the check for 200 below turns into a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Qt takes milliseconds, so 30 seconds becomes 30000. The limit applies to a transfer that
    // makes no progress; a long download that keeps moving may take longer in total.
    request.setTransferTimeout(timeoutSeconds * 1000);
    QNetworkReply *reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The size is checked while the data arrives, so an oversized answer stops early. abort()
    // makes the reply finish with an error, which ends the loop below and leads to the throw.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64) {
        if (got > kMaxAnswerBytes)
            reply->abort();
    });
    // Entering the loop after finished had already been emitted would wait for a quit that never
    // comes. User input is held back during the wait, but timers and posted events still run, so
    // other code on this thread can be entered from here.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Everything needed from the reply is copied out before it is deleted. When no HTTP answer
    // arrived the attribute is missing and the status reads 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString why = reply->errorString();
    delete reply;
    // Both conditions are needed: a redirect or a 204 is no network error, yet carries no usable
    // Thrift answer. The exception is a TException, so callService reports it as a Transport
    // error.
    if (error != QNetworkReply::NoError || status != 200)
        throw TTransportException(TTransportException::UNKNOWN,
                                  QStringLiteral("HTTP %1 %2").arg(status).arg(why).toStdString());
    return answer;
}

// One call: the request is written into a memory buffer, POSTed, and the answer read back
// from another; the generated client's send_ and recv_ halves frame it.
template<typename Client>
class Exchange
{
public:
    // The client takes the input protocol first and the output protocol second: it reads from m_in
    // and writes to m_out.
    Exchange(QUrl url, int timeout)
        : m_url(std::move(url)), m_timeout(timeout), m_out(std::make_shared<TMemoryBuffer>()),
          m_in(std::make_shared<TMemoryBuffer>()),
          client(std::make_shared<TBinaryProtocol>(m_in), std::make_shared<TBinaryProtocol>(m_out))
    {
    }
    // Must run between the client's send_ and recv_ calls. Before send_ the out buffer is empty,
    // and before this call the in buffer holds nothing for recv_ to decode.
    void operator()()
    {
        uint8_t *bytes = nullptr;
        uint32_t size = 0;
        // getBuffer hands out a pointer into m_out without copying; the QByteArray built from it
        // below makes its own copy for the request.
        m_out->getBuffer(&bytes, &size);
        QByteArray answer = postRequest(
            m_url, QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size)), m_timeout);
        // COPY is required because answer is destroyed when this function returns, while recv_
        // reads from m_in afterwards.
        m_in->resetBuffer(reinterpret_cast<uint8_t *>(answer.data()), uint32_t(answer.size()),
                          TMemoryBuffer::COPY);
    }

private:
    QUrl m_url;
    int m_timeout;
    std::shared_ptr<TMemoryBuffer> m_out;
    std::shared_ptr<TMemoryBuffer> m_in;

public:
    // Declared after the two buffers on purpose: members are initialised in declaration order, and
    // the client's protocols are built from m_out and m_in.
    Client client;
};

// Runs one call and converts whatever it throws, so callers test the reply instead of catching. R
// is the value type; the lambda receives the client and the Exchange, and a fresh pair is made for
// each call, so no buffer content carries over to the next one.
template<typename R, typename Client, typename Call>
ServiceReply<R> callService(const QUrl &url, int timeout, Call &&call)
{
    // Without a store URL there is nowhere to send to, so the reply is NotAvailable and no network
    // object is created.
    if (!url.isValid() || url.isEmpty())
        return notAvailable(QStringLiteral("not signed in to the note service"));
    ServiceError e;
    // The EDAM exceptions and TApplicationException all derive from TException, so they have to be
    // caught before it; otherwise a service refusal would be reported as a Transport failure.
    try {
        Exchange<Client> x(url, timeout);
        return ServiceReply<R>(call(x.client, x));
    } catch (const edam::EDAMUserException &ex) {
        // User errors carry the name of the offending parameter rather than a sentence, and that
        // name becomes the message.
        e.kind = ServiceError::Kind::User;
        e.code = int(ex.errorCode);
        e.message = edam::qs(ex.parameter);
    } catch (const edam::EDAMSystemException &ex) {
        e.kind = ServiceError::Kind::System;
        e.code = int(ex.errorCode);
        e.message = edam::qs(ex.message);
        // rateLimitDuration is an optional Thrift field and has meaning only when its __isset flag
        // is on; 0 stands for "no duration given".
        e.rateLimitDuration = ex.__isset.rateLimitDuration ? ex.rateLimitDuration : 0;
    } catch (const edam::EDAMNotFoundException &ex) {
        e.kind = ServiceError::Kind::NotFound;
        e.message = edam::qs(ex.identifier);
    } catch (const TApplicationException &ex) {
        // A TApplicationException means the server answered but the call itself failed at the
        // Thrift level, for example through an unknown method. It shares the Transport kind with
        // network trouble.
        e.kind = ServiceError::Kind::Transport;
        e.message = QString::fromUtf8(ex.what());
    } catch (const TException &ex) {
        e.kind = ServiceError::Kind::Transport;
        e.message = QString::fromUtf8(ex.what());
    } catch (const std::exception &ex) {
        e.kind = ServiceError::Kind::Transport;
        e.message = QString::fromUtf8(ex.what());
    }
    qCInfo(lcNoteSync) << "service call failed:" << e.description();
    return e;
}

using NoteX = Exchange<edam::NoteStoreClient>;
using UserX = Exchange<edam::UserStoreClient>;
using edam::ss;

} // namespace

// The initialisation of a function-local static is thread-safe, so the first call may come from
// any thread. The object is never deleted, so no destructor runs at exit while a worker could
// still be using it.
Evernote &Evernote::sharedInstance()
{
    static Evernote *facade = new Evernote; // lives for the process
    return *facade;
}

Evernote::Evernote() = default;
Evernote::~Evernote() = default;

// The session owns the sign-in state; these four only forward to it and ignore an open linked
// store.
bool Evernote::isChina() const { return EvernoteSession::shared().isChina(); }
bool Evernote::isAuthenticated() const { return EvernoteSession::shared().isAuthenticated(); }
QString Evernote::consumerKey() const { return EvernoteSession::shared().consumerKey(); }
QString Evernote::authToken() const { return EvernoteSession::shared().authToken(); }

// Tells three states apart: nullopt when no linked store is open, an empty string when the open
// one is a public notebook read without a token, and otherwise the token of the shared notebook.
std::optional<QString> Evernote::authTokenLink() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_link)
        return std::nullopt;
    return m_link->token;
}

bool Evernote::hasLinkedStore() const
{
    QMutexLocker lock(&m_mutex);
    return m_link.has_value();
}

// While a linked store is open its URL takes the place of the user's own, so the methods built on
// CURRENT_STORE change target without a parameter for it.
QUrl Evernote::currentStoreUrl() const
{
    QMutexLocker lock(&m_mutex);
    return m_link ? m_link->storeUrl : EvernoteSession::shared().noteStoreUrl();
}

// The counterpart of currentStoreUrl. For a public linked notebook it returns the empty token and
// does not fall back to the user's own, which keeps that token from being sent to the notebook's
// store.
QString Evernote::currentToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_link ? m_link->token : EvernoteSession::shared().authToken();
}

// Drops the cached list and the open link, so the next lookup fetches the list again. The worker
// and its queued jobs are not touched.
void Evernote::resetForTesting()
{
    QMutexLocker lock(&m_mutex);
    m_linkNotebooks.clear();
    m_link.reset();
}

// Queues work for the single worker thread and returns at once. Each call adds one job and posts
// one pump; a pump drains the whole queue, so a later pump may find nothing left and simply end.
void Evernote::runAsync(std::function<void()> work)
{
    {
        // The lock covers both the creation of the worker and the append, so two simultaneous
        // first calls make one worker and lose no job.
        QMutexLocker lock(&m_mutex);
        if (!m_worker)
            m_worker = std::make_unique<WorkerThread>(QStringLiteral("note service client"));
        m_asyncJobs.push_back(std::move(work));
    }
    m_worker->post([this] {
        // A request waits in an event loop that may deliver the next pump: that one returns at
        // once, so the jobs still run one after another, in order.
        if (m_inAsync)
            return;
        // The flag is read and written on the worker thread alone, so it needs no lock. Example:
        // job A waits for its answer, job B is queued, and B's pump is delivered inside A's event
        // loop. It returns at once, and the outer pump takes B after A ends.
        m_inAsync = true;
        for (;;) {
            std::function<void()> job;
            {
                // The lock is held just to take a job off the queue and is released before the job
                // runs: jobs may last as long as a network call and may use methods that lock
                // m_mutex themselves.
                QMutexLocker lock(&m_mutex);
                if (m_asyncJobs.empty())
                    break;
                job = std::move(m_asyncJobs.front());
                m_asyncJobs.pop_front();
            }
            job();
        }
        m_inAsync = false;
    });
}

// --- The user's own note store ---

#define OWN_STORE EvernoteSession::shared().noteStoreUrl(), m_timeoutSeconds
// Expands to a read of the session at the point of use, so the token is fetched when the request
// is written. The name is redefined further down for the current store, so what TOKEN means
// depends on where in the code it stands.
#define TOKEN ss(EvernoteSession::shared().authToken())

// Shows the pattern the other calls follow: send_ writes the request into memory, x() exchanges it
// for the answer, and recv_ decodes that answer or throws the exception the service put in it.
ServiceReply<std::vector<edam::Notebook>> Evernote::listNotebooks()
{
    return callService<std::vector<edam::Notebook>, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_listNotebooks(TOKEN);
            x();
            std::vector<edam::Notebook> r;
            c.recv_listNotebooks(r);
            return r;
        });
}

ServiceReply<edam::Notebook> Evernote::getNotebook(const QString &guid)
{
    return callService<edam::Notebook, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getNotebook(TOKEN, ss(guid));
            x();
            edam::Notebook r;
            c.recv_getNotebook(r);
            return r;
        });
}

ServiceReply<edam::Notebook> Evernote::getDefaultNotebook()
{
    return callService<edam::Notebook, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getDefaultNotebook(TOKEN);
            x();
            edam::Notebook r;
            c.recv_getDefaultNotebook(r);
            return r;
        });
}

// The number returned is the update sequence number the service gave the change.
ServiceReply<int32_t> Evernote::updateNotebook(const edam::Notebook &notebook)
{
    return callService<int32_t, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_updateNotebook(TOKEN, notebook);
            x();
            return c.recv_updateNotebook();
        });
}

ServiceReply<int32_t> Evernote::updateLinkedNotebook(const edam::LinkedNotebook &notebook)
{
    return callService<int32_t, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_updateLinkedNotebook(TOKEN, notebook);
            x();
            return c.recv_updateLinkedNotebook();
        });
}

ServiceReply<std::vector<edam::LinkedNotebook>> Evernote::listLinkedNotebooks()
{
    auto reply = callService<std::vector<edam::LinkedNotebook>, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_listLinkedNotebooks(TOKEN);
            x();
            std::vector<edam::LinkedNotebook> r;
            c.recv_listLinkedNotebooks(r);
            return r;
        });
    // The cache is replaced after a successful listing; a failed one leaves the earlier list in
    // place. The lock is taken after the network call, so other threads are not held up by it.
    if (reply) {
        QMutexLocker lock(&m_mutex);
        m_linkNotebooks = reply.value();
    }
    return reply;
}

ServiceReply<int32_t> Evernote::expungeLinkedNotebook(const QString &guid)
{
    return callService<int32_t, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_expungeLinkedNotebook(TOKEN, ss(guid));
            x();
            return c.recv_expungeLinkedNotebook();
        });
}

// Asks for changes with an update sequence number above afterUsn: 100 starts at 101. A chunk may
// stop short of the end, so a caller pages on from the highest number it received.
ServiceReply<edam::SyncChunk> Evernote::getFilteredSyncChunkMaxEntriesFilter(
    int32_t afterUsn, int32_t maxEntries, const edam::SyncChunkFilter &filter)
{
    return callService<edam::SyncChunk, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getFilteredSyncChunk(TOKEN, afterUsn, maxEntries, filter);
            x();
            edam::SyncChunk r;
            c.recv_getFilteredSyncChunk(r);
            return r;
        });
}

ServiceReply<edam::SyncState> Evernote::getSyncState()
{
    return callService<edam::SyncState, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getSyncState(TOKEN);
            x();
            edam::SyncState r;
            c.recv_getSyncState(r);
            return r;
        });
}

ServiceReply<edam::SharedNotebook>
Evernote::createSharedNotebookEmailWrite(const QString &notebookGuid, const QString &email,
                                         bool write)
{
    edam::SharedNotebook shared;
    // The __set_ functions also mark an optional field as present; a plain assignment would leave
    // it out of the request.
    shared.__set_notebookGuid(ss(notebookGuid));
    shared.__set_email(ss(email));
    shared.__set_allowPreview(false);
    // For a share without write access the privilege field is left unset and so is not sent.
    if (write)
        shared.__set_privilege(edam::SharedNotebookPrivilegeLevel::MODIFY_NOTEBOOK_PLUS_ACTIVITY);
    return callService<edam::SharedNotebook, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_createSharedNotebook(TOKEN, shared);
            x();
            edam::SharedNotebook r;
            c.recv_createSharedNotebook(r);
            return r;
        });
}

ServiceReply<edam::LinkedNotebook> Evernote::createLinkedNotebookUsernameShareKeyShard(
    const QString &shareName, const QString &username, const QString &shareKey,
    const QString &shardId)
{
    edam::LinkedNotebook linked;
    linked.__set_shareName(ss(shareName));
    linked.__set_username(ss(username));
    linked.__set_shareKey(ss(shareKey));
    linked.__set_shardId(ss(shardId));
    return callService<edam::LinkedNotebook, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_createLinkedNotebook(TOKEN, linked);
            x();
            edam::LinkedNotebook r;
            c.recv_createLinkedNotebook(r);
            return r;
        });
}

ServiceReply<ServiceDone>
Evernote::sendMessageToSharedNotebookMembersMessage(const QString &notebookGuid,
                                                    const QString &message)
{
    return callService<ServiceDone, edam::NoteStoreClient>(
        OWN_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            // The last argument is the recipient list; left empty, it singles out no member.
            c.send_sendMessageToSharedNotebookMembers(TOKEN, ss(notebookGuid), ss(message), {});
            x();
            // The result is of no use here, but the answer must still be read, since this is where
            // an exception sent by the service is raised.
            c.recv_sendMessageToSharedNotebookMembers();
            return ServiceDone{};
        });
}

ServiceReply<edam::User> Evernote::getUser()
{
    return callService<edam::User, edam::UserStoreClient>(
        EvernoteSession::shared().userStoreUrl(), m_timeoutSeconds,
        [&](edam::UserStoreClient &c, UserX &x) {
            c.send_getUser(TOKEN);
            x();
            edam::User r;
            c.recv_getUser(r);
            return r;
        });
}

// A failed getUser passes its error on unchanged, so a caller sees the same kinds as for the full
// call.
ServiceReply<QString> Evernote::userName()
{
    ServiceReply<edam::User> user = getUser();
    if (!user)
        return user.error();
    return edam::qs(user->username);
}

// Sends no token. setLinkedNotestore uses it to find the owner's numeric id for a public notebook.
ServiceReply<edam::PublicUserInfo> Evernote::getPublicUserInfo(const QString &username)
{
    return callService<edam::PublicUserInfo, edam::UserStoreClient>(
        EvernoteSession::shared().userStoreUrl(), m_timeoutSeconds,
        [&](edam::UserStoreClient &c, UserX &x) {
            c.send_getPublicUserInfo(ss(username));
            x();
            edam::PublicUserInfo r;
            c.recv_getPublicUserInfo(r);
            return r;
        });
}

// --- A linked notebook's own store ---

namespace {

// The address comes from the linked notebook's record, not from the session, and the calls that
// follow may send a token to it. An address that isTrustedStoreUrl rejects gives a NotAvailable
// error, and no request is made.
ServiceReply<QUrl> linkedStoreUrl(const edam::LinkedNotebook &notebook)
{
    const QUrl url(edam::qs(notebook.noteStoreUrl));
    if (!EvernoteSession::shared().isTrustedStoreUrl(url)) {
        qCWarning(lcNoteSync) << "a linked notebook's store is not on the service's host; "
                                 "it is not used";
        return notAvailable(QStringLiteral("the linked notebook's store address is not trusted"));
    }
    return url;
}

} // namespace

// Goes straight to the notebook's store with the user's own token. It neither needs nor changes
// the link opened by setLinkedNotestore.
ServiceReply<edam::SyncState> Evernote::getLinkedSyncState(const edam::LinkedNotebook &notebook)
{
    ServiceReply<QUrl> url = linkedStoreUrl(notebook);
    if (!url)
        return url.error();
    return callService<edam::SyncState, edam::NoteStoreClient>(
        url.value(), m_timeoutSeconds, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getLinkedNotebookSyncState(TOKEN, notebook);
            x();
            edam::SyncState r;
            c.recv_getLinkedNotebookSyncState(r);
            return r;
        });
}

ServiceReply<edam::SyncChunk>
Evernote::getLinkedSyncChunkAfterUSNMaxEntries(const edam::LinkedNotebook &notebook,
                                                 int32_t afterUsn, int32_t maxEntries)
{
    ServiceReply<QUrl> url = linkedStoreUrl(notebook);
    if (!url)
        return url.error();
    return callService<edam::SyncChunk, edam::NoteStoreClient>(
        url.value(), m_timeoutSeconds, [&](edam::NoteStoreClient &c, NoteX &x) {
            // The final false is fullSyncOnly: the chunk may then also list expunged items, which
            // an incremental sync needs in order to remove them locally.
            c.send_getLinkedNotebookSyncChunk(TOKEN, notebook, afterUsn, maxEntries, false);
            x();
            edam::SyncChunk r;
            c.recv_getLinkedNotebookSyncChunk(r);
            return r;
        });
}

// --- The current store ---

#undef TOKEN
#define CURRENT_STORE currentStoreUrl(), m_timeoutSeconds
// From here on the token follows the open link together with CURRENT_STORE, so the note calls
// below work on the user's own notes or on the linked notebook's.
#define TOKEN ss(currentToken())

ServiceReply<edam::NoteList> Evernote::findNotesOffsetMaxcnt(const edam::NoteFilter &filter,
                                                             int32_t offset, int32_t maxNotes)
{
    return callService<edam::NoteList, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_findNotes(TOKEN, filter, offset, maxNotes);
            x();
            edam::NoteList r;
            c.recv_findNotes(r);
            return r;
        });
}

ServiceReply<edam::NotesMetadataList>
Evernote::findNotesMetadataOffsetMaxcnt(const edam::NoteFilter &filter, int32_t offset,
                                        int32_t maxNotes)
{
    edam::NotesMetadataResultSpec spec;
    // Asks for the update sequence number beyond what the service includes by itself, which is
    // enough to see whether a note has changed. Callers that need titles or other fields use the
    // variant that takes a spec.
    spec.__set_includeUpdateSequenceNum(true);
    return findNotesMetadataOffsetMaxcntSpec(filter, offset, maxNotes, spec);
}

ServiceReply<edam::NotesMetadataList>
Evernote::findNotesMetadataOffsetMaxcntSpec(const edam::NoteFilter &filter, int32_t offset,
                                            int32_t maxNotes,
                                            const edam::NotesMetadataResultSpec &spec)
{
    return callService<edam::NotesMetadataList, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_findNotesMetadata(TOKEN, filter, offset, maxNotes, spec);
            x();
            edam::NotesMetadataList r;
            c.recv_findNotesMetadata(r);
            return r;
        });
}

ServiceReply<edam::Note> Evernote::getNoteContentRecognition(const QString &guid, bool content,
                                                             bool recognition)
{
    return callService<edam::Note, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            // content is passed twice, for the note's text and for the data of its attachments, so
            // asking for the text brings the attachment bytes too. The last flag declines
            // alternate data.
            c.send_getNote(TOKEN, ss(guid), content, content, recognition, false);
            x();
            edam::Note r;
            c.recv_getNote(r);
            return r;
        });
}

ServiceReply<QString> Evernote::getNoteContent(const QString &guid)
{
    return callService<QString, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getNoteContent(TOKEN, ss(guid));
            x();
            std::string r;
            c.recv_getNoteContent(r);
            return edam::qs(r);
        });
}

ServiceReply<QStringList> Evernote::getNoteTagNames(const QString &guid)
{
    return callService<QStringList, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getNoteTagNames(TOKEN, ss(guid));
            x();
            std::vector<std::string> r;
            c.recv_getNoteTagNames(r);
            QStringList names;
            for (const std::string &name : r)
                names << edam::qs(name);
            return names;
        });
}

// The note returned is the service's version and carries the guid and update sequence number it
// assigned; the note passed in is not modified.
ServiceReply<edam::Note> Evernote::createNote(const edam::Note &note)
{
    return callService<edam::Note, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_createNote(TOKEN, note);
            x();
            edam::Note r;
            c.recv_createNote(r);
            return r;
        });
}

ServiceReply<edam::Note> Evernote::updateNote(const edam::Note &note)
{
    return callService<edam::Note, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_updateNote(TOKEN, note);
            x();
            edam::Note r;
            c.recv_updateNote(r);
            return r;
        });
}

// The service moves the note to its trash rather than erasing it. The sequence number it answers
// with is dropped, but recv_ still has to run to bring out a refusal.
ServiceReply<ServiceDone> Evernote::deleteNote(const QString &guid)
{
    return callService<ServiceDone, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_deleteNote(TOKEN, ss(guid));
            x();
            c.recv_deleteNote();
            return ServiceDone{};
        });
}

// Creates the notebook in the current store, so an open link redirects it, unlike listNotebooks
// and updateNotebook, which stay with the user's own store.
ServiceReply<edam::Notebook> Evernote::createNotebook(const edam::Notebook &notebook)
{
    return callService<edam::Notebook, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_createNotebook(TOKEN, notebook);
            x();
            edam::Notebook r;
            c.recv_createNotebook(r);
            return r;
        });
}

ServiceReply<int32_t> Evernote::setNoteApplicationDataEntryKeyValue(const QString &guid,
                                                                    const QString &key,
                                                                    const QString &value)
{
    return callService<int32_t, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_setNoteApplicationDataEntry(TOKEN, ss(guid), ss(key), ss(value));
            x();
            return c.recv_setNoteApplicationDataEntry();
        });
}

// The service reports a key that is not set as not found, so that case arrives as a NotFound error
// and not as an empty value.
ServiceReply<QString> Evernote::getNoteApplicationDataEntryKey(const QString &guid,
                                                               const QString &key)
{
    return callService<QString, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getNoteApplicationDataEntry(TOKEN, ss(guid), ss(key));
            x();
            std::string r;
            c.recv_getNoteApplicationDataEntry(r);
            return edam::qs(r);
        });
}

ServiceReply<edam::Resource> Evernote::getResource(const QString &guid)
{
    return callService<edam::Resource, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            // The flags ask for the data and the recognition result, and decline the attributes
            // and the alternate data.
            c.send_getResource(TOKEN, ss(guid), true, true, false, false);
            x();
            edam::Resource r;
            c.recv_getResource(r);
            return r;
        });
}

ServiceReply<edam::Resource> Evernote::getResourceByHashNote(const QString &hash,
                                                             const QString &noteGuid)
{
    // The service wants the raw 16-byte MD5, not its text. 32 hex digits give 16 bytes and
    // anything after them is cut off; 30 digits give 15 bytes and are refused here without a
    // request.
    const QByteArray bytes = QByteArray::fromHex(hash.left(32).toLatin1());
    if (bytes.size() != 16) {
        ServiceError e;
        e.kind = ServiceError::Kind::User;
        e.code = 2; // BAD_DATA_FORMAT, as the service would answer
        e.message = QStringLiteral("hash");
        return e;
    }
    return callService<edam::Resource, edam::NoteStoreClient>(
        CURRENT_STORE, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getResourceByHash(TOKEN, ss(noteGuid), edam::sb(bytes), true, false, false);
            x();
            edam::Resource r;
            c.recv_getResourceByHash(r);
            return r;
        });
}

#undef TOKEN
#undef CURRENT_STORE
#undef OWN_STORE

// --- Linked notebooks ---

std::optional<edam::LinkedNotebook> Evernote::getLinkedNotebook(const QString &linkedGuid)
{
    // The check and the listing are separate steps because listLinkedNotebooks waits on the
    // network and takes m_mutex itself.
    bool empty;
    {
        QMutexLocker lock(&m_mutex);
        empty = m_linkNotebooks.empty();
    }
    // An empty cache means either "never fetched" or "no linked notebooks", so an account without
    // any asks the service each time. A failed listing gives nullopt, the same answer as an
    // unknown guid.
    if (empty && !listLinkedNotebooks())
        return std::nullopt;
    // The match is returned by value, copied while the lock is held, so a later listing that
    // replaces the vector does not affect it.
    QMutexLocker lock(&m_mutex);
    for (const edam::LinkedNotebook &notebook : m_linkNotebooks)
        if (edam::qs(notebook.guid) == linkedGuid)
            return notebook;
    return std::nullopt;
}

// Opens the store of a linked notebook for the calls that use the current store and returns the
// guid of the notebook inside it. An empty guid goes back to the user's own store. An empty answer
// means no linked notebook was opened; an error means the question could not be settled, for
// example because the connection failed.
ServiceReply<QString> Evernote::setLinkedNotestore(const QString &linkedGuid)
{
    auto close = [this] {
        QMutexLocker lock(&m_mutex);
        m_link.reset();
    };
    if (linkedGuid.isEmpty()) {
        close();
        return QString();
    }
    bool empty;
    {
        QMutexLocker lock(&m_mutex);
        empty = m_linkNotebooks.empty();
    }
    if (empty) {
        // A User or NotFound answer to the listing is treated as having no linked notebooks, so
        // the search below finds nothing. Other failures are returned, since they say nothing
        // about whether the notebook exists.
        auto listed = listLinkedNotebooks();
        if (!listed && listed.error().kind != ServiceError::Kind::User
            && listed.error().kind != ServiceError::Kind::NotFound)
            return listed.error();
    }
    // The record is copied out because several network calls follow without the lock, and another
    // thread may replace the list meanwhile.
    std::optional<edam::LinkedNotebook> found;
    {
        QMutexLocker lock(&m_mutex);
        for (const edam::LinkedNotebook &notebook : m_linkNotebooks)
            if (edam::qs(notebook.guid) == linkedGuid)
                found = notebook;
    }
    // A guid that is not in the list closes any open link, so later calls go to the user's own
    // store.
    if (!found) {
        close();
        return QString();
    }
    ServiceReply<QUrl> url = linkedStoreUrl(*found);
    if (!url)
        return url.error();
    // Separates the service saying no from a call that failed. A refusal becomes an empty answer,
    // while a dropped connection or a rate limit stays an error, so it is not mistaken for lost
    // access.
    auto refused = [](const ServiceError &e) {
        return e.kind == ServiceError::Kind::User || e.kind == ServiceError::Kind::NotFound;
    };
    const QString token = EvernoteSession::shared().authToken();
    const int timeout = m_timeoutSeconds;

    // A non-empty uri marks a public notebook. It is looked up by the owner's numeric id and that
    // uri, which is why the owner is fetched by user name first.
    if (!found->uri.empty()) {
        // A public notebook: read with no token.
        ServiceReply<edam::PublicUserInfo> owner = getPublicUserInfo(edam::qs(found->username));
        if (!owner) {
            if (refused(owner.error())) {
                qCInfo(lcNoteSync) << owner.error().description();
                return QString();
            }
            return owner.error();
        }
        auto notebook = callService<edam::Notebook, edam::NoteStoreClient>(
            url.value(), timeout, [&](edam::NoteStoreClient &c, NoteX &x) {
                c.send_getPublicNotebook(owner->userId, found->uri);
                x();
                edam::Notebook r;
                c.recv_getPublicNotebook(r);
                return r;
            });
        if (!notebook) {
            if (refused(notebook.error())) {
                qCInfo(lcNoteSync) << notebook.error().description();
                return QString();
            }
            return notebook.error();
        }
        QMutexLocker lock(&m_mutex);
        // The empty token makes later calls go out without one, and authTokenLink then returns an
        // empty string instead of nullopt.
        m_link = Link{url.value(), QString()};
        return edam::qs(notebook->guid);
    }

    // A shared notebook: authenticate to it, once more with an empty token when ours is
    // refused.
    auto authenticateWith = [&](const QString &with) {
        return callService<edam::AuthenticationResult, edam::NoteStoreClient>(
            url.value(), timeout, [&](edam::NoteStoreClient &c, NoteX &x) {
                c.send_authenticateToSharedNotebook(found->shareKey, ss(with));
                x();
                edam::AuthenticationResult r;
                c.recv_authenticateToSharedNotebook(r);
                return r;
            });
    };
    ServiceReply<edam::AuthenticationResult> auth = authenticateWith(token);
    // Just a User error leads to the second try. Not-found, rate-limit and transport failures
    // would not be cured by a different token.
    if (!auth && auth.error().kind == ServiceError::Kind::User)
        auth = authenticateWith(QString());
    if (!auth) {
        if (refused(auth.error())) {
            qCInfo(lcNoteSync) << auth.error().description();
            return QString();
        }
        return auth.error();
    }
    // The token issued for this share takes the place of the user's own from here on: first to
    // learn which notebook it opens, then as the link's token.
    const std::string sharedToken = auth->authenticationToken;
    auto shared = callService<edam::SharedNotebook, edam::NoteStoreClient>(
        url.value(), timeout, [&](edam::NoteStoreClient &c, NoteX &x) {
            c.send_getSharedNotebookByAuth(sharedToken);
            x();
            edam::SharedNotebook r;
            c.recv_getSharedNotebookByAuth(r);
            return r;
        });
    if (!shared) {
        if (refused(shared.error())) {
            qCInfo(lcNoteSync) << shared.error().description();
            return QString();
        }
        return shared.error();
    }
    QMutexLocker lock(&m_mutex);
    // The URL and token are stored together under one lock, and not before the last call has
    // succeeded, so a failure on the way never leaves a half-filled link.
    m_link = Link{url.value(), edam::qs(sharedToken)};
    return edam::qs(shared->notebookGuid);
}
