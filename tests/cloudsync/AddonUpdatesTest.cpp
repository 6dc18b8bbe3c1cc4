// SPDX-License-Identifier: AGPL-3.0-or-later
// Add-on updates: the version order, the choice of one update per add-on, and the whole look-up
// on the real server's public database, where only publishers may write.
#include "CloudDevices.h"

#include <cloudsync/AddonUpdates.h>

#include <QJsonDocument>
#include <QUrl>

using namespace clouddevices;

namespace {

// compareVersions must answer exactly -1, 0 or 1. "1.9" against "1.10" gives -1 because 9 is less
// than 10, where plain text order would say the opposite. Leading zeros do not count, so "1.02"
// equals "1.2", and a version that merely goes on longer is the higher one. The run of twenty
// nines does not fit a 64-bit integer and must still come out above "1".
TEST(AddonVersions, RunsOfDigitsCompareAsNumbers)
{
    struct Case
    {
        const char *a, *b;
        int order;
    } cases[] = {
        {"1.9", "1.10", -1}, {"1.10", "1.9", 1}, {"2.0", "2.0", 0}, {"2.0", "2.0.1", -1},
        {"1.02", "1.2", 0},  {"10", "9", 1},     {"1.0b", "1.0a", 1}, {"99999999999999999999", "1", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AddonUpdates::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
}

TEST(AddonVersions, OneUpdatePerAddonTheNewestAllowed)
{
    using P = AddonUpdates::Published;
    // The name is put together as id, bar, version, the form chooseUpdates demands; the
    // disagreeing case below breaks just that. An empty minimum holds nothing back.
    auto rec = [](const char *id, const char *v, const char *min = "") {
        P p;
        p.addonId = QString::fromLatin1(id);
        p.version = QString::fromLatin1(v);
        p.name = p.addonId + QLatin1Char('|') + p.version;
        p.minimumAppVersion = QString::fromLatin1(min);
        return p;
    };
    // gamma has no entry here, which is what the "not installed" case rests on.
    const QHash<QString, QVariantMap> installed{
        {QStringLiteral("alpha"), {{QStringLiteral("version"), QStringLiteral("1.0")}}},
        {QStringLiteral("beta"), {{QStringLiteral("version"), QStringLiteral("1.10")}}},
    };
    struct Case
    {
        const char *what;
        QList<P> records;
        QStringList expected;   // names chosen
    } cases[] = {
        {"newest of two", {rec("alpha", "2.0"), rec("alpha", "2.1")}, {QStringLiteral("alpha|2.1")}},
        {"too new for the app", {rec("alpha", "2.0"), rec("alpha", "2.1", "3.1")}, {QStringLiteral("alpha|2.0")}},
        {"minimum equal to the app", {rec("alpha", "2.0", "3.0")}, {QStringLiteral("alpha|2.0")}},
        {"lower than installed", {rec("beta", "1.9")}, {}},
        {"not installed", {rec("gamma", "9")}, {}},
        {"name and version disagree", {[&] { P p = rec("alpha", "5"); p.name = QStringLiteral("alpha|0.1"); return p; }()}, {}},
        {"version not a string", {[&] { P p = rec("alpha", "5"); p.versionIsString = false; return p; }()}, {}},
    };
    // Every case runs as app version 3.0. A minimum of 3.1 drops alpha 2.1 and leaves 2.0 as the
    // choice, while a minimum of 3.0 passes, so the bound is inclusive.
    for (const Case &c : cases) {
        QStringList names;
        for (const P &p : AddonUpdates::chooseUpdates(c.records, installed, QStringLiteral("3.0")))
            names << p.name;
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

class AddonUpdatesTest : public CloudDevicesTest
{
protected:
    // Empty until the test names the database. publish() builds its path from it, so it has to be
    // set and the database created first.
    QString publicDb;
    QTemporaryDir addons;

    // An add-on is a folder named by its id that holds main.js and its manifest. A failed ASSERT
    // in here leaves only this helper, not the test that called it.
    void installAddon(const QString &id, const QString &manifest)
    {
        QDir(addons.path()).mkpath(id);
        QFile js(addons.filePath(id + QStringLiteral("/main.js")));
        ASSERT_TRUE(js.open(QIODevice::WriteOnly));
        QFile m(addons.filePath(id + QStringLiteral("/cvaddon.json")));
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write(manifest.toUtf8());
    }
    // `extra` is raw JSON placed straight after the version field, so it is either empty or starts
    // with a comma, such as ,"title":"Alpha". The write goes through the admin account, which the
    // validation function lets pass.
    void publish(const QString &id, const QString &version, const QString &extra, const QByteArray &package)
    {
        const QString name = id + QLatin1Char('|') + version;
        // One arg() call with four values fills the markers in a single pass, so a percent sign
        // inside a value is not taken for another marker.
        const QString doc = QStringLiteral(
            R"({"recordType":"Addon","creator":"publisher","fields":{"addonid":"%1","version":"%2"%3},)"
            R"("_attachments":{"data":{"content_type":"application/zip","data":"%4"}}})")
                                .arg(id, version, extra, QString::fromLatin1(package.toBase64()));
        QByteArray answer;
        // The bar in the name has to be percent-encoded to stand in a URL path. Dividing by 100
        // accepts any 2xx status, as 201 / 100 is 2.
        ASSERT_EQ(server->admin("PUT", publicDb + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                                doc.toUtf8(), &answer) / 100, 2) << answer.constData();
    }
};

TEST_F(AddonUpdatesTest, TheNewestAllowedVersionIsOfferedUnverifiedAndInstalledOnlyOnYes)
{
    // The public database: readable by all, written only by the publisher its validation names.
    publicDb = SyncTestServer::uniqueName(QStringLiteral("public"));
    ASSERT_EQ(server->admin("PUT", publicDb) / 100, 2);
    // The server runs this function on document writes, not on reads. Admins return early; anyone
    // else must be called "publisher", which the test's own account is not.
    const QByteArray validation = R"({"validate_doc_update":"function (n, o, u) { if (u.roles.indexOf('_admin') >= 0) return; if (['publisher'].indexOf(u.name) < 0) throw({forbidden: 'only publishers write add-ons'}); }"})";
    ASSERT_EQ(server->admin("PUT", publicDb + QStringLiteral("/_design/publishers"), validation) / 100, 2);

    installAddon(QStringLiteral("alpha"), QStringLiteral(R"({"version":"1.9","title":"Alpha"})"));
    installAddon(QStringLiteral("beta"), QStringLiteral(R"({"version":"1.10"})"));
    installAddon(QStringLiteral("gamma"), QStringLiteral(R"({"title":"No version"})"));
    // Of the four records only alpha 1.10 may be offered: 2.0 wants app version 99, beta 1.9 is
    // below the installed 1.10, and the installed gamma states no version to compare with.
    publish(QStringLiteral("alpha"), QStringLiteral("1.10"), QStringLiteral(R"(,"title":"Alpha")"), "alpha 1.10 package");
    publish(QStringLiteral("alpha"), QStringLiteral("2.0"), QStringLiteral(R"(,"title":"Alpha","corvanelle_version_min":"99")"), "too new");
    publish(QStringLiteral("beta"), QStringLiteral("1.9"), QString(), "older");
    publish(QStringLiteral("gamma"), QStringLiteral("5"), QString(), "never");

    start(a);
    // start() creates the defaults, so the database key can only be set after it.
    a.defaults->setStringForKey(publicDb, CloudOperations::PublicDatabaseKey);

    // A reader is not a publisher: the server refuses its add-on record.
    auto refused = std::make_shared<Answer<cloud::CloudError>>();
    a.engine->performBlock([&, refused] {
        a.engine->client()->putDocument(publicDb, QJsonObject{{QStringLiteral("_id"), QStringLiteral("alpha|9.9")},
                                                              {QStringLiteral("recordType"), QStringLiteral("Addon")}},
                                        [refused](const QString &, const cloud::CloudError &e) { refused->set(e); });
    });
    // An ASSERT, because get() below must not run without a value.
    ASSERT_TRUE(waitFor([&] { return refused->has(); }));
    EXPECT_EQ(refused->get().code, cloud::PermissionFailure);

    QStringList installedPackages;
    int restarts = 0;
    // Makes one whole look-up and returns the count it reports, or -1 on a timeout. The answers
    // are button indexes used from the front: {0, 1} says "Yes" to the offer and "Not Now" to the
    // restart.
    auto run = [&](QList<int> answers) {
        a.alerts.clear();
        a.answers = answers;
        AddonUpdates::Env env;
        env.engine = a.engine.get();
        env.addonFolder = addons.path();
        env.appVersion = QStringLiteral("3.0");
        env.alert = [&a = a](const AlertRequest &r) {
            a.alerts << r;
            // With no answers left, 1 is pressed, the refusing button in both alerts.
            return a.answers.isEmpty() ? 1 : a.answers.takeFirst();
        };
        env.install = [&](const QString &path) {
            QFile f(path);
            // The package is read inside the hook, so the test does not depend on the file staying
            // there afterwards.
            installedPackages << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>"));
        };
        env.restart = [&] { ++restarts; };
        auto finished = std::make_shared<Answer<int>>();
        AddonUpdates(env).queryAddonUpdates([finished](int n) { finished->set(n); });
        EXPECT_TRUE(waitFor([&] { return finished->has(); }, 20000));
        return finished->has() ? finished->get() : -1;
    };

    // "No": nothing installed.
    EXPECT_EQ(run({1}), 0);
    ASSERT_EQ(a.alerts.size(), 1);
    EXPECT_EQ(a.alerts.first().message,
              QStringLiteral("Found 1 extensions can be updated, update now?\nAlpha 1.10 (not verified)"));
    EXPECT_TRUE(installedPackages.isEmpty());

    // "Yes", then "Not Now": the package is installed, no restart.
    EXPECT_EQ(run({0, 1}), 1);
    EXPECT_EQ(installedPackages, QStringList{QStringLiteral("alpha 1.10 package")});
    ASSERT_EQ(a.alerts.size(), 2);
    EXPECT_EQ(a.alerts.at(1).buttons, (QStringList{QStringLiteral("Restart"), QStringLiteral("Not Now")}));
    EXPECT_EQ(restarts, 0);

    // "Yes", then "Restart": the restart hook (save, then quit) runs.
    EXPECT_EQ(run({0, 0}), 1);
    // The install hook only notes the package, so alpha is still 1.9 on disk and was offered again
    // in this run.
    EXPECT_EQ(restarts, 1);
}

} // namespace
