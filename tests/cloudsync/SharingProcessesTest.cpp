// SPDX-License-Identifier: AGPL-3.0-or-later
// A shared notebook between two processes of this program, each a device with its own home,
// store and engine, on one real server: the owner shares, the participant accepts the link,
// each edits and each sees the other's edits. The processes are this program run again with
// one test selected and its role in the environment; they say what they saw in files the
// parent compares.
#include "CloudDevices.h"

#include <cloudsync/NotebookSharing.h>
#include <platform/cloud/CouchClient.h>

#include <ChildProcess.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

using namespace clouddevices;

namespace {

// A parent test starts this program twice, as owner and as participant, and compares the JSON
// reports the two leave behind. Each child takes its role, server and account names from the
// environment and runs one scripted test; in a run without a role those tests skip themselves. The
// sides take turns through files in a shared folder: owner-shared, participant-edited,
// owner-edited, participant-done. A file is written only after the share or upload it announces
// has succeeded, so its appearance hands over the turn.
const char kRoleVariable[] = "CORVANELLE_CLOUD_ROLE";
const char kFolderVariable[] = "CORVANELLE_CLOUD_FOLDER";
const char kServerVariable[] = "CORVANELLE_CLOUD_SERVER";
// Both children get both names: the owner needs the participant's to invite it, and the
// participant needs the owner's to work out the owner's database name.
const char kOwnerVariable[] = "CORVANELLE_CLOUD_OWNER";
const char kParticipantVariable[] = "CORVANELLE_CLOUD_PARTICIPANT";

// The same notebook on both sides. Its notes are X1-a, made by the owner and edited by both, X1-p,
// added by the participant, and X1-o, added by the owner.
const QString kNotebook = QStringLiteral("X1");

// Works only in a child, where the folder variable is set; the parent builds its paths from its
// own temporary folder.
QString exchangePath(const QString &name)
{
    return QDir(qEnvironmentVariable(kFolderVariable)).filePath(name);
}

void writeExchange(const QString &name, const QJsonObject &o)
{
    // QSaveFile puts the file under its final name only at commit. The other process polls for
    // that name, so it cannot read half-written JSON. A failed write is silent here and shows up
    // as the other side's timeout.
    QSaveFile f(exchangePath(name));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson());
        f.commit();
    }
}

QJsonObject readJsonFile(const QString &path)
{
    QFile f(path);
    // A missing file and one that is not a JSON object both give an empty object, which callers
    // test for with isEmpty().
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Waits for the other process's file.
QJsonObject awaitExchange(const QString &name, int ms)
{
    // The result of the wait is not needed: after a timeout there is no file, and the read below
    // gives an empty object.
    waitFor([&] { return QFile::exists(exchangePath(name)); }, ms);
    return readJsonFile(exchangePath(name));
}

// One side: a device of the account the environment names, on the parent's server.
class CloudSharingSide : public CloudDevicesTest
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running. In an ordinary run the variable is
        // empty and matches neither role.
        if (qEnvironmentVariable(kRoleVariable) != role())
            GTEST_SKIP() << "run by CloudSharingProcesses as its own process";
        m_server = QUrl(qEnvironmentVariable(kServerVariable));
        // `user` and `db` name the owner and the owner's private database on both sides; only the
        // device's account depends on the role.
        user = qEnvironmentVariable(kOwnerVariable);
        db = cloud::CouchClient::privateDatabaseName(user);
        QlModelTool::registerWithModel();
        a.account = qEnvironmentVariable(role() == QLatin1String("owner") ? kOwnerVariable : kParticipantVariable);
    }
    virtual QString role() const = 0;
    QUrl serverAddress() const override { return m_server; }

    int fetchShared(Device &dev)
    {
        // The answer is held by a shared pointer because the callback may come after the 60
        // seconds are over, when this function has returned. In that case the result is -1.
        auto answer = std::make_shared<Answer<int>>();
        dev.engine->performBlock([&dev, answer] {
            dev.ops->fetchSharedChanges(*dev.engine, FetchNoData, [answer](int r) { answer->set(r); });
        });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 60000));
        dev.main->reset();
        return answer->has() ? answer->get() : -1;
    }
    // Fetches the shared changes until `done` holds (the other side's upload may still be on
    // its way when its file appears).
    bool fetchUntil(const std::function<bool()> &done)
    {
        // Always fetches at least once before asking `done`. Twenty rounds with a quarter-second
        // pause after each miss allow about 5 seconds on top of the time the fetches take.
        for (int i = 0; i < 20; ++i) {
            fetchShared(a);
            if (done())
                return true;
            // A condition that never holds turns waitFor into a plain pause.
            waitFor([] { return false; }, 250);
        }
        return false;
    }
    // Changes the note in the main context only; the caller has to save and upload. The date is
    // set ahead so that the order of the edits is clear: the participant writes 5 seconds ahead,
    // the owner answers later and 10 ahead, so the answer has the later date even if both happen
    // within one second. A missing note ends only this helper, not the test that called it.
    void edit(const QString &noteId, const QString &text, int secondsAhead)
    {
        store::Record *n = find(a, QStringLiteral("BookNote"), QStringLiteral("noteid"), noteId);
        ASSERT_NE(n, nullptr) << noteId.toStdString();
        n->setValueForKey(QStringLiteral("highlight_text"), text);
        n->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(secondsAhead));
    }
    QJsonObject contentsJson()
    {
        QJsonObject out;
        const QMap<QString, QString> c = contents(a, kNotebook);
        for (auto it = c.cbegin(); it != c.cend(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
    // Turns a call with a callback into one that returns its outcome. After 90 seconds without an
    // answer it records a failure and returns Failed with "timeout", so the caller's own check on
    // the outcome stops the test. The callback writes to a local, so it must not come later than
    // that.
    std::pair<NotebookSharing::Outcome, QString> wait(const std::function<void(NotebookSharing::Done)> &call)
    {
        std::optional<std::pair<NotebookSharing::Outcome, QString>> out;
        call([&out](NotebookSharing::Outcome o, const QString &m) { out = std::pair{o, m}; });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 90000));
        return out.value_or(std::pair{NotebookSharing::Outcome::Failed, QStringLiteral("timeout")});
    }

    QUrl m_server;
};

