// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A note's comments as the link records shown beside its highlight in a chapter page: text
// comments as HTML fragments (the text escaped, hot words and the first note link marked),
// rich-text comments with their media written out, drawings and pictures as PNG files, audio
// comments as a hash and a duration. Files go into `folder` (a folder of the chapter view,
// never the book's), only when no file of that name is there yet.

#include <QJsonArray>
#include <QString>

class QlBookNote;
class QlModelToolApi;

namespace EpubNoteLinks {

QJsonArray getNoteLinks(QlBookNote *note, const QString &folder, bool includingCloze,
                        QlModelToolApi *tool);

// "%02d:%02d" of whole minutes (hours dropped) and seconds.
QString durationText(int seconds);

} // namespace EpubNoteLinks
