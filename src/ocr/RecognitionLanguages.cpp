// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecognitionLanguages.h"

#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace RecognitionLanguages {

const QStringList &codes()
{
    static const QStringList list{QStringLiteral("CHN_ENG"), QStringLiteral("ENG"), QStringLiteral("POR"),
                                  QStringLiteral("FRE"),     QStringLiteral("GER"), QStringLiteral("ITA"),
                                  QStringLiteral("SPA"),     QStringLiteral("RUS"), QStringLiteral("JAP"),
                                  QStringLiteral("KOR")};
    return list;
}

QString codeForMenuIndex(int index)
{
    // This is codes() without "RUS", so the two lists part after "SPA" (6): "JAP" is 7 here but 8
    // in codes(). A menu index must therefore not be used on codes().
    static const QStringList menu{QStringLiteral("CHN_ENG"), QStringLiteral("ENG"), QStringLiteral("POR"),
                                  QStringLiteral("FRE"),     QStringLiteral("GER"), QStringLiteral("ITA"),
                                  QStringLiteral("SPA"),     QStringLiteral("JAP"), QStringLiteral("KOR")};
    return index >= 0 && index < menu.size() ? menu.at(index) : QString();
}

int menuIndexForCode(const QString &code)
{
    // The bound 8 is the last index of the list in codeForMenuIndex() and has to move with it. A
    // code that is not found gives 0, the same answer as "CHN_ENG".
    for (int i = 0; i <= 8; ++i)
        if (codeForMenuIndex(i) == code)
            return i;
    return 0;
}

QString systemLanguage()
{
    const QStringList ui = QLocale::system().uiLanguages();
    return ui.isEmpty() ? QStringLiteral("en") : ui.first();
}

QString defaultLan(const UserDefaults *defaults, const QString &system)
{
    // A stored choice outside codes() is passed over, and the language is worked out as if nothing
    // had been chosen.
    if (defaults) {
        const QString chosen = defaults->stringForKey(QStringLiteral("quillon_defaultocrlan"));
        if (codes().contains(chosen))
            return chosen;
    }
    // The setting wins over the system's language once it has two characters, even when its prefix
    // is not in the table. Only the first two letters count, in lower case: "pt-BR" becomes "pt"
    // and gives "POR", while "nl-NL" matches no row and gives "ENG".
    QString language = defaults ? defaults->stringForKey(QStringLiteral("quillon_systemlan")) : QString();
    if (language.size() < 2)
        language = system.isEmpty() ? QStringLiteral("en") : system;
    static const std::pair<const char *, const char *> kByPrefix[] = {
        {"zh", "CHN_ENG"}, {"pt", "POR"}, {"fr", "FRE"}, {"de", "GER"}, {"it", "ITA"},
        {"es", "SPA"},     {"ru", "RUS"}, {"ja", "JAP"}, {"ko", "KOR"}};
    const QString prefix = language.left(2).toLower();
    for (const auto &[p, code] : kByPrefix)
        if (prefix == QLatin1String(p))
            return QString::fromLatin1(code);
    return QStringLiteral("ENG");
}

QString languageForBookMd5(const UserDefaults *defaults, const QString &md5, const QString &system)
{
    // The document's own code is returned as stored, without the check against codes() that
    // defaultLan() makes on the user's choice. A missing entry or an empty "lan" goes on to the
    // default.
    if (defaults && !md5.isEmpty()) {
        const QVariantMap entry =
            defaults->dictionaryForKey(QStringLiteral("quillon_ocrpromap")).value(md5).toMap();
        const QString lan = entry.value(QStringLiteral("lan")).toString();
        if (!lan.isEmpty())
            return lan;
    }
    return defaultLan(defaults, system);
}

bool isValidForceOCR(const QVariantMap &map, const QString &md5)
{
    // A document without an entry, or an entry without "force", yields an invalid variant and so
    // counts as not forced.
    const QVariant force = map.value(md5).toMap().value(QStringLiteral("force"));
    return force.isValid() ? force.toBool() : false;
}

int removeCachedPages(const QString &cacheFolder, const QString &identity, const QString &flag)
{
    // The identity becomes part of a folder name and the flag is compared with file suffixes, so
    // both are checked before a path is built. A refused argument returns 0, as does a folder with
    // nothing to remove.
    static const QRegularExpression kIdentity(QStringLiteral("^([0-9A-Fa-f]{32}|[0-9A-Fa-f]{64})$"));
    static const QRegularExpression kPage(QStringLiteral("^[0-9]{1,9}$"));
    if (cacheFolder.isEmpty() || !kIdentity.match(identity).hasMatch() || flag.contains(QLatin1Char('/'))
        || flag.contains(QLatin1String("..")))
        return 0;
    const QDir folder(QDir(cacheFolder).filePath(QStringLiteral("OCRCacheFiles/%1.texts").arg(identity)));
    if (!folder.exists())
        return 0;
    int removed = 0;
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &file : files) {
        // The name is split at its last dot: with flag "txt", "12.txt" is page 12 and goes, while
        // "12.a.txt" has the base name "12.a" and stays.
        if (file.suffix() != flag || !kPage.match(file.completeBaseName()).hasMatch())
            continue;
        // Only files that really sit in the document's folder.
        if (QFileInfo(file.canonicalFilePath()).absolutePath() != folder.canonicalPath())
            continue;
        // A file that cannot be deleted is not counted and does not stop the loop, so the result
        // is the number of files really removed.
        removed += QFile::remove(file.absoluteFilePath()) ? 1 : 0;
    }
    return removed;
}

} // namespace RecognitionLanguages
