// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cover note of a notebook bound to the note service: one hidden note per service
// notebook, content class "<consumer key>.Quillon.Cov", titled "<title>/<BookCover>", whose
// application data entry (under the consumer key) names the document and the notebook it came
// from ({"bookmd5", "topicid"}) and whose resources are the first cover image (PNG) and the
// notebook's archive ("application/corvanelles"), which carries what the service notebook has
// no place for: the map's root links, the documents, the tags and the cover images.

#include "EnmlNote.h"

class QlTopic;

namespace NotebookCover {

constexpr int MaxNameLength = 100;
// The last counter tried on name conflicts: "_2" ... "_98".
constexpr int LastConflictCounter = 98;

// The stack the program's service notebooks are made in.
QString appStack();
QString contentClass(const QString &consumerKey);
QString searchWords(const QString &consumerKey);
// The title trimmed of white space and cut to 100 characters; with a counter of 2 or more,
// "<that>_<counter>".
QString notebookName(const QString &title, int counter = 0);

// Title, content, resources and the application data value of the cover note.
struct Cover
{
    Enml::Note note;
    QString appDataValue;
};
Cover coverOf(QlTopic *topic);

// From the cover's notebook archive: the map's root links, documents, tags and cover images
// are taken over by the notebook. False when the note carries no notebook archive.
bool readCover(QlTopic *topic, const Enml::Note &cover);

// "bookmd5" and "topicid" of a cover's application data value; a "topicid" that does not
// have the identifier shape is left out.
QVariantMap coverIdentity(const QString &appDataValue);

// Whether a text has the shape of an identifier the program makes (a UUID, or letters, digits,
// "-" and "_" up to 64 characters).
bool isIdentifier(const QString &id);

} // namespace NotebookCover
