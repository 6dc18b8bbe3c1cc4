// SPDX-License-Identifier: AGPL-3.0-or-later
// Sharing notebooks on the real server with three accounts: the owner (two devices), a
// participant who may edit and one who may only read. The records move into the share
// database and back; the server refuses the read-only participant's writes; a stopped share
// leaves the participants their copies; typed links are taken only from the configured server.
#include "CloudDevices.h"

#include <cloudsync/DriveDocuments.h>
#include <cloudsync/NotebookSharing.h>
#include <cloudsync/ShareDialog.h>

#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/Archive.h>

#include <QFile>
#include <QJsonDocument>
#include <QPushButton>

using namespace clouddevices;

namespace {

// Runs NotebookSharing against a test server reached through a proxy that can inject failures, and
// judges each step by the answer to the caller, by documents read back with admin rights and by
// the records on the devices. Devices a and b come from the base fixture and use the owner's
// account; c and d are given accounts of their own. A notebook is saved and uploaded before it is
// shared. After that, private changes arrive through fetch and shared ones through fetchShared, so
// a check on a device follows the matching fetch. The callback calls are made blocking by wait,
// fetchShared and waitFor.
class NotebookSharingTest : public CloudDevicesTest
{
protected:
    // The base fixture does not know c and d, so their engines are destroyed here, while
    // everything the base tears down still exists. In a test that never started them the reset
    // does nothing.
    void TearDown() override
    {
        c.engine.reset();
        d.engine.reset();
        CloudDevicesTest::TearDown();
    }
    // The unique name keeps a run from meeting accounts left on the server by another. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    QString account(const char *stem)
    {
        const QString name = SyncTestServer::uniqueName(QString::fromLatin1(stem));
        EXPECT_TRUE(server->makeAccount(name, password));
        return name;
    }
    // Starts the fetch from a block on the device's engine and waits up to 60 seconds for its
    // result; -1 stands for no answer.
    int fetchShared(Device &dev)
    {
        // The answer is held by a shared pointer because the callback may come after the wait has
        // given up and this function has returned.
        auto answer = std::make_shared<Answer<int>>();
        dev.engine->performBlock([&dev, answer] {
            dev.ops->fetchSharedChanges(*dev.engine, FetchNoData, [answer](int r) { answer->set(r); });
        });
        EXPECT_TRUE(waitFor([&] { return answer->has(); }, 60000));
        // The main context is reset so that the lookups that follow read what the fetch stored,
        // not objects loaded before it.
        dev.main->reset();
        return answer->has() ? answer->get() : -1;
    }
    // Turns a call with a callback into a returned pair. A call that answers at once works too,
    // since the result is then set before waitFor first looks. A timeout gives Failed, but the
    // EXPECT has already failed by then, so it cannot pass for an expected failure.
    std::pair<NotebookSharing::Outcome, QString> wait(const std::function<void(NotebookSharing::Done)> &call)
    {
        std::optional<std::pair<NotebookSharing::Outcome, QString>> out;
        call([&out](NotebookSharing::Outcome o, const QString &m) { out = std::pair{o, m}; });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 90000));
        return out.value_or(std::pair{NotebookSharing::Outcome::Failed, QStringLiteral("timeout")});
    }
    QJsonObject serverDoc(const QString &database, const QString &id, int *status = nullptr)
    {
        QByteArray answer;
        // Ids may hold characters that are not allowed in a path: "S1|later" is asked for as
        // "S1%7Clater". A slash would be encoded as well, so the id stays one path segment.
        const int s = server->admin("GET", database + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(id)), {}, &answer);
        if (status)
            *status = s;
        // An answer that is not a JSON object gives an empty one, and missing keys read as empty
        // values. Tests for a document's absence therefore look at the status, not at the returned
        // object.
        return QJsonDocument::fromJson(answer).object();
    }
    // The reset comes first so that the values checked are those in the store. The result is null
    // when the device has no such notebook.
    store::Record *topicOf(Device &dev, const QString &id)
    {
        dev.main->reset();
        return find(dev, QStringLiteral("Topic"), QStringLiteral("topicid"), id);
    }

    // A test sets the account of these devices before it calls start on them.
    Device c;
    Device d;
};

