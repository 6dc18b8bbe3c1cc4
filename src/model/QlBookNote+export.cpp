// SPDX-License-Identifier: AGPL-3.0-or-later
// Export forms of a note: clipboard items, the ENML card with its picture files, rich text,
// the export JSON and the paste request.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlAppServices.h"
#include "QlDocIdentity.h"
#include "QlHighlightStyle.h"
#include "QlJsonCompat.h"
#include "QlModelToolApi.h"
#include "QlNoteExport.h"
#include "QlNoteMarkup.h"
#include "QlStorePaths.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Model.h>
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QWindow>

#include <cmath>

using QlNoteExport::EnmlWriter;
using QlNoteExport::LinkForm;

namespace {

using modelkeys::kType;
using modelkeys::kPaint;
// The same key is read from a picture dictionary and from a PaintNote comment.
const QString kSize = QStringLiteral("size");

// Goes by the leading signature bytes and not by a file name, because excerptPicture names every
// file .png whatever it holds. Empty input gives false.
bool isPng(const QByteArray &bytes)
{
    static const QByteArray signature = QByteArray::fromHex("89504E470D0A1A0A");
    return bytes.startsWith(signature);
}

// Writes media bytes to a file of the folder; a name only ever made from a media hash.
bool writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // Refusing empty bytes keeps an empty file from being left behind, which the exists check in
    // excerptPicture would later take for the finished picture.
    if (bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and renames it in commit(). A failed open or short
    // write ends the chain before that, so a file already under this name stays as it was.
    QSaveFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// "hnote_<hash>.png" of a picture dictionary, written into the folder when missing. The hash
// comes from the note's data: one that is not a media hash names no file.
QString excerptPicture(const QVariantMap &picture, const QString &folder, QlModelToolApi *tool)
{
    const QString hash = picture.value(kPaint).toString();
    if (!QlDocIdentity::isByteHash(hash))
        return QString();
    const QString name = QStringLiteral("hnote_%1.png").arg(hash);
    // The name comes from the hash, so a file already there is taken to hold the same picture and
    // is not fetched again. The name is returned even when nothing could be written;
    // richTextWithPictures skips a file it cannot open.
    if (!QFile::exists(QDir(folder).filePath(name)) && tool)
        writeFile(folder, name, tool->getMediaFromHash(hash));
    return name;
}

// Unpacks the array kept as a media record under the hash. Without a tool, or when the unpacked
// value is not a list, the result is an empty list, so the export still shows the hash.
QVariantList storedArray(QlModelToolApi *tool, const QString &hash)
{
    if (!tool)
        return {};
    return QlJsonCompat::unzippedArray(tool->getMediaFromHash(hash)).toList();
}

// JSON has no number for NaN or infinity, and Qt would turn them into null. The search goes down
// through lists and maps: in {"a": [1.0, NaN]} the map leads to the list, the list to the NaN, and
// the whole value fails.
bool allFiniteValues(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    case QMetaType::QVariantList:
        for (const QVariant &v : value.toList())
            if (!allFiniteValues(v))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!allFiniteValues(it.value()))
                return false;
        return true;
    }
    // Strings, integers and booleans have no non-finite value, so they pass without a look.
    default:
        return true;
    }
}

