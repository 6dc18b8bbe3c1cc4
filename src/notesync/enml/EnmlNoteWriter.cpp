// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EnmlNoteWriter.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlNoteMarkup.h>

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const QString kPaint = QStringLiteral("paint");
const QString kSize = QStringLiteral("size");
const QString kType = QStringLiteral("type");
const QString kPng = QStringLiteral("image/png");

// Gives half of a stored size without rounding; the fraction goes later, when mediaElement casts
// to whole pixels. A stored 301 by 200 becomes 150.5 by 100 and is written as 150px by 100px.
QSizeF halfOf(const QVariant &size)
{
    const QSizeF s = size.toSizeF();
    return QSizeF(s.width() * 0.5, s.height() * 0.5);
}

QString mediaElement(const QString &type, const QString &hash, std::optional<QSizeF> size)
{
    // The two-string arg() call fills %1 and %2 in one pass, which leaves %3 and %4 for the width
    // and height. Without a size, as for audio and linked notes, the element carries no style.
    if (size)
        return QStringLiteral("<en-media type=\"%1\" hash=\"%2\" style=\"width: %3px; height: "
                              "%4px;\" />")
            .arg(type, hash)
            .arg(qint64(size->width()))
            .arg(qint64(size->height()));
    return QStringLiteral("<en-media type=\"%1\" hash=\"%2\"/>").arg(type, hash);
}

// The platform's positional duration form: "m:ss", or "h:mm:ss" from an hour on.
QString positionalDuration(double seconds)
{
    // Rounding comes before the split into fields, so 59.6 seconds gives 60 and prints "1:00",
    // never "0:60". Negative input counts as 0 and prints "0:00"; 3725.4 prints "1:02:05".
    const qint64 total = qint64(seconds < 0 ? 0 : seconds + 0.5);
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

bool hasStartpage(QlBookNote *note)
{
    // Page 0 counts as a start page; only an unset or null value does not.
    const QVariant page = note->startpage();
    return page.isValid() && !page.isNull();
}

} // namespace

EnmlNoteWriter::EnmlNoteWriter(QlModelTool *tool) : m_tool(tool) {}

// Tells the type from the eight signature bytes alone. Whatever does not begin with them, empty
// input included, is reported as JPEG.
QString EnmlNoteWriter::pictureType(const QByteArray &bytes)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    return bytes.startsWith(png) ? kPng : QStringLiteral("image/jpeg");
}

// Adds one resource and, when enml is given, the element that shows it at the current end of the
// text. Returns false only for bytes over the limit, and then neither the text nor the list has
// changed. Empty bytes are not filtered here, so callers that read stored media check for them
// first.
bool EnmlNoteWriter::addMedia(const QByteArray &bytes, const QString &type,
                              const QVariantMap &appData, QString *enml,
                              QList<Enml::Resource> &resources, std::optional<QSizeF> size)
{
    if (bytes.size() > Enml::MaxResourceBytes)
        return false;
    // Bytes the note carries already (the excerpt's picture among its highlights, two links
    // to one note) are the one resource named again: a service note holds one resource per
    // content, found by its hash.
    const QString hash = QlDocIdentity::dataMD5(bytes);
    // The size test runs first, so the hashes are compared only for bodies of equal length.
    for (const Enml::Resource &held : resources)
        if (held.body.size() == bytes.size() && held.hashHex() == hash) {
            // The element takes the type of the resource already held, not the one passed in, so
            // both agree. A picture first added as image/png and met again as image/jpeg is named
            // image/png.
            if (enml)
                enml->append(mediaElement(held.mime, hash, size));
            return true;
        }
    Enml::Resource resource;
    resource.body = bytes;
    resource.mime = type;
    if (type == Enml::LinkedNoteType)
        resource.fileName = Enml::LinkedNoteFileName;
    else if (type == Enml::NotebookType)
        resource.fileName = Enml::NotebookFileName;
    resource.applicationData = appData;
    if (enml)
        enml->append(mediaElement(type, hash, size));
    resources.append(resource);
    return true;
}

