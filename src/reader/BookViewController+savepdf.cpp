// SPDX-License-Identifier: AGPL-3.0-or-later
// A notebook PDF the notebook pane wrote into the temporary folder, taken into the documents
// folder as a document of the library.

#include "reader/BookViewController.h"

#include "reader/ReaderServices.h"

#include <app/CheckNotify.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

QString BookViewController::safeDocumentName(const QString &name)
{
    // A name from a notification (made of a notebook title): its last part, without
    // separators or control characters, never "." or "..".
    QString s = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    QString out;
    for (const QChar c : s) {
        if (c.isPrint() && c != QLatin1Char('/') && c != QLatin1Char(':'))
            out += c;
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out;
}

QString BookViewController::freeDocumentPath(const QString &folder, const QString &name)
{
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QString candidate = QDir(folder).filePath(name);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".part")); ++n)
        candidate = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext));
    return candidate;
}

QString BookViewController::savePdfFile(const QString &fileName)
{
    const QString name = safeDocumentName(fileName);
    const QString docs = ReaderStore::shared().documentsFolder();
    // A bare name is looked up in the temporary folder; a whole path (the notebook pane writes
    // into a private folder of its own) is taken only from inside the temporary folder.
    QString source = QDir(QDir::tempPath()).filePath(name);
    if (QFileInfo(fileName).isAbsolute()) {
        const QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
        const QString given = QFileInfo(fileName).canonicalFilePath();
        source = !temp.isEmpty() && given.startsWith(temp + QLatin1Char('/')) ? given : QString();
    }
    const auto fail = [this](const QString &why) {
        showHud(why, 2.0);
        return QString();
    };
    if (name.isEmpty() || docs.isEmpty() || source.isEmpty() || !QFileInfo(source).isFile())
        return fail(tr("The notebook PDF was not found."));
    // Another document of that name keeps its file (and its notes): this one takes a free name.
    QDir().mkpath(docs);
    const QString target = freeDocumentPath(docs, name);
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(source, part)
        || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        return fail(tr("The notebook PDF could not be saved in the documents folder."));
    }
    QFile::remove(target + QStringLiteral(".md5"));
    const QString identity = QlDocIdentity::BookMd5FromPath(target);
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    // The library takes the file in at once: the opening below finds its record, where a scan
    // left for later had the window open a document it did not know yet and show nothing.
    nc->postNotificationName(QStringLiteral("PopulateShelf"), this, {{QStringLiteral("nodelay"), true}});
    nc->postNotificationName(QStringLiteral("openBookByInfo"), this,
                             {{QStringLiteral("bookmd5"), identity}, {QStringLiteral("clearhis"), false}});
    return target;
}

void BookViewController::savePdfFileNotification(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n)
        || !ReaderHosts::isMainReader(this))
        return;
    savePdfFile(n.userInfo.value(QStringLiteral("file")).toString());
}
