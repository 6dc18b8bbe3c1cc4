// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// The variable that tells a test program started by another one where its parent's home is.
inline constexpr char kParentHomeVariable[] = "CORVANELLE_TEST_PARENT_HOME";

// The folder under a test program's home where the test programs it starts make theirs.
inline QString childHomesFolder(const QString &home)
{
    return QDir(home).filePath(QStringLiteral("children"));
}

// A private temporary home with config, data, cache, runtime and temporary folders, with HOME,
// XDG_* and TMPDIR pointed at it, removed when the returned folder goes: what the readers a test
// starts (Python's tempfile, LibreOffice) leave in their temporary folder goes with it. A test program started by another
// one (a child killed on purpose, a death test run again in a new process, a second device)
// makes its home inside its parent's: what such a child cannot remove, its parent does when
// it removes its own.
inline std::unique_ptr<QTemporaryDir> makePrivateHome()
{
    QString base = QDir::tempPath();
    const QString parent = qEnvironmentVariable(kParentHomeVariable);
    if (!parent.isEmpty() && QFileInfo(parent).isDir() && QDir().mkpath(childHomesFolder(parent)))
        base = childHomesFolder(parent);
    auto home = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("corvanelle-test-home-XXXXXX")));
    if (!home->isValid())
        return nullptr;
    const QDir dir(home->path());
    for (const char *sub : {"config", "data", "cache", "runtime", "tmp"})
        dir.mkpath(QString::fromLatin1(sub));
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp")).toUtf8());
    qputenv(kParentHomeVariable, home->path().toUtf8());
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return home;
}

} // namespace testsupport