// The card as rich text with its pictures inside: each picture element of the HTML becomes a
// picture character holding the bytes of the file it names in the folder (as PNG, the form
// rich text carries), shown at the element's size.
AttributedString richTextWithPictures(const QString &html, const QString &folder)
{
    QTextDocument document;
    document.setHtml(html);
    AttributedString text = fromTextDocument(document);

    // Qt joins neighbours of equal format into one fragment, so the same picture twice in a row is
    // one fragment of two characters. Adding the format once per character keeps this list in step
    // with the picture characters of the text. block.next() also visits the blocks inside table
    // cells.
    QList<QTextImageFormat> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (qsizetype i = 0; i < it.fragment().text().size(); ++i)
                    pictures << it.fragment().charFormat().toImageFormat();

    const QDir dir(folder);
    // cleanPath drops a trailing slash, so one is added for the prefix test below. Without it a
    // file in /tmp/Cards2 would count as lying in /tmp/Cards.
    const QString root = QDir::cleanPath(dir.absolutePath()) + QLatin1Char('/');
    int next = 0;
    const QString &s = text.string();
    for (int at = 0; at < s.size() && next < pictures.size(); ++at) {
        if (s.at(at) != QChar::ObjectReplacementCharacter)
            continue;
        // The nth picture character belongs to the nth format. The counter moves on before any of
        // the checks below, so a picture that is skipped does not shift the ones after it.
        const QTextImageFormat format = pictures.at(next++);
        // Only files of the card's own folder: the names come from note data.
        const QString path = QDir::cleanPath(dir.absoluteFilePath(format.name()));
        // cleanPath has already resolved steps such as "../x.png", so a name that leads out of the
        // folder fails the prefix test and its character stays without a picture.
        if (format.name().isEmpty() || !path.startsWith(root))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        QImage image;
        // Decoding proves that the bytes are an image, and also gives the pixel size used when the
        // element names none.
        if (!image.loadFromData(bytes))
            continue;
        if (!isPng(bytes)) {
            // The image is already decoded, so its source bytes can go. They must be cleared
            // because opening a QBuffer with WriteOnly does not truncate the array, and the tail
            // of a longer original would stay behind the PNG.
            bytes.clear();
            QBuffer buffer(&bytes);
            if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
                continue;
        }
        // An unset width or height reads as 0. One missing side is enough to fall back to the
        // pixel size for both: an element 200 wide without a height is shown at the image's own
        // size, not at 200.
        QSizeF shown(format.width(), format.height());
        if (shown.width() <= 0 || shown.height() <= 0)
            shown = image.size();
        text.addAttributes({{Rtf::PictureData, bytes}, {Rtf::PictureSize, shown}}, {at, 1});
    }
    return text;
}

} // namespace

// --- Clipboard items ---

QString QlBookNote::pasteboardText()
{
    // Title, excerpt and comments follow in that order with a blank line between them: title A,
    // excerpt B and a text comment C give "A", "B" and "C" as three paragraphs. Drawn and audio
    // comments add nothing.
    QStringList parts;
    if (!notetitle().isEmpty())
        parts << notetitle();
    if (!highlight_text().isEmpty())
        parts << QlNoteMarkup::highlightTextPlain(highlight_text());
    for (const QVariant &entry : notes()) {
        const QVariantMap comment = entry.toMap();
        const QString type = comment.value(kType).toString();
        if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
            const QVariant text = comment.value(QStringLiteral("text"));
            // toString() would also turn a number into text, so the type is checked first and a
            // value that is not a string is left out.
            if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
                parts << text.toString();
        } else if (type == QLatin1String("LinkNote")) {
            const QString text = comment.value(QStringLiteral("q_htext")).toString();
            if (!text.isEmpty())
                parts << QlNoteMarkup::highlightTextPlain(text);
        }
    }
    // A text that consists of markup alone can be empty once the markup is removed. Such a part
    // would leave a double gap after the join, so it is dropped here.
    parts.removeAll(QString());
    return parts.join(QStringLiteral("\n\n"));
}

// `link` chooses between the Link and Copy forms of the address; the item holds an address in both
// cases. A note without an id gives an empty item, since there is nothing to point to.
QVariantMap QlBookNote::pasteboardItemRtfLink(bool richText, bool link)
{
    const QString id = noteid();
    if (id.isEmpty())
        return {};
    QVariantMap item;
    item.insert(QlNoteExport::HighlightLinkType,
                QlNoteExport::noteLink(link ? LinkForm::Link : LinkForm::Copy, id).toUtf8());
    const QString text = pasteboardText();
    if (!text.isEmpty())
        item.insert(QlNoteExport::PlainTextType, text.toUtf8());
    // Rich text is made on request because rtfData() builds the whole card and writes its picture
    // files to disk.
    if (richText) {
        const QByteArray rtf = rtfData();
        if (!rtf.isEmpty())
            item.insert(QlNoteExport::RichTextType, rtf);
    }
    return item;
}

// Carries the address in its Cut form and no text, so a target that takes plain text gets nothing
// from it. The note itself is not changed here.
QVariantMap QlBookNote::pasteboardItemForCut()
{
    const QString id = noteid();
    if (id.isEmpty())
        return {};
    return {{QlNoteExport::HighlightLinkType, QlNoteExport::noteLink(LinkForm::Cut, id).toUtf8()}};
}

