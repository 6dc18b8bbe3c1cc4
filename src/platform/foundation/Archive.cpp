// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Archive.h"
#include "ArchiveSkim.h"

#include "Log.h"
#include "SharedSteps.h"
#include "ThreadPool.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSaveFile>
#include <QSizeF>
#include <QStringDecoder>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Archive {

namespace {

// An archive is these four bytes, a big-endian 32-bit version, then one tagged value with nothing
// after it. Lists and maps hold further tagged values, so the same layout repeats at each level.
constexpr char kMagic[4] = {'C', 'V', 'A', 'R'};
constexpr qsizetype kHeaderSize = 8;
// PNG physical size is part of the written bytes; one fixed value keeps equal images equal
// across machines whose screens report different resolutions.
constexpr int kImageDotsPerMeter = 3780; // 96 dpi

// Tag byte of each type: the bit index of its flag plus one (Null = 1 ... Color = 14).
quint8 tagOf(Type t)
{
    // A flag is a single set bit, so counting the zeros below it gives its index: the flag 4 has
    // two zeros below it and becomes tag 3. A combination of flags has no tag of its own.
    return quint8(std::countr_zero(quint32(t)) + 1);
}

Type typeOfTag(quint8 tag)
{
    // The range check comes before the shift, since tag 0 would shift by -1. The empty Type{} is
    // no flag at all, which is what callers compare against to detect an unknown tag.
    if (tag < 1 || tag > 14)
        return Type{};
    return Type(quint32(1) << (tag - 1));
}

QString typeName(Type t)
{
    switch (t) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return QStringLiteral("bool");
    case Type::Integer:
        return QStringLiteral("integer");
    case Type::Double:
        return QStringLiteral("double");
    case Type::String:
        return QStringLiteral("string");
    case Type::Data:
        return QStringLiteral("data");
    case Type::Date:
        return QStringLiteral("date");
    case Type::List:
        return QStringLiteral("list");
    case Type::Map:
        return QStringLiteral("map");
    case Type::Point:
        return QStringLiteral("point");
    case Type::Size:
        return QStringLiteral("size");
    case Type::Rect:
        return QStringLiteral("rect");
    case Type::Image:
        return QStringLiteral("image");
    case Type::Color:
        return QStringLiteral("color");
    }
    return QStringLiteral("unknown");
}

// ---- encoding ----

class Writer
{
public:
    // Both modes put a null where a value has no form, so the bytes stay well formed. Strict mode
    // also records the reason in error, which the caller must look at before using out; the other
    // mode only logs it.
    explicit Writer(bool strict)
        : m_strict(strict)
    {}

    QByteArray out;
    QString error; // first unsupported value (strict mode only)

    void u8(quint8 v) { out.append(char(v)); }
    void u32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        out.append(b, 4);
    }
    void i64(qint64 v)
    {
        char b[8];
        qToBigEndian(v, b);
        out.append(b, 8);
    }
    void f64(double d)
    {
        if (d == 0.0)
            d = 0.0; // -0.0 compares equal to 0.0, so it must encode the same
        quint64 bits;
        // NaN has many bit patterns; writing one fixed pattern keeps the bytes from depending on
        // which of them a calculation happened to produce.
        if (std::isnan(d))
            bits = 0x7ff8000000000000ULL;
        else
            std::memcpy(&bits, &d, 8);
        char b[8];
        qToBigEndian(bits, b);
        out.append(b, 8);
    }
    // Used for colour components only. The bits go out as they are, without the folding of zeros
    // and NaN that f64() does.
    void f32(float f)
    {
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    void bytes(const QByteArray &b)
    {
        // The length counts bytes, not characters, and takes four bytes itself: a three-byte run
        // costs seven bytes in the archive.
        u32(quint32(b.size()));
        out.append(b);
    }
    void tag(Type t) { u8(tagOf(t)); }

    void value(const QVariant &v);

private:
    // A long list's items written in pieces side by side, joined in order: the same bytes.
    void items(const QVariantList &list);
    void map(const QList<QString> &sortedKeys, const auto &lookup);
    void image(const QImage &img);
    void color(const QColor &c);
    // Lists and maps deeper than decode() accepts would make an unreadable archive.
    bool tooDeep()
    {
        // m_depth counts the lists and maps now open around this value, and the test runs before
        // Nest raises it. The outermost container sees 0, so maxDepth nested containers pass and
        // the next one is refused, the same limit as in Reader::value().
        if (m_depth < maxDepth)
            return false;
        refuse(QStringLiteral("archive: value nests deeper than %1 levels").arg(maxDepth));
        return true;
    }
    void refuse(const QString &why)
    {
        if (m_strict) {
            // Only the first reason is kept; later ones would hide the value that caused the
            // failure.
            if (error.isEmpty())
                error = why;
        } else {
            qCWarning(lcFoundation).noquote() << why << "- written as null";
        }
        // One null takes the place of the refused value. The enclosing list or map has already
        // written its item count, so writing nothing here would shift all that follows.
        tag(Type::Null);
    }
    // Raises the depth while a container's items are written and lowers it on whichever return
    // leaves the scope, including the early one after items().
    struct Nest
    {
        int &depth;
        explicit Nest(int &d)
            : depth(d)
        {
            ++depth;
        }
        ~Nest() { --depth; }
    };

    bool m_strict;
    int m_depth = 0;
};

