// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebPageToEpub.h"

#include "EpubPackageWriter.h"
#include "WebArticleXhtml.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/DocumentImport.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlPanes.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <engine/epub/EPubReader.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/XmlStreamWriter.h>
#include <platform/web/WebBrowsing.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUuid>

// Turns a web address into an EPUB stored in the study folder. An attempt asks either the
// extraction service or the page itself, finishAttempt reduces both answers to the same title and
// content record, fetchPictures collects the images, and writeEPUB builds, registers and stores
// the book. Network steps run from the event loop, so the outcome travels through callbacks, and
// those that can outlive the converter check a QPointer before touching it. A failed service
// attempt leads to a direct one, and just the failure of the direct one raises the alert.
Q_LOGGING_CATEGORY(lcWebEpub, "web.epub")

namespace {

const QString kKeySecret = QStringLiteral("WebEpubExtractionKey");
// Pictures past the first 40 of an article are not requested at all.
constexpr int kMaxPictures = 40;
constexpr qint64 kMaxPictureBytes = 10 * 1024 * 1024;
// Both byte limits are checked against what has arrived so far, as the transfer runs, so they hold
// even when the server declares no length.
constexpr qint64 kMaxPageBytes = 32 * 1024 * 1024;
constexpr int kTransferTimeoutMs = 30000;

// Maps a key to its English source text and passes that text to the translator under the context
// "WebPageToEpub". A key missing from the table serves as its own source text, so a forgotten
// entry shows the key instead of nothing.
QString epubText(const char *key)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("Error"), QStringLiteral("Error")},
        {QStringLiteral("ErrorReadability"),
         QStringLiteral("This page could not be made into a book. Check the address and the network, then try again.")},
        {QStringLiteral("OKButton"), QStringLiteral("OK")},
        {QStringLiteral("Downloading web page"), QStringLiteral("Downloading web page")},
    };
    const QString k = QString::fromLatin1(key);
    return QCoreApplication::translate("WebPageToEpub", table.value(k, k).toUtf8().constData());
}

// Reads a template from the program's resources. One that cannot be opened gives an empty string,
// and filling in its placeholders then yields an empty page rather than an error.
QString readTemplate(const QString &name)
{
    QFile f(QStringLiteral(":/web/epubTemplate/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString xml(const QString &text)
{
    return XmlStreamWriter::escaped(text);
}

// The decoder of a response's declared text encoding; UTF-8 when it names none.
QString decodeBody(QNetworkReply *reply, const QByteArray &body, bool *ok)
{
    // The quote is optional and stays out of the capture: both charset=iso-8859-1 and
    // charset="iso-8859-1" give iso-8859-1.
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9._:-]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QRegularExpressionMatch m = charsetRe.match(type);
    const QByteArray name = m.hasMatch() ? m.captured(1).toLatin1() : QByteArrayLiteral("UTF-8");
    QStringDecoder decoder(name.constData());
    // An encoding name that Qt has no decoder for fails the attempt, rather than storing text read
    // with the wrong one.
    if (!decoder.isValid()) {
        *ok = false;
        return {};
    }
    // The decoder knows of errors only after it has run, so the text is decoded before hasError()
    // is asked.
    QString text = decoder(body);
    *ok = !decoder.hasError();
    return text;
}

// Picture bytes that Qt reads as PNG, JPEG or GIF, the formats every reader shows; the
// extension to store them under, else empty.
QString pictureExtension(const QByteArray &bytes)
{
    // The format is judged from the bytes themselves, whatever the address ends in or the server
    // declares. An HTML error page sent in place of a picture therefore yields an empty extension
    // and is left out of the book. The buffer has to be open before the image reader can look into
    // it.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "png" || format == "gif")
        return QString::fromLatin1(format);
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    return {};
}

// Holds the replaceable clock in a function-local static, built on first use. The reference lets
// setClockForTesting change the same object that nowUtc reads.
std::function<QDateTime()> &epubClock()
{
    static std::function<QDateTime()> c;
    return c;
}

QDateTime nowUtc()
{
    // The first pair of parentheses fetches the stored function, the second calls it. The result
    // is converted to UTC, so a test clock may answer in local time.
    return epubClock() ? epubClock()().toUTC() : QDateTime::currentDateTimeUtc();
}

} // namespace

void WebPageToEpub::setClockForTesting(std::function<QDateTime()> c)
{
    // An empty function brings the system clock back, because nowUtc tests the stored one before
    // calling it.
    epubClock() = std::move(c);
}

namespace webepub {

QString extractionHost()
{
    return UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("webepub/extractionHost"));
}

QString extractionKey()
{
    // A missing entry reads as an empty key, which the conversion treats as having no service.
    return SecretStore::shared().read(kKeySecret, SecretFallback::OwnerOnlyFile).value_or(QString());
}

void setExtractionKey(const QString &key)
{
    SecretStore::shared().write(kKeySecret, key, SecretFallback::OwnerOnlyFile);
}

QString encyclopediaDomain()
{
    const QString domain =
        UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("webepub/encyclopediaDomain"));
    return domain.isEmpty() ? QStringLiteral("wikipedia.org") : domain;
}

} // namespace webepub