TEST(NotebookSharingLinks, OnlyShareDocumentsOfTheConfiguredServerAreTaken)
{
    // The configured server has a path of its own, so a link must match that as well as the
    // origin: /couch/share-0a1b/Share is taken, /other/share-0a1b/Share is not.
    const QUrl server(QStringLiteral("https://sync.example.org/couch/"));
    // The first two links name the same origin, since host names ignore case and 443 is the
    // default port of https. Each of the others departs from an acceptable link in one respect, so
    // a check that is dropped shows up as its own failing case.
    const struct { const char *link; bool taken; } cases[] = {
        {"https://sync.example.org/couch/share-0a1b/Share", true},
        {"https://SYNC.example.org:443/couch/share-0a1b/Share", true},
        {"http://sync.example.org/couch/share-0a1b/Share", false},        // plain http off loopback
        {"https://evil.example.org/couch/share-0a1b/Share", false},       // another origin
        {"https://sync.example.org:8443/couch/share-0a1b/Share", false},  // another port
        {"https://me:pw@sync.example.org/couch/share-0a1b/Share", false}, // credentials in the link
        {"https://sync.example.org/couch/userdb-61/Share", false},        // not a share database
        {"https://sync.example.org/couch/share-0a1b/Topic", false},
        {"https://sync.example.org/other/share-0a1b/Share", false},
        {"https://sync.example.org/couch/share-0a1b/Share/../x", false},
        {"not a link", false},
    };
    for (const auto &c : cases) {
        const auto db = NotebookSharing::databaseFromLink(QUrl(QString::fromLatin1(c.link)), server);
        EXPECT_EQ(db.has_value(), c.taken) << c.link;
        // The result is the bare database name, without the server's path. It is read only when
        // present, so a wrongly refused link is reported and the remaining cases still run.
        if (db) {
            EXPECT_EQ(*db, QStringLiteral("share-0a1b"));
        }
    }
    // Plain http only to loopback.
    EXPECT_TRUE(NotebookSharing::databaseFromLink(QUrl(QStringLiteral("http://127.0.0.1:5984/share-0a1b/Share")),
                                                  QUrl(QStringLiteral("http://127.0.0.1:5984/"))));
    // The owner's name is part of what the database name is made from: two owners with a notebook
    // of the same id must not end up in one database.
    EXPECT_NE(NotebookSharing::shareDatabaseName(QStringLiteral("ann"), QStringLiteral("T")),
              NotebookSharing::shareDatabaseName(QStringLiteral("bob"), QStringLiteral("T")));
}

