// SPDX-License-Identifier: AGPL-3.0-or-later
// From a video site into the library: the video of the page shown becomes a link document
// that the online player plays. Its length and picture are read from the page itself (its
// video element and its preview picture); the file is written in a private temporary folder
// and placed in "WebDownloads" of the documents folder under a free name.
#include "RovaBrowserViewController.h"

#include "RovaWebView.h"

#include <db/QlModelTool.h>
#include <media/OnlineVideoPlayerView.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/FileNames.h>
#include <platform/foundation/NotificationCenter.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>

#include <cmath>

Q_LOGGING_CATEGORY(lcBrowserVideo, "web.browser.video")

namespace {

// What the page tells of its video, as JSON text: the first video element's length (null while
// its length is not known yet), the page's preview picture and its title.
const char *const kReadVideo = R"JS(
(function () {
  var v = document.getElementsByTagName('video')[0];
  var d = v && isFinite(v.duration) && v.duration > 0 ? v.duration : null;
  var meta = document.querySelector('meta[property="og:image"], meta[name="og:image"], '
                                    + 'meta[name="twitter:image"], meta[property="twitter:image"]');
  var picture = meta && meta.content ? meta.content : (v && v.poster ? v.poster : '');
  var absolute = '';
  try { absolute = picture ? new URL(picture, document.baseURI).href : ''; } catch (e) {}
  return JSON.stringify({ duration: d, thumbnail: absolute, title: document.title || '' });
})();
)JS";

// Tries, half a second apart, for the video element to learn its length.
constexpr int kReadTries = 12;

} // namespace

void RovaBrowserViewController::updateVideoAction()
{
    if (!m_videoAction || !m_webView)
        return;
    const bool onSite = media::OnlineVideoSites::current().kindOf(m_webView->url())
                        != media::OnlineVideoSites::Kind::None;
    m_videoAction->setVisible(onSite);
    m_videoAction->setEnabled(onSite && !m_addingVideo);
}

void RovaBrowserViewController::addOnlineVideo()
{
    if (!m_webView || m_addingVideo)
        return;
    const QUrl page = m_webView->url();
    if (media::OnlineVideoSites::current().kindOf(page) == media::OnlineVideoSites::Kind::None)
        return;
    m_addingVideo = true;
    updateVideoAction();
    readVideoThenPlace(page, kReadTries);
}

void RovaBrowserViewController::readVideoThenPlace(const QUrl &page, int triesLeft)
{
    QPointer<RovaBrowserViewController> self = this;
    const auto finish = [self] {
        if (!self)
            return;
        self->m_addingVideo = false;
        self->updateVideoAction();
    };
    if (!m_webView || m_webView->url() != page) {
        finish(); // the page went away: nothing of it is added
        return;
    }
    m_webView->runOwnScript(QString::fromLatin1(kReadVideo), [self, page, triesLeft, finish](const QVariant &answer) {
        if (!self)
            return;
        const QJsonObject read = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
        const double duration = read.value(QStringLiteral("duration")).toDouble();
        if (!(duration > 0) && triesLeft > 1) {
            QTimer::singleShot(500, self, [self, page, triesLeft] {
                if (self)
                    self->readVideoThenPlace(page, triesLeft - 1);
            });
            return;
        }
        // A length still unknown is left to the player, which takes the page's own at ready.
        const QUrl thumbnail(read.value(QStringLiteral("thumbnail")).toString(), QUrl::StrictMode);
        const QString scheme = thumbnail.scheme().toLower();
        const bool webPicture = thumbnail.isValid() && !thumbnail.host().isEmpty()
                                && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        self->placeVideoLink(page, duration > 0 ? duration : 0, webPicture ? thumbnail : QUrl(),
                             read.value(QStringLiteral("title")).toString());
        finish();
    });
}

void RovaBrowserViewController::placeVideoLink(const QUrl &page, double duration, const QUrl &thumbnail,
                                               const QString &title)
{
    const QString temporary = privateTemporaryFolder();
    if (temporary.isEmpty()) {
        postHud(tr("CannotDownload"), 1.0);
        return;
    }
    const QString written = temporary + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                            + QStringLiteral(".cvvlink");
    QSaveFile file(written);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(media::OnlineVideoSites::linkDocument(page, duration, thumbnail)) < 0 || !file.commit()) {
        qCWarning(lcBrowserVideo) << "the video's link could not be written";
        postHud(tr("CannotDownload"), 1.0);
        return;
    }
    const QString identity = QlDocIdentity::BookMd5FromPath(written);
    // The same video added again opens the document the library has.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (tool && !identity.isEmpty() && tool->getBookFromMd5(identity)) {
        QFile::remove(written);
        emit videoAdded(QString(), identity);
        if (m_observer) {
            m_observer->webViewDownloadOK(this, identity);
            if (m_fullScreenMode)
                closeWebView();
        }
        return;
    }
    const QString name = browserrules::videoLinkFileName(title, page);
    const Result<QString> placed = FileNames::copyUnderFreeName(written, GetDocumentsFolder(), name);
    QFile::remove(written);
    if (!placed) {
        qCWarning(lcBrowserVideo) << "the video's link could not be placed:" << placed.error().message;
        postHud(tr("CannotDownload"), 1.0);
        return;
    }
    QFile::remove(placed.value() + QStringLiteral(".md5"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("PopulateShelf"), this,
                                                              {{QStringLiteral("nodelay"), true}});
    emit documentPlaced(placed.value(), identity);
    emit videoAdded(placed.value(), identity);
    if (m_observer) {
        m_observer->webViewDownloadOK(this, identity);
        if (m_fullScreenMode)
            closeWebView();
    }
}
