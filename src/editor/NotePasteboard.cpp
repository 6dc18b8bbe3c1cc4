// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePasteboard.h"

#include "EditorUndoNames.h"

#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlNoteExport.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/ReaderDrop.h>

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QImage>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

// Turns a note into a list of clipboard items, and turns the clipboard's content back into
// comments or a merged note. The helper readers treat QlPasteboardItems apart from other mime
// data, because it holds a list of items where plain mime data keeps one value per format.
// pasteHighlight picks one source: a note link, then named files, then text, a picture and lastly
// HTML. New comments are gathered in a local list and written to the note in one call, while links
// change the note directly. Both happen inside one undo group, which is closed before the two
// notifications go out.
Q_LOGGING_CATEGORY(lcNotePaste, "editor.paste")

namespace NotePasteboard {

namespace {

const QString kPng = QStringLiteral("image/png");

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives an empty map when the hash is empty or yields no image. copyItems leaves such a map out
// for the excerpt picture but keeps it for a picture comment, so the caller decides what an empty
// result means.
QVariantMap pictureItem(QlModelTool *tool, const QString &hash)
{
    if (hash.isEmpty())
        return {};
    const QImage image = tool->getImageFromHash(hash);
    if (image.isNull())
        return {};
    return {{kPng, pngBytes(image)}};
}

QVariantMap textItem(const QString &text)
{
    return {{QlNoteExport::PlainTextType, text.toUtf8()}};
}

// What the clipboard holds, read item by item when it is ours.
QString firstString(const QMimeData *mime)
{
    // Returns the value of the first item that has a text type, even when that value is empty. For
    // a copied note with a picture, an excerpt and a title, the picture item is passed over and
    // the excerpt is returned; the title is not reached.
    if (auto *ours = qobject_cast<const QlPasteboardItems *>(mime)) {
        for (const QVariantMap &item : ours->items()) {
            for (const QString &type : {QlNoteExport::PlainTextType, QStringLiteral("text/plain")})
                if (item.contains(type))
                    return QString::fromUtf8(item.value(type).toByteArray());
        }
        return {};
    }
    if (mime->hasFormat(QlNoteExport::PlainTextType))
        return QString::fromUtf8(mime->data(QlNoteExport::PlainTextType));
    return mime->hasText() ? mime->text() : QString();
}

QImage firstImage(const QMimeData *mime)
{
    if (auto *ours = qobject_cast<const QlPasteboardItems *>(mime)) {
        for (const QVariantMap &item : ours->items())
            if (item.contains(kPng))
                return QImage::fromData(item.value(kPng).toByteArray(), "PNG");
        return {};
    }
    if (mime->hasImage())
        return qvariant_cast<QImage>(mime->imageData());
    // Reached when the mime data offers PNG bytes but hasImage() is false. Bytes that do not
    // decode give a null image, which the callers test with isNull().
    if (mime->hasFormat(kPng))
        return QImage::fromData(mime->data(kPng), "PNG");
    return {};
}

QString linkText(const QMimeData *mime)
{
    const QString type = QlNoteExport::HighlightLinkType;
    if (auto *ours = qobject_cast<const QlPasteboardItems *>(mime)) {
        for (const QVariantMap &item : ours->items())
            if (item.contains(type))
                return QString::fromUtf8(item.value(type).toByteArray());
        return {};
    }
    return QString::fromUtf8(mime->data(type));
}

// The clipboard's content without the note link.
QMimeData *withoutLink(const QMimeData *mime)
{
    const QString type = QlNoteExport::HighlightLinkType;
    if (auto *ours = qobject_cast<const QlPasteboardItems *>(mime)) {
        QList<QVariantMap> items;
        // Each item is taken by value, so that removing the link leaves the clipboard's own items
        // unchanged. An item that held only the link stays in the list as an empty map.
        for (QVariantMap item : ours->items()) {
            item.remove(type);
            items << item;
        }
        return new QlPasteboardItems(items);
    }
    // A new object is needed because the clipboard takes ownership of what setMimeData() is given
    // and the present content is const.
    auto *copy = new QMimeData;
    for (const QString &format : mime->formats())
        if (format != type)
            copy->setData(format, mime->data(format));
    return copy;
}

// HTML with words or a picture in it.
bool hasHtmlToPaste(const QMimeData *mime)
{
    if (!mime->hasHtml())
        return false;
    const QString html = mime->html();
    // A page that holds only a picture may give no words, so the image tag is looked for
    // separately.
    return !QlBookNote::processPlainText(html).trimmed().isEmpty()
        || html.contains(QLatin1String("<img"), Qt::CaseInsensitive);
}

// The comment HTML alone on the clipboard gives, as a drop of it onto a note would: empty
// when it has neither styling nor words.
QVariantMap htmlComment(const QMimeData *mime, QlModelTool *tool)
{
    ReaderDrop::Sources sources;
    sources.items.append(QVariantMap{{QStringLiteral("text/html"), mime->html().toUtf8()}});
    const QString plain = QlBookNote::processPlainText(mime->html()).trimmed();
    if (!plain.isEmpty())
        sources.strings.append(plain);
    // The callback stores each picture the conversion hands over under its hash, and leaves media
    // already stored under that hash as it is.
    const ReaderDrop::Converted converted =
        ReaderDrop::convert(sources, [tool](const QByteArray &bytes, const QString &hash) {
            if (!tool->hasMedia(hash))
                tool->setMediaForHash(bytes, hash);
        });
    if (converted.objects.isEmpty())
        return {};
    // Only the first converted object is used, since one paste of HTML gives one comment: a map
    // becomes an HtmlNote, a string a TextNote, and a value of another type gives an empty map.
    const QVariant first = converted.objects.first();
    if (first.typeId() == QMetaType::QVariantMap) {
        const QVariantMap rich = first.toMap();
        QVariantMap comment{{QStringLiteral("type"), QStringLiteral("HtmlNote")},
                            {QStringLiteral("text"), rich.value(QStringLiteral("text"))},
                            {QStringLiteral("html"), rich.value(QStringLiteral("html"))}};
        for (const char *key : {"medialst", "rtf"})
            if (rich.contains(QLatin1String(key)))
                comment.insert(QLatin1String(key), rich.value(QLatin1String(key)));
        return comment;
    }
    if (first.typeId() == QMetaType::QString)
        return {{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), first}};
    return {};
}

// A picture's comment: its PNG stored under its MD5 and shown by a rich comment.
QVariantMap pictureComment(const QImage &image, QlModelTool *tool)
{
    // The hash is taken from the same PNG bytes that are stored, and the media list and the
    // en-media tag both name it. All three must agree, or the comment would point to media that is
    // not stored under that hash.
    const QByteArray png = pngBytes(image);
    const QString md5 = QlDocIdentity::dataMD5(png);
    tool->setMediaForHash(png, md5);
    return {{QStringLiteral("type"), QStringLiteral("HtmlNote")},
            {QStringLiteral("text"), QString()},
            {QStringLiteral("medialst"),
             QVariantList{QVariantMap{{QStringLiteral("hash"), md5},
                                      {QStringLiteral("type"), QStringLiteral("image/png")}}}},
            {QStringLiteral("html"),
             QStringLiteral("<en-media type=\"image/png\" hash=\"%1\"></en-media>").arg(md5)}};
}

} // namespace