// Lists this long (a page's strokes, a notebook's notes) are written in pieces on the thread
// pool: each piece is the concatenation of its items' bytes, so joining them in order gives
// exactly what one writer would have written.
constexpr qsizetype kParallelListItems = 512;
constexpr qsizetype kItemsPerPiece = 256;

void Writer::items(const QVariantList &list)
{
    // Rounds up to pieces of about 256 items, but makes no more pieces than the machine has
    // threads. With eight threads, 1000 items give (1000 + 255) / 256 = 4 pieces of 250 items,
    // while 10000 items would give 40 and are held to 8 pieces of 1250.
    const qsizetype pieces = std::min<qsizetype>(
        (list.size() + kItemsPerPiece - 1) / kItemsPerPiece, std::max(1, QThread::idealThreadCount()));
    const qsizetype per = (list.size() + pieces - 1) / pieces;
    std::vector<std::unique_ptr<Writer>> writers;
    for (qsizetype i = 0; i < pieces; ++i) {
        // Each piece appends to a writer of its own, so the threads share no buffer and need no
        // lock while writing.
        writers.push_back(std::make_unique<Writer>(m_strict));
        // The depth already includes the list being written. Starting from 0 would let items in a
        // long list nest deeper than decode() accepts.
        writers.back()->m_depth = m_depth;
    }
    auto write = [&list, &writers, per](qsizetype piece) {
        Writer &w = *writers[size_t(piece)];
        // Piece sizes are rounded up, so the last piece may be shorter and must end at the list's
        // end: 513 items in 2 pieces run from 0 to 257 and from 257 to 513.
        const qsizetype end = std::min(list.size(), (piece + 1) * per);
        for (qsizetype i = piece * per; i < end; ++i)
            w.value(list.at(i));
    };
    // Each piece is written by the first thread to reach it: helpers on the shared pool as they
    // start, and this one, which takes every piece nobody has taken and then waits only for
    // those under way. So a writer called on a pool thread never waits for helpers queued
    // behind busy threads, nor for one whose thread the system refused (with no thread to be
    // had the helpers run here). A helper starting after the last piece finds none to take,
    // and touches nothing of this call.
    const auto steps = std::make_shared<SharedSteps>(int(pieces));
    const auto *writePiece = &write;
    const auto step = [writePiece](int piece) { (*writePiece)(piece); };
    // Counting starts at 1 because the calling thread is a worker too: four pieces queue three
    // helpers. Each helper holds a share of steps, which keeps it alive for one that starts after
    // this call has returned.
    for (qsizetype helper = 1; helper < pieces; ++helper)
        ThreadPool::shared().start([steps, step] { steps->take(step); });
    // Must come before the join below: the writers may be read only once no thread is still
    // filling them.
    steps->finish(step);
    // Joined by piece index, not by the order of finishing. The error kept is therefore the first
    // in list order, the same one on each run.
    for (const std::unique_ptr<Writer> &w : writers) {
        out.append(w->out);
        if (error.isEmpty())
            error = w->error;
    }
}

// The keys must arrive in ascending QString order, because Reader::value() refuses a map whose
// keys do not strictly ascend. The lookup supplies the value of a key, so QVariantMap and
// QVariantHash share this code.
void Writer::map(const QList<QString> &sortedKeys, const auto &lookup)
{
    const bool canonical = std::all_of(sortedKeys.cbegin(), sortedKeys.cend(),
                                       [](const QString &k) { return k.isValidUtf16(); });
    if (!canonical) {
        // A key with a lone surrogate changes when written as UTF-8; two such keys may even
        // become one. Order and merge by the keys as they will read back, or the archive would
        // fail its own key-order check on decode.
        QMap<QString, QVariant> byStoredKey;
        // Inserting replaces an earlier entry, so of several keys that read back the same, the
        // value of the last one in sorted order is kept.
        for (const QString &key : sortedKeys)
            byStoredKey.insert(QString::fromUtf8(key.toUtf8()), lookup(key));
        if (byStoredKey.size() != sortedKeys.size())
            qCWarning(lcFoundation)
                << "archive: map keys that differ only in broken UTF-16 were merged";
        tag(Type::Map);
        // The count is taken after merging; the size of sortedKeys could promise more entries than
        // are written.
        u32(quint32(byStoredKey.size()));
        for (auto it = byStoredKey.cbegin(); it != byStoredKey.cend(); ++it) {
            bytes(it.key().toUtf8());
            value(it.value());
        }
        return;
    }
    tag(Type::Map);
    u32(quint32(sortedKeys.size()));
    for (const QString &key : sortedKeys) {
        bytes(key.toUtf8());
        value(lookup(key));
    }
}

