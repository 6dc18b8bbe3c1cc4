// SPDX-License-Identifier: AGPL-3.0-or-later
// The sync server client against a real PouchDB Server on loopback: safe addresses and names,
// sessions, the answers of each item of a batch, paging of change lists and queries,
// attachments, the long poll, and every fault the proxy injects mapped to its code, with no
// secret in what is logged.
#include "SyncTestServer.h"

#include <platform/cloud/CouchClient.h>

#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTemporaryDir>

#include <MessageCapture.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace cloud;
using synctest::FaultProxy;
using synctest::SyncTestServer;
using synctest::waitFor;

namespace {

class CouchClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!synctest::setUpAccount(QStringLiteral("user"), password, server, user, db, proxy))
            return;
        ServerConfig config;
        config.server = proxy->url();
        config.user = user;
        config.password = password;
        config.timeoutMs = 5000;
        ASSERT_TRUE(client.configure(config));
    }

    QList<ItemResult> save(const QList<QJsonObject> &docs, CloudError *error = nullptr)
    {
        QList<ItemResult> items;
        bool done = false;
        client.bulkDocs(db, docs, [&](const QList<ItemResult> &i, const CloudError &e) {
            items = i;
            if (error)
                *error = e;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return items;
    }

    CloudError failureOf(const std::function<void(CouchClient::Done)> &call)
    {
        CloudError error;
        bool done = false;
        call([&](const CloudError &e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return error;
    }

    static QJsonObject doc(const QString &id, const QString &type = QStringLiteral("BookNote"))
    {
        return QJsonObject{{QStringLiteral("_id"), id}, {QStringLiteral("recordType"), type}};
    }

    SyncTestServer *server = nullptr;
    std::unique_ptr<FaultProxy> proxy;
    CouchClient client;
    QString user;
    QString db;
    const QString password = QStringLiteral("pa55-W0rd!");
};

TEST(CouchClientRules, SafeAddressesAndNames)
{
    struct Case { const char *address; bool ok; const char *url; };
    const Case cases[] = {
        {"https://couch.example.org", true, "https://couch.example.org/"},
        {"couch.example.org:6984/base", true, "https://couch.example.org:6984/base/"},
        {"http://127.0.0.1:5984", true, "http://127.0.0.1:5984/"},
        {"http://localhost:5984/", true, "http://localhost:5984/"},
        {"http://[::1]:5984", true, "http://[::1]:5984/"},
        {"http://couch.example.org", false, ""},
        {"http://192.168.1.4:5984", false, ""},
        {"ftp://couch.example.org", false, ""},
        {"https://name:secret@couch.example.org", false, ""},
        {"https://couch.example.org/?x=1", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        const auto url = CouchClient::checkedServer(QString::fromUtf8(c.address));
        EXPECT_EQ(url.has_value(), c.ok) << c.address;
        if (url) {
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.url)) << c.address;
        }
    }
    CouchClient refused;
    ServerConfig config;
    config.server = QUrl(QStringLiteral("http://couch.example.org"));
    EXPECT_FALSE(refused.configure(config));
    bool done = false;
    CloudError error;
    refused.databaseInfo(QStringLiteral("db"), [&](const QJsonObject &, const CloudError &e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(done); // refused before anything is sent
    EXPECT_EQ(error.code, InvalidArguments);

    EXPECT_EQ(CouchClient::documentPath(QStringLiteral("userdb-61"), QStringLiteral("a/b c")),
              QStringLiteral("userdb-61/a%2Fb%20c"));
    EXPECT_EQ(CouchClient::documentPath(QStringLiteral("userdb-61"), QStringLiteral("n|0123")),
              QStringLiteral("userdb-61/n%7C0123"));
    EXPECT_EQ(CouchClient::documentPath(QStringLiteral("d"), QStringLiteral("_design/check")),
              QStringLiteral("d/_design/check"));
    EXPECT_EQ(CouchClient::documentPath(QStringLiteral("d"), QStringLiteral("../_all_docs")),
              QStringLiteral("d/..%2F_all_docs"));
    EXPECT_EQ(CouchClient::documentPath(QStringLiteral("d"), QStringLiteral("_all_docs")), QString());
    EXPECT_EQ(CouchClient::documentPath(QStringLiteral("Bad"), QStringLiteral("x")), QString());
    EXPECT_EQ(CouchClient::documentPath(QStringLiteral("d"), QStringLiteral("x\ny")), QString());
    EXPECT_EQ(CouchClient::privateDatabaseName(QStringLiteral("alice")), QStringLiteral("userdb-616c696365"));
    EXPECT_TRUE(CouchClient::jsonDepthWithin(R"({"a":[{"b":"[[[[["}]})", 3));
    EXPECT_FALSE(CouchClient::jsonDepthWithin("[[[[]]]]", 3));
}

TEST_F(CouchClientTest, SessionAndCurrentUser)
{
    QString name;
    bool done = false;
    client.currentUser([&](const QString &n, const CloudError &e) {
        EXPECT_TRUE(e.ok()) << e.description().toStdString();
        name = n;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(name, user);
    EXPECT_TRUE(client.hasSessionCookie());

    CouchClient wrong;
    ServerConfig config;
    config.server = server->url();
    config.user = user;
    config.password = QStringLiteral("not-the-password");
    ASSERT_TRUE(wrong.configure(config));
    const CloudError e = failureOf([&](CouchClient::Done d) { wrong.login(d); });
    EXPECT_EQ(e.code, NotAuthenticated);

    // Another account's private database is closed to this one.
    QString otherDb;
    ASSERT_TRUE(server->makeAccount(SyncTestServer::uniqueName(QStringLiteral("other")), password, &otherDb));
    const CloudError closed = failureOf([&](CouchClient::Done d) {
        client.databaseInfo(otherDb, [d](const QJsonObject &, const CloudError &e) { d(e); });
    });
    EXPECT_TRUE(closed.code == NotAuthenticated || closed.code == PermissionFailure) << closed.code;
}

TEST_F(CouchClientTest, EachItemOfABatchAnswers)
{
    const auto first = save({doc(QStringLiteral("n1")), doc(QStringLiteral("n2"))});
    ASSERT_EQ(first.size(), 2);
    ASSERT_TRUE(first[0].ok() && first[1].ok());
    EXPECT_TRUE(first[0].rev.startsWith(QLatin1String("1-")));

    // The server validates writers: a record keeps its creator.
    const QJsonObject design{{QStringLiteral("_id"), QStringLiteral("_design/check")},
                             {QStringLiteral("validate_doc_update"),
                              QStringLiteral("function(n, o) { if (o && o.creator && n.creator !== o.creator) "
                                             "throw({forbidden: 'the creator of a record never changes'}); }")}};
    bool put = false;
    client.putDocument(db, design, [&](const QString &rev, const CloudError &e) {
        EXPECT_TRUE(e.ok()) << e.description().toStdString();
        EXPECT_FALSE(rev.isEmpty());
        put = true;
    });
    ASSERT_TRUE(waitFor([&] { return put; }));
    QJsonObject owned = doc(QStringLiteral("n3"));
    owned.insert(QStringLiteral("creator"), user);
    const auto created = save({owned});
    ASSERT_TRUE(created.value(0).ok());

    // One batch: a save on the current tag, one on a stale tag, one new, one changing the creator.
    QJsonObject current = doc(QStringLiteral("n1"));
    current.insert(QStringLiteral("_rev"), first[0].rev);
    QJsonObject stale = doc(QStringLiteral("n2"));
    stale.insert(QStringLiteral("_rev"), QStringLiteral("1-00000000000000000000000000000000"));
    QJsonObject stolen = owned;
    stolen.insert(QStringLiteral("_rev"), created[0].rev);
    stolen.insert(QStringLiteral("creator"), QStringLiteral("somebody-else"));
    const auto items = save({current, stale, doc(QStringLiteral("n4")), stolen});
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0].ok());
    EXPECT_TRUE(items[0].rev.startsWith(QLatin1String("2-")));
    EXPECT_EQ(items[1].code, ServerRecordChanged);
    EXPECT_TRUE(items[2].ok());
    EXPECT_EQ(items[3].code, PermissionFailure);

    // Deleting with the current tag; the document then reads as missing.
    QJsonObject gone{{QStringLiteral("_id"), QStringLiteral("n1")}, {QStringLiteral("_rev"), items[0].rev},
                     {QStringLiteral("_deleted"), true}};
    ASSERT_TRUE(save({gone}).value(0).ok());
    QList<QJsonObject> docs;
    QList<ItemResult> missing;
    bool got = false;
    client.bulkGet(db, {QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("never")},
                   [&](const QList<QJsonObject> &d, const QList<ItemResult> &m, const CloudError &e) {
        EXPECT_TRUE(e.ok());
        docs = d;
        missing = m;
        got = true;
    });
    ASSERT_TRUE(waitFor([&] { return got; }));
    ASSERT_EQ(docs.size(), 1);
    EXPECT_EQ(docs[0].value(QLatin1String("_id")).toString(), QStringLiteral("n2"));
    QStringList missingIds;
    for (const ItemResult &m : missing) {
        missingIds << m.id;
        EXPECT_EQ(m.code, UnknownItem);
    }
    missingIds.sort();
    EXPECT_EQ(missingIds, (QStringList{QStringLiteral("n1"), QStringLiteral("never")}));
}

TEST_F(CouchClientTest, ChangeListsAndQueriesArePaged)
{
    QList<QJsonObject> docs;
    for (int i = 0; i < 7; ++i)
        docs.append(doc(QStringLiteral("c%1").arg(i), i < 5 ? QStringLiteral("Topic") : QStringLiteral("Media")));
    ASSERT_EQ(save(docs).size(), 7);

    QString since;
    QStringList ids;
    QList<int> sizes;
    bool more = true;
    while (more) {
        bool done = false;
        client.changes(db, since, 3, false, [&](const ChangesPage &page, const CloudError &e) {
            ASSERT_TRUE(e.ok()) << e.description().toStdString();
            for (const QJsonValue &row : page.results)
                ids << row.toObject().value(QLatin1String("id")).toString();
            sizes << int(page.results.size());
            since = page.lastSeq;
            more = page.moreComing;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_LE(sizes.size(), 5);
    }
    ids.sort();
    EXPECT_EQ(ids.size(), 7);
    EXPECT_EQ(ids.first(), QStringLiteral("c0"));
    EXPECT_EQ(sizes.mid(0, 2), (QList<int>{3, 3}));

    // Nothing after the last token.
    bool done = false;
    client.changes(db, since, 3, false, [&](const ChangesPage &page, const CloudError &e) {
        EXPECT_TRUE(e.ok());
        EXPECT_TRUE(page.results.isEmpty());
        EXPECT_FALSE(page.moreComing);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));

    // A query over the five notebooks, two a page, follows the bookmarks to the end.
    QString bookmark;
    QStringList found;
    int pages = 0;
    do {
        bool answered = false;
        client.find(db, QJsonObject{{QStringLiteral("recordType"), QStringLiteral("Topic")}}, 2, bookmark,
                    [&](const FindPage &page, const CloudError &e) {
            ASSERT_TRUE(e.ok()) << e.description().toStdString();
            for (const QJsonObject &d : page.docs)
                found << d.value(QLatin1String("_id")).toString();
            bookmark = page.docs.isEmpty() ? QString() : page.bookmark;
            answered = true;
        });
        ASSERT_TRUE(waitFor([&] { return answered; }));
        ASSERT_LT(++pages, 6);
    } while (!bookmark.isEmpty());
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2"),
                                  QStringLiteral("c3"), QStringLiteral("c4")}));
}

TEST_F(CouchClientTest, AttachmentsTravelWithTheirDocumentAndStreamToAFile)
{
    QByteArray bulk(300000, 'x');
    for (int i = 0; i < bulk.size(); i += 7)
        bulk[i] = char('a' + i % 26);
    QJsonObject withData = doc(QStringLiteral("big"));
    withData.insert(QStringLiteral("_attachments"),
                    QJsonObject{{QStringLiteral("data"),
                                 QJsonObject{{QStringLiteral("content_type"), QStringLiteral("application/json")},
                                             {QStringLiteral("data"), QString::fromLatin1(bulk.toBase64())}}}});
    ASSERT_TRUE(save({withData}).value(0).ok());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.dat"));
    const CloudError e = failureOf([&](CouchClient::Done d) {
        client.fetchAttachment(db, QStringLiteral("big"), QStringLiteral("data"), path, d);
    });
    ASSERT_TRUE(e.ok()) << e.description().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bulk);

    // A missing attachment leaves no file behind.
    const QString none = dir.filePath(QStringLiteral("none.dat"));
    const CloudError missing = failureOf([&](CouchClient::Done d) {
        client.fetchAttachment(db, QStringLiteral("big"), QStringLiteral("other"), none, d);
    });
    EXPECT_EQ(missing.code, UnknownItem);
    EXPECT_FALSE(QFile::exists(none));
}

TEST_F(CouchClientTest, LongPollAnswersOnAChangeOrAfterItsWait)
{
    ASSERT_EQ(save({doc(QStringLiteral("p0"))}).size(), 1);
    QString since;
    bool done = false;
    client.changes(db, {}, 0, false, [&](const ChangesPage &page, const CloudError &) {
        since = page.lastSeq;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));

    // Nothing changes: the poll ends quietly after its wait, keeping the token.
    ChangesPage quiet;
    done = false;
    client.longPollChanges(db, since, 800, [&](const ChangesPage &page, const CloudError &e) {
        EXPECT_TRUE(e.ok()) << e.description().toStdString();
        quiet = page;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 10000));
    EXPECT_TRUE(quiet.results.isEmpty());
    EXPECT_EQ(quiet.lastSeq, since);

    // A server that holds the poll past its wait: our own wait ends it as quietly, and nothing
    // is logged as a failure (it is how an idle watcher ends every poll).
    {
        MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("cloudsync.*=true"))
                               .matching(QStringLiteral("failed")));
        proxy->setFault(FaultProxy::Fault::Silent, 0, 1, "feed=longpoll");
        ChangesPage held;
        CloudError error = CloudError::make(-1, QStringLiteral("unset"), QString());
        done = false;
        client.longPollChanges(db, since, 300, [&](const ChangesPage &page, const CloudError &e) {
            held = page;
            error = e;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }, 10000));
        proxy->clearFault();
        EXPECT_TRUE(error.ok()) << error.description().toStdString();
        EXPECT_EQ(held.lastSeq, since);
        EXPECT_EQ(log.messages(), QStringList());
    }

    // A write while the poll waits ends it with the change: the write is made once the server
    // holds the poll (the quiet poll's answer has ended by then).
    const auto held = [&] {
        return std::count_if(proxy->answering.cbegin(), proxy->answering.cend(),
                             [](const QByteArray &line) { return line.contains("feed=longpoll"); });
    };
    ASSERT_TRUE(waitFor([&] { return held() == 0; }, 10000));
    ChangesPage woken;
    done = false;
    client.longPollChanges(db, since, 8000, [&](const ChangesPage &page, const CloudError &e) {
        EXPECT_TRUE(e.ok());
        woken = page;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return held() == 1; }, 10000));
    EXPECT_FALSE(done);
    CouchClient writer;
    ServerConfig config;
    config.server = server->url();
    config.user = user;
    config.password = password;
    writer.configure(config);
    bool wrote = false;
    writer.bulkDocs(db, {doc(QStringLiteral("p1"))}, [&](const QList<ItemResult> &, const CloudError &) { wrote = true; });
    ASSERT_TRUE(waitFor([&] { return done; }, 10000));
    // The writer's own answer may come after the change feed's on a busy machine.
    EXPECT_TRUE(waitFor([&] { return wrote; }, 10000));
    ASSERT_EQ(woken.results.size(), 1);
    EXPECT_EQ(woken.results[0].toObject().value(QLatin1String("id")).toString(), QStringLiteral("p1"));
    EXPECT_NE(woken.lastSeq, since);
}

TEST_F(CouchClientTest, FaultsMapToTheirCodes)
{
    // Signed in first, so a refused request is not mistaken for the sign-in.
    ASSERT_TRUE(failureOf([&](CouchClient::Done d) { client.login(d); }).ok());
    struct Case { const char *name; FaultProxy::Fault fault; int value; const char *match; int code; };
    const Case cases[] = {
        {"server error", FaultProxy::Fault::Status, 503, "", ServiceUnavailable},
        {"too large", FaultProxy::Fault::Status, 413, "", LimitExceeded},
        {"bad batch", FaultProxy::Fault::Status, 400, "_bulk_docs", InvalidArguments},
        {"dropped", FaultProxy::Fault::Drop, 0, "", NetworkFailure},
        {"too slow", FaultProxy::Fault::Delay, 7000, "", NetworkFailure},
        {"redirect", FaultProxy::Fault::Status, 302, "", InvalidArguments},
        {"signed out", FaultProxy::Fault::Status, 401, "", NotAuthenticated},
    };
    proxy->extraHeaders = "Location: http://127.0.0.2:9/steal\r\n";
    for (const Case &c : cases) {
        proxy->setFault(c.fault, c.value, -1, c.match);
        const CloudError e = failureOf([&](CouchClient::Done d) {
            client.bulkDocs(db, {doc(QStringLiteral("f"))}, [d](const QList<ItemResult> &items, const CloudError &e) {
                EXPECT_TRUE(items.isEmpty());
                d(e);
            });
        });
        EXPECT_EQ(e.code, c.code) << c.name << ": " << e.description().toStdString();
        proxy->clearFault();
    }
    for (const QByteArray &line : proxy->seen)
        EXPECT_FALSE(line.contains("steal"));

    // A refused token, and no server at all.
    proxy->setFault(FaultProxy::Fault::RefuseSince);
    bool done = false;
    client.changes(db, QStringLiteral("42"), 10, false, [&](const ChangesPage &, const CloudError &e) {
        EXPECT_EQ(e.code, ChangeTokenExpired);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    proxy->clearFault();

    CouchClient nowhere;
    ServerConfig config;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        config.server = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    }
    nowhere.configure(config);
    const CloudError refused = failureOf([&](CouchClient::Done d) { nowhere.createDatabase(QStringLiteral("x"), d); });
    EXPECT_EQ(refused.code, NetworkUnavailable);
}

TEST_F(CouchClientTest, ExpiredSessionSignsInAgainOnce)
{
    ASSERT_TRUE(failureOf([&](CouchClient::Done d) { client.login(d); }).ok());
    proxy->seen.clear();
    proxy->setFault(FaultProxy::Fault::Status, 401, 1, "_bulk_docs");
    CloudError e;
    const auto items = save({doc(QStringLiteral("s1"))}, &e);
    EXPECT_TRUE(e.ok()) << e.description().toStdString();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].ok());
    ASSERT_EQ(proxy->seen.size(), 3);
    EXPECT_TRUE(proxy->seen[1].startsWith("POST /_session"));
}

TEST_F(CouchClientTest, NothingLoggedCarriesASecret)
{
    MessageCapture log(MessageCapture::Options().withRules(QStringLiteral("cloudsync.*=true")));
    failureOf([&](CouchClient::Done d) { client.login(d); });
    save({doc(QStringLiteral("l1"))});
    proxy->setFault(FaultProxy::Fault::Status, 401, -1);
    save({doc(QStringLiteral("l2"))});
    proxy->clearFault();
    const QStringList logged = log.take();
    EXPECT_FALSE(logged.isEmpty());
    for (const QString &line : logged) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("AuthSession"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Authorization"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Cookie"), Qt::CaseInsensitive)) << line.toStdString();
    }
}

} // namespace
