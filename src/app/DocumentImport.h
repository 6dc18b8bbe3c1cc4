// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/FileNames.h>
#include <platform/foundation/Result.h>

#include <QSet>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Every document that enters the library comes through here: it is copied into the documents
// folder under a free name, gets its record, reading state and library tag, and is bound to a
// notebook. The same entry points hand the other file kinds (notebook files and packages,
// mind maps, add-on packages, backups) to their openers. Main thread only.
namespace DocumentImport {

// "epub", "pdf", the media kinds and links to online videos ("cvvlink"), compared in lower
// case.
bool isExtSupported(const QString &extension);
QSet<QString> supportedVideoExtSet();

// Free names for new copies ("Book.pdf" → "Book 2.pdf" …), shared with every writer of files
// into the documents folder.
using FileNames::freeFileName;
using FileNames::nextFileName;

// Identities of the application's own sample documents, which are not counted as additions.
void addSampleIdentities(const QStringList &identities);
// One more document added by the user, for the first-use tasks.
void countAddedFile();
bool isSampleIdentity(const QString &identity);

// Imports one document for a window (nullptr: the active one) and binds it to `topicid`, or to
// its own notebook when that names no notebook; answers its identity. Mode 1 files it under
// "Imported Pages". A document already in the library is not copied again (in the folder
// view it moves into the current folder). When the file is of a kind the library does not
// hold, its reader cannot open it, or it cannot be copied, no record and no copy are made, the
// user is told the file's name and the reason, and the error is answered.
Result<QString> importBook(const QString &source, const QString &topicid, QObject *window,
                           int mode);

// The Import command: an open panel for documents and the other kinds, window-modal over the
// window of `asking` (the active window when none), then the result step.
void importBooks(QWidget *asking = nullptr);
// Handles files the user chose in the Import panel, then the result step.
void importChosenFiles(const QStringList &paths);
// Files opened from the system (file manager, a second start). Waits for the main window.
void openFiles(const QStringList &paths);
void delayOpenFiles(const QStringList &paths);
// Whether files were handed over before the main window existed (it then reopens nothing).
bool openingFilesAtLaunch();
// The start itself was asked to open something: the main window reopens nothing of its own.
void setOpeningAtLaunch();

} // namespace DocumentImport
