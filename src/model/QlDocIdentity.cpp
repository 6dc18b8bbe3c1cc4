// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlDocIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QStringEncoder>

namespace {

QString hexOf(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex()); // lower-case, two digits per byte
}

// Reads exactly `size` bytes at `offset` unless the device ends first.
QByteArray readAt(QIODevice &device, qint64 offset, qint64 size)
{
    QByteArray out;
    // A failed seek gives an empty result, the same as a device with no data there.
    if (!device.seek(offset))
        return out;
    out.reserve(size);
    // A device may deliver less than was asked for, so reading goes on until the size is reached
    // or a read returns nothing, at the end or on an error. The result can therefore be short.
    while (out.size() < size) {
        const QByteArray part = device.read(size - out.size());
        if (part.isEmpty())
            break;
        out += part;
    }
    return out;
}

// Empty text passes, so the callers below check the length first.
bool isLowerHex(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

} // namespace

QString QlDocIdentity::BookMd5FromPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return BookMd5FromFileHandle(file);
}

// The head is read from the device's current position, so the device should stand at its start.
// The result has 64 characters, two MD5 values of 32 hex digits each.
QString QlDocIdentity::BookMd5FromFileHandle(QIODevice &device)
{
    const QString head = FileMD5HashCreateWithFileHandle(device, HeadChunkSize, HeadLimit);
    const qint64 length = device.size();
    // There is no separate sample for a short file; doubling the head keeps the length at 64.
    if (length <= HeadLimit)
        return head + head;
    // The tail comes first, then the middle, and the order is part of the identity. With a length
    // of 1000 and a sample size of 100 these would be bytes 900 to 999, then 450 to 549.
    QByteArray sample = readAt(device, length - SampleSize, SampleSize);
    sample += readAt(device, length / 2 - SampleSize / 2, SampleSize);
    return head + dataMD5(sample);
}

QString QlDocIdentity::FileMD5HashCreateWithFileHandle(QIODevice &device, qint64 chunkSize,
                                                       qint64 limit)
{
    if (chunkSize <= 0)
        chunkSize = HeadChunkSize;
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray chunk = device.read(chunkSize);
    // With chunks of 4 and a limit of 10, a 12-byte device has totals 4, 8 and 12, so only its
    // first 8 bytes are hashed; a 9-byte device is hashed whole.
    qint64 total = chunk.size();
    // A chunk counts only when the running total including it stays below the limit.
    while (total < limit) {
        // At the end of the device the total stops growing, so without this exit the loop would
        // never finish.
        if (chunk.isEmpty())
            break;
        md5.addData(chunk);
        chunk = device.read(chunkSize);
        total += chunk.size();
    }
    return hexOf(md5.result());
}

QString QlDocIdentity::FileMD5HashCreateWithPath(const QString &path, qint64 chunkSize,
                                                 qint64 limit)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return FileMD5HashCreateWithFileHandle(file, chunkSize, limit);
}

QString QlDocIdentity::dataMD5(const QByteArray &data)
{
    return hexOf(md5Data(data));
}

QByteArray QlDocIdentity::md5Data(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray QlDocIdentity::md5Data(const QString &text)
{
    return md5Data(text.toUtf8());
}

QByteArray QlDocIdentity::dataWithStringEncoding(const QString &text,
                                                 QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    // encode() returns a lazy object that refers to the encoder; the QByteArray return type
    // converts it while the encoder still exists.
    return encoder.encode(text);
}

bool QlDocIdentity::isEqualToMd5(const QString &identity, const QString &other)
{
    // Only the common length is compared, so a 32-character identity matches a 64-character one
    // that begins with it. Below 32 characters even identical texts count as different.
    const qsizetype n = std::min(identity.size(), other.size());
    if (n < 32)
        return false;
    return QStringView(identity).left(n) == QStringView(other).left(n);
}

bool QlDocIdentity::isByteHash(const QString &text)
{
    return text.size() == 32 && isLowerHex(text);
}

QStringList QlDocIdentity::identityForms(const QString &identity)
{
    // The long form comes first, then the short one. Text of any other length, even empty, is
    // returned alone, and its characters are not checked.
    if (identity.size() == 64)
        return {identity, shortIdentity(identity)};
    return {identity};
}

bool QlDocIdentity::isDocIdentity(const QString &text)
{
    return (text.size() == 32 || text.size() == 64) && isLowerHex(text);
}
