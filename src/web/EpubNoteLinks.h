// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A note's comments as the link records shown beside its highlight in a chapter page: text
// comments as HTML fragments (the text escaped, hot words and the first note link marked),
// rich-text comments with their media written out, drawings and pictures as PNG files, audio
// comments as a hash and a duration. Files go into `folder` (a folder of the chapter view,
// never the book's), only when no file of that name is there yet.

#include <QJsonArray>
#include <QString>

#include <functional>

class QlBookNote;
class QlModelToolApi;

namespace EpubNoteLinks {

QJsonArray getNoteLinks(QlBookNote *note, const QString &folder, bool includingCloze,
                        QlModelToolApi *tool);

// Display names of the members of a shared notebook, by author identifier. The study board
// knows its members; until it registers a lookup, no comment carries an author's name.
using MemberNameLookup = std::function<QString(const QString &authorId)>;
void setMemberNameLookup(MemberNameLookup lookup);
QString memberName(const QString &authorId);

// "%02d:%02d" of whole minutes (hours dropped) and seconds.
QString durationText(int seconds);
// The length in whole seconds of the audio the store holds under `hash` (0 when none, or
// unreadable). A hash names its bytes for good, so each is measured once.
int audioDurationSeconds(const QString &hash, QlModelToolApi *tool);

} // namespace EpubNoteLinks
