// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RichTextFolder.h"

#include "NoteDocumentText.h"

#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QSet>
#include <QSizeF>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace RichTextFolder {

namespace {

constexpr int kMaxNamePart = 236;
constexpr qsizetype kMaxNameBytes = 255; // NAME_MAX
const char kTagsAttribute[] = "user.xdg.tags";

bool refusedInName(QChar c)
{
    const char16_t u = c.unicode();
    // ASCII by its few refused characters, without a search of the list and Unicode's tables for each
    if (u < 0x80)
        return u < 0x20 || u == 0x7f || u == '/' || u == '\\' || u == '?' || u == '%' || u == '*' || u == '|' ||
               u == '"' || u == '<' || u == '>';
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

QString safeNamePart(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!refusedInName(c))
            out += c;
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    if (out.size() > kMaxNamePart) {
        out.truncate(kMaxNamePart);
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

// The longest start of `text` that is at most `budget` bytes as UTF-8, of whole characters.
QString withinBytes(const QString &text, qsizetype budget)
{
    qsizetype bytes = 0, end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1)) : text.at(end).unicode();
        const int size = u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
        if (bytes + size > budget)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return text.left(end);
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
    const QString number = QString::number(std::max(0, page)).rightJustified(4, QLatin1Char('0'));
    const QString id = safeNamePart(noteid.left(8));
    const QLatin1StringView ext = package ? QLatin1StringView(".rtfd") : QLatin1StringView(".rtf");
    QString middle = title.isEmpty() ? safeNamePart(questionText) : safeNamePart(title);
    // A name is at most 255 bytes here, not characters: 236 characters of a title in another
    // script, or beside ".rtfd", are more, and the note's file could not be made at all. The
    // page number and the extension are ASCII; no UTF-16 unit is more than 3 bytes of UTF-8.
    const qsizetype budget = kMaxNameBytes - 1 - number.size() - id.toUtf8().size() - ext.size() - 2;
    if (middle.size() * 3 > budget)
        middle = withinBytes(middle, budget);
    QString name;
    name.reserve(1 + number.size() + 1 + middle.size() + 1 + id.size() + ext.size());
    name += QLatin1Char('P');
    name += number;
    name += QLatin1Char('_');
    if (!middle.isEmpty()) {
        name += middle;
        name += QLatin1Char('_');
    }
    name += id;
    name += ext;
    return name;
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

namespace {

// The end of a quoted string starting at `at` (the quote), or -1.
qsizetype endOfCssString(const QString &css, qsizetype at)
{
    const QChar quote = css.at(at);
    for (qsizetype i = at + 1; i < css.size(); ++i) {
        if (css.at(i) == QLatin1Char('\\'))
            ++i;
        else if (css.at(i) == quote)
            return i;
    }
    return -1;
}

// The closing brace of the block opened at `at`, strings and comments skipped; -1 when none.
qsizetype endOfCssBlock(const QString &css, qsizetype at)
{
    int depth = 0;
    for (qsizetype i = at; i < css.size(); ++i) {
        const QChar c = css.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            i = endOfCssString(css, i);
            if (i < 0)
                return -1;
        } else if (c == QLatin1Char('/') && i + 1 < css.size() && css.at(i + 1) == QLatin1Char('*')) {
            i = css.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                return -1;
            ++i;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
            return i;
        }
    }
    return -1;
}

bool cssIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// The classes each selector of a rule's selector list needs; false when the list holds
// something this reading does not follow (escapes, quotes left open).
bool classesNeeded(const QString &prelude, QList<QStringList> *needs)
{
    QStringList current;
    int depth = 0; // inside () or []: :not(.x) or [title=".y"] need no class
    for (qsizetype i = 0; i < prelude.size(); ++i) {
        const QChar c = prelude.at(i);
        if (c == QLatin1Char('\\'))
            return false;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            i = endOfCssString(prelude, i);
            if (i < 0)
                return false;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            depth = std::max(0, depth - 1);
        } else if (c == QLatin1Char(',') && depth == 0) {
            needs->append(current);
            current.clear();
        } else if (c == QLatin1Char('.') && depth == 0 && i + 1 < prelude.size() && cssIdentChar(prelude.at(i + 1)) &&
                   !prelude.at(i + 1).isDigit()) {
            qsizetype end = i + 1;
            while (end < prelude.size() && cssIdentChar(prelude.at(end)))
                ++end;
            current << prelude.mid(i + 1, end - i - 1).toLower();
            i = end - 1;
        }
    }
    needs->append(current);
    return true;
}

} // namespace

