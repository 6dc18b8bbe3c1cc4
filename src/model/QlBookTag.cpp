// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlBookTag.h"

QlBookTag::QlBookTag(const store::EntityDescription &entity)
    : store::Record(entity)
{}

QString QlBookTag::cleanTagName()
{
    return cleanTagName(tagname());
}

QString QlBookTag::cleanTagName(const QString &tagname)
{
    for (const char *prefix : {"$$$CATEGORY1$$$", "$$$CATEGORY2$$$", "$$$CATEGORY3$$$"}) {
        // Each of the three prefixes is 15 characters long, so mid(15) drops exactly the one
        // matched: "$$$CATEGORY2$$$Physics" gives "Physics", and a bare prefix gives an empty
        // string.
        if (tagname.startsWith(QLatin1String(prefix)))
            return tagname.mid(15);
    }
    return tagname;
}
