// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A notebook's activity feed on the note service: one stream note per author in the bound
// notebook, titled "<author>.activitystream", whose ENML body holds the author's newest
// activities (at most 500), newest first, one JSON array of six strings a line:
//   [time "yyMMddHHmmss" UTC, action, first 8 characters of the note's service guid,
//    new text, media ("paint|hash|w|h[|x|y|w|h|page]" or "audio|hash"), info]
// Reading a stream note makes activity records of the notebook (an activity is known by its
// notebook and time, so reading twice adds nothing); writing covers the signed-in author.
//
// The thread of the model tool's context only.

#include "EnmlNote.h"

#include <QDateTime>

#include <optional>

class QlModelTool;

namespace ActivityStream {

constexpr int MaxLines = 500;

QString contentClass(const QString &consumerKey);
QString titleOfAuthor(const QString &author);
// The text before the first "."; empty when there is none.
QString authorOfTitle(const QString &title);

QString timeText(const QDateTime &time);
QDateTime timeOfText(const QString &text); // invalid when it does not read

QString mediaText(const QVariantMap &newmedia);
QVariantMap mediaOfText(const QString &text);

struct Line
{
    QDateTime time;
    QString action, noteRef, newtext, media, info;
};
// Nullopt for a line that is not an array of six or more strings with a readable time.
std::optional<Line> parseLine(const QString &json);
QString lineText(const Line &line);

// Activity records made from the stream note's content for the notebook; answers how many.
int readStream(QlModelTool *tool, const QString &content, const QString &title,
               const QString &topicid);
// The stream note content of the author's newest activities in the notebook.
QString streamContent(QlModelTool *tool, const QString &topicid, const QString &author);

} // namespace ActivityStream
