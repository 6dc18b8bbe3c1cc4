// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync forms of a document's reading state: checksums and the content digest.
#include "QlBookConfig.h"
#include "QlModelKeys_p.h"

#include "QlSyncForms.h"

namespace {

using modelkeys::isSet;

} // namespace

// Derives the values by which two copies of a reading state can be compared: a checksum dictionary
// of the record, a digest of it, and a separate digest over a few chosen fields. Both digests run
// valueText() and then digestText(), so they depend on key names as well as values. Font name and
// scale are left out of the first digest but belong to contentHash(), so a font change alters only
// the latter.
QVariantMap QlBookConfig::dictionaryOfDataCRC()
{
    // Reading position and style are per device; they never make a reading state differ.
    static const QSet<QString> leftOut{QStringLiteral("usn"),
                                       QStringLiteral("synchash"),
                                       QStringLiteral("cloudurl"),
                                       QStringLiteral("syncmode"),
                                       QStringLiteral("fontName"),
                                       QStringLiteral("fontScale"),
                                       QStringLiteral("currpage"),
                                       QStringLiteral("currpageoff"),
                                       QStringLiteral("currpagepercent")};
    return QlSyncForms::checksumDictionary(*this, leftOut);
}

QString QlBookConfig::hashOfDataCRC()
{
    return QlSyncForms::digestText(QlSyncForms::valueText(dictionaryOfDataCRC()));
}

QString QlBookConfig::contentHash()
{
    QVariantMap content;
    for (const char *key : {"title", "taglist"}) {
        const QString value = valueForKey(QString::fromLatin1(key)).toString();
        // An empty field is left out, so an empty title and a missing one give the same digest.
        if (!value.isEmpty())
            content.insert(QString::fromLatin1(key), value);
    }
    // The digest's key is all lower case, unlike the field's name.
    const QString fontName = valueForKey(QStringLiteral("fontName")).toString();
    if (!fontName.isEmpty())
        content.insert(QStringLiteral("fontname"), fontName);
    const QVariant fontScale = valueForKey(QStringLiteral("fontScale"));
    if (isSet(fontScale))
        content.insert(QStringLiteral("fontscale"), fontScale);
    content.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    return QlSyncForms::digestText(QlSyncForms::valueText(content));
}
