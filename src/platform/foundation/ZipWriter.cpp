// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ZipWriter.h"

#include "ThreadPool.h"

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kBufferSize = 1 << 20;
// A large entry is deflated in pieces of this size at once.
constexpr qsizetype kPiece = 1 << 20;

// One piece of an entry as a raw deflate stream of its own; all but the last end on a byte with
// an empty stored block and no final block, so that one after the other they are one stream.
struct Piece
{
    QByteArray deflated;
    uLong crc = 0;
    bool ok = false;
    QByteArray source; // of a piece deflated ahead, the bytes it was deflated from
};

Piece deflatePiece(const char *bytes, qsizetype length, int level, bool last)
{
    Piece piece;
    const auto *in = reinterpret_cast<const Bytef *>(bytes);
    piece.crc = crc32_z(0, in, z_size_t(length));
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return piece;
    piece.deflated.resize(qsizetype(deflateBound(&z, uLong(length))) + 16);
    z.next_in = const_cast<Bytef *>(in);
    z.avail_in = uInt(length);
    z.next_out = reinterpret_cast<Bytef *>(piece.deflated.data());
    z.avail_out = uInt(piece.deflated.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.ok = (last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_out > 0) && z.avail_in == 0;
    piece.deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return piece;
}

zip_fileinfo infoFor(const QDateTime &modified)
{
    zip_fileinfo info{};
    const QDateTime t = modified.isValid() ? modified.toLocalTime() : QDateTime::currentDateTime();
    info.tmz_date.tm_sec = uInt(t.time().second());
    info.tmz_date.tm_min = uInt(t.time().minute());
    info.tmz_date.tm_hour = uInt(t.time().hour());
    info.tmz_date.tm_mday = uInt(t.date().day());
    info.tmz_date.tm_mon = uInt(t.date().month() - 1);
    info.tmz_date.tm_year = uInt(t.date().year());
    return info;
}

} // namespace

struct ZipWriter::State
{
    QString target;
    QString temp;
    int level = 1;
    zipFile zip = nullptr;
    // Entries made here are dated when the writer was made: reading the clock and the time
    // zone for each of a package's thousands of entries cost more than writing a small one.
    zip_fileinfo now = infoFor(QDateTime::currentDateTime());
    bool failed = false;
    Error error;
};

ZipWriter::ZipWriter(const QString &path, int level)
    : d(std::make_unique<State>())
{
    d->target = path;
    d->level = std::clamp(level, 0, 9);
    const QFileInfo fi(path);
    d->temp = fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part")
            .arg(fi.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    d->zip = zipOpen64(QFile::encodeName(d->temp).constData(), APPEND_STATUS_CREATE);
    if (!d->zip) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot create %1").arg(path));
    }
}

ZipWriter::~ZipWriter()
{
    if (d->zip) {
        zipClose(d->zip, nullptr);
        d->zip = nullptr;
    }
    if (!d->temp.isEmpty())
        QFile::remove(d->temp);
}

bool ZipWriter::isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    // A drive letter ("C:") would be absolute on the other side.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    QString body = name;
    if (body.endsWith(QLatin1Char('/')))
        body.chop(1);
    const QStringList parts = body.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

Result<void> ZipWriter::addFolder(const QString &entryName)
{
    if (d->failed)
        return d->error;
    QString name = entryName;
    if (!name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    if (!isSafeEntryName(name))
        return Error(QStringLiteral("unsafe entry name %1").arg(entryName));
    zip_fileinfo info = d->now;
    info.external_fa = 0x10; // the folder attribute
    if (zipOpenNewFileInZip64(d->zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                              nullptr, 0, 0, 0)
            != ZIP_OK
        || zipCloseFileInZip(d->zip) != ZIP_OK) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot write %1 into %2").arg(name, d->target));
        return d->error;
    }
    return {};
}

void ZipWriter::setLevel(int level)
{
    d->level = std::clamp(level, 0, 9);
}