// Each role has a fixture of its own so that the parent can select one side by name, as in
// "CloudSharingOwner.*".
class CloudSharingOwner : public CloudSharingSide
{
protected:
    QString role() const override { return QStringLiteral("owner"); }
};

class CloudSharingParticipant : public CloudSharingSide
{
protected:
    QString role() const override { return QStringLiteral("participant"); }
};

} // namespace

TEST_F(CloudSharingOwner, SharesTheNotebookAndAnswersTheParticipantsEdit)
{
    start(a);
    topic(a, kNotebook, QStringLiteral("Across processes"));
    note(a, kNotebook, QStringLiteral("X1-a"), QStringLiteral("owner: first"));
    ASSERT_TRUE(a.main->save());
    // A true result from upload() counts as a failure. The notebook goes up before it is shared.
    ASSERT_FALSE(upload(a, kNotebook));
    NotebookSharing owner(a.engine.get());
    const auto saved = wait([&](NotebookSharing::Done done) {
        owner.saveShare(kNotebook, {{qEnvironmentVariable(kParticipantVariable), false}}, done);
    });
    ASSERT_EQ(saved.first, NotebookSharing::Outcome::Saved) << saved.second.toStdString();
    const QString shareDb = NotebookSharing::shareDatabaseName(user, kNotebook);
    // The link is handed over only once the share is saved, so the participant cannot try to
    // accept it too early.
    writeExchange(QStringLiteral("owner-shared.json"), {{"link", owner.shareLink(shareDb).toString()}});

    // The participant's edit and its own note reach this device.
    ASSERT_FALSE(awaitExchange(QStringLiteral("participant-edited.json"), 150000).isEmpty()) << "the participant never edited";
    // Both changes have to be there after the same fetch; the edited note alone is not enough.
    const bool seen = fetchUntil([&] {
        return noteText(a, QStringLiteral("X1-a")) == QLatin1String("participant: edited")
            && noteText(a, QStringLiteral("X1-p")) == QLatin1String("participant: new");
    });
    // Taken before the owner answers, because edit() below replaces the text of X1-a that
    // "sawEdit" has to show. The conflict list is from this moment too.
    QJsonObject report{{"sawEdit", noteText(a, QStringLiteral("X1-a"))}, {"sawNew", noteText(a, QStringLiteral("X1-p"))},
                       {"conflicted", a.engine->conflictedTopics().join(QLatin1Char(','))}};
    ASSERT_TRUE(seen) << noteText(a, QStringLiteral("X1-a")).toStdString();

    // The owner answers on the same note and adds one.
    edit(QStringLiteral("X1-a"), QStringLiteral("owner: answered"), 10);
    note(a, kNotebook, QStringLiteral("X1-o"), QStringLiteral("owner: new"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, kNotebook));
    // Read after the owner's last change and upload. The owner fetches nothing more, so this is
    // its final state.
    report.insert("contents", contentsJson());
    writeExchange(QStringLiteral("owner-edited.json"), report);
    // Kept running until the participant has fetched, so the parent reads a settled server.
    awaitExchange(QStringLiteral("participant-done.json"), 150000);
}

