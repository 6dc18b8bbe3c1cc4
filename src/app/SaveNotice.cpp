// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SaveNotice.h"

#include "AppPrompts.h"

#include <platform/foundation/FileCopy.h>

#include <QDir>
#include <QFileInfo>
#include <QObject>

namespace savenotice {

// Places a finished backup or export at its target and puts the outcome in an alert. placeAndTell
// does the copy and passes its result to one of the two notices, which can also be used alone;
// without prompts they stay silent. In the success notice, button index 1 opens the file manager.
void tellSaved(AppPrompts *prompts, const QString &path, Saved what)
{
    if (!prompts)
        return;
    AlertRequest told;
    told.message = what == Saved::Backup ? QObject::tr("The backup is saved.") : QObject::tr("The export is saved.");
    told.informative = QObject::tr("It is at \u201C%1\u201D.").arg(QDir::toNativeSeparators(path));
    told.buttons = {QObject::tr("OK"), QObject::tr("Show in Folder")};
    if (prompts->runAlert(told) == 1)
        prompts->showInFileManager(path);
}

void tellNotSaved(AppPrompts *prompts, const QString &path, const QString &reason, Saved what)
{
    if (!prompts)
        return;
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // The reason opens a sentence, so its first letter is raised: "disk full" is shown as "Disk
    // full. Your library is unchanged; …". at(0) needs a non-empty text, hence the substitute.
    const QString why = reason.isEmpty() ? QObject::tr("The copy failed") : reason.at(0).toUpper() + reason.mid(1);
    AlertRequest alert;
    alert.title = QObject::tr("Error");
    if (what == Saved::Backup) {
        alert.message = QObject::tr("The backup could not be saved in \u201C%1\u201D.").arg(folder);
        alert.informative =
            QObject::tr("%1. Your library is unchanged; choose another place for the backup.").arg(why);
    } else {
        alert.message = QObject::tr("The export could not be saved in \u201C%1\u201D.").arg(folder);
        alert.informative =
            QObject::tr("%1. Your notes are unchanged; choose another place for the export.").arg(why);
    }
    alert.buttons = {QObject::tr("OK")};
    prompts->runAlert(alert);
}

bool placeAndTell(AppPrompts *prompts, const QString &source, const QString &target, Saved what,
                  QString *reason)
{
    const Result<void> placed = placeCopy(source, target);
    if (!placed) {
        // The caller gets the message exactly as placeCopy gave it, even when there are no prompts
        // to show it.
        if (reason)
            *reason = placed.error().message;
        tellNotSaved(prompts, target, placed.error().message, what);
        return false;
    }
    tellSaved(prompts, target, what);
    return true;
}

} // namespace savenotice