WebPageToEpub::WebPageToEpub(WebEpubContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_network(new QNetworkAccessManager(this))
{
}

WebPageToEpub::~WebPageToEpub()
{
    // The pointer is a QPointer, so it is already null if the reply of the last attempt has been
    // deleted.
    if (m_readabilityConnection)
        m_readabilityConnection->abort();
}

void WebPageToEpub::post(const QString &name, const QVariantMap &info)
{
    // Listeners filter by this object, so it is the browser while that exists and the converter
    // itself otherwise.
    QObject *object = m_context.browser ? m_context.browser.data() : this;
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

QString WebPageToEpub::desktopAddress(const QString &address)
{
    const QString domain = webepub::encyclopediaDomain();
    QString out = address;
    // The dot in front belongs to the match, so the mobile part must follow another label:
    // en.m.wikipedia.org becomes en.wikipedia.org. The rest of the address, path and query
    // included, is kept.
    out.replace(QStringLiteral(".m.") + domain, QStringLiteral(".") + domain);
    return out;
}

QUrl WebPageToEpub::requestUrl(const QString &address, bool direct)
{
    const QString page = desktopAddress(address);
    if (direct)
        return QUrl(page);
    // The whole page address becomes one query value, so its own separators must be encoded:
    // "?x=1&y=2" turns into "%3Fx%3D1%26y%3D2", and the "&" cannot start a second parameter of the
    // service. A "+" is excluded from the encoding and passes as it is.
    const QByteArray encoded = page.toUtf8().toPercentEncoding("+");
    const QString url = QStringLiteral("https://") + webepub::extractionHost() + QStringLiteral("/parser?url=")
                        + QString::fromLatin1(encoded);
    // Strict parsing gives an invalid URL for a malformed host setting instead of quietly
    // repairing it.
    return QUrl(url, QUrl::StrictMode);
}

QString WebPageToEpub::cleanContent(const QString &html)
{
    static const QRegularExpression srcset(QStringLiteral("\\bsrcset\\s*=\\s*\"[^\"]*\""));
    // Matches a whole img tag that has a quoted source. The lazy quantifiers and the excluded ">"
    // keep a match from running on into the next tag.
    static const QRegularExpression img(QStringLiteral("<img\\s[^>]*?src\\s*=\\s*['\"]([^'\"]*?)['\"][^>]*?>"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression srcWord(QStringLiteral("\\bsrc\\b"));
    QString out = html;
    out.remove(srcset);
    qsizetype shift = 0;
    // Matches are found in this unchanged copy while the edits go into the other string, so match
    // positions need correcting by the length gained or lost so far. A tag with one src and one
    // data-actualsrc shrinks by 3 characters (+8 and -11), so a later tag found at 500 is replaced
    // at 497.
    const QString original = out;
    QRegularExpressionMatchIterator it = img.globalMatch(original);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString tag = m.captured(0);
        // Only lazily loaded pictures are rewritten: their real address is in data-actualsrc,
        // while src holds something else until a script swaps them.
        if (!tag.contains(QLatin1String("data-actualsrc")))
            continue;
        // This must come before the next replacement. In the opposite order the real address would
        // already be called src and would be renamed to data-oldsrc along with the old one. The
        // word boundaries keep the pattern from matching inside data-actualsrc.
        tag.replace(srcWord, QStringLiteral("data-oldsrc"));
        tag.replace(QLatin1String("data-actualsrc"), QLatin1String("src"));
        out.replace(m.capturedStart(0) + shift, m.capturedLength(0), tag);
        shift += tag.size() - m.capturedLength(0);
    }
    return out;
}

QString WebPageToEpub::pageTitle(const QString &html)
{
    static const QRegularExpression titleRe(QStringLiteral("<title[^>]*>([^<]+)<\\/title>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tagRe(QStringLiteral("<\\/?title[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = titleRe.match(html);
    // The pattern needs at least one character of text, so an empty title element counts as no
    // title too.
    if (!m.hasMatch())
        return QStringLiteral("NoTitle");
    // The whole element is taken and its tags are stripped afterwards, which leaves the still
    // encoded text for the HTML conversion below.
    QString title = m.captured(0);
    title.remove(tagRe);
    // The element's text is HTML: "&amp;" is an "&" of the title.
    return QTextDocumentFragment::fromHtml(title).toPlainText();
}

QString WebPageToEpub::safeTitle(const QString &title)
{
    QString out = title;
    // Separators are swapped one for one, so "AC/DC" becomes "AC_DC" and cannot be read as a
    // folder and a file.
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    out.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (out.size() > 512)
        out.truncate(512);
    return out;
}

QString WebPageToEpub::bookFileName(const QString &safe, const QDateTime &now)
{
    // With the cut at 200, the 20 characters of the time suffix and the 5 of ".epub", a name has
    // at most 225 characters.
    QString name = safe.size() > 200 ? safe.left(200) : safe;
    // A line break or other control character of a page title has no place in a file name.
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    name += QLatin1Char('_') + now.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Done after the time is appended, so it covers the colons of both parts: the title "A: B" at
    // 09:05:07 gives a name that starts with "A- B_" and ends with "09-05-07".
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    // A leading dot would make the book a hidden file on Unix-like systems.
    if (name.startsWith(QLatin1Char('.')))
        name.replace(0, 1, QLatin1Char('_'));
    return name;
}

// Chooses the source and chains the attempts. Each attempt reports through its own callback, which
// either passes success on or moves to the next step: service, then page, then alert.
void WebPageToEpub::generateEpubFromURLStringFromExtension(const QString &address, bool fromExtension,
                                                           std::function<void(bool)> done)
{
    // The callbacks below can run after the converter has been deleted. They then stop at once,
    // and neither the alert nor `done` follows.
    QPointer<WebPageToEpub> self(this);
    auto fail = [self, done] {
        if (!self)
            return;
        if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->prompts()) {
            AlertRequest alert;
            alert.title = epubText("Error");
            alert.message = epubText("ErrorReadability");
            alert.buttons = {epubText("OKButton")};
            app->prompts()->runAlert(alert);
        }
        if (done)
            done(false);
    };
    // The last resort: a failure here goes to `fail`, since no further source is left to try.
    auto direct = [self, address, fromExtension, done, fail] {
        if (!self)
            return;
        self->generateEpubFromURLStringFromExtensionDirectURL(address, fromExtension, [done, fail](bool ok) {
            if (!ok)
                fail();
            else if (done)
                done(true);
        }, true);
    };
    // A page on this computer is read from its file: the service could not fetch it, and its
    // address is the user's business. It comes only from the browser, never from outside.
    const bool local = WebBrowsing::isLocalPageAddress(QUrl(address));
    // Refused without an alert, before anything is requested.
    if (local && fromExtension) {
        if (done)
            done(false);
        return;
    }
    // Without a service (no host or no key) the page itself is fetched.
    if (local || webepub::extractionHost().isEmpty() || webepub::extractionKey().isEmpty()) {
        direct();
        return;
    }
    // A service failure is not shown to the user. If the service answers with status 500, for
    // instance, this callback gets false and starts the direct attempt, which shows its own wait
    // display.
    generateEpubFromURLStringFromExtensionDirectURL(address, fromExtension, [done, direct](bool ok) {
        if (!ok)
            direct();
        else if (done)
            done(true);
    }, false);
}

void WebPageToEpub::generateEpubFromURLStringFromExtensionDirectURL(const QString &address,
                                                                    bool fromExtension,
                                                                    std::function<void(bool)> done,
                                                                    bool direct)
{
    const QUrl url = requestUrl(address, direct);
    auto finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    // Tested again here because this method is public and can be called without the checks of the
    // one above. The service is never asked for a local page.
    const bool local = direct && !fromExtension && WebBrowsing::isLocalPageAddress(url);
    // Both refusals come before the wait display is posted, so there is nothing to take down
    // again.
    if ((!WebBrowsing::isWebAddress(url) && !local) || (!direct && url.scheme() != QLatin1String("https"))) {
        finish(false);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    if (!direct) {
        request.setRawHeader("x-api-key", webepub::extractionKey().toUtf8());
        // The key goes to the service's host only: no redirect is followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    } else {
        // Redirects are followed, except from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    QNetworkReply *reply = m_network->get(request);
    // Kept so that the destructor can stop a page request that is still running.
    m_readabilityConnection = reply;
    // Paired with the "StopWaitHUD" that finishAttempt posts first, whether the attempt succeeded
    // or not.
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(m_context.window.data())},
                                     {QStringLiteral("text"), epubText("Downloading web page")}});
    // Aborting makes the reply finish with an error, so an oversized page takes the ordinary
    // failure path of finishAttempt.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPageBytes)
            reply->abort();
    });
    // The address of the page, as the book keeps it.
    const QString pageAddress = QUrl::fromPercentEncoding(desktopAddress(address).toUtf8());
    connect(reply, &QNetworkReply::finished, this, [this, reply, pageAddress, fromExtension, direct, finish] {
        // Deletion waits for the event loop, so the reply can still be read in the call below.
        reply->deleteLater();
        finishAttempt(reply, pageAddress, fromExtension, direct, finish);
    });
}

// Checks the answer, decodes it and brings both sources to one record. Each early return reports
// false exactly once; on success the duty to call `done` passes to fetchPictures.
void WebPageToEpub::finishAttempt(QNetworkReply *reply, const QString &pageAddress, bool fromExtension, bool direct,
                                  const std::function<void(bool)> &done)
{
    post(QStringLiteral("StopWaitHUD"));
    // A page read from a file has no HTTP status; the missing attribute converts to 0 and passes
    // the test below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is tested besides the error because a redirect that is not followed finishes
    // without an error: a 302 from the service is caught only here.
    if (reply->error() != QNetworkReply::NoError || status >= 300) {
        qCInfo(lcWebEpub) << "Fetching the page failed:" << reply->errorString();
        done(false);
        return;
    }
    bool decoded = false;
    const QString text = decodeBody(reply, reply->readAll(), &decoded);
    if (!decoded) {
        done(false);
        return;
    }
    QVariantMap record;
    if (direct) {
        record = {{QStringLiteral("content"), text}, {QStringLiteral("title"), pageTitle(text)}};
    } else {
        // The JSON parser takes UTF-8, so the decoded text is encoded again. Anything that is not
        // a JSON object gives an empty record and fails below for want of "content".
        record = QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
    }
    const QString title = record.value(QStringLiteral("title")).toString();
    // Two replacement characters in a row in the title mark text that was damaged in decoding; a
    // single one is let through. A service answer refused here still leaves the direct attempt.
    if (record.value(QStringLiteral("error")).toBool() || !record.contains(QStringLiteral("content"))
        || title.contains(QStringLiteral("\uFFFD\uFFFD"))) {
        done(false);
        return;
    }
    const QString content = cleanContent(record.value(QStringLiteral("content")).toString());
    fetchPictures(content, pageAddress, title, fromExtension, done);
}

void WebPageToEpub::fetchPictures(const QString &content, const QString &pageAddress, const QString &title,
                                  bool fromExtension, const std::function<void(bool)> &done)
{
    // The book is read offline, and a book may not reach out for its pictures: they are
    // fetched now and stored in it. One that cannot be fetched leaves its alternative text.
    QList<QUrl> addresses = webarticle::pictureAddresses(content, QUrl(pageAddress));
    if (addresses.size() > kMaxPictures)
        addresses = addresses.mid(0, kMaxPictures);
    // The state shared by all picture replies of one book. The handlers run one after another on
    // the main thread, so the counter needs no lock.
    struct Pending
    {
        int left = 0;
        QList<Picture> pictures;
    };
    auto pending = std::make_shared<Pending>();
    // The full count is set before the first request, so an early reply cannot bring it to zero
    // while others are still to be sent.
    pending->left = int(addresses.size());
    QPointer<WebPageToEpub> self(this);
    auto complete = [self, pending, content, pageAddress, title, fromExtension, done] {
        if (!self)
            return;
        done(self->writeEPUB(content, pageAddress, title, fromExtension, pending->pictures));
    };
    // Without pictures no reply would ever finish, and the book has to be written directly.
    if (addresses.isEmpty()) {
        complete();
        return;
    }
    for (int i = 0; i < addresses.size(); ++i) {
        QNetworkRequest request(addresses[i]);
        request.setTransferTimeout(kTransferTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_network->get(request);
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxPictureBytes)
                reply->abort();
        });
        const QUrl address = addresses[i];
        // Pictures are stored in the order they arrive, but the name comes from the position in
        // the list, so names stay unique and may have gaps.
        connect(reply, &QNetworkReply::finished, this, [reply, address, i, pending, complete] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError) {
                const QByteArray bytes = reply->readAll();
                const QString ext = pictureExtension(bytes);
                if (!ext.isEmpty())
                    pending->pictures << Picture{address, QStringLiteral("images/picture%1.%2").arg(i + 1).arg(ext), bytes};
            }
            // Failed and unsupported pictures count down too, otherwise one of them would hold up
            // the book for good. With three addresses and the second failing, the counter goes 3,
            // 2, 1, 0 and the book gets picture1 and picture3.
            if (--pending->left == 0)
                complete();
        });
    }
}

