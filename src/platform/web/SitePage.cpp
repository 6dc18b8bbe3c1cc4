// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SitePage.h"

#include <QFile>
#include <QHash>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cmath>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace {

// Sets up profiles and pages for outside sites and carries short, checked messages from a page to
// its owner. siteProfile makes one profile per user agent with a scheme filter on its requests; a
// SitePage adds a script that listens on the document. A message goes from the page's event to
// that script, over the web channel to the bridge's post, on to receive and from there to the
// handler. setMessages has to come before the page loads, because receive drops what arrives while
// no handler is set.
bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The site's own requests go out; files, our scheme and anything else do not.
class SiteInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (!isWebScheme(scheme) && scheme != QLatin1String("data") && scheme != QLatin1String("blob")
            && scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))
            info.block(true);
    }
};

} // namespace

namespace WebBase {

QWebEngineProfile *siteProfile(const QString &userAgent)
{
    static QHash<QString, QWebEngineProfile *> profiles;
    // A user agent asked for before gets the same profile, so its pages share cookies and storage.
    // value() gives null for an unknown key, which leads to making one.
    if (QWebEngineProfile *p = profiles.value(userAgent))
        return p;
    auto *profile = new QWebEngineProfile(); // off the record: nothing kept on disk
    if (!userAgent.isEmpty())
        profile->setHttpUserAgent(userAgent);
    // The profile does not take ownership of an interceptor, so it is made the parent to keep the
    // filter alive as long as itself.
    profile->setUrlRequestInterceptor(new SiteInterceptor(profile));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Sites may use local storage, but with this profile it lasts only in memory.
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    profiles.insert(userAgent, profile);
    return profile;
}

} // namespace WebBase

SitePage::SitePage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // Permissions the site asks for (camera, location, notifications…) are refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    // Channel and bridge are children of the page and go with it, so the bridge can keep a plain
    // pointer back.
    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("bridge"), new SiteMessageBridge(this));
    // The transport object exists only in the world named here, so this has to be the world the
    // script below runs in.
    setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    // Events of the page's document reach this world too; their detail is a string, which
    // crosses worlds as it is. Messages sent before the channel is up wait for it.
    const QString bridge = QStringLiteral(R"JS(
(function () {
  var bridge = null, waiting = [];
  function send(detail) {
    if (typeof detail !== 'string' || detail.length > 64) return;
    var bar = detail.indexOf('|');
    var name = bar < 0 ? detail : detail.substring(0, bar);
    var data = bar < 0 ? '' : detail.substring(bar + 1);
    if (bridge) bridge.post(name, data); else if (waiting.length < 200) waiting.push([name, data]);
  }
  document.addEventListener('cvmessage', function (e) { send(e.detail); }, true);
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    waiting.forEach(function (m) { bridge.post(m[0], m[1]); });
    waiting = [];
  });
})();
)JS");
    // The script splits a detail at its first bar: "time|12.5" becomes the name "time" with data
    // "12.5", and "ended" has empty data. Details over 64 characters are dropped, and at most 200
    // messages wait for the channel.
    QWebEngineScript script;
    script.setName(QStringLiteral("cv-site-bridge"));
    // The library goes first because our part constructs its QWebChannel as soon as it runs.
    script.setSourceCode(QString::fromUtf8(library.readAll()) + bridge);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // The listener has to be there before the page's own scripts run, or their first events would
    // be missed.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    scripts().insert(script);
}

void SitePage::setMessages(const QStringList &names, MessageHandler handler)
{
    m_names = names;
    m_handler = std::move(handler);
}

void SitePage::receive(const QString &name, const QString &data)
{
    // Names are compared whole and with case; an unlisted one is dropped without a word.
    if (!m_handler || !m_names.contains(name))
        return;
    // No data is told apart from the number 0: the handler gets nullopt.
    if (data.isEmpty()) {
        m_handler(name, std::nullopt);
        return;
    }
    bool ok = false;
    const double v = data.toDouble(&ok);
    if (ok && std::isfinite(v))
        m_handler(name, v);
}

// One list serves all frames and kinds of navigation. Unlike the request filter it accepts about,
// so about:blank can open, and leaves out ws and wss, which are connections and not pages.
bool SitePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type)
    Q_UNUSED(isMainFrame)
    const QString scheme = url.scheme().toLower();
    return isWebScheme(scheme) || scheme == QLatin1String("data") || scheme == QLatin1String("about")
           || scheme == QLatin1String("blob");
}
