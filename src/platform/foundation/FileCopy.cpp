// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileCopy.h"

#include <QFile>
#include <QObject>
#include <QSaveFile>

#include <cstring>

#include <sys/xattr.h>

#include <vector>

void copyUserAttributes(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const ssize_t size = listxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    const ssize_t got = listxattr(from.constData(), names.data(), names.size());
    if (got <= 0)
        return;
    for (const char *name = names.data(); name < names.data() + got; name += strlen(name) + 1) {
        if (strncmp(name, "user.", 5) != 0)
            continue;
        const ssize_t length = getxattr(from.constData(), name, nullptr, 0);
        if (length < 0)
            continue;
        std::vector<char> value(static_cast<size_t>(length));
        if (getxattr(from.constData(), name, value.data(), value.size()) == length)
            setxattr(to.constData(), name, value.data(), value.size(), 0);
    }
}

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
    copyUserAttributes(source, target);
    return {};
}
