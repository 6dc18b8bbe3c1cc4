// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync forms of a note: checksums, digests, archived record and its three-way merge,
// application data, media set and the path groups of the start position.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlDataModel.h"
#include "QlModelMigration.h"
#include "QlModelToolApi.h"
#include "QlNoteSyncValues.h"
#include "QlSyncForms.h"

#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Model.h>
#include <platform/store/Predicate.h>

#include <zlib.h>

namespace {

using modelkeys::kNoteid;
using modelkeys::kTopicid;

using modelkeys::isSet;

// The shorter set is used when dates count. Without dates, note_date and media_list are left out
// as well, which is the form hashOfDataCRCNoDate() digests.
const QSet<QString> &leftOutOfChecksums(bool withDates)
{
    static const QSet<QString> withDateSet{QStringLiteral("usn"), QStringLiteral("synchash"),
                                           QStringLiteral("syncapphash"), QStringLiteral("author")};
    static const QSet<QString> noDateSet =
        withDateSet + QSet<QString>{QStringLiteral("note_date"), QStringLiteral("media_list")};
    return withDates ? withDateSet : noDateSet;
}

// Unlike the checksum sets, this one does not name author. setJsonDataLastSync() skips the same
// names, so an incoming archive does not touch them.
const QSet<QString> &leftOutOfArchive()
{
    static const QSet<QString> set{QStringLiteral("usn"), QStringLiteral("synchash"),
                                   QStringLiteral("syncapphash")};
    return set;
}

} // namespace

QVariantMap QlBookNote::dictionaryOfDataCRC(bool withDates)
{
    return QlSyncForms::checksumDictionary(*this, leftOutOfChecksums(withDates));
}

QString QlBookNote::hashOfDataCRC()
{
    return QlSyncForms::digestText(QlSyncForms::valueText(dictionaryOfDataCRC(true)));
}

QString QlBookNote::hashOfDataCRCNoDate()
{
    return QlSyncForms::digestText(QlSyncForms::valueText(dictionaryOfDataCRC(false)));
}

QString QlBookNote::contentHash()
{
    const std::shared_ptr<QlModelToolApi> t = tool();
    return QlNoteSyncValues::ofRecord(*this).contentHash([&t](const QString &noteid) {
        // A link whose note cannot be found, or a note without a tool, supplies an empty picture
        // map.
        QlBookNote *linked = t ? t->getNoteFromId(noteid) : nullptr;
        return linked ? linked->highlight_pic() : QVariantMap();
    });
}