NoteStyleSheet::NoteStyleSheet(const QString &css) : m_whole(css)
{
    QList<Piece> pieces;
    bool understood = true;
    qsizetype at = 0;
    while (understood && at < css.size()) {
        const QChar c = css.at(at);
        if (c.isSpace()) {
            ++at;
            continue;
        }
        if (c == QLatin1Char('/') && at + 1 < css.size() && css.at(at + 1) == QLatin1Char('*')) {
            const qsizetype end = css.indexOf(QLatin1String("*/"), at + 2);
            understood = end >= 0;
            at = end + 2;
            continue;
        }
        // A rule or at-rule: its prelude up to its block (or, for an at-rule, a semicolon).
        qsizetype open = at;
        bool statement = false;
        for (; open < css.size(); ++open) {
            const QChar p = css.at(open);
            if (p == QLatin1Char('"') || p == QLatin1Char('\'')) {
                open = endOfCssString(css, open);
                if (open < 0)
                    break;
            } else if (p == QLatin1Char('{') || (p == QLatin1Char(';') && c == QLatin1Char('@'))) {
                statement = p == QLatin1Char(';');
                break;
            } else if (p == QLatin1Char('}')) {
                open = -1; // a stray brace: not a sheet this reading follows
                break;
            }
        }
        const qsizetype end = open < 0 || open >= css.size() ? -1 : statement ? open : endOfCssBlock(css, open);
        if (end < 0) {
            understood = false;
            break;
        }
        Piece piece;
        piece.text = css.mid(at, end + 1 - at);
        piece.always = c == QLatin1Char('@') || !classesNeeded(css.mid(at, open - at), &piece.needs);
        pieces << piece;
        at = end + 1;
    }
    if (understood)
        m_pieces = std::move(pieces); // else every note takes the whole sheet
}

namespace {

// The blanks of HTML attribute syntax as a regular expression's \\s takes them: ASCII only.
bool asciiBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool asciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// Whether "class" starts at `at` in any case: a long s (U+017F) is an "s" in a caseless
// comparison too.
bool classWordAt(const QString &html, qsizetype at)
{
    static constexpr char16_t word[] = u"class";
    if (at + 5 > html.size())
        return false;
    for (int k = 0; k < 5; ++k) {
        const char16_t u = html.at(at + k).unicode();
        const bool same = (u | 0x20) == word[k] || (word[k] == u's' && u == 0x017f);
        if (!same || (u >= 0x80 && u != 0x017f))
            return false;
    }
    return true;
}

// The value of a class attribute (`class = value`, quoted or not) starting at `at`, which
// starts the word at a word boundary; where the scan goes on in `next`. False when no value
// follows.
bool classValueAt(const QString &html, qsizetype at, QStringView *value, qsizetype *next)
{
    const qsizetype n = html.size();
    qsizetype i = at + 5;
    while (i < n && asciiBlank(html.at(i)))
        ++i;
    if (i >= n || html.at(i) != u'=')
        return false;
    ++i;
    while (i < n && asciiBlank(html.at(i)))
        ++i;
    if (i >= n)
        return false;
    const QChar quote = html.at(i);
    if (quote == u'"' || quote == u'\'') {
        const qsizetype end = html.indexOf(quote, i + 1);
        if (end < 0)
            return false;
        *value = QStringView(html).sliced(i + 1, end - i - 1);
        *next = end + 1;
        return true;
    }
    qsizetype end = i;
    while (end < n && !asciiBlank(html.at(end)) && html.at(end) != u'"' && html.at(end) != u'\'' &&
           html.at(end) != u'>')
        ++end;
    if (end == i)
        return false;
    *value = QStringView(html).sliced(i, end - i);
    *next = end;
    return true;
}

} // namespace

