// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiNoteHtml.h"

#include "AnkiCollection.h"
#include "JpegWriterModule.h"

#include "StyleInlining.h"

#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlNoteMarkup.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/Modules.h>
#include <platform/store/Model.h>

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <png.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
    return AnkiNoteHtml::jpegBytes(image);
}

void hashPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QCryptographicHash *>(png_get_io_ptr(png))
        ->addData(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(length)));
}

// Four pixels at a time on any x86-64, else one by one.
void exchangeRowPlain(const quint32 *p, quint32 *q, int pixels)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i greenAlpha = _mm_set1_epi32(int(0xff00ff00u)), low = _mm_set1_epi32(0xff);
    for (; x + 4 <= pixels; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x));
        const __m128i redBlue = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                             _mm_slli_epi32(_mm_and_si128(v, low), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(q + x), _mm_or_si128(_mm_and_si128(v, greenAlpha), redBlue));
    }
#endif
    for (; x < pixels; ++x) {
        const quint32 v = p[x];
        q[x] = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels an instruction where the processor can (the rest as above).
__attribute__((target("avx2"))) void exchangeRowAvx2(const quint32 *p, quint32 *q, int pixels)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                           7, 10, 9, 8, 11, 14, 13, 12, 15);
    int x = 0;
    for (; x + 8 <= pixels; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + x),
                            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x)), order));
    exchangeRowPlain(p + x, q + x, pixels - x);
}
#endif

// Red and blue of each pixel of a row exchanged, from `from` into `to` (the same row or
// another): the B, G, R, A bytes Qt's 32-bit formats keep in memory on a little-endian machine
// become the R, G, B, A of a PNG row, and back. libpng's own exchange goes byte by byte (a
// sixth of reading a mask layer), Qt's conversion of a whole picture needs a copy of it.
void exchangeRedAndBlue(const uchar *from, uchar *to, int pixels)
{
    using Exchange = void (*)(const quint32 *, quint32 *, int);
#if defined(__x86_64__) && defined(__GNUC__)
    static const Exchange exchange = __builtin_cpu_supports("avx2") ? exchangeRowAvx2 : exchangeRowPlain;
#else
    const Exchange exchange = exchangeRowPlain;
#endif
    exchange(reinterpret_cast<const quint32 *>(from), reinterpret_cast<quint32 *>(to), pixels); // rows: 4-aligned
}

// Whether every pixel of a 32-bit picture has alpha 255.
bool opaque32(const QImage &image)
{
    const int width = image.width(), height = image.height();
    quint32 all = 0xffffffffu;
    for (int y = 0; y < height; ++y) {
        const auto *p = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        int x = 0;
#ifdef __SSE2__
        __m128i both = _mm_set1_epi32(-1);
        for (; x + 4 <= width; x += 4)
            both = _mm_and_si128(both, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x)));
        both = _mm_and_si128(both, _mm_shuffle_epi32(both, _MM_SHUFFLE(1, 0, 3, 2)));
        both = _mm_and_si128(both, _mm_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
        all &= quint32(_mm_cvtsi128_si32(both));
#endif
        for (; x < width; ++x)
            all &= p[x];
        if ((all >> 24) != 0xff)
            return false;
    }
    return true;
}

// Whether the RGBA rows of a picture's PNG form are its own rows with red and blue exchanged
// (a little-endian machine): pictures of straight alpha, and opaque ones of the other 32-bit
// formats, whose conversion to RGBA changes nothing else.
bool rgbaByExchange(const QImage &image)
{
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return false;
    switch (image.format()) {
    case QImage::Format_ARGB32:
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return opaque32(image);
    default:
        return false;
    }
}

// A picture as 8-bit RGBA of straight alpha. Qt's conversion takes premultiplied colours back
// by a different rounding on processors with AVX2 than on others, so a translucent picture
// would be named apart on two machines; its colours are taken back here by one rule, Qt's own
// for a single colour.
QImage straightRgba(const QImage &picture)
{
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        return picture.convertToFormat(QImage::Format_RGBA8888);
    QImage straight(picture.size(), QImage::Format_ARGB32);
    if (straight.isNull())
        return {};
    for (int y = 0; y < picture.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(straight.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            to[x] = qUnpremultiply(from[x]);
    }
    return straight.convertToFormat(QImage::Format_RGBA8888);
}

// Lengths of the stored blocks zlib 1.2.11 and later make at compression level 0 of `rows`
// rows of `rowBytes` bytes, handed over a row a call with libpng's 8 KB of output room, a 32 KB
// window and libpng's memory level (64 KB of pending room): a block leaves once 32 KB wait in
// the window, and the rest, however little, makes the final block. The blocks do not depend on
// the bytes, only on where each call ends.
std::vector<quint32> storedBlocks(quint64 rowBytes, int rows)
{
    constexpr qint64 window = 32768, windowRoom = 2 * window, pendingRoom = 65536 - 5;
    std::vector<quint32> blocks;
    qint64 end = 0, blockStart = 0; // in the window
    for (int y = 0; y < rows; ++y) {
        // A row the window cannot take whole is taken over several calls, a block leaving between.
        for (qint64 rest = qint64(rowBytes); rest > 0;) {
            qint64 room = windowRoom - end;
            if (rest > room && blockStart >= window) { // the window slides down by its half
                blockStart -= window;
                end -= window;
                room += window;
            }
            const qint64 taken = std::min(room, rest);
            end += taken;
            rest -= taken;
            if (end - blockStart >= window) {
                const qint64 length = std::min(end - blockStart, pendingRoom);
                blocks.push_back(quint32(length));
                blockStart += length;
            }
        }
    }
    blocks.push_back(quint32(end - blockStart));
    return blocks;
}

// The bytes libpng writes of a picture as 8-bit RGBA without filters or compression, made here
// and handed to a hash as they are made: the same signature, header, stored zlib stream in IDAT
// chunks of 8 KB (CRC and Adler-32 by zlib) and end, without libpng's copy of every row, zlib's
// two copies of it and their allocations per picture. A chunk is gathered whole before its CRC
// and hash, as libpng does: zlib's CRC of a row at a time took half as long again. Pictures of
// at most 16 KB of rows, whose window libpng narrows, are left to libpng.
class PngForm
{
public:
    static bool takes(int width, int height)
    {
        const quint64 rows = (1 + 4 * quint64(width)) * quint64(height);
        return width >= 1 && height >= 1 && rows > 16384 && rows <= 0x7fffffffu;
    }

    PngForm(int width, int height, QCryptographicHash &hash)
        : m_hash(hash), m_rowBytes(1 + 4 * quint64(uint(width))), m_blocks(storedBlocks(m_rowBytes, height))
    {
        uchar head[33] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        qToBigEndian<quint32>(quint32(width), head + 16);
        qToBigEndian<quint32>(quint32(height), head + 20);
        head[24] = 8; // bits a sample
        head[25] = 6; // RGBA; compression, filter method and interlacing 0
        qToBigEndian<quint32>(quint32(crc32(0, head + 12, 17)), head + 29);
        m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(head), sizeof head));
        m_streamLeft = 2 + 5 * m_blocks.size() + m_rowBytes * quint64(height) + 4;
        const uchar zlibHeader[2] = {0x78, 0x01}; // a 32 KB window, stored
        stream(zlibHeader, 2);
    }

    // The next row's pixels, 4 * width bytes (4-aligned), after its filter byte (none).
    uchar *row()
    {
        m_row.resize(size_t(m_rowBytes) + 3);
        m_row[3] = 0;
        return m_row.data() + 4;
    }
    void rowDone() { data(m_row.data() + 3, m_rowBytes); }

    void finish()
    {
        while (m_block < m_blocks.size()) // the blocks left are empty: a final one, at most
            startBlock();
        uchar check[4];
        qToBigEndian<quint32>(quint32(m_adler), check);
        stream(check, 4);
        static const uchar end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
        m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(end), sizeof end));
    }