// Builds the package in a temporary folder, enters the book in the open notebook, copies it into
// the study folder and schedules the follow-up. It runs in one go on the main thread and returns
// true only after the copy succeeded.
bool WebPageToEpub::writeEPUB(const QString &content, const QString &address, const QString &title,
                              bool fromExtension, const QList<Picture> &pictures)
{
    const QString safe = safeTitle(title);
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTaskWebToEPUBCount(coach->taskWebToEPUBCount() + 1);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app)
        app->analytics().event(QStringLiteral("WebPageToEPUB"),
                               {{QStringLiteral("webhost"), QUrl(address).host()},
                                {QStringLiteral("extension"), fromExtension}});

    // Read once, so that the metadata, the page text and the file name all carry the same time.
    const QDateTime now = nowUtc();
    // Maps each picture's web address to its place as seen from the pages. These lie in "text/",
    // so "images/picture3.png" is reached as "../images/picture3.png".
    QHash<QString, QString> local;
    for (const Picture &p : pictures)
        local.insert(p.address.toString(), QStringLiteral("../") + p.path);
    const QString body = webarticle::toXhtmlBody(content, QUrl(address), local);
    const QString shownAddress = xml(address);
    EpubPackageWriter writer;
    EpubPackageWriter::Metadata meta;
    meta.title = safe;
    meta.publisher = QString::fromStdString(EPubReader::PublisherMarker());
    meta.source = address;
    meta.date = now.toString(QStringLiteral("yyyy-MM-dd"));
    meta.modified = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    writer.setMetadata(meta);
    // The link target is the percent-encoded address, while the visible text uses the readable
    // form; both are escaped for XML.
    const QString href = xml(QString::fromUtf8(QUrl(address).toEncoded()));
    writer.addItem({QStringLiteral("text/title.xhtml"),
                    readTemplate(QStringLiteral("OEBPS/text/title.xhtml")).arg(xml(safe), xml(safe), href, shownAddress).toUtf8(),
                    QStringLiteral("application/xhtml+xml"), true, safe});
    // All values go into one arg() call, which fills the placeholders in a single pass. With
    // chained calls, a "%1F" in the article's own addresses could be taken for a placeholder. The
    // body is already XHTML and is not escaped, the title is.
    writer.addItem({QStringLiteral("text/content.html"),
                    readTemplate(QStringLiteral("OEBPS/text/content.html")).arg(body, xml(safe)).toUtf8(),
                    QStringLiteral("application/xhtml+xml"), true, {}});
    writer.addItem({QStringLiteral("text/copy.xhtml"),
                    readTemplate(QStringLiteral("OEBPS/text/copy.xhtml"))
                        .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), href, shownAddress, href)
                        .toUtf8(),
                    QStringLiteral("application/xhtml+xml"), true, {}});
    writer.addItem({QStringLiteral("style.css"), readTemplate(QStringLiteral("OEBPS/style.css")).toUtf8(),
                    QStringLiteral("text/css"), false, {}});
    // These paths have to match the ones mapped above, less the leading "../".
    for (const Picture &p : pictures)
        writer.addItem({p.path, p.bytes, EpubPackageWriter::mediaTypeForName(p.path), false, {}});

    const QString temp = AppFolders::processTemporaryFolder();
    if (temp.isEmpty())
        return false;
    // A fresh identifier for each book keeps two conversions of the same title within one second
    // apart.
    const QString work = temp + QStringLiteral("/webepub-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString fileName = bookFileName(safe, now) + QStringLiteral(".epub");
    const QString built = work + QLatin1Char('/') + fileName;
    if (Result<void> r = writer.write(work + QStringLiteral("/package"), built); !r) {
        qCWarning(lcWebEpub) << "The book could not be written:" << r.error().message;
        return false;
    }
    QString bookmd5 = QlDocIdentity::BookMd5FromPath(built);
    if (bookmd5.isNull())
        bookmd5 = QString();

    // The notebook open in the study board takes the book among its documents.
    QString topicid;
    QObject *window = m_context.window ? m_context.window->window() : nullptr;
    QlStudyBoard *board = app ? app->zizidozevuController(window) : nullptr;
    // The notebook is changed only for a request from inside the browser, with the board in view
    // and an identity known for the book.
    if (!fromExtension && board && !board->isViewHidden() && !bookmd5.isEmpty()) {
        const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        const QString current = board->currTopic();
        // A topic is found only when the tool exists, so the tool can be used freely inside this
        // block.
        if (QlTopic *topic = tool && !current.isEmpty() ? tool->getTopicFromId(current) : nullptr) {
            // Set even if the notebook already has the book, so that it is still opened there.
            topicid = current;
            // The list is one string of identities joined by "|": adding c to "a|b" gives "a|b|c".
            // Skipping empty parts makes an empty list give no entries instead of one blank one.
            QStringList books = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
            if (topic->localbookmd5() != bookmd5 && !books.contains(bookmd5)) {
                books << bookmd5;
                topic->setBooklist(books.join(QLatin1Char('|')));
                tool->setTopicDirty(topicid);
                tool->savedb();
            }
        }
    }

    // Into the study folder under a name nothing has there: an older book of the same title
    // stays as it was, and the identity told is the one of the file stored.
    const QString study = app ? app->studyPath(window) : AppFolders::documentsFolder();
    QDir().mkpath(study);
    const QString target = study + QLatin1Char('/') + DocumentImport::freeFileName(study, fileName);
    QFile::remove(target + QStringLiteral(".md5"));
    // QFile::copy does not overwrite: it fails if the target has come into being in the meantime.
    if (!QFile::copy(built, target)) {
        qCWarning(lcWebEpub) << "The book could not be copied into the study folder";
        return false;
    }
    // Set only once the file is in place, so after a failure both still describe the previous
    // book.
    m_lastBookmd5 = bookmd5;
    m_lastBookPath = target;
    post(QStringLiteral("PopulateShelf"), {{QStringLiteral("nodelay"), true}});

    // Closing the browser deletes it and, with it, this converter (its child) and the
    // conversion's completion: both follow-ups run from the event loop on a copy of the
    // context, after this call and its completion have returned.
    const WebEpubContext context = m_context;
    // At most one follow-up runs: the notebook if it took the book, else the browser's observer. A
    // request from outside gets neither.
    if (!topicid.isEmpty()) {
        // The timer is tied to the application and captures no `this`, so it still fires after the
        // converter is gone.
        QTimer::singleShot(1000, qApp, [context, topicid, bookmd5] {
            changeCurrentTopic(context, {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), bookmd5}});
        });
    } else if (!fromExtension && m_context.observer) {
        QTimer::singleShot(0, qApp, [context, bookmd5] {
            // The observer is asked for before the browser closes, since the browser is what
            // supplies it.
            WebDownloadObserver *observer = context.observer ? context.observer() : nullptr;
            if (!observer)
                return;
            // A guarded pointer: if closing deletes the browser, the observer is given null
            // instead of a dangling address.
            const QPointer<QObject> browser = context.browser;
            if (context.closeWebView)
                context.closeWebView();
            observer->webViewDownloadOK(browser.data(), bookmd5);
        });
    }
    return true;
}

void WebPageToEpub::changeCurrentTopic(const WebEpubContext &context, const QVariantMap &info)
{
    // The window is read before the browser closes: it may go with it.
    AppDelegate *app = AppDelegate::sharedInstance();
    const QPointer<QWidget> window = context.window ? context.window->window() : nullptr;
    if (context.closeWebView)
        context.closeWebView();
    // If the window went with the browser, no board is looked up, and the notification below is
    // posted with a null object.
    if (QlStudyBoard *board = app && window ? app->zizidozevuController(window.data()) : nullptr)
        board->setContextIndex(0);
    // Posted from the window: the browser that asked may be gone by now.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ChangeCurrentTopic"),
                                                              window.data(), info);
}
