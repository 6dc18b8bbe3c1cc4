// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BookInfo.h"

#include <engine/epub/EPubApi.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/runtime/QzOs.h>
#include <media/VideoPlayer.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/ArchiveExtract.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <cstring>
#include <memory>

// Reads covers, titles and authors out of document files, with read() choosing the way by
// extension. An EPUB is unpacked into the book cache and asked for its texts, a PDF has its first
// page rendered, and other files go through mediaCover, which may fetch a picture over the
// network. Failures come back as an empty map, an empty string or a null image, so callers test
// the result. fetchImage holds its caller in a local event loop until the transfer ends, which is
// why this work belongs off the main thread.
Q_LOGGING_CATEGORY(lcBookInfo, "rootwindow.bookinfo")

namespace BookInfo {

namespace {

// Hands the engine the password the user gave for this file, once; never asks anyone.
class KnownPassword final : public PasswordUI
{
public:
    explicit KnownPassword(QString password) : m_password(std::move(password)) {}
    // Answers one request only, so an engine that asks again after a wrong password is not handed
    // the same one twice. A null password means none is known and gives null at once; an empty but
    // non-null one is still handed over.
    qz_wchar *GetPassword(const qz_wchar *, uint8_t *, uint8_t *, bool *) override
    {
        if (m_password.isNull() || m_given)
            return nullptr;
        m_given = true;
        const qsizetype n = m_password.size();
        // One unit more than the text holds the terminating zero, so "abc" takes four. The buffer
        // passes to the engine and is not freed here.
        auto *copy = static_cast<qz_wchar *>(qz_malloc(int((n + 1) * sizeof(qz_wchar))));
        if (!copy)
            return nullptr;
        // n counts UTF-16 units, not characters, so a character that needs a surrogate pair is
        // copied whole.
        std::memcpy(copy, m_password.utf16(), size_t(n) * sizeof(qz_wchar));
        copy[n] = 0;
        return copy;
    }

private:
    QString m_password;
    bool m_given = false;
};

// A null pointer gives a null string, not an empty one; pdfCover relies on the difference.
QString fromQz(const qz_wchar *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// Accepts 32 or 64 lower-case hexadecimal digits; 40 digits or a capital "A" fail. This keeps
// separators and wildcards out of the folder names and patterns built from an identity.
bool isIdentity(const QString &md5)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}([0-9a-f]{32})?$"));
    return shape.match(md5).hasMatch();
}

} // namespace

// Without "docdir" the "file" value is returned as it stands. An absolute "file" also wins over
// "docdir", because QDir::filePath returns absolute names unchanged.
QString fullPath(const QVariantMap &entry)
{
    const QString dir = entry.value(QStringLiteral("docdir")).toString();
    const QString file = entry.value(QStringLiteral("file")).toString();
    return dir.isEmpty() ? file : QDir(dir).filePath(file);
}

// Only works out the name and does not look whether the folder exists. A path such as "books/" has
// no file name and gives an empty string.
QString epubUnpackFolder(const QString &md5, const QString &path)
{
    const QString root = ArchiveExtract::epubCacheRoot();
    if (root.isEmpty() || !isIdentity(md5) || QFileInfo(path).fileName().isEmpty())
        return {};
    return QDir(root).filePath(ArchiveExtract::epubCacheFolderName(md5, path));
}