QString NoteStyleSheet::forMarkup(const QString &html) const
{
    if (m_pieces.isEmpty()) // nothing but blanks and comments, or not read
        return m_whole;
    // Every class attribute's names: "class" after anything but a letter, digit or "_" (so a
    // "data-class" counts and an "xclass" does not), in any case, with its value, quoted or not.
    QSet<QString> classes;
    for (qsizetype at = 0; at < html.size();) {
        QStringView value;
        qsizetype next = 0;
        if (!classWordAt(html, at) || (at > 0 && asciiWordChar(html.at(at - 1))) ||
            !classValueAt(html, at, &value, &next)) {
            ++at;
            continue;
        }
        if (value.contains(u'&') || value.contains(u'\\'))
            return m_whole; // character references in class names: not read here
        for (qsizetype i = 0; i < value.size();) {
            while (i < value.size() && asciiBlank(value.at(i)))
                ++i;
            const qsizetype start = i;
            while (i < value.size() && !asciiBlank(value.at(i)))
                ++i;
            if (i > start)
                classes.insert(value.sliced(start, i - start).toString().toLower());
        }
        at = next;
    }
    QString out;
    out.reserve(m_whole.size() + m_pieces.size());
    for (const Piece &piece : m_pieces) {
        bool keep = piece.always;
        for (qsizetype s = 0; !keep && s < piece.needs.size(); ++s)
            keep = std::all_of(piece.needs[s].cbegin(), piece.needs[s].cend(),
                               [&classes](const QString &name) { return classes.contains(name); });
        if (keep) {
            out += piece.text;
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString noteDocument(const QString &styleSheet, const QString &noteHtml)
{
    return NoteDocumentText::document(styleSheet, noteHtml);
}

AttributedString attributedTextOfDocument(const QString &document, const QString &workFolder,
                                          DocumentReading reading, const QHash<QString, QByteArray> &handed)
{
    const QDir dir(workFolder);
    const QString root = QDir::cleanPath(dir.absolutePath()) + QLatin1Char('/');
    AttributedString text;
    QList<NoteDocumentText::Picture> pictures;
    std::optional<NoteDocumentText::Read> read;
    if (reading == DocumentReading::Fast)
        read = NoteDocumentText::read(document);
    if (read) {
        text = std::move(read->text);
        pictures = std::move(read->pictures);
    } else {
        QTextDocument doc;
        doc.setBaseUrl(QUrl::fromLocalFile(root));
        doc.setHtml(document);
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    const QTextImageFormat format = it.fragment().charFormat().toImageFormat();
                    for (qsizetype i = 0; i < it.fragment().text().size(); ++i)
                        pictures.push_back({format.name(), format.width(), format.height()});
                }
        text = fromTextDocument(doc);
    }
    // Pictures come from the work folder only: their names come from note data.
    int next = 0;
    const QString &s = text.string();
    for (int at = 0; at < s.size() && next < pictures.size(); ++at) {
        if (s.at(at) != QChar::ObjectReplacementCharacter)
            continue;
        const NoteDocumentText::Picture &picture = pictures.at(next++);
        const QString path = QDir::cleanPath(dir.absoluteFilePath(QUrl(picture.name).path()));
        QImage image;
        const auto inMemory = handed.constFind(path);
        if (picture.name.isEmpty() || !path.startsWith(root) ||
            !(inMemory != handed.constEnd() ? image.loadFromData(inMemory.value()) : image.load(path))) {
            text.removeAttribute(Rtf::PictureData, {at, 1});
            continue;
        }
        QSizeF shown(picture.width, picture.height);
        if (shown.width() <= 0 || shown.height() <= 0)
            shown = image.size();
        text.addAttributes({{Rtf::PictureData, pngOf(image)}, {Rtf::PictureSize, shown}}, {at, 1});
    }
    const TextRange all{0, text.length()};
    text.removeAttribute(TextAttribute::BackgroundColor, all);
    text.addAttribute(TextAttribute::ForegroundColor, QColor(Qt::black), all);
    return text;
}

NoteFile noteFileOf(const AttributedString &text, bool package)
{
    NoteFile file{Rtf::write(text), {}, package};
    if (package)
        for (const AttributeRun &run : text.runs()) {
            const QByteArray png = run.attributes.value(Rtf::PictureData).toByteArray();
            if (!png.isEmpty())
                for (int i = 0; i < run.range.length; ++i)
                    file.pictures << png;
        }
    return file;
}

Result<void> writeNoteFile(const AttributedString &text, const QString &folder, const QString &name,
                           bool package)
{
    return writeNoteFile(noteFileOf(text, package), folder, name);
}

namespace {

enum class NewFile { Written, Taken, Failed };

// `bytes` as a new file at `path`: one open, the writes and the close, every one checked (a
// failed file is removed again). Taken: an entry of that name is there, and nothing was done.
NewFile writeNewFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? NewFile::Taken : NewFile::Failed;
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        at += n;
        left -= n;
    }
    written = ::close(fd) == 0 && written;
    if (!written)
        ::unlink(native.constData());
    return written ? NewFile::Written : NewFile::Failed;
}

} // namespace

