// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EpubNoteLinks.h"
#include <platform/foundation/ProviderSlot.h>

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <editor/NoteEditorServices.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlMedia.h>
#include <model/QlModelToolApi.h>
#include <model/QlNoteExport.h>
#include <model/QlNoteMarkup.h>
#include <model/QlStorePaths.h>
#include <model/QlVideoExcerpt.h>
#include <pageview/PDFPageView.h>
#include <platform/web/NoteHtml.h>
#include <widgets/HotwordTextView.h>

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QTemporaryFile>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSizeF>

namespace {

// Turns the comments of a note into JSON records, one for each comment that can be shown, in the
// order the note holds them. Text passes through three steps whose order matters: escaping with
// hot words marked, line breaks turned into tags, then the first note link replaced by what the
// linked note shows. Drawings and pictures end up as file names in the given folder, and audio as
// its hash with a measured length. Two pieces of state outlive a call: the registered lookup for
// members' names and a table of audio lengths already measured.
QString hotWordMarkup(const QString &text)
{
    HotwordTextView scanner;
    scanner.setText(text);
    HotWordList words = scanner.hotWordsList().value_or(HotWordList());
    // The loop below copies the text from left to right behind one cursor, so the words have to
    // come in order of position.
    std::sort(words.begin(), words.end(),
              [](const HotWordEntry &a, const HotWordEntry &b) { return a.range.location < b.range.location; });
    QString out;
    int at = 0;
    for (const HotWordEntry &w : std::as_const(words)) {
        // Drops a word that overlaps the one before it or runs past the text. With words at 0 to 3
        // and 2 to 5, the cursor stands at 3 after the first, so the second is left out and its
        // remaining letters are copied as plain text.
        if (w.range.location < at || w.range.end() > text.size())
            continue;
        // Each piece is escaped by itself: the ranges count characters of the unescaped text, and
        // escaping the whole first would shift them.
        out += text.mid(at, w.range.location - at).toHtmlEscaped();
        const QString word = text.mid(w.range.location, w.range.length).toHtmlEscaped();
        out += QStringLiteral("<span data-href='%1' class='hotlink'>%1</span>").arg(word);
        at = w.range.end();
    }
    out += text.mid(at).toHtmlEscaped();
    return out;
}

QString expandFirstNoteLink(QString html, QlModelToolApi *tool, const QString &folder)
{
    // Done first so that the pattern below needs only one scheme. The change covers every such
    // link in the text and stays even when no link is expanded.
    html.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
    static const QRegularExpression link(QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    const QRegularExpressionMatch m = link.match(html);
    if (!m.hasMatch() || !tool)
        return html;
    // The match is the fixed prefix followed by the identifier, so cutting off the prefix's length
    // leaves the identifier alone.
    const QString id = m.captured(0).mid(QStringLiteral("corvanelle3app://note/").size());
    QlBookNote *linked = tool->getNoteFromId(id);
    if (!linked)
        return html;
    // The type of this value decides the display: a map is taken as a picture, a string as text.
    const QVariant question = linked->questionPart(true);
    if (question.typeId() == QMetaType::QVariantMap) {
        // A picture excerpt shows as its picture, masks drawn over it as on its card.
        const QVariantMap pic = question.toMap();
        if (!pic.contains(QStringLiteral("paint")))
            return html;
        const QString file = QlMedia::pngFileNameFromHash(
            pic.value(QStringLiteral("paint")).toString(),
            pic.value(QStringLiteral("size")).toSizeF(), folder,
            PDFPageView::getTextHighlightRects(linked),
            AppDelegate::themeColor(QlTheme::Role::MaskStroke,
                                    QlNoteMarkup::defaultMaskStrokeColor()),
            AppDelegate::themeColor(QlTheme::Role::MaskFill, QColor(0, 0, 255, 64)),
            pic.value(QStringLiteral("strokes")), tool);
        if (file.isEmpty())
            return html;
        // The offsets of the match still hold, because html has not been changed since it was
        // searched. Both values go into a single arg() call, so a percent sign in one of them is
        // not taken for a placeholder.
        html.replace(m.capturedStart(), m.capturedLength(),
                     QStringLiteral("<span class='hotlink'><a href = \"%1\"><img src= '%2'/></a></span>")
                         .arg(m.captured(0), file.toHtmlEscaped()));
        return html;
    }
    if (question.typeId() != QMetaType::QString)
        return html; // nothing to show: the link stays as written
    // Escaped before the line breaks are put in; the other way round, the break tags themselves
    // would be escaped and show as text.
    QString shown = question.toString().toHtmlEscaped();
    shown.replace(QLatin1Char('\n'), QStringLiteral("<br />"));
    html.replace(m.capturedStart(), m.capturedLength(),
                 QStringLiteral("<span class='hotlink'><a href = \"%1\">%2</a></span>").arg(m.captured(0), shown));
    return html;
}

} // namespace

namespace EpubNoteLinks {

namespace {
MemberNameLookup &memberLookup()
{
    // Built on first use, so it exists even if a lookup is registered while other static objects
    // are still being set up.
    static MemberNameLookup lookup;
    return lookup;
}
} // namespace

void setMemberNameLookup(MemberNameLookup lookup)
{
    memberLookup() = std::move(lookup);
}

// The lambda looks at the slot when it is run, not when it is declared, and gives true as long as
// no lookup is set.
PROVIDER_SLOT("EpubNoteLinks::setMemberNameLookup", [] { return !memberLookup(); });

QString memberName(const QString &authorId)
{
    // Calling an empty std::function throws, hence the test before the call. An empty result
    // stands for no lookup, no author or a name the lookup does not know.
    const MemberNameLookup &lookup = memberLookup();
    return lookup && !authorId.isEmpty() ? lookup(authorId) : QString();
}

QString durationText(int seconds)
{
    const int s = std::max(0, seconds);
    // For example, 3725 seconds are 62 whole minutes, and 62 % 60 leaves 2; 3725 % 60 leaves 5,
    // which gives "02:05".
    return QStringLiteral("%1:%2").arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

int audioDurationSeconds(const QString &hash, QlModelToolApi *tool)
{
    // Shared by all calls and kept until the program ends.
    static QHash<QString, int> known;
    if (hash.isEmpty() || !tool)
        return 0;
    if (const auto it = known.constFind(hash); it != known.cend())
        return *it;
    const QByteArray bytes = tool->getMediaFromHash(hash);
    if (bytes.isEmpty())
        return 0; // not in the store yet: asked again later
    int seconds = 0;
    const QString dir = QlStorePaths::processTempFolder(QStringLiteral("audio"));
    if (!dir.isEmpty()) {
        // The measuring function takes a file name, so the bytes go through a temporary file,
        // which is removed when this object leaves its scope.
        QTemporaryFile file(dir + QStringLiteral("/length_XXXXXX"));
        // A short write counts as failure, and the flush puts the bytes on disk before the file is
        // opened again by name.
        if (file.open() && file.write(bytes) == bytes.size() && file.flush()) {
            file.close();
            seconds = int(QlVideoExcerpt::mediaDurationSeconds(file.fileName()).value_or(0));
        }
    }
    // A length of 0 is stored too, so bytes that gave no length are not measured again.
    known.insert(hash, seconds);
    return seconds;
}

QJsonArray getNoteLinks(QlBookNote *note, const QString &folder, bool includingCloze, QlModelToolApi *tool)
{
    QJsonArray out;
    if (!note)
        return out;
    const QVariantList comments = note->notes();
    for (const QVariant &value : comments) {
        const QVariantMap comment = value.toMap();
        // The presence of this key is what marks a cloze comment here; its value is not read.
        if (!includingCloze && comment.contains(QStringLiteral("multiquestionindices")))
            continue;
        const QString type = comment.value(QStringLiteral("type")).toString();
        QJsonObject record;
        if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
            const QVariant raw = comment.value(QStringLiteral("text"));
            QString text = raw.typeId() == QMetaType::QString ? raw.toString() : QString();
            // Leaves "\n" as the only line end, so a "\r\n" pair becomes one break and not two.
            text.remove(QLatin1Char('\r'));
            // The text is the user's: escaped, then marked up by us only.
            QString html = hotWordMarkup(text);
            // Comes after the escaping, which would otherwise turn the tags into visible text.
            html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
            html = expandFirstNoteLink(html, tool, folder);
            record.insert(QStringLiteral("_type"), QStringLiteral("text"));
            record.insert(QStringLiteral("_text"), html);
            // An HtmlNote without a media list stays a plain "text" record. With one, "_type" is
            // replaced below, while "_text" remains next to "_html".
            if (type == QLatin1String("HtmlNote") && comment.contains(QStringLiteral("medialst"))) {
                QString rich = comment.value(QStringLiteral("html")).toString();
                QlNoteExport::processMediaLst(comment.value(QStringLiteral("medialst")).toList(), rich, folder, tool);
                // Runs after the media step so that it also covers what that step wrote into the
                // HTML; the hash below is taken from this final form.
                rich = NoteHtml::sanitize(rich);
                record.insert(QStringLiteral("_type"), QStringLiteral("html"));
                record.insert(QStringLiteral("_html"), rich);
                record.insert(QStringLiteral("_hash"), QString::fromLatin1(
                    QCryptographicHash::hash(rich.toUtf8(), QCryptographicHash::Md5).toHex()));
            }
        } else if (type == QLatin1String("PaintNote")) {
            const QString paint = comment.value(QStringLiteral("paint")).toString();
            // A page rectangle marks a picture cut from a page; without one the comment is a
            // drawing made of strokes.
            const bool picture = comment.contains(QStringLiteral("pdf_rect"));
            const QSizeF size = comment.value(QStringLiteral("size")).toSizeF();
            QString file;
            if (picture) {
                // Names from media hashes only in the shape the store accepts.
                if (!QlDocIdentity::isByteHash(paint))
                    continue;
                file = QStringLiteral("hnote_%1_01.png").arg(paint);
                const QString path = folder + QLatin1Char('/') + file;
                // The name depends only on the hash, so a file left by an earlier call is used
                // again and the image is not decoded a second time.
                if (!QFile::exists(path)) {
                    const QImage image = NoteEditorServices::loadImageFromPaintNote(tool, comment, note->bookmd5());
                    if (!image.isNull())
                        image.save(path, "PNG");
                }
            } else {
                file = QlMedia::pngFileNameFromHash(paint, size, folder, {}, QColor(), QColor(),
                                                    comment.value(QStringLiteral("strokes")), tool);
            }
            if (file.isEmpty())
                continue;
            record.insert(QStringLiteral("_type"), QStringLiteral("paint"));
            record.insert(QStringLiteral("_href"), file);
            record.insert(QStringLiteral("_painttype"), picture ? QStringLiteral("picture") : QStringLiteral("paintbrush"));
            // A missing size reads as an invalid QSizeF, and the record then has no "_size".
            // Fractions are cut off, so a width of 120.9 is written as 120.
            if (size.isValid() && !size.isEmpty()) {
                const QSizeF shown = picture ? NoteEditorServices::GetPanitNoteImageSize(size.width(), size.height()) : size;
                record.insert(QStringLiteral("_size"), QJsonObject{{QStringLiteral("_width"), int(shown.width())},
                                                                   {QStringLiteral("_height"), int(shown.height())}});
            }
        } else if (type == QLatin1String("AudioNote")) {
            const QString audio = comment.value(QStringLiteral("audio")).toString();
            record.insert(QStringLiteral("_type"), QStringLiteral("audio"));
            record.insert(QStringLiteral("_href"), audio);
            record.insert(QStringLiteral("_duration"), durationText(audioDurationSeconds(audio, tool)));
        } else {
            continue;
        }
        // Only comments by another member of a shared notebook are signed.
        const QString author = comment.value(QStringLiteral("author")).toString();
        if (!author.isEmpty() && author != note->author()) {
            const QString name = memberName(author);
            if (!name.isEmpty())
                record.insert(QStringLiteral("_author"), name + QLatin1Char(':'));
        }
        // Reached only by a finished record: each branch that cannot fill one leaves through
        // continue.
        out.append(record);
    }
    return out;
}

} // namespace EpubNoteLinks
