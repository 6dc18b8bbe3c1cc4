// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <functional>

class QlBookNote;

// The values a note's service digests (contentHash, appData and appHash) are made of, held as
// plain values: as the note's record reads them (valueForKey), or as its stored row decodes.
// QlBookNote's digests are these forms over its record's values, so a reader of rows gets the
// same bytes without loading records. Digests worked out from these forms are kept between runs
// by the note-service reader (NoteSyncState): a change to what they produce must change the
// format line of that file, so that digests of the earlier forms are not read back.
struct QlNoteSyncValues
{
    enum Field : int {
        Bookmd5,
        Noteid,
        Groupnoteid,
        Startpage,
        Startpos,
        Endpage,
        Endpos,
        HighlightStyle,
        HighlightDate,
        NoteDate,
        Mindpos,
        HighlightText,
        HighlightPic,
        Highlights,
        Notes,
        Notetitle,
        Mindlinks,
        FieldCount
    };
    // The attribute of each field, in field order.
    static const QStringList &attributeNames();

    std::array<QVariant, FieldCount> values;

    static QlNoteSyncValues ofRecord(QlBookNote &note);

    // The picture ("highlight_pic") of the note a comment shows by its id; empty when there is
    // no such note.
    using LinkedPicture = std::function<QVariantMap(const QString &noteid)>;

    // 32 hex characters over the visible content; empty when it cannot be written as JSON.
    // Comments showing another note's picture read it through `linked`.
    QString contentHash(const LinkedPicture &linked) const;
    // Whether contentHash reads other notes (a comment showing another note's picture).
    bool readsLinkedPictures() const;
    QVariantMap appData() const;
    QString appHash() const;

private:
    const QVariant &at(Field f) const { return values[size_t(f)]; }
};
