// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>

class QlModelTool;

// The library scan: keeps the document records in step with the document files of the study
// folder. Every document file gets its identity (kept in the sidecar "<document>.md5" beside it
// and reused while the file is unchanged), new files get a record, moved files have their
// record follow them, duplicate records and the records of files that are gone are deleted.
// It runs on whatever thread calls it, with the tool's context of that thread; it hands back
// plain values only. One scan at a time is the caller's business (the root controller
// serialises them).
struct LibraryScanInput
{
    QString studyPath;
    // The private temporary folder ("EPubCacheFiles" of gone documents are removed inside it).
    QString tempPath;
    // The library tag new documents get ("quillon_currenttag_book").
    QString currentTag;
    QDateTime now;
    // Identities downloaded from the cloud: they keep no library tag of this device.
    QSet<QString> cloudDownloaded;
    // Main-thread scans call it now and then so input is not held up (it must not scan).
    std::function<void()> breathe;
};

struct LibraryScanResult
{
    // False when the study folder could not be listed: then no record was changed.
    bool listed = false;
    // Entries for the book-information work: {"file", "md5", "docdir", "bookurl", "new"}.
    QVariantList info;
    // Identities read from the documents (not from their sidecars) in this scan.
    int identitiesComputed = 0;
    int recordsCreated = 0;
    int recordsDeleted = 0;
};

class LibraryScan final
{
public:
    LibraryScan() = delete;

    // Document kinds by extension (lower case).
    static bool isDocumentExtension(const QString &suffix);
    // Folders of the study folder that never hold library documents.
    static bool isSkippedFolder(const QString &firstComponent);
    // The sidecar holding a document's identity.
    static QString sidecarPath(const QString &documentPath);
    // The identity of a document file: its sidecar's when that is trustworthy, else computed
    // and written to the sidecar. Null when the file cannot be read. `computed` is set when the
    // file itself was read.
    static QString identityOf(const QString &documentPath, bool *computed = nullptr);

    static LibraryScanResult run(QlModelTool &tool, const LibraryScanInput &input);
};