private:
    static constexpr quint32 kChunk = 8192; // libpng's output room for zlib

    // Bytes of the zlib stream, in chunks.
    void stream(const uchar *bytes, quint64 length)
    {
        while (length > 0) {
            if (m_chunkFill == 0)
                m_chunkSize = quint32(std::min<quint64>(m_streamLeft, kChunk));
            const quint32 taken = quint32(std::min<quint64>(length, m_chunkSize - m_chunkFill));
            std::memcpy(m_chunk + 8 + m_chunkFill, bytes, taken);
            m_chunkFill += taken;
            m_streamLeft -= taken;
            bytes += taken;
            length -= taken;
            if (m_chunkFill == m_chunkSize) {
                qToBigEndian<quint32>(m_chunkSize, m_chunk);
                qToBigEndian<quint32>(quint32(crc32(0, m_chunk + 4, 4 + m_chunkSize)), m_chunk + 8 + m_chunkSize);
                m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(m_chunk), 12 + m_chunkSize));
                m_chunkFill = 0;
            }
        }
    }
    void startBlock()
    {
        const quint32 length = m_blocks[m_block++];
        const uchar head[5] = {uchar(m_block == m_blocks.size() ? 1 : 0), uchar(length), uchar(length >> 8),
                               uchar(~length), uchar(~length >> 8)};
        stream(head, 5);
        m_blockLeft = length;
    }
    // Bytes of the rows, in stored blocks.
    void data(const uchar *bytes, quint64 length)
    {
        m_adler = adler32(m_adler, bytes, uInt(length));
        while (length > 0) {
            while (m_blockLeft == 0)
                startBlock();
            const quint64 taken = std::min(length, m_blockLeft);
            stream(bytes, taken);
            m_blockLeft -= taken;
            bytes += taken;
            length -= taken;
        }
    }

    QCryptographicHash &m_hash;
    const quint64 m_rowBytes;
    const std::vector<quint32> m_blocks;
    size_t m_block = 0;
    quint64 m_blockLeft = 0, m_streamLeft = 0;
    uLong m_adler = adler32(0, nullptr, 0);
    std::vector<uchar> m_row;
    quint32 m_chunkSize = 0, m_chunkFill = 0;
    uchar m_chunk[8 + kChunk + 4] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'}; // length, type, data, CRC
};

// The name of a picture: the MD5 (hex) of its PNG form (8-bit RGBA, without filters or
// compression, as libpng writes it). The form is never stored, so its bytes go straight into the
// hash; the digest of no bytes when the picture cannot be written.
QString pictureDigest(const QImage &picture)
{
    // Most card pictures are opaque: their rows are exchanged one at a time into a row buffer
    // instead of converting the whole picture first.
    const bool exchange = rgbaByExchange(picture);
    const QImage image = exchange ? picture : straightRgba(picture);
    if (image.isNull())
        return md5Hex({});
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (PngForm::takes(image.width(), image.height())) {
        PngForm form(image.width(), image.height(), md5);
        for (int y = 0; y < image.height(); ++y) {
            uchar *row = form.row();
            if (exchange)
                exchangeRedAndBlue(image.constScanLine(y), row, image.width());
            else
                std::memcpy(row, image.constScanLine(y), size_t(image.width()) * 4);
            form.rowDone();
        }
        form.finish();
        return QString::fromLatin1(md5.result().toHex());
    }
    std::vector<quint32> row(exchange ? size_t(image.width()) : 0);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return md5Hex({});
    }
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
    for (int y = 0; y < image.height(); ++y) {
        if (exchange) {
            exchangeRedAndBlue(image.constScanLine(y), reinterpret_cast<uchar *>(row.data()), image.width());
            png_write_row(png, reinterpret_cast<png_bytep>(row.data()));
        } else {
            png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return QString::fromLatin1(md5.result().toHex());
}

// "&", "<", ">", "'" and the double quote as entities, in one pass (no entity holds another's
// character); the text itself when it holds none.
QString escapedLinkLabel(const QString &s)
{
    auto entity = [](QChar c) {
        switch (c.unicode()) {
        case u'&': return QLatin1String("&amp;");
        case u'<': return QLatin1String("&lt;");
        case u'>': return QLatin1String("&gt;");
        case u'\'': return QLatin1String("&#x27;");
        case u'"': return QLatin1String("&quot;");
        }
        return QLatin1String();
    };
    qsizetype at = 0;
    while (at < s.size() && entity(s[at]).isNull())
        ++at;
    if (at == s.size())
        return s;
    QString out;
    out.reserve(s.size() + 16);
    out.append(QStringView(s).left(at));
    for (; at < s.size(); ++at) {
        if (const QLatin1String e = entity(s[at]); !e.isNull())
            out += e;
        else
            out += s[at];
    }
    return out;
}

// A case-blind expression compiled before any thread matches it (cards are made on several).
QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    expression.optimize();
    return expression;
}

void addToList(QString &buffer, const QString &item)
{
    if (!buffer.isEmpty())
        buffer += QLatin1String("<br/>");
    buffer += item;
}

} // namespace

namespace {

// The attributes NoteValue::read takes from a note's own row, in this order.
const char *const kReadAttributes[] = {
    "noteid", "notetitle", "highlight_text", "notes_text", "evernoteid",    "startpos", "endpos",
    "bookmd5", "zindex",   "mindlinks",      "highlight_pic", "notes",      "startpage"};
enum ReadAt {
    NoteId, Title, Text, NotesText, EvernoteId, StartPos, EndPos,
    BookMd5, Flags, MindLinks, Picture, Comments, StartPage, ReadCount
};
static_assert(std::size(kReadAttributes) == ReadCount);

// A held text as its accessor reads it (QVariant::toString()), without the conversion's
// look-up for the common case of a held string.
QString heldText(const QVariant &held)
{
    if (held.metaType().id() == QMetaType::QString)
        return *static_cast<const QString *>(held.constData());
    return held.toString();
}

} // namespace