void removeEpubUnpacked(const QString &md5)
{
    const QString root = ArchiveExtract::epubCacheRoot();
    if (root.isEmpty() || !isIdentity(md5))
        return;
    // An identity is hexadecimal only: the pattern names nothing but this document's copies.
    const QFileInfoList copies = QDir(root).entryInfoList({md5 + QStringLiteral("_*")},
                                                          QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // The QDir::Dirs filter lists links to folders too; they are passed over, so the removal is
    // not applied to a link.
    for (const QFileInfo &copy : copies)
        if (!copy.isSymLink())
            AppFolders::removeInside(copy.absoluteFilePath());
}

// A non-empty result carries the entry's md5, so the receiver can tell which document it
// describes. PDF and media results hold a picture under "image", while an EPUB result holds an
// address under "cover".
QVariantMap read(const QVariantMap &entry, const QString &tempPath, const QString &password)
{
    const QString path = fullPath(entry);
    const QString md5 = entry.value(QStringLiteral("md5")).toString();
    const QString suffix = QFileInfo(path).suffix().toLower();
    qCDebug(lcBookInfo) << "file:" << entry.value(QStringLiteral("file")).toString();
    if (suffix == QLatin1String("epub")) {
        if (!isIdentity(md5))
            return {};
        // Unpacked once into the book cache, which the reader's open then reuses.
        const Result<QString> folder = ArchiveExtract::unpackEpub(path, md5);
        if (!folder) {
            qCInfo(lcBookInfo) << folder.error().message;
            return {};
        }
        QVariantMap info = epubInfo(*folder);
        // An empty map means the EPUB could not be opened; adding the md5 to it would make the
        // failure look like a result.
        if (!info.isEmpty())
            info.insert(QStringLiteral("md5"), md5);
        return info;
    }
    if (suffix == QLatin1String("pdf")) {
        QString author;
        const QImage image = pdfCover(path, password, &author);
        if (image.isNull())
            return {};
        return {{QStringLiteral("md5"), md5},
                {QStringLiteral("image"), image},
                {QStringLiteral("title"), QString()},
                {QStringLiteral("author"), author}};
    }
    const QImage image = mediaCover(path);
    if (image.isNull())
        return {};
    return {{QStringLiteral("md5"), md5},
            {QStringLiteral("image"), image},
            {QStringLiteral("title"), QString()}};
}

QImage pdfCover(const QString &path, const QString &password, QString *author)
{
    // Declared before the engine so that it is destroyed after it, since the engine is given its
    // address.
    KnownPassword known(password);
    std::unique_ptr<PdfEngine> engine(
        PdfEngine::CreateFromFileName(reinterpret_cast<const qz_wchar *>(path.utf16()), &known));
    if (!engine || engine->PageCount() < 1)
        return {};
    // The remainder of a negative number is negative in C++, so 360 is added before the second
    // remainder: -90 becomes 270, and 450 becomes 90.
    const int angle = ((engine->PageRotation(1) % 360) + 360) % 360;
    const QlRect<double> box = engine->PageMediabox(1);
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones, before the division below.
    if (!(box.dx > 0) || !(box.dy > 0))
        return {};
    const bool upright = angle == 0 || angle == 180;
    const double shownWidth = upright ? box.dx : box.dy;
    const double shownHeight = upright ? box.dy : box.dx;
    // An upright page of 595 by 842 gives int(842 / 595 * 464) = 656 rows; turned by 90 degrees it
    // gives 327. The lower limit of 1 keeps an extremely wide page from getting no rows at all.
    const int height = std::max(1, int(shownHeight / shownWidth * kCoverWidth));
    // The engine turns the page as the document asks; the zoom makes its shown width 464.
    const double zoom = kCoverWidth / shownWidth;
    int w = 0, h = 0;
    // The engine decides the pixel size, and the buffer must be allocated to match before
    // RenderInto fills it.
    if (!engine->RenderSize(1, zoom, 0, nullptr, &w, &h) || w <= 0 || h <= 0)
        return {};
    QImage page(w, h, QImage::Format_RGB32);
    if (page.isNull()
        || !engine->RenderInto(page.bits(), w, h, int(page.bytesPerLine()), 1, zoom, 0, nullptr,
                               Target_View, nullptr, true))
        return {};
    QImage cover = page;
    // The engine's rounding may differ from the size worked out above; the page is then scaled so
    // that the cover is exactly 464 wide.
    if (w != kCoverWidth || h != height) {
        cover = QImage(kCoverWidth, height, QImage::Format_RGB32);
        cover.fill(Qt::white);
        QPainter painter(&cover);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, kCoverWidth, height), page);
    }
    if (author) {
        // The text is owned here and must be released with qz_free, not delete.
        std::unique_ptr<qz_wchar, void (*)(void *)> text(engine->GetProperty("Author"), qz_free);
        *author = fromQz(text.get());
        // A PDF without an author reports an empty string rather than a null one. On the earlier
        // failure returns *author is left untouched.
        if (author->isNull())
            *author = QStringLiteral("");
    }
    return cover;
}

