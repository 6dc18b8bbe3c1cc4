// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Newer versions of installed add-ons, published as "Addon" records of the public database
// (writable only by the publishers its validation names, readable by all). The look-up asks for
// the small fields only, picks per add-on the highest version above the installed one that this
// application version may use, then downloads just those packages, size-bounded, into the
// private temporary folder, asks the user and hands each package to the add-on installer.
// A package whose signature does not verify against a key in the settings is offered as "not
// verified"; nothing is installed without the user's yes.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

struct AlertRequest;

namespace cloudsync {

class iCloudSyncManager;

class AddonUpdates final
{
public:
    static constexpr qint64 kMaxPackageBytes = 64ll * 1024 * 1024;

    struct Published
    {
        QString name;           // "<addonid>|<version>"
        QString addonId;
        QString version;
        QString minimumAppVersion;
        QString title;
        bool versionIsString = true;
    };

    struct Env
    {
        iCloudSyncManager *engine = nullptr;
        QString addonFolder;                 // "Corvanelle Extensions"
        QString appVersion;
        std::function<int(const AlertRequest &)> alert;       // main thread
        std::function<void(const QString &packagePath)> install;  // the installer, silent
        std::function<void()> restart;       // saves, then quits normally
        QStringList trustedKeys;
    };

    explicit AddonUpdates(Env env);

    // Runs the whole look-up; `done` (main thread) says how many packages were installed.
    void queryAddonUpdates(std::function<void(int installed)> done = {});

    // Runs of digits compare as numbers ("1.10" above "1.9"), everything else by character.
    static int compareVersions(const QString &a, const QString &b);
    // The installed add-ons that count for updates: folder name → manifest with a string "version".
    static QHash<QString, QVariantMap> installedAddons(const QString &folder);
    // Per add-on the highest published version above the installed one allowed for the
    // application version, in the order the records came.
    static QList<Published> chooseUpdates(const QList<Published> &records, const QHash<QString, QVariantMap> &installed,
                                          const QString &appVersion);

private:
    Env m_env;
};

} // namespace cloudsync