void Writer::image(const QImage &img)
{
    tag(Type::Image);
    // A null image, or one that cannot be encoded, gives empty bytes here, and Reader::image()
    // turns a zero length back into a null image.
    bytes(imagePng(img));
}

void Writer::color(const QColor &c)
{
    tag(Type::Color);
    const QColor::Spec spec = c.spec();
    // The kind comes first because it decides how many floats follow: none for an invalid colour,
    // five for CMYK, four for the rest. Reader::color() and Skimmer::value() rely on the same
    // counts.
    u8(quint8(spec));
    float a = 0, b = 0, d = 0, e = 0, f = 0;
    switch (spec) {
    case QColor::Invalid:
        return;
    case QColor::Rgb:
    case QColor::ExtendedRgb:
        // Alpha is the last component in each form: the fourth float here and for HSV and HSL, the
        // fifth for CMYK.
        c.getRgbF(&a, &b, &d, &e);
        break;
    case QColor::Hsv:
        c.getHsvF(&a, &b, &d, &e);
        break;
    case QColor::Hsl:
        c.getHslF(&a, &b, &d, &e);
        break;
    case QColor::Cmyk:
        c.getCmykF(&a, &b, &d, &e, &f);
        break;
    }
    f32(a);
    f32(b);
    f32(d);
    f32(e);
    if (spec == QColor::Cmyk)
        f32(f);
}

// Appends exactly one tagged value on each path, a null if nothing else fits. Containers depend on
// this, since they write their count first and then call this once per item.
void Writer::value(const QVariant &v)
{
    const int id = v.metaType().id();
    switch (id) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        tag(Type::Null);
        return;
    case QMetaType::Bool:
        tag(Type::Bool);
        u8(v.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char16:
    case QMetaType::Char32:
        // The integer's width is not stored: an int 5 and a 64-bit 5 give the same nine bytes, and
        // both read back as qlonglong.
        tag(Type::Integer);
        i64(v.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Values up to 9223372036854775807 fit the signed form and stay exact. Above that a double
        // keeps the size but not each digit: 18446744073709551615 is stored as
        // 18446744073709551616.
        if (u > qulonglong(std::numeric_limits<qint64>::max())) {
            tag(Type::Double); // would wrap to a negative integer: keep the magnitude instead
            f64(double(u));
        } else {
            tag(Type::Integer);
            i64(qint64(u));
        }
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        tag(Type::Double);
        f64(v.toDouble());
        return;
    case QMetaType::QString:
    case QMetaType::QChar:
        tag(Type::String);
        bytes(v.toString().toUtf8());
        return;
    case QMetaType::QByteArray:
        tag(Type::Data);
        bytes(v.toByteArray());
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        tag(Type::Date);
        // An invalid date is the marker 0 alone, with no milliseconds after it, so it stays
        // distinct from the epoch, which is the marker 1 followed by eight zero bytes.
        if (!dt.isValid()) {
            u8(0);
        } else {
            u8(1);
            // Only the instant is stored. The time zone is dropped, and Reader::value() returns
            // the date in UTC.
            i64(dt.toMSecsSinceEpoch());
        }
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (tooDeep())
            return;
        const Nest nest(m_depth);
        // A QStringList becomes a list of strings here, so it encodes the same as a QVariantList
        // with the same texts and reads back as the latter.
        const QVariantList list = v.toList();
        tag(Type::List);
        u32(quint32(list.size()));
        if (list.size() >= kParallelListItems) {
            items(list);
            return;
        }
        for (const QVariant &item : list)
            value(item);
        return;
    }
    case QMetaType::QVariantMap: {
        if (tooDeep())
            return;
        const Nest nest(m_depth);
        const QVariantMap m = v.toMap(); // QMap: keys already ascending
        map(m.keys(), [&m](const QString &k) { return m.value(k); });
        return;
    }
    case QMetaType::QVariantHash: {
        if (tooDeep())
            return;
        const Nest nest(m_depth);
        const QVariantHash h = v.toHash();
        QList<QString> keys = h.keys();
        // A hash gives its keys in no fixed order. Sorting them satisfies the key-order check on
        // reading and makes a hash and a map of equal content encode to the same bytes.
        std::sort(keys.begin(), keys.end());
        map(keys, [&h](const QString &k) { return h.value(k); });
        return;
    }
    case QMetaType::QPointF:
    case QMetaType::QPoint: {
        // Integer points, sizes and rectangles are widened to their floating-point forms, so a
        // QPoint reads back as a QPointF.
        const QPointF p = v.toPointF();
        tag(Type::Point);
        f64(p.x());
        f64(p.y());
        return;
    }
    case QMetaType::QSizeF:
    case QMetaType::QSize: {
        const QSizeF s = v.toSizeF();
        tag(Type::Size);
        f64(s.width());
        f64(s.height());
        return;
    }
    case QMetaType::QRectF:
    case QMetaType::QRect: {
        const QRectF r = v.toRectF();
        tag(Type::Rect);
        f64(r.x());
        f64(r.y());
        f64(r.width());
        f64(r.height());
        return;
    }
    case QMetaType::QImage:
        image(v.value<QImage>());
        return;
    case QMetaType::QColor:
        color(v.value<QColor>());
        return;
    default:
        break;
    }
    refuse(QStringLiteral("archive: no form for a value of type %1")
               .arg(QString::fromLatin1(v.metaType().name())));
}

