// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutlineExport.h"

#include "ExportNotes.h"
#include "ExportXml.h"

#include <db/QlModelTool.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <platform/foundation/ZipWriter.h>
#include <platform/text/AttributedString.h>
#include <platform/text/TextAttributes.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <optional>


namespace {

// Builds the outliner package as a folder on disk. writeFormat arranges the notes and starts
// writeItem at each top-level entry, which then calls itself for the child notes. All of them
// append to one shared Package: item markup goes to one writer, the attachment list to another,
// and pictures and sounds are saved as files the moment an item needs them. The attachment list is
// therefore complete only after the last item, and contents.xml is filled, compressed and written
// at the very end. A failed file write is recorded in the Package and ends the export at the next
// check in writeFormat's loop.
void styleValue(ExportXml &w, const char *key, const QString &value)
{
    w.textElement(QStringLiteral("value"), value, {{QStringLiteral("key"), QLatin1String(key)}});
}

// The fixed markup around the texts of an item goes to the writer as prepared UTF-8 (closed
// the same way): an outline of many notes is mostly these few elements.
constexpr QByteArrayView kRunEnd = "</run></p>";

// A run in a paragraph of its own with the style font-size 14.
void smallParagraph(ExportXml &w, const QString &literal)
{
    // The p and run opened here are closed by kRunEnd, so the two strings have to change together.
    w.rawUtf8(QByteArrayView("<p><run><style><value key=\"font-size\">14</value></style>"));
    w.textElement(QStringLiteral("lit"), literal);
    w.rawUtf8(kRunEnd);
}

// The same shape as smallParagraph without a style; writeItem uses it for text and HTML comments.
void plainParagraph(ExportXml &w, const QString &literal)
{
    w.rawUtf8(QByteArrayView("<p><run>"));
    w.textElement(QStringLiteral("lit"), literal);
    w.rawUtf8(kRunEnd);
}

// Media hashes name files in the package: only plain names are taken.
bool isPlainName(const QString &name)
{
    // Slashes, dots and the empty string do not match, so a hash cannot add a directory step to
    // the path it is joined to.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return plain.match(name).hasMatch();
}

} // namespace

// The state of one export run, made in writeFormat and handed by reference through the whole item
// recursion.
struct OutlineExportOperation::Package
{
    // Two writers, because attachments are discovered in the middle of writing items but are
    // listed in a separate place of the document.
    ExportXml items, attachments;
    QString folder;
    // Names already saved and listed. Pictures and sounds share this set, and a name enters it
    // only after its file was written.
    QSet<QString> attached;
    // Empty as long as no attachment write failed. The attach methods also return an empty id for
    // a picture or sound without data, so only this field tells a real failure from something to
    // leave out.
    QString firstError;
};

OutlineExportOperation::OutlineExportOperation(QString topicid, QVariantMap config)
    : ExportOperation(std::move(topicid), std::move(config))
{
    m_exportColor = configFlag(QStringLiteral("exportColor"));
}

// The same note id gives the same item id on every export. Eleven Base64 characters carry 66 bits,
// so the id depends on just the first 66 of the 128 bits behind it.
QString OutlineExportOperation::itemId(const QString &noteid)
{
    QString base = ExportNotes::uuidBase64(noteid);
    // An MD5 digest is 16 bytes like a UUID, so its Base64 is also 24 characters and the steps
    // below work on it unchanged.
    if (base.isEmpty()) // not a UUID: a stable id from its text
        base = QString::fromLatin1(QCryptographicHash::hash(noteid.toUtf8(), QCryptographicHash::Md5).toBase64());
    // Cutting 24 characters to 11 also drops the "=" padding, which stands at the end.
    base.truncate(11);
    base.replace(QLatin1Char('+'), QLatin1Char('-'));
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    return base;
}