QVariantMap epubInfo(const QString &folder)
{
    EPUB_HANDLE reader = EPUB_Create(QFile::encodeName(folder).constData());
    if (!reader)
        return {};
    // The texts are copied into QStrings before EPUB_Destroy, and the reader's pointers are not
    // used after it.
    const QString title = QString::fromUtf8(EPUB_GetTitle(reader));
    const QString author = QString::fromUtf8(EPUB_GetAuthor(reader));
    QString cover = fromQz(EPUB_GetCoverUrl(reader));
    // A book that names no cover falls back to the address of its first page.
    if (cover.isEmpty())
        cover = fromQz(EPUB_GetPageUrl(reader, 0));
    EPUB_Destroy(reader);
    // Percent-decoded as UTF-8; an address that does not decode is dropped.
    const QByteArray decoded = QByteArray::fromPercentEncoding(cover.toUtf8());
    // Invalid UTF-8 turns into the replacement character, which the next test looks for: "%C3%A9"
    // decodes to one letter, while a lone "%E9" drops the whole address.
    QString coverText = QString::fromUtf8(decoded);
    if (coverText.contains(QChar::ReplacementCharacter))
        coverText = QString();
    return {{QStringLiteral("title"), title},
            {QStringLiteral("author"), author},
            {QStringLiteral("cover"), coverText}};
}

QImage mediaCover(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("cvvlink"), Qt::CaseInsensitive) == 0) {
        QFile file(path);
        // A link file above 1 MiB is refused before it is read into memory.
        if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
            return {};
        // Malformed JSON yields an empty object, so it ends at the empty address test below like a
        // link without a thumbnail.
        const QJsonObject link = QJsonDocument::fromJson(file.readAll()).object();
        const QString address = link.value(QStringLiteral("thumbnail")).toString();
        if (address.isEmpty())
            return {};
        return fetchImage(QUrl(address));
    }
    const QImage frame = QlVideoExcerpt::frameAtTime(path, 1.0);
    qCDebug(lcBookInfo) << "frame of" << QFileInfo(path).fileName() << frame.size();
    // A sound has no frame: its cell shows what its player shows.
    return frame.isNull() ? media::VideoPlayer::soundDocumentPicture(path) : frame;
}

QImage fetchImage(const QUrl &url, int timeoutMs, qint64 maxBytes)
{
    const auto webAddress = [](const QUrl &u) {
        const QString scheme = u.scheme().toLower();
        return u.isValid() && !u.host().isEmpty()
               && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    };
    if (!webAddress(url))
        return {};
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // With this policy each redirect waits for redirectAllowed(), so the handler below can apply
    // the same address test to every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QByteArray bytes;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &to) {
        if (webAddress(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        bytes += reply->readAll();
        // Counted as the data arrives, so the cap does not depend on a length the server
        // announces.
        if (bytes.size() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // abort() also makes the reply finish, so a refused redirect, an oversized answer and the
    // time-out all leave the loop this way.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer time-out covers stalls; this one the whole exchange.
    QTimer::singleShot(timeoutMs, &loop, [reply] { reply->abort(); });
    // The timer has the loop as its context, so it ends with this function and cannot reach the
    // deleted reply.
    loop.exec();
    // Picks up what no readyRead handler has taken; the size is therefore tested once more.
    bytes += reply->readAll();
    const bool ok = reply->error() == QNetworkReply::NoError && !tooLarge
                    && bytes.size() <= maxBytes;
    delete reply;
    if (!ok)
        return {};
    QImage image;
    image.loadFromData(bytes);
    return image;
}

QImage halfSize(const QImage &image)
{
    if (image.isNull())
        return {};
    // Clearing the lowest bit rounds down to even: 464 gives 232, and 330 gives 165, then 164. A
    // side under 4 pixels ends at 0 and yields a null image.
    const int w = (image.width() / 2) & ~1;
    const int h = (image.height() / 2) & ~1;
    if (w <= 0 || h <= 0)
        return {};
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and translucent pictures would blend with them.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, w, h), image);
    painter.end();
    return out;
}

} // namespace BookInfo