const int *AnkiNoteHtml::NoteValue::Fields::of(QlBookNote *note)
{
    const store::EntityDescription &entity = note->entity();
    if (m_entity != &entity) {
        m_entity = &entity;
        m_complete = true;
        for (int i = 0; i < ReadCount; ++i) {
            m_indexes[i] = entity.indexOf(QString::fromLatin1(kReadAttributes[i]));
            m_complete = m_complete && m_indexes[i] >= 0;
        }
    }
    return m_complete ? m_indexes : nullptr;
}

std::shared_ptr<AnkiNoteHtml::NoteValue>
AnkiNoteHtml::NoteValue::read(QlBookNote *note,
                              const std::function<QVariantList(QlBookNote *)> &maskRects, Fields *fields)
{
    auto v = std::make_shared<NoteValue>();
    v->record = note;
    QVariantList comments;
    bool onBookFound = false;
    // A note that shows no other note reads its own row, as each accessor would: its values
    // are taken in one pass instead of one look-up by name and one copy each.
    const int *indexes = fields && !note->refNote() ? fields->of(note) : nullptr;
    if (indexes) {
        const QVariant *held[ReadCount];
        note->heldValues(indexes, held, ReadCount);
        v->noteid = heldText(*held[NoteId]);
        v->notetitle = heldText(*held[Title]);
        v->highlightText = heldText(*held[Text]);
        v->notesText = heldText(*held[NotesText]);
        v->evernoteid = heldText(*held[EvernoteId]);
        v->startpos = heldText(*held[StartPos]);
        v->endpos = heldText(*held[EndPos]);
        v->bookmd5 = heldText(*held[BookMd5]);
        const qint32 flags = QlNoteFlags::wordFromValue(*held[Flags]);
        v->flashcard = QlNoteFlags::flashcard(flags);
        v->textFirst = QlNoteFlags::textFirst(flags);
        v->hasMindlinks = !heldText(*held[MindLinks]).isEmpty();
        if (!v->textFirst || v->highlightText.isEmpty())
            v->picture = held[Picture]->toMap();
        comments = held[Comments]->toList();
        onBookFound = held[StartPage]->isValid();
    } else {
        v->noteid = note->noteid();
        v->notetitle = note->notetitle();
        v->highlightText = note->highlight_text();
        v->notesText = note->notes_text();
        v->evernoteid = note->evernoteid();
        v->startpos = note->startpos();
        v->endpos = note->endpos();
        v->bookmd5 = note->bookmd5();
        // One read of the flag word for the flags below.
        const qint32 flags = note->zindex();
        v->flashcard = QlNoteFlags::flashcard(flags);
        v->textFirst = QlNoteFlags::textFirst(flags);
        v->hasMindlinks = !note->mindlinks().isEmpty();
        v->picture = note->highlight_pic(v->textFirst);
        comments = note->notes();
        onBookFound = note->startpage().isValid();
    }
    // The note on the book (noteidOnBook(): the note itself when it has a page, else the first
    // note it links to) is found in the comments read anyway.
    if (onBookFound)
        v->noteidOnBook = v->noteid;
    v->comments.reserve(comments.size());
    for (const QVariant &c : std::as_const(comments)) {
        const QVariantMap comment = c.toMap();
        const QString type = comment.value(QStringLiteral("type")).toString();
        if (!onBookFound && type == QLatin1String("LinkNote")) {
            v->noteidOnBook = comment.value(QStringLiteral("noteid")).toString();
            onBookFound = true;
        }
        // Only a text comment can be a link that transLinkNote() turns into the linked note's
        // question; any other it hands back as it is.
        v->comments << QVariant(type == QLatin1String("TextNote")
                                    ? note->transLinkNote(comment, v->textFirst)
                                    : comment);
    }
    if (maskRects && !v->picture.value(QStringLiteral("paint")).toString().isEmpty())
        v->maskRects = maskRects(note);
    return v;
}

// What a card asks beyond its note: answered by the services and the builder's numbering on
// the export's thread (Live), or from a gathered input on any thread (Recorded).
struct AnkiNoteHtml::Answers
{
    virtual ~Answers() = default;
    virtual const NoteValue *note(const QString &id) = 0; // null: none, or no look-up
    virtual QVariantList rects(const NoteValue &note) = 0;
    virtual bool hasMedia(const QString &hash) = 0;
    virtual QByteArray media(const QString &hash) = 0;
    virtual std::optional<CardPicture> prepared(const QVariantMap &drawn, bool withMask, bool cardForm) = 0;
    virtual QImage renderPicture(const QVariantMap &drawn, bool withMask, bool cardForm) = 0;
    virtual QImage richComment(const QVariantMap &comment, QSize size, bool fullScreen) = 0;
    virtual QByteArray toMp3(const QString &path) = 0;
    virtual QString anchorLabel(const NoteValue &anchor) = 0;
    virtual std::optional<RenderedText> preparedText(const QString &text) = 0;
    virtual QString place(const QString &name, const std::function<QByteArray()> &bytes, bool always) = 0;
    // The clip of a note on a video or audio document, written and listed: its name and
    // extension; false when none.
    virtual bool clip(const NoteValue &owner, QString &name, QString &ext) = 0;
    // The mind-map picture of a note written and listed: its name, empty when none.
    virtual QString mindMap(const NoteValue &note) = 0;
    virtual QString scratchDir() = 0;
};

struct AnkiNoteHtml::Live final : Answers
{
    explicit Live(AnkiNoteHtml &b) : b(b) {}
    AnkiNoteHtml &b;

