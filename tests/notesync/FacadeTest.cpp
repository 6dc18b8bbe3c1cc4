// SPDX-License-Identifier: AGPL-3.0-or-later
// The service facade against the fake note store: calls reach the right store with the right
// token, the service's exceptions come back as values, addresses that would receive the token
// are checked, and the operation queue runs one operation at a time.
#include "FakeNoteStore.h"

#include <app/NoteServiceSettings.h>
#include <notesync/Evernote.h>
#include <notesync/EvernoteSession.h>
#include <notesync/NoteServiceQueue.h>
#include <platform/foundation/UserDefaults.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using notesynctest::FakeNoteStore;

namespace {

// Calls the real service facade and session against one Python fake shared by the whole test
// program. SetUp fetches that fake and has it reset the settings, the keyring, the fake's state
// and both singletons, so a test starts signed in whatever the one before it did. The error cases
// then inject a failure or change the credentials before calling the facade, and read the outcome
// from the returned reply. The queue test adds operations that call the same facade and record
// whether two of them were ever active together. Since facade and session are process-wide
// singletons, settings that prepare() does not rewrite must be put back by the test that changed
// them.
class FacadeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        fake = FakeNoteStore::shared(&why);
        if (!fake) {
            // On CI a missing fake has to show as a failure, since a skipped suite would pass
            // unnoticed; elsewhere a machine without Python just skips.
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << qPrintable(why);
            GTEST_SKIP() << qPrintable(why);
        }
        fake->prepare(true);
    }
    FakeNoteStore *fake = nullptr;
    Evernote &ev = Evernote::sharedInstance();
};

// The body hash is the raw 16-byte MD5 digest, while the lookup by hash in the test below passes
// the same digest as hex text.
edam::Resource pictureResource(const QByteArray &bytes)
{
    edam::Resource r;
    edam::Data data;
    // The generated Thrift setters also mark a field as present; a plain assignment to an optional
    // field would leave it out of the request.
    data.__set_body(edam::sb(bytes));
    data.__set_bodyHash(edam::sb(QCryptographicHash::hash(bytes, QCryptographicHash::Md5)));
    data.__set_size(int32_t(bytes.size()));
    r.__set_data(data);
    r.__set_mime("image/png");
    return r;
}

const char *kEnml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n"
                    "<en-note><div>hello</div></en-note>";

TEST_F(FacadeTest, CreatesReadsAndFindsNotesInTheOwnStore)
{
    auto notebooks = ev.listNotebooks();
    ASSERT_TRUE(notebooks) << qPrintable(notebooks.error().description());
    // Must be fatal: front() on an empty list is undefined behaviour.
    ASSERT_EQ(notebooks->size(), 1u);
    EXPECT_EQ(notebooks->front().name, "Inbox");

    edam::Note note;
    note.__set_title("Week 1");
    note.__set_content(kEnml);
    note.__set_notebookGuid("nb-default");
    // Eight signature bytes and four letters make the 12; the terminating zero is not part of the
    // picture.
    const QByteArray picture("\x89PNG\r\n\x1a\nfake", 12);
    note.__set_resources({pictureResource(picture)});
    auto created = ev.createNote(note);
    ASSERT_TRUE(created) << qPrintable(created.error().description());
    const QString guid = edam::qs(created->guid);
    EXPECT_FALSE(guid.isEmpty());

    auto withContent = ev.getNoteContentRecognition(guid, true, false);
    ASSERT_TRUE(withContent);
    EXPECT_EQ(withContent->content, kEnml);
    ASSERT_EQ(withContent->resources.size(), 1u);
    EXPECT_EQ(edam::qb(withContent->resources[0].data.body), picture);
    // With the content flag off the resource is still listed, but neither the note text nor the
    // picture bytes are sent along.
    auto bare = ev.getNoteContentRecognition(guid, false, false);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->content.empty());
    EXPECT_TRUE(bare->resources[0].data.body.empty());

    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex());
    auto resource = ev.getResourceByHashNote(hash, guid);
    ASSERT_TRUE(resource) << qPrintable(resource.error().description());
    EXPECT_EQ(edam::qb(resource->data.body), picture);

    edam::NoteFilter filter;
    filter.__set_notebookGuid("nb-default");
    auto found = ev.findNotesMetadataOffsetMaxcnt(filter, 0, 10);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->notes.size(), 1u);
    EXPECT_GT(found->notes[0].updateSequenceNum, 0);
    EXPECT_TRUE(found->notes[0].title.empty()) << "only the update count was asked for";

    auto state = ev.getSyncState();
    ASSERT_TRUE(state);
    // Creating the note was the last change in the store, so the store's update count and the
    // note's own sequence number have to agree.
    EXPECT_EQ(state->updateCount, found->notes[0].updateSequenceNum);
}