// Tries the forms in turn: a coordinate list with a known page gives the page, a "|" list of three
// or more parts gives a time or "page:percent", and anything else gives an empty text.
QString OutlineExportOperation::positionText(const QString &startpos, const QVariant &startpage)
{
    // At least one comma is required: "12.5,40" matches, "12" does not.
    static const QRegularExpression point(QStringLiteral("^[.0-9]+(,[.0-9]+)+$"));
    if (point.match(startpos).hasMatch() && startpage.isValid() && !startpage.isNull())
        return QString::number(startpage.toInt());
    // Coordinates without a page arrive here too; they hold no "|", so they make one part and
    // return empty.
    const QStringList parts = startpos.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return {};
    const double f = parts[2].toDouble();
    // The time is the second part multiplied by the fraction in the third. With 7300 and 0.5 that
    // is 3650 seconds, shown as "1:00:50"; with 250 and 0.5 it is 125 seconds, shown as "2:05"
    // without an hour.
    if (parts[0] == QLatin1String("DA3DAVIV")) {
        const qint64 seconds = qint64(parts[1].toDouble() * f);
        const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
        return h > 0 ? QString::asprintf("%lld:%02lld:%02lld", h, m, s) : QString::asprintf("%lld:%02lld", m, s);
    }
    // The percent is cut, not rounded, and padded to two digits: page 12 with 0.075 gives "12:07".
    return QStringLiteral("%1:%2").arg(startpage.toInt()).arg(int(f * 100), 2, 10, QLatin1Char('0'));
}

QByteArray OutlineExportOperation::gzip(const QByteArray &data)
{
    // zlib's fastest level, in pieces on several threads at once, as the zipped packages'
    // markup: a large notebook's outline runs to megabytes.
    return ZipWriter::gzip(data, 1, deflating());
}

// Returns the path of the finished package folder, or the error of the first step that failed. The
// folder is made first because writeItem saves attachments into it while the notes are walked.
Result<QString> OutlineExportOperation::writeFormat(QlTopic &topic, const QString &workFolder)
{
    Package p;
    p.folder = workFolder + QLatin1Char('/') + safeStem(topic.topicExportNameWithFocus(onlyFocus())) + QStringLiteral(".oo3");
    if (auto made = makeFolder(p.folder); !made)
        return made.error();
    // Loaded before the walk, so a template that cannot be read ends the export before any note is
    // written.
    Result<QString> form = resourceText(QStringLiteral("outlinertemplate.xml"));
    if (!form)
        return form.error();
    p.items.startDocument();
    p.attachments.startDocument();
    const QList<QlBookNote *> notes = ExportOrder::gather(tool(), topicid(), onlyFocus());
    const QList<ExportEntry> entries = ExportOrder::arrange(tool(), notes, topic.mindlinks());
    for (int i = 0; i < entries.size(); ++i) {
        // Deeper entries are skipped here because writeItem reaches them through their parent;
        // starting them here as well would write them twice.
        if (entries[i].level == 0)
            writeItem(i, entries, p);
        // Checked between entries of this loop: after a failed attachment the current top-level
        // tree is still walked to its end, but the next one is not started.
        if (!p.firstError.isEmpty())
            return Error(p.firstError);
    }
    const QString items = p.items.finish();
    const QString attachments = p.attachments.finish();
    if (!p.items.ok() || !p.attachments.ok())
        return Error(QObject::tr("The outline text could not be written."));
    const QByteArray packed = gzip(fillTemplate(form.value(), {attachments, items}).toUtf8());
    // Even empty input compresses to a gzip header and trailer, so an empty result can only mean
    // failure.
    if (packed.isEmpty())
        return Error(QObject::tr("The outline could not be compressed."));
    if (auto written = writeFile(p.folder + QStringLiteral("/contents.xml"), packed); !written)
        return written.error();
    return p.folder;
}