    const NoteValue *note(const QString &id) override
    {
        if (!b.m_services.noteById)
            return nullptr;
        QlBookNote *found = b.m_services.noteById(id);
        return found ? b.valueOf(found).get() : nullptr;
    }
    QVariantList rects(const NoteValue &note) override
    {
        if (!b.m_services.maskRects)
            return {};
        return note.maskRects ? *note.maskRects : b.m_services.maskRects(note.record);
    }
    bool hasMedia(const QString &hash) override { return b.m_services.hasMedia && b.m_services.hasMedia(hash); }
    QByteArray media(const QString &hash) override
    {
        return b.m_services.media ? b.m_services.media(hash) : QByteArray();
    }
    std::optional<CardPicture> prepared(const QVariantMap &drawn, bool withMask, bool cardForm) override
    {
        return b.m_prepared ? b.m_prepared(drawn, withMask, cardForm) : std::nullopt;
    }
    QImage renderPicture(const QVariantMap &drawn, bool withMask, bool cardForm) override
    {
        return b.m_services.renderPicture ? b.m_services.renderPicture(drawn, withMask, cardForm) : QImage();
    }
    QImage richComment(const QVariantMap &comment, QSize size, bool fullScreen) override
    {
        return b.m_services.renderRichComment ? b.m_services.renderRichComment(comment, size, fullScreen) : QImage();
    }
    QByteArray toMp3(const QString &path) override
    {
        return b.m_services.toMp3 ? b.m_services.toMp3(path) : QByteArray();
    }
    QString anchorLabel(const NoteValue &anchor) override
    {
        return b.m_services.anchorLabel ? b.m_services.anchorLabel(anchor.record) : QString();
    }
    std::optional<RenderedText> preparedText(const QString &text) override
    {
        return b.m_preparedTexts ? b.m_preparedTexts(text) : std::nullopt;
    }
    QString place(const QString &name, const std::function<QByteArray()> &bytes, bool always) override
    {
        return b.place(name, bytes, always);
    }
    bool clip(const NoteValue &owner, QString &name, QString &ext) override
    {
        if (!b.m_services.writeClip)
            return false;
        const QString key = md5Hex(owner.bookmd5.toUtf8() + owner.startpos.toUtf8() + owner.endpos.toUtf8());
        ext = b.m_services.clipExtension ? b.m_services.clipExtension(owner.record) : QString();
        name = key + QLatin1Char('.') + ext;
        const qsizetype number = b.numberOf(name);
        // A clip already in the package (an earlier card of the note) counts as written.
        bool written = !ext.isEmpty() && b.holds(number);
        if (!ext.isEmpty() && !written) {
            const QString numbered = QString::number(number);
            const QString part = QDir(b.scratchFolder()).filePath(numbered + QLatin1Char('.') + ext);
            if (b.m_services.writeClip(owner.record, part)) {
                if (b.m_spool || b.m_sink) {
                    QFile clip(part);
                    written = clip.open(QIODevice::ReadOnly) && b.store(number, name, clip.readAll());
                } else {
                    written = QFile::rename(part, QDir(b.m_outDir).filePath(numbered));
                }
            }
            QFile::remove(part);
        }
        if (written)
            b.list(number, name);
        return written;
    }
    QString mindMap(const NoteValue &note) override
    {
        const QImage image = b.m_services.mindMapPicture ? b.m_services.mindMapPicture(note.record) : QImage();
        const QByteArray jpeg = jpegOf(image);
        if (jpeg.isEmpty())
            return {};
        const QString name = QStringLiteral("mindmap_") + note.noteid + QStringLiteral(".jpg");
        const qsizetype number = qsizetype(b.m_names.size());
        if (!b.holds(number) && !b.store(number, name, jpeg))
            return {};
        b.list(number, name);
        return name;
    }
    QString scratchDir() override { return b.scratchFolder(); }
};

// Answers from a gathered input; anything it does not hold marks the cards incomplete. The
// media placed are kept in order for the builder to number.
struct AnkiNoteHtml::Recorded final : Answers
{
    explicit Recorded(const CardInput &in) : in(in) {}
    const CardInput &in;
    std::vector<Placed> placed;
    bool missed = false;

    const Services &services() const { return *in.services; }
    const NoteValue *note(const QString &id) override
    {
        if (!services().noteById)
            return nullptr;
        const auto it = in.notes.constFind(id);
        if (it == in.notes.constEnd()) {
            if (in.selfById && in.note && id == in.note->noteid)
                return in.note.get();
            missed = true;
            return nullptr;
        }
        return it.value().get();
    }
    QVariantList rects(const NoteValue &note) override
    {
        if (!services().maskRects)
            return {};
        if (!note.maskRects)
            missed = true;
        return note.maskRects.value_or(QVariantList());
    }
    bool hasMedia(const QString &hash) override
    {
        if (!services().hasMedia)
            return false;
        const auto it = in.media.constFind(hash);
        if (it == in.media.constEnd()) {
            missed = true;
            return false;
        }
        return it.value();
    }
    QByteArray media(const QString &) override
    {
        missed = missed || bool(services().media);
        return {};
    }
    std::optional<CardPicture> prepared(const QVariantMap &drawn, bool withMask, bool cardForm) override
    {
        for (const CardInput::Picture &p : in.pictures)
            if (p.withMask == withMask && p.cardForm == cardForm && p.drawn == drawn)
                return p.made.get();
        return std::nullopt;
    }
    QImage renderPicture(const QVariantMap &, bool, bool) override
    {
        missed = missed || bool(services().renderPicture);
        return {};
    }
    QImage richComment(const QVariantMap &, QSize, bool) override
    {
        missed = missed || bool(services().renderRichComment);
        return {};
    }
    QByteArray toMp3(const QString &) override
    {
        missed = missed || bool(services().toMp3);
        return {};
    }
    QString anchorLabel(const NoteValue &anchor) override
    {
        if (!services().anchorLabel)
            return {};
        const auto it = in.anchorLabels.constFind(anchor.noteid);
        if (it == in.anchorLabels.constEnd()) {
            missed = true;
            return {};
        }
        return it.value();
    }
    std::optional<RenderedText> preparedText(const QString &) override { return std::nullopt; }
    QString place(const QString &name, const std::function<QByteArray()> &bytes, bool always) override
    {
        // A medium of the same name has the same bytes, so whether one is placed does not
        // depend on whether the package holds it already.
        QByteArray data = bytes();
        if (data.isEmpty())
            return {};
        placed.push_back({name, std::move(data), always});
        return name;
    }
    bool clip(const NoteValue &, QString &, QString &) override
    {
        missed = missed || bool(services().writeClip);
        return false;
    }
    QString mindMap(const NoteValue &) override
    {
        missed = missed || bool(services().mindMapPicture);
        return {};
    }
    QString scratchDir() override
    {
        missed = true;
        return {};
    }
};

// The cards of one note made from what it and its answers give.
class AnkiNoteHtml::Maker
{
public:
    Maker(const Options &options, Answers &answers) : m_options(options), a(answers) {}

    // What a half hands back: its "html" and the named parts, each empty when it holds nothing.
    struct Parts
    {
        QString html, question, title, excerpt, comment, whole, remark, link, map;
        QVariantMap asMap() const;
    };
    // `withParts`: the named parts too, else only "html".
    QVariantMap cardHtml(const NoteValue &note, AnkiOcclusion::MaskState &state, bool withParts = true);
    Parts noteHtml(const NoteValue &note, bool answer, AnkiOcclusion::MaskState &state, QString &remark);

private:
    struct Half;
    // The answer's list a rendered text joins.
    enum class AnswerList { Title, Excerpt, Comment };
    RenderedText rendered(const QString &text);
    void addText(Half &h, const QString &text, AnswerList list);
    QString pictureMarkup(Half &h, const NoteValue *owner, const QVariantMap &picture, const QVariantList &rects,
                          bool linked, const QString &remarkText);
    void addComment(Half &h, const NoteValue &note, const QVariantMap &comment);
    void processMediaList(const QVariantList &list, QString &html);
    QString linkText(const NoteValue &note);
    QString mindMap(const NoteValue &note);

    const Options &m_options;
    Answers &a;
    // The texts of the card being made, both its halves show most of them. A card has a few (its
    // title, excerpt and comments), looked up in turn; past this many the rest are rendered
    // for each half, so that a note of many comments does not look each up among all.
    static constexpr size_t kCardTexts = 32;
    std::vector<std::pair<QString, RenderedText>> m_cardTexts;
    bool m_parts = true; // the named parts are made (see cardHtml), not only the html
};

