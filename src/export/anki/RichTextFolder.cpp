// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RichTextFolder.h"

#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QSizeF>

#include <cstdio>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <sys/xattr.h>

namespace RichTextFolder {

namespace {

constexpr int kMaxNamePart = 236;
const char kTagsAttribute[] = "user.xdg.tags";

QString safeNamePart(const QString &text)
{
    static const QString refused = QStringLiteral("/\\?%*|\"<>");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (refused.contains(c) || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            continue;
        out += c;
    }
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    if (out.size() > kMaxNamePart) {
        out.truncate(kMaxNamePart);
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

QString fileNameForNote(int page, const QString &title, const QString &questionText,
                        const QString &noteid, bool package)
{
    const QString prefix = QStringLiteral("P%1").arg(std::max(0, page), 4, 10, QLatin1Char('0'));
    const QString id = safeNamePart(noteid.left(8));
    const QString ext = package ? QStringLiteral(".rtfd") : QStringLiteral(".rtf");
    QString middle = safeNamePart(title);
    if (title.isEmpty())
        middle = safeNamePart(questionText);
    if (middle.isEmpty())
        return prefix + QLatin1Char('_') + id + ext;
    return prefix + QLatin1Char('_') + middle + QLatin1Char('_') + id + ext;
}

QStringList fileTags(const QStringList &hashtags)
{
    QStringList tags;
    for (const QString &tag : hashtags) {
        if (tag.isEmpty() || tag == QLatin1String("#"))
            continue;
        tags << (tag.startsWith(QLatin1Char('#')) ? tag.mid(1) : tag);
    }
    return tags;
}

bool setFileTags(const QString &path, const QStringList &tags)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
    return setxattr(file.constData(), kTagsAttribute, value.constData(), size_t(value.size()), 0) == 0;
}

QStringList fileTagsOf(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    char buffer[4096];
    const ssize_t got = getxattr(file.constData(), kTagsAttribute, buffer, sizeof buffer);
    if (got <= 0)
        return {};
    return QString::fromUtf8(buffer, got).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString noteDocument(const QString &styleSheet, const QString &noteHtml)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>  <!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML "
               "1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">  "
               "<html xmlns=\"http://www.w3.org/1999/xhtml\">  <head><style type=\"text/css\">%1"
               "</style></head><body>%2</body>")
        .arg(styleSheet, noteHtml);
}

AttributedString attributedTextOfDocument(const QString &document, const QString &workFolder)
{
    QTextDocument doc;
    const QDir dir(workFolder);
    const QString root = QDir::cleanPath(dir.absolutePath()) + QLatin1Char('/');
    doc.setBaseUrl(QUrl::fromLocalFile(root));
    doc.setHtml(document);
    // Pictures come from the work folder only: their names come from note data.
    QList<QTextImageFormat> pictures;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (qsizetype i = 0; i < it.fragment().text().size(); ++i)
                    pictures << it.fragment().charFormat().toImageFormat();
    AttributedString text = fromTextDocument(doc);
    int next = 0;
    const QString &s = text.string();
    for (int at = 0; at < s.size() && next < pictures.size(); ++at) {
        if (s.at(at) != QChar::ObjectReplacementCharacter)
            continue;
        const QTextImageFormat format = pictures.at(next++);
        const QString path = QDir::cleanPath(dir.absoluteFilePath(QUrl(format.name()).path()));
        QImage image;
        if (format.name().isEmpty() || !path.startsWith(root) || !image.load(path)) {
            text.removeAttribute(Rtf::PictureData, {at, 1});
            continue;
        }
        QSizeF shown(format.width(), format.height());
        if (shown.width() <= 0 || shown.height() <= 0)
            shown = image.size();
        text.addAttributes({{Rtf::PictureData, pngOf(image)}, {Rtf::PictureSize, shown}}, {at, 1});
    }
    const TextRange all{0, text.length()};
    text.removeAttribute(TextAttribute::BackgroundColor, all);
    text.addAttribute(TextAttribute::ForegroundColor, QColor(Qt::black), all);
    return text;
}

Result<void> writeNoteFile(const AttributedString &text, const QString &folder, const QString &name,
                           bool package)
{
    const QByteArray rtf = Rtf::write(text);
    const QString target = QDir(folder).filePath(name);
    if (!package) {
        // Written beside and renamed onto the target: the export's folder is private and
        // temporary, so the file needs no flush to disk of its own (thousands of notes would
        // wait on the disk for each).
        const QString part = target + QStringLiteral(".part");
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(rtf) != rtf.size() ||
            !file.flush()) {
            file.close();
            QFile::remove(part);
            return Error(QStringLiteral("cannot write %1").arg(target));
        }
        file.close();
        // rename() replaces the target in one step.
        if (file.error() != QFileDevice::NoError ||
            std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(part);
            return Error(QStringLiteral("cannot write %1").arg(target));
        }
        return {};
    }
    // Built beside the target and renamed onto it when complete.
    const QString part = target + QStringLiteral(".part");
    QDir(part).removeRecursively();
    if (!QDir().mkpath(part))
        return Error(QStringLiteral("cannot make %1").arg(part));
    auto fail = [&](const QString &why) {
        QDir(part).removeRecursively();
        return Error(why);
    };
    QFile body(QDir(part).filePath(QStringLiteral("TXT.rtf")));
    if (!body.open(QIODevice::WriteOnly) || body.write(rtf) != rtf.size())
        return fail(QStringLiteral("cannot write %1").arg(body.fileName()));
    body.close();
    int number = 0;
    for (const AttributeRun &run : text.runs()) {
        const QByteArray png = run.attributes.value(Rtf::PictureData).toByteArray();
        if (png.isEmpty())
            continue;
        for (int i = 0; i < run.range.length; ++i) {
            QFile picture(QDir(part).filePath(QStringLiteral("Picture %1.png").arg(++number)));
            if (!picture.open(QIODevice::WriteOnly) || picture.write(png) != png.size())
                return fail(QStringLiteral("cannot write %1").arg(picture.fileName()));
        }
    }
    QDir(target).removeRecursively();
    QFile::remove(target);
    if (!QDir().rename(part, target))
        return fail(QStringLiteral("cannot write %1").arg(target));
    return {};
}

} // namespace RichTextFolder