// Missing media is no error: with an empty hash or no stored bytes nothing is written and the rest
// of the note goes on. The result of addMedia is dropped, so a body over the limit is left out the
// same way.
void EnmlNoteWriter::addStoredMedia(const QString &hash, const QString &type, QString &enml,
                                    QList<Enml::Resource> &resources, std::optional<QSizeF> size)
{
    if (hash.isEmpty())
        return;
    const QByteArray bytes = m_tool->getMediaFromHash(hash);
    if (bytes.isEmpty())
        return;
    addMedia(bytes, type.isEmpty() ? pictureType(bytes) : type, {}, &enml, resources, size);
}

QString EnmlNoteWriter::pageNoString(QlBookNote *note)
{
    const QString startpos = note->startpos();
    // At least one comma is required: "10,20.5" matches, while "10" alone falls through to the
    // forms split at "|".
    static const QRegularExpression numbers(
        QRegularExpression::anchoredPattern(QStringLiteral("[.0-9]+(,[.0-9]+)+")));
    if (numbers.match(startpos).hasMatch() && hasStartpage(note))
        return QString::number(note->startpage().toLongLong());
    const QStringList parts = startpos.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return {};
    // Here the position is the product of the second and third parts, in seconds:
    // "DA3DAVIV|200|0.5" gives 100 and prints "1:40".
    if (parts.at(0) == QLatin1String("DA3DAVIV"))
        return positionalDuration(parts.at(1).toDouble() * parts.at(2).toDouble());
    // The third part is a fraction of the page, cut to two digits: page 12 with 0.256 prints
    // "12:25", and with 0.05 prints "12:05".
    return QStringLiteral("%1:%2")
        .arg(note->startpage().toLongLong())
        .arg(int(parts.at(2).toDouble() * 100), 2, 10, QLatin1Char('0'));
}

// The order of the calls is the order in the text: the excerpt picture, then the highlight
// pictures at one pixel each, then the excerpt's text.
void EnmlNoteWriter::writeExcerpt(QlBookNote *note, QString &enml,
                                  QList<Enml::Resource> &resources)
{
    const QVariantMap pic = note->highlight_pic();
    // Excerpt and highlight images are sent as PNG whatever their bytes are.
    addStoredMedia(pic.value(kPaint).toString(), kPng, enml, resources, halfOf(pic.value(kSize)));
    for (const QVariant &entry : note->highlights())
        addStoredMedia(entry.toMap().value(kPaint).toString(), kPng, enml, resources,
                       QSizeF(1, 1));
    enml += Enml::getENMLText(note->highlight_text());
}

// Returns false for an unknown type and leaves the text as it was. A known type ends with a
// separator even when its media or linked note was not found.
bool EnmlNoteWriter::writeComment(const QVariantMap &comment, QString &enml,
                                  QList<Enml::Resource> &resources)
{
    const QString type = comment.value(kType).toString();
    if (type == QLatin1String("TextNote")) {
        enml += Enml::getENMLText(comment.value(QStringLiteral("text")).toString());
    } else if (type == QLatin1String("HtmlNote")) {
        // These pictures are added as resources only, with a null text pointer, so no element is
        // appended for them here. The text of this comment comes from its html alone.
        for (const QVariant &item : comment.value(QStringLiteral("medialst")).toList()) {
            const QVariantMap m = item.toMap();
            const QByteArray bytes = m_tool->getMediaFromHash(m.value(QStringLiteral("hash")).toString());
            if (!bytes.isEmpty())
                addMedia(bytes, m.value(kType).toString(), {}, nullptr, resources);
        }
        const QString html = comment.value(QStringLiteral("html")).toString();
        enml += Enml::reduceToNoteMarkup(html);
    } else if (type == QLatin1String("PaintNote")) {
        const QString all = comment.value(QStringLiteral("paintPdfAll")).toString();
        const QString paint = comment.value(kPaint).toString();
        // When paintPdfAll is set, that picture is the one shown at half size and the paint
        // picture goes along at one pixel. Otherwise the paint picture itself is shown at half
        // size.
        if (!all.isEmpty()) {
            addStoredMedia(paint, {}, enml, resources, QSizeF(1, 1));
            addStoredMedia(all, {}, enml, resources,
                           halfOf(comment.value(QStringLiteral("sizePdfAll"))));
        } else {
            addStoredMedia(paint, {}, enml, resources, halfOf(comment.value(kSize)));
        }
    } else if (type == QLatin1String("AudioNote")) {
        // The mp3 flag is tested first and wins when compressed is set too; with neither, the
        // recording is sent as WAV.
        const QString mime = comment.value(QStringLiteral("mp3")).toBool()
                                 ? QStringLiteral("audio/mpeg")
                             : comment.value(QStringLiteral("compressed")).toBool()
                                 ? QStringLiteral("audio/mp4")
                                 : QStringLiteral("audio/wav");
        addStoredMedia(comment.value(QStringLiteral("audio")).toString(), mime, enml, resources,
                       std::nullopt);
    } else if (type == QLatin1String("LinkNote")) {
        QlBookNote *linked = m_tool->getNoteFromId(comment.value(QStringLiteral("noteid")).toString());
        if (linked) {
            addMedia(linked->jsonData(), Enml::LinkedNoteType, {}, &enml, resources);
            // Only the linked note's excerpt is written out, not its comments, so two notes that
            // link to each other cannot cause endless recursion.
            if (hasStartpage(linked))
                writeExcerpt(linked, enml, resources);
        }
    } else {
        return false;
    }
    enml += Enml::separator();
    return true;
}