QVariantMap QlBookNote::pasteboardItemForRef()
{
    const QString id = noteid();
    if (id.isEmpty())
        return {};
    return {{QlNoteExport::HighlightLinkType,
             QlNoteExport::noteLink(LinkForm::Reference, id).toUtf8()}};
}

// Modes 3 and 4 are cut and reference. Mode 2 and the default both give text and address without
// rich text, and differ in the form of the address: Copy for 2, Link for any other value.
QVariantMap QlBookNote::pasteboardItemForMode(int mode)
{
    switch (mode) {
    case 2:
        return pasteboardItemRtfLink(false, false);
    case 3:
        return pasteboardItemForCut();
    case 4:
        return pasteboardItemForRef();
    default:
        return pasteboardItemRtfLink(false, true);
    }
}

// A command that is not one of the three named here is treated as a plain copy.
QVariantMap QlBookNote::pasteboardItemForCommand(const QString &command)
{
    if (command == QLatin1String("EditReference"))
        return pasteboardItemForRef();
    if (command == QLatin1String("EditCopyLink"))
        return pasteboardItemUrl();
    if (command == QLatin1String("EditCut"))
        return pasteboardItemForCut();
    return pasteboardItemForCopy();
}

// The address goes in as plain text rather than under HighlightLinkType, so it can be pasted as
// visible text into an ordinary text field.
QVariantMap QlBookNote::pasteboardItemUrl()
{
    const QString id = noteid();
    if (id.isEmpty())
        return {};
    return {{QlNoteExport::PlainTextType, QlNoteExport::noteLink(LinkForm::Link, id).toUtf8()}};
}

// --- The card ---

