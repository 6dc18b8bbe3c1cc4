// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebProfiles.h"

#include <platform/foundation/AppFolders.h>
#include <platform/web/WebBase.h>
#include <platform/web/WebBrowsing.h>

#include <QDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace {

// A file a page on this computer shows with it: a picture, a style sheet, a font, a script or
// a sound of its own folder (or below). It reads nothing by a request of its own, nothing
// elsewhere on the computer, and shows no other file in a frame.
bool isPartOfLocalPage(const QWebEngineUrlRequestInfo &info)
{
    using R = QWebEngineUrlRequestInfo;
    switch (info.resourceType()) {
    case R::ResourceTypeStylesheet:
    case R::ResourceTypeScript:
    case R::ResourceTypeImage:
    case R::ResourceTypeFontResource:
    case R::ResourceTypeMedia:
    case R::ResourceTypeFavicon:
        break;
    default:
        return false;
    }
    return WebBrowsing::isFileOfLocalPage(info.firstPartyUrl(), info.requestUrl());
}

// What a page of the web may fetch: the web itself and inline data; never files or our scheme.
// A page on this computer is opened only where the browser's own rules let one (its main frame:
// a page the user asked for), and shows with its own files.
class BrowsingInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme == QLatin1String("file")) {
            const bool asked = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame
                               && WebBrowsing::isLocalPageAddress(info.requestUrl());
            if (!asked && !isPartOfLocalPage(info))
                info.block(true);
            return;
        }
        if (!WebBrowsing::isWebAddress(info.requestUrl()) && scheme != QLatin1String("data") &&
            scheme != QLatin1String("blob") && scheme != QLatin1String("ws") &&
            scheme != QLatin1String("wss"))
            info.block(true);
    }
};

} // namespace

namespace WebProfiles {

QWebEngineProfile *noteProfile()
{
    return WebBase::profile();
}

QString browsingFolder()
{
    return AppFolders::cacheFolder() + QStringLiteral("/WebBrowsing");
}

QWebEngineProfile *browsingProfile()
{
    static QWebEngineProfile *p = [] {
        const QString folder = browsingFolder();
        QDir().mkpath(folder + QStringLiteral("/storage"));
        QDir().mkpath(folder + QStringLiteral("/cache"));
        auto *profile = new QWebEngineProfile(QStringLiteral("browsing"));
        profile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
        profile->setCachePath(folder + QStringLiteral("/cache"));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        profile->setUrlRequestInterceptor(new BrowsingInterceptor(profile));
        QWebEngineSettings *s = profile->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        // The engine would hand links of schemes it does not know (ours included) to the desktop.
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        return profile;
    }();
    return p;
}

bool mayBrowse(const QUrl &url)
{
    if (url == QUrl(QStringLiteral("about:blank")))
        return true;
    return WebBrowsing::isWebAddress(url);
}

} // namespace WebProfiles

BrowsingPage::BrowsingPage(QObject *parent) : QWebEnginePage(WebProfiles::browsingProfile(), parent)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
}

bool BrowsingPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!WebProfiles::mayBrowse(url)) {
        if (isMainFrame)
            emit navigationRefused(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
