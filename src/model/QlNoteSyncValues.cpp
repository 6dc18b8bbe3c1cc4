// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlNoteSyncValues.h"
#include "QlModelKeys_p.h"

#include "QlBookNote.h"
#include "QlDocIdentity.h"
#include "QlJsonCompat.h"
#include "QlSyncForms.h"

namespace {

using modelkeys::isSet;

// Turns the attribute values of a note into the forms its digests are taken over. ofRecord fills
// the value array by asking the record for each name in attributeNames, so that list and the Field
// enum must keep one order. contentHash writes the visible fields, together with what linked
// pictures add, as JSON and hashes it; appHash hashes the text form of the map that appData
// builds. Both maps leave out most values that are not set, so whether a key is present shapes the
// digest as much as its value does.
double syncValuesSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// Shared by readsLinkedPictures and contentHash so that both agree on which comments need another
// note. Only the presence of the two keys counts, not their values.
bool showsLinkedPicture(const QVariantMap &comment)
{
    return comment.contains(QStringLiteral("q_hpic")) && comment.contains(QStringLiteral("noteid"));
}

} // namespace

const QStringList &QlNoteSyncValues::attributeNames()
{
    // The position of a name is its Field value: index 8 is both HighlightDate and
    // "highlight_date". An entry added on one side only shifts the lookups after it. The assertion
    // notices a wrong count in debug builds, but not two names that changed places.
    static const QStringList names{
        QStringLiteral("bookmd5"),        QStringLiteral("noteid"),         QStringLiteral("groupnoteid"),
        QStringLiteral("startpage"),      QStringLiteral("startpos"),       QStringLiteral("endpage"),
        QStringLiteral("endpos"),         QStringLiteral("highlight_style"), QStringLiteral("highlight_date"),
        QStringLiteral("note_date"),      QStringLiteral("mindpos"),        QStringLiteral("highlight_text"),
        QStringLiteral("highlight_pic"),  QStringLiteral("highlights"),     QStringLiteral("notes"),
        QStringLiteral("notetitle"),      QStringLiteral("mindlinks")};
    Q_ASSERT(names.size() == FieldCount);
    return names;
}

QlNoteSyncValues QlNoteSyncValues::ofRecord(QlBookNote &note)
{
    QlNoteSyncValues out;
    const QStringList &names = attributeNames();
    for (int f = 0; f < FieldCount; ++f)
        out.values[size_t(f)] = note.valueForKey(names.at(f));
    return out;
}

bool QlNoteSyncValues::readsLinkedPictures() const
{
    for (const QVariant &entry : at(Notes).toList())
        if (showsLinkedPicture(entry.toMap()))
            return true;
    return false;
}

QString QlNoteSyncValues::contentHash(const LinkedPicture &linked) const
{
    QVariantMap content;
    // Ids, pages, positions and dates stay out, so a change to those alone leaves this hash as it
    // was.
    for (Field f : {HighlightText, HighlightPic, Highlights, Notes, Notetitle, Mindlinks})
        if (isSet(at(f)))
            content.insert(attributeNames().at(f), at(f));

    QVariantList maskRects;
    QVariantList videos;
    QVariantList masks;
    for (const QVariant &entry : at(Notes).toList()) {
        const QVariantMap comment = entry.toMap();
        if (!showsLinkedPicture(comment))
            continue;
        // Calling an empty std::function throws, so without a reader the linked picture counts as
        // an empty map and adds nothing.
        const QVariantMap picture = linked ? linked(comment.value(QStringLiteral("noteid")).toString()) : QVariantMap();
        const QVariant rects = picture.value(QStringLiteral("maskRects"));
        // The rectangles of one picture are appended as a single element: pictures with two and
        // three rectangles give a list of two lists, in comment order.
        if (rects.typeId() == QMetaType::QVariantList && !rects.toList().isEmpty())
            maskRects.append(rects);
        if (picture.contains(QStringLiteral("video")))
            videos.append(picture.value(QStringLiteral("video")));
        if (picture.contains(QStringLiteral("mask")))
            masks.append(picture.value(QStringLiteral("mask")));
    }
    if (!maskRects.isEmpty())
        content.insert(QStringLiteral("maskRectsList"), maskRects);
    if (!videos.isEmpty())
        content.insert(QStringLiteral("additionalVideos"), videos);
    if (!masks.isEmpty())
        content.insert(QStringLiteral("additionalMasks"), masks);

    const std::optional<QByteArray> json = QlJsonCompat::jsonData(content);
    if (!json)
        return QString();
    return QlDocIdentity::dataMD5(*json);
}

