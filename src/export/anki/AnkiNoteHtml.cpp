// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiNoteHtml.h"

#include "StyleInlining.h"

#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

#include <png.h>
#include <zlib.h>

Q_LOGGING_CATEGORY(lcAnkiNoteHtml, "corvanelle.export.anki.html")

namespace {

const QChar kHtmlUnitSeparator(0x1F);
const QString kNoteLine = QStringLiteral("<div class='quills-noteline'></div>");

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 50))
        bytes.clear();
    return bytes;
}

void hashPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QCryptographicHash *>(png_get_io_ptr(png))
        ->addData(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(length)));
}

// The name of a picture: the MD5 (hex) of its PNG form (8-bit RGBA, without filters or
// compression). The form is never stored, so its bytes go straight into the hash; the digest
// of no bytes when the picture cannot be written.
QString pictureDigest(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return md5Hex({});
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return md5Hex({});
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return md5Hex({});
    }
    png_set_write_fn(png, &md5, hashPngBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 0);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return QString::fromLatin1(md5.result().toHex());
}

QString escapedLinkLabel(QString s)
{
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('\''), QLatin1String("&#x27;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

bool isVideoPosition(const QString &position)
{
    return position.startsWith(QLatin1String("DA3DAVIV"));
}

void addToList(QString &buffer, const QString &item)
{
    if (!buffer.isEmpty())
        buffer += QLatin1String("<br/>");
    buffer += item;
}

} // namespace

struct AnkiNoteHtml::Half
{
    bool answer = false;
    AnkiOcclusion::MaskState *state = nullptr;
    QString *remark = nullptr;
    bool stepped = false;
    QHash<QString, QString> textReplacement;
    QHash<QString, QVariantList> maskReplacement;
    QString body = QStringLiteral("<div class='quills-highlightblock'>");
    QString emphasis, question, title, excerpt, comment, whole, link, map;
    QStringList sounds, videos;
};

AnkiNoteHtml::AnkiNoteHtml(Options options, Services services, QString outDir, QString scratchDir,
                           ExportOperation::Spool *spool)
    : m_options(options), m_services(std::move(services)), m_outDir(std::move(outDir)),
      m_scratchDir(std::move(scratchDir)), m_spool(spool)
{
}

AnkiNoteHtml::CardPicture AnkiNoteHtml::cardPicture(const QImage &image, bool encode)
{
    CardPicture out;
    if (image.isNull())
        return out;
    out.name = pictureDigest(image) + QStringLiteral(".jpg");
    if (encode)
        out.jpeg = jpegOf(image);
    else
        out.image = image;
    return out;
}

QString AnkiNoteHtml::findFileNumber(const QString &name) const
{
    // The map's numbers are 0 .. n-1, each listed once: the index gives the first in the map's
    // order without walking it.
    const auto it = m_numberOf.constFind(name);
    return it != m_numberOf.constEnd() ? it.value() : QString::number(m_media.size());
}

void AnkiNoteHtml::list(const QString &number, const QString &name)
{
    m_media.insert(number, name);
    auto it = m_numberOf.find(name);
    if (it == m_numberOf.end())
        m_numberOf.insert(name, number);
    else if (number < it.value())
        it.value() = number;
}

bool AnkiNoteHtml::holds(const QString &number) const
{
    return m_spool ? m_spool->contains(number) : QFileInfo::exists(QDir(m_outDir).filePath(number));
}

bool AnkiNoteHtml::store(const QString &number, const QByteArray &data)
{
    if (m_spool) {
        if (Result<void> added = m_spool->add(number, data); !added) {
            qCWarning(lcAnkiNoteHtml) << added.error().message;
            return false;
        }
        return true;
    }
    // The package folder is the export's own: no temporary name is needed.
    const QString path = QDir(m_outDir).filePath(number);
    if (Result<void> written = ExportOperation::writeFile(path, data); !written) {
        qCWarning(lcAnkiNoteHtml) << written.error().message;
        return false;
    }
    return true;
}

QString AnkiNoteHtml::place(const QString &name, const std::function<QByteArray()> &bytes, bool always)
{
    const QString number = findFileNumber(name);
    if (always || !holds(number)) {
        const QByteArray data = bytes();
        if (data.isEmpty())
            return {}; // listed only when the package holds it
        if (!store(number, data))
            return {};
    }
    list(number, name);
    return name;
}

AnkiNoteHtml::RenderedText AnkiNoteHtml::renderedText(const QString &text, bool maskEmphasis)
{
    const auto ranges = QlNoteMarkup::highlightTextRanges(text);
    return {maskEmphasis ? QlNoteMarkup::highlightTextAnkicloze(text, nullptr) : QlNoteMarkup::highlightTextHtml(text),
            ranges && !ranges->isEmpty()};
}

const AnkiNoteHtml::RenderedText &AnkiNoteHtml::rendered(const QString &text)
{
    auto it = m_cardTexts.constFind(text);
    if (it == m_cardTexts.constEnd()) {
        std::optional<RenderedText> made = m_preparedTexts ? m_preparedTexts(text) : std::nullopt;
        it = m_cardTexts.insert(text, made ? std::move(*made) : renderedText(text, m_options.maskEmphasis));
    }
    return it.value();
}

void AnkiNoteHtml::addText(Half &h, const QString &text, const char *answerBuffer)
{
    // An answer shows a linked note's own excerpt in place of a text that reads the same; the
    // span test stays with the text the note holds.
    QString rendered;
    bool emphasised = false;
    if (const auto it = h.textReplacement.isEmpty()
                            ? h.textReplacement.constEnd()
                            : h.textReplacement.constFind(QlNoteMarkup::highlightTextPlain(text).trimmed());
        it != h.textReplacement.constEnd()) {
        rendered = renderedText(it.value(), m_options.maskEmphasis).html;
        emphasised = this->rendered(text).emphasised;
    } else {
        const RenderedText &r = this->rendered(text);
        rendered = r.html;
        emphasised = r.emphasised;
    }
    if (emphasised)
        h.emphasis += rendered + QLatin1String("<br/>");
    else
        h.body += rendered + QLatin1String("<br/>");
    if (!h.answer) {
        addToList(h.question, rendered);
        return;
    }
    const QByteArray which(answerBuffer);
    if (which == "title")
        h.title += rendered;
    else if (which == "excerpt")
        addToList(h.excerpt, rendered);
    else
        addToList(h.comment, rendered);
    addToList(h.whole, rendered);
}

QString AnkiNoteHtml::pictureMarkup(Half &h, QlBookNote *owner, const QVariantMap &picture,
                                    const QVariantList &rects, bool linked, const QString &remarkText)
{
    const QString paint = picture.value(QStringLiteral("paint")).toString();
    const QList<AnkiOcclusion::Mask> masks = AnkiOcclusion::masksFromRects(rects);
    if (linked)
        AnkiOcclusion::stepLinkedPicture(m_options.occlusion, *h.state, paint, masks, h.answer, h.stepped);
    else if (!h.answer)
        AnkiOcclusion::stepExcerptPicture(m_options.occlusion, *h.state, paint, masks, h.stepped);

    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    const QString svg = AnkiOcclusion::generateSVG(m_options.occlusion, masks, size, h.answer,
                                                   h.state->indexOf(paint), h.state->group);
    const QByteArray svgBytes = svg.toUtf8();
    const QString svgName =
        QStringLiteral("%1_%2.svg")
            .arg(paint)
            .arg(qulonglong(crc32(0, reinterpret_cast<const Bytef *>(svgBytes.constData()),
                                  uInt(svgBytes.size()))),
                 8, 16, QLatin1Char('0'));
    place(svgName, [&] { return svgBytes; });

    QVariantMap drawn = picture;
    if (h.answer || !m_options.maskHighlighting)
        drawn.remove(QStringLiteral("mask"));
    const bool withMask = !h.answer && m_options.maskHighlighting;
    const bool cardForm = !h.answer && m_options.maskHighlightingCard;
    std::optional<CardPicture> made = m_prepared ? m_prepared(drawn, withMask, cardForm) : std::nullopt;
    if (!made)
        made = cardPicture(m_services.renderPicture ? m_services.renderPicture(drawn, withMask, cardForm) : QImage(),
                           false);
    QString pictureName;
    if (!made->name.isEmpty())
        pictureName = place(made->name, [&] { return made->jpeg.isEmpty() ? jpegOf(made->image) : made->jpeg; });

    QString videoName;
    if (owner && isVideoPosition(owner->startpos()) && m_services.writeClip) {
        const QString key = md5Hex(owner->bookmd5().toUtf8() + owner->startpos().toUtf8() +
                                   owner->endpos().toUtf8());
        const QString ext = m_services.clipExtension ? m_services.clipExtension(owner) : QString();
        const QString name = key + QLatin1Char('.') + ext;
        const QString number = findFileNumber(name);
        // A clip already in the package (an earlier card of the note) counts as written.
        bool written = !ext.isEmpty() && holds(number);
        if (!ext.isEmpty() && !written) {
            const QString part = QDir(m_scratchDir).filePath(number + QLatin1Char('.') + ext);
            if (m_services.writeClip(owner, part)) {
                if (m_spool) {
                    QFile clip(part);
                    written = clip.open(QIODevice::ReadOnly) && store(number, clip.readAll());
                } else {
                    written = QFile::rename(part, QDir(m_outDir).filePath(number));
                }
            }
            QFile::remove(part);
        }
        if (written) {
            list(number, name);
            if (ext == QLatin1String("mp3")) {
                if (!h.sounds.contains(name))
                    h.sounds << name;
            } else {
                videoName = name;
            }
        }
    }

    QString markup;
    if (linked) {
        markup += QStringLiteral("<div class='io-wrapper quills-linkhighlight' style='position:relative;width: 100%;' >");
        markup += QStringLiteral("<div class='io-overlay' style = 'position:absolute;top:0;width:100%;z-index:3;pointer-events: none;'  >");
    } else {
        markup += QStringLiteral("<div class='quills-highlight-pic io-wrapper' style='position:relative;width: 100%;' >");
        markup += QStringLiteral("<div class='io-overlay' style = 'position:absolute;top:0;width:100%;z-index:3;pointer-events: none;' >");
    }
    markup += QStringLiteral("<img src='%1' /></div>").arg(svgName);
    markup += linked ? QStringLiteral("<div class='io-original' style='position:relative;top:0;width:100%;z-index:2;' >")
                     : QStringLiteral("<div class='io-original' style='position:relative;top:0;width:100%;z-index:2;'  >");
    if (!videoName.isEmpty()) {
        markup += QStringLiteral("<div style=\"display:none\" ><img src='%1' /></div>").arg(pictureName);
        markup += QStringLiteral("<video preload webkit-playsinline=\"true\" playsinline=\"true\" width=\"100%\" "
                                 "height=\"auto\" controls=\"controls\" src=\"%1\" poster=\"%2\" >")
                      .arg(videoName, pictureName);
        markup += QStringLiteral("</video>");
        h.videos << videoName;
    } else if (!pictureName.isEmpty()) {
        markup += QStringLiteral("<img src='%1' />").arg(pictureName);
    }
    markup += QStringLiteral("</div></div>");
    if (!remarkText.isEmpty() && videoName.isEmpty())
        *h.remark += QStringLiteral("<div>") + remarkText + QStringLiteral("</div>");
    return markup;
}

void AnkiNoteHtml::processMediaList(const QVariantList &list, QString &html)
{
    for (const QVariant &v : list) {
        const QVariantMap entry = v.toMap();
        const QString type = entry.value(QStringLiteral("type")).toString();
        const QString hash = entry.value(QStringLiteral("hash")).toString();
        if (!type.contains(QLatin1Char('/')) || hash.isEmpty())
            continue;
        const QString name = place(hash + QStringLiteral(".jpg"), [&] {
            QImage image;
            image.loadFromData(m_services.media ? m_services.media(hash) : QByteArray());
            return jpegOf(image);
        });
        if (name.isEmpty() || type.section(QLatin1Char('/'), 0, 0) != QLatin1String("image"))
            continue;
        static const QRegularExpression enMedia(QStringLiteral("\\ben-media\\b"));
        html.replace(enMedia, QStringLiteral("img"));
        const QRegularExpression attr(QStringLiteral("hash\\s*=\\s*\"%1\"").arg(QRegularExpression::escape(hash)));
        html.replace(attr, QStringLiteral("src=\"%1\"").arg(name));
    }
}

void AnkiNoteHtml::addComment(Half &h, QlBookNote *note, const QVariantMap &raw)
{
    const QVariantMap c = note->transLinkNote(raw, note->textFirst());
    if (c.contains(QStringLiteral("multiquestionindices")))
        return;
    const QString type = c.value(QStringLiteral("type")).toString();
    auto addItem = [&](const QString &item, bool excerptBuffer) {
        h.body += item;
        if (!h.answer) {
            addToList(h.question, item);
            return;
        }
        addToList(excerptBuffer ? h.excerpt : h.comment, item);
        addToList(h.whole, item);
    };
    if (type == QLatin1String("TextNote")) {
        const QString text = c.value(QStringLiteral("text")).toString();
        if (!text.isEmpty())
            addText(h, text, "comment");
    } else if (type == QLatin1String("HtmlNote")) {
        QString html = c.value(QStringLiteral("html")).toString();
        if (html.isEmpty())
            return;
        static const QRegularExpression math(
            QStringLiteral("<\\s*span\\s+class\\s*=\\s*(\"math-tex\")|('math-tex')\\s*>"),
            QRegularExpression::CaseInsensitiveOption);
        if (math.match(html).hasMatch() || c.contains(QStringLiteral("tag"))) {
            const QString key = md5Hex(html.toUtf8() + c.value(QStringLiteral("text")).toString().toUtf8());
            const QSizeF htmlSize = c.value(QStringLiteral("htmlSize")).toSizeF();
            QSize size(800, 533);
            if (c.contains(QStringLiteral("htmlSize")) && htmlSize.width() > 0) {
                const double w = std::min(htmlSize.width() * 6 / 7, 800.0);
                size = QSize(int(w), int(htmlSize.height() * w / htmlSize.width()));
            }
            const QImage image = m_services.renderRichComment
                                     ? m_services.renderRichComment(c, size, !c.contains(QStringLiteral("htmlSize")))
                                     : QImage();
            const QString name = place(key + QStringLiteral(".jpg"), [&] { return jpegOf(image); });
            if (name.isEmpty())
                return; // no picture came back: the card shows nothing for it
            html = QStringLiteral("<img src='%1' />").arg(name);
        }
        static const QRegularExpression xmlDecl(QStringLiteral("< *\\?xml [^>]+>"),
                                                QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression docType(QStringLiteral("< *!DOCTYPE [^>]+>"),
                                                QRegularExpression::CaseInsensitiveOption);
        html.remove(xmlDecl);
        html.remove(docType);
        processMediaList(c.value(QStringLiteral("medialst")).toList(), html);
        const Result<QString> inlined = stringByReplaceStyles(html);
        if (!inlined) {
            qCWarning(lcAnkiNoteHtml) << inlined.error().message;
            return;
        }
        if (h.answer && !h.body.isEmpty())
            h.body += kNoteLine;
        addItem(QStringLiteral("<div class='quills-htmlnote'>%1</div>").arg(*inlined), false);
    } else if (type == QLatin1String("PaintNote")) {
        const QString paint = c.value(QStringLiteral("paint")).toString();
        QString item;
        const bool overlay = h.answer && h.maskReplacement.contains(paint);
        if (overlay) {
            const auto masks = AnkiOcclusion::masksFromRects(h.maskReplacement.value(paint));
            const QString svg = AnkiOcclusion::generateSVG(
                m_options.occlusion, masks, c.value(QStringLiteral("size")).toSizeF(), true,
                h.state->indexOf(paint), h.state->group);
            const QByteArray svgBytes = svg.toUtf8();
            const QString svgName = place(
                QStringLiteral("%1_%2.svg").arg(paint).arg(
                    qulonglong(crc32(0, reinterpret_cast<const Bytef *>(svgBytes.constData()), uInt(svgBytes.size()))),
                    8, 16, QLatin1Char('0')),
                [&] { return svgBytes; });
            item += QStringLiteral("<div class='io-wrapper quills-linkhighlight '  style='position:relative;width: 100%;' >");
            item += QStringLiteral("<div class='io-overlay' style = 'position:absolute;top:0;width:100%;z-index:3;pointer-events: none;'  >");
            item += QStringLiteral("<img src='%1' /></div>").arg(svgName);
        }
        QVariantMap drawn = c;
        drawn.remove(QStringLiteral("mask"));
        const QImage image = m_services.renderPicture
                                 ? m_services.renderPicture(drawn, false, !h.answer && m_options.maskHighlightingCard)
                                 : QImage();
        const QByteArray jpeg = jpegOf(image);
        if (jpeg.isEmpty())
            return;
        const QString name = place(md5Hex(jpeg) + QStringLiteral(".jpg"), [&] { return jpeg; }, true);
        if (overlay) {
            item += QStringLiteral("<div class='io-original'  style='position:relative;top:0;width:100%;z-index:2;' >");
            item += QStringLiteral("<img class='quills_paintbrush' src='") + name + QStringLiteral("' /></div></div>");
        } else {
            if (h.answer && !h.body.isEmpty())
                h.body += kNoteLine;
            item = QStringLiteral("<div class='quills-imgnote'  ><img class='quills_paintbrush' src='") + name +
                   QStringLiteral("' /></div>");
        }
        addItem(item, false);
    } else if (type == QLatin1String("AudioNote")) {
        const QString hash = c.value(QStringLiteral("audio")).toString();
        if (hash.isEmpty() || !m_options.exportVoice)
            return;
        const QString name = hash + QStringLiteral(".mp3");
        const bool alreadyMp3 = c.value(QStringLiteral("mp3")).toBool();
        const QString placed = place(name, [&]() -> QByteArray {
            const QByteArray bytes = m_services.media ? m_services.media(hash) : QByteArray();
            if (alreadyMp3 || bytes.isEmpty())
                return bytes;
            // The recording is decoded from a scratch file, never from the package folder.
            const QString caf = QDir(m_scratchDir).filePath(hash + QStringLiteral(".caf"));
            QFile f(caf);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return {};
            f.close();
            const QByteArray mp3 = m_services.toMp3 ? m_services.toMp3(caf) : QByteArray();
            QFile::remove(caf);
            return mp3;
        });
        if (!placed.isEmpty() && !h.sounds.contains(placed))
            h.sounds << placed;
    } else if (type == QLatin1String("LinkNote")) {
        const QVariantMap pic = c.value(QStringLiteral("q_hpic")).toMap();
        const QString qtext = c.value(QStringLiteral("q_htext")).toString();
        QlBookNote *linked = m_services.noteById ? m_services.noteById(c.value(QStringLiteral("noteid")).toString()) : nullptr;
        bool asText = pic.isEmpty();
        if (!pic.isEmpty() && note->textFirst() && !qtext.isEmpty() &&
            !(linked && isVideoPosition(linked->startpos())))
            asText = true;
        const QString paint = pic.value(QStringLiteral("paint")).toString();
        if (!asText && !(m_services.hasMedia && m_services.hasMedia(paint)))
            asText = true;
        if (!asText) {
            if (h.answer && !h.body.isEmpty())
                h.body += kNoteLine;
            const QVariantList rects = h.maskReplacement.contains(paint)
                                           ? h.maskReplacement.value(paint)
                                           : (linked && m_services.maskRects ? m_services.maskRects(linked) : QVariantList());
            addItem(pictureMarkup(h, linked, pic, rects, true, qtext), true);
        } else if (!qtext.isEmpty()) {
            addText(h, qtext, "excerpt");
        }
    }
}

QString AnkiNoteHtml::linkText(QlBookNote *note)
{
    QlBookNote *target = note;
    if (!note->evernoteid().isEmpty() && note->flashcard() != 0 &&
        m_services.noteById)
        if (QlBookNote *other = m_services.noteById(note->evernoteid()))
            target = other;
    QlBookNote *anchor = m_services.noteById && !target->noteidOnBook().isEmpty()
                             ? m_services.noteById(target->noteidOnBook())
                             : nullptr;
    QString id, label;
    if (anchor) {
        id = anchor->noteid();
        label = m_services.anchorLabel ? m_services.anchorLabel(anchor) : QString();
    } else {
        QlBookNote *fetched = m_services.noteById ? m_services.noteById(target->noteid()) : nullptr;
        if (!fetched)
            fetched = target;
        id = fetched->noteid();
        label = fetched->notetitle().isEmpty() ? fetched->notes_text() : fetched->notetitle();
    }
    if (label.isEmpty())
        label = QStringLiteral("Corvanelle");
    return QStringLiteral("<div><a href = \"corvanelle3app://note/%1\" style = \"font-size:70%;margin-left: "
                          "10px;margin-right: 10px;\">%2</a></div>")
        .arg(id, escapedLinkLabel(label));
}

QString AnkiNoteHtml::mindMap(QlBookNote *note)
{
    const QImage image = m_services.mindMapPicture ? m_services.mindMapPicture(note) : QImage();
    const QByteArray jpeg = jpegOf(image);
    if (jpeg.isEmpty())
        return {};
    const QString name = QStringLiteral("mindmap_") + note->noteid() + QStringLiteral(".jpg");
    const QString number = QString::number(m_media.size());
    if (!holds(number) && !store(number, jpeg))
        return {};
    list(number, name);
    return QStringLiteral("<img class='quills-mapimage' src='%1'/>").arg(name);
}

QVariantMap AnkiNoteHtml::getNoteHtml(QlBookNote *given, bool answer, AnkiOcclusion::MaskState &state,
                                      QString &remark)
{
    if (!answer)
        m_cardTexts.clear(); // a new card
    Half h;
    h.answer = answer;
    h.state = &state;
    h.remark = &remark;
    QlBookNote *note = given;
    if (answer) {
        for (const QVariant &v : given->notes()) {
            const QVariantMap c = given->transLinkNote(v.toMap(), given->textFirst());
            if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
                continue;
            const QString qtext = c.value(QStringLiteral("q_htext")).toString();
            if (!qtext.isEmpty())
                h.textReplacement.insert(QlNoteMarkup::highlightTextPlain(qtext).trimmed(), qtext);
            const QString paint = c.value(QStringLiteral("q_hpic")).toMap().value(QStringLiteral("paint")).toString();
            QlBookNote *linked = !paint.isEmpty() && m_services.noteById
                                     ? m_services.noteById(c.value(QStringLiteral("noteid")).toString())
                                     : nullptr;
            const QVariantList rects = linked && m_services.maskRects ? m_services.maskRects(linked) : QVariantList();
            if (!rects.isEmpty())
                h.maskReplacement.insert(paint, rects);
        }
        if (!given->evernoteid().isEmpty() && m_services.noteById)
            if (QlBookNote *other = m_services.noteById(given->evernoteid()); other && !other->noteid().isEmpty())
                note = other;
    }

    if (!note->notetitle().isEmpty())
        addText(h, note->notetitle(), "title");

    const QVariantMap picture = note->highlight_pic(note->textFirst());
    const QString paint = picture.value(QStringLiteral("paint")).toString();
    if (!picture.isEmpty() && !paint.isEmpty() && m_services.hasMedia && m_services.hasMedia(paint)) {
        const QVariantList rects = h.maskReplacement.contains(paint)
                                       ? h.maskReplacement.value(paint)
                                       : (m_services.maskRects ? m_services.maskRects(note) : QVariantList());
        const QString markup = pictureMarkup(h, note, picture, rects, false, note->highlight_text());
        h.body += markup;
        if (!answer) {
            addToList(h.question, markup);
        } else {
            addToList(h.excerpt, markup);
            addToList(h.whole, markup);
        }
    } else if (!note->highlight_text().isEmpty()) {
        addText(h, note->highlight_text(), "excerpt");
    }

    h.body += QStringLiteral("<div class='quills-noteblock'  >");
    for (const QVariant &v : note->notes())
        addComment(h, note, v.toMap());
    h.body += QStringLiteral("</div>");

    if (answer && m_options.exportCVLink)
        h.link = linkText(note);
    if (answer && m_options.exportMindMap && !note->mindlinks().isEmpty())
        h.map = mindMap(note);

    h.body += QStringLiteral("</div>");
    for (const QString &s : std::as_const(h.sounds))
        h.body += QStringLiteral("[sound:%1]").arg(s);
    for (const QString &v : std::as_const(h.videos))
        remark += QStringLiteral("[sound:%1]").arg(v);

    QString html = h.body + kHtmlUnitSeparator;
    if (h.emphasis.contains(QLatin1String("{{c")))
        html += h.emphasis + kHtmlUnitSeparator;
    else
        html += kHtmlUnitSeparator + h.emphasis;
    if (answer)
        html += kHtmlUnitSeparator + remark + kHtmlUnitSeparator + h.link + kHtmlUnitSeparator + h.map;

    QVariantMap parts{{QStringLiteral("html"), html}};
    auto put = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            parts.insert(QString::fromLatin1(key), value);
    };
    put("questionTxt", h.question);
    put("noteTitleTxt", h.title);
    put("noteExcerptTxt", h.excerpt);
    put("noteCommentTxt", h.comment);
    put("noteAllTxt", h.whole);
    put("remarkTxt", remark);
    put("cvlinkTxt", h.link);
    put("maplinkTxt", h.map);
    return parts;
}

QVariantMap AnkiNoteHtml::getCardHtml(QlBookNote *note, AnkiOcclusion::MaskState &state)
{
    state.hasMore = false;
    state.group.reset();
    QString remark;
    const QVariantMap question = getNoteHtml(note, false, state, remark);
    QVariantMap card = question;
    QString html = question.value(QStringLiteral("html")).toString() + kHtmlUnitSeparator;
    const QVariantMap answer = getNoteHtml(note, true, state, remark);
    html += answer.value(QStringLiteral("html")).toString();
    if (state.group)
        state.visitedGroups.insert(*state.group);
    for (auto it = answer.begin(); it != answer.end(); ++it)
        card.insert(it.key(), it.value());
    card.insert(QStringLiteral("html"), html);
    return card;
}
