// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonPackage.h"

#include <app/AddonPackageCheck.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/PublicKeys.h>
#include <platform/foundation/UserDefaults.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace addons {

namespace {

// Reads an add-on's folder for three purposes: naming its scripts by a digest, checking its
// signature, and unpacking a package into a staging folder. The digest runs digestInput through
// gzipOf and md5Hex and covers scripts alone, while verifyFolder rebuilds signedMessage from every
// file but the signature and tries the trusted keys until one fits. Nothing is kept between calls;
// the trusted keys and the round count live in the UserDefaults that callers pass. The cap here is
// 64 MiB for a single script, tested before its bytes are read.
constexpr qint64 kMaxScriptBytes = qint64(64) << 20;

// Packs the whole input with one deflate call, which works because the buffer is sized by
// deflateBound beforehand. Window bits of 15 + 16 ask zlib for a gzip header and trailer rather
// than its own wrapper.
QByteArray gzipOf(const QByteArray &input)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(int(deflateBound(&stream, uLong(input.size())) + 32));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const qsizetype written = out.size() - qsizetype(stream.avail_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return {};
    out.resize(written);
    return out;
}

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace

QVariantMap readManifest(const QString &folder)
{
    QFile file(folder + QStringLiteral("/cvaddon.json"));
    if (file.size() > (1 << 20) || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

QByteArray digestInput(const QString &folder)
{
    const QString root = QDir(folder).absolutePath();
    QStringList relative;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        relative << it.filePath().mid(root.size() + 1);
    }
    // The iterator's order depends on the file system; sorting makes the digest the same wherever
    // the folder lies.
    std::sort(relative.begin(), relative.end(),
              [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    QByteArray buffer;
    for (const QString &rel : relative) {
        // Only the last name is tested for a dot: "lib/.x.js" is skipped, ".lib/x.js" is not.
        const QString name = rel.section(QLatin1Char('/'), -1);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QFileInfo info(root + QLatin1Char('/') + rel);
        if (info.isSymLink() || !info.isFile() || info.suffix().toLower() != QLatin1String("js"))
            continue;
        QFile file(info.filePath());
        if (info.size() > kMaxScriptBytes || !file.open(QIODevice::ReadOnly))
            continue;
        buffer += file.readAll();
    }
    return buffer;
}

QString encyptedKeyForExtension(const QString &folder, int rounds)
{
    QByteArray input = digestInput(folder);
    if (!input.isEmpty() && !input.startsWith("\x1f\x8b"))
        input = gzipOf(input);
    QByteArray hex = md5Hex(input);
    // Each round hashes the hexadecimal text, not the raw 16 bytes. With the default of 3 rounds
    // the result is the fourth MD5 in a row.
    for (int i = 0; i < rounds; ++i)
        hex = md5Hex(hex);
    return QString::fromLatin1(hex);
}

int digestRounds(UserDefaults *defaults)
{
    const QString key = QStringLiteral("quillon_addon_digestrounds");
    if (!defaults || defaults->objectForKey(key).isNull())
        return 3;
    // Out-of-range settings are pulled in: 5000 becomes 1000, and -4 becomes 0, which leaves the
    // single first MD5.
    return std::clamp(int(defaults->integerForKey(key)), 0, 1000);
}

Result<QByteArray> signedMessage(const QString &folder)
{
    const QString root = QDir(folder).absolutePath();
    QStringList relative;
    // System entries are listed too, so that sockets, devices and broken links turn up here and
    // are refused instead of being passed over.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = it.filePath().mid(root.size() + 1);
        // The link test comes first because isDir() and isFile() answer for a link's target.
        if (info.isSymLink() || (!info.isFile() && !info.isDir()))
            return Error(QStringLiteral("the folder holds a link or a special file: %1").arg(rel));
        if (info.isDir())
            continue;
        // Only the file at the top matches, so a "sub/cvaddon.sig" is signed like any other.
        if (rel == QLatin1String(kSignatureFile))
            continue; // the one file the signature cannot cover
        // Line breaks separate the fields of the message, so a name with one could make two
        // different folders yield the same bytes.
        if (rel.contains(QLatin1Char('\n')))
            return Error(QStringLiteral("a file name holds a line break"));
        relative << rel;
    }
    // Code-point order: that of the UTF-8 bytes (UTF-16 units would put characters beyond
    // U+FFFF before U+E000…U+FFFF).
    std::sort(relative.begin(), relative.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QByteArray message = QByteArrayLiteral("CVADDON2\n");
    for (const QString &rel : std::as_const(relative)) {
        QFile file(root + QLatin1Char('/') + rel);
        if (!file.open(QIODevice::ReadOnly))
            return Error(QStringLiteral("a file cannot be read: %1").arg(rel));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return Error(QStringLiteral("a file cannot be read: %1").arg(rel));
        // A 12-byte main.js adds "main.js\n12\n", then 64 hexadecimal digits and a last "\n".
        message += rel.toUtf8() + '\n' + QByteArray::number(file.size()) + '\n' + hash.result().toHex() + '\n';
    }
    return message;
}

// Goes from cheap checks to dear ones: manifest, signature file and keys are settled before
// signedMessage hashes the whole folder. The manifest's id only needs to be text here;
// isCertifiedAddon compares it with the folder's name, which a staging folder with a random name
// could not meet.
Verification verifyFolder(const QString &folder, const QStringList &keys)
{
    const QVariantMap manifest = readManifest(folder);
    const QVariant id = manifest.value(QStringLiteral("addonid"));
    if (id.typeId() != QMetaType::QString)
        return {false, QStringLiteral("the manifest names no add-on")};
    QFile sigFile(folder + QLatin1Char('/') + QLatin1String(kSignatureFile));
    if (!sigFile.exists())
        return {false, QStringLiteral("not signed")};
    if (sigFile.size() > 4096 || !sigFile.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("the signature cannot be read")};
    QByteArray signature = sigFile.readAll();
    // Exactly 64 bytes are taken as the raw signature; anything else is tried as base64, where 64
    // bytes make 88 characters and a trailing line break is trimmed.
    if (signature.size() != 64)
        signature = QByteArray::fromBase64(signature.trimmed());
    if (signature.size() != 64)
        return {false, QStringLiteral("the signature is malformed")};
    if (keys.isEmpty())
        return {false, QStringLiteral("no trusted key is set")};
    const Result<QByteArray> message = signedMessage(folder);
    if (!message.ok())
        return {false, message.error().message};
    for (const QString &text : keys) {
        const QByteArray key = PublicKeys::ed25519Key(text);
        if (!key.isEmpty() && PublicKeys::ed25519Verifies(key, *message, signature))
            return {true, {}};
    }
    // A changed file, a signature of another key or one over the older form that covered only
    // the scripts: the user sees the same words for all of them.
    return {false, QString::fromLatin1(kSignatureMismatch)};
}

QString keyFingerprint(const QString &text)
{
    // Hashing the decoded key gives its PEM and base64 forms the same fingerprint.
    const QByteArray key = PublicKeys::ed25519Key(text);
    if (key.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

void setTrustedKeys(UserDefaults *defaults, const QStringList &keys)
{
    if (!defaults)
        return;
    QStringList unique;
    for (const QString &k : keys)
        if (!k.trimmed().isEmpty() && !unique.contains(k.trimmed()))
            unique << k.trimmed();
    defaults->setObjectForKey(unique, AddonPackageCheck::TrustedKeysKey);
    defaults->synchronize();
}

QStringList trustedKeys(UserDefaults *defaults)
{
    if (!defaults)
        return {};
    QStringList keys;
    for (const QVariant &v : defaults->arrayForKey(AddonPackageCheck::TrustedKeysKey))
        if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
            keys << v.toString();
    return keys;
}

Result<void> extractPackage(const QString &package, const QString &staging)
{
    // A failure below deletes the staging folder with all it holds, so one that was there before
    // must not be accepted.
    if (QFileInfo::exists(staging))
        return Error(QStringLiteral("the staging folder exists already"));
    ArchiveExtract::ExtractionLimits limits;
    limits.totalBytes = qint64(512) << 20;
    limits.maxEntries = 20000;
    const auto result = ArchiveExtract::extractArchive(package, staging, limits);
    if (!result.ok()) {
        QDir(staging).removeRecursively();
        return result.error();
    }
    // Extraction can succeed and still report refused entries; what was unpacked by then is
    // removed as well.
    if (!result->refused.isEmpty()) {
        QDir(staging).removeRecursively();
        return Error(QStringLiteral("the package holds entries outside its folder: %1")
                         .arg(result->refused.join(QStringLiteral(", "))));
    }
    return {};
}

} // namespace addons
