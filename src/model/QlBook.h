// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Record.h>

#include <QDateTime>
#include <QImage>

// A document of the library: one record of the entity "Book", naming one file below the
// documents folder by its identity (`md5` the first 32 characters, `md5long` the full 64).
//
// The cover image (`thumbnail`) of a document of the main store lives as a PNG file named by
// the document identity in the folder beside the store; every other store keeps it in the
// record (as PNG bytes).
class QlBook : public store::Record
{
public:
    explicit QlBook(const store::EntityDescription &entity);

    static QString entityName() { return QStringLiteral("Book"); }

    QVariant valueForKey(const QString &key) override;
    void setValueForKey(const QString &key, const QVariant &value) override;

    QString md5() { return str(QStringLiteral("md5")); }
    void setMd5(const QString &v) { setStr(QStringLiteral("md5"), v); }
    QString md5long() { return str(QStringLiteral("md5long")); }
    void setMd5long(const QString &v) { setStr(QStringLiteral("md5long"), v); }
    QString file() { return str(QStringLiteral("file")); }
    void setFile(const QString &v) { setStr(QStringLiteral("file"), v); }
    QString path() { return str(QStringLiteral("path")); }
    void setPath(const QString &v) { setStr(QStringLiteral("path"), v); }
    QString bookurl() { return str(QStringLiteral("bookurl")); }
    void setBookurl(const QString &v) { setStr(QStringLiteral("bookurl"), v); }
    QString author() { return str(QStringLiteral("author")); }
    void setAuthor(const QString &v) { setStr(QStringLiteral("author"), v); }
    QString currenttopicid() { return str(QStringLiteral("currenttopicid")); }
    void setCurrenttopicid(const QString &v) { setStr(QStringLiteral("currenttopicid"), v); }
    QDateTime lastvisit() { return valueForKey(QStringLiteral("lastvisit")).toDateTime(); }
    void setLastvisit(const QDateTime &v) { setValueForKey(QStringLiteral("lastvisit"), v); }

    // Sets `md5` (and `md5long` for an identity longer than 32 characters) from an identity.
    void setIdentity(const QString &identity);

    // `md5long` when set, else `md5`: the identity every other part uses.
    QString md5real();
    QString bookMd5() { return md5real(); }
    // `path` joined with `file` (missing parts count as empty).
    QString pathFile();
    // The file below a documents folder; empty when `path`/`file` would lead outside it.
    QString absolutePathIn(const QString &documentsFolder);
    // The display title (the reading state's title, else the file name without extension).
    QString bookTitle();
    // The file below the user's documents folder (empty when it would lead outside it).
    QString allPathFile();
    // Page text and page count through the document reader's engine.
    QString textContentsForPageNo(quint32 pageNo);
    int pageCount();
    QString currentTopicId() { return currenttopicid(); }
    QDateTime lastVisit() { return lastvisit(); }

    QImage thumbnail();
    // Stores the cover (a null image removes it); the model tool's copy of the old one goes.
    void setThumbnail(const QImage &image);
    void upgrade();
    void deupgrade();

private:
    QString str(const QString &key) { return primitiveValue(key).toString(); }
    void setStr(const QString &key, const QString &value);
    QString coverPath(bool mainStoreOnly);
    void storeThumbnail(const QImage &image);
};
