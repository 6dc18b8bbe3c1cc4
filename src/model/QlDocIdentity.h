// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringConverter>

class QIODevice;

// Document identity and the MD5 digest helpers.
//
// A document file is known everywhere by its identity: 64 lower-case hex characters, the MD5 of
// the file's head followed by the MD5 of its last 8,192 bytes and 8,192 bytes from its middle
// (for files of at most 65,536 bytes the head digest twice). It does not change when the file is
// renamed or moved, and reads at most 77,824 bytes of any file. Older records and some peers keep
// only the first 32 characters (the short identity); identities compare on their common length.
// These values are compared between installations, so they must be exact.
// Plain functions; any thread may call them (a device is used by one thread at a time).
class QlDocIdentity final
{
public:
    QlDocIdentity() = delete;

    static constexpr qint64 HeadChunkSize = 4096;
    static constexpr qint64 HeadLimit = 0x10000;
    static constexpr qint64 SampleSize = 8192;

    // The identity of the file at `path`; a null QString when it cannot be opened for reading.
    static QString BookMd5FromPath(const QString &path);
    // The identity of a readable, seekable device, read from its current position onwards for
    // the head part; the device is left open.
    static QString BookMd5FromFileHandle(QIODevice &device);
    // Head digest: chunks of `chunkSize` bytes (0 means 4,096) are digested while the running
    // total including the chunk stays below `limit`; a read of no bytes ends it. With the
    // identity's 4,096 / 65,536 a file of 65,536 bytes or more contributes its first 61,440.
    static QString FileMD5HashCreateWithFileHandle(QIODevice &device, qint64 chunkSize,
                                                   qint64 limit);
    // As above on a file opened by path; a null QString for an empty path or an unreadable file.
    static QString FileMD5HashCreateWithPath(const QString &path, qint64 chunkSize, qint64 limit);

    // 32 lower-case hex characters: the MD5 of the bytes (the name media are stored under).
    static QString dataMD5(const QByteArray &data);
    // The raw 16-byte digest of bytes, or of a string's UTF-8 bytes.
    static QByteArray md5Data(const QByteArray &data);
    static QByteArray md5Data(const QString &text);
    // A string's bytes in an encoding (UTF-8, UTF-16, Latin-1 ...).
    static QByteArray dataWithStringEncoding(const QString &text,
                                             QStringConverter::Encoding encoding);

    // The older 32-character form of an identity (its first 32 characters; a shorter text as
    // it is), and the forms a stored record may carry: the identity and, for a 64-character
    // one, its 32-character form.
    static QString shortIdentity(const QString &identity) { return identity.left(32); }
    static QStringList identityForms(const QString &identity);

    // Whether two identities agree on their common length, which must be at least 32
    // characters; case-sensitive.
    static bool isEqualToMd5(const QString &identity, const QString &other);

    // Shape checks for values that arrive from other notebooks, backups and peers before they
    // name a file: a byte hash (media) is 32 lower-case hex characters, a document identity 32
    // or 64.
    static bool isByteHash(const QString &text);
    static bool isDocIdentity(const QString &text);
};
