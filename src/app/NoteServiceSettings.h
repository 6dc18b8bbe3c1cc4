// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

// Where the note service is, who the program is to it and the account kept, as settings: read by
// the service's session, set in Preferences, and looked at by the loader that decides whether a
// start needs the service at all. One home, so the three cannot drift apart.
namespace NoteServiceSettings {

// The service's address and the China service's address (a bare host name means https).
inline const QString HostKey = QStringLiteral("quillon_evernotehost");
inline const QString ChinaHostKey = QStringLiteral("quillon_evernotechinahost");
inline const QString ConsumerKeyKey = QStringLiteral("quillon_evernoteconsumerkey");
// The consumer secret as a setting, for a deployment that sets it so; Preferences keep it in
// the keyring under ConsumerSecretName.
inline const QString ConsumerSecretKey = QStringLiteral("quillon_evernoteconsumersecret");
inline const QString ConsumerSecretName = QStringLiteral("notesync:consumersecret");
// The signed-in account's note store address: set while an account is kept.
inline const QString NoteStoreKey = QStringLiteral("quillon_evernotenotestoreurl");

} // namespace NoteServiceSettings
