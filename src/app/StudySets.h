// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Project packages of stream mode: folders named "<title>.corvanelleset" (the extension in any
// letter case) in the documents folder, each with its own notebook store "Corvanelles.sqlite"
// beside the documents it studies. Finding them, opening a package's store privately or for a
// window, making, renaming, and turning a notebook package (".corvanellepkg") into one. Paths
// in lists are relative to the documents folder. Main thread, but for the private stores,
// which live on the thread that opens them.

#include <platform/foundation/Result.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QlModelTool;
class UserDefaults;

namespace studysets {

inline const QString kExtension = QStringLiteral("corvanelleset");
inline const QString kStoreName = QStringLiteral("Corvanelles.sqlite");

// Whether the last component carries the package extension, in any letter case.
bool isPackage(const QString &path);
// The title: the last component without the package extension.
QString title(const QString &path);
bool hasStore(const QString &packagePath);
// Whether the path or any folder above it (relative to the documents folder) is a package.
bool insidePackage(const QString &relative);

// The direct sub-folders of a folder of the documents folder (relative; empty: the top), sorted
// without case; with `packages` the packages among them too. Links are not followed; the
// library's own folders at the top are left out.
QStringList subFolders(const QString &documents, const QString &current, bool packages);
// Every package at any depth whose title contains the text, without case; none for no text.
QStringList search(const QString &documents, const QString &text);

// A tool over the package's store apart from any window (nullptr when it does not open).
std::shared_ptr<QlModelTool> openPrivate(const QString &packagePath);
// The window's tool over the package: the folder and the media folder are made when missing,
// and a compacted copy waiting in "Temp" takes the store's place first (defaults key
// "quillon_dbvacuum"). nullptr when the package has no store or it does not open.
std::shared_ptr<QlModelTool> openForWindow(const QString &packagePath, UserDefaults *defaults);
// Puts the compacted copy in "Temp" in place of the store: the live files are renamed aside
// first and deleted only once the copies are in place; a failed step puts them back.
bool swapCompacted(const QString &packagePath);

// A new package with a fresh store in the folder (absolute): the name cleaned of ":", "/",
// "\", line breaks and control characters; names starting with "." refused; a taken name gets
// a free one. Answers the package's path.
Result<QString> create(const QString &folder, const QString &name);
// Renames a package in its folder; the extension stays (added when the name lacks it). Refuses
// empty or hidden names and a name that is taken. Answers the new path.
Result<QString> rename(const QString &packagePath, const QString &newName);

// Turns a notebook package into a project in `folder`: it is unpacked safely (no "..",
// absolute paths or links) into a temporary package, whose ".corvanelles" files become
// "Corvanelles.sqlite", then copied in. An item of the same name is replaced only when
// `replace` answers yes, else the copy takes a free name. Answers the package's path.
Result<QString> fromNotebookPackage(const QString &archive, const QString &folder,
                                    const std::function<bool(const QString &name)> &replace);

} // namespace studysets
