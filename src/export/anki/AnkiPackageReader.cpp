// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiPackageReader.h"

#include "AnkiCollection.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>
#include <unzip.h>

#include <memory>

namespace AnkiPackageReader {

namespace {

// Pulls the note type text out of a flashcard package in one pass: open the zip, copy its
// collection entry to a scratch folder, open that copy as an SQLite database and read one column
// of its first row. The helpers serve readNoteTypes, which places the open zip on the right entry
// before copyCollection reads from it. A failing step ends the read with a translated message and
// a Failure code.
struct PackageUnzCloser
{
    void operator()(void *z) const { unzClose(z); }
};

QString readerText(const char *text)
{
    return QCoreApplication::translate("AnkiPackageReader", text);
}

// Copies the one entry into `target`, counting what is written whatever the header says.
Result<void> copyCollection(void *zip, const QString &target, qint64 maxBytes)
{
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK)
        return Error(readerText("The package's collection cannot be read."), NoCollection);
    // The declared size refuses an oversized entry before anything is written; the loop below
    // still counts, as the header may understate it.
    if (qint64(info.uncompressed_size) > maxBytes) {
        unzCloseCurrentFile(zip);
        return Error(readerText("The package's collection is too large."), TooLarge);
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        unzCloseCurrentFile(zip);
        return Error(readerText("The package's collection cannot be read."), NoCollection);
    }
    char buffer[64 * 1024];
    qint64 total = 0;
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
        total += got;
        // Counted before the write, so the copy never grows past maxBytes.
        if (total > maxBytes || out.write(buffer, got) != got) {
            unzCloseCurrentFile(zip);
            return Error(readerText("The package's collection is too large."), TooLarge);
        }
    }
    // The close compares the checksum once the entry is read to its end, so its result tells a
    // damaged entry from a whole one.
    const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
    if (got < 0 || !crcOk)
        return Error(readerText("The package's collection is damaged."), NoCollection);
    return {};
}

} // namespace

Result<QByteArray> readNoteTypes(const QString &packagePath, qint64 maxCollectionBytes)
{
    std::unique_ptr<void, PackageUnzCloser> zip(unzOpen64(QFile::encodeName(packagePath).constData()));
    if (!zip)
        return Error(readerText("The chosen file is not a flashcard package (not a zip archive)."),
                     NotAZip);
    // Case-sensitive, as the entry is named in every package.
    if (unzLocateFile(zip.get(), "collection.anki2", 1) != UNZ_OK)
        return Error(readerText("The package holds no collection."), NoCollection);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return Error(readerText("The package's collection cannot be read."), NoCollection);
    const QString copy = scratch.filePath(QStringLiteral("collection.anki2"));
    if (Result<void> copied = copyCollection(zip.get(), copy, maxCollectionBytes); !copied)
        return copied.error();
    zip.reset();

    sqlite3 *raw = nullptr;
    // The path is percent-encoded so that a "?" or "#" in it is not taken for the start of the
    // URI's parameters or fragment.
    const QByteArray uri = "file:" + QUrl::fromLocalFile(copy).path(QUrl::FullyEncoded).toUtf8() +
                           "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        // SQLite may hand out a handle even when opening fails, and that one must be closed too.
        sqlite3_close(raw);
        qWarning("Could not open db.");
        return Error(readerText("The package's collection is not a database."), NoCollection);
    }
    // Declared after the scratch folder, so the database is closed before the folder is removed.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    sqlite3_stmt *stmt = nullptr;
    QByteArray models;
    bool row = false;
    if (sqlite3_prepare_v2(db.get(), "SELECT crt,mod,scm,conf,models,decks,dconf FROM col;", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        row = true;
        // The text is fetched before its byte count, which is then that of the UTF-8 form, and
        // copied before finalizing frees it.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 4));
        models = QByteArray(text ? text : "", sqlite3_column_bytes(stmt, 4));
    }
    sqlite3_finalize(stmt);
    if (!row)
        return Error(readerText("The package's collection holds no note type."), NoNoteType);
    if (!AnkiCollection::noteTypeIdOfModels(models))
        return Error(readerText("The package's collection holds no note type."), NoNoteType);
    return models;
}

} // namespace AnkiPackageReader
