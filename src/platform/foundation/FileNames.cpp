// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace FileNames {

// Only the last extension is set apart ("a.tar.gz" gives "a.tar 2.gz"), and a number counts only
// when a space precedes it, so "7.pdf" gives "7 2.pdf".
QString nextFileName(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension: ".profile" is all stem and becomes ".profile 2".
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    QString stem = dot > 0 ? fileName.left(dot) : fileName;
    int number = 2;
    const QStringList parts = stem.split(QLatin1Char(' '));
    if (parts.size() >= 2) {
        bool ok = false;
        const int n = parts.last().trimmed().toInt(&ok);
        if (ok && n > 1) {
            number = n + 1;
            stem = stem.left(stem.lastIndexOf(QLatin1Char(' '))).trimmed();
        }
    }
    return stem + QLatin1Char(' ') + QString::number(number) + ext;
}

// The answer holds only for the moment of the check, as nothing is created here; copyUnderFreeName
// copes with a name taken afterwards.
QString freeFileName(const QString &folder, const QString &fileName)
{
    QString name = fileName;
    while (QFileInfo::exists(folder + QLatin1Char('/') + name))
        name = nextFileName(name);
    return name;
}

namespace {

QString cleanedStem(QString text, int maxStem)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Format characters are invisible, and some reverse the direction in which a name is
        // displayed.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        out.append(c == QLatin1Char(':') ? QLatin1Char('_') : c);
    }
    out = out.trimmed();
    // Dots and spaces are stripped in one loop because removing one may uncover the other: ".
    // .name" becomes "name".
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' ')))
        out.remove(0, 1);
    if (out.size() > maxStem)
        out.truncate(maxStem);
    // Cutting must not leave half of a surrogate pair.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    // The cut may have landed just after a space: "ab cd" cut to 3 is "ab ", trimmed here to "ab".
    return out.trimmed();
}

QString lastComponent(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return t.section(QLatin1Char('/'), -1);
}

} // namespace

QString safeFileName(const QString &text, const QStringList &extensions, const QString &fallback,
                     int maxStem)
{
    // Decoding comes before the path is cut, so an encoded separator counts as one: "a%2Fb.pdf"
    // gives "b.pdf".
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    const QString name = lastComponent(decoded);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = name.mid(dot + 1).toLower();
    // The comparison is exact, so the list must hold lower-case extensions without a dot.
    if (!extensions.contains(ext))
        return {};
    QString stem = cleanedStem(name.left(dot), maxStem);
    if (stem.isEmpty())
        stem = fallback;
    return stem + QLatin1Char('.') + ext;
}

QString safeStemWithExtension(const QString &stem, const QString &extension,
                              const QString &fallback, int maxStem)
{
    QString s = stem;
    // Separators are replaced rather than cut at, which keeps a whole title: "A/B" becomes "A_B".
    s.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    s = cleanedStem(s, maxStem);
    if (s.isEmpty())
        s = fallback;
    return s + QLatin1Char('.') + extension;
}

Result<QString> copyUnderFreeName(const QString &source, const QString &folder,
                                  const QString &fileName)
{
    if (!QDir().mkpath(folder))
        return Error(QStringLiteral("The folder cannot be made"));
    QString name = freeFileName(folder, fileName);
    // QFile::copy never overwrites: a name taken meanwhile moves on to the next one.
    for (int tries = 0; tries < 1000; ++tries) {
        const QString target = folder + QLatin1Char('/') + name;
        if (QFile::copy(source, target))
            return target;
        // With nothing at the target, the failure was no name clash, and another name would not
        // help.
        if (!QFileInfo::exists(target))
            return Error(QStringLiteral("The file cannot be copied"));
        name = freeFileName(folder, nextFileName(name));
    }
    return Error(QStringLiteral("No free name"));
}

} // namespace FileNames
