// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookPackage.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/foundation/ZipWriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>


namespace NotebookPackage {

namespace {

QJsonArray jsonEntries(const QVariant &value)
{
    const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                     : value.toString().toUtf8();
    if (bytes.trimmed().isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isArray() ? doc.array() : QJsonArray();
}

struct DocumentFiles
{
    QString title;
    QList<QPair<QString, QString>> files; // source, entry
};

// The files of one document record: the document and, for a PDF, its recognised texts.
// Returns false (with a reason) when the document cannot go in.
bool documentFiles(QlModelTool &tool, QlBook *book, const QString &md5, DocumentFiles *out,
                   QString *why)
{
    out->title = tool.getBookTitle(book);
    if (out->title.isEmpty())
        out->title = md5;
    const QString entry = entryName(book->path(), book->file());
    if (entry.isEmpty()) {
        *why = QObject::tr("its stored place is not a plain relative path");
        return false;
    }
    const QString source = tool.getBookURLFromMd5(md5);
    const QFileInfo fi(source);
    if (source.isEmpty() || fi.isSymLink() || !fi.isFile()) {
        *why = QObject::tr("its file is missing");
        return false;
    }
    out->files.append({source, entry});
    if (fi.suffix().toLower() == QLatin1String("pdf")) {
        const QFileInfo texts(source + QStringLiteral(".texts"));
        if (texts.isFile() && !texts.isSymLink())
            out->files.append({texts.filePath(), entry + QStringLiteral(".texts")});
    }
    return true;
}

QString makeWorkingFolder(const QString &tempFolder)
{
    const QString folder =
        QDir(tempFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return QDir().mkpath(folder) ? folder : QString();
}

// Zips the notebook file and the documents into `zipPath`. A document whose files cannot be
// added is left out (named in leftOut) while the archive goes on; a failure of the archive
// itself fails the whole.
Result<void> zipPackage(const QString &notebookFile, const QList<DocumentFiles> &documents,
                        const QString &zipPath, QStringList *leftOut)
{
    ZipWriter zip(zipPath, 1);
    if (auto r = zip.addFile(notebookFile, QFileInfo(notebookFile).fileName()); !r)
        return r;
    QSet<QString> entries;
    for (const DocumentFiles &doc : documents) {
        for (const auto &[source, entry] : doc.files) {
            if (entries.contains(entry))
                continue; // two records over one file
            if (auto r = zip.addFile(source, entry); !r) {
                // A source that vanished or cannot be read leaves the archive whole; a
                // failing archive does not.
                if (!QFileInfo(source).isReadable() || !QFileInfo(source).isFile()) {
                    leftOut->append(QObject::tr("%1: %2").arg(doc.title, r.error().message));
                    continue;
                }
                return r;
            }
            entries.insert(entry);
        }
    }
    return zip.commit();
}

} // namespace

QStringList includedDocuments(QlTopic *topic)
{
    QStringList out;
    if (!topic)
        return out;
    auto add = [&out](const QString &md5) {
        if (!md5.isEmpty() && !out.contains(md5))
            out << md5;
    };
    QStringList candidates = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    candidates << topic->localbookmd5();
    for (const QString &md5 : std::as_const(candidates))
        add(md5);
    const QVariantMap options = topic->options();
    const QVariantMap pageMap = options.value(QStringLiteral("bookPageMap")).toMap();
    const QVariantMap blankMap = options.value(QStringLiteral("bookBlankMap")).toMap();
    for (const QString &md5 : std::as_const(candidates)) {
        if (md5.isEmpty())
            continue;
        for (const QJsonValue &entry : jsonEntries(pageMap.value(md5)))
            add(entry.toObject().value(QStringLiteral("linkBookmd5")).toString());
        for (const QJsonValue &entry : jsonEntries(blankMap.value(md5))) {
            for (const QJsonValue &sel :
                 entry.toObject().value(QStringLiteral("blankSelList")).toArray())
                add(sel.toObject().value(QStringLiteral("blankBookmd5")).toString());
        }
    }
    return out;
}

QString entryName(const QString &path, const QString &file)
{
    QString folder = path;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (file.isEmpty() || file.contains(QLatin1Char('/')))
        return {};
    const QString entry = folder.isEmpty() ? file : folder + QLatin1Char('/') + file;
    return ZipWriter::isSafeEntryName(entry) ? entry : QString();
}

Outcome writeNotebook(QlModelTool &tool, const QString &topicid, const QString &name,
                      bool package, bool linked, const QString &tempFolder)
{
    Outcome out;
    const QString working = package ? makeWorkingFolder(tempFolder) : tempFolder;
    if (working.isEmpty() || !QDir().mkpath(tempFolder)) {
        out.error = QObject::tr("No working folder could be made.");
        return out;
    }
    const QString notebookFile =
        QDir(working).filePath(QStringLiteral("%1.corvanelles").arg(name));
    if (!tool.exportNotebookStorePathUnlinkExportLinkNoteobookMediaSet(topicid, notebookFile,
                                                                      false, linked, nullptr)) {
        out.error = QObject::tr("The notebook could not be written.");
        return out;
    }
    if (!package) {
        out.result = notebookFile;
        return out;
    }
    QList<DocumentFiles> documents;
    for (const QString &md5 : includedDocuments(tool.getTopicFromId(topicid))) {
        QlBook *book = tool.getBookFromMd5(md5);
        if (!book)
            continue; // a document without record has nothing to carry
        DocumentFiles doc;
        QString why;
        if (documentFiles(tool, book, md5, &doc, &why))
            documents << doc;
        else
            out.leftOut << QObject::tr("%1: %2").arg(doc.title, why);
    }
    const QString zipPath = QDir(tempFolder).filePath(QStringLiteral("%1.corvanellepkg").arg(name));
    if (auto r = zipPackage(notebookFile, documents, zipPath, &out.leftOut); !r) {
        out.error = QObject::tr("The package could not be written: %1").arg(r.error().message);
        return out;
    }
    out.result = zipPath;
    return out;
}

Outcome backupDocuments(QlModelTool &tool, const QStringList &md5s, const QString &tempFolder,
                        const QDateTime &now)
{
    Outcome out;
    const QString working = makeWorkingFolder(tempFolder);
    if (working.isEmpty()) {
        out.error = QObject::tr("No working folder could be made.");
        return out;
    }
    QString title;
    QList<DocumentFiles> documents;
    QStringList notebooks;
    QString lastUsing;
    for (const QString &md5 : md5s) {
        if (QlBook *book = tool.getBookFromMd5(md5)) {
            DocumentFiles doc;
            QString why;
            const bool ok = documentFiles(tool, book, md5, &doc, &why);
            if (title.isEmpty())
                title = tool.getBookTitle(book);
            if (ok)
                documents << doc;
            else
                out.leftOut << QObject::tr("%1: %2").arg(doc.title, why);
        }
        const QList<QlTopic *> using_ = tool.getTopicsOfBook(md5);
        if (!using_.isEmpty())
            lastUsing = using_.last()->topicid();
        QList<QlTopic *> all = using_;
        all << tool.getRefTopicsOfBook(md5);
        for (QlTopic *topic : std::as_const(all)) {
            const QString id = topic->topicid();
            if (!notebooks.contains(id) && tool.hasNotesBookmd5(id, md5))
                notebooks << id;
        }
    }
    if (notebooks.isEmpty() && !lastUsing.isEmpty())
        notebooks << lastUsing;
    const QString name = QlTopic::exportName(title, now);
    const QString notebookFile = QDir(working).filePath(QStringLiteral("%1.corvanelles").arg(name));
    if (notebooks.isEmpty() || !tool.exportNotebooksStorePath(notebooks, notebookFile)) {
        out.error = notebooks.isEmpty() ? QObject::tr("No notebook uses these documents.")
                                        : QObject::tr("The notebooks could not be written.");
        return out;
    }
    const QString zipPath = QDir(tempFolder).filePath(QStringLiteral("%1.corvanellepkg").arg(name));
    if (auto r = zipPackage(notebookFile, documents, zipPath, &out.leftOut); !r) {
        out.error = QObject::tr("The package could not be written: %1").arg(r.error().message);
        return out;
    }
    out.result = zipPath;
    return out;
}

} // namespace NotebookPackage