Result<void> ZipWriter::addFile(const QString &sourcePath, const QString &entryName)
{
    if (d->failed)
        return d->error;
    if (!isSafeEntryName(entryName) || entryName.endsWith(QLatin1Char('/')))
        return Error(QStringLiteral("unsafe entry name %1").arg(entryName));
    const QFileInfo fi(sourcePath);
    if (fi.isSymLink() || !fi.isFile())
        return Error(QStringLiteral("%1 is not a regular file").arg(sourcePath));
    QFile in(sourcePath);
    if (!in.open(QIODevice::ReadOnly))
        return Error(QStringLiteral("cannot read %1: %2").arg(sourcePath, in.errorString()));
    const qint64 size = in.size();
    const int zip64 = size >= 0xffffffffLL ? 1 : 0;
    zip_fileinfo info = infoFor(fi.lastModified());
    info.external_fa = 0100644u << 16; // a plain file, readable by all
    // Bit 11 of the general-purpose flags: the name is UTF-8.
    if (zipOpenNewFileInZip4_64(d->zip, entryName.toUtf8().constData(), &info, nullptr, 0,
                                nullptr, 0, nullptr, d->level == 0 ? 0 : Z_DEFLATED, d->level,
                                0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                (3 << 8) | 45 /* made on Unix */, 1 << 11, zip64)
        != ZIP_OK) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot write %1 into %2").arg(entryName, d->target));
        return d->error;
    }
    QByteArray buffer(int(std::min(kBufferSize, std::max<qint64>(size, 1))), Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            d->failed = true;
            d->error = Error(QStringLiteral("cannot read %1: %2").arg(sourcePath, in.errorString()));
            zipCloseFileInZip(d->zip);
            return d->error;
        }
        if (n == 0)
            break;
        if (zipWriteInFileInZip(d->zip, buffer.constData(), unsigned(n)) != ZIP_OK) {
            d->failed = true;
            d->error = Error(QStringLiteral("cannot write %1 (disk full?)").arg(d->target));
            zipCloseFileInZip(d->zip);
            return d->error;
        }
        total += n;
    }
    if (zipCloseFileInZip(d->zip) != ZIP_OK) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot write %1").arg(d->target));
        return d->error;
    }
    return {};
}

Result<void> ZipWriter::addData(const QByteArray &bytes, const QString &entryName)
{
    if (d->failed)
        return d->error;
    if (!isSafeEntryName(entryName) || entryName.endsWith(QLatin1Char('/')))
        return Error(QStringLiteral("unsafe entry name %1").arg(entryName));
    zip_fileinfo info = d->now;
    info.external_fa = 0100644u << 16; // a plain file, readable by all
    const int zip64 = bytes.size() >= 0xffffffffLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(d->zip, entryName.toUtf8().constData(), &info, nullptr, 0,
                                nullptr, 0, nullptr, d->level == 0 ? 0 : Z_DEFLATED, d->level,
                                0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                (3 << 8) | 45 /* made on Unix */, 1 << 11, zip64)
        != ZIP_OK) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot write %1 into %2").arg(entryName, d->target));
        return d->error;
    }
    for (qint64 at = 0; at < bytes.size(); at += kBufferSize) {
        const qint64 n = std::min(kBufferSize, bytes.size() - at);
        if (zipWriteInFileInZip(d->zip, bytes.constData() + at, unsigned(n)) != ZIP_OK) {
            d->failed = true;
            d->error = Error(QStringLiteral("cannot write %1 (disk full?)").arg(d->target));
            zipCloseFileInZip(d->zip);
            return d->error;
        }
    }
    if (zipCloseFileInZip(d->zip) != ZIP_OK) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot write %1").arg(d->target));
        return d->error;
    }
    return {};
}

struct ZipDeflateAhead::Pieces
{
    ThreadPool &pool;
    int level;
    struct Ahead
    {
        qsizetype from = 0, to = 0;
        std::future<Piece> piece;
    };
    std::vector<Ahead> started; // in the order of their bytes
    // Every piece not yet taken has ended: the pieces read the caller's bytes.
    void waitForAll()
    {
        for (Ahead &a : started)
            if (a.piece.valid())
                a.piece.wait();
    }
};

ZipDeflateAhead::ZipDeflateAhead(ThreadPool &pool, int level)
    : d(std::make_unique<Pieces>(Pieces{pool, std::clamp(level, 0, 9), {}}))
{
}

