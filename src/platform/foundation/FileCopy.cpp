// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileCopy.h"

#include <QFile>
#include <QObject>
#include <QSaveFile>

Result<void> copyFileReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Error(QObject::tr("%1 could not be read.").arg(source));
    // QSaveFile writes beside the target and renames over it on commit.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Error(QObject::tr("%1 could not be written: %2").arg(target, out.errorString()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFile::NoError)
            break;
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return Error(QObject::tr("%1 could not be written: %2").arg(target, out.errorString()));
        }
    }
    if (in.error() != QFile::NoError) {
        out.cancelWriting();
        return Error(QObject::tr("%1 could not be read.").arg(source));
    }
    if (!out.commit())
        return Error(QObject::tr("%1 could not be written: %2").arg(target, out.errorString()));
    return {};
}