// One row of the error table: what to provoke and which kind and code must come back. The test
// body also compares `name` to choose the session changes, so renaming a row such as "transport"
// silently drops its setup.
struct ErrorCase
{
    const char *name;
    // Names the call the fake should fail and also picks the facade call: "getNote" reads a note,
    // anything else asks for the sync state.
    const char *method;
    const char *kind;   // what the fake raises ("" = nothing injected)
    // Sent for injected failures only; the rate limit row leaves it at 0 and still expects code 19
    // back.
    int code;
    ServiceError::Kind expected;
    int expectedCode;
};

class FacadeErrors : public FacadeTest, public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(FacadeErrors, ComeBackAsValues)
{
    const ErrorCase &c = GetParam();
    // Wrapped in QByteArray because == between two char pointers would compare addresses, not
    // text.
    if (QByteArray(c.kind) == "rate")
        fake->control(QJsonObject{{"op", "rateLimit"}, {"calls", 1}, {"duration", 42}});
    else if (*c.kind)
        fake->control(QJsonObject{{"op", "fail"}, {"method", c.method}, {"kind", c.kind},
                                  {"code", c.code}});
    // The address stays that of the fake, so the request does arrive and it is the service that
    // refuses the token.
    if (QByteArray(c.name) == "invalidToken")
        EvernoteSession::shared().setCredentialsForTesting(QStringLiteral("stolen"),
                                                           fake->noteStoreUrl(), 7);
    // A loopback address passes the session's check on store addresses, so the call gets as far as
    // connecting and fails there, with port 1 having no server behind it.
    if (QByteArray(c.name) == "transport")
        EvernoteSession::shared().setCredentialsForTesting(
            FakeNoteStore::validToken(), QUrl(QStringLiteral("http://127.0.0.1:1/notestore")), 7);
    if (QByteArray(c.name) == "signedOut")
        EvernoteSession::shared().logout();

    // The two calls return replies of different types, so the error is copied out to share the
    // checks below.
    ServiceError error;
    if (QByteArray(c.method) == "getNote") {
        auto reply = ev.getNoteContentRecognition(QStringLiteral("nope"), true, false);
        ASSERT_FALSE(reply.ok());
        error = reply.error();
    } else {
        auto reply = ev.getSyncState();
        ASSERT_FALSE(reply.ok());
        error = reply.error();
    }
    // Wrapping the error in a reply of an unrelated type checks that kind, code and duration
    // survive being handed on.
    ServiceReply<int> reply(error);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, c.expected) << qPrintable(reply.error().description());
    EXPECT_EQ(reply.error().code, c.expectedCode);
    if (QByteArray(c.kind) == "rate") {
        EXPECT_TRUE(reply.error().isRateLimit());
        EXPECT_EQ(reply.error().rateLimitDuration, 42);
    }
    // Descriptions end up in messages and logs, so the token must not appear in them for any row.
    EXPECT_FALSE(reply.error().description().contains(FakeNoteStore::validToken()));
}

// Rows with an empty kind inject nothing: "notFound" relies on the guid "nope" not existing, the
// others on the session changes. The names become part of the test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Facade, FacadeErrors,
    testing::Values(
        ErrorCase{"rateLimit", "getSyncState", "rate", 0, ServiceError::Kind::System, 19},
        ErrorCase{"system", "getSyncState", "system", 4, ServiceError::Kind::System, 4},
        ErrorCase{"user", "getSyncState", "user", 3, ServiceError::Kind::User, 3},
        ErrorCase{"notFound", "getNote", "", 0, ServiceError::Kind::NotFound, 0},
        ErrorCase{"invalidToken", "getSyncState", "", 0, ServiceError::Kind::User, 8},
        ErrorCase{"transport", "getSyncState", "", 0, ServiceError::Kind::Transport, 0},
        ErrorCase{"signedOut", "getSyncState", "", 0, ServiceError::Kind::NotAvailable, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FacadeTest, SendsTheTokenOnlyToTrustedStores)
{
    // The service on loopback (this test): loopback stores only.
    EvernoteSession &session = EvernoteSession::shared();
    EXPECT_TRUE(session.isTrustedStoreUrl(fake->noteStoreUrl()));
    EXPECT_FALSE(session.isTrustedStoreUrl(QUrl(QStringLiteral("https://evil.example/notestore"))));

    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // The session is not told about the change: the answers below must already follow the new
    // settings.
    defaults->setStringForKey(QStringLiteral("www.notes.example"), NoteServiceSettings::HostKey);
    defaults->setStringForKey(QStringLiteral("notes.example.cn"), NoteServiceSettings::ChinaHostKey);
    struct Row { const char *url; bool trusted; };
    for (const Row &row : {Row{"https://www.notes.example/shard/s1/notestore", true},
                           Row{"https://shard2.www.notes.example/shard/s2/notestore", true},
                           Row{"https://app.notes.example.cn/shard/s2/notestore", true},
                           Row{"https://s2.notes.example/shard/s2/notestore", false},
                           Row{"http://www.notes.example/shard/s1/notestore", false},
                           Row{"https://notes.example.evil.org/notestore", false},
                           Row{"https://evilnotes.example/notestore", false},
                           Row{"http://127.0.0.1:80/notestore", false}})
        EXPECT_EQ(session.isTrustedStoreUrl(QUrl(QString::fromLatin1(row.url))), row.trusted)
            << row.url;
    defaults->setStringForKey(QStringLiteral("http://www.notes.example"), NoteServiceSettings::HostKey);
    EXPECT_TRUE(session.serviceUrl().isEmpty()) << "plain http only on loopback";
    // Pointing back at the fake makes the linked notebook's own address the one possible reason
    // for the refusal below.
    defaults->setStringForKey(fake->url().toString(), NoteServiceSettings::HostKey);
    // prepare() does not touch this key, so it would otherwise stay set for later tests.
    defaults->removeObjectForKey(NoteServiceSettings::ChinaHostKey);

    // This address comes with the notebook's data instead of the settings, so it must be checked
    // before the token goes out.
    edam::LinkedNotebook foreign;
    foreign.__set_guid("ln-1");
    foreign.__set_noteStoreUrl("https://evil.example/shard/s9/notestore");
    auto state = ev.getLinkedSyncState(foreign);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind, ServiceError::Kind::NotAvailable);
}

