// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonUpdates.h"

#include "CloudOperations.h"
#include "CloudQueries.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"
#include "iCloudSyncManager.h"

#include <app/AddonLoader.h>
#include <app/AddonPackageCheck.h>
#include <app/AppPrompts.h>
#include <model/QlStorePaths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <memory>

namespace cloudsync {

namespace {

// One entry is made per chosen update, also when its download fails: the package then stays empty
// and the entry is left out before the user is asked.
struct Offer
{
    AddonUpdates::Published record;
    QString package;      // downloaded file, empty when the full fetch failed
    bool verified = false;
};

// A missing or non-string JSON value becomes an empty string here, so versionIsString is taken
// from the raw value: it tells a version that was not text from one that was.
AddonUpdates::Published publishedFrom(const QJsonObject &doc)
{
    const QJsonObject f = doc.value(QLatin1String("fields")).toObject();
    AddonUpdates::Published p;
    p.name = doc.value(QLatin1String("_id")).toString();
    p.addonId = f.value(QLatin1String("addonid")).toString();
    p.versionIsString = f.value(QLatin1String("version")).isString();
    p.version = f.value(QLatin1String("version")).toString();
    p.minimumAppVersion = f.value(QLatin1String("corvanelle_version_min")).toString();
    p.title = f.value(QLatin1String("title")).toString();
    return p;
}

} // namespace

AddonUpdates::AddonUpdates(Env env)
    : m_env(std::move(env))
{}

// The result is reduced to -1, 0 or 1, whatever size of number the loader's comparison returns.
int AddonUpdates::compareVersions(const QString &a, const QString &b)
{
    const int c = AddonLoader::compareVersions(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The hash is keyed by folder name, and chooseUpdates looks up a record's addonId in it, so an
// add-on gets updates only if its folder is named after its id. A missing folder gives an empty
// hash.
QHash<QString, QVariantMap> AddonUpdates::installedAddons(const QString &folder)
{
    QHash<QString, QVariantMap> out;
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir addon(entry.absoluteFilePath());
        if (!addon.exists(QStringLiteral("main.js")))
            continue;
        QFile manifest(addon.filePath(QStringLiteral("cvaddon.json")));
        // The size is checked before reading, so a manifest above 1 MiB is never loaded into
        // memory. A missing manifest has size 0 and is skipped because it does not open.
        if (manifest.size() > 1024 * 1024 || !manifest.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject m = QJsonDocument::fromJson(manifest.readAll()).object();
        // Malformed JSON parses to an empty object, which has no "version" and so drops out here
        // as well.
        if (m.value(QLatin1String("version")).isString())
            out.insert(entry.fileName(), m.toVariantMap());
    }
    return out;
}

// Keeps at most one record per add-on. With 1.2 installed and records 1.3, 1.10 and 1.9 in that
// order, 1.3 is appended, 1.10 replaces it in place and 1.9 is skipped.
QList<AddonUpdates::Published> AddonUpdates::chooseUpdates(const QList<Published> &records,
                                                           const QHash<QString, QVariantMap> &installed,
                                                           const QString &appVersion)
{
    QList<Published> chosen;
    for (const Published &r : records) {
        if (!r.versionIsString || r.addonId.isEmpty() || !installed.contains(r.addonId))
            continue;
        // Only the record of this version and add-on: the name must say the same.
        if (r.name != r.addonId + QLatin1Char('|') + r.version)
            continue;
        // An empty minimum means no limit. With a minimum of 2.10, application version 2.9 is
        // refused, since the parts compare as numbers.
        if (!r.minimumAppVersion.isEmpty() && compareVersions(appVersion, r.minimumAppVersion) < 0)
            continue;
        // The position of this add-on's earlier choice, or chosen.size() when it has none yet;
        // both tests on `at` below rely on that.
        const qsizetype at = std::find_if(chosen.begin(), chosen.end(),
                                          [&r](const Published &c) { return c.addonId == r.addonId; }) - chosen.begin();
        // An equal version also stops here, so of two records with the same version the first one
        // stays.
        if (at < chosen.size() && compareVersions(chosen.at(at).version, r.version) >= 0)
            continue;
        const QString installedVersion = installed.value(r.addonId).value(QStringLiteral("version")).toString();
        if (compareVersions(installedVersion, r.version) >= 0)
            continue;
        if (at < chosen.size())
            chosen[at] = r;
        else
            chosen.append(r);
    }
    return chosen;
}

// Look-up, choice, downloads, question and installation run as a chain of callbacks, and this
// method returns before they end. The callbacks use copies of the settings and static helpers,
// never `this`, so the object itself may go away meanwhile; the engine is held as a bare pointer
// and has to outlive the chain.
void AddonUpdates::queryAddonUpdates(std::function<void(int)> done)
{
    iCloudSyncManager *engine = m_env.engine;
    auto finish = [engine, done](int n) {
        if (!done)
            return;
        // With an engine, `done` is passed to the main thread whichever thread ended the chain;
        // without one it is called directly on the caller's thread.
        if (engine)
            engine->performBlockOnMain([done, n] { done(n); });
        else
            done(n);
    };
    CloudQueries *q = engine ? engine->queries() : nullptr;
    const QHash<QString, QVariantMap> installed = installedAddons(m_env.addonFolder);
    // A null engine also ends here, because q is null then; everything below may use the engine
    // unchecked.
    if (!q || installed.isEmpty()) {
        finish(0);
        return;
    }
    const Env env = m_env;
    engine->performBlock([engine, q, env, installed, finish] {
        const QString chosenDb = engine->defaults() ? CloudOperations::databaseFor(*engine, 2) : QString();
        const QJsonObject selector{
            {QStringLiteral("recordType"), RecordType::Addon},
            {QStringLiteral("fields.addonid"), QJsonObject{{QStringLiteral("$in"), QJsonArray::fromStringList(installed.keys())}}}};
        // The title is not among the requested fields, so it is filled in later from the full
        // document.
        q->findAll(chosenDb, selector,
                   {QStringLiteral("fields.addonid"), QStringLiteral("fields.corvanelle_version_min"),
                    QStringLiteral("fields.version"), QStringLiteral("fields.author")},
                   [engine, env, installed, chosenDb, finish](const QList<QJsonObject> &docs, const cloud::CloudError &e) {
            if (e) {
                qCInfo(lcCloudSync).noquote() << "An error occured in queryAddonUpdates:" << e.description();
                finish(0);
                return;
            }
            QList<Published> records;
            for (const QJsonObject &doc : docs)
                records.append(publishedFrom(doc));
            const QList<Published> chosen = chooseUpdates(records, installed, env.appVersion);
            if (chosen.isEmpty()) {
                finish(0);
                return;
            }
            // Only the chosen versions are read whole, each package once.
            auto offers = std::make_shared<QList<Offer>>();
            // The position and the step live on the heap because they are used from callbacks that
            // run after this function has returned. Packages are fetched one after another: each
            // callback appends its offer and then calls the step again, so the offers keep the
            // order of the chosen records.
            auto index = std::make_shared<qsizetype>(0);
            auto step = std::make_shared<std::function<void()>>();
            const QString folder = QlStorePaths::processTempFolder(QStringLiteral("addon-updates"));
            QDir().mkpath(folder);
            *step = [engine, env, chosen, chosenDb, offers, index, step, folder, finish] {
                if (*index >= chosen.size()) {
                    // This closure is the step itself: it is released only after its last use.
                    auto release = [step] { *step = nullptr; };
                    // The prompts, the installer and the restart belong on the main thread, while
                    // the downloads end wherever the client calls back.
                    engine->performBlockOnMain([env, offers, finish] {
                        QList<Offer> ready;
                        for (const Offer &o : std::as_const(*offers))
                            if (!o.package.isEmpty())
                                ready.append(o);
                        if (ready.isEmpty()) {
                            finish(0);
                            return;
                        }
                        QString message = QStringLiteral("Found %1 extensions can be updated, update now?").arg(ready.size());
                        for (const Offer &o : std::as_const(ready)) {
                            if (!o.record.title.isEmpty())
                                message += QLatin1Char('\n') + o.record.title + QLatin1Char(' ') + o.record.version;
                            // An add-on without a title has no line of its own yet, so the mark
                            // brings one with the add-on id; otherwise it is added to the title
                            // line.
                            if (!o.verified)
                                message += (o.record.title.isEmpty() ? QStringLiteral("\n") + o.record.addonId : QString())
                                    + QStringLiteral(" (not verified)");
                        }
                        // The answer is the index of the button: 0 is "Yes". Without an alert
                        // function it counts as 1, so nothing is installed unasked.
                        const int yes = env.alert ? env.alert(AlertRequest{{}, message, {}, {QStringLiteral("Yes"), QStringLiteral("No")}}) : 1;
                        if (yes != 0) {
                            // After a refusal the downloads have no further use and are deleted;
                            // after "Yes" they stay, as the installer is given their paths.
                            for (const Offer &o : std::as_const(ready))
                                QFile::remove(o.package);
                            finish(0);
                            return;
                        }
                        for (const Offer &o : std::as_const(ready))
                            if (env.install)
                                env.install(o.package);
                        const int restart = env.alert
                            ? env.alert(AlertRequest{{}, QStringLiteral("Please restart the program for the changes to take effect"),
                                                     {}, {QStringLiteral("Restart"), QStringLiteral("Not Now")}})
                            : 1;
                        // The count is reported before the restart is triggered, since the
                        // application may be quitting afterwards.
                        finish(int(ready.size()));
                        if (restart == 0 && env.restart)
                            env.restart();
                    });
                    release();
                    return;
                }
                const Published chosenRecord = chosen.at(*index);
                // The index moves on before the request starts, so the next call of the step finds
                // the next record even if this one fails.
                ++*index;
                engine->client()->getDocument(chosenDb, chosenRecord.name, [engine, env, chosenRecord, chosenDb, offers, step, folder](
                                                                             const QJsonObject &doc, const cloud::CloudError &e) {
                    Offer offer{chosenRecord, {}, false};
                    // A document without the "data" attachment yields -1 and is turned down below,
                    // as is one whose stated length exceeds the limit, before any of the package
                    // is downloaded.
                    const qint64 length = doc.value(QLatin1String("_attachments")).toObject()
                                              .value(QLatin1String("data")).toObject().value(QLatin1String("length")).toInteger(-1);
                    if (e || length < 0 || length > kMaxPackageBytes) {
                        offers->append(offer);
                        (*step)();
                        return;
                    }
                    const Published full = publishedFrom(doc);
                    // The title is taken over only if the full document still describes the chosen
                    // version; otherwise it stays empty.
                    if (full.version == chosenRecord.version && full.addonId == chosenRecord.addonId)
                        offer.record.title = full.title;
                    // The file name is a fresh UUID, so nothing from the record goes into the path
                    // and two downloads cannot collide.
                    const QString path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                               + QStringLiteral(".cvaddon"));
                    engine->client()->fetchAttachment(chosenDb, chosenRecord.name, QStringLiteral("data"), path,
                                                      [env, offer, path, offers, step](const cloud::CloudError &e2) mutable {
                        // The size is measured again on the file itself, because the length
                        // checked earlier was only what the document stated. Exactly 64 MiB still
                        // passes.
                        if (!e2 && QFileInfo(path).size() <= kMaxPackageBytes) {
                            offer.package = path;
                            // A failed check does not drop the package; it only leads to the "(not
                            // verified)" mark in the question.
                            offer.verified = AddonPackageCheck::verify(path, env.trustedKeys)
                                == AddonPackageCheck::Signature::Verified;
                        } else {
                            QFile::remove(path);
                        }
                        offers->append(offer);
                        (*step)();
                    });
                });
            };
            (*step)();
        });
    });
}

} // namespace cloudsync