QByteArray header()
{
    QByteArray h(kMagic, 4);
    char v[4];
    qToBigEndian(currentVersion, v);
    h.append(v, 4);
    return h;
}

// ---- decoding ----

// The keys and kinds that nearly every stored dictionary repeats (a note's comments, pictures,
// links). Decoded, each would be a string of its own in every value read; these share one.
const QString *commonString(QByteArrayView bytes)
{
    static const QString common[] = {
        QStringLiteral("type"),     QStringLiteral("text"),      QStringLiteral("html"),
        QStringLiteral("rtf"),      QStringLiteral("paint"),     QStringLiteral("size"),
        QStringLiteral("mask"),     QStringLiteral("strokes"),   QStringLiteral("drawing"),
        QStringLiteral("noteid"),   QStringLiteral("rect"),      QStringLiteral("pageNo"),
        QStringLiteral("hash"),     QStringLiteral("group"),     QStringLiteral("key"),
        QStringLiteral("video"),    QStringLiteral("audio"),     QStringLiteral("link"),
        QStringLiteral("maskRects"), QStringLiteral("imgRect"),  QStringLiteral("rotation"),
        QStringLiteral("TextNote"), QStringLiteral("HtmlNote"),  QStringLiteral("PaintNote"),
        QStringLiteral("LinkNote"), QStringLiteral("SketchNote"), QStringLiteral("AudioNote"),
    };
    // Ten is the length of the longest entry, "SketchNote". A longer entry added to the table
    // would not be found unless this limit grows with it.
    if (bytes.size() > 10)
        return nullptr;
    for (const QString &candidate : common) {
        // The entries are plain ASCII, where byte count equals character count. Comparing as
        // Latin-1 therefore needs no decoding, and bytes of 0x80 and above match no entry.
        if (candidate.size() == bytes.size()
            && QLatin1String(bytes.data(), bytes.size()) == candidate)
            return &candidate;
    }
    return nullptr;
}

class Reader
{
public:
    // Reads from the caller's buffer without copying it, so the bytes must outlive the reader. m_p
    // and m_left move together, and the reading helpers check m_left before they touch m_p.
    Reader(const char *data, qsizetype size, Types allowed)
        : m_p(data)
        , m_left(size)
        , m_allowed(allowed)
    {}

    Error error;
    bool failed() const { return m_failed; }
    qsizetype left() const { return m_left; }

    bool value(QVariant &out, int depth);

private:
    bool fail(int code, const QString &message)
    {
        // The first failure stays. Callers further out just return false, so the message and code
        // describe the place where reading broke off.
        if (!m_failed) {
            m_failed = true;
            error = Error(message, code);
        }
        return false;
    }
    bool truncated() { return fail(Malformed, QStringLiteral("archive is truncated")); }
    bool need(qsizetype n) { return n <= m_left ? true : truncated(); }

