// SPDX-License-Identifier: AGPL-3.0-or-later
// Two processes, each with its own store, documents folder and sharing on loopback: the
// receiver pairs with the code the sender shows, takes the notebook the sender offers (with
// its document) and fetches one more document by its identity. Each side writes what it holds;
// the test compares them. The processes are this program run again with one test selected and
// its role in the environment.
#include "../sharing/SharingFixture.h"
#include "../sharing/SharingTestSupport.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <ChildProcess.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sharingtest;

namespace {

// Runs one sharing exchange between two child processes that see each other only through a
// loopback connection and JSON files in a temporary folder. The parent test starts both children
// and waits for them to end. The sender publishes its pairing address and what it holds in
// sender.json, waits to be paired, offers a notebook and serves until the link drops. The receiver
// polls for that file, fails once with a wrong code, pairs, takes the notebook, fetches one more
// document, writes receiver.json and hangs up. The parent then compares the files, so what each
// side writes under a key must match what the parent reads.
const char kRoleVariable[] = "CORVANELLE_SHARING_ROLE";
const char kFolderVariable[] = "CORVANELLE_SHARING_FOLDER";

QString exchangeFolder()
{
    return qEnvironmentVariable(kFolderVariable);
}

// QSaveFile writes to a temporary file and puts it under its final name on commit, so a process
// polling for the name finds complete JSON. If the file can't be opened, nothing appears and the
// side waiting for it runs into its timeout.
void writeJson(const QString &name, const QJsonObject &o)
{
    QSaveFile f(QDir(exchangeFolder()).filePath(name));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson());
        f.commit();
    }
}

// A missing, unreadable or malformed file gives an empty object, so a caller that depends on the
// file has to check for emptiness.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Answers the transfer's questions without a user, so an offer can't stall the child process.
// Errors are collected instead of shown; they travel in receiver.json and the parent expects none.
class AcceptingPrompts final : public SharingPrompts
{
public:
    bool acceptOffer(const QString &) override { return true; }
    ImportChoice replaceOrMerge(const QStringList &) override { return ImportChoice::Replace; }
    void showError(const QString &message) override { errors << message; }
    QStringList errors;
};

} // namespace

// ---- The two sides, run only as child processes ----

class SharingSide : public SharingFixture
{
protected:
    // The role is compared before the fixture is set up, so a skipped side builds no store or
    // session. In an ordinary run the variable is empty and matches neither role; a skip here also
    // keeps the test body from running.
    void SetUp() override
    {
        if (qEnvironmentVariable(kRoleVariable) != role())
            GTEST_SKIP() << "run by SharingProcesses as its own process";
        SharingFixture::SetUp();
    }
    virtual QString role() const = 0;
};

class SharingSender : public SharingSide
{
protected:
    QString role() const override { return QStringLiteral("sender"); }
};

class SharingReceiver : public SharingSide
{
protected:
    QString role() const override { return QStringLiteral("receiver"); }
};