ZipDeflateAhead::~ZipDeflateAhead()
{
    d->waitForAll();
}

void ZipDeflateAhead::start(const char *data, qsizetype from, qsizetype to)
{
    if (d->level == 0 || (!d->started.empty() && from < d->started.back().to))
        return;
    for (qsizetype at = from; at < to; at += kPiece) {
        const qsizetype length = std::min(kPiece, to - at);
        // Deflated from a copy, which is kept: the entry takes the piece only where its bytes
        // are still the copy's.
        d->started.push_back({at, at + length, d->pool.startForResult([data, at, length, level = d->level] {
                                  QByteArray copy(data + at, length);
                                  Piece piece = deflatePiece(copy.constData(), length, level, false);
                                  piece.source = std::move(copy);
                                  return piece;
                              })});
    }
}

Result<void> ZipWriter::addData(const QByteArray &bytes, const QString &entryName, ThreadPool &pool,
                                ZipDeflateAhead *ahead)
{
    // However this returns, the pieces deflated ahead that are not taken have ended: they read
    // the caller's bytes.
    struct WaitForAhead
    {
        ZipDeflateAhead *ahead;
        ~WaitForAhead()
        {
            if (ahead)
                ahead->d->waitForAll();
        }
    } waitForAhead{ahead};
    if (d->level == 0 || bytes.size() <= kPiece)
        return addData(bytes, entryName);
    if (d->failed)
        return d->error;
    if (!isSafeEntryName(entryName) || entryName.endsWith(QLatin1Char('/')))
        return Error(QStringLiteral("unsafe entry name %1").arg(entryName));
    const int level = d->level;
    // The pieces in the order of their bytes: those deflated ahead that lie within the entry,
    // and the rest deflated here.
    struct Planned
    {
        qsizetype at = 0, length = 0;
        std::future<Piece> piece;
        bool ahead = false;
    };
    std::vector<Planned> pieces;
    std::vector<ZipDeflateAhead::Pieces::Ahead> noAhead;
    std::vector<ZipDeflateAhead::Pieces::Ahead> &early = ahead && ahead->d->level == level ? ahead->d->started : noAhead;
    size_t next = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        // Overlapped by a piece made here, or past the entry's end: not taken.
        while (next < early.size() && (early[next].from < at || early[next].to > bytes.size()))
            ++next;
        if (next < early.size() && early[next].from == at) {
            ZipDeflateAhead::Pieces::Ahead &a = early[next++];
            const qsizetype length = a.to - a.from;
            pieces.push_back({at, length, std::move(a.piece), true});
            at += length;
            continue;
        }
        qsizetype end = std::min(at + kPiece, bytes.size());
        if (next < early.size() && early[next].from < end)
            end = early[next].from;
        const qsizetype length = end - at;
        const bool last = end == bytes.size();
        pieces.push_back({at, length, pool.startForResult([&bytes, at, length, level, last] {
                              return deflatePiece(bytes.constData() + at, length, level, last);
                          }),
                          false});
        at = end;
    }
    // A stream ending on a piece deflated ahead ends with an empty final block.
    if (pieces.back().ahead)
        pieces.push_back({bytes.size(), 0, pool.startForResult([level] { return deflatePiece("", 0, level, true); }), false});
    zip_fileinfo info = d->now;
    info.external_fa = 0100644u << 16; // a plain file, readable by all
    const int zip64 = bytes.size() >= 0xffffffffLL ? 1 : 0;
    // Raw: the bytes written are the deflated stream; its size and CRC are given at the close.
    const bool opened = zipOpenNewFileInZip4_64(d->zip, entryName.toUtf8().constData(), &info, nullptr, 0, nullptr,
                                                0, nullptr, Z_DEFLATED, level, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                                Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 45 /* made on Unix */,
                                                1 << 11, zip64) == ZIP_OK;
    uLong crc = 0;
    bool written = opened;
    for (Planned &planned : pieces) {
        Piece piece = planned.piece.get(); // every piece waited for: they read `bytes`
        // A piece deflated ahead whose bytes changed since (or that failed) is deflated again.
        // Compared byte for byte: a CRC of the bytes now could match bytes that changed.
        if (planned.ahead) {
            const bool same = piece.ok && piece.source.size() == planned.length
                              && std::memcmp(piece.source.constData(), bytes.constData() + planned.at,
                                             size_t(planned.length)) == 0;
            piece.source = QByteArray();
            if (!same)
                piece = deflatePiece(bytes.constData() + planned.at, planned.length, level, false);
        }
        if (!written)
            continue;
        crc = crc32_combine(crc, piece.crc, z_off_t(planned.length));
        written = piece.ok && zipWriteInFileInZip(d->zip, piece.deflated.constData(), unsigned(piece.deflated.size())) == ZIP_OK;
    }
    if (!opened) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot write %1 into %2").arg(entryName, d->target));
        return d->error;
    }
    if (zipCloseFileInZipRaw64(d->zip, ZPOS64_T(bytes.size()), crc) != ZIP_OK || !written) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot write %1 (disk full?)").arg(d->target));
        return d->error;
    }
    return {};
}

