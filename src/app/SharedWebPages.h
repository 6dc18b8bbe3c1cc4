// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class UserDefaults;

// The hand-over list of web pages shared from other programs, kept in the app-group suite:
// `corvanelle --share` appends at the end, the root controller takes from the front. Both
// sides change it only through the suite's locked update, so an append racing a take loses
// neither. The value is the archive encoding of a list of strings; a missing or undecodable
// value reads as an empty list.
namespace SharedWebPages {

// The app-group suite the program and the share entry both open.
inline const QString kSuiteName = QStringLiteral("group.TQ7WX4N2KD.ambrel.corvanelle");
inline const QString kKey = QStringLiteral("quillon_saved_weburls");

// The list as the suite's file holds it now (other processes write it).
QStringList list(UserDefaults *suite);
// Appends `text` at the end. False when the suite could not be written.
bool append(UserDefaults *suite, const QString &text);
// Removes the first entry equal to `address`; entries added meanwhile stay. False when the
// suite could not be written.
bool forget(UserDefaults *suite, const QString &address);

// The stored value's list (a data value holding the archive of a list of strings).
QStringList decode(const QVariant &stored);
QByteArray encode(const QStringList &list);

} // namespace SharedWebPages