TEST_F(SharingSender, ShowsItsCodeAndOffersANotebook)
{
    // A second document, in no notebook, for the receiver to fetch by its identity.
    const QString loose = QDir(m_documents).filePath(QStringLiteral("ltnews20.pdf"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"), loose));
    // The identity is computed from the copied file and used twice: for the Book record here and,
    // through sender.json, as the key the receiver asks for.
    const QString looseIdentity = QlDocIdentity::BookMd5FromPath(loose);
    auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
    book->setIdentity(looseIdentity);
    book->setFile(QStringLiteral("ltnews20.pdf"));
    book->setPath(QString());
    ASSERT_TRUE(mainContext()->save().ok());

    m_session->setDeviceName(QStringLiteral("sender"));
    QlTopic *topic = tool()->getTopicFromId(dbtest::topicA);
    ASSERT_NE(topic, nullptr);
    // This file is the receiver's signal to start, so it is written after the loose document's
    // record is saved and the pairing address can be read.
    writeJson(QStringLiteral("sender.json"),
              {{"pairing", m_session->pairingUrl()},
               {"title", topic->title()},
               {"notes", int(tool()->getTopicNotes(dbtest::topicA).size())},
               {"booklist", topic->booklist()},
               {"document", m_pdfIdentity},
               {"loose", looseIdentity},
               {"fingerprint", m_session->identity().fingerprint()}});

    // The receiver's deliberate wrong attempt falls within this wait, and it must not count as a
    // connection.
    ASSERT_TRUE(waitFor([&] { return m_session->bonjourConnected(); }, 60000)) << "nobody paired";
    writeJson(QStringLiteral("sender-paired.json"), {{"peer", m_session->friendBonjourName()},
                                                     {"peerFingerprint", m_session->peerFingerprint()}});
    ASSERT_TRUE(m_session->sendNotebooks({dbtest::topicA}, QStringLiteral("Sending 1 notebooks")));
    // Served until the receiver has what it came for and hangs up.
    EXPECT_TRUE(waitFor([&] { return !m_session->bonjourConnected(); }, 90000));
}

TEST_F(SharingReceiver, PairsWithTheCodeAndTakesWhatIsOffered)
{
    // The fixture's own notebooks stand for the sender's: this side starts from an empty store.
    const QString root = m_folders.filePath(QStringLiteral("B"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Documents")));
    std::shared_ptr<store::Store> storeB = dbtest::openNotebookStore(root + QStringLiteral("/Corvanelles.sqlite"));
    ASSERT_TRUE(storeB);
    auto ctx = store::Context::create(storeB);
    ASSERT_TRUE(ctx.ok());
    std::shared_ptr<store::Context> contextB = std::move(ctx.value());
    std::shared_ptr<QlModelTool> toolB = QlModelTool::sharedInstanceWith(contextB.get());
    // Drops the session the fixture made, leaving the one below as this process's side of the
    // exchange.
    m_session.reset();
    SharingSession receiver;
    receiver.setLibrary(libraryOf(toolB.get(), root));
    receiver.setPorts(0, 0);
    receiver.setGraceMs(0);
    receiver.setDeviceName(QStringLiteral("receiver"));
    AcceptingPrompts prompts;
    // Set before any connection, so an offer arriving straight after pairing finds its answers
    // ready.
    receiver.transfer()->setPrompts(&prompts);
    ASSERT_TRUE(receiver.turnOn(QHostAddress(QHostAddress::LocalHost)));

    const QString senderFile = QDir(exchangeFolder()).filePath(QStringLiteral("sender.json"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(senderFile); }, 60000));
    const QJsonObject sender = readJson(senderFile);

    // A wrong code is refused; the one shown pairs.
    QUrl wrong(sender.value("pairing").toString());
    // setQuery replaces the whole query and leaves scheme, host and port alone, so this attempt
    // reaches the same sender and differs just in its code.
    wrong.setQuery(QStringLiteral("t=") + QString(32, QLatin1Char('0')));
    // The spy exists before the attempt, so a failure signalled during connectToPeer is counted
    // too.
    QSignalSpy failed(&receiver, &SharingSession::pairingFailed);
    receiver.connectToPeer(wrong.toString());
    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }, 20000));
    EXPECT_FALSE(receiver.bonjourConnected());

    // Both spies must be in place before the real pairing, because the sender makes its offer as
    // soon as it sees the connection. The finished count marks progress: 1 after the notebook, 2
    // after the single document.
    QSignalSpy finished(receiver.transfer(), &NotebookTransfer::finished);
    QSignalSpy documents(receiver.transfer(), &NotebookTransfer::documentReceived);
    receiver.connectToPeer(sender.value("pairing").toString());
    ASSERT_TRUE(waitFor([&] { return receiver.bonjourConnected(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 60000)) << "the offer never arrived";

    // Then one document by its identity, as a cover on the sender's home page asks.
    const QString loose = sender.value("loose").toString();
    ASSERT_TRUE(receiver.transfer()->fetchDocument(loose));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }, 60000));

    QJsonObject got;
    // If the notebook didn't arrive, the keys stay out and the parent's comparisons of title and
    // note count fail.
    if (QlTopic *copy = toolB->getTopicFromId(dbtest::topicA)) {
        got.insert("title", copy->title());
        got.insert("booklist", copy->booklist());
        got.insert("notes", int(toolB->getTopicNotes(dbtest::topicA).size()));
    }
    QJsonObject files;
    for (const QList<QVariant> &d : std::as_const(documents)) {
        const QString path = d.at(0).toString();
        // The identity is computed anew from the received file, which shows that the content kept
        // it. The folder is stored as the value so the parent can check where the file landed.
        files.insert(QlDocIdentity::BookMd5FromPath(path), QFileInfo(path).absolutePath());
    }
    got.insert("documents", files);
    got.insert("documentsFolder", QFileInfo(root + QStringLiteral("/Documents")).absoluteFilePath());
    // Read while the link is still up, before the hang-up below.
    got.insert("peerFingerprint", receiver.peerFingerprint());
    got.insert("errors", QJsonValue::fromVariant(prompts.errors));
    writeJson(QStringLiteral("receiver.json"), got);
    // The sender's last wait ends when the connection drops, so this step lets the other process
    // finish.
    receiver.setupForNewGame();
    waitFor([&] { return !receiver.bonjourConnected(); }, 5000);
}