// Channels are written as fractions from 0 to 1 with six decimals: 255 becomes "1.000000" and 0
// becomes "0.000000".
void OutlineExportOperation::writeColorValue(ExportXml &w, const QColor &color)
{
    w.open(QStringLiteral("value"), {{QStringLiteral("key"), QStringLiteral("text-background-color")}});
    w.empty(QStringLiteral("color"), {{QStringLiteral("r"), QString::asprintf("%f", color.redF())},
                                      {QStringLiteral("g"), QString::asprintf("%f", color.greenF())},
                                      {QStringLiteral("b"), QString::asprintf("%f", color.blueF())}});
    w.close();
}

// Expects an open run. The id has to be one that attachPicture or attachSound returned, since
// refid points at the attachment element with that id.
void OutlineExportOperation::writeReference(ExportXml &w, const QString &id, bool)
{
    w.open(QStringLiteral("lit"));
    w.empty(QStringLiteral("cell"), {{QStringLiteral("refid"), id}, {QStringLiteral("expanded"), QStringLiteral("yes")}});
    w.close();
}

// The picture is rendered on every call, because its name is known only from the result; for a
// repeated picture just the file and the list entry are skipped.
QString OutlineExportOperation::attachPicture(const QVariantMap &picture, Package &p)
{
    const Picture rendered = renderPicture(picture);
    // Not an error: the caller gets an empty id, writes no reference and the export goes on.
    if (rendered.png.isEmpty())
        return {};
    if (!p.attached.contains(rendered.name)) {
        const QString file = rendered.name + QStringLiteral(".png");
        if (auto w = writeFile(p.folder + QLatin1Char('/') + file, rendered.png); !w) {
            // A later failure does not replace the message of the first one.
            if (p.firstError.isEmpty())
                p.firstError = w.error().message;
            return {};
        }
        // Recorded after the write succeeded, so the attachment list names no file that failed to
        // be written.
        p.attached.insert(rendered.name);
        p.attachments.empty(QStringLiteral("attachment"), {{QStringLiteral("href"), file}, {QStringLiteral("id"), rendered.name}});
    }
    return rendered.name;
}

// The media hash serves as file stem and attachment id. The cheap checks come first, so the media
// is fetched only for a plain name not yet stored.
QString OutlineExportOperation::attachSound(const QVariantMap &comment, Package &p)
{
    const QString hash = comment.value(QStringLiteral("audio")).toString();
    if (!isPlainName(hash))
        return {};
    if (p.attached.contains(hash))
        return hash;
    const QByteArray bytes = tool().getMediaFromHash(hash);
    if (bytes.isEmpty())
        return {};
    // The set is keyed by the hash alone, so the first comment stored with a sound decides its
    // extension for the whole package.
    const QString file = hash + (comment.value(QStringLiteral("mp3")).toBool() ? QStringLiteral(".mp3") : QStringLiteral(".m4a"));
    if (auto w = writeFile(p.folder + QLatin1Char('/') + file, bytes); !w) {
        if (p.firstError.isEmpty())
            p.firstError = w.error().message;
        return {};
    }
    p.attached.insert(hash);
    p.attachments.empty(QStringLiteral("attachment"), {{QStringLiteral("href"), file}, {QStringLiteral("id"), hash}});
    return hash;
}

