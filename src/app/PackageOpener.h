// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

class UIKitBridgeAppDelegate;

// Opening what other parts hand a window: notebook files (".corvanelles"), notebook packages
// (".corvanellepkg": a zip of notebook files with their documents), mind-map files, a
// document at a note or at a stored place, a document added to a notebook. The handlers take
// the user info of the window notifications that carry them; records travel by id ("booknote"
// and "cardnote" are note ids). Main thread only, except the extraction of a package, which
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

// What an extraction did: files written (relative paths) and entries refused.
struct Extraction
{
    QStringList files;
    QStringList refused;
};
// How far an archive may expand. A few hundred bytes of deflate data can stand for gigabytes
// of zeros, so what an entry writes is counted as it is written, whatever its header claims.
struct ExtractionLimits
{
    qint64 totalBytes = qint64(8) << 30;       // all entries together
    qint64 freeEntryBytes = qint64(16) << 20;  // an entry may be this large at any ratio
    qint64 ratio = 200;                        // beyond that, bytes written per byte stored
};
// Extracts a zip archive into `folder` (made when missing). Entries are written only inside
// the folder: names that are absolute or climb out with "..", symbolic links and other
// special files are refused and listed. Fails when the archive cannot be opened, and when it
// expands beyond the limits: the extraction stops, what it wrote is removed again, and the
// error says which entry went too far.
Result<Extraction> extractArchive(const QString &archive, const QString &folder,
                                  const ExtractionLimits &limits = {});

// The main-thread step after extraction: documents below `folder` go into the documents folder
// at their relative place (a different file already there keeps its name; the new one gets a
// free name), notebook files are imported 0.2 s later. Answers the library paths written.
QStringList installExtracted(UIKitBridgeAppDelegate *window, const QString &folder);

} // namespace PackageOpener
