// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonKit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace addonkit {

// Builds add-on fixtures on disk for tests by driving external tools: `openssl` for keys and
// signatures, `python3` for zip archives. The usual order is key, files, signature, then zip,
// because a signature covers the folder's contents at the moment of signing and later edits are
// not in it. Both signing forms walk the folder, build a text message and hand it to one helper
// that writes `cvaddon.sig`. Zipping a folder reads its files into a map and passes that map to
// the entry writer.
bool run(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    if (!input.isEmpty())
        p.write(input);
    // A child that reads its input to the end, as `json.load(sys.stdin)` does, finishes only once
    // this channel closes.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Key makeKey(const QString &folder, const QString &name)
{
    Key key;
    key.privatePem = folder + QLatin1Char('/') + name + QStringLiteral(".pem");
    run(QStringLiteral("openssl"),
        {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
         QStringLiteral("-out"), key.privatePem});
    // `run` reports only success, so this process is driven directly to capture the public key
    // from its output.
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("pkey"), QStringLiteral("-in"), key.privatePem, QStringLiteral("-pubout")});
    p.waitForFinished(30000);
    key.publicPem = QString::fromLatin1(p.readAllStandardOutput());
    return key;
}

void writeFiles(const QString &folder, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        // Opening a file does not create its parents, so "lib/a.js" needs "lib" made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(it.value());
    }
}

QByteArray manifest(const QString &addonid, const QString &version, const QString &title,
                    const QString &author)
{
    QJsonObject o{{QStringLiteral("addonid"), addonid},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("title"), title.isEmpty() ? addonid : title},
                  {QStringLiteral("author"), author}};
    return QJsonDocument(o).toJson();
}

namespace {

// Leaves the signature of `message` in the folder's `cvaddon.sig`. The message file goes beside
// the private key, so it does not become an extra file in the add-on.
void signMessage(const QString &folder, const Key &key, const QByteArray &message)
{
    const QString msgPath = QFileInfo(key.privatePem).path() + QStringLiteral("/message.bin");
    QFile m(msgPath);
    m.open(QIODevice::WriteOnly | QIODevice::Truncate);
    m.write(message);
    // Closing flushes the buffered bytes before `openssl` opens the same path.
    m.close();
    // A failed signing then leaves no earlier signature behind.
    QFile::remove(folder + QStringLiteral("/cvaddon.sig"));
    run(QStringLiteral("openssl"),
        {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), key.privatePem,
         QStringLiteral("-rawin"), QStringLiteral("-in"), msgPath, QStringLiteral("-out"),
         folder + QStringLiteral("/cvaddon.sig")});
}

} // namespace

void sign(const QString &folder, const Key &key, const QString &, const QString &)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Pass `folder` without a trailing slash: for "/t/alpha", `mid(9)` turns
        // "/t/alpha/lib/a.js" into "lib/a.js".
        const QString rel = it.next().mid(folder.size() + 1);
        // Only the signature at the root is left out; "sub/cvaddon.sig" is covered like other
        // files.
        if (rel != QLatin1String("cvaddon.sig"))
            files << rel;
    }
    // UTF-8 bytes sort in code-point order, while QString compares UTF-16 units: U+1F600 (first
    // unit D83D) would come before U+FF21, though its code point is higher.
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QByteArray message = "CVADDON2\n";
    for (const QString &rel : files) {
        QFile f(folder + QLatin1Char('/') + rel);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        // A two-byte "main.js" adds "main.js", "2" and 64 hex digits, each on its own line.
        message += rel.toUtf8() + '\n' + QByteArray::number(bytes.size()) + '\n' +
                   QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
    }
    signMessage(folder, key, message);
}

void signScriptsOnly(const QString &folder, const Key &key, const QString &addonid, const QString &version)
{
    QStringList scripts;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = it.next().mid(folder.size() + 1);
        // Only the file's own name is tested for the dot, so ".lib/a.js" counts and "lib/.a.js"
        // does not; "A.JS" counts too.
        if (!rel.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')) &&
            rel.toLower().endsWith(QLatin1String(".js")))
            scripts << rel;
    }
    // The bytes are joined in this order, so it decides the digest.
    std::sort(scripts.begin(), scripts.end());
    QByteArray bytes;
    for (const QString &rel : scripts) {
        QFile f(folder + QLatin1Char('/') + rel);
        f.open(QIODevice::ReadOnly);
        bytes += f.readAll();
    }
    signMessage(folder, key,
                "CVADDON1\n" + addonid.toUtf8() + '\n' + version.toUtf8() + '\n' +
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

namespace {

// Reads a JSON object of names and contents from standard input. For "link:NAME" the
// five-character prefix is cut, and the Unix mode in the upper 16 attribute bits marks the entry
// as a symbolic link.
const char kZipper[] = R"PY(
import sys, zipfile, json
spec = json.load(sys.stdin)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, data in spec.items():
        if name.startswith("link:"):
            info = zipfile.ZipInfo(name[5:])
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            z.writestr(info, data)
        else:
            z.writestr(name, data.encode("latin-1"))
)PY";

} // namespace

void zipEntries(const QString &zipPath, const QMap<QString, QByteArray> &entries)
{
    QJsonObject spec;
    // Latin-1 maps each byte to the code point of equal value, so 0xFF travels through JSON as
    // U+00FF and the script encodes it back to 0xFF.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        spec.insert(it.key(), QString::fromLatin1(it.value()));
    QFile::remove(zipPath);
    run(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kZipper), zipPath},
        QJsonDocument(spec).toJson());
}

void zipFolder(const QString &folder, const QString &zipPath)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Nothing is filtered, so hidden files and the signature are packed too.
        entries.insert(path.mid(folder.size() + 1), f.readAll());
    }
    zipEntries(zipPath, entries);
}

} // namespace addonkit