QString QlBookNote::generateHtml(const QString &folder)
{
    // The shared pointer keeps the tool alive until the method returns, while the lambda and the
    // helpers work with the raw one. It can be null; excerptPicture and the PaintNote branch check
    // for that.
    const std::shared_ptr<QlModelToolApi> t = tool();
    QlModelToolApi *lookup = t.get();
    EnmlWriter w;
    auto rawHtmlComment = [&](const QVariantMap &comment, bool ownDiv) {
        QString html = comment.value(QStringLiteral("html")).toString();
        QlNoteExport::processMediaLst(comment.value(QStringLiteral("medialst")).toList(), html,
                                      folder, lookup);
        // The HTML lands inside the card, so a whole document is cut down to its body. When no
        // body is found the text is kept as it stands.
        if (const std::optional<QString> body = QlNoteExport::bodyOfHtml(html))
            html = *body;
        // Leaving before the div is opened means an empty comment adds no empty box to the card.
        if (html.isEmpty())
            return;
        if (ownDiv)
            w.startElement(QStringLiteral("div"));
        w.writeRaw(html);
        if (ownDiv)
            w.endElement();
    };

    // Each endElement() closes the element opened last, so every branch below has to close what it
    // opened before the next one starts. Otherwise the rest of the card would end up nested inside
    // it.
    w.startElement(QStringLiteral("en-note"));
    w.startElement(QStringLiteral("div"));
    w.writeAttribute(QStringLiteral("style"), QStringLiteral("margin-left:%1px;").arg(0));

    w.startElement(QStringLiteral("div"));
    w.startElement(QStringLiteral("hr"));
    w.endElement();
    w.endElement();

    const QString title = notetitle();
    if (!title.isEmpty()) {
        w.startElement(QStringLiteral("div"));
        w.writeAttribute(QStringLiteral("style"),
                         QStringLiteral("font-size: 16px;margin-top:10px;margin-bottom:10px;"));
        w.startElement(QStringLiteral("a"));
        w.writeAttribute(QStringLiteral("href"), QlNoteExport::noteLink(LinkForm::Link, noteid()));
        w.writeText(title);
        w.endElement();
        w.endElement();
    }

    w.startElement(QStringLiteral("div"));
    // The frame colour is looked up in the theme of the moment, so the same note can give
    // different HTML after a theme change.
    const QString frame = QlHighlightStyle::highlightColorOfNote(
        highlight_style(), QlAppServices::instance().currentTheme());
    w.writeAttribute(
        QStringLiteral("style"),
        QStringLiteral("border-color: %1;border-width:3px;border-style:solid;").arg(frame));
    w.startElement(QStringLiteral("table"));
    w.writeAttribute(
        QStringLiteral("style"),
        QStringLiteral("margin-top:10px;margin-left:10px;margin-right:10px;margin-bottom:10px;"));
    w.startElement(QStringLiteral("tbody"));
    w.startElement(QStringLiteral("tr"));
    w.startElement(QStringLiteral("td"));
    w.writeAttribute(QStringLiteral("style"),
                     QStringLiteral("padding-top:10px;padding-bottom:10px;"));
    // A picture excerpt wins over the text. The text is tested for null and not for empty, so an
    // excerpt that is set but empty still goes through highlight_text_html().
    const QVariantMap picture = highlight_pic();
    if (!picture.isEmpty()) {
        w.writeRaw(QlNoteExport::pictureElement(picture.value(kSize).toSizeF(),
                                                excerptPicture(picture, folder, lookup)));
    } else if (!highlight_text().isNull()) {
        w.writeRaw(highlight_text_html());
    }
    w.endElement(); // td
    w.endElement(); // tr
    w.endElement(); // tbody
    w.endElement(); // table
    w.endElement(); // frame div

    const QVariantList comments = notes();
    if (!comments.isEmpty()) {
        w.startElement(QStringLiteral("div"));
        for (const QVariant &entry : comments) {
            // Type and fields are read from what transLinkNote() returns and not from the stored
            // entry, so a change there shows up in every branch below.
            const QVariantMap comment = transLinkNote(entry.toMap());
            const QString type = comment.value(kType).toString();
            if (type == QLatin1String("TextNote")) {
                w.startElement(QStringLiteral("div"));
                w.writeText(comment.value(QStringLiteral("text")).toString());
                w.endElement();
            } else if (type == QLatin1String("HtmlNote")) {
                if (comment.contains(QStringLiteral("html")))
                    rawHtmlComment(comment, true);
            } else if (type == QLatin1String("PaintNote")) {
                const QString hash = comment.value(kPaint).toString();
                QString name;
                const QByteArray bytes = lookup && QlDocIdentity::isByteHash(hash)
                                             ? lookup->getMediaFromHash(hash)
                                             : QByteArray();
                // Shorter data could not hold the signature that isPng() looks for, so it is
                // treated like a missing picture and leaves the name empty.
                if (bytes.size() >= 8) {
                    const QString candidate =
                        QStringLiteral("hnote_%1.%2").arg(hash, isPng(bytes) ? "png" : "jpg");
                    // The file is written on each export, unlike in excerptPicture, and the
                    // extension follows the content. The name is set after a successful write, so
                    // the element does not name a file that failed to be written.
                    if (writeFile(folder, candidate, bytes))
                        name = candidate;
                }
                w.writeRaw(QlNoteExport::pictureElement(comment.value(kSize).toSizeF(), name));
            } else if (type == QLatin1String("LinkNote")) {
                w.startElement(QStringLiteral("div"));
                const QVariantMap linkedPicture = comment.value(QStringLiteral("q_hpic")).toMap();
                // The presence of the key decides, so a linked picture wins over linked text even
                // if its dictionary is empty.
                if (comment.contains(QStringLiteral("q_hpic"))) {
                    w.writeRaw(QlNoteExport::pictureElement(
                        linkedPicture.value(kSize).toSizeF(),
                        excerptPicture(linkedPicture, folder, lookup)));
                } else if (comment.contains(QStringLiteral("q_htext"))) {
                    // Formatted HTML is preferred to the bare text. The div is opened here and the
                    // lambda is told not to add its own, so it stays in the card even if the HTML
                    // turns out empty.
                    if (!comment.value(QStringLiteral("html")).toString().isEmpty()) {
                        w.startElement(QStringLiteral("div"));
                        rawHtmlComment(comment, false);
                        w.endElement();
                    } else {
                        w.writeText(comment.value(QStringLiteral("q_htext")).toString());
                    }
                }
                w.endElement();
            }
        }
        w.endElement();
    }
    w.endElement(); // outer div
    w.endElement(); // en-note
    return w.finish();
}