struct AnkiNoteHtml::Maker::Half
{
    bool answer = false;
    AnkiOcclusion::MaskState *state = nullptr;
    QString *remark = nullptr;
    bool stepped = false;
    QHash<QString, QString> textReplacement;
    QHash<QString, QVariantList> maskReplacement;
    QString body;
    QString emphasis, question, title, excerpt, comment, whole, link, map;
    QStringList sounds, videos;
};

const QString &AnkiNoteHtml::scratchFolder() const
{
    QDir().mkpath(m_scratchDir);
    return m_scratchDir;
}

AnkiNoteHtml::AnkiNoteHtml(Options options, Services services, QString outDir, QString scratchDir,
                           ExportOperation::Spool *spool)
    : m_options(options), m_services(std::move(services)), m_outDir(std::move(outDir)),
      m_scratchDir(std::move(scratchDir)), m_spool(spool)
{
}

namespace {

struct PngSource
{
    const QByteArray *bytes;
    qsizetype at = 0;
};

void readPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (qsizetype(length) > source->bytes->size() - source->at)
        png_error(png, "truncated");
    std::memcpy(data, source->bytes->constData() + source->at, length);
    source->at += qsizetype(length);
}

void pngQuiet(png_structp, png_const_charp) {}

// The pixels of an 8-bit RGB or RGBA PNG, not interlaced and without a transparency chunk,
// colour space or gamma, read as Qt's reader reads them (opaque ones as RGB32, others as ARGB32,
// blue first in memory), but without the zlib check of the pixel data: every chunk's CRC is
// still checked, and the pixel data is what the CRCs vouch for. That check is a fifth of the
// reading. The rows are read as stored and put in Qt's order afterwards (an RGB picture by
// Qt's conversion from RGB888), which costs a fraction of libpng's filler and byte exchange.
// False for any other PNG, a big-endian machine or a failure, which Qt's reader then reads as
// it would. What changes after the jump point is the caller's, so a failure finds it as it was
// left.
bool directPng(const QByteArray &bytes, QImage &image, std::vector<png_bytep> &rows)
{
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || !bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuiet, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngSource source{&bytes};
    png_set_read_fn(png, &source, readPngBytes);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // Within what Qt's reader allocates by default (256 MB) and the sides the composite draws.
    constexpr png_uint_32 kLargestSide = 16384;
    const bool plain = depth == 8 && (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA) &&
                       interlace == PNG_INTERLACE_NONE && width >= 1 && height >= 1 && width <= kLargestSide &&
                       height <= kLargestSide && quint64(width) * height * 4 <= (quint64(256) << 20) &&
                       !png_get_valid(png, info, PNG_INFO_tRNS | PNG_INFO_gAMA | PNG_INFO_cHRM | PNG_INFO_sRGB |
                                                     PNG_INFO_iCCP | PNG_INFO_sBIT);
    if (!plain) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const bool alpha = colour == PNG_COLOR_TYPE_RGB_ALPHA;
    png_read_update_info(png, info);
    // RGBA rows land in the picture itself; RGB rows in an RGB888 picture converted after.
    image = QImage(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    if (image.isNull() || png_get_rowbytes(png, info) != png_size_t(width) * (alpha ? 4 : 3) ||
        png_get_rowbytes(png, info) > png_size_t(image.bytesPerLine())) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(int(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    const bool resolution = png_get_pHYs(png, info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER;
    png_destroy_read_struct(&png, &info, nullptr);
    if (alpha) {
        for (int y = 0; y < image.height(); ++y)
            exchangeRedAndBlue(image.scanLine(y), image.scanLine(y), image.width());
    } else {
        image.convertTo(QImage::Format_RGB32);
        if (image.isNull())
            return false;
    }
    if (resolution) {
        image.setDotsPerMeterX(int(xRes));
        image.setDotsPerMeterY(int(yRes));
    }
    return true;
}

} // namespace

QImage AnkiNoteHtml::decodedPng(const QByteArray &bytes)
{
    QImage image;
    std::vector<png_bytep> rows;
    if (directPng(bytes, image, rows))
        return image;
    return QImage::fromData(bytes, "PNG");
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

namespace {

// The encoder's calls, from their module; nullptr (with a warning) when it cannot be loaded.
const JpegWriterTable *jpegWriter()
{
    static const JpegWriterTable *const table = loadModuleTable<JpegWriterTable>(
        QStringLiteral("corvanelle_jpeg_write"), "corvanelle_jpeg_write", true);
    return table;
}

// The bytes Qt's JPEG writer makes of a 32-bit picture, by libjpeg straight from the pixels:
// the same settings (JFIF at the picture's resolution, quality 50 in baseline tables, no
// optimised coding) and the same samples (each pixel's red, green and blue as stored, alpha
// dropped), without the plugin look-up and the copy of every row into RGB the writer makes.
// Empty when libjpeg fails, cannot read such pixels or cannot be loaded.
QByteArray directJpeg(const QImage &image)
{
    const JpegWriterTable *const writer = jpegWriter();
    if (!writer)
        return {};
    std::vector<const unsigned char *> rows(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[size_t(y)] = image.constScanLine(y);
    return writer->encodeRgb32(rows.data(), image.width(), image.height(),
                               std::max(1, qRound(image.dotsPerMeterX() * 2.54 / 100)),
                               std::max(1, qRound(image.dotsPerMeterY() * 2.54 / 100)), 50);
}

} // namespace

QByteArray AnkiNoteHtml::jpegBytes(const QImage &image)
{
    if (image.isNull())
        return {};
    // Pictures the card drawing makes: 32-bit, no colour space, no texts. Anything else (a
    // decoded medium, a render) goes through Qt's writer, which converts it.
    const QImage::Format format = image.format();
    if ((format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied) &&
        !image.colorSpace().isValid() && image.textKeys().isEmpty() && image.width() <= 65500 &&
        image.height() <= 65500) {
        QByteArray bytes = directJpeg(image);
        if (!bytes.isEmpty())
            return bytes;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 50))
        bytes.clear();
    return bytes;
}

qsizetype AnkiNoteHtml::numberOf(const QString &name) const
{
    // The map's numbers are 0 .. n-1, each listed once: the index gives the first in the map's
    // order without walking it.
    const auto it = m_numberOf.constFind(name);
    return it != m_numberOf.constEnd() ? it.value() : qsizetype(m_names.size());
}

void AnkiNoteHtml::list(qsizetype number, const QString &name)
{
    // A number is the next one or one listed already, for the same name.
    if (number == qsizetype(m_names.size()))
        m_names.push_back(name);
    auto it = m_numberOf.find(name);
    if (it == m_numberOf.end())
        m_numberOf.insert(name, number);
    else if (number != it.value() && QString::number(number) < QString::number(it.value()))
        it.value() = number; // the map orders its keys as texts: "10" before "9"
}

const QVariantMap &AnkiNoteHtml::mediaMap() const
{
    for (qsizetype number = m_media.size(); number < qsizetype(m_names.size()); ++number)
        m_media.insert(QString::number(number), m_names[size_t(number)]);
    return m_media;
}

QVariantMap AnkiNoteHtml::mediaMapOf(const std::vector<QString> &names)
{
    // Each entry goes in at the end, the numbers taken in the map's order (as texts: "0", "1",
    // "10", "100", ..., "101", ..., "2"): each number followed by those it begins.
    const qsizetype count = qsizetype(names.size());
    QVariantMap map;
    const auto from = [&](const auto &self, qsizetype number) -> void {
        map.insert(map.cend(), QString::number(number), names[size_t(number)]);
        for (qsizetype next = number * 10; number > 0 && next < count && next < number * 10 + 10; ++next)
            self(self, next);
    };
    for (qsizetype first = 0; first < std::min<qsizetype>(count, 10); ++first)
        from(from, first);
    return map;
}

bool AnkiNoteHtml::holds(qsizetype number) const
{
    if (m_sink)
        return number < qsizetype(m_sunk.size()) && m_sunk[size_t(number)];
    const QString numbered = QString::number(number);
    return m_spool ? m_spool->contains(numbered) : QFileInfo::exists(QDir(m_outDir).filePath(numbered));
}

bool AnkiNoteHtml::store(qsizetype number, const QString &name, const QByteArray &data)
{
    if (m_sink) {
        // A number goes to the sink once: a medium stored again under its number (a drawing,
        // always written) is named by its content, so it is the same medium.
        if (holds(number))
            return true;
        if (!m_sink(QString::number(number), name, data))
            return false;
        if (number >= qsizetype(m_sunk.size()))
            m_sunk.resize(size_t(number) + 1);
        m_sunk[size_t(number)] = true;
        return true;
    }
    if (m_spool) {
        if (Result<void> added = m_spool->add(QString::number(number), data); !added) {
            qCWarning(lcAnkiNoteHtml) << added.error().message;
            return false;
        }
        return true;
    }
    // The package folder is the export's own: no temporary name is needed.
    const QString path = QDir(m_outDir).filePath(QString::number(number));
    if (Result<void> written = ExportOperation::writeFile(path, data); !written) {
        qCWarning(lcAnkiNoteHtml) << written.error().message;
        return false;
    }
    return true;
}

QString AnkiNoteHtml::place(const QString &name, const std::function<QByteArray()> &bytes, bool always)
{
    const qsizetype number = numberOf(name);
    if (always || !holds(number)) {
        const QByteArray data = bytes();
        if (data.isEmpty())
            return {}; // listed only when the package holds it
        if (!store(number, name, data))
            return {};
    }
    list(number, name);
    return name;
}

bool AnkiNoteHtml::replay(std::span<const Placed> media)
{
    bool placed = true;
    for (const Placed &p : media)
        placed = !place(p.name, [&p] { return p.bytes; }, p.always).isEmpty() && placed;
    return placed;
}

AnkiNoteHtml::NoteValuePtr AnkiNoteHtml::valueOf(QlBookNote *note)
{
    auto it = m_values.constFind(note);
    if (it == m_values.constEnd())
        it = m_values.insert(note, NoteValue::read(note, {}, &m_fields));
    return it.value();
}

AnkiNoteHtml::RenderedText AnkiNoteHtml::renderedText(const QString &text, bool maskEmphasis)
{
    RenderedText out;
    out.html = QlNoteMarkup::highlightTextCardHtml(text, maskEmphasis, &out.emphasised);
    return out;
}

AnkiNoteHtml::RenderedText AnkiNoteHtml::Maker::rendered(const QString &text)
{
    for (const auto &[known, r] : m_cardTexts)
        if (known == text)
            return r;
    std::optional<RenderedText> made = a.preparedText(text);
    RenderedText r = made ? std::move(*made) : renderedText(text, m_options.maskEmphasis);
    if (m_cardTexts.size() < kCardTexts)
        m_cardTexts.emplace_back(text, r);
    return r;
}

void AnkiNoteHtml::Maker::addText(Half &h, const QString &text, AnswerList list)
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
        const RenderedText r = this->rendered(text);
        rendered = r.html;
        emphasised = r.emphasised;
    }
    QString &to = emphasised ? h.emphasis : h.body;
    to += rendered;
    to += QLatin1String("<br/>");
    if (!m_parts)
        return;
    if (!h.answer) {
        addToList(h.question, rendered);
        return;
    }
    if (list == AnswerList::Title)
        h.title += rendered;
    else
        addToList(list == AnswerList::Excerpt ? h.excerpt : h.comment, rendered);
    addToList(h.whole, rendered);
}

QString AnkiNoteHtml::Maker::pictureMarkup(Half &h, const NoteValue *owner, const QVariantMap &picture,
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
    a.place(svgName, [&] { return svgBytes; }, false);

    QVariantMap drawn = picture;
    if (h.answer || !m_options.maskHighlighting)
        drawn.remove(QStringLiteral("mask"));
    const bool withMask = !h.answer && m_options.maskHighlighting;
    const bool cardForm = !h.answer && m_options.maskHighlightingCard;
    std::optional<CardPicture> made = a.prepared(drawn, withMask, cardForm);
    if (!made)
        made = cardPicture(a.renderPicture(drawn, withMask, cardForm), false);
    QString pictureName;
    if (!made->name.isEmpty())
        pictureName = a.place(made->name, [&] { return made->jpeg.isEmpty() ? jpegOf(made->image) : made->jpeg; },
                              false);

    QString videoName;
    QString clipName, ext;
    if (owner && QlVideoExcerpt::isTimePosition(owner->startpos) && a.clip(*owner, clipName, ext)) {
        if (ext == QLatin1String("mp3")) {
            if (!h.sounds.contains(clipName))
                h.sounds << clipName;
        } else {
            videoName = clipName;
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

void AnkiNoteHtml::Maker::processMediaList(const QVariantList &list, QString &html)
{
    for (const QVariant &v : list) {
        const QVariantMap entry = v.toMap();
        const QString type = entry.value(QStringLiteral("type")).toString();
        const QString hash = entry.value(QStringLiteral("hash")).toString();
        if (!type.contains(QLatin1Char('/')) || hash.isEmpty())
            continue;
        const QString name = a.place(hash + QStringLiteral(".jpg"), [&] {
            QImage image;
            image.loadFromData(a.media(hash));
            return jpegOf(image);
        }, false);
        if (name.isEmpty() || type.section(QLatin1Char('/'), 0, 0) != QLatin1String("image"))
            continue;
        static const QRegularExpression enMedia(QStringLiteral("\\ben-media\\b"));
        html.replace(enMedia, QStringLiteral("img"));
        const QRegularExpression attr(QStringLiteral("hash\\s*=\\s*\"%1\"").arg(QRegularExpression::escape(hash)));
        html.replace(attr, QStringLiteral("src=\"%1\"").arg(name));
    }
}

void AnkiNoteHtml::Maker::addComment(Half &h, const NoteValue &note, const QVariantMap &c)
{
    if (c.contains(QStringLiteral("multiquestionindices")))
        return;
    const QString type = c.value(QStringLiteral("type")).toString();
    auto addItem = [&](const QString &item, bool excerptBuffer) {
        h.body += item;
        if (!m_parts)
            return;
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
            addText(h, text, AnswerList::Comment);
    } else if (type == QLatin1String("HtmlNote")) {
        QString html = c.value(QStringLiteral("html")).toString();
        if (html.isEmpty())
            return;
        static const QRegularExpression math = compiled(
            QStringLiteral("<\\s*span\\s+class\\s*=\\s*(\"math-tex\")|('math-tex')\\s*>"));
        if (math.match(html).hasMatch() || c.contains(QStringLiteral("tag"))) {
            const QString key = md5Hex(html.toUtf8() + c.value(QStringLiteral("text")).toString().toUtf8());
            const QSizeF htmlSize = c.value(QStringLiteral("htmlSize")).toSizeF();
            QSize size(800, 533);
            if (c.contains(QStringLiteral("htmlSize")) && htmlSize.width() > 0) {
                const double w = std::min(htmlSize.width() * 6 / 7, 800.0);
                size = QSize(int(w), int(htmlSize.height() * w / htmlSize.width()));
            }
            const QImage image = a.richComment(c, size, !c.contains(QStringLiteral("htmlSize")));
            const QString name = a.place(key + QStringLiteral(".jpg"), [&] { return jpegOf(image); }, false);
            if (name.isEmpty())
                return; // no picture came back: the card shows nothing for it
            html = QStringLiteral("<img src='%1' />").arg(name);
        }
        static const QRegularExpression xmlDecl = compiled(QStringLiteral("< *\\?xml [^>]+>"));
        static const QRegularExpression docType = compiled(QStringLiteral("< *!DOCTYPE [^>]+>"));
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
            const QString svgName = a.place(
                QStringLiteral("%1_%2.svg").arg(paint).arg(
                    qulonglong(crc32(0, reinterpret_cast<const Bytef *>(svgBytes.constData()), uInt(svgBytes.size()))),
                    8, 16, QLatin1Char('0')),
                [&] { return svgBytes; }, false);
            item += QStringLiteral("<div class='io-wrapper quills-linkhighlight '  style='position:relative;width: 100%;' >");
            item += QStringLiteral("<div class='io-overlay' style = 'position:absolute;top:0;width:100%;z-index:3;pointer-events: none;'  >");
            item += QStringLiteral("<img src='%1' /></div>").arg(svgName);
        }
        QVariantMap drawn = c;
        drawn.remove(QStringLiteral("mask"));
        const QImage image = a.renderPicture(drawn, false, !h.answer && m_options.maskHighlightingCard);
        const QByteArray jpeg = jpegOf(image);
        if (jpeg.isEmpty())
            return;
        const QString name = a.place(md5Hex(jpeg) + QStringLiteral(".jpg"), [&] { return jpeg; }, true);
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
        const QString placed = a.place(name, [&]() -> QByteArray {
            const QByteArray bytes = a.media(hash);
            if (alreadyMp3 || bytes.isEmpty())
                return bytes;
            // The recording is decoded from a scratch file, never from the package folder.
            const QString caf = QDir(a.scratchDir()).filePath(hash + QStringLiteral(".caf"));
            QFile f(caf);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return {};
            f.close();
            const QByteArray mp3 = a.toMp3(caf);
            QFile::remove(caf);
            return mp3;
        }, false);
        if (!placed.isEmpty() && !h.sounds.contains(placed))
            h.sounds << placed;
    } else if (type == QLatin1String("LinkNote")) {
        const QVariantMap pic = c.value(QStringLiteral("q_hpic")).toMap();
        const QString qtext = c.value(QStringLiteral("q_htext")).toString();
        const NoteValue *linked = a.note(c.value(QStringLiteral("noteid")).toString());
        bool asText = pic.isEmpty();
        if (!pic.isEmpty() && note.textFirst && !qtext.isEmpty() &&
            !(linked && QlVideoExcerpt::isTimePosition(linked->startpos)))
            asText = true;
        const QString paint = pic.value(QStringLiteral("paint")).toString();
        if (!asText && !a.hasMedia(paint))
            asText = true;
        if (!asText) {
            if (h.answer && !h.body.isEmpty())
                h.body += kNoteLine;
            const QVariantList rects = h.maskReplacement.contains(paint) ? h.maskReplacement.value(paint)
                                       : linked                         ? a.rects(*linked)
                                                                        : QVariantList();
            addItem(pictureMarkup(h, linked, pic, rects, true, qtext), true);
        } else if (!qtext.isEmpty()) {
            addText(h, qtext, AnswerList::Excerpt);
        }
    }
}

QString AnkiNoteHtml::Maker::linkText(const NoteValue &note)
{
    const NoteValue *target = &note;
    if (!note.evernoteid.isEmpty() && note.flashcard != 0)
        if (const NoteValue *other = a.note(note.evernoteid))
            target = other;
    const NoteValue *anchor = !target->noteidOnBook.isEmpty() ? a.note(target->noteidOnBook) : nullptr;
    QString id, label;
    if (anchor) {
        id = anchor->noteid;
        label = a.anchorLabel(*anchor);
    } else {
        const NoteValue *fetched = a.note(target->noteid);
        if (!fetched)
            fetched = target;
        id = fetched->noteid;
        label = fetched->notetitle.isEmpty() ? fetched->notesText : fetched->notetitle;
    }
    if (label.isEmpty())
        label = QStringLiteral("Corvanelle");
    const QString escaped = escapedLinkLabel(label);
    QString link;
    link.reserve(id.size() + escaped.size() + 120);
    link += QLatin1String("<div><a href = \"corvanelle3app://note/");
    link += id;
    link += QLatin1String("\" style = \"font-size:70%;margin-left: 10px;margin-right: 10px;\">");
    link += escaped;
    link += QLatin1String("</a></div>");
    return link;
}

QString AnkiNoteHtml::Maker::mindMap(const NoteValue &note)
{
    const QString name = a.mindMap(note);
    return name.isEmpty() ? QString() : QStringLiteral("<img class='quills-mapimage' src='%1'/>").arg(name);
}

AnkiNoteHtml::Maker::Parts AnkiNoteHtml::Maker::noteHtml(const NoteValue &given, bool answer,
                                                        AnkiOcclusion::MaskState &state, QString &remark)
{
    if (!answer)
        m_cardTexts.clear(); // a new card
    Half h;
    h.body.reserve(1024);
    h.body += QLatin1String("<div class='quills-highlightblock'>");
    h.answer = answer;
    h.state = &state;
    h.remark = &remark;
    const NoteValue *note = &given;
    if (answer) {
        for (const QVariant &v : given.comments) {
            const QVariantMap c = v.toMap();
            if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
                continue;
            const QString qtext = c.value(QStringLiteral("q_htext")).toString();
            if (!qtext.isEmpty())
                h.textReplacement.insert(QlNoteMarkup::highlightTextPlain(qtext).trimmed(), qtext);
            const QString paint = c.value(QStringLiteral("q_hpic")).toMap().value(QStringLiteral("paint")).toString();
            const NoteValue *linked = !paint.isEmpty() ? a.note(c.value(QStringLiteral("noteid")).toString()) : nullptr;
            const QVariantList rects = linked ? a.rects(*linked) : QVariantList();
            if (!rects.isEmpty())
                h.maskReplacement.insert(paint, rects);
        }
        if (!given.evernoteid.isEmpty())
            if (const NoteValue *other = a.note(given.evernoteid); other && !other->noteid.isEmpty())
                note = other;
    }

    if (!note->notetitle.isEmpty())
        addText(h, note->notetitle, AnswerList::Title);

    const QVariantMap &picture = note->picture;
    const QString paint = picture.value(QStringLiteral("paint")).toString();
    if (!picture.isEmpty() && !paint.isEmpty() && a.hasMedia(paint)) {
        const QVariantList rects = h.maskReplacement.contains(paint) ? h.maskReplacement.value(paint) : a.rects(*note);
        const QString markup = pictureMarkup(h, note, picture, rects, false, note->highlightText);
        h.body += markup;
        if (m_parts && !answer) {
            addToList(h.question, markup);
        } else if (m_parts) {
            addToList(h.excerpt, markup);
            addToList(h.whole, markup);
        }
    } else if (!note->highlightText.isEmpty()) {
        addText(h, note->highlightText, AnswerList::Excerpt);
    }

    h.body += QStringLiteral("<div class='quills-noteblock'  >");
    for (const QVariant &v : note->comments)
        addComment(h, *note, v.toMap());
    h.body += QStringLiteral("</div>");

    if (answer && m_options.exportCVLink)
        h.link = linkText(*note);
    if (answer && m_options.exportMindMap && note->hasMindlinks)
        h.map = mindMap(*note);

    h.body += QStringLiteral("</div>");
    for (const QString &s : std::as_const(h.sounds))
        h.body += QStringLiteral("[sound:%1]").arg(s);
    for (const QString &v : std::as_const(h.videos))
        remark += QStringLiteral("[sound:%1]").arg(v);

    // No text of a note may carry the separator between the fields into them: a note's
    // field would split in two and shift the rest.
    for (QString *field : {&h.body, &h.emphasis, &remark, &h.link, &h.map})
        *field = AnkiCollection::fieldText(std::move(*field));
    Parts parts;
    QString &html = parts.html;
    html = std::move(h.body);
    html.reserve(html.size() + h.emphasis.size() + remark.size() + h.link.size() + h.map.size() + 8);
    html += kHtmlUnitSeparator;
    if (h.emphasis.contains(QLatin1String("{{c"))) {
        html += h.emphasis;
        html += kHtmlUnitSeparator;
    } else {
        html += kHtmlUnitSeparator;
        html += h.emphasis;
    }
    if (answer) {
        for (const QString *field : {&remark, &h.link, &h.map}) {
            html += kHtmlUnitSeparator;
            html += *field;
        }
    }
    parts.question = std::move(h.question);
    parts.title = std::move(h.title);
    parts.excerpt = std::move(h.excerpt);
    parts.comment = std::move(h.comment);
    parts.whole = std::move(h.whole);
    parts.remark = remark;
    parts.link = std::move(h.link);
    parts.map = std::move(h.map);
    return parts;
}

QVariantMap AnkiNoteHtml::Maker::Parts::asMap() const
{
    QVariantMap out{{QStringLiteral("html"), html}};
    auto put = [&out](QString key, const QString &value) {
        if (!value.isEmpty())
            out.insert(std::move(key), value);
    };
    put(QStringLiteral("questionTxt"), question);
    put(QStringLiteral("noteTitleTxt"), title);
    put(QStringLiteral("noteExcerptTxt"), excerpt);
    put(QStringLiteral("noteCommentTxt"), comment);
    put(QStringLiteral("noteAllTxt"), whole);
    put(QStringLiteral("remarkTxt"), remark);
    put(QStringLiteral("cvlinkTxt"), link);
    put(QStringLiteral("maplinkTxt"), map);
    return out;
}

QVariantMap AnkiNoteHtml::Maker::cardHtml(const NoteValue &note, AnkiOcclusion::MaskState &state, bool withParts)
{
    state.hasMore = false;
    state.group.reset();
    m_parts = withParts;
    QString remark;
    Parts card = noteHtml(note, false, state, remark);
    Parts answer = noteHtml(note, true, state, remark);
    if (state.group)
        state.visitedGroups.insert(*state.group);
    // The card's parts are the answer's, and the question's where the answer has none.
    card.html.reserve(card.html.size() + 1 + answer.html.size());
    card.html += kHtmlUnitSeparator;
    card.html += answer.html;
    if (!withParts)
        return QVariantMap{{QStringLiteral("html"), std::move(card.html)}};
    using Field = std::pair<QString *, QString *>;
    for (auto [to, from] : std::initializer_list<Field>{
             {&card.question, &answer.question}, {&card.title, &answer.title}, {&card.excerpt, &answer.excerpt},
             {&card.comment, &answer.comment}, {&card.whole, &answer.whole}, {&card.remark, &answer.remark},
             {&card.link, &answer.link}, {&card.map, &answer.map}})
        if (!from->isEmpty())
            *to = std::move(*from);
    return card.asMap();
}

QVariantMap AnkiNoteHtml::getNoteHtml(QlBookNote *note, bool answer, AnkiOcclusion::MaskState &state,
                                      QString &remark)
{
    if (!m_keepNotes && !answer)
        m_values.clear(); // read again for every card: a note may change between cards
    Live live(*this);
    Maker maker(m_options, live);
    const NoteValuePtr value = valueOf(note);
    return maker.noteHtml(*value, answer, state, remark).asMap();
}

QVariantMap AnkiNoteHtml::getCardHtml(QlBookNote *note, AnkiOcclusion::MaskState &state)
{
    if (!m_keepNotes)
        m_values.clear();
    Live live(*this);
    Maker maker(m_options, live);
    const NoteValuePtr value = valueOf(note);
    return maker.cardHtml(*value, state);
}

AnkiNoteHtml::NoteCards AnkiNoteHtml::cardsOf(const Options &options, const CardInput &input, bool withParts)
{
    NoteCards out;
    Recorded recorded(input);
    Maker maker(options, recorded);
    AnkiOcclusion::MaskState state;
    int index = 0;
    do {
        out.cards << maker.cardHtml(*input.note, state, withParts);
        ++index;
    } while (state.hasMore && index < 10000 && !recorded.missed);
    out.complete = !recorded.missed;
    out.media = std::move(recorded.placed);
    return out;
}
