// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentCheck.h"

#include "AppLog.h"
#include "DocumentImport.h"
#include "PackageOpener.h"

#include <engine/core/EngineCallbacks.h>
#include <engine/epub/EPubApi.h>
#include <engine/fitz/PdfEngine.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/ArchiveExtract.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace DocumentCheck {

namespace {

QString refusalText(const char *text)
{
    return QCoreApplication::translate("DocumentCheck", text);
}

// Gives up at the password prompt and remembers that it was asked: a document that asks for
// a password was read far enough to be a real one.
class NoticingPasswordUI final : public PasswordUI
{
public:
    qz_wchar *GetPassword(const qz_wchar *, uint8_t *, uint8_t *, bool *) override
    {
        asked = true;
        return nullptr;
    }
    bool asked = false;
};

Result<void> checkPdf(const QString &path)
{
    NoticingPasswordUI password;
    std::unique_ptr<PdfEngine> engine(PdfEngine::CreateFromFileName(
        reinterpret_cast<const qz_wchar *>(path.utf16()), &password));
    // Repair can make a document of a damaged file whose pages are gone: the first page must
    // load too.
    if (engine ? engine->BenchLoadPage(1) : password.asked)
        return {};
    return Error(refusalText("The file is damaged or is not a PDF document."), 1);
}

struct EpubCloser
{
    void operator()(EPubReader *reader) const { EPUB_Destroy(reader); }
};

Result<void> checkEpub(const QString &path)
{
    const Result<void> notABook = Error(refusalText("The file is damaged or is not an EPUB book."), 1);
    const QString temporary = AppFolders::processTemporaryFolder();
    if (temporary.isEmpty())
        return Error(refusalText("There is no room to unpack the book."), 2);
    QTemporaryDir unpacked(temporary + QStringLiteral("/book-XXXXXX"));
    if (!unpacked.isValid())
        return Error(refusalText("There is no room to unpack the book."), 2);
    // Unpacked as the reader unpacks it, so a book the reader would refuse or show blank never
    // joins the library.
    const ArchiveExtract::ExtractionLimits limits = ArchiveExtract::epubLimits();
    Result<PackageOpener::Extraction> extracted =
        PackageOpener::extractArchive(path, unpacked.path(), limits);
    if (!extracted) {
        qCInfo(lcApp) << extracted.error().message;
        switch (extracted.error().code) {
        case 5:
            return Error(refusalText("It holds more files than a book holds (over %L1).")
                             .arg(limits.maxEntries),
                         3);
        case 4:
            return Error(refusalText("It unpacks to far more than its size, which only a damaged "
                                     "or hostile file does."),
                         3);
        default:
            return notABook;
        }
    }
    if (!extracted->refused.isEmpty())
        return Error(refusalText("It holds an entry that is a link or lies outside the book "
                                 "(“%1”), which only a damaged or hostile file does.")
                         .arg(extracted->refused.first().left(200)),
                     4);
    std::unique_ptr<EPubReader, EpubCloser> reader(
        EPUB_Create(QFile::encodeName(unpacked.path()).constData()));
    if (!reader || EPUB_GetPageCount(reader.get()) <= 0)
        return notABook;
    for (int i = 0; i < EPUB_GetPageCount(reader.get()); ++i) {
        QString page = QString::fromUtf16(EPUB_GetPageUrl(reader.get(), i));
        page = page.left(page.indexOf(QLatin1Char('#')) < 0 ? page.size() : page.indexOf(QLatin1Char('#')));
        QFile file(page);
        if (!file.open(QIODevice::ReadOnly))
            continue; // a missing page shows as such; the rest of the book reads
        const QByteArray text = file.read(qint64(16) << 20);
        if (EPUB_NestsTooDeep(text.constData(), size_t(text.size())))
            return Error(refusalText("Its page “%1” nests its elements too deeply to be shown.")
                             .arg(QDir(unpacked.path()).relativeFilePath(page)),
                         5);
    }
    return {};
}

Result<void> checkMedia(const QString &path)
{
    if (QlVideoExcerpt::mediaDurationSeconds(path))
        return {};
    return Error(refusalText("The file is damaged or holds no playable sound or video."), 1);
}

// A link to an online video: a small JSON object whose "url" is a web page. Its player loads
// nothing else, so a link without one would join the library as a document that never plays.
Result<void> checkVideoLink(const QString &path)
{
    const Result<void> notALink = Error(refusalText("The file is not a link to an online video."), 1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return notALink;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    if (!json.isObject())
        return notALink;
    const QUrl url(json.object().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return notALink;
    return {};
}

} // namespace

Result<void> check(const QString &path)
{
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    if (!DocumentImport::isExtSupported(ext)) {
        return Error(ext.isEmpty()
                         ? refusalText("Files without a kind (no name extension) cannot be added.")
                         : refusalText("Files of this kind (.%1) cannot be added to the library.").arg(ext),
                     1);
    }
    if (!info.isFile() || !info.isReadable())
        return Error(refusalText("The file cannot be read."), 2);
    if (info.size() == 0)
        return Error(refusalText("The file is empty."), 3);
    if (ext == QLatin1String("pdf"))
        return checkPdf(path);
    if (ext == QLatin1String("epub"))
        return checkEpub(path);
    if (ext == QLatin1String("cvvlink"))
        return checkVideoLink(path);
    return checkMedia(path);
}

} // namespace DocumentCheck
