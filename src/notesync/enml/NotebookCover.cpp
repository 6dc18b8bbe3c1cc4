// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookCover.h"

#include "EnmlNoteWriter.h"

#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace NotebookCover {

// Builds and reads the cover note that carries a notebook's own data through the note service.
// coverOf() packs the identity, first thumbnail and archive into a note and a JSON value;
// readCover() puts the archive back into a topic and coverIdentity() takes the JSON value apart.
// The search words build on the content class, so both follow the same consumer key.
QString appStack()
{
    return QCoreApplication::translate("AppName", "Corvanelle");
}

QString contentClass(const QString &consumerKey)
{
    return consumerKey + QStringLiteral(".Quillon.Cov");
}

QString searchWords(const QString &consumerKey)
{
    return QStringLiteral("contentClass:%1").arg(contentClass(consumerKey));
}

QString notebookName(const QString &title, int counter)
{
    // The counter comes on top of the cut: a 120-character title with counter 2 gives 102
    // characters. Counters 0 and 1 leave the name plain.
    const QString name = title.trimmed().left(MaxNameLength);
    return counter >= 2 ? QStringLiteral("%1_%2").arg(name).arg(counter) : name;
}

bool isIdentifier(const QString &id)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return shape.match(id).hasMatch();
}

Cover coverOf(QlTopic *topic)
{
    Cover cover;
    cover.note.title = QStringLiteral("%1/%2").arg(
        topic->title(), QCoreApplication::translate("BookCover", "Notebook cover"));
    QJsonObject identity{{QStringLiteral("topicid"), topic->topicid()}};
    if (!topic->localbookmd5().isEmpty())
        identity.insert(QStringLiteral("bookmd5"), topic->localbookmd5());
    cover.appDataValue =
        QString::fromUtf8(QJsonDocument(identity).toJson(QJsonDocument::Compact));
    QString enml = Enml::header();
    const QVariantList thumbnails = topic->thumbnails();
    if (!thumbnails.isEmpty()) {
        const QVariant first = thumbnails.first();
        // A thumbnail may be held as encoded bytes, which are taken as they stand, or as an image,
        // which is encoded to PNG here.
        const QByteArray png = first.typeId() == QMetaType::QByteArray
                                   ? first.toByteArray()
                                   : Archive::imagePng(first.value<QImage>());
        if (!png.isEmpty()
            && EnmlNoteWriter::addMedia(png, QStringLiteral("image/png"), {}, &enml,
                                        cover.note.resources))
            enml += QStringLiteral("<br/>");
    }
    // readCover() finds the archive by this media type. The footer follows only after both media,
    // since addMedia() works on the open text.
    EnmlNoteWriter::addMedia(topic->jsonData(), Enml::NotebookType, {}, &enml, cover.note.resources);
    cover.note.content = enml + Enml::footer();
    return cover;
}

bool readCover(QlTopic *topic, const Enml::Note &cover)
{
    bool read = false;
    for (const Enml::Resource &r : cover.resources) {
        if (r.mime != Enml::NotebookType)
            continue;
        ::Result<QVariant> decoded = Archive::decodeAs(r.body, Archive::Type::Map);
        // An archive that cannot be decoded is passed over; if several decode, the last one wins.
        if (!decoded.ok())
            continue;
        const QVariantMap archive = decoded.value().toMap();
        topic->setMindlinks(archive.value(QStringLiteral("mindlinks")).toString());
        topic->setBooklist(archive.value(QStringLiteral("booklist")).toString());
        topic->setTaglist(archive.value(QStringLiteral("taglist")).toString());
        // The three texts above become empty when the archive lacks them, whereas absent
        // thumbnails leave the notebook's own in place.
        if (archive.contains(QStringLiteral("thumbnails")))
            topic->setThumbnails(archive.value(QStringLiteral("thumbnails")).toList());
        read = true;
    }
    return read;
}

QVariantMap coverIdentity(const QString &appDataValue)
{
    // Text that is not a JSON object reads as an empty one, which gives an empty map.
    const QJsonObject o = QJsonDocument::fromJson(appDataValue.toUtf8()).object();
    QVariantMap out;
    const QString bookmd5 = o.value(QStringLiteral("bookmd5")).toString();
    if (!bookmd5.isEmpty())
        out.insert(QStringLiteral("bookmd5"), bookmd5);
    const QString topicid = o.value(QStringLiteral("topicid")).toString();
    if (isIdentifier(topicid))
        out.insert(QStringLiteral("topicid"), topicid);
    return out;
}

} // namespace NotebookCover