// With no sync account a user who joins or shares a notebook is told so once: by the
// account warning while cloud sync is on, else by the refusal's own message.
TEST(NotebookSharingWithoutAccount, JoiningOrSharingSaysOnceThatTheAccountIsMissing)
{
    const struct
    {
        const char *name;
        bool cloudSyncOn;
        bool warned; // the account warning is the one message
    } cases[] = {{"cloud sync on", true, true}, {"cloud sync off", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceWithoutAccount device(c.cloudSyncOn);
        ASSERT_TRUE(device.engine);
        QList<AlertRequest> &alerts = device.alerts;
        NotebookSharing sharing(device.engine.get());
        const QUrl link(QStringLiteral("https://sync.example.org/share-0a1b/Share"));
        const std::function<void(NotebookSharing::Done)> calls[] = {
            [&](NotebookSharing::Done done) { sharing.acceptShareURL(link, done); },
            [&](NotebookSharing::Done done) { sharing.saveShare(QStringLiteral("N1"), {}, done); },
            [&](NotebookSharing::Done done) {
                // checkShareable answers with a third argument, dropped here so that the three
                // calls fit the same loop.
                sharing.checkShareable(QStringLiteral("N1"), [done](NotebookSharing::Outcome o, const QString &m,
                                                                      const QString &) { done(o, m); });
            },
        };
        for (const auto &call : calls) {
            // Each call is counted by itself: with cloud sync on, the second and third call must
            // raise the warning again and cannot pass on the alert of the first.
            alerts.clear();
            std::optional<std::pair<NotebookSharing::Outcome, QString>> out;
            // Starts at -1 so that the check for 0 below holds only if the callback really ran.
            qsizetype alertsBeforeAnswer = -1;
            call([&](NotebookSharing::Outcome o, const QString &m) {
                out = std::pair{o, m};
                // The count is taken inside the callback, because an alert may arrive between the
                // answer and the end of the wait.
                alertsBeforeAnswer = alerts.size();
            });
            ASSERT_TRUE(waitFor([&] { return out.has_value(); }, 20000));
            EXPECT_EQ(out->first, NotebookSharing::Outcome::Failed);
            // The caller's wait display goes before the warning comes over it.
            EXPECT_EQ(alertsBeforeAnswer, 0);
            if (c.warned) {
                ASSERT_TRUE(waitFor([&] { return !alerts.isEmpty(); }, 20000));
                EXPECT_EQ(alerts.first().title, QStringLiteral("You're not signed into iCloud."));
                // The warning has told the user already, so the answer carries no text that the
                // caller would show as a second message.
                EXPECT_TRUE(out->second.isEmpty()) << "a second message: " << out->second.toStdString();
            } else {
                EXPECT_EQ(out->second, QStringLiteral("Sign in to the sync server first."));
            }
            // A second alert could still be on its way. The empty block waits for the work queued
            // on the engine, and processEvents delivers what that work posted to this thread; only
            // then is the count final.
            device.engine->performBlockAndWait([] {});
            QCoreApplication::processEvents();
            EXPECT_EQ(alerts.size(), c.warned ? 1 : 0);
        }
    }
}

TEST_F(NotebookSharingTest, ShareEditReadOnlyRefusedAndStopKeepsTheCopies)
{
    // The owner may create databases; the participants may not.
    QByteArray why;
    // The server takes the new admin's password as a JSON string, hence the added quotes. Dividing
    // by 100 accepts any 2xx status.
    ASSERT_EQ(server->admin("PUT", QStringLiteral("_config/admins/") + user, "\"" + password.toUtf8() + "\"", &why) / 100, 2)
        << why.constData();
    c.account = account("edit");
    d.account = account("read");
    start(a);
    topic(a, QStringLiteral("S1"), QStringLiteral("Shared course"));
    note(a, QStringLiteral("S1"), QStringLiteral("S1-a"), QStringLiteral("first"));
    note(a, QStringLiteral("S1"), QStringLiteral("S1-b"), QStringLiteral("second"));
    topic(a, QStringLiteral("E1"), QStringLiteral("Empty"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("S1")));
    ASSERT_FALSE(upload(a, QStringLiteral("E1")));
    // The other device gets the notebook before it is shared, so that the move later has local
    // copies it could wrongly delete.
    start(b);
    fetch(b);
    ASSERT_EQ(noteText(b, QStringLiteral("S1-a")), QStringLiteral("first"));

    NotebookSharing owner(a.engine.get());
    // An empty notebook is not shared.
    auto empty = wait([&](NotebookSharing::Done done) { owner.saveShare(QStringLiteral("E1"), {}, done); });
    // The refusal must give its reason; E1 was uploaded like S1, so only its lack of notes sets it
    // apart.
    EXPECT_EQ(empty.first, NotebookSharing::Outcome::Failed);
    EXPECT_EQ(empty.second, QStringLiteral("Can not share an empty notebook"));

    // A document of the notebook, and a drive that has it (the drive's own calls are tested
    // with the drive).
    const QString lecture = a.dir.filePath(QStringLiteral("lecture.pdf"));
    {
        QFile f(lecture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 a lecture");
    }
    auto *book = dynamic_cast<QlBook *>(a.main->insertNewObject(QStringLiteral("Book")));
    // The identity is computed from the file's content, so the file has to be written and closed
    // before this line.
    book->setIdentity(QlDocIdentity::BookMd5FromPath(lecture));
    book->setPath(QStringLiteral("Course"));
    book->setFile(QStringLiteral("Lecture: one.pdf"));
    ASSERT_TRUE(a.main->save());
    const QString md5 = book->md5real();
    // In the drive the colon of the file name is written as "(-c-)": folder "Course" and file
    // "Lecture: one.pdf" give this name. The share document must still carry the real name with
    // its colon, which is checked further down.
    const QString driveName = QStringLiteral("Course/Lecture(-c-) one.pdf");
    QStringList placed;
    // Stands in for the drive: only driveName counts as uploaded, publishing answers at once with
    // a fixed link and expiry, and placeAll just notes the notebook ids it is given. The times are
    // cut to 10 and 50 ms so that the waits below are not spent on them.
    NotebookSharing::DocumentLinks links;
    links.uploaded = [driveName](const QString &name) -> std::optional<bool> { return name == driveName; };
    links.publish = [](const QString &, std::function<void(const QUrl &, const QDateTime &, bool)> done) {
        done(QUrl(QStringLiteral("https://drive.example.org/s/Lecture")), QDateTime(QDate(2027, 1, 31), QTime(0, 0), Qt::UTC), true);
    };
    links.placeAll = [&placed](const QString &topicId) { placed << topicId; };
    links.firstCheckMs = 10;
    links.againMs = 50;
    owner.setDocumentLinks(links);

    // The flag beside each account means read-only: c may write, d may not.
    auto saved = wait([&](NotebookSharing::Done done) {
        owner.saveShare(QStringLiteral("S1"), {{c.account, false}, {d.account, true}}, done);
    });
    ASSERT_EQ(saved.first, NotebookSharing::Outcome::Saved) << saved.second.toStdString();
    const QString shareDb = NotebookSharing::shareDatabaseName(user, QStringLiteral("S1"));
    EXPECT_TRUE(owner.isTopicShare(QStringLiteral("S1")));
    std::optional<bool> sharedAnswer;
    // The form with a callback must agree with the one that answers directly.
    owner.isTopicShare(QStringLiteral("S1"), [&sharedAnswer](bool s) { sharedAnswer = s; });
    ASSERT_TRUE(waitFor([&] { return sharedAnswer.has_value(); }, 10000));
    EXPECT_TRUE(*sharedAnswer);
    // Moved: in the share database, no longer in the private one.
    int status = 0;
    serverDoc(db, QStringLiteral("S1"), &status);
    EXPECT_EQ(status, 404);
    serverDoc(db, QStringLiteral("S1-a"), &status);
    EXPECT_EQ(status, 404);
    // The move keeps the creator: the copy in the share database still names the owner.
    EXPECT_EQ(serverDoc(shareDb, QStringLiteral("S1-a")).value(QLatin1String("creator")).toString(), user);
    // A saved share places the notebook's documents; once one is in the drive its link is
    // written into the share; one still uploading waits; one of a notebook not here goes.
    ASSERT_TRUE(waitFor([&] { return !placed.isEmpty(); }, 10000));
    EXPECT_EQ(placed, QStringList{QStringLiteral("S1")});
    auto entry = [](const QString &name) { return QVariantMap{{QStringLiteral("docName"), name}}; };
    // The keys are notebook id, bar, document hash. Of the four, the first is in the drive and
    // gets its link; "later" is not uploaded and stays; GONE names a notebook this device lacks
    // and is dropped without a document; "nobar" has no bar to split at and is left as it is.
    const QVariantMap pending{{QStringLiteral("S1|") + md5, entry(driveName)},
                              {QStringLiteral("S1|later"), entry(QStringLiteral("Course/later.pdf"))},
                              {QStringLiteral("GONE|") + md5, entry(driveName)},
                              {QStringLiteral("nobar"), entry(QStringLiteral("x.pdf"))}};
    a.defaults->setObjectForKey(Archive::encode(pending), DriveDocuments::PendingShareKey);
    owner.startCheckPendingShare();
    const QString linkId = QStringLiteral("S1|") + md5;
    // The link document has the pending entry's key as its id. Waiting for "fields" tells it from
    // the server's error answer, which is a JSON object too.
    ASSERT_TRUE(waitFor([&] { return serverDoc(shareDb, linkId).contains(QLatin1String("fields")); }, 20000));
    const QJsonObject link = serverDoc(shareDb, linkId).value(QLatin1String("fields")).toObject();
    EXPECT_EQ(link.value(QLatin1String("url")).toString(), QStringLiteral("https://drive.example.org/s/Lecture"));
    EXPECT_EQ(link.value(QLatin1String("filename")).toString(), QStringLiteral("Course/Lecture: one.pdf"));
    serverDoc(shareDb, QStringLiteral("GONE|") + md5, &status);
    EXPECT_EQ(status, 404);
    const Result<QVariant> left = Archive::decode(a.defaults->dataForKey(DriveDocuments::PendingShareKey));
    ASSERT_TRUE(left);
    // The keys of a map come sorted, and capitals sort before small letters, so "S1|later"
    // precedes "nobar".
    EXPECT_EQ(left->toMap().keys(), (QStringList{QStringLiteral("S1|later"), QStringLiteral("nobar")}));
    const QJsonObject security = serverDoc(shareDb, QStringLiteral("_security"));
    // Three names: the owner and the two participants.
    EXPECT_EQ(security.value(QLatin1String("members")).toObject().value(QLatin1String("names")).toArray().size(), 3);

    // The owner's other device follows, losing nothing.
    fetch(b);
    fetchShared(b);
    EXPECT_EQ(noteText(b, QStringLiteral("S1-a")), QStringLiteral("first"));
    EXPECT_EQ(noteText(b, QStringLiteral("S1-b")), QStringLiteral("second"));

    // The participant who may edit accepts the link and edits; the owner's devices get it.
    start(c);
    NotebookSharing editor(c.engine.get());
    auto joined = wait([&](NotebookSharing::Done done) { editor.acceptShareURL(owner.shareLink(shareDb), done); });
    ASSERT_EQ(joined.first, NotebookSharing::Outcome::Saved) << joined.second.toStdString();
    fetchShared(c);
    ASSERT_EQ(noteText(c, QStringLiteral("S1-a")), QStringLiteral("first"));
    // On a participant's device the notebook's forumid starts with the share database's name and a
    // colon. When the share is stopped the field is emptied, which is checked at the end.
    EXPECT_TRUE(topicOf(c, QStringLiteral("S1"))->valueForKey(QStringLiteral("forumid")).toString().startsWith(shareDb + QLatin1Char(':')));
    EXPECT_TRUE(editor.isTopicShare(QStringLiteral("S1"))) << "shared with the participant";
    // A shared notebook is not shared again.
    auto again = wait([&](NotebookSharing::Done done) { editor.saveShare(QStringLiteral("S1"), {}, done); });
    // Refused, not Failed: the participant's notebook is shared already, so asking again is told
    // apart from a sharing that went wrong.
    EXPECT_EQ(again.first, NotebookSharing::Outcome::Refused);
    store::Record *edited = find(c, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("S1-a"));
    edited->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("first, edited by the participant"));
    // Five seconds ahead, the edit is dated later than the note itself even when the whole test
    // runs within one second.
    edited->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(5));
    note(c, QStringLiteral("S1"), QStringLiteral("S1-c"), QStringLiteral("the participant's own"));
    ASSERT_TRUE(c.main->save());
    ASSERT_FALSE(upload(c, QStringLiteral("S1")));
    // A note made by the participant bears the participant's account as creator, although it lies
    // in the owner's share.
    EXPECT_EQ(serverDoc(shareDb, QStringLiteral("S1-c")).value(QLatin1String("creator")).toString(), c.account);
    fetchShared(a);
    fetchShared(b);
    // Both sides have touched S1 by now, yet the owner's engine must take the participant's edit
    // as a plain change and not as a conflict.
    EXPECT_TRUE(a.engine->conflictedTopics().isEmpty()) << a.engine->conflictedTopics().join(',').toStdString();
    EXPECT_EQ(noteText(b, QStringLiteral("S1-a")), QStringLiteral("first, edited by the participant"));
    EXPECT_EQ(noteText(a, QStringLiteral("S1-a")), QStringLiteral("first, edited by the participant"));
    EXPECT_EQ(noteText(b, QStringLiteral("S1-c")), QStringLiteral("the participant's own"));
    // Participants come from the share record itself.
    std::optional<QList<QVariantMap>> people;
    // Kept apart from the result, because an answer may come without a list. Waiting on the list
    // alone would then look like a timeout.
    bool answered = false;
    c.engine->fetchShareParticipants(QStringLiteral("S1"), [&](const std::optional<QList<QVariantMap>> &p) {
        people = p;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }, 20000));
    ASSERT_TRUE(people.has_value());
    EXPECT_EQ(people->size(), 3);

    // The read-only participant: the server refuses its write, whatever the client believes.
    start(d);
    NotebookSharing reader(d.engine.get());
    auto readerJoined = wait([&](NotebookSharing::Done done) { reader.acceptShareURL(owner.shareLink(shareDb), done); });
    ASSERT_EQ(readerJoined.first, NotebookSharing::Outcome::Saved) << readerJoined.second.toStdString();
    fetchShared(d);
    ASSERT_EQ(noteText(d, QStringLiteral("S1-b")), QStringLiteral("second"));
    // The server gives a document a new _rev with every write it accepts, so an unchanged _rev
    // proves that nothing was written, which comparing the text alone would not.
    const QString revBefore = serverDoc(shareDb, QStringLiteral("S1-b")).value(QLatin1String("_rev")).toString();
    store::Record *attempt = find(d, QStringLiteral("BookNote"), QStringLiteral("noteid"), QStringLiteral("S1-b"));
    attempt->setValueForKey(QStringLiteral("highlight_text"), QStringLiteral("a reader's edit"));
    attempt->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc().addSecs(5));
    ASSERT_TRUE(d.main->save());
    // The result of the upload is not checked here. What counts is that the notebook is no longer
    // marked dirty and that the server's document is untouched.
    upload(d, QStringLiteral("S1"));
    EXPECT_FALSE(topicOf(d, QStringLiteral("S1"))->valueForKey(QStringLiteral("syncdirty")).toBool())
        << "a refused write is not tried again and again";
    EXPECT_EQ(serverDoc(shareDb, QStringLiteral("S1-b")).value(QLatin1String("_rev")).toString(), revBefore);
    EXPECT_EQ(serverDoc(shareDb, QStringLiteral("S1-b")).value(QLatin1String("fields")).toObject()
                  .value(QLatin1String("highlight_text")).toString(), QStringLiteral("second"));

    // Stopping moves the records back; the participants keep local copies.
    auto stopped = wait([&](NotebookSharing::Done done) { owner.stopSharing(QStringLiteral("S1"), done); });
    ASSERT_EQ(stopped.first, NotebookSharing::Outcome::Stopped) << stopped.second.toStdString();
    EXPECT_FALSE(owner.isTopicShare(QStringLiteral("S1")));
    serverDoc(shareDb, QStringLiteral("S1"), &status);
    // Any 4xx will do, whether the document is gone or the database itself no longer answers.
    EXPECT_EQ(status / 100, 4);
    // The move back takes the participants' own notes along: S1-c, written on c, is now in the
    // owner's private database.
    EXPECT_EQ(serverDoc(db, QStringLiteral("S1-c")).value(QLatin1String("fields")).toObject()
                  .value(QLatin1String("highlight_text")).toString(), QStringLiteral("the participant's own"));
    fetchShared(c);
    store::Record *kept = topicOf(c, QStringLiteral("S1"));
    // The pointer is used right below, so a lost notebook has to end the test here.
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->valueForKey(QStringLiteral("forumid")).toString().isEmpty());
    EXPECT_EQ(kept->valueForKey(QStringLiteral("syncmode")).toInt(), 1);
    EXPECT_FALSE(editor.isTopicShare(QStringLiteral("S1"))) << "a stopped share is a local notebook";
    EXPECT_EQ(noteText(c, QStringLiteral("S1-c")), QStringLiteral("the participant's own"));
    // The notebook is back in the private database, so the owner's other device needs the private
    // fetch as well, and must keep the participant's note.
    fetch(b);
    fetchShared(b);
    EXPECT_EQ(noteText(b, QStringLiteral("S1-c")), QStringLiteral("the participant's own"));
}