QVariantMap QlNoteSyncValues::appData() const
{
    QVariantMap data;
    // A note without a document has no "bookmd5": a property list cannot hold nil.
    if (isSet(at(Bookmd5)))
        data.insert(QStringLiteral("bookmd5"), at(Bookmd5));
    // Written without a check, unlike the fields around it: an unset id becomes an empty string.
    data.insert(QStringLiteral("noteid"), at(Noteid).toString());
    for (Field f : {Groupnoteid, Startpage, Startpos, Endpage, Endpos, HighlightStyle})
        if (isSet(at(f)))
            data.insert(attributeNames().at(f), at(f));
    // An unset value converts to an invalid date and its key is left out. A valid one is written
    // in seconds with its fraction, so 1500 ms after the epoch becomes 1.5.
    const QDateTime highlightDate = at(HighlightDate).toDateTime();
    if (highlightDate.isValid())
        data.insert(QStringLiteral("highlight_date"), syncValuesSeconds(highlightDate));
    const QDateTime noteDate = at(NoteDate).toDateTime();
    if (noteDate.isValid())
        data.insert(QStringLiteral("note_date"), syncValuesSeconds(noteDate));
    if (isSet(at(Mindpos)))
        data.insert(QStringLiteral("mindpos"), at(Mindpos));

    QVariantMap rectmap;
    const QString rectKey = QStringLiteral("pdf_rect");
    // Entries are keyed by the first eight characters of "paint", and a later entry with the same
    // key replaces the earlier one. Highlights are added first, so a PaintNote comment wins over a
    // highlight.
    auto addRect = [&rectmap, &rectKey](const QVariantMap &m) {
        if (!m.contains(rectKey))
            return;
        rectmap.insert(m.value(QStringLiteral("paint")).toString().left(8),
                       QlSyncForms::rectangleText(m.value(rectKey),
                                                  m.value(QStringLiteral("pdf_page")).toInt()));
    };
    for (const QVariant &h : at(Highlights).toList())
        addRect(h.toMap());
    QVariantList handlist;
    QVariantMap htmlsizemap;
    for (const QVariant &entry : at(Notes).toList()) {
        const QVariantMap comment = entry.toMap();
        const QString type = comment.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("PaintNote")) {
            // A rectangle takes precedence over "hand": a comment having both goes into rectmap
            // and not into handlist.
            if (comment.contains(rectKey))
                addRect(comment);
            else if (comment.value(QStringLiteral("hand")).toBool())
                handlist.append(comment.value(QStringLiteral("paint")).toString().left(8));
        } else if (type == QLatin1String("HtmlNote")) {
            const QVariant text = comment.value(QStringLiteral("text"));
            if (comment.contains(QStringLiteral("htmlSize")) && text.typeId() == QMetaType::QString)
                // Keyed by the lower-case hex MD5 of the text's UTF-8, as the reader looks it up.
                htmlsizemap.insert(QlDocIdentity::dataMD5(text.toString().toUtf8()),
                                   comment.value(QStringLiteral("htmlSize")));
        }
    }
    if (!rectmap.isEmpty())
        data.insert(QStringLiteral("rectmap"), rectmap);
    if (!handlist.isEmpty())
        data.insert(QStringLiteral("handlist"), handlist);
    const QVariantMap picture = at(HighlightPic).toMap();
    // The presence of the key decides here: an empty "selLst" still writes an empty list, whereas
    // rectmap, handlist and htmlsizemap are dropped when empty.
    if (picture.contains(QStringLiteral("selLst"))) {
        QVariantList selections;
        for (const QVariant &s : picture.value(QStringLiteral("selLst")).toList()) {
            const QVariantMap sel = s.toMap();
            selections.append(QlSyncForms::rectangleText(
                sel.value(QStringLiteral("rect")), sel.value(QStringLiteral("pageNo")).toInt()));
        }
        data.insert(QStringLiteral("highlight_selLst"), selections);
    }
    if (!htmlsizemap.isEmpty())
        data.insert(QStringLiteral("htmlsizemap"), htmlsizemap);
    // Part of the digested map, so another version text changes the appHash of every note.
    data.insert(QStringLiteral("version"), QStringLiteral("1.2"));
    return data;
}

QString QlNoteSyncValues::appHash() const
{
    return QlSyncForms::digestText(QlSyncForms::valueText(appData()));
}
