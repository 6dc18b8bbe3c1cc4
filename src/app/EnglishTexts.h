// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The English texts of string keys that are not English themselves (menu rows, sections,
// prompts, messages), answered by one translator of the application. Each library adds the
// table of its own translation context; keys that are English already need not be listed and
// show as they are. A translation installed after this translator wins.

#include <QHash>
#include <QString>

namespace englishtexts {

// Adds the texts of the keys looked up in translation context `context` (a later table of the
// same context replaces it) and installs the translator once an application object exists.
// On the application's thread; lookups through the translator are safe from any thread.
void addTable(const char *context, QHash<QString, QString> table);

// The English text of a key that names a text (a button, a prompt, a message) wherever it is
// looked up; empty for anything else. Contexts without a text of their own for the key take
// this one.
QString sharedKeyText(const char *key);

} // namespace englishtexts