TEST_F(NotebookSharingTest, WithoutServerRightsSharingIsNotAvailableAndForeignLinksAreRefused)
{
    start(a);
    topic(a, QStringLiteral("N1"), QStringLiteral("Mine"));
    note(a, QStringLiteral("N1"), QStringLiteral("N1-a"), QStringLiteral("x"));
    topic(a, QStringLiteral("N2"), QStringLiteral("Never synced"));
    note(a, QStringLiteral("N2"), QStringLiteral("N2-a"), QStringLiteral("y"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("N1")));
    NotebookSharing sharing(a.engine.get());
    // N2 is saved on the device but, unlike N1, was not uploaded. The word looked for in the
    // message tells this failure from the one about server rights below.
    auto first = wait([&](NotebookSharing::Done done) { sharing.saveShare(QStringLiteral("N2"), {}, done); });
    EXPECT_EQ(first.first, NotebookSharing::Outcome::Failed);
    EXPECT_TRUE(first.second.contains(QLatin1String("first"))) << first.second.toStdString();
    // What a server answers an account that may not create databases.
    proxy->setCannedAnswer("/share-", 401, R"({"error":"unauthorized","reason":"You are not a server admin."})");
    // The canned 401 stays in force until it is cleared near the end of the test, so the dialog's
    // save further down meets the same refusal.
    auto refused = wait([&](NotebookSharing::Done done) {
        sharing.saveShare(QStringLiteral("N1"), {{QStringLiteral("somebody"), false}}, done);
    });
    EXPECT_EQ(refused.first, NotebookSharing::Outcome::Failed);
    EXPECT_EQ(refused.second, QStringLiteral("Sharing is not available on this server."));
    EXPECT_FALSE(sharing.isTopicShare(QStringLiteral("N1")));
    // Nothing moved.
    int status = 0;
    serverDoc(db, QStringLiteral("N1-a"), &status);
    // The refusal came before any record was touched: the note is still in the private database.
    EXPECT_EQ(status, 200);

    // The proxy notes the requests that pass through it, so an unchanged count shows that the link
    // was turned down on the device.
    const int before = int(proxy->seen.size());
    auto foreign = wait([&](NotebookSharing::Done done) {
        sharing.acceptShareURL(QUrl(QStringLiteral("https://elsewhere.example.org/share-00/Share")), done);
    });
    EXPECT_EQ(foreign.first, NotebookSharing::Outcome::Failed);
    EXPECT_EQ(int(proxy->seen.size()), before) << "nothing is sent for a foreign link";

    // The dialog: a second sharing while one is open is refused.
    QList<AlertRequest> asked;
    // Records each request instead of showing it and returns 0 as the answer, so no alert blocks
    // the test.
    auto alert = [&asked](const AlertRequest &r) { asked << r; return 0; };
    ShareDialog *open = ShareDialog::shareTopic(&sharing, QStringLiteral("N1"), nullptr, alert);
    ASSERT_NE(open, nullptr);
    // The dialog is handed back before it is sure to be on screen, so its visibility is waited
    // for.
    ASSERT_TRUE(waitFor([&] { return open->isVisible(); }, 20000));
    EXPECT_EQ(ShareDialog::shareTopic(&sharing, QStringLiteral("N2"), nullptr, alert), nullptr);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().message.contains(QLatin1String("Another notebook")));
    EXPECT_FALSE(open->stopButton()->isEnabled()) << "not shared yet: nothing to stop";
    open->addParticipant(QStringLiteral("friend"), false);
    open->addParticipant(QStringLiteral("reader"), true);
    // Adding "friend" a second time changes nothing: there is no second entry, and the right given
    // first, to edit, stays.
    open->addParticipant(QStringLiteral("friend"), true);
    EXPECT_EQ(open->participants(), (QList<ShareParticipant>{{QStringLiteral("friend"), false}, {QStringLiteral("reader"), true}}));
    const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
    // The picture is saved only when the environment names a folder; an ordinary run writes
    // nothing.
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        open->grab().save(QDir(folder).filePath(QStringLiteral("share-dialog.png")));
    }
    // The list still holds the alert about the other notebook, which would satisfy the wait below
    // at once.
    asked.clear();
    open->save();
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 30000));
    EXPECT_EQ(asked.first().message, QStringLiteral("Share failed, please retry later"));
    EXPECT_EQ(asked.first().informative, QStringLiteral("Sharing is not available on this server."));
    EXPECT_TRUE(open->isVisible()) << "a failure keeps the dialog for another try";
    // Status 0 takes the canned answer away again. Closing the dialog must then end the sharing in
    // progress, since an open one keeps other notebooks from being shared.
    proxy->setCannedAnswer("/share-", 0, {});
    open->close();
    EXPECT_TRUE(waitFor([&] { return !sharing.sharingInProgress(); }, 10000));
}

} // namespace

