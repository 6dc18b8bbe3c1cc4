// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync forms of a library tag: checksums and the content digest.
#include "QlBookTag.h"

#include "QlSyncForms.h"

QVariantMap QlBookTag::dictionaryOfDataCRC()
{
    // The set is built on the first call and shared by every tag afterwards.
    static const QSet<QString> leftOut{QStringLiteral("usn"), QStringLiteral("synchash"),
                                       QStringLiteral("tagclose")};
    return QlSyncForms::checksumDictionary(*this, leftOut);
}

QString QlBookTag::hashOfDataCRC()
{
    return QlSyncForms::digestText(QlSyncForms::valueText(dictionaryOfDataCRC()));
}

// Unlike hashOfDataCRC(), this digests only the links, the name and a fixed version entry, so a
// tag with neither links nor name still gets a digest, that of the version entry alone.
QString QlBookTag::contentHash()
{
    QVariantMap content;
    for (const char *key : {"taglinks", "tagname"}) {
        const QString value = valueForKey(QString::fromLatin1(key)).toString();
        // An absent value and an empty one both add no key and so give the same digest.
        if (!value.isEmpty())
            content.insert(QString::fromLatin1(key), value);
    }
    content.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    return QlSyncForms::digestText(QlSyncForms::valueText(content));
}