// Builds the text and the resource list in one pass: each helper appends to both, so the calls
// must stay between the header and the footer, in reading order. The note must not be null.
// linkLines goes in unescaped and must already be valid ENML; it is used only when the note has an
// evernoteid.
Enml::Note EnmlNoteWriter::generateENMLFromNote(QlBookNote *note, const QString &linkLines)
{
    Enml::Note out;
    out.title = note->getNoteTitle();
    QString enml = Enml::header();
    if (hasStartpage(note)) {
        writeExcerpt(note, enml, out.resources);
        enml += Enml::separator();
        const QString bookmd5 = note->bookmd5();
        if (!bookmd5.isEmpty()) {
            // Title and page number are filled in by one two-argument arg() call, so a "%2" inside
            // a title stays as text. Without a title the whole caption is left out, but the
            // "Notes" heading below is still written.
            const QString title = m_tool->getBookMd5Title(bookmd5);
            // The caption is ENML text: a document title with "&" or "<" would break it.
            if (!title.isEmpty())
                enml += QStringLiteral("[----%1----]<br/>")
                            .arg(QStringLiteral("&lt;%1&gt; - %2")
                                     .arg(Enml::getENMLText(title),
                                          Enml::getENMLText(pageNoString(note))));
        }
        enml += QStringLiteral("[----%1----]<br/>")
                    .arg(Enml::getENMLText(
                        QCoreApplication::translate("NotePrompt", "Notes")));
    }
    // The result is ignored, so a comment of an unknown type is skipped and the others still go
    // out.
    for (const QVariant &comment : note->notes())
        writeComment(comment.toMap(), enml, out.resources);
    if (!note->evernoteid().isEmpty())
        enml += linkLines;
    enml += Enml::footer();
    out.content = enml;
    out.tagNames = tagNamesOfNote(note);
    return out;
}

QByteArray EnmlNoteWriter::appDataJson(QlBookNote *note)
{
    // Falls back to an empty JSON object when the data cannot be turned into JSON, so the caller
    // still gets something that parses.
    return QlJsonCompat::jsonData(note->appData()).value_or(QByteArray("{}"));
}

QStringList EnmlNoteWriter::tagNamesOfNote(QlBookNote *note)
{
    QStringList names;
    // Strips one leading "#" and keeps the order of first appearance: "#a", "#b", "#a" gives "a",
    // "b", and a bare "#" is dropped. The comparison is case-sensitive, so "#Work" and "#work"
    // both stay.
    for (const QString &tag : QlNoteMarkup::hashtagsInText(note->notes_text())) {
        const QString name = tag.startsWith(QLatin1Char('#')) ? tag.mid(1) : tag;
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}
