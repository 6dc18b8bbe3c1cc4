// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync forms of a notebook: checksums, content digest and the archived record.
#include "QlTopic.h"
#include "QlModelKeys_p.h"

#include "QlModelMigration.h"
#include "QlSyncForms.h"

#include <platform/foundation/Archive.h>
#include <platform/store/Model.h>

#include <QImage>

namespace {

using modelkeys::kTopicid;

// A change to one of these attributes alone leaves its checksum out of dictionaryOfDataCRC(), but
// "syncmode" still counts there indirectly: flags() returns 0 whenever the mode is not 0.
const QSet<QString> &leftOutOfChecksums()
{
    static const QSet<QString> set{
        QStringLiteral("usn"),         QStringLiteral("synchash"),
        QStringLiteral("syncapphash"), QStringLiteral("author"),
        QStringLiteral("lastvisit"),   QStringLiteral("syncdirty"),
        QStringLiteral("forumid"),     QStringLiteral("delnotes"),
        QStringLiteral("islink"),      QStringLiteral("ischina"),
        QStringLiteral("historydate"), QStringLiteral("exportevernoteid"),
        QStringLiteral("syncmode"),    QStringLiteral("evernotedirty")};
    return set;
}

// Shorter than the checksum list: "author", "lastvisit" and "forumid", for example, travel in the
// archive without entering the checksums. jsonData() and setJsonData() must share this set, since
// reading clears any attribute that is missing from the archive and not named here.
const QSet<QString> &topicLeftOutOfArchive()
{
    static const QSet<QString> set{QStringLiteral("usn"), QStringLiteral("synchash"),
                                   QStringLiteral("syncdirty"), QStringLiteral("delnotes"),
                                   QStringLiteral("evernotedirty")};
    return set;
}

using modelkeys::isSet;

bool isNonEmpty(const QVariant &value)
{
    return isSet(value) && !value.toString().isEmpty();
}

} // namespace

QVariantMap QlTopic::dictionaryOfDataCRC()
{
    QVariantMap checksums;
    for (const QString &name : entity().attributeNames()) {
        if (leftOutOfChecksums().contains(name))
            continue;
        QVariant value = valueForKey(name);
        if (name == QLatin1String("thumbnails") && isSet(value)) {
            // Covers enter as their PNG bytes, the form every device writes alike.
            QVariantList pngs;
            for (const QVariant &cover : value.toList())
                pngs.append(cover.typeId() == QMetaType::QImage
                                ? QVariant(Archive::imagePng(cover.value<QImage>()))
                                : cover);
            value = pngs;
        }
        checksums.insert(name, qlonglong(QlSyncForms::valueChecksum(value)));
    }
    // flags() is worked out from the notebook's notes, options and sync mode, so hiding or showing
    // notes can change the digest without any attribute of the notebook changing.
    checksums.insert(QStringLiteral("flags"), flags());
    return checksums;
}

QString QlTopic::hashOfDataCRC()
{
    // The map is described with its keys ascending, so the order of the insertions above does not
    // affect the digest.
    return QlSyncForms::digestText(QlSyncForms::valueText(dictionaryOfDataCRC()));
}

QString QlTopic::contentHash()
{
    // A value that is not set leaves its key out altogether. For the four keys of the first loop
    // an empty text counts as not set too, while an empty title still enters.
    QVariantMap content;
    const QVariant titleValue = valueForKey(QStringLiteral("title"));
    if (isSet(titleValue))
        content.insert(QStringLiteral("title"), titleValue);
    for (const char *key : {"mindlinks", "taglist", "booklist", "localbookmd5"}) {
        const QVariant value = valueForKey(QString::fromLatin1(key));
        if (isNonEmpty(value))
            content.insert(QString::fromLatin1(key), value);
    }
    const QVariant style = mapStyle();
    if (isSet(style))
        content.insert(QStringLiteral("mapstyle"), style);
    for (const char *key : {"date", "historydate", "syncmode"}) {
        const QVariant value = valueForKey(QString::fromLatin1(key));
        if (isSet(value))
            content.insert(QString::fromLatin1(key), value);
    }
    // Part of the digested text: changing this string, or the set of keys above, changes the hash
    // of every notebook, and hashes from installations without the change no longer match.
    content.insert(QStringLiteral("version"), QStringLiteral("1.3"));
    return QlSyncForms::digestText(QlSyncForms::valueText(content));
}

QByteArray QlTopic::jsonData()
{
    return QlSyncForms::recordArchive(*this, topicLeftOutOfArchive());
}

void QlTopic::setJsonData(const QByteArray &data)
{
    const QVariant decoded = unarchivedObjectOfClassFromData(Archive::Type::Map, data);
    // Data that does not decode to a map leaves the record as it was.
    if (decoded.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap incoming = decoded.toMap();
    // An archive from elsewhere may name this notebook, never move it to another id.
    const QString local = topicid();
    const QString theirs = incoming.value(kTopicid).toString();
    if (!local.isEmpty() && !theirs.isEmpty() && local != theirs)
        return;
    // The loop runs over the entity's attributes, not the incoming keys, so unknown keys are
    // ignored. An attribute the archive lacks is cleared, which is how a value removed on the
    // sending side disappears here.
    for (const QString &name : entity().attributeNames()) {
        if (topicLeftOutOfArchive().contains(name))
            continue;
        const QVariant value = incoming.value(name);
        // The id is exempt from that clearing: an archive without one must not strip the notebook
        // of its own.
        if (name == kTopicid && !isSet(value))
            continue;
        setValueForKey(name, value);
    }
}