TEST_F(FacadeTest, UnknownLinkedNotebookClosesTheLink)
{
    auto opened = ev.setLinkedNotestore(QStringLiteral("not-mine"));
    // An unknown notebook is a successful reply with an empty value, not an error.
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isEmpty());
    EXPECT_FALSE(ev.hasLinkedStore());
    EXPECT_FALSE(ev.getLinkedNotebook(QStringLiteral("not-mine")));
    // The empty cache lists the linked notebooks again each time; listing is explicit.
    EXPECT_TRUE(fake->calls().contains(QStringLiteral("listLinkedNotebooks")));
}

// Notes its name once its request is done, marked if another operation was active when it began.
// The log and the counter are borrowed, so they must outlive the run.
class CountingOperation final : public NoteServiceOperation
{
public:
    CountingOperation(QString name, QStringList *log, std::atomic<int> *running)
        : NoteServiceOperation(std::move(name)), m_log(log), m_running(running)
    {
    }
    void main() override
    {
        // Alone this gives 1; a second operation entering before the decrement gets 2 and logs "b
        // overlapped", which fails the comparison of the log.
        const int now = ++*m_running;
        // A request waits in an event loop: the next operation must not start meanwhile.
        auto state = Evernote::sharedInstance().getSyncState();
        // Appending on the main thread spares the list a lock, and waiting keeps the captured
        // references valid.
        performOnMainAndWait([&] { *m_log << name() + (now == 1 ? "" : " overlapped"); });
        Q_UNUSED(state)
        --*m_running;
    }

private:
    QStringList *m_log;
    std::atomic<int> *m_running;
};

TEST_F(FacadeTest, QueueRunsOneAtATimeAndCancelsAll)
{
    NoteServiceQueue queue;
    QSignalSpy emptied(&queue, &NoteServiceQueue::emptied);
    QStringList log;
    std::atomic<int> running{0};
    for (const char *name : {"a", "b", "c"})
        queue.addOperation(std::make_shared<CountingOperation>(QString::fromLatin1(name), &log, &running));
    // Not 3, because the first operations may have finished by now.
    EXPECT_GE(queue.operationCount(), 1);
    // Waiting has to run the event loop, as the operations hand their log line to the main thread
    // and would block without it.
    ASSERT_TRUE(notesynctest::waitFor([&] { return queue.operationCount() == 0; }));
    EXPECT_EQ(log, (QStringList{"a", "b", "c"}));
    // The signal may be delivered after the count has dropped to 0, so it gets a wait of its own.
    ASSERT_TRUE(notesynctest::waitFor([&] { return emptied.count() >= 1; }));

    // Cancelled operations are dropped unrun and still leave the count.
    log.clear();
    for (const char *name : {"d", "e", "f"})
        queue.addOperation(std::make_shared<CountingOperation>(QString::fromLatin1(name), &log, &running));
    queue.cancelAllOperations();
    ASSERT_TRUE(notesynctest::waitFor([&] { return queue.operationCount() == 0; }));
    // Read after the count reached 0, so no operation can still append.
    EXPECT_LE(log.size(), 1) << "at most the one already running finishes";
}

} // namespace