QByteArray ZipWriter::gzip(const QByteArray &bytes, int level, ThreadPool &pool)
{
    std::vector<std::future<Piece>> pieces;
    for (qsizetype at = 0; at < bytes.size() || pieces.empty(); at += kPiece) {
        const qsizetype length = std::min(kPiece, bytes.size() - at);
        const bool last = at + length >= bytes.size();
        pieces.push_back(pool.startForResult([&bytes, at, length, level, last] {
            return deflatePiece(bytes.constData() + at, length, level, last);
        }));
    }
    // The header: deflate, no name, no time, made on Unix.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    uLong crc = 0;
    bool ok = true;
    qsizetype at = 0;
    for (std::future<Piece> &future : pieces) {
        const Piece piece = future.get(); // every piece waited for: they read `bytes`
        const qsizetype length = std::min(kPiece, bytes.size() - at);
        ok = ok && piece.ok;
        crc = crc32_combine(crc, piece.crc, z_off_t(length));
        out += piece.deflated;
        at += length;
    }
    if (!ok)
        return {};
    const quint32 size = quint32(bytes.size()); // the length modulo 2^32, as the format keeps it
    for (const quint32 v : {quint32(crc), size})
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((v >> shift) & 0xff));
    return out;
}

Result<void> ZipWriter::commit()
{
    if (d->failed)
        return d->error;
    if (!d->zip)
        return Error(QStringLiteral("%1 was already written").arg(d->target));
    const int closed = zipClose(d->zip, nullptr);
    d->zip = nullptr;
    if (closed != ZIP_OK) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot finish %1").arg(d->target));
        return d->error;
    }
    // rename() replaces the target in one step on the same file system.
    if (::rename(QFile::encodeName(d->temp).constData(), QFile::encodeName(d->target).constData())
        != 0) {
        d->failed = true;
        d->error = Error(QStringLiteral("cannot put %1 in place").arg(d->target));
        return d->error;
    }
    d->temp.clear();
    return {};
}

Result<void> ZipWriter::zipFolder(const QString &folder, const QString &zipPath, int level)
{
    const QDir root(folder);
    if (!root.exists())
        return Error(QStringLiteral("%1 does not exist").arg(folder));
    ZipWriter writer(zipPath, level);
    QStringList files;
    QStringList folders;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                | QDir::NoSymLinks | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink())
            continue;
        const QString rel = root.relativeFilePath(fi.filePath());
        if (fi.isDir())
            folders << rel;
        else if (fi.isFile())
            files << rel;
    }
    // A stable order: the same folder gives the same archive listing.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    for (const QString &rel : std::as_const(folders)) {
        // A folder that holds files is made by its files' paths on extraction.
        const QString prefix = rel + QLatin1Char('/');
        const bool holdsFiles = std::any_of(files.cbegin(), files.cend(), [&](const QString &f) {
            return f.startsWith(prefix);
        });
        if (holdsFiles)
            continue;
        if (auto r = writer.addFolder(rel); !r)
            return r;
    }
    for (const QString &rel : std::as_const(files)) {
        if (auto r = writer.addFile(root.filePath(rel), rel); !r)
            return r;
    }
    return writer.commit();
}