// generateHtml() writes the pictures and names them, and richTextWithPictures() reads them back by
// those names. Both must therefore be given the same folder.
QByteArray QlBookNote::rtfData()
{
    // Pictures of the card are written here, where the HTML names them.
    const QString folder = QlStorePaths::processTempFolder(QStringLiteral("Cards"));
    // A QDir made from an empty path means the current directory, so going on would write the
    // pictures there.
    if (folder.isEmpty())
        return {};
    const QString html = generateHtml(folder);
    if (html.isEmpty())
        return {};
    return Rtf::write(richTextWithPictures(html, folder));
}

// --- Export JSON ---

QStringList QlBookNote::coordsHashList()
{
    // Follows the order of the highlights and keeps duplicates. A highlight without the key is
    // passed over.
    QStringList hashes;
    for (const QVariant &h : highlights()) {
        const QVariantMap highlight = h.toMap();
        if (highlight.contains(QStringLiteral("coords_hash")))
            hashes << highlight.value(QStringLiteral("coords_hash")).toString();
    }
    return hashes;
}

// Collects from drawn comments and linked pictures in comment order, then from the note's own
// excerpt picture. Strokes that are not a non-empty string add nothing.
QStringList QlBookNote::strokesList()
{
    QStringList hashes;
    auto addStrokes = [&hashes](const QVariantMap &m) {
        const QVariant strokes = m.value(QStringLiteral("strokes"));
        if (strokes.typeId() == QMetaType::QString && !strokes.toString().isEmpty())
            hashes << strokes.toString();
    };
    for (const QVariant &entry : notes()) {
        const QVariantMap comment = entry.toMap();
        const QString type = comment.value(kType).toString();
        if (type == QLatin1String("PaintNote"))
            addStrokes(comment);
        else if (type == QLatin1String("LinkNote"))
            addStrokes(comment.value(QStringLiteral("q_hpic")).toMap());
    }
    const QVariantMap picture = highlight_pic();
    if (picture.contains(kPaint))
        addStrokes(picture);
    return hashes;
}

// The result has one key, the note id, holding "fields" and "hashes". The attributes are taken
// from the entity, so a new attribute joins the export without a change here; null values are left
// out.
QString QlBookNote::jsonExportString()
{
    const std::shared_ptr<QlModelToolApi> t = tool();
    QVariantMap fields;
    for (const QString &name : entity().attributeNames()) {
        const QVariant value = valueForKey(name);
        if (value.isValid() && !value.isNull())
            fields.insert(name, value);
    }
    // Each hash becomes a map of its own inside a list, such as [{h1: [...]}, {h2: [...]}]. This
    // keeps the order, coordinates before strokes, and a hash that occurs twice keeps both
    // entries, which a single map would merge.
    QVariantList hashes;
    for (const QString &hash : coordsHashList())
        hashes << QVariantMap{{hash, storedArray(t.get(), hash)}};
    for (const QString &hash : strokesList())
        hashes << QVariantMap{{hash, storedArray(t.get(), hash)}};
    const QVariantMap readable = QlJsonCompat::transDictionaryToJSONCompatibleString(
        {{noteid(),
          QVariantMap{{QStringLiteral("fields"), fields}, {QStringLiteral("hashes"), hashes}}}});
    // One non-finite number anywhere gives up the whole export with a null string, rather than
    // handing out JSON in which that number has silently become null.
    if (!allFiniteValues(readable))
        return QString();
    const QJsonDocument json(QJsonObject::fromVariantMap(readable));
    return QString::fromUtf8(json.toJson(QJsonDocument::Indented));
}

void QlBookNote::paste()
{
    // This is null when no window of the application has the focus; the notification is posted all
    // the same, with a null sender.
    QObject *window = QGuiApplication::focusWindow();
    QVariantMap info{{QStringLiteral("note"), QVariant::fromValue(objectId())},
                     {QStringLiteral("noteid"), noteid()}};
    // The reader reads the paste as drag data: the clipboard's data, not the clipboard.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        info.insert(QStringLiteral("draggingPasteboard"),
                    QVariant::fromValue<QObject *>(const_cast<QMimeData *>(clipboard->mimeData())));
    // The mime data still belongs to the clipboard and can become invalid once its contents
    // change. An observer has to read it while handling this notification and must not keep the
    // pointer.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"), window,
                                                              info);
}
