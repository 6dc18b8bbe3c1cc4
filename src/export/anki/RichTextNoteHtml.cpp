// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RichTextNoteHtml.h"

#include <export/ExportOperation.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlNoteMarkup.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Turns one note into the HTML its exported file is made from, and puts the pictures and sounds
// that HTML names into the work folder. The work has two halves: read takes what is needed from
// the note and the services into an Input, and htmlOf builds the markup from that Input and the
// options alone. Pictures are named by a digest, a media hash or the note id, so a later note that
// needs the same one finds the file there and reuses it. The helpers return an empty name on
// failure, and the caller then leaves that piece out. The mediaDic passed through them collects
// the picture names used, while pictures handed over in memory go to m_handed instead of a file.
QString richEscaped(QString s)
{
    // The ampersand has to go first: done later, it would escape the entities made by the other
    // steps, and a "<" would end as "&amp;lt;".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('\''), QLatin1String("&#x27;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

// Quality 50 applies to JPEG; for another format, -1 leaves the choice to Qt. A failed save clears
// what was written so far, so empty bytes mean failure to the callers.
QByteArray richEncoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, qstrcmp(format, "JPEG") == 0 ? 50 : -1))
        bytes.clear();
    return bytes;
}

// The key is the map's size before the insert, so names get "0", "1", "2" in order of use. This
// holds as long as nothing is removed from the map. A name registered twice gets two entries.
void registerMedia(QVariantMap &mediaDic, const QString &name)
{
    mediaDic.insert(QString::number(mediaDic.size()), name);
}

} // namespace

RichTextNoteHtml::RichTextNoteHtml(AnkiNoteHtml::Services services, QString workFolder)
    : RichTextNoteHtml(std::move(services), std::move(workFolder), Options())
{
}

RichTextNoteHtml::RichTextNoteHtml(AnkiNoteHtml::Services services, QString workFolder, Options options)
    : m_services(std::move(services)), m_workFolder(std::move(workFolder)), m_options(options)
{
}

// Makes sure a file of this name is in the work folder. The callback does the costly drawing or
// decoding and runs only when the file is missing; an existing file counts as success whatever it
// holds, so the name must identify the content. Empty bytes mean there is nothing to write and
// give false.
bool RichTextNoteHtml::writeNamed(const QString &name, const std::function<QByteArray()> &bytes)
{
    const QString path = QDir(m_workFolder).filePath(name);
    if (QFileInfo::exists(path))
        return true;
    const QByteArray data = bytes();
    if (data.isEmpty())
        return false;
    // Pool threads write and read pictures of this folder meanwhile.
    return ExportOperation::writeFileWhole(path, data).ok();
}

QString RichTextNoteHtml::richComment(const QVariantMap &c, QVariantMap &mediaDic)
{
    const QString html = c.value(QStringLiteral("html")).toString();
    // The digest covers the html and the text but not the size, so two comments with equal content
    // share the picture drawn first, even when their htmlSize differs.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(html.toUtf8() + c.value(QStringLiteral("text")).toString().toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex());
    const QString name = key + QStringLiteral(".jpg");
    const QSizeF htmlSize = c.value(QStringLiteral("htmlSize")).toSizeF();
    QSize size(800, 533);
    if (c.contains(QStringLiteral("htmlSize")) && htmlSize.width() > 0) {
        // The width shrinks to six sevenths, capped at 800, and the height follows in proportion:
        // 700 x 350 gives 600 x 300, and 1400 x 700 gives 800 x 400. The width check above keeps
        // the division from meeting zero; such a comment keeps 800 x 533.
        const double w = std::min(htmlSize.width() * 6 / 7, 800.0);
        size = QSize(int(w), int(htmlSize.height() * w / htmlSize.width()));
    }
    // Drawn only when no earlier note made the same picture.
    const bool written = writeNamed(name, [&] {
        const QImage image = m_services.renderRichComment
                                 ? m_services.renderRichComment(c, size, !c.contains(QStringLiteral("htmlSize")))
                                 : QImage();
        return image.isNull() ? QByteArray() : richEncoded(image, "JPEG");
    });
    if (!written)
        return {};
    registerMedia(mediaDic, name);
    return name;
}

