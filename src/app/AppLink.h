// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

class QUrl;

// An app link of the scheme "corvanelle3app": the prefix "corvanelle3app://" (any case), then
// components separated by "/". The first component names the action (any case), the second is
// its argument, taken as written (no percent decoding); further components are ignored.
struct AppLink
{
    enum class Action {
        None,            // not a link of ours, too short, or an unknown action
        MigrateDatabase, // "migrate_database"
        UpgradeStroke,   // "upgradedb_stroke" / mode
        UpgradeMedia,    // "upgradedb_media" / mode
        RecoverLostNotebooks,
        FixNotebook, // "fixnotebook_cv2" / notebook id
        Command,     // "command" / command string
        Notebook,    // "notebook" / notebook id
        Note,        // "note" / note id
    };

    Action action = Action::None;
    QString argument;

    static AppLink parse(const QString &absoluteUrl);
    static AppLink parse(const QUrl &url);

    // Links that change or delete data or run maintenance. When one arrives from outside the
    // application (another program, a browser, a second start) the user confirms it first;
    // `destructiveCommand` tells whether a "command" link names a command that changes data.
    bool needsConfirmationFromOutside(bool destructiveCommand) const;
};