QString audioMime()
{
    return pasteboardMime(QStringLiteral("public.audio"));
}

QList<QVariantMap> copyItems(QlBookNote *note, QlModelTool *tool)
{
    QList<QVariantMap> items;
    if (!note || !tool)
        return items;
    // The order of these steps is the order of the items. An excerpt picture that cannot be loaded
    // adds no item at all, unlike a picture comment further down.
    const QVariantMap pic = note->highlight_pic();
    if (!pic.isEmpty()) {
        const QVariantMap item = pictureItem(tool, pic.value(QStringLiteral("paint")).toString());
        if (!item.isEmpty())
            items << item;
    }
    QString excerpt = note->highlight_text();
    if (excerpt.isEmpty())
        excerpt = note->recognize_text();
    if (!excerpt.isEmpty())
        items << textItem(excerpt);
    const QString title = note->notetitle();
    if (!title.isEmpty())
        items << textItem(title);
    // Each text, rich, picture and audio comment gives exactly one item, filled or empty, so the
    // items keep the order and number of those comments. With an excerpt, no title, a TextNote
    // without text and an AudioNote with stored sound, the result has three items: the excerpt, an
    // empty map and the sound. Comments of other types, such as LinkNote, add nothing.
    for (const QVariant &v : note->notes()) {
        const QVariantMap comment = v.toMap();
        const QString type = comment.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
            const QString text = comment.value(QStringLiteral("text")).toString();
            items << (text.isEmpty() ? QVariantMap() : textItem(text));
        } else if (type == QLatin1String("PaintNote")) {
            items << pictureItem(tool, comment.value(QStringLiteral("paint")).toString());
        } else if (type == QLatin1String("AudioNote")) {
            const QString hash = comment.value(QStringLiteral("audio")).toString();
            const QByteArray bytes = hash.isEmpty() ? QByteArray() : tool->getMediaFromHash(hash);
            items << (bytes.isEmpty() ? QVariantMap() : QVariantMap{{audioMime(), bytes}});
        }
    }
    return items;
}