// Writes one or more runs into a paragraph the caller has opened and will close. Neighbouring
// spans of equal weight are joined into one run.
void OutlineExportOperation::writeExcerptRuns(const QString &text, ExportXml &w, const QColor &color)
{
    const QString spacedText = ExportNotes::spaced(text);
    // The style element is opened and closed as raw text with the optional colour value in
    // between, so the raw pieces must stay balanced among themselves.
    auto run = [&](const QString &piece, bool heavy) {
        w.rawUtf8(heavy ? QByteArrayView("<run><style><value key=\"font-weight\">9</value>") : QByteArrayView("<run><style>"));
        w.rawUtf8(QByteArrayView("<value key=\"font-family\">Georgia</value>"
                                 "<value key=\"paragraph-line-height-multiple\">1.1</value>"));
        if (m_exportColor)
            writeColorValue(w, color);
        w.rawUtf8(QByteArrayView("</style>"));
        w.textElement(QStringLiteral("lit"), piece);
        w.rawUtf8(QByteArrayView("</run>"));
    };
    const ExportNotes::Emphasis emphasis = ExportNotes::emphasisOf(spacedText);
    if (emphasis.styled.isEmpty()) {
        run(emphasis.plain, false);
        return;
    }
    const AttributedString &styled = emphasis.styled;
    // Emphasised spans are set bold in the text's own size: the face counts as well as the
    // size, or an emphasis ran on in the weight of the words around it.
    const auto heavyOf = [](const QVariantMap &a) {
        // A missing size counts as 14, so a span without a size is heavy only when it is bold.
        return a.value(TextAttribute::Bold).toBool() || a.value(TextAttribute::FontSize, 14.0).toDouble() != 14.0;
    };
    const QString &all = styled.string();
    int start = 0;
    // Unset until the first span is seen, which keeps the first comparison from writing an empty
    // run.
    std::optional<bool> heavy;
    for (const AttributeRun &r : styled.runs()) {
        const bool h = heavyOf(r.attributes);
        // A run is written only when the weight changes. For light 0-5, bold 5-9 and bold 9-12,
        // the change at 5 writes characters 0 to 4 light; the third span changes nothing, and the
        // tail from 5 is written bold after the loop.
        if (heavy && h != *heavy) {
            run(all.mid(start, r.range.location - start), *heavy);
            start = r.range.location;
        }
        heavy = h;
    }
    // Writes the last stretch, or the whole text in normal weight when there are no spans.
    if (start < all.size())
        run(all.mid(start), heavy.value_or(false));
}