// ---- The test that runs them ----

TEST(SharingProcesses, APairedReceiverGetsTheNotebookAndTheDocument)
{
    // Keeps a child process from starting children of its own.
    if (!qEnvironmentVariable(kRoleVariable).isEmpty())
        GTEST_SKIP() << "a child process";
    QTemporaryDir exchange;
    ASSERT_TRUE(exchange.isValid());
    const auto start = [&](const QString &role, const QString &test) {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kRoleVariable), role);
        env.insert(QString::fromLatin1(kFolderVariable), exchange.path());
        return testsupport::startTestProgram(test, env, exchange.filePath(role + QStringLiteral(".log")));
    };
    // The two can start in either order, since the receiver waits for sender.json to appear.
    std::unique_ptr<QProcess> sender = start(QStringLiteral("sender"), QStringLiteral("SharingSender.*"));
    std::unique_ptr<QProcess> receiver = start(QStringLiteral("receiver"), QStringLiteral("SharingReceiver.*"));
    ASSERT_TRUE(sender->waitForStarted(10000));
    ASSERT_TRUE(receiver->waitForStarted(10000));
    // The receiver is awaited first because the sender serves until the receiver hangs up; after
    // that the sender needs just a short time.
    const bool receiverDone = receiver->waitForFinished(150000);
    const bool senderDone = sender->waitForFinished(30000);
    const auto log = [&](const char *role) {
        QFile f(exchange.filePath(QString::fromLatin1(role) + QStringLiteral(".log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    // Both logs are printed, as a side that hangs may be waiting for a failure in the other.
    ASSERT_TRUE(receiverDone && senderDone) << log("sender") << log("receiver");
    EXPECT_EQ(receiver->exitCode(), 0) << log("receiver");
    EXPECT_EQ(sender->exitCode(), 0) << log("sender");

    const QJsonObject a = readJson(exchange.filePath(QStringLiteral("sender.json")));
    const QJsonObject paired = readJson(exchange.filePath(QStringLiteral("sender-paired.json")));
    const QJsonObject b = readJson(exchange.filePath(QStringLiteral("receiver.json")));
    // Without these checks two missing files would compare equal, empty string to empty string and
    // 0 to 0.
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty()) << log("receiver");
    // The notebook as the sender holds it.
    EXPECT_EQ(b.value("title").toString(), a.value("title").toString());
    EXPECT_EQ(b.value("booklist").toString(), a.value("booklist").toString());
    EXPECT_EQ(b.value("notes").toInt(), a.value("notes").toInt());
    // Guards the comparison above against passing with 0 notes on both sides.
    EXPECT_GT(a.value("notes").toInt(), 0);
    // Both documents came over, into the receiver's documents folder, keeping their identities.
    const QJsonObject docs = b.value("documents").toObject();
    for (const char *key : {"document", "loose"}) {
        const QString identity = a.value(key).toString();
        bool found = false;
        // The keys are compared through isEqualToMd5 instead of being looked up by exact text, so
        // the whole object is walked for each wanted identity.
        for (auto it = docs.begin(); it != docs.end(); ++it)
            if (QlDocIdentity::isEqualToMd5(it.key(), identity)) {
                found = true;
                EXPECT_EQ(it.value().toString(), b.value("documentsFolder").toString());
            }
        EXPECT_TRUE(found) << key;
    }
    // Each side pinned the certificate the other shows as its own.
    EXPECT_EQ(b.value("peerFingerprint").toString(), a.value("fingerprint").toString());
    EXPECT_EQ(paired.value("peer").toString(), QStringLiteral("receiver"));
    EXPECT_TRUE(b.value("errors").toArray().isEmpty());
}
