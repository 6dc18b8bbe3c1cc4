// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppLink.h"

#include <QStringList>
#include <QUrl>

namespace {
// Turns link text into an action with one argument and tells which actions need the user's consent
// when they come from outside. Both parse() overloads end in the text one, which strips a known
// prefix, splits the rest at slashes and looks the first part up in a table. Text that fails a
// step yields a default link, with action None and an empty argument.
const QLatin1String kPrefix("corvanelle3app://");
// Notes written by older versions link with this scheme; their links still open.
const QLatin1String kOlderPrefix("corvanelleapp://");
}

AppLink AppLink::parse(const QUrl &url)
{
    // FullyEncoded keeps the components as they were written.
    return parse(url.toString(QUrl::FullyEncoded));
}

AppLink AppLink::parse(const QString &text)
{
    AppLink link;
    qsizetype start = 0;
    if (text.startsWith(kPrefix, Qt::CaseInsensitive))
        start = kPrefix.size();
    else if (text.startsWith(kOlderPrefix, Qt::CaseInsensitive))
        start = kOlderPrefix.size();
    // Zero means no prefix matched; a prefix with nothing after it is refused as well.
    if (start == 0 || text.size() <= start)
        return link;
    // At least one slash is needed, even for an action without argument: "recoverlostnotebooks"
    // alone gives one part and None, "recoverlostnotebooks/" gives two, the second empty.
    const QStringList parts = text.mid(start).split(QLatin1Char('/'));
    if (parts.size() < 2)
        return link;
    static const struct
    {
        const char *name;
        Action action;
    } table[] = {
        {"migrate_database", Action::MigrateDatabase},
        {"upgradedb_stroke", Action::UpgradeStroke},
        {"upgradedb_media", Action::UpgradeMedia},
        {"recoverlostnotebooks", Action::RecoverLostNotebooks},
        {"fixnotebook_cv2", Action::FixNotebook},
        {"command", Action::Command},
        {"notebook", Action::Notebook},
        {"note", Action::Note},
    };
    for (const auto &row : table) {
        if (parts[0].compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) {
            link.action = row.action;
            link.argument = parts[1];
            break;
        }
    }
    return link;
}

bool AppLink::needsConfirmationFromOutside(bool destructiveCommand) const
{
    switch (action) {
    case Action::MigrateDatabase:
    case Action::UpgradeStroke:
    case Action::UpgradeMedia:
    case Action::RecoverLostNotebooks:
    case Action::FixNotebook:
        return true;
    case Action::Command:
        return destructiveCommand;
    case Action::None:
    case Action::Notebook:
    case Action::Note:
        break;
    }
    return false;
}