TEST_F(CloudSharingParticipant, AcceptsTheLinkEditsAndSeesTheOwnersAnswer)
{
    start(a);
    const QJsonObject shared = awaitExchange(QStringLiteral("owner-shared.json"), 150000);
    ASSERT_FALSE(shared.isEmpty()) << "the owner never shared";
    NotebookSharing joiner(a.engine.get());
    const auto joined = wait([&](NotebookSharing::Done done) {
        joiner.acceptShareURL(QUrl(shared.value("link").toString()), done);
    });
    ASSERT_EQ(joined.first, NotebookSharing::Outcome::Saved) << joined.second.toStdString();
    // Accepting the link is not taken as having the notes: they are fetched until the owner's
    // first text is here, since edit() needs X1-a to exist.
    ASSERT_TRUE(fetchUntil([&] { return noteText(a, QStringLiteral("X1-a")) == QLatin1String("owner: first"); }));
    QJsonObject report{{"sawFirst", noteText(a, QStringLiteral("X1-a"))}};

    edit(QStringLiteral("X1-a"), QStringLiteral("participant: edited"), 5);
    note(a, kNotebook, QStringLiteral("X1-p"), QStringLiteral("participant: new"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, kNotebook));
    // Only the file's existence and a non-empty object matter to the owner; the texts it reads
    // come through the server.
    writeExchange(QStringLiteral("participant-edited.json"), {{"done", true}});

    ASSERT_FALSE(awaitExchange(QStringLiteral("owner-edited.json"), 150000).isEmpty()) << "the owner never answered";
    // Kept in a variable and checked at the very end, so that a miss still produces a report.
    const bool seen = fetchUntil([&] {
        return noteText(a, QStringLiteral("X1-a")) == QLatin1String("owner: answered")
            && noteText(a, QStringLiteral("X1-o")) == QLatin1String("owner: new");
    });
    report.insert("sawAnswer", noteText(a, QStringLiteral("X1-a")));
    report.insert("sawNew", noteText(a, QStringLiteral("X1-o")));
    report.insert("conflicted", a.engine->conflictedTopics().join(QLatin1Char(',')));
    report.insert("contents", contentsJson());
    // The people of the share, as the study board here would list them.
    std::optional<QList<QVariantMap>> people;
    // A separate flag, because the callback may also deliver no list at all, which would look the
    // same as no callback yet.
    bool answered = false;
    a.engine->fetchShareParticipants(kNotebook, [&](const std::optional<QList<QVariantMap>> &p) {
        people = p;
        answered = true;
    });
    // A timeout is not checked here. The list of people then stays empty, and the parent's
    // comparison of participants fails.
    waitFor([&] { return answered; }, 20000);
    QStringList ids;
    for (const QVariantMap &p : people.value_or(QList<QVariantMap>()))
        ids << p.value(QStringLiteral("id")).toString();
    // Sorted because the parent compares one joined string and the order of the people does not
    // matter.
    ids.sort();
    report.insert("participants", ids.join(QLatin1Char(',')));
    writeExchange(QStringLiteral("participant-done.json"), report);
    // Comes after the report is written: the owner waits for that file for up to 150 seconds, and
    // the parent needs the texts to say what differed.
    EXPECT_TRUE(seen);
}

// ---- The test that runs them ----

