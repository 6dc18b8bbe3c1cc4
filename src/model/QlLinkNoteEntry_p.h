// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The entry a link comment shows in place of its text. Internal to the model library (note
// links and comments share it).

#include <QVariant>
#include <QVariantMap>

class QString;

// The linked note's part shown as a link note: text as "q_htext", a picture (a map with
// "paint", "drawing" or "strokes") as "q_hpic"; empty for any other part. outside tells that the
// linked note lies in another notebook.
QVariantMap linkNoteEntry(const QVariant &part, const QString &noteid, bool summaryLink,
                          bool outside);