// Writes the listed media as JPEG files and points the note's markup at them. An entry needs a
// type with a slash and a hash, otherwise it is passed over. For an image, an en-media element
// with hash="ab12" ends as an img with src="ab12.jpg".
void RichTextNoteHtml::processMediaList(const QVariantList &list, QString &html, QVariantMap &mediaDic)
{
    for (const QVariant &v : list) {
        const QVariantMap entry = v.toMap();
        const QString type = entry.value(QStringLiteral("type")).toString();
        const QString hash = entry.value(QStringLiteral("hash")).toString();
        if (!type.contains(QLatin1Char('/')) || hash.isEmpty())
            continue;
        const QString name = hash + QStringLiteral(".jpg");
        const bool written = writeNamed(name, [&] {
            QImage image;
            image.loadFromData(m_services.media ? m_services.media(hash) : QByteArray());
            return image.isNull() ? QByteArray() : richEncoded(image, "JPEG");
        });
        if (!written)
            continue; // no picture in the folder, nothing that names it
        registerMedia(mediaDic, name);
        if (type.section(QLatin1Char('/'), 0, 0) != QLatin1String("image"))
            continue;
        static const QRegularExpression enMedia(QStringLiteral("\\ben-media\\b"));
        // This renames every en-media in the markup, closing tags included, at the first image
        // entry. Later entries find none left and change just the hash attribute that carries
        // their own hash.
        html.replace(enMedia, QStringLiteral("img"));
        // The hash is escaped so that its characters are matched literally and not as part of the
        // pattern.
        const QRegularExpression attr(QStringLiteral("hash\\s*=\\s*\"%1\"").arg(QRegularExpression::escape(hash)));
        html.replace(attr, QStringLiteral("src=\"%1\"").arg(name));
    }
}

// Returns the name of the recording's MP3 in the work folder, or an empty string when there is
// none. Bytes marked as mp3 are written as they are; others are first stored as a .caf file,
// because the converter takes a path.
QString RichTextNoteHtml::voice(const QVariantMap &c)
{
    const QString hash = c.value(QStringLiteral("audio")).toString();
    if (hash.isEmpty())
        return {};
    const QString name = hash + QStringLiteral(".mp3");
    const QString caf = QDir(m_workFolder).filePath(hash + QStringLiteral(".caf"));
    // A recording met before is converted already.
    if (QFileInfo::exists(caf))
        return QFileInfo::exists(QDir(m_workFolder).filePath(name)) ? name : QString();
    const QByteArray bytes = m_services.media ? m_services.media(hash) : QByteArray();
    if (bytes.isEmpty())
        return {};
    QByteArray mp3 = bytes;
    if (!c.value(QStringLiteral("mp3")).toBool()) {
        QFile f(caf);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        // Closing flushes the buffered bytes to disk, which must happen before the converter opens
        // the file by its path.
        f.close();
        mp3 = m_services.toMp3 ? m_services.toMp3(caf) : QByteArray();
    }
    if (mp3.isEmpty() || !writeNamed(name, [&] { return mp3; }))
        return {};
    return name;
}

// The picture is named by the note id and not by its content, so a mind map already in the work
// folder under that id is used without drawing it again.
QString RichTextNoteHtml::mindMap(QlBookNote *note, QVariantMap &mediaDic)
{
    const QString name = QStringLiteral("mindmap_%1.jpg").arg(note->noteid());
    const bool written = writeNamed(name, [&] {
        const QImage image = m_services.mindMapPicture ? m_services.mindMapPicture(note) : QImage();
        return image.isNull() ? QByteArray() : richEncoded(image, "JPEG");
    });
    if (!written)
        return {};
    registerMedia(mediaDic, name);
    return QStringLiteral("<div class='quills-mapblock' ><div><img class='quills-mapimage' src='%1'/></div></div>")
        .arg(name);
}

// With nameByJpeg the name is the MD5 of the encoded bytes, so the picture has to be encoded
// before its name is known. Otherwise the name comes from the pixels, and unless always is set, a
// file of that name spares the encoding.
QString RichTextNoteHtml::writePicture(const QImage &image, QVariantMap &mediaDic, bool always,
                                       bool nameByJpeg)
{
    if (image.isNull())
        return {};
    // The name only tells pictures apart inside the work folder (the files written embed the
    // pictures themselves): by the pixels, as a card's picture is named, without compressing
    // a PNG of each picture to hash it. A picture named so that is there already is not
    // encoded again.
    QString name = nameByJpeg ? QString() : AnkiNoteHtml::cardPicture(image, false).name;
    if (!always && !name.isEmpty() && QFileInfo::exists(QDir(m_workFolder).filePath(name))) {
        registerMedia(mediaDic, name);
        return name;
    }
    const QByteArray jpeg = richEncoded(image, "JPEG");
    if (jpeg.isEmpty())
        return {};
    if (nameByJpeg)
        name = QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex()) +
               QStringLiteral(".jpg");
    // A file of that name holds these bytes already (its name is their digest or the pixels'):
    // it is not written again, as notes written meanwhile may be reading it.
    const QString path = QDir(m_workFolder).filePath(name);
    if (!QFileInfo::exists(path) && !ExportOperation::writeFileWhole(path, jpeg).ok())
        return {};
    registerMedia(mediaDic, name);
    return name;
}