// Writes a note and its whole subtree: the value columns, then the comments, then the children.
// Every open needs its close on each path, because all items share one writer.
void OutlineExportOperation::writeItem(int index, const QList<ExportEntry> &entries, Package &p)
{
    QlBookNote *note = entries[index].note;
    const bool textFirst = note->textFirst();
    ExportXml &w = p.items;
    w.open(QStringLiteral("item"), {{QStringLiteral("id"), itemId(note->noteid())}, {QStringLiteral("expanded"), QStringLiteral("yes")}});
    w.open(QStringLiteral("values"));
    w.open(QStringLiteral("text"));
    const QString title = ExportNotes::spaced(note->notetitle());
    if (!title.isEmpty()) {
        w.rawUtf8(QByteArrayView("<p><run><style><value key=\"paragraph-line-height-multiple\">1.1</value></style>"));
        w.textElement(QStringLiteral("lit"), title);
        w.rawUtf8(kRunEnd);
    }
    const QColor color = ExportNotes::blend(ExportNotes::exportColor(note), Qt::white);
    const QVariantMap picture = note->highlight_pic(textFirst);
    // The choice depends on whether the note has a picture, not on whether it could be stored:
    // with a picture that yields no id, the column holds just the title.
    if (!picture.isEmpty()) {
        const QString id = attachPicture(picture, p);
        if (!id.isEmpty()) {
            w.open(QStringLiteral("p"));
            w.open(QStringLiteral("run"));
            w.open(QStringLiteral("style"));
            if (m_exportColor)
                writeColorValue(w, color);
            w.close();
            writeReference(w, id);
            w.close();
            w.close();
        }
    } else if (!note->highlight_text().isEmpty()) {
        w.rawUtf8(QByteArrayView("<p>"));
        writeExcerptRuns(note->highlight_text(), w, color);
        w.rawUtf8(QByteArrayView("</p>"));
    }
    w.close(); // column 1
    // Each tag gets a leading space, so "a" and "b" become " a b". The column is written even
    // without tags, which keeps the document columns after it in place.
    QString tags;
    for (const QString &tag : note->hashtags())
        if (!tag.isEmpty())
            tags += QLatin1Char(' ') + tag;
    w.open(QStringLiteral("text"));
    smallParagraph(w, tags);
    w.close();
    const QString onBook = note->noteidOnBook();
    QlBookNote *docNote = onBook.isEmpty() ? nullptr : tool().getNoteFromId(onBook);
    // Without a document note the title and position columns are left out; they are the last ones,
    // so no other column shifts.
    if (docNote) {
        // Looked up without creating a settings record: an export changes no documents.
        QlBookConfig *config = tool().getBookConfigFromMd5AutoCreate(docNote->bookmd5(), false);
        QString docTitle = config ? config->title() : QString();
        if (docTitle.isEmpty())
            docTitle = tool().getBookMd5Title(docNote->bookmd5());
        w.open(QStringLiteral("text"));
        smallParagraph(w, docTitle);
        w.close();
        w.open(QStringLiteral("text"));
        smallParagraph(w, positionText(docNote->startpos(), docNote->startpage()));
        w.open(QStringLiteral("p"));
        w.open(QStringLiteral("run"));
        w.open(QStringLiteral("style"));
        styleValue(w, "font-size", QStringLiteral("14"));
        w.close();
        w.open(QStringLiteral("lit"));
        // The link carries the id of the exported note itself, while title and position come from
        // the document note.
        w.empty(QStringLiteral("cell"), {{QStringLiteral("type"), QStringLiteral("link")},
                                         {QStringLiteral("name"), QStringLiteral(">>")},
                                         {QStringLiteral("href"), QStringLiteral("corvanelle3app://note/") + note->noteid()}});
        w.close();
        w.close();
        w.close();
        w.close();
    }
    w.close(); // values

    const QVariantList comments = note->notes();
    if (!comments.isEmpty()) {
        w.open(QStringLiteral("note"), {{QStringLiteral("expanded"), QStringLiteral("yes")}});
        w.open(QStringLiteral("text"));
        for (const QVariant &value : comments) {
            const QVariantMap form = note->transLinkNote(value.toMap(), textFirst);
            // Comments with this key are left out of the outline.
            if (form.contains(QStringLiteral("multiquestionindices")))
                continue;
            const QString type = form.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
                plainParagraph(w, form.value(QStringLiteral("text")).toString());
            } else if (type == QLatin1String("PaintNote") || type == QLatin1String("AudioNote")) {
                const QString id = type == QLatin1String("PaintNote") ? attachPicture(form, p) : attachSound(form, p);
                if (!id.isEmpty()) {
                    w.open(QStringLiteral("p"));
                    w.open(QStringLiteral("run"));
                    writeReference(w, id);
                    w.close();
                    w.close();
                }
            } else if (type == QLatin1String("LinkNote")) {
                const QString text = form.value(QStringLiteral("q_htext")).toString();
                // Text is used when there is no picture, or when text goes first and is not empty.
                // With text first, an empty text and a picture, the picture is still taken.
                if (!form.contains(QStringLiteral("q_hpic")) || (textFirst && !text.isEmpty())) {
                    if (!text.isEmpty()) {
                        QlBookNote *linked = tool().getNoteFromId(form.value(QStringLiteral("noteid")).toString());
                        w.open(QStringLiteral("p"));
                        // The excerpt is coloured after the linked note, not the note that holds
                        // the comment.
                        writeExcerptRuns(text, w, ExportNotes::blend(ExportNotes::exportColor(linked), Qt::white));
                        w.close();
                    }
                } else {
                    const QString id = attachPicture(form.value(QStringLiteral("q_hpic")).toMap(), p);
                    if (!id.isEmpty()) {
                        w.open(QStringLiteral("p"));
                        w.open(QStringLiteral("run"));
                        writeReference(w, id);
                        w.close();
                        w.close();
                    }
                }
            }
        }
        w.close();
        w.close();
    }
    // Summary notes get no child items here, even when they have links. The children's indexes
    // refer to the same entries list, so it has to be passed on unchanged.
    if (!note->mindlinks().isEmpty() && !note->summary()) {
        w.open(QStringLiteral("children"));
        for (int child : ExportOrder::children(entries, index))
            writeItem(child, entries, p);
        w.close();
    }
    w.close(); // item
}
