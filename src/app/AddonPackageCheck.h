// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The signature check of a downloaded add-on package, as the add-on updates ask it. The add-on
// subsystem installs the real check; until then every package answers "not available", so an
// update is offered only as not verified.

#include <QString>
#include <QStringList>

#include <functional>

struct AddonPackageCheck
{
    enum class Signature { NotAvailable, Verified, NotVerified };
    // The setting of the publishers' public keys an add-on's signature must verify against,
    // for installs and cloud updates alike (absent: none).
    static inline const QString TrustedKeysKey = QStringLiteral("quillon_addon_trustedkeys");
    using Verify = std::function<Signature(const QString &packagePath, const QStringList &trustedKeys)>;

    static Signature verify(const QString &packagePath, const QStringList &trustedKeys)
    {
        return hook() ? hook()(packagePath, trustedKeys) : Signature::NotAvailable;
    }
    static void install(Verify verify) { hook() = std::move(verify); }

private:
    static Verify &hook()
    {
        static Verify installed;
        return installed;
    }
};