// An acceptance meeting an unreachable server is tried again at once, seven times in all; a
// refusal of any other kind is not tried again.
TEST_F(NotebookSharingTest, AcceptingALinkTriesSevenTimesWhileTheServerIsUnreachable)
{
    QByteArray why;
    ASSERT_EQ(server->admin("PUT", QStringLiteral("_config/admins/") + user, "\"" + password.toUtf8() + "\"", &why) / 100, 2)
        << why.constData();
    c.account = account("join");
    start(a);
    topic(a, QStringLiteral("R1"), QStringLiteral("Retried"));
    note(a, QStringLiteral("R1"), QStringLiteral("R1-a"), QStringLiteral("one"));
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("R1")));
    NotebookSharing owner(a.engine.get());
    auto saved = wait([&](NotebookSharing::Done done) { owner.saveShare(QStringLiteral("R1"), {{c.account, false}}, done); });
    ASSERT_EQ(saved.first, NotebookSharing::Outcome::Saved) << saved.second.toStdString();
    const QString shareDb = NotebookSharing::shareDatabaseName(user, QStringLiteral("R1"));
    // The same path serves both uses: the fault is set on the path alone, while requests are
    // counted by method and path.
    const QByteArray shareTarget = "/" + shareDb.toUtf8() + "/Share";
    const QByteArray shareRequest = "GET " + shareTarget;

    start(c);
    NotebookSharing joiner(c.engine.get());
    // A server that keeps failing shows how often it is asked; six failures in a row are
    // then outlasted. (Injected statuses: a dropped connection is resent once by the network
    // layer itself.)
    const struct { int status; int failures; NotebookSharing::Outcome outcome; int requests; } cases[] = {
        {503, -1, NotebookSharing::Outcome::Failed, 7},
        {400, -1, NotebookSharing::Outcome::Failed, 1}, // a refusal, not a reachability problem
        {503, 6, NotebookSharing::Outcome::Saved, -1},
    };
    // A failure count of -1 keeps the fault until it is cleared, and a request count of -1 is not
    // checked. With six failures the seventh and last attempt gets through, so the link is
    // accepted. That case has to come last: it leaves the acceptance document behind, which the
    // failing cases must not find.
    for (const auto &k : cases) {
        // The proxy's log grows over all the cases, so each one is judged by the difference.
        const int before = requests(shareRequest);
        proxy->setFault(FaultProxy::Fault::Status, k.status, k.failures, shareTarget);
        auto joined = wait([&](NotebookSharing::Done done) { joiner.acceptShareURL(owner.shareLink(shareDb), done); });
        proxy->clearFault();
        EXPECT_EQ(joined.first, k.outcome) << k.status << " " << joined.second.toStdString();
        if (k.requests > 0) {
            EXPECT_EQ(requests(shareRequest) - before, k.requests) << k.status;
        }
        int status = 0;
        serverDoc(c.engine->privateDatabase(), NotebookSharing::AcceptedSharePrefix + shareDb, &status);
        // An accepted share is noted in the participant's own private database. Comparing the two
        // truth values checks both directions: a document after success, none after a failure.
        EXPECT_EQ(status == 200, k.outcome == NotebookSharing::Outcome::Saved) << k.status << " " << status;
    }
    fetchShared(c);
    EXPECT_EQ(noteText(c, QStringLiteral("R1-a")), QStringLiteral("one"));
}