    bool u8(quint8 &v)
    {
        if (!need(1))
            return false;
        v = quint8(*m_p);
        ++m_p;
        --m_left;
        return true;
    }
    bool u32(quint32 &v)
    {
        if (!need(4))
            return false;
        v = qFromBigEndian<quint32>(m_p);
        m_p += 4;
        m_left -= 4;
        return true;
    }
    bool i64(qint64 &v)
    {
        if (!need(8))
            return false;
        v = qFromBigEndian<qint64>(m_p);
        m_p += 8;
        m_left -= 8;
        return true;
    }
    bool f64(double &d)
    {
        qint64 bits;
        if (!i64(bits))
            return false;
        std::memcpy(&d, &bits, 8);
        return true;
    }
    bool f32(float &f)
    {
        quint32 bits;
        if (!u32(bits))
            return false;
        std::memcpy(&f, &bits, 4);
        return true;
    }
    // A length-prefixed run of bytes; the length is checked against what is left before use.
    bool span(const char *&data, qsizetype &size)
    {
        quint32 n;
        // A length is bounded by the bytes left before the pointer moves: a length of 100 with 20
        // bytes left fails as truncated. The span points into the archive, so whoever keeps its
        // content must copy it.
        if (!u32(n) || !need(qsizetype(n)))
            return false;
        data = m_p;
        size = qsizetype(n);
        m_p += n;
        m_left -= n;
        return true;
    }
    bool string(QString &s)
    {
        const char *data;
        qsizetype size;
        if (!span(data, size))
            return false;
        // The copy shares the table entry's text, which saves an allocation for each repeated key
        // or kind.
        if (const QString *common = commonString(QByteArrayView(data, size))) {
            s = *common;
            return true;
        }
        // Stateless makes a character cut off at the end an error, instead of holding it back for
        // a next call that does not come.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() converts only when its result is assigned to a string, so hasError() means
        // something only after this line.
        s = decoder.decode(QByteArrayView(data, size));
        if (decoder.hasError())
            return fail(Malformed, QStringLiteral("archive holds a string that is not UTF-8"));
        return true;
    }
    bool image(QVariant &out);
    bool color(QVariant &out);

    const char *m_p;
    qsizetype m_left;
    Types m_allowed;
    bool m_failed = false;
};

bool Reader::image(QVariant &out)
{
    const char *data;
    qsizetype size;
    if (!span(data, size))
        return false;
    if (size == 0) {
        out = QImage();
        return true;
    }
    QImage img;
    if (!img.loadFromData(QByteArrayView(data, size), "PNG") || img.isNull())
        return fail(Malformed, QStringLiteral("archive holds an image that is not a readable PNG"));
    out = img;
    return true;
}

bool Reader::color(QVariant &out)
{
    quint8 specByte;
    if (!u8(specByte))
        return false;
    const auto spec = QColor::Spec(specByte);
    // Matches Writer::color(), which writes no components for an invalid colour.
    if (spec == QColor::Invalid) {
        out = QColor();
        return true;
    }
    // The byte may hold a number that is no Spec at all, so it is bounded before the spec picks
    // the component count and the branch below.
    if (specByte > QColor::ExtendedRgb)
        return fail(Malformed,
                    QStringLiteral("archive holds a colour of unknown kind %1").arg(specByte));
    float c[5] = {0, 0, 0, 0, 0};
    const int count = spec == QColor::Cmyk ? 5 : 4;
    for (int i = 0; i < count; ++i) {
        if (!f32(c[i]))
            return false;
        // The unit() test would catch this for most kinds, but extended RGB channels are not held
        // to a range and need the check here.
        if (!std::isfinite(c[i]))
            return fail(Malformed,
                        QStringLiteral("archive holds a colour with a non-finite component"));
    }
    // Out-of-range components would make Qt warn and return an invalid colour; refuse first.
    const auto unit = [](float x) { return x >= 0.0f && x <= 1.0f; };
    bool inRange = true;
    QColor col;
    switch (spec) {
    case QColor::Rgb:
        inRange = unit(c[0]) && unit(c[1]) && unit(c[2]) && unit(c[3]);
        if (inRange)
            col = QColor::fromRgbF(c[0], c[1], c[2], c[3]);
        break;
    case QColor::ExtendedRgb:
        // Extended RGB channels may lie outside 0 to 1; only alpha is bounded.
        inRange = unit(c[3]);
        // With all channels inside 0 to 1, fromRgbF() gives a plain Rgb colour. The conversion
        // restores the stored kind, without which the spec comparison below would refuse it.
        if (inRange)
            col = QColor::fromRgbF(c[0], c[1], c[2], c[3]).toExtendedRgb();
        break;
    case QColor::Hsv:
        // Qt reports a hue of -1 for a colour without one, such as a grey, and Writer::color()
        // stores it as it is, so it must be accepted beside the range 0 to 1.
        inRange = (unit(c[0]) || c[0] == -1.0f) && unit(c[1]) && unit(c[2]) && unit(c[3]);
        if (inRange)
            col = QColor::fromHsvF(c[0], c[1], c[2], c[3]);
        break;
    case QColor::Hsl:
        inRange = (unit(c[0]) || c[0] == -1.0f) && unit(c[1]) && unit(c[2]) && unit(c[3]);
        if (inRange)
            col = QColor::fromHslF(c[0], c[1], c[2], c[3]);
        break;
    case QColor::Cmyk:
        inRange = unit(c[0]) && unit(c[1]) && unit(c[2]) && unit(c[3]) && unit(c[4]);
        if (inRange)
            col = QColor::fromCmykF(c[0], c[1], c[2], c[3], c[4]);
        break;
    case QColor::Invalid:
        break;
    }
    if (!inRange || !col.isValid() || col.spec() != spec)
        return fail(Malformed,
                    QStringLiteral("archive holds a colour with components out of range"));
    out = col;
    return true;
}

