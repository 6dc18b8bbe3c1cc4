// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

// Document passwords by file path, shared by every window for the life of the process. They
// live in memory only: never logged, stored or shown. Safe from any thread, since the engine
// asks for a password from loader and tile workers too.
class PasswordMap final
{
public:
    static PasswordMap &shared();

    // The password of a file, or a null string.
    QString password(const QString &path) const;
    bool contains(const QString &path) const;
    void setPassword(const QString &path, const QString &password);
    void remove(const QString &path);

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_map;
};
