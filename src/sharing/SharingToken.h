// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The pairing code of a sharing session: 128 random bits as 32 lower-case hex digits. Codes are
// compared in constant time and never written to a log in full.
namespace SharingToken {

QString make();
// Whether `given` equals `expected`; the time taken does not depend on where they differ. An
// empty expected code matches nothing (sharing is off).
bool matches(const QString &given, const QString &expected);
// For logs: the first four digits, the rest masked.
QString masked(const QString &token);
// Whether a text has the shape of a code (32 hex digits).
bool isWellFormed(const QString &text);

} // namespace SharingToken