// Reads one value and, for lists and maps, calls itself for the items. The depth is the number of
// containers around this value, 0 at the root. After a false return out is not to be used and
// error says why.
bool Reader::value(QVariant &out, int depth)
{
    quint8 tagByte;
    if (!u8(tagByte))
        return false;
    const Type type = typeOfTag(tagByte);
    if (type == Type{})
        return fail(Malformed,
                    QStringLiteral("archive holds an unknown value tag %1").arg(tagByte));
    // Tested before the payload is read, so a type the caller excludes costs no decoding or
    // allocation. Nested values come through here too and meet the same set.
    if (!m_allowed.testFlag(type))
        return fail(
            TypeNotAllowed,
            QStringLiteral("archive holds a %1, which is not allowed here").arg(typeName(type)));

    switch (type) {
    case Type::Null:
        out = QVariant();
        return true;
    case Type::Bool: {
        quint8 b;
        if (!u8(b))
            return false;
        if (b > 1)
            return fail(Malformed,
                        QStringLiteral("archive holds a boolean that is neither 0 nor 1"));
        out = bool(b);
        return true;
    }
    case Type::Integer: {
        qint64 i;
        if (!i64(i))
            return false;
        out = qlonglong(i);
        return true;
    }
    case Type::Double: {
        double d;
        if (!f64(d))
            return false;
        out = d;
        return true;
    }
    case Type::String: {
        QString s;
        if (!string(s))
            return false;
        out = s;
        return true;
    }
    case Type::Data: {
        const char *data;
        qsizetype size;
        if (!span(data, size))
            return false;
        out = QByteArray(data, size);
        return true;
    }
    case Type::Date: {
        quint8 valid;
        if (!u8(valid))
            return false;
        if (valid == 0) {
            out = QDateTime();
            return true;
        }
        qint64 ms;
        // The milliseconds are read only after a marker of 1. If that read fails, the truncation
        // is already recorded, so plain false is enough; a bad marker still needs its own message.
        if (valid != 1 || !i64(ms))
            return valid != 1 ? fail(Malformed, QStringLiteral("archive holds a bad date marker"))
                              : false;
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        if (!dt.isValid())
            return fail(Malformed, QStringLiteral("archive holds a date out of range"));
        out = dt;
        return true;
    }
    case Type::List: {
        if (depth >= maxDepth)
            return fail(TooDeep,
                        QStringLiteral("archive nests deeper than %1 levels").arg(maxDepth));
        quint32 n;
        if (!u32(n))
            return false;
        // This must come before reserve(): a count of four billion in an archive of a few bytes is
        // refused here instead of asking for memory to match.
        if (qsizetype(n) > m_left) // every element takes at least its tag byte
            return truncated();
        QVariantList list;
        list.reserve(qsizetype(n));
        for (quint32 i = 0; i < n; ++i) {
            QVariant item;
            if (!value(item, depth + 1))
                return false;
            list.append(std::move(item));
        }
        out = std::move(list);
        return true;
    }
    case Type::Map: {
        if (depth >= maxDepth)
            return fail(TooDeep,
                        QStringLiteral("archive nests deeper than %1 levels").arg(maxDepth));
        quint32 n;
        if (!u32(n))
            return false;
        // With 12 bytes left at most 12 / 5 = 2 entries can follow, so a count of 3 is refused
        // before any key is read.
        if (qsizetype(n) > m_left / 5) // key length (4) + value tag (1) at least
            return truncated();
        QVariantMap map;
        QString previous;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            if (!string(key))
                return false;
            // Strictly ascending keys: one canonical form, and no silently merged duplicates.
            if (i > 0 && !(previous < key))
                return fail(Malformed,
                            QStringLiteral("archive holds map keys out of order or repeated"));
            QVariant item;
            if (!value(item, depth + 1))
                return false;
            map.insert(key, std::move(item));
            // Moved only after the insertion, which still needs the key.
            previous = std::move(key);
        }
        out = std::move(map);
        return true;
    }
    case Type::Point: {
        double x, y;
        if (!f64(x) || !f64(y))
            return false;
        out = QPointF(x, y);
        return true;
    }
    case Type::Size: {
        double w, h;
        if (!f64(w) || !f64(h))
            return false;
        out = QSizeF(w, h);
        return true;
    }
    case Type::Rect: {
        double x, y, w, h;
        if (!f64(x) || !f64(y) || !f64(w) || !f64(h))
            return false;
        out = QRectF(x, y, w, h);
        return true;
    }
    case Type::Image:
        return image(out);
    case Type::Color:
        return color(out);
    }
    return fail(Malformed, QStringLiteral("archive holds an unknown value tag %1").arg(tagByte));
}

} // namespace