void copyHighlight(QlBookNote *note, QlModelTool *tool, QClipboard *clipboard)
{
    if (!note || !clipboard)
        return;
    // The clipboard takes ownership of the new object. A null tool gives an empty item list, which
    // still replaces what was on the clipboard.
    clipboard->setMimeData(new QlPasteboardItems(copyItems(note, tool)));
}

NoteLink parseNoteLink(const QString &text)
{
    // The anchors require the whole trimmed text to be the link, so a link inside a longer text is
    // refused. The pattern only asks for 36 hex digits or dashes, which 36 dashes would also
    // satisfy; isUuid() makes the final decision on the form.
    static const QRegularExpression form(QStringLiteral(
        "\\Acorvanelle3app://(note|notecopy|noteref|notecut)/([0-9A-Fa-f-]{36})\\z"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch() || !QlStorePaths::isUuid(m.captured(2)))
        return {};
    const QString kind = m.captured(1);
    NoteLink link;
    link.noteid = m.captured(2);
    if (kind == QLatin1String("notecut"))
        link.kind = LinkKind::Cut;
    else if (kind == QLatin1String("notecopy"))
        link.kind = LinkKind::Copy;
    else if (kind == QLatin1String("noteref"))
        link.kind = LinkKind::Reference;
    else
        link.kind = LinkKind::Link;
    return link;
}

bool canPaste(const QMimeData *mime)
{
    // Files named are read only when pasted: a paste says what one of them cannot give.
    return mime && (mime->hasFormat(QlNoteExport::HighlightLinkType) || !firstString(mime).isEmpty() ||
                    !firstImage(mime).isNull() || hasHtmlToPaste(mime)
                    || !ReaderDrop::namedFiles(mime).isEmpty()
                    || !ReaderDrop::webAddresses(mime).isEmpty());
}

PasteKind pasteHighlight(QlBookNote *note, QlModelTool *tool, QlUndoManager *undo,
                         QClipboard *clipboard, QString *refusal)
{
    // Cleared before the first return, so a caller that reuses its string does not see reasons
    // from an earlier paste.
    if (refusal)
        refusal->clear();
    if (!note || !tool || !clipboard)
        return PasteKind::Nothing;
    const QDateTime start = QDateTime::currentDateTime();
    const QString topicid = note->topicid();
    // From here there is no return before endUndoGroup(); a new early exit would leave the group
    // open.
    if (undo)
        undo->beginUndoGroup(EditorUndoNames::addSubNote,
                             {{QStringLiteral("noteid"), note->noteid()},
                              {QStringLiteral("topicid"), topicid}});
    PasteKind kind = PasteKind::Nothing;
    const QMimeData *mime = clipboard->mimeData();
    // This is a working copy of the comments. It goes back to the note only when appended is set.
    // The link branches leave that unset, because addNoteLink() works on the note itself and
    // writing this older list back could undo its change.
    QVariantList list = note->notes();
    bool appended = false;
    if (mime && mime->hasFormat(QlNoteExport::HighlightLinkType)) {
        const NoteLink link = parseNoteLink(linkText(mime));
        QlBookNote *source =
            link.kind == LinkKind::None ? nullptr : tool->getNoteFromId(link.noteid);
        if (source) {
            if (link.kind == LinkKind::Cut) {
                // A cut link merges the source note itself. When the note cannot take it, the kind
                // stays Nothing and the link stays on the clipboard.
                if (note->canAddNoteLink(source)) {
                    note->addNoteLink(source);
                    kind = PasteKind::MovedNote;
                }
            } else if (note->groupnoteid().isEmpty()) {
                // Merging takes the merged note out of its place: merge a copy instead, so the
                // copied note stays where it was.
                const QStringList clones = tool->cloneNoteToTopic(source, topicid);
                QlBookNote *clone = clones.isEmpty() ? nullptr : tool->getNoteFromId(clones.first());
                if (clone && note->canAddNoteLink(clone)) {
                    note->addNoteLink(clone);
                    kind = PasteKind::MergedCopy;
                }
            }
        } else {
            qCInfo(lcNotePaste) << "The pasted note link names no note; it is dropped";
            // Replacing the content may delete the object mime points to, so mime must not be read
            // after this.
            clipboard->setMimeData(withoutLink(mime));
            kind = PasteKind::DroppedLink;
        }
    } else if (const QList<QUrl> files = ReaderDrop::namedFiles(mime); !files.isEmpty()) {
        // A file manager's copy: each file's picture or text. The text beside it is only the
        // files' names.
        QStringList refused;
        // Files are handled in order and each accepted one appends its own comment, so kind ends
        // as that of the last accepted file. For a picture, a text file and then a file that is
        // refused, two comments are added, the result is Text and the refusal covers the third.
        for (const QUrl &url : files) {
            const ReaderDrop::NamedFile file = ReaderDrop::readNamedFile(url);
            if (file.verdict == ReaderDrop::NamedFile::Verdict::Picture) {
                list.append(pictureComment(file.picture, tool));
                kind = PasteKind::Picture;
            } else if (file.verdict == ReaderDrop::NamedFile::Verdict::Text) {
                list.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                        {QStringLiteral("text"), file.text}});
                kind = PasteKind::Text;
            } else {
                refused.append(file.refusal());
            }
        }
        appended = kind != PasteKind::Nothing;
        if (!appended)
            kind = PasteKind::RefusedFiles;
        if (refusal)
            *refusal = ReaderDrop::refusalSummary(refused);
    } else if (mime) {
        // Web addresses are used only when there is no string, one per line, and a picture only
        // when neither gave text.
        QString text = firstString(mime);
        if (text.isEmpty())
            text = ReaderDrop::webAddresses(mime).join(QLatin1Char('\n'));
        if (!text.isEmpty()) {
            list.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                    {QStringLiteral("text"), text}});
            appended = true;
            kind = PasteKind::Text;
        } else if (const QImage image = firstImage(mime); !image.isNull()) {
            list.append(pictureComment(image, tool));
            appended = true;
            kind = PasteKind::Picture;
        } else if (mime->hasHtml()) {
            // HTML alone (no plain text beside it): styled text or a page with pictures becomes
            // a rich comment, anything plainer its words.
            const QVariantMap comment = htmlComment(mime, tool);
            if (!comment.isEmpty()) {
                list.append(comment);
                appended = true;
                kind = comment.value(QStringLiteral("type")) == QLatin1String("HtmlNote")
                    ? PasteKind::RichText
                    : PasteKind::Text;
            }
        }
    }
    if (appended) {
        note->setNotesAndUpdateMediaList(list);
        note->setNote_date(start);
    }
    note->setNote_date(QDateTime::currentDateTime());
    tool->setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("ReloadDigestNotes"), nullptr,
                                 {{QStringLiteral("note"), QVariant::fromValue(note)},
                                  {QStringLiteral("noteid"), note->noteid()},
                                  {QStringLiteral("command"), QStringLiteral("modify")}});
    center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), nullptr,
                                 {{QStringLiteral("topicid"), topicid}});
    return kind;
}

} // namespace NotePasteboard
