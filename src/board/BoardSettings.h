// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/AppDelegate.h>
#include <platform/foundation/UserDefaults.h>

#include <QDateTime>

// The board's settings and clock: the application's, so tests set both.
namespace boardsettings {

inline UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

inline QDateTime now()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->now() : QDateTime::currentDateTimeUtc();
}

// Whether the key holds anything at all (a stored NO counts).
inline bool has(const QString &key)
{
    return defaults()->objectForKey(key).isValid();
}

// Text selection takes single characters unless the user chose whole words. The board and
// the document pane both read it as the window loads, the pane first: whichever comes first
// stores that default, so a first start selects as every later one does.
inline bool nonWholeWord(UserDefaults *d)
{
    const QString key = QStringLiteral("quillon_nonwholeword");
    if (!d->objectForKey(key).isValid())
        d->setBoolForKey(true, key);
    return d->boolForKey(key);
}

} // namespace boardsettings
