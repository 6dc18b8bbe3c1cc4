// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Record.h>

// A node of the library's tag and folder tree: one record of the entity "BookTag". Category
// tags carry a prefix "$$$CATEGORY1$$$" (documents), "$$$CATEGORY2$$$" (notebooks) or
// "$$$CATEGORY3$$$" (flashcard decks) in front of the name shown.
class QlBookTag : public store::Record
{
public:
    explicit QlBookTag(const store::EntityDescription &entity);

    static QString entityName() { return QStringLiteral("BookTag"); }

    QString tagid() { return primitiveValue(QStringLiteral("tagid")).toString(); }
    QString tagname() { return primitiveValue(QStringLiteral("tagname")).toString(); }
    QString taglinks() { return primitiveValue(QStringLiteral("taglinks")).toString(); }

    // `tagname` without a category prefix 1-3.
    QString cleanTagName();
    static QString cleanTagName(const QString &tagname);

    // --- Sync forms (QlBookTag+sync.cpp) ---
    QVariantMap dictionaryOfDataCRC();
    QString hashOfDataCRC();
    QString contentHash();
};
