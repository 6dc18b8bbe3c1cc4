// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The identifiers of the library's searchable items ("BookTag:", "Document:", "Notebook:",
// "Note:", "Hashtag:"), read by their checked form: the prefix, then a UUID (tags and
// notebooks) or a 64-character hex identity (documents). Anything else is malformed and names
// nothing; a desktop search result is outside input.

#include <QString>

struct SearchItemId
{
    enum Kind { Invalid, BookTag, Document, Notebook, Note, Hashtag };
    Kind kind = Invalid;
    QString identity; // tag, document, notebook or note identity; the hashtag
    QString title;    // tags: the full tag name, category prefix included

    bool isValid() const { return kind != Invalid; }
    // The category of a tag's name: 1 documents, 2 notebooks, 3 decks, 0 none.
    int tagCategory() const;

    static SearchItemId parse(const QString &identifier);

    // The type of the activity that hands a desktop search result over; its user info holds
    // the item's identifier under "identifier".
    static QString activityType() { return QStringLiteral("Ambrel.Tamsel.SearchableItem"); }

    // The identifiers the index gives its items.
    static QString forBookTag(const QString &tagid, const QString &tagname);
    static QString forNote(const QString &noteid);
};
