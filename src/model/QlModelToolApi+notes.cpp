// SPDX-License-Identifier: AGPL-3.0-or-later
// The answers of a tool without a database behind it: the note tree, link and card lookups
// find nothing and store nothing.
#include "QlModelToolApi.h"

#include <QStringList>

QlBookNote *QlModelToolApi::getParentNoteTopicid(const QString &, const QString &)
{
    return nullptr;
}

QList<QlBookNote *> QlModelToolApi::getNotesFromIds(const QStringList &)
{
    return {};
}

QStringList QlModelToolApi::getAllChildnotesOfNoteExcludeDraft(QlBookNote *, bool)
{
    return {};
}

QList<QlBookNote *> QlModelToolApi::getNotesByEvernoteIdOnlyFlashcard(const QString &, bool)
{
    return {};
}

QList<QlBookNote *> QlModelToolApi::getNotesByEvernoteIdExcludeFlashcard(const QString &, bool)
{
    return {};
}

void QlModelToolApi::setMediaForHash(const QByteArray &, const QString &) {}
