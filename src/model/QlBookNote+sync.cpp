// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync forms of a note: checksums, digests, archived record and its three-way merge,
// application data, media set and the path groups of the start position.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlDataModel.h"
#include "QlDocIdentity.h"
#include "QlJsonCompat.h"
#include "QlModelMigration.h"
#include "QlModelToolApi.h"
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

const QSet<QString> &leftOutOfChecksums(bool withDates)
{
    static const QSet<QString> withDateSet{QStringLiteral("usn"), QStringLiteral("synchash"),
                                           QStringLiteral("syncapphash"), QStringLiteral("author")};
    static const QSet<QString> noDateSet =
        withDateSet + QSet<QString>{QStringLiteral("note_date"), QStringLiteral("media_list")};
    return withDates ? withDateSet : noDateSet;
}

const QSet<QString> &leftOutOfArchive()
{
    static const QSet<QString> set{QStringLiteral("usn"), QStringLiteral("synchash"),
                                   QStringLiteral("syncapphash")};
    return set;
}

double secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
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
    QVariantMap content;
    for (const char *key :
         {"highlight_text", "highlight_pic", "highlights", "notes", "notetitle", "mindlinks"}) {
        const QVariant value = valueForKey(QString::fromLatin1(key));
        if (isSet(value))
            content.insert(QString::fromLatin1(key), value);
    }

    QVariantList maskRects;
    QVariantList videos;
    QVariantList masks;
    const std::shared_ptr<QlModelToolApi> t = tool();
    for (const QVariant &entry : notes()) {
        const QVariantMap comment = entry.toMap();
        if (!comment.contains(QStringLiteral("q_hpic")) || !comment.contains(kNoteid))
            continue;
        QlBookNote *linked = t ? t->getNoteFromId(comment.value(kNoteid).toString()) : nullptr;
        if (!linked)
            continue;
        const QVariantMap picture = linked->highlight_pic();
        const QVariant rects = picture.value(QStringLiteral("maskRects"));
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
        if (!local.isEmpty() && !theirs.isEmpty() && local != theirs)
            return {};
    }
    auto apply = [this, &incoming](const QString &key) {
        const QVariant value = incoming.value(key);
        if ((key == kNoteid || key == kTopicid) && !isSet(value))
            return; // never cleared by an archive that lacks them
        setValueForKey(key, value);
    };

    // Attributes the last-synced copy keeps are merged three ways; the rest ("untracked")
    // follow the archive only when nothing was kept locally.
    QSet<QString> syncKeys;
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
        if (!lastSync) {
            apply(name);
            continue;
        }
        const QVariant base = lastSync->valueForKey(name);
        const QVariant local = valueForKey(name);
        if ((!isSet(base) && !isSet(local)) || local == base)
            apply(name);
        else
            conflict = true;
    }
    if (conflict)
        return jsonData();
    for (const QString &name : untracked)
        apply(name);
    return {};
}

QVariantMap QlBookNote::appData()
{
    QVariantMap data;
    // A note without a document has no "bookmd5": a property list cannot hold nil.
    const QVariant bookmd5 = valueForKey(QStringLiteral("bookmd5"));
    if (isSet(bookmd5))
        data.insert(QStringLiteral("bookmd5"), bookmd5);
    data.insert(kNoteid, noteid());
    for (const char *key :
         {"groupnoteid", "startpage", "startpos", "endpage", "endpos", "highlight_style"}) {
        const QVariant value = valueForKey(QString::fromLatin1(key));
        if (isSet(value))
            data.insert(QString::fromLatin1(key), value);
    }
    const QDateTime highlightDate = highlight_date();
    if (highlightDate.isValid())
        data.insert(QStringLiteral("highlight_date"), secondsSince1970(highlightDate));
    const QDateTime noteDate = note_date();
    if (noteDate.isValid())
        data.insert(QStringLiteral("note_date"), secondsSince1970(noteDate));
    const QVariant mindpos = valueForKey(QStringLiteral("mindpos"));
    if (isSet(mindpos))
        data.insert(QStringLiteral("mindpos"), mindpos);

    QVariantMap rectmap;
    const QString rectKey = QStringLiteral("pdf_rect");
    auto addRect = [&rectmap, &rectKey](const QVariantMap &m) {
        if (!m.contains(rectKey))
            return;
        rectmap.insert(m.value(QStringLiteral("paint")).toString().left(8),
                       QlSyncForms::rectangleText(m.value(rectKey),
                                                  m.value(QStringLiteral("pdf_page")).toInt()));
    };
    for (const QVariant &h : highlights())
        addRect(h.toMap());
    QVariantList handlist;
    QVariantMap htmlsizemap;
    for (const QVariant &entry : notes()) {
        const QVariantMap comment = entry.toMap();
        const QString type = comment.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("PaintNote")) {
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
    const QVariantMap picture = highlight_pic();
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
    data.insert(QStringLiteral("version"), QStringLiteral("1.2"));
    return data;
}

QString QlBookNote::appHash()
{
    return QlSyncForms::digestText(QlSyncForms::valueText(appData()));
}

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
        if (part.isEmpty())
            break;
        hashes.insert(part);
    }
    return hashes;
}

QString QlBookNote::startposPostFix()
{
    const QStringList parts = startpos().split(QLatin1Char(','));
    QString postfix;
    for (qsizetype i = 2; i < parts.size(); ++i)
        postfix += QLatin1Char(',') + parts.at(i);
    return postfix;
}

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
        for (int k = 0; k < count && parts.size() - at >= 2; ++k, at += 2)
            points.append(
                QPointF(double(parts.at(at).toFloat()), double(parts.at(at + 1).toFloat())));
        if (!map.contains(page)) // the first group of a page wins
            map.insert(page, points);
        header = at;
    }
    return map;
}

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