// Takes a picture that was encoded ahead. With m_handOver set, its bytes stay in memory and no
// file is written; otherwise the file is written unless one of that name exists. Without bytes, an
// existing file is enough, and without either the result is empty.
QString RichTextNoteHtml::placePicture(const AnkiNoteHtml::CardPicture &picture, QVariantMap &mediaDic)
{
    if (picture.name.isEmpty())
        return {};
    if (m_handOver && !picture.jpeg.isEmpty()) {
        // The key is a clean absolute path because attributedTextOfDocument looks up handed
        // pictures by that form; a relative name would not be found there.
        m_handed.insert(QDir::cleanPath(QDir(m_workFolder).absoluteFilePath(picture.name)), picture.jpeg);
        registerMedia(mediaDic, picture.name);
        return picture.name;
    }
    const QString path = QDir(m_workFolder).filePath(picture.name);
    if (!QFileInfo::exists(path) &&
        (picture.jpeg.isEmpty() || !ExportOperation::writeFileWhole(path, picture.jpeg).ok()))
        return {};
    registerMedia(mediaDic, picture.name);
    return picture.name;
}

// Builds the link back to the book, or nothing when the note has no noteidOnBook. If the anchor
// note cannot be found, the link is still made, with an empty id.
QString RichTextNoteHtml::documentLink(QlBookNote *note)
{
    const QString onBook = note->noteidOnBook();
    if (onBook.isEmpty())
        return {};
    QlBookNote *anchor = m_services.noteById ? m_services.noteById(onBook) : nullptr;
    QString label = anchor && m_services.anchorLabel ? m_services.anchorLabel(anchor) : QString();
    if (label.isEmpty())
        label = QStringLiteral("<%1>").arg(QString());
    // The two-argument arg fills both places in one pass, so a label that itself contains "%1" is
    // left as it is. The "%;" after 90 is no place marker and stays.
    return QStringLiteral("<a href = \"corvanelle3app://note/%1\" style = \"font-size:90%;margin-left: "
                          "5px;margin-right: 5px;\">%2</a>")
        .arg(anchor ? anchor->noteid() : QString(), richEscaped(label));
}

QString RichTextNoteHtml::getNoteHtml(QlBookNote *n, QVariantMap &mediaDic)
{
    return htmlOf(read(n, mediaDic));
}

