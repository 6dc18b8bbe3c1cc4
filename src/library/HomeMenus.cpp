// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HomeMenus.h"

#include <QCoreApplication>
#include <QLocale>

namespace homemenus {

namespace {

// Builds the rows of the home's menus as fresh values on each call, with titles translated at that
// moment under the "HomeMenus" context. The caller passes in the state that decides which rows
// appear; chinese() settles both the help rows and the guide note.
QString tr(const char *text)
{
    return QCoreApplication::translate("HomeMenus", text);
}

// Compares the first two characters, case included: "zh" and "zh-Hans-CN" match, "en-US" and an
// empty string do not.
bool chinese(const QString &language)
{
    return language.left(2) == QLatin1String("zh");
}

} // namespace

// Row order is menu order, with Settings last. Both flags off give 7 rows, both on give 9.
QList<Row> moreRows(bool cloudSync, bool compact)
{
    QList<Row> rows;
    if (cloudSync)
        rows << Row{tr("Cloud Sync"), QStringLiteral("cloudClick"), QStringLiteral("☁")};
    rows << Row{tr("Trash"), QStringLiteral("trashClick"), QStringLiteral("⌧")}
         << Row{tr("History Archive"), QStringLiteral("archiveClick"), QStringLiteral("◷")}
         << Row{tr("Rebind"), QStringLiteral("bindClick"), QStringLiteral("⇄")}
         << Row{tr("Rate & Review"), QStringLiteral("ratingClick"), QStringLiteral("★")}
         << Row{tr("Migrate from Corvanelle 2.x"), QStringLiteral("migrate:"), QStringLiteral("⇪")}
         << Row{tr("Extensions"), QStringLiteral("extensionsClick:"), QStringLiteral("◈")};
    if (compact)
        rows << Row{tr("Help"), QStringLiteral("helpDesk:"), QStringLiteral("?")};
    rows << Row{tr("Settings"), QStringLiteral("goSettings:"), QStringLiteral("⚙")};
    return rows;
}

QList<Row> helpRows(const QString &language)
{
    QList<Row> rows;
    if (chinese(language))
        rows << Row{tr("Web tutorial"), QStringLiteral("goWebTutorials:"), QStringLiteral("▶")};
    rows << Row{tr("Operation Guide"), QStringLiteral("goUserGuide:"), QStringLiteral("?")}
         << Row{tr("Support"), QStringLiteral("goSupport:"), QStringLiteral("✉")};
    return rows;
}

QList<Row> migrationRows()
{
    // These rows carry no image, so the field is a null string.
    return {Row{tr("Auto Data Migration"), QStringLiteral("autoMigrate:"), QString()},
            Row{tr("Notebook migration One by One"), QStringLiteral("notebookMigrate:"), QString()}};
}

QString userGuideNoteId(const QString &language)
{
    return chinese(language) ? QStringLiteral("ED579161-19D4-45A4-96E4-CC2F3DAB6F19")
                             : QStringLiteral("621FA1FB-0316-4561-8FAF-CC527480C34B");
}

QString preferredLanguage()
{
    // The system lists its languages in order of preference, so the first one counts.
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QStringLiteral("en") : languages.first();
}

} // namespace homemenus