QByteArray imagePng(const QImage &img)
{
    if (img.isNull())
        return {};
    // The resolution is changed on a copy, so the caller's image keeps its own.
    QImage normal = img;
    if (normal.dotsPerMeterX() != kImageDotsPerMeter ||
        normal.dotsPerMeterY() != kImageDotsPerMeter) {
        normal.setDotsPerMeterX(kImageDotsPerMeter);
        normal.setDotsPerMeterY(kImageDotsPerMeter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!normal.save(&buffer, "PNG")) {
        qCWarning(lcFoundation)
            << "archive: could not encode an image as PNG; writing a null image";
        // Empty bytes stand for a null image, so a failed encoding still leaves an archive that
        // can be read.
        return {};
    }
    return png;
}

Types allTypes()
{
    Types t;
    // Walks the bits 1, 2, 4 and so on up to Color, which must stay the highest flag; a type added
    // above it would be missed here and by the limit in typeOfTag().
    for (quint32 bit = 1; bit <= quint32(Type::Color); bit <<= 1)
        t |= Type(bit);
    return t;
}

Type typeOf(const QVariant &value)
{
    // Asks the writer itself, so the answer cannot differ from what encode() stores. It costs a
    // full encoding, and a list holding one unsupported item yields Type{}, not List.
    Writer w(true);
    w.value(value);
    if (!w.error.isEmpty() || w.out.isEmpty())
        return Type{};
    // No header was written to this writer, so the first byte is the root's tag.
    return typeOfTag(quint8(w.out.at(0)));
}

QByteArray encode(const QVariant &value)
{
    // Does not report failure: a value without a form is logged and stored as null. tryEncode() is
    // for callers that must not lose one.
    Writer w(false);
    w.out = header();
    w.value(value);
    return w.out;
}

Result<QByteArray> tryEncode(const QVariant &value)
{
    Writer w(true);
    w.out = header();
    w.value(value);
    // The error is known only after the whole value has been walked, and the bytes, which hold
    // nulls in place of what was refused, are then dropped.
    if (!w.error.isEmpty())
        return Error(w.error, UnsupportedValue);
    return w.out;
}

Result<QVariant> decode(const QByteArray &bytes, Types allowed)
{
    // The checks run from the least to the most specific, so the code tells foreign data from a
    // damaged archive: three bytes of anything are BadMagic, while the right four bytes with only
    // two more are Malformed.
    if (bytes.size() < 4 || std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return Error(QStringLiteral("not an archive"), BadMagic);
    if (bytes.size() < kHeaderSize)
        return Error(QStringLiteral("archive is truncated"), Malformed);
    const quint32 version = qFromBigEndian<quint32>(bytes.constData() + 4);
    if (version != currentVersion)
        return Error(QStringLiteral("unsupported archive version %1").arg(version),
                     UnsupportedVersion);

    Reader reader(bytes.constData() + kHeaderSize, bytes.size() - kHeaderSize, allowed);
    QVariant out;
    if (!reader.value(out, 0))
        return reader.error;
    if (reader.left() != 0)
        return Error(QStringLiteral("archive has %1 bytes after its value").arg(reader.left()),
                     Malformed);
    return out;
}

namespace {

// Walks one value without making it, handing each Data payload to `visit`.
class Skimmer
{
public:
    // Keeps a reference to the visitor, not a copy, so the object must not outlive the call that
    // passed it.
    Skimmer(const char *p, qsizetype left, const std::function<bool(QByteArrayView)> &visit)
        : m_p(p)
        , m_left(left)
        , m_visit(visit)
    {}
    qsizetype left() const { return m_left; }
    bool stopped = false;

    // Follows the sizes only. Text encoding, key order, booleans and image content are not
    // examined, so a true result does not mean that decode() would accept the same bytes.
    bool value(int depth)
    {
        quint8 tag;
        if (!take(1, &tag))
            return false;
        switch (typeOfTag(tag)) {
        case Type::Null:
            return true;
        case Type::Bool:
            return take(1);
        case Type::Integer:
        case Type::Double:
            return take(8);
        case Type::String:
        case Type::Image:
            return span(nullptr);
        case Type::Data: {
            QByteArrayView payload;
            if (!span(&payload))
                return false;
            // Stopping is not an error: value() still returns true, and the flag ends the loops of
            // the containers around it.
            if (!m_visit(payload))
                stopped = true;
            return true;
        }
        case Type::Date: {
            quint8 valid;
            return take(1, &valid) && (valid == 0 || take(8));
        }
        case Type::List:
        case Type::Map: {
            const bool map = typeOfTag(tag) == Type::Map;
            quint32 n;
            if (depth >= maxDepth || !count(n))
                return false;
            for (quint32 i = 0; i < n && !stopped; ++i) {
                // A map entry is a key followed by a value, and the key is a bare length and bytes
                // without a tag, so it is skipped as a span first.
                if ((map && !span(nullptr)) || !value(depth + 1))
                    return false;
            }
            return true;
        }
        case Type::Point:
        case Type::Size:
            return take(16);
        case Type::Rect:
            return take(32);
        case Type::Color: {
            quint8 spec;
            if (!take(1, &spec))
                return false;
            // Four floats take 16 bytes and the five of CMYK take 20.
            return spec == QColor::Invalid || take(spec == QColor::Cmyk ? 20 : 16);
        }
        }
        return false;
    }

private:
    bool take(qsizetype n, quint8 *first = nullptr)
    {
        if (n > m_left)
            return false;
        // The byte is copied before the pointer moves past it.
        if (first)
            *first = quint8(*m_p);
        m_p += n;
        m_left -= n;
        return true;
    }
    bool count(quint32 &n)
    {
        if (m_left < 4)
            return false;
        n = qFromBigEndian<quint32>(m_p);
        return take(4);
    }
    bool span(QByteArrayView *payload)
    {
        quint32 n;
        if (!count(n) || qsizetype(n) > m_left)
            return false;
        if (payload)
            *payload = QByteArrayView(m_p, qsizetype(n));
        return take(qsizetype(n));
    }

    const char *m_p;
    qsizetype m_left;
    const std::function<bool(QByteArrayView)> &m_visit;
};

} // namespace

bool forEachData(QByteArrayView bytes, const std::function<bool(QByteArrayView)> &visit)
{
    // The length is tested first, since both the comparison and the version read need the full
    // eight bytes.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0
        || qFromBigEndian<quint32>(bytes.data() + 4) != currentVersion)
        return false;
    Skimmer skim(bytes.data() + kHeaderSize, bytes.size() - kHeaderSize, visit);
    // After a stop the rest is unread, so leftover bytes count as a fault only when the walk ran
    // to its end. The visitor may already have received payloads when a later fault makes the
    // result false.
    return skim.value(0) && (skim.stopped || skim.left() == 0);
}

Result<QVariant> decodeAs(const QByteArray &bytes, Type root, Types allowed)
{
    Result<QVariant> r = decode(bytes, allowed);
    if (!r)
        return r;
    // The root's tag is the first byte after the header. The root type must also be in the allowed
    // set, or decode() refuses the archive before this test.
    if (typeOfTag(quint8(bytes.at(kHeaderSize))) != root) // decode() proved the tag is there
        return Error(QStringLiteral("archive root is not a %1").arg(typeName(root)),
                     TypeNotAllowed);
    return r;
}

Result<void> writeFile(const QString &path, const QVariant &value)
{
    // Encoded before the file is opened, so an unsupported value leaves whatever is at the path
    // untouched.
    Result<QByteArray> bytes = tryEncode(value);
    if (!bytes)
        return bytes.error();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()),
                     FileError);
    // QSaveFile writes to a temporary file and puts it in place on commit(). After a short write
    // commit() is not reached, and the earlier file stays as it was.
    if (file.write(*bytes) != bytes->size() || !file.commit())
        return Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()),
                     FileError);
    return {};
}

Result<QVariant> readFile(const QString &path, Types allowed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), FileError);
    const QByteArray bytes = file.readAll();
    // readAll() may return part of the content when reading fails. Without this check a disk error
    // would be reported as a truncated archive.
    if (file.error() != QFileDevice::NoError)
        return Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), FileError);
    return decode(bytes, allowed);
}

} // namespace Archive