Result<void> writeNoteFile(const NoteFile &note, const QString &folder, const QString &name)
{
    const QByteArray &rtf = note.rtf;
    const QString target = QDir(folder).filePath(name);
    if (!note.package) {
        // The export's folder is private and temporary, so a file no other note has taken is
        // written in place (a failed one removed) and needs no flush to disk of its own
        // (thousands of notes would wait on the disk for each).
        switch (writeNewFile(target, rtf)) {
        case NewFile::Written:
            return {};
        case NewFile::Failed:
            return Error(QStringLiteral("cannot write %1").arg(target));
        case NewFile::Taken:
            break;
        }
        // A file of that name is there: the new one replaces it only once complete.
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        // rename() replaces the target in one step.
        if (writeNewFile(part, rtf) != NewFile::Written ||
            std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(part);
            return Error(QStringLiteral("cannot write %1").arg(target));
        }
        return {};
    }
    // Like a plain file: made in place when no entry has that name (removed again when it fails),
    // else built beside the target and renamed onto it when complete.
    const bool inPlace = QDir().mkdir(target);
    const QString part = inPlace ? target : target + QStringLiteral(".part");
    if (!inPlace) {
        QDir(part).removeRecursively();
        if (!QDir().mkpath(part))
            return Error(QStringLiteral("cannot make %1").arg(part));
    }
    auto fail = [&](const QString &why) {
        QDir(part).removeRecursively();
        return Error(why);
    };
    const QString body = part + QStringLiteral("/TXT.rtf");
    if (writeNewFile(body, rtf) != NewFile::Written)
        return fail(QStringLiteral("cannot write %1").arg(body));
    int number = 0;
    for (const QByteArray &png : note.pictures) {
        const QString picture = part + QStringLiteral("/Picture %1.png").arg(++number);
        if (writeNewFile(picture, png) != NewFile::Written)
            return fail(QStringLiteral("cannot write %1").arg(picture));
    }
    if (inPlace)
        return {};
    QDir(target).removeRecursively();
    QFile::remove(target);
    if (!QDir().rename(part, target))
        return fail(QStringLiteral("cannot write %1").arg(target));
    return {};
}

} // namespace RichTextFolder
