// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebBrowsing.h"

#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>

#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebBrowsing, "web.browsing")

namespace {

// Until the web subsystem registers its maker: no browser, no page-to-PDF view.
class UnavailableBrowsing final : public WebBrowsing
{
public:
    std::unique_ptr<InAppBrowser> makeBrowser(QWidget *) override
    {
        qCInfo(lcWebBrowsing) << "The in-app browser is not available";
        return nullptr;
    }
    std::unique_ptr<WebPageToPdf> makePageToPdf(QWidget *, WebDownloadObserver *) override
    {
        qCInfo(lcWebBrowsing) << "Saving web pages as documents is not available";
        return nullptr;
    }
};

// Gives the slot itself by reference, so callers can test or replace it. Being made on first use,
// it is ready even while other statics are still being set up.
std::unique_ptr<WebBrowsing> &registeredBrowsing()
{
    static std::unique_ptr<WebBrowsing> maker;
    return maker;
}

} // namespace

WebDownloadObserver::~WebDownloadObserver() = default;
InAppBrowser::~InAppBrowser() = default;
WebPageToPdf::~WebPageToPdf() = default;
WebBrowsing::~WebBrowsing() = default;

QUrl WebBrowsing::defaultStartPage() const
{
    return QUrl(QStringLiteral("https://duckduckgo.com/"));
}

int WebBrowsing::browserModeOfWindow(const QWidget *) const
{
    return 0;
}

bool WebBrowsing::browserShownInWindow(const QWidget *) const
{
    return false;
}

bool WebBrowsing::browserShownUndockedInWindow(const QWidget *) const
{
    return false;
}

QWidget *WebBrowsing::makeThumbnailView(QWidget *, const QUrl &, std::function<void()>)
{
    return nullptr;
}

void WebBrowsing::stopThumbnailView(QWidget *) {}

void WebBrowsing::makeBookFromAddress(QWidget *, QObject *, const QString &)
{
    qCInfo(lcWebBrowsing) << "Saving web pages as documents is not available";
}

WebBrowsing &WebBrowsing::instance()
{
    if (!registeredBrowsing())
        WebViewsModule::ensureLoaded();
    return loaded();
}

WebBrowsing &WebBrowsing::loaded()
{
    static UnavailableBrowsing standIn;
    if (auto &m = registeredBrowsing())
        return *m;
    return standIn;
}

void WebBrowsing::setInstance(std::unique_ptr<WebBrowsing> maker)
{
    registeredBrowsing() = std::move(maker);
}

// True only with neither a maker nor a loader; a module that is merely not loaded yet gives false.
PROVIDER_SLOT("WebBrowsing", [] { return !registeredBrowsing() && !WebViewsModule::hasLoader(); });

bool WebBrowsing::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool WebBrowsing::isLocalPageAddress(const QUrl &url)
{
    const QString host = url.host();
    return url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0
           && (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
           && url.path().startsWith(QLatin1Char('/')) && url.path().size() > 1;
}

bool WebBrowsing::isFileOfLocalPage(const QUrl &page, const QUrl &file)
{
    if (!isLocalPageAddress(page) || !isLocalPageAddress(file))
        return false;
    // Only the folder's links are resolved, not the page's own: a page that is itself a link
    // counts with the folder the link lies in. canonicalFilePath is empty for what does not exist,
    // so a missing file answers false.
    const QString folder = QFileInfo(QFileInfo(page.toLocalFile()).absolutePath()).canonicalFilePath();
    const QString path = QFileInfo(file.toLocalFile()).canonicalFilePath();
    // The added slash keeps "/a/doc2/x.png" from passing as a file of "/a/doc".
    return !folder.isEmpty() && !path.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}