TEST(CloudSharingProcesses, EditsOnBothSidesOfAShareReachTheOther)
{
    // Keeps a child from starting children of its own should this test be selected there.
    if (!qEnvironmentVariable(kRoleVariable).isEmpty())
        GTEST_SKIP() << "a child process";
    QString why;
    SyncTestServer *server = SyncTestServer::shared(&why);
    if (!server) {
        // Without a server the test is skipped on a developer's machine but fails where CI is set,
        // so that it cannot drop out there unnoticed.
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << why.toStdString();
        GTEST_SKIP() << why.toStdString();
    }
    const QString password = QStringLiteral("pa1r-Secret"); // the devices' fixture signs in with it
    const QString owner = SyncTestServer::uniqueName(QStringLiteral("owner"));
    const QString participant = SyncTestServer::uniqueName(QStringLiteral("friend"));
    ASSERT_TRUE(server->makeAccount(owner, password));
    ASSERT_TRUE(server->makeAccount(participant, password));
    // Sharing makes a database of its own: the owner may, the participant may not.
    QByteArray answer;
    // The body is a JSON string, hence the added quotes around the password. Dividing by 100
    // accepts every 2xx status: 201 / 100 is 2.
    ASSERT_EQ(server->admin("PUT", QStringLiteral("_config/admins/") + owner, "\"" + password.toUtf8() + "\"", &answer) / 100, 2)
        << answer.constData();

    // Declared before the two processes, so it is destroyed after them and the folder outlasts
    // their objects.
    QTemporaryDir exchange;
    ASSERT_TRUE(exchange.isValid());
    const auto run = [&](const QString &role, const QString &test) {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kRoleVariable), role);
        env.insert(QString::fromLatin1(kFolderVariable), exchange.path());
        env.insert(QString::fromLatin1(kServerVariable), server->url().toString());
        env.insert(QString::fromLatin1(kOwnerVariable), owner);
        env.insert(QString::fromLatin1(kParticipantVariable), participant);
        return testsupport::startTestProgram(test, env, exchange.filePath(role + QStringLiteral(".log")));
    };
    // Both start at once; the order of their steps comes only from the exchange files.
    std::unique_ptr<QProcess> ownerSide = run(QStringLiteral("owner"), QStringLiteral("CloudSharingOwner.*"));
    std::unique_ptr<QProcess> participantSide = run(QStringLiteral("participant"), QStringLiteral("CloudSharingParticipant.*"));
    ASSERT_TRUE(ownerSide->waitForStarted(10000));
    ASSERT_TRUE(participantSide->waitForStarted(10000));
    // The participant is waited for first because it writes the last file, and the owner ends soon
    // after seeing it, so 30 more seconds are enough. If the participant stops early, the owner
    // may still be waiting for a file when those run out; the check below then prints both logs.
    const bool participantDone = participantSide->waitForFinished(240000);
    const bool ownerDone = ownerSide->waitForFinished(30000);
    const auto log = [&](const char *role) {
        QFile f(exchange.filePath(QString::fromLatin1(role) + QStringLiteral(".log")));
        if (!f.open(QIODevice::ReadOnly))
            return std::string();
        // The end says what failed; the engine's lines before it are many.
        return f.readAll().right(6000).toStdString();
    };
    ASSERT_TRUE(participantDone && ownerDone) << log("owner") << log("participant");
    // An exit code of 0 is not enough, since a child that skipped its test also ends with 0. That
    // is why the reports must exist as well.
    EXPECT_EQ(ownerSide->exitCode(), 0) << log("owner");
    EXPECT_EQ(participantSide->exitCode(), 0) << log("participant");

    const QJsonObject ownerSaw = readJsonFile(exchange.filePath(QStringLiteral("owner-edited.json")));
    const QJsonObject participantSaw = readJsonFile(exchange.filePath(QStringLiteral("participant-done.json")));
    ASSERT_FALSE(ownerSaw.isEmpty()) << log("owner");
    ASSERT_FALSE(participantSaw.isEmpty()) << log("participant");
    // Each side saw the other's edit of the shared note and the other's new note.
    EXPECT_EQ(participantSaw.value("sawFirst").toString(), QStringLiteral("owner: first"));
    EXPECT_EQ(ownerSaw.value("sawEdit").toString(), QStringLiteral("participant: edited"));
    EXPECT_EQ(ownerSaw.value("sawNew").toString(), QStringLiteral("participant: new"));
    EXPECT_EQ(participantSaw.value("sawAnswer").toString(), QStringLiteral("owner: answered"));
    EXPECT_EQ(participantSaw.value("sawNew").toString(), QStringLiteral("owner: new"));
    EXPECT_TRUE(ownerSaw.value("conflicted").toString().isEmpty());
    EXPECT_TRUE(participantSaw.value("conflicted").toString().isEmpty());
    QStringList people{owner, participant};
    people.sort();
    // Account names are made up for each run, so the expected list is sorted the same way as the
    // participant's before joining.
    EXPECT_EQ(participantSaw.value("participants").toString(), people.join(QLatin1Char(',')));
    // And both end holding the same notes, note for note.
    const QJsonObject held = participantSaw.value("contents").toObject();
    // QJsonObject keeps its keys in order, so X1-o comes before X1-p although it was made later.
    EXPECT_EQ(held.keys(), (QStringList{QStringLiteral("X1-a"), QStringLiteral("X1-o"), QStringLiteral("X1-p")}));
    // Compares texts as well as ids: the participant's notes after its last fetch against the
    // owner's after its last upload.
    EXPECT_EQ(held, ownerSaw.value("contents").toObject());
}
