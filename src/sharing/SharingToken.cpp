// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharingToken.h"

#include <QRandomGenerator>

namespace SharingToken {

// Draws a pairing code from the system's random source and holds the checks and the log form that
// go with it. The functions share no state: whoever calls make() keeps the code.
QString make()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

bool matches(const QString &given, const QString &expected)
{
    if (expected.isEmpty())
        return false;
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    // Walk the expected code whole whatever the given one holds.
    unsigned diff = unsigned(a.size() ^ b.size());
    // A longer given code agrees all the way here, yet the sizes already tell them apart: "abcd"
    // against "abc" leaves 4 ^ 3 = 7 in diff.
    for (qsizetype i = 0; i < b.size(); ++i) {
        const char x = i < a.size() ? a.at(i) : char(0);
        diff |= unsigned(quint8(x) ^ quint8(b.at(i)));
    }
    return diff == 0;
}

QString masked(const QString &token)
{
    if (token.isEmpty())
        return {};
    return token.left(4) + QString(qMax<qsizetype>(0, token.size() - 4), QLatin1Char('*'));
}

bool isWellFormed(const QString &text)
{
    // make() turns 16 bytes into two digits each.
    if (text.size() != 32)
        return false;
    for (QChar c : text)
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    return true;
}

} // namespace SharingToken
