// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the library panes, the reader and the document import ask of the cloud drive's
// document side. Cloud sync installs the real one at start; until then the stand-in answers
// "not available": nothing is in the drive, a switch turned on goes back off, and nothing is
// sent. Main thread only.

#include <QString>

#include <functional>

class QlBook;
class QlTopic;

class CloudDocuments
{
public:
    virtual ~CloudDocuments();

    // The installed one, or the stand-in.
    static CloudDocuments &instance();
    // Installs `documents` (not owned; nullptr: the stand-in again).
    static void install(CloudDocuments *documents);

    // The drive is set up, signed in and on.
    virtual bool available() const;
    virtual bool containsBook(QlBook *book) const;
    // The document's drive copy is being written or read now (its pages must not change).
    virtual bool isWritingBook(QlBook *book) const;
    virtual bool isBooksSynced(QlTopic *topic) const;
    // Places the document in the drive once (the reader, for each document it opens).
    virtual void syncBook(QlBook *book);
    // A whole notebook's documents into (true) or out of (false) the drive.
    virtual void syncAllBook(QlTopic *topic, bool sync);
    // One document into or out of the drive; `settle` gets the state the switch shows after.
    virtual void cloudModeSwitchOfBook(QlBook *book, bool on, std::function<void(bool on)> settle);
    // Uploads the file again when the drive holds it with another size.
    virtual void forceUpdateFileInCloud(const QString &relativePath);
    // The drive copy of an edited document that got a new file.
    virtual void updateExistBookWithNewBook(const QString &oldPath, const QString &newPath);
    // The document's local copy goes, its drive copy stays: never retrieved again by itself.
    virtual void removeLocalCacheOfBook(QlBook *book);
    // Renames the drive copy of a moved document or folder (paths relative to the documents
    // folder); false when there is none to rename or the drive is not available.
    virtual bool renameInCloud(const QString &fromPath, const QString &toPath);
    // Fetches the documents a shared notebook links to that this device lacks.
    virtual void checkDownload(const QString &topicId);
    // Asks the drive for its file list again.
    virtual void updateFiles();
};