// Gathers everything htmlOf needs, writing pictures and sounds on the way. A part that yields
// nothing is left empty or not added.
RichTextNoteHtml::Input RichTextNoteHtml::read(QlBookNote *n, QVariantMap &mediaDic)
{
    Input in;
    in.colour = std::max(0, QlHighlightStyle::highStyleColorTypeForStyle(n->highlight_style()));
    // The index says which part is the question: 1 the title, 2 the excerpt, and from 3 on the
    // comments. A value that is no number becomes 0, which matches no part.
    in.questionIndex = n->autoQuestionIndex().toInt();
    in.link = documentLink(n);
    in.title = n->notetitle();
    // The excerpt picture is the question only when no question came before it (the title's
    // comes first), which read and htmlOf both see from the title and the index.
    const QVariantMap picture = n->highlight_pic(n->textFirst());
    if (!picture.value(QStringLiteral("paint")).toString().isEmpty() && m_services.renderPicture) {
        const std::optional<AnkiNoteHtml::CardPicture> ahead = m_prepared ? m_prepared(n, picture) : std::nullopt;
        // A picture prepared ahead replaces the drawing altogether: if placing it fails, the
        // excerpt picture stays empty and is not drawn here instead.
        in.excerptPicture = ahead ? placePicture(*ahead, mediaDic)
                                  : writePicture(m_services.renderPicture(picture, false, false), mediaDic, false, false);
    }
    in.excerpt = n->highlight_text();

    using Kind = Input::Kind;
    const QVariantList comments = n->notes();
    for (int k = 0; k < comments.size(); ++k) {
        const QVariantMap e = n->transLinkNote(comments.at(k).toMap(), n->textFirst());
        // Comment k answers to index k + 3, so index 5 means the third comment. k counts the
        // note's whole list, so comments skipped below do not shift the numbers.
        const bool isQuestion = in.questionIndex == k + 3;
        // A comment with multiquestionindices is exported only when it is the question itself.
        if (e.contains(QStringLiteral("multiquestionindices")) && !isQuestion)
            continue;
        const QString type = e.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("TextNote")) {
            const QString text = e.value(QStringLiteral("text")).toString();
            if (!text.isEmpty())
                in.comments.push_back({Kind::Text, text, std::nullopt, isQuestion});
        } else if (type == QLatin1String("HtmlNote")) {
            QString html = e.value(QStringLiteral("html")).toString();
            if (html.isEmpty())
                continue;
            static const QRegularExpression xmlDecl(QStringLiteral("< *\\?xml [^>]+>"),
                                                    QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression docType(QStringLiteral("< *!DOCTYPE [^>]+>"),
                                                    QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression math(
                QStringLiteral("<\\s*span\\s+class\\s*=\\s*(\"math-tex\")|('math-tex')\\s*>"),
                QRegularExpression::CaseInsensitiveOption);
            // Formulas and tagged comments are drawn as one picture, which then replaces the whole
            // html of the comment.
            if (math.match(html).hasMatch() || e.contains(QStringLiteral("tag"))) {
                const QString name = richComment(e, mediaDic);
                if (name.isEmpty())
                    continue; // the renderer gave nothing: the file shows nothing for it
                html = QStringLiteral("<img src='%1' />").arg(name);
            }
            html.remove(xmlDecl);
            html.remove(docType);
            processMediaList(e.value(QStringLiteral("medialst")).toList(), html, mediaDic);
            in.comments.push_back({Kind::Html, html, std::nullopt, isQuestion});
        } else if (type == QLatin1String("PaintNote")) {
            QVariantMap drawn = e;
            // The mask is taken out of a copy before drawing; the type and the question index were
            // read from the original entry.
            drawn.remove(QStringLiteral("mask"));
            const QString name = m_services.renderPicture
                                     ? writePicture(m_services.renderPicture(drawn, false, false), mediaDic, true, true)
                                     : QString();
            if (!name.isEmpty())
                in.comments.push_back({Kind::PaintPicture, name, std::nullopt, isQuestion});
        } else if (type == QLatin1String("AudioNote")) {
            // Sounds are kept apart from the comments, as htmlOf puts them after everything else.
            if (m_options.exportVoice)
                if (const QString name = voice(e); !name.isEmpty())
                    in.sounds << name;
        } else if (type == QLatin1String("LinkNote")) {
            const QVariantMap pic = e.value(QStringLiteral("q_hpic")).toMap();
            const QString qtext = e.value(QStringLiteral("q_htext")).toString();
            // The linked note's picture is preferred, unless this note puts text first and the
            // link has text. Once this branch is taken, a picture that fails is dropped and the
            // text is not used in its place.
            if (!pic.isEmpty() && !(n->textFirst() && !qtext.isEmpty()) && m_services.renderPicture) {
                const QString name = writePicture(m_services.renderPicture(pic, false, false), mediaDic, false, false);
                if (!name.isEmpty())
                    in.comments.push_back({Kind::LinkPicture, name, std::nullopt, isQuestion});
            } else if (!qtext.isEmpty()) {
                in.comments.push_back({Kind::LinkText, qtext,
                                       e.contains(QStringLiteral("html"))
                                           ? std::optional<QString>(e.value(QStringLiteral("html")).toString())
                                           : std::nullopt,
                                       isQuestion});
            }
        }
    }
    if (m_options.exportMindMap && !n->mindlinks().isEmpty())
        in.mindMap = mindMap(n, mediaDic);
    return in;
}

// Collects the question apart from the body and puts it in front at the end. At most one part
// becomes the question, since the index names one; if that part is missing or empty, the text
// starts with the body.
QString RichTextNoteHtml::htmlOf(const Input &in) const
{
    QString body = QStringLiteral("<div class='quills-highlightblock'>");
    QString question;
    const QString q = m_options.titleAlignLeft ? QStringLiteral("quills-question-left") : QStringLiteral("quills-question");
    // The colour is written in hexadecimal, so colour 3 gives quills-annotation3x and colour 10
    // gives quills-annotationax.
    const QString c = QStringLiteral("quills-annotation%1x").arg(in.colour, 0, 16);
    auto questionBlock = [&](const QString &content) {
        return QStringLiteral("<div class='%1'  >%2</div>").arg(q, content);
    };

    body += in.link;

    if (!in.title.isEmpty()) {
        if (in.questionIndex == 1)
            question = questionBlock(richEscaped(in.title));
        else
            body += QStringLiteral("<div class='quills-notetitle'  ><div class='quills-notetitle-margin'>") +
                    richEscaped(in.title) + QStringLiteral("</div></div><div class='quills-cardline'></div>");
    }

    if (!in.excerptPicture.isEmpty()) {
        // As the question, the picture leaves the body, and the excerpt text below then finds the
        // question taken and appears in the body only.
        if (in.questionIndex == 2 && question.isEmpty())
            question = QStringLiteral("<img src='%1' />").arg(in.excerptPicture);
        else
            body += QStringLiteral("<div class='quills-highlight %1' ><div class='quills-highlight-pic'  >"
                                   "<img src='%2' /></div></div>")
                        .arg(c, in.excerptPicture);
    }

    if (!in.excerpt.isEmpty()) {
        body += QStringLiteral("<div class='quills-highlight %1' ><div class='quills-highlight-txt'  >").arg(c) +
                QlNoteMarkup::highlightTextHtml(in.excerpt) + QStringLiteral("</div></div>");
        // The excerpt has a rich form whenever it has text, so it stays in the body as well.
        if (in.questionIndex == 2 && question.isEmpty())
            question = questionBlock(QlNoteMarkup::highlightTextHtml(in.excerpt, true));
    }

    body += QStringLiteral("<div class='quills-noteblock'  >");
    using Kind = Input::Kind;
    for (const Input::Comment &e : in.comments) {
        QString block;
        switch (e.kind) {
        case Kind::Text: {
            // Escaping comes before the line breaks are put in, or the br elements would be
            // escaped too. Dropping the carriage returns makes a "\r\n" count as one break.
            QString text = richEscaped(e.content);
            text.remove(QLatin1Char('\r'));
            text.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
            if (e.question) {
                question = questionBlock(text);
                // Inside the switch, continue moves on to the next comment, so a comment used as
                // the question gets neither a block nor a separating line in the body.
                continue;
            }
            // A tag needs at least one character after the "#": "#a" gets the tag style, a lone
            // "#" the plain text style.
            block = e.content.size() >= 2 && e.content.startsWith(QLatin1Char('#'))
                        ? QStringLiteral("<div class='quills-tagnote'  >%1</div>").arg(text)
                        : QStringLiteral("<div class='quills-textnote'  >%1</div>").arg(text);
            break;
        }
        case Kind::Html:
            if (e.question) {
                question = questionBlock(e.content);
                continue;
            }
            block = QStringLiteral("<div class='quills-htmlnote'>%1</div>").arg(e.content);
            break;
        case Kind::PaintPicture:
            if (e.question) {
                question = QStringLiteral("<img src='%1' />").arg(e.content);
                continue;
            }
            block = QStringLiteral("<div class='quills-imgnote'  ><img class='quills_paintbrush' src='") + e.content +
                    QStringLiteral("' /></div>");
            break;
        case Kind::LinkPicture:
            if (e.question) {
                question = QStringLiteral("<img src='%1' />").arg(e.content);
                continue;
            }
            block = QStringLiteral("<div class='quills-linkhighlight'><img src='%1' /></div>"
                                   "<div style='clear:both;'></div></div>")
                        .arg(e.content);
            break;
        case Kind::LinkText:
            block = QStringLiteral("<div class='quills-linkhighlight'>%1</div><div style='clear:both;'></div></div>")
                        .arg(e.html ? *e.html : QlNoteMarkup::highlightTextHtml(e.content));
            // Unlike the other kinds, a linked text used as the question leaves the switch with
            // break and so appears in the body as well.
            if (e.question)
                question = questionBlock(QlNoteMarkup::highlightTextHtml(e.content, true));
            break;
        }
        body += QStringLiteral("<div class='quills-noteline'></div>") + block;
    }
    body += QStringLiteral("</div>");
    body += in.mindMap;
    body += QStringLiteral("</div>");
    // Sound marks follow the closed outer block, one per recording, in the order of the comments.
    for (const QString &name : std::as_const(in.sounds))
        body += QStringLiteral("[sound:%1]").arg(name);
    return question + body;
}