// A move into a share cut short by a crash is finished when the program starts again: cut
// after the copy, the old private copies go; cut before the copy was complete, the copy is
// made first. No record is lost and none is left twice, on the server or on the owner's
// other device.
TEST_F(NotebookSharingTest, AMoveCutShortFinishesAtTheNextStart)
{
    QByteArray why;
    ASSERT_EQ(server->admin("PUT", QStringLiteral("_config/admins/") + user, "\"" + password.toUtf8() + "\"", &why) / 100, 2)
        << why.constData();
    start(a);
    // Listed in alphabetical order, because the list is compared below with the sorted keys of the
    // pending moves.
    const QStringList notebooks{QStringLiteral("AFTERCOPY"), QStringLiteral("DURINGCOPY")};
    for (const QString &id : notebooks) {
        topic(a, id, id);
        for (int i = 0; i < 3; ++i)
            note(a, id, id + QStringLiteral("-%1").arg(i), QStringLiteral("note %1").arg(i));
    }
    ASSERT_TRUE(a.main->save());
    for (const QString &id : notebooks)
        ASSERT_FALSE(upload(a, id));
    // The second device holds both notebooks before the moves, so lost or doubled notes would show
    // on it at the end.
    start(b);
    fetch(b);

    // Held by pointer so that it can be destroyed in the middle of the test, as the end of the
    // program would do.
    auto owner = std::make_unique<NotebookSharing>(a.engine.get());
    // Cut after the copy: the deletion of the old copies does not reach the server.
    proxy->setFault(FaultProxy::Fault::Status, 503, -1, "/" + db.toUtf8() + "/_bulk_docs");
    // Only _bulk_docs of the private database fails, the request that writes many documents at
    // once, deletions included. The copy goes to the share database and is not affected.
    auto afterCopy = wait([&](NotebookSharing::Done done) { owner->saveShare(notebooks[0], {}, done); });
    proxy->clearFault();
    EXPECT_EQ(afterCopy.first, NotebookSharing::Outcome::Saved) << "the share is there; the old copies go later";
    // Cut during the copy: nothing reaches the share database.
    const QString duringDb = NotebookSharing::shareDatabaseName(user, notebooks[1]);
    proxy->setFault(FaultProxy::Fault::Status, 503, -1, "/" + duringDb.toUtf8() + "/_bulk_docs");
    auto duringCopy = wait([&](NotebookSharing::Done done) { owner->saveShare(notebooks[1], {}, done); });
    proxy->clearFault();
    EXPECT_EQ(duringCopy.first, NotebookSharing::Outcome::Failed);
    // Both moves are still noted in the defaults, even the one that answered Saved, because its
    // old copies remain to be deleted.
    EXPECT_EQ(a.defaults->dictionaryForKey(NotebookSharing::PendingMovesKey).keys(), notebooks);

    // The next start.
    owner.reset();
    // The sharing object was given a pointer to this engine, so it goes first. The defaults
    // outlive both, and with them the list of unfinished moves.
    a.engine.reset();
    start(a);
    NotebookSharing restarted(a.engine.get());
    bool finished = false;
    restarted.finishPendingMoves([&finished] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }, 60000));
    // The list is waited for separately, since an entry may be removed only after the callback has
    // run.
    ASSERT_TRUE(waitFor([&] { return a.defaults->dictionaryForKey(NotebookSharing::PendingMovesKey).isEmpty(); }, 60000))
        << a.defaults->dictionaryForKey(NotebookSharing::PendingMovesKey).keys().join(',').toStdString();

    for (const QString &id : notebooks) {
        const QString shareDb = NotebookSharing::shareDatabaseName(user, id);
        // Four records for each notebook: its own and those of its three notes. Each must be found
        // in the share database and be gone from the private one.
        QStringList records{id};
        for (int i = 0; i < 3; ++i)
            records << id + QStringLiteral("-%1").arg(i);
        for (const QString &record : records) {
            int inShare = 0, inPrivate = 0;
            serverDoc(shareDb, record, &inShare);
            serverDoc(db, record, &inPrivate);
            EXPECT_EQ(inShare, 200) << record.toStdString();
            EXPECT_EQ(inPrivate, 404) << record.toStdString();
        }
        // This object did not make the shares itself, so it has to recognise them from what was
        // stored.
        EXPECT_TRUE(restarted.isTopicShare(id));
    }
    // The owner's other device holds each note once, under its notebook.
    fetch(b);
    // Both fetches are needed before counting: one brings the deletions from the private database,
    // the other the copies from the shares. A note taken twice would make the count exceed three.
    fetchShared(b);
    for (const QString &id : notebooks)
        EXPECT_EQ(contents(b, id).size(), 3) << id.toStdString();
}
