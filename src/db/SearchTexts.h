// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

// Search texts remembered per notebook under a key of the interface status, so a search field
// shows again what was last searched in that notebook. Main thread only.
namespace SearchTexts {

// The text, or a null string when the key or notebook is empty or nothing is stored.
QString textForKey(const QString &key, const QString &topicid);
// A null text forgets the notebook's entry; nothing happens without key or notebook.
void setTextForKey(const QString &text, const QString &key, const QString &topicid);

} // namespace SearchTexts
