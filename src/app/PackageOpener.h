// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/Result.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

class UIKitBridgeAppDelegate;

// Opening what other parts hand a window: notebook files (".corvanelles"), notebook packages
// (".corvanellepkg": a zip of notebook files with their documents), mind-map files, a
// document at a note or at a stored place, a document added to a notebook. The handlers take
// the user info of the window notifications that carry them ("booknote" and "cardnote" are
// note records, or their ids). Main thread only, except the extraction of a package, which
// runs on the general background task manager.
namespace PackageOpener {

// "openNotebook" {"url"}: a notebook file opens at once, a package 0.2 s later behind a wait
// display.
void openNotebook(UIKitBridgeAppDelegate *window, const QVariantMap &info);
// Imports a notebook file (through a copy in the temporary folder) and opens the notebook.
bool openNotebookAtURL(UIKitBridgeAppDelegate *window, const QString &path);
// Extracts a package in the background, installs its documents and opens its notebooks.
void openNotebookPkgAtURL(UIKitBridgeAppDelegate *window, const QString &path);
// "openMindmap" {"url"}: the document pane lets the user choose the receiving notebook.
void openMindmap(UIKitBridgeAppDelegate *window, const QVariantMap &info);
// "openBookByNote" {"booknote", optional "cardnote", optional "bookViewController"}.
void openBookByNote(UIKitBridgeAppDelegate *window, const QVariantMap &info);
// "openBookByInfo": an open request for the root controller.
void openBookByInfo(UIKitBridgeAppDelegate *window, const QVariantMap &info);
// Adds a document file to a notebook and opens it there.
void openFile(UIKitBridgeAppDelegate *window, const QString &path, const QString &topicid);
// The full path of a document's file, or an empty string when it has no record or file name.
QString getBookFileNameFromMd5(const QString &md5);

// The safe extractor lives in the foundation; these names stay for the shell's callers.
using Extraction = ArchiveExtract::Extraction;
using ExtractionLimits = ArchiveExtract::ExtractionLimits;
using ArchiveExtract::extractArchive;

// The main-thread step after extraction: documents below `folder` go into the documents folder
// at their relative place (a different file already there keeps its name; the new one gets a
// free name), notebook files are imported 0.2 s later. Answers the library paths written.
QStringList installExtracted(UIKitBridgeAppDelegate *window, const QString &folder);

} // namespace PackageOpener
