// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PasswordMap.h"

// Keeps one process-wide map behind a mutex that is held for a single map call, so contains()
// followed by password() is two separate steps, and another thread may change the entry between
// them.
PasswordMap &PasswordMap::shared()
{
    static PasswordMap map;
    return map;
}

QString PasswordMap::password(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_map.value(path);
}

bool PasswordMap::contains(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_map.contains(path);
}

void PasswordMap::setPassword(const QString &path, const QString &password)
{
    QMutexLocker lock(&m_mutex);
    m_map.insert(path, password);
}

void PasswordMap::remove(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_map.remove(path);
}