// Joins title, excerpt and comment text with line breaks, skipping empty pieces so that no stray
// separator enters the sum: title "A" and comment text "B" without an excerpt give "A\nB". The sum
// runs over the UTF-8 bytes, and a note without any text gives 0.
quint32 QlBookNote::contentsCRC()
{
    QString text;
    const QString title = notetitle();
    if (!title.isEmpty())
        text = title;
    for (const QString &part : {highlight_text(), notes_text()}) {
        if (part.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += part;
    }
    const QByteArray bytes = text.toUtf8();
    return quint32(
        crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

QByteArray QlBookNote::jsonData()
{
    return QlSyncForms::recordArchive(*this, leftOutOfArchive());
}

// Merges an archive into this note. When local changes stand in the way, the result is the note's
// own archive after the partial merge; it is empty after a full merge and also when the data is
// not a map or is refused.
QByteArray QlBookNote::setJsonDataLastSync(const QByteArray &data, store::Record *lastSync)
{
    const QVariant decoded = unarchivedObjectOfClassFromData(Archive::Type::Map, data);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap incoming = decoded.toMap();

    // The archive comes from another device: it may fill in a note's identifiers, never move
    // them. An archive of another note (or of this note in another notebook) is refused whole.
    for (const QString &key : {kNoteid, kTopicid}) {
        const QString local = valueForKey(key).toString();
        const QString theirs = incoming.value(key).toString();
        // Only two filled identifiers that differ lead to refusal; when either side is empty the
        // merge goes on. This runs before the first write, so a refused archive changes nothing.
        if (!local.isEmpty() && !theirs.isEmpty() && local != theirs)
            return {};
    }
    auto apply = [this, &incoming](const QString &key) {
        // A key the archive lacks gives an invalid value, and that is written too, so attributes
        // other than the two identifiers are cleared by it.
        const QVariant value = incoming.value(key);
        if ((key == kNoteid || key == kTopicid) && !isSet(value))
            return; // never cleared by an archive that lacks them
        setValueForKey(key, value);
    };

    // Attributes the last-synced copy keeps are merged three ways; the rest ("untracked")
    // follow the archive only when nothing was kept locally.
    QSet<QString> syncKeys;
    // If the model has no such entity, syncKeys stays empty and every attribute is untracked, so
    // the archive's values are all taken without a conflict check.
    if (const store::EntityDescription *sync =
            QlDataModel::managedObjectModel()->entity(QStringLiteral("BookNoteSync"))) {
        const QStringList names = sync->attributeNames();
        syncKeys = QSet<QString>(names.cbegin(), names.cend());
    }
    QStringList tracked;
    QStringList untracked;
    for (const QString &name : entity().attributeNames()) {
        if (leftOutOfArchive().contains(name))
            continue;
        (syncKeys.contains(name) ? tracked : untracked).append(name);
    }

    bool conflict = false;
    for (const QString &name : tracked) {
        // Without a last-synced copy there is no base to detect local changes, so the archive's
        // value is taken.
        if (!lastSync) {
            apply(name);
            continue;
        }
        const QVariant base = lastSync->valueForKey(name);
        const QVariant local = valueForKey(name);
        // A local value equal to the base was not changed here and may be replaced: base A, local
        // A, archive B gives B. With local C the value stays C and a conflict is noted. Two unset
        // values count as equal even if they are different kinds of empty.
        if ((!isSet(base) && !isSet(local)) || local == base)
            apply(name);
        else
            conflict = true;
    }
    // Tracked attributes without local changes have already been taken over, so the returned
    // archive combines them with the local ones. The untracked attributes keep their local values
    // in this case.
    if (conflict)
        return jsonData();
    for (const QString &name : untracked)
        apply(name);
    return {};
}

QVariantMap QlBookNote::appData()
{
    return QlNoteSyncValues::ofRecord(*this).appData();
}

QString QlBookNote::appHash()
{
    return QlNoteSyncValues::ofRecord(*this).appHash();
}

// Gathers the hashes from the recognition media, the excerpt picture and the media list; being a
// set, it holds a hash named in several places once.
QSet<QString> QlBookNote::mediaSet()
{
    QSet<QString> hashes;
    const QString recognized = recognize_media();
    if (!recognized.isNull())
        hashes.insert(recognized);
    const QVariantMap picture = highlight_pic();
    if (picture.contains(QStringLiteral("paint")))
        hashes.insert(picture.value(QStringLiteral("paint")).toString());
    for (const QString &part : media_list().split(QLatin1Char('-'))) {
        // Splitting an empty list still gives one empty piece, so the first empty piece ends the
        // reading and no empty hash gets in.
        if (part.isEmpty())
            break;
        hashes.insert(part);
    }
    return hashes;
}

// Returns all that follows the first two fields, with its leading comma, so it can be appended to
// a new pair: "a,b,1,2" gives ",1,2". With two fields or fewer the result is empty.
QString QlBookNote::startposPostFix()
{
    const QStringList parts = startpos().split(QLatin1Char(','));
    QString postfix;
    for (qsizetype i = 2; i < parts.size(); ++i)
        postfix += QLatin1Char(',') + parts.at(i);
    return postfix;
}

// After two leading fields come groups of page, point count and that many x,y pairs:
// "a,b,3,2,10,20,30,40" gives page 3 the points (10,20) and (30,40). Fewer than two fields give no
// map at all, exactly two an empty one.
std::optional<QMap<int, QList<QPointF>>> QlBookNote::pathMap()
{
    const QStringList parts = startpos().split(QLatin1Char(','));
    if (parts.size() < 2)
        return std::nullopt;
    QMap<int, QList<QPointF>> map;
    qsizetype header = 2;
    while (parts.size() - header >= 3) {
        const int page = parts.at(header).toInt();
        const int count = parts.at(header + 1).toInt();
        qsizetype at = header + 2;
        QList<QPointF> points;
        // The second condition ends a group whose count promises more pairs than the text holds;
        // the points read so far are kept.
        for (int k = 0; k < count && parts.size() - at >= 2; ++k, at += 2)
            points.append(
                QPointF(double(parts.at(at).toFloat()), double(parts.at(at + 1).toFloat())));
        if (!map.contains(page)) // the first group of a page wins
            map.insert(page, points);
        // Each round moves on by at least the page and count fields, so the loop ends even for a
        // count of 0 or one that is not a number.
        header = at;
    }
    return map;
}

// Returns nullptr without a context, when the fetch fails, when no note has the identifier, or
// when the record found is not a QlBookNote.
QlBookNote *QlBookNote::getBookNoteFromIdCtx(const QString &noteid, store::Context *context)
{
    if (!context)
        return nullptr;
    store::FetchRequest request(entityName());
    request.setPredicate(store::Predicate::compare(kNoteid, store::CompareOp::Equal, noteid));
    request.setFetchLimit(1);
    const auto records = context->fetch(request);
    if (!records || records->isEmpty())
        return nullptr;
    return dynamic_cast<QlBookNote *>(records->first());
}
