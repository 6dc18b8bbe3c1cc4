// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Record.h>

// The reading state of a document: one record of the entity "BookConfig" (display title,
// reading position, reading style, tags, cloud location), keyed by the document identity.
class QlBookConfig : public store::Record
{
public:
    explicit QlBookConfig(const store::EntityDescription &entity);

    static QString entityName() { return QStringLiteral("BookConfig"); }

    QString md5() { return primitiveValue(QStringLiteral("md5")).toString(); }
    QString md5long() { return primitiveValue(QStringLiteral("md5long")).toString(); }
    QString title() { return primitiveValue(QStringLiteral("title")).toString(); }
    void setTitle(const QString &v) { setValueForKey(QStringLiteral("title"), v); }
    QString taglist() { return primitiveValue(QStringLiteral("taglist")).toString(); }
    void setTaglist(const QString &v) { setValueForKey(QStringLiteral("taglist"), v); }
    QVariant currpage() { return primitiveValue(QStringLiteral("currpage")); }

    // `md5long` when set, else `md5`.
    QString md5real();

    // --- Sync forms (QlBookConfig+sync.cpp) ---
    QVariantMap dictionaryOfDataCRC();
    QString hashOfDataCRC();
    QString contentHash();
};
