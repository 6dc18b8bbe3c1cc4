// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Fts5Query.h"

namespace fts5 {

QString phrase(const QString &text)
{
    QString quoted = text;
    quoted.remove(QChar(u'\0'));
    // `a"b` comes out as `"a""b"`.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString allOf(const QStringList &pieces, bool prefixLast)
{
    return phrases(pieces, prefixLast).join(QLatin1Char(' '));
}

QStringList phrases(const QStringList &pieces, bool prefixLast)
{
    QStringList phrases;
    for (const QString &piece : pieces) {
        QString clean = piece;
        // Dropped before the emptiness test, so a piece of NULs alone adds no empty phrase.
        clean.remove(QChar(u'\0'));
        if (!clean.isEmpty())
            phrases << phrase(clean);
    }
    // The star follows the closing quote, since inside it would be plain text: `ab`, `c` give
    // `"ab"` and `"c"*`.
    if (prefixLast && !phrases.isEmpty())
        phrases.last() += QLatin1Char('*');
    return phrases;
}

} // namespace fts5
