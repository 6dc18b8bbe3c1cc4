// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OnlineVideoPlayerView.h"
#include <platform/foundation/ProviderSlot.h>

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/web/SitePage.h>
#include <widgets/QlWidgetHost.h>

#include <QEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <vector>

namespace media {

const QString OnlineVideoPlayerView::kElementUserAgent = QStringLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_4) AppleWebKit/605.1.15 (KHTML, like Gecko)");

namespace {

// The message names of each kind of page serve twice: loadTemplate registers them with the page,
// and handleMessage refuses a name that is not in the list of the current kind. A new message
// therefore needs an entry here as well as a branch there.
const QStringList kElementMessages{QStringLiteral("onReady"), QStringLiteral("onStateChange"),
                                   QStringLiteral("onPlayTime"), QStringLiteral("onSeeking"),
                                   QStringLiteral("onSeeked")};
const QStringList kApiMessages{QStringLiteral("onReady"), QStringLiteral("onStateChange"),
                               QStringLiteral("onPlayTime"), QStringLiteral("onError"),
                               QStringLiteral("onCapture")};

// Script expression for the first video element inside the page's frame. The browser lets a script
// reach into a frame's document only when both share an origin, which is why buildElementPage
// gives our page the link's scheme, host and port as its base.
const QString kVideo = QStringLiteral(
    "document.getElementById('video_frame').contentWindow.document.getElementsByTagName('video')[0]");

// Every living player, entered in the constructor and taken out in the destructor, so the pointers
// are valid whenever the list is walked. It is how players find and pause one another. There is no
// lock, as widgets live on the GUI thread.
std::vector<OnlineVideoPlayerView *> &livePlayers()
{
    static std::vector<OnlineVideoPlayerView *> players;
    return players;
}

// Shared by all players and empty until setStrokeSource is called; calling an empty std::function
// throws, so test it first.
OnlineVideoPlayerView::StrokeSource &onlineStrokeSource()
{
    static OnlineVideoPlayerView::StrokeSource source;
    return source;
}

// Numbers in scripts: the shortest decimal form that reads back the same.
QString num(double v)
{
    // NaN and infinity would print as words that a script cannot read as numbers, so they become
    // 0. QString::number ignores the user's locale: 12.5 is written with a point everywhere.
    if (!std::isfinite(v))
        v = 0;
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

bool inAWindow(const QWidget *w)
{
    return w && w->window()->isVisible();
}

// The process-wide wait of the blocking frame form, where no application delegate exists.
bool g_inRunLoop = false;

// Reads the same place that setInRunLoop writes: the application delegate if there is one,
// otherwise the local flag. Keep the two functions in step, or a nested wait would go unnoticed.
bool inRunLoop()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->inRunLoop() : g_inRunLoop;
}

void setInRunLoop(bool on)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->setInRunLoop(on);
    else
        g_inRunLoop = on;
}

QString themeName()
{
    return QlWidgetHost::shared()->currentTheme();
}

} // namespace

// ---------------------------------------------------------------------------------------------

OnlineVideoSites OnlineVideoSites::current()
{
    // The settings are read again on each call, so a changed site counts from the next link
    // opened. A blank or whitespace value falls back to the default. The domains are lowered for
    // comparison; the origin is kept as typed.
    UserDefaults *d = UserDefaults::standardUserDefaults();
    auto read = [d](const char *key, const char *fallback) {
        const QString v = d->stringForKey(QString::fromLatin1(key)).trimmed();
        return v.isEmpty() ? QString::fromLatin1(fallback) : v;
    };
    OnlineVideoSites s;
    s.elementDomain = read("onlineVideoElementDomain", "bilibili.com").toLower();
    s.apiDomain = read("onlineVideoApiDomain", "youtube.com").toLower();
    s.apiOrigin = read("onlineVideoApiOrigin", "https://www.youtube.com");
    return s;
}

bool OnlineVideoSites::hostOnDomain(const QString &host, const QString &domain)
{
    const QString h = host.toLower();
    const QString d = domain.toLower();
    if (h.isEmpty() || d.isEmpty())
        return false;
    return h == d || h.endsWith(QLatin1Char('.') + d);
}

OnlineVideoSites::Kind OnlineVideoSites::kindOf(const QUrl &link) const
{
    const QString scheme = link.scheme().toLower();
    if (!link.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || !link.userInfo().isEmpty())
        return Kind::None;
    if (hostOnDomain(link.host(), elementDomain))
        return Kind::Element;
    // On the API site the domain alone is not enough, because the page is built from the video id;
    // a channel or search address has none and gives None. The element site loads the link itself
    // and needs no id.
    if (hostOnDomain(link.host(), apiDomain) && !apiVideoId(link).isEmpty())
        return Kind::Api;
    return Kind::None;
}

QString OnlineVideoSites::apiVideoId(const QUrl &link)
{
    // There is no early exit, so the last "v" parameter wins, and its value starts after its last
    // '=': "t=5&v=abc" gives "abc", and "v=abc&V=def" gives "def" because case is ignored. An id
    // that fails the pattern below comes back empty, which callers take as no video.
    QString id;
    for (const QString &item : link.query(QUrl::FullyDecoded).split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0 || item.left(eq).trimmed().compare(QLatin1String("v"), Qt::CaseInsensitive) != 0)
            continue;
        id = item.mid(item.lastIndexOf(QLatin1Char('=')) + 1);
    }
    // A video id is letters, digits, '-' and '_': nothing else reaches the page's script.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return valid.match(id).hasMatch() ? id : QString();
}

QByteArray OnlineVideoSites::linkDocument(const QUrl &page, double duration, const QUrl &thumbnail)
{
    // Writes the JSON that setUrlNote reads back. A duration that is unknown, negative or not
    // finite is stored as 0, and an invalid thumbnail as an empty string, so the three keys are
    // there in every document.
    const QJsonObject link{{QStringLiteral("url"), page.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("duration"), std::isfinite(duration) && duration > 0 ? duration : 0.0},
                           {QStringLiteral("thumbnail"), thumbnail.isValid() ? thumbnail.toString(QUrl::FullyEncoded)
                                                                             : QString()}};
    return QJsonDocument(link).toJson(QJsonDocument::Indented);
}

// ---------------------------------------------------------------------------------------------

VideoSelView::VideoSelView(QWidget *parent) : QWidget(parent)
{
    // The overlay lies on top of the video, so it must let mouse events through to what is below
    // and paint no background of its own; otherwise it would cover the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void VideoSelView::setContent(const OverlayContent &content, int maskMode)
{
    // Keeps a copy and only schedules the repaint, so several changes in one pass of the event
    // loop are painted once.
    m_content = content;
    m_maskMode = maskMode;
    update();
}

void VideoSelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The content is drawn for the widget's current size, which the player keeps equal to
    // videoRect(); colours are taken from the theme at each paint.
    VideoOverlays::paint(&p, size(), m_content, m_maskMode, OverlayColors::fromTheme());
}

// ---------------------------------------------------------------------------------------------

void OnlineVideoPlayerView::setStrokeSource(StrokeSource source)
{
    onlineStrokeSource() = std::move(source);
}

// The condition holds for as long as no stroke source has been set.
PROVIDER_SLOT("media::OnlineVideoPlayerView::setStrokeSource", [] { return !onlineStrokeSource(); });

OnlineVideoPlayerView::OnlineVideoPlayerView(QWidget *parent) : VideoPlayer(parent)
{
    setAccessibleName(tr("Online video player"));
    setAutoFillBackground(true);
    // The background starts transparent; onStateChange tints this same palette role while the
    // video plays.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    livePlayers().push_back(this);
}

OnlineVideoPlayerView::~OnlineVideoPlayerView()
{
    // The player leaves the list and the notification centre first, so nothing can reach it while
    // it is taken apart. The web view is deleted here, while this object's members still exist,
    // and not later with the other child widgets.
    auto &players = livePlayers();
    players.erase(std::remove(players.begin(), players.end(), this), players.end());
    NotificationCenter::defaultCenter()->removeObserver(this);
    delete m_webView.data();
}

bool OnlineVideoPlayerView::hasPlaying()
{
    // A player counts only when it sits in a visible window, has inBookView set and is marked as
    // playing. The play and state handlers use the same test, so at most one such player should
    // keep running.
    for (OnlineVideoPlayerView *p : livePlayers())
        if (inAWindow(p) && p->inBookView && p->m_playing)
            return true;
    return false;
}

QWidget *OnlineVideoPlayerView::curtain(int index) const
{
    // Null for an index outside 0 to 3, and also before the first link has created the curtains.
    return index >= 0 && index < 4 ? m_curtains[index].data() : nullptr;
}

void OnlineVideoPlayerView::clearPage()
{
    // The view may be in the middle of delivering a signal, so it is hidden now and deleted from
    // the event loop. The page is its child and goes with it. Clearing m_page at once makes
    // evaluate drop answers that still arrive from the old page.
    if (m_webView) {
        m_webView->hide();
        m_webView->deleteLater();
    }
    m_webView = nullptr;
    m_page = nullptr;
}

void OnlineVideoPlayerView::showNotice(const QString &text)
{
    // The label is made on first use and kept; an empty text hides it. It is raised on each call
    // because curtains and overlay are created anew for each link and would otherwise lie over it.
    if (!m_notice) {
        m_notice = new QLabel(this);
        m_notice->setWordWrap(true);
        m_notice->setAlignment(Qt::AlignCenter);
        m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = m_notice->palette();
        pal.setColor(QPalette::WindowText, QColor(230, 230, 230));
        m_notice->setPalette(pal);
    }
    m_notice->setText(text);
    m_notice->setGeometry(rect().adjusted(12, 12, -12, -12));
    m_notice->setVisible(!text.isEmpty());
    m_notice->raise();
}

QString OnlineVideoPlayerView::noticeText() const
{
    // isHidden() asks whether the label itself was hidden, so the text is also reported while the
    // player is not on screen; isVisible() would then be false.
    return m_notice && !m_notice->isHidden() ? m_notice->text() : QString();
}

void OnlineVideoPlayerView::setUrlNote(const QString &path, QlBookNote *note)
{
    // Everything that belongs to the previous clip is reset before the new link is read.
    // m_videoReady has to be false from here on, so that play and seek requests are remembered
    // instead of being sent to a page that does not exist yet; onReady carries them out.
    clearPage();
    showNotice(QString());
    m_url = path;
    auto *center = NotificationCenter::defaultCenter();
    center->removeObserver(this, QStringLiteral("RefreshPlayerStrokes"));
    m_isElementSite = m_isApiSite = false;
    m_videoReady = false;
    m_playing = false;
    m_apiVideoId.clear();
    m_seekingTime = 0;
    m_videoNodeRect.reset();
    m_inSeeking = false;
    m_link = QUrl();
    // A null note keeps the id of the note set before; refresh() relies on this when it reloads
    // the same clip.
    if (note)
        m_noteid = note->noteid();

    if (!path.isEmpty()) {
        // A file that cannot be opened or holds no JSON object leaves the document empty. The
        // address is then empty too, and the player ends up with the notice that the link names no
        // web page.
        QFile file(path);
        QJsonObject doc;
        if (file.open(QIODevice::ReadOnly))
            doc = QJsonDocument::fromJson(file.readAll()).object();
        for (QPointer<QWidget> &c : m_curtains)
            delete c.data();
        // Until the video is ready all four curtains cover the whole player in black.
        // updateBoundsView later moves them to the strips around the picture.
        for (QPointer<QWidget> &c : m_curtains) {
            auto *curtain = new QWidget(this);
            curtain->setAutoFillBackground(true);
            QPalette pal = curtain->palette();
            pal.setColor(QPalette::Window, Qt::black);
            curtain->setPalette(pal);
            curtain->setGeometry(rect());
            curtain->show();
            c = curtain;
        }
        // A link from another device: only an http(s) address on a configured site is loaded.
        const QUrl link(doc.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        const QString scheme = link.scheme().toLower();
        const OnlineVideoSites sites = OnlineVideoSites::current();
        // The same conditions as in OnlineVideoSites::kindOf, but a link on the API domain without
        // a video id still sets m_isApiSite, so that the more exact notice further down can be
        // shown. buildApiPage then builds nothing.
        if (link.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && link.userInfo().isEmpty()) {
            if (OnlineVideoSites::hostOnDomain(link.host(), sites.elementDomain))
                m_isElementSite = true;
            else if (OnlineVideoSites::hostOnDomain(link.host(), sites.apiDomain))
                m_isApiSite = true;
        }
        // A number, or decimal text as other writers of links store it.
        const double known = doc.value(QStringLiteral("duration")).toVariant().toDouble();
        if (doc.contains(QStringLiteral("duration")) && std::isfinite(known) && known >= 0)
            m_duration = known;
        // Black alone would look like a video still loading: the player says why none comes.
        if (!link.isValid() || link.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            showNotice(tr("This link names no web page to play."));
        else if (!m_isElementSite && !m_isApiSite)
            showNotice(tr("Videos of %1 are not played here: the site is not one of the online video "
                          "sites (Preferences ▸ Online Videos).").arg(link.host()));
        else if (m_isApiSite && OnlineVideoSites::apiVideoId(link).isEmpty())
            showNotice(tr("This link names no video of %1.").arg(link.host()));
        if (m_isElementSite || m_isApiSite) {
            m_link = link;
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("WaitHUD"), window(),
                {{QStringLiteral("view"), QVariant::fromValue<QObject *>(this)}});
            const QString opened = path;
            // The page is built from the event loop, and by then another link may have been set.
            // The check lets only the current one through: after links A and B in quick
            // succession, A's timer finds another m_url and stops. If the same link was set twice,
            // the second timer finds m_webView already there and stops.
            QTimer::singleShot(0, this, [this, opened, link] {
                if (m_url != opened || m_link != link || m_webView)
                    return;
                if (m_isElementSite)
                    buildElementPage(link);
                else if (m_isApiSite)
                    buildApiPage(link);
            });
        }
    }

    // Created after the curtains, the overlay lies above them, since a newer sibling is stacked on
    // top; the notice is then raised above both.
    delete m_selView;
    m_selView = new VideoSelView(this);
    m_selView->setGeometry(videoRect().toAlignedRect());
    m_selView->show();
    if (m_notice)
        m_notice->raise();
    applyTheme();
    // Removed before they are added, so a player that is given link after link keeps one observer
    // for each name and does not answer several times.
    center->removeObserver(this, QStringLiteral("RefreshTheme"));
    center->removeObserver(this, QStringLiteral("LockRateChanged"));
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                        [this](const Notification &) { applyTheme(); });
    center->addObserver(this, QStringLiteral("LockRateChanged"), nullptr,
                        [this](const Notification &) {
                            // Nothing is lost by skipping this before the page is ready, since
                            // onReady sends the rate itself.
                            if (m_playing && m_videoReady)
                                evaluate(rateScript());
                        });
    center->addObserver(this, QStringLiteral("RefreshPlayerStrokes"), nullptr,
                        [this](const Notification &n) {
                            // The notification may be meant for another player, so the object is
                            // checked first; without a stroke source there is nothing to ask.
                            if (!CheckNotify::checkNotifyObject(this, &n) || !onlineStrokeSource())
                                return;
                            if (std::optional<QVariantMap> info = onlineStrokeSource()(this)) {
                                // The collection arrived: masks now, and a refresh still
                                // waiting from before has nothing left to do.
                                DelayedCall::cancel(this, QStringLiteral("refreshMasks"));
                                setStrokesInfo(*info);
                            }
                        });
}

void OnlineVideoPlayerView::loadTemplate(const QString &resource, const QString &fill, const QUrl &base)
{
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly))
        return;
    // Every "%@" in the template is replaced by the fill as it stands. The caller must already
    // have escaped it for the place where it lands: an HTML attribute for the element page, script
    // for the API page.
    QString html = QString::fromUtf8(in.readAll());
    html.replace(QStringLiteral("%@"), fill);

    QWebEngineProfile *profile = WebBase::siteProfile(m_isElementSite ? kElementUserAgent : QString());
    auto *view = new QWebEngineView(this);
    view->setAccessibleName(tr("Online video"));
    view->setFocusPolicy(Qt::NoFocus);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // The web view takes neither mouse, focus nor context menu: the video is driven through
    // evaluate and the page's messages.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *page = new SitePage(profile, view);
    page->setBackgroundColor(Qt::black);
    QPointer<OnlineVideoPlayerView> self(this);
    page->setMessages(m_isElementSite ? kElementMessages : kApiMessages,
                      [self](const QString &name, std::optional<double> data) {
                          // Handled after the engine's call returns: a message may rebuild the page.
                          QTimer::singleShot(0, self, [self, name, data] {
                              if (self)
                                  self->handleMessage(name, data);
                          });
                      });
    view->setPage(page);
    view->setGeometry(rect());
    // A zoom set before the page existed is applied now, by the same formula as in
    // refreshAfterZoom.
    if (!qFuzzyCompare(m_zoom, 1.0))
        view->setZoomFactor(std::clamp(1 / m_zoom, 0.25, 5.0));
    // The engine makes its render widget with the first load; it takes no input either, and
    // when made inside a window already on screen it is shown once more so it renders.
    QPointer<QWebEngineView> guard(view);
    connect(view, &QWebEngineView::loadFinished, this, [guard] {
        QTimer::singleShot(0, guard, [guard] {
            QWidget *render = guard ? guard->focusProxy() : nullptr;
            // loadFinished can come more than once for one view. The property marks a render
            // widget as treated, so it is not hidden and shown again; a new render widget lacks
            // the mark and is treated in its turn.
            if (!render || render->property("cvSettled").toBool())
                return;
            render->setProperty("cvSettled", true);
            render->setAttribute(Qt::WA_TransparentForMouseEvents);
            render->setFocusPolicy(Qt::NoFocus);
            if (render->isVisible()) {
                render->hide();
                render->show();
            }
        });
    });
    // Both pointers are set before the load starts, so messages and script answers find the page
    // they belong to.
    m_webView = view;
    m_page = page;
    view->show();
    // As the newest child the view would lie on top; it goes to the bottom so that curtains,
    // overlay and notice stay above it.
    view->lower();
    page->setHtml(html, base);
}

void OnlineVideoPlayerView::buildElementPage(const QUrl &link)
{
    // The link goes into an attribute of our page: encoded and escaped, it stays one value.
    const QString address = link.toString(QUrl::FullyEncoded).toHtmlEscaped();
    QUrl base;
    base.setScheme(link.scheme());
    base.setHost(link.host());
    base.setPort(link.port());
    base.setPath(QStringLiteral("/"));
    loadTemplate(QStringLiteral(":/media/online/element.html"), address, base);
}

void OnlineVideoPlayerView::buildApiPage(const QUrl &link)
{
    const QString id = OnlineVideoSites::apiVideoId(link);
    if (id.isEmpty())
        return;
    m_apiVideoId = id;
    QJsonObject vars{{QStringLiteral("playsinline"), 1}, {QStringLiteral("controls"), 0}};
    // A start is passed only when there is one, so the player can load from there right away;
    // setStarttime seeks separately.
    if (starttime > 0)
        vars.insert(QStringLiteral("start"), starttime);
    const QJsonObject params{
        {QStringLiteral("videoId"), id},
        {QStringLiteral("height"), QStringLiteral("100%")},
        {QStringLiteral("width"), QStringLiteral("100%")},
        {QStringLiteral("events"),
         QJsonObject{{QStringLiteral("onReady"), QStringLiteral("onReady")},
                     {QStringLiteral("onStateChange"), QStringLiteral("onStateChange")},
                     {QStringLiteral("onPlaybackQualityChange"), QStringLiteral("onPlaybackQualityChange")},
                     {QStringLiteral("onError"), QStringLiteral("onPlayerError")}}},
        {QStringLiteral("playerVars"), vars},
        {QStringLiteral("withFollower"), inBookView}};
    QString json = QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented));
    json.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    // The origin comes from the preferences and may be mistyped; if it is no http(s) address, no
    // page is built.
    const QUrl base(OnlineVideoSites::current().apiOrigin + QLatin1Char('/'));
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return;
    loadTemplate(QStringLiteral(":/media/online/api.html"), json, base);
}

void OnlineVideoPlayerView::evaluate(const QString &script, std::function<void(const QVariant &)> done)
{
    // Without a page the script is dropped and done is not called, so a caller that must go on has
    // to check m_page itself, as imageFromTime does.
    if (!m_page)
        return;
    if (!done) {
        m_page->runJavaScript(script);
        return;
    }
    // The answer comes later, when the player may be gone or show another page. done runs only if
    // both still belong together, which is why callbacks passed in here may use this.
    QPointer<OnlineVideoPlayerView> self(this);
    QPointer<SitePage> page(m_page);
    m_page->runJavaScript(script, [self, page, done = std::move(done)](const QVariant &result) {
        if (self && page && self->m_page == page)
            done(result);
    });
}

QString OnlineVideoPlayerView::playScript() const
{
    return m_isElementSite ? kVideo + QStringLiteral(".play();") : QStringLiteral("player.playVideo();");
}

QString OnlineVideoPlayerView::pauseScript() const
{
    return m_isElementSite ? kVideo + QStringLiteral(".pause();") : QStringLiteral("player.pauseVideo();");
}

QString OnlineVideoPlayerView::rateScript() const
{
    // A locked rate of 0 means that no rate is locked and gives normal speed: 0 sends 1, and 1.5
    // sends 1.5.
    const double locked = VideoPlayer::lockRate();
    const QString r = num(locked != 0 ? locked : 1);
    return m_isElementSite ? kVideo + QStringLiteral(".playbackRate = %1;").arg(r)
                           : QStringLiteral("player.setPlaybackRate(%1);").arg(r);
}

void OnlineVideoPlayerView::handleMessage(const QString &name, std::optional<double> data)
{
    // Messages are handled with a delay, so one may arrive after the player was given another
    // link. It is checked against the list of the current kind; with no site set that list is
    // empty and every message is ignored.
    if (!(m_isElementSite ? kElementMessages : m_isApiSite ? kApiMessages : QStringList()).contains(name))
        return;
    if (name == QLatin1String("onReady")) {
        onReady();
    } else if (name == QLatin1String("onStateChange")) {
        if (data)
            onStateChange(int(*data));
    } else if (name == QLatin1String("onPlayTime")) {
        if (data)
            onPlayTime(*data);
    } else if (name == QLatin1String("onSeeking")) {
        // delaySeekCheck polls this flag to learn when a seek in the element page has ended.
        m_inSeeking = true;
    } else if (name == QLatin1String("onSeeked")) {
        m_inSeeking = false;
    } else if (name == QLatin1String("onError")) {
        // Only code 5 with inBookView set reloads the clip; other codes leave the page as it is.
        if (data && *data == 5 && inBookView)
            refresh();
    }
}

void OnlineVideoPlayerView::onReady()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), window());
    // Set before the calls below, because applyTheme, seekToTimeCompletion and play all test it
    // and would otherwise only remember their request.
    m_videoReady = true;
    if (m_isElementSite) {
        evaluate(kVideo + QStringLiteral(".duration;"), [this](const QVariant &r) {
            bool ok = false;
            const double d = r.toDouble(&ok);
            // A page that does not know its length, or reports an endless one, leaves the duration
            // from the link document in place.
            if (r.isValid() && ok && std::isfinite(d) && d > 0)
                m_duration = d;
        });
        // The element page lays out the video itself, so its place has to be asked for, and canvas
        // and curtains follow when the answer arrives. The API page fills the view; there
        // videoRect() can be worked out at once.
        measureVideoNode();
    } else if (m_isApiSite) {
        evaluate(QStringLiteral("player.getDuration();"), [this](const QVariant &r) {
            bool ok = false;
            const double d = r.toDouble(&ok);
            if (r.isValid() && ok && std::isfinite(d) && d > 0)
                m_duration = d;
        });
        placeCanvas();
        updateBoundsView();
    }
    applyTheme();
    evaluate(rateScript());
    // Requests made while the page was loading are carried out now, the position before playing.
    // seekToTimeCompletion is used because seekToTimeNotify would end a one-time play.
    if (m_seekingTime > 0)
        seekToTimeCompletion(m_seekingTime, nullptr, false);
    if (m_playing)
        play();
}

void OnlineVideoPlayerView::measureVideoNode()
{
    // The rectangle is turned into text because a DOM object does not come back through
    // runJavaScript as a usable value. If no video element is found, the answer is invalid or
    // empty and the last known rectangle stays.
    evaluate(QStringLiteral("var rect = %1.getBoundingClientRect();JSON.stringify(rect);").arg(kVideo),
             [this](const QVariant &r) {
                 const QJsonObject o = QJsonDocument::fromJson(r.toString().toUtf8()).object();
                 if (!r.isValid() || o.isEmpty())
                     return;
                 m_videoNodeRect = QRectF(o.value(QStringLiteral("x")).toDouble(),
                                          o.value(QStringLiteral("y")).toDouble(),
                                          o.value(QStringLiteral("width")).toDouble(),
                                          o.value(QStringLiteral("height")).toDouble());
                 placeCanvas();
                 updateBoundsView();
             });
}

void OnlineVideoPlayerView::placeCanvas()
{
    // The page lays out in its own pixels: widget pixels over the zoom factor.
    const double f = m_webView ? m_webView->zoomFactor() : 1;
    const QRectF v = videoRect();
    const QString x = num(v.x() / f), y = num(v.y() / f), w = num(v.width() / f), h = num(v.height() / f);
    // The style sets the canvas's size on the page and the width and height attributes its drawing
    // buffer; with both equal, one unit drawn is one page pixel. At a zoom factor of 0.5, a
    // picture 800 widget pixels wide gets a canvas of 1600.
    evaluate(QStringLiteral("var canvas = document.getElementById('video_canvas');canvas.style.left = "
                            "'%1px';canvas.style.top = '%2px';canvas.style.width = '%3px';"
                            "canvas.style.height = '%4px';canvas.width=%5;canvas.height=%6;")
                 .arg(x, y, w, h, w, h));
}

QRectF OnlineVideoPlayerView::videoRect() const
{
    QRectF r;
    // The measured rectangle is in page pixels, so it is multiplied by the zoom factor and moved
    // by the view's position. Without a measurement, or outside a visible window, the whole player
    // is used instead.
    if (m_videoNodeRect && !m_videoNodeRect->isEmpty() && m_webView && inAWindow(m_webView)) {
        const double f = m_webView->zoomFactor();
        const QRectF n = *m_videoNodeRect;
        r = QRectF(n.x() * f, n.y() * f, n.width() * f, n.height() * f)
                .translated(QPointF(m_webView->mapTo(this, QPoint(0, 0))));
    }
    if (r.isEmpty())
        r = QRectF(rect());
    // With no height the ratio below would divide by zero.
    if (r.height() <= 0)
        return r;
    constexpr double wide = 16.0 / 9.0;
    // The largest 16:9 area is centred in the rectangle. A player of 1000 by 450 is too wide: the
    // width becomes 16 * 450 / 9 = 800 and x is 100. One of 800 by 600 is too tall: the height
    // becomes 9 * 800 / 16 = 450 and y is 75.
    if (r.width() / r.height() > wide) {
        const double w = 16 * r.height() / 9;
        return QRectF(r.x() + (r.width() - w) / 2, r.y(), w, r.height());
    }
    const double h = 9 * r.width() / 16;
    return QRectF(r.x(), r.y() + (r.height() - h) / 2, r.width(), h);
}

void OnlineVideoPlayerView::updateBoundsView()
{
    const QRectF v = videoRect();
    const double W = width(), H = height();
    // The strips lie above, below, left and right of the picture. With 800 by 600 and a picture
    // from y 75 to 525, the first two are 75 high and the side ones have no width. Cutting them to
    // rect() keeps rounding from pushing them past the edge.
    const QRectF frames[4] = {QRectF(0, 0, W, v.y()),
                              QRectF(0, v.y() + v.height(), W, H - v.y() - v.height()),
                              QRectF(0, 0, v.x(), H),
                              QRectF(v.x() + v.width(), 0, W - v.x() - v.width(), H)};
    for (int i = 0; i < 4; ++i)
        if (m_curtains[i])
            m_curtains[i]->setGeometry(frames[i].toAlignedRect().intersected(rect()));
    if (m_selView)
        m_selView->setGeometry(v.toAlignedRect());
}

void OnlineVideoPlayerView::applyTheme()
{
    const QString theme = themeName();
    // The Default theme has no tint: the colour is made invalid and the page receives an empty
    // string. Before the page is ready only m_tint is stored, and onReady calls this again.
    if (QlTheme::normalizedName(theme) == QLatin1String("Default"))
        m_tint = QColor();
    else
        m_tint = QlTheme::color(QlTheme::Role::HighlightBlend, theme);
    if (m_videoReady)
        evaluate(QStringLiteral("if (window.cvSetTint) cvSetTint('%1');")
                     .arg(m_tint.isValid() ? m_tint.name(QColor::HexRgb) : QString()));
}

void OnlineVideoPlayerView::applyFields()
{
    // starttime and endtime can be written directly, without the setters. Comparing them with the
    // values last applied finds such a change, and the setters then bring the internal state up to
    // date. play() does this first, so the clip runs with the current limits.
    if (endtime != m_appliedEnd)
        setEndtime(endtime);
    if (starttime != m_appliedStart)
        setStarttime(starttime);
}

void OnlineVideoPlayerView::play()
{
    applyFields();
    // Noted even when the page is not ready, since onReady plays if this is set.
    m_playing = true;
    if (!m_videoReady)
        return;
    bool pausedOther = false;
    if (inBookView)
        for (OnlineVideoPlayerView *p : livePlayers())
            if (p != this && inAWindow(p) && p->inBookView && p->m_playing) {
                // pause() clears the other player's m_playing at once. When this one later reports
                // that it plays, onStateChange finds no rival and lets it go on.
                p->pause();
                pausedOther = true;
            }
    if (!m_isElementSite && !m_isApiSite)
        return;
    const QString script = playScript();
    // After pausing another player the start waits 200 ms, which gives that page time to carry out
    // its own script.
    if (pausedOther)
        QTimer::singleShot(200, this, [this, script] { evaluate(script); });
    else
        evaluate(script);
}

void OnlineVideoPlayerView::pause()
{
    m_playing = false;
    if (m_videoReady)
        evaluate(pauseScript());
}

void OnlineVideoPlayerView::setStarttime(double seconds)
{
    starttime = m_appliedStart = seconds;
    // While a one-time clip plays there is no seek, because seekToTimeNotify would end the
    // one-time play and jump away from what is being heard.
    if (!(m_playing && m_oneTime))
        seekToTimeNotify(seconds, false);
}

void OnlineVideoPlayerView::setEndtime(double seconds)
{
    // endtime is the field others set, m_endtime the limit that onPlayTime checks, and
    // m_appliedEnd what applyFields compares with. All three have to change together.
    endtime = m_appliedEnd = m_endtime = seconds;
}

double OnlineVideoPlayerView::endTime() const
{
    // An end of 0 stands for the end of the video. With an end of 90 and a length of 60 the result
    // is 60; while the length is still unknown (0) it is 90.
    if (m_endtime == 0)
        return m_duration;
    return m_duration > 0 ? std::min(m_endtime, m_duration) : m_endtime;
}

void OnlineVideoPlayerView::seekToTimeNotify(double t, bool notify)
{
    if (m_oneTime)
        setOneTimePlay(false);
    // Before the page is ready only the last position asked for is kept, and onReady goes there.
    if (!m_videoReady) {
        m_seekingTime = t;
        return;
    }
    // Worked out before m_currentTime is overwritten. Going from 10 to 10.5 is no jump; from 10 to
    // 12 is one and is announced if notify is set.
    const bool jumped = std::fabs(m_currentTime - t) > 1;
    m_currentTime = t;
    // playerGL is addressed only with inBookView, the flag that buildApiPage hands to the page as
    // withFollower.
    const QString script = m_isElementSite
                               ? kVideo + QStringLiteral(".currentTime = %1;").arg(num(t))
                               : QStringLiteral("player.seekTo(%1, true);").arg(num(t))
                                     + (inBookView ? QStringLiteral("playerGL.seekTo(%1, true);").arg(num(t))
                                                   : QString());
    if (!m_isElementSite && !m_isApiSite)
        return;
    evaluate(script, [this, notify, jumped](const QVariant &) {
        refreshMasks();
        if (notify && jumped)
            post(QStringLiteral("VideoPlayerTimeJumped"));
    });
}

void OnlineVideoPlayerView::seekToTime(double seconds, std::function<void()> done)
{
    // done also runs when the seek was put off or found unnecessary, since the result is dropped
    // here.
    seekToTimeCompletion(seconds, [done = std::move(done)](bool) {
        if (done)
            done();
    });
}

void OnlineVideoPlayerView::seekToTimeCompletion(double t, std::function<void(bool)> done, bool notify)
{
    auto finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    // The position is kept for onReady and the caller gets false at once, so it is not left
    // waiting for a page.
    if (!m_videoReady) {
        m_seekingTime = t;
        finish(false);
        return;
    }
    const bool jumped = std::fabs(m_currentTime - t) > 1;
    m_currentTime = t;
    if (m_isApiSite) {
        QString script = QStringLiteral("player.seekTo(%1, true);").arg(num(t));
        if (inBookView)
            script += QStringLiteral("playerGL.seekTo(%1, true);playerGL.getPlayerState();").arg(num(t));
        evaluate(script, [this, finish, notify, jumped](const QVariant &) {
            finish(true);
            if (notify && jumped)
                post(QStringLiteral("VideoPlayerTimeJumped"));
        });
    } else if (m_isElementSite) {
        // The old position is read before the new one is set and comes back as the script's value.
        // That tells whether the video really had to move.
        const QString script = QStringLiteral("var currTime = %1.currentTime; %1.currentTime = %2; currTime;")
                                   .arg(kVideo, num(t));
        evaluate(script, [this, finish, notify, jumped, t](const QVariant &r) {
            bool ok = false;
            const double before = r.toDouble(&ok);
            // Within 0.2 s of the target there is no seek worth waiting for: from 12.0 to 12.1 the
            // caller gets false straight away, from 12.0 to 15 the wait below begins.
            if (!r.isValid() || !ok || std::fabs(before - t) <= 0.2) {
                finish(false);
                return;
            }
            QElapsedTimer clock;
            clock.start();
            // The callback of the caller may delete the player, so the pointer is tested again
            // before the jump is announced.
            QPointer<OnlineVideoPlayerView> self(this);
            delaySeekCheck([self, finish, notify, jumped] {
                finish(true);
                if (self && notify && jumped)
                    self->post(QStringLiteral("VideoPlayerTimeJumped"));
            }, clock.msecsSinceReference());
        });
    } else {
        finish(false);
    }
}

void OnlineVideoPlayerView::delaySeekCheck(std::function<void()> block, qint64 startMs)
{
    // The first look comes after 200 ms, so the page's onSeeking message has time to set the flag;
    // looking at once could take a seek that has not begun for a finished one. Then it looks every
    // 200 ms until onSeeked clears the flag or more than 2000 ms have passed, so a lost message
    // cannot block the caller for good.
    QTimer::singleShot(200, this, [this, block = std::move(block), startMs] {
        QElapsedTimer now;
        now.start();
        if (!m_inSeeking || now.msecsSinceReference() - startMs > 2000)
            block();
        else
            delaySeekCheck(block, startMs);
    });
}

void OnlineVideoPlayerView::onStateChange(int state)
{
    // State 1 means playing and 0 that the video has ended; any other value only clears m_playing.
    if (state == 1) {
        m_playing = true;
        if (inBookView)
            for (OnlineVideoPlayerView *p : livePlayers())
                if (p != this && inAWindow(p) && p->inBookView && p->m_playing) {
                    // Here the player that has just started gives way to the one already running,
                    // the reverse of play(), which pauses the others beforehand. One rival is
                    // enough, hence the break. pause() clears m_playing, so the background below
                    // stays transparent.
                    pause();
                    break;
                }
    } else {
        m_playing = false;
        if (state == 0)
            reachedEnd();
    }
    QColor back = Qt::transparent;
    if (m_playing) {
        back = QlTheme::color(QlTheme::Role::Tint, themeName());
        back.setAlphaF(0.2f);
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    setPalette(pal);
    post(QStringLiteral("PlayStateChanged"));
}

void OnlineVideoPlayerView::onPlayTime(double seconds)
{
    m_currentTime = seconds;
    // An m_endtime of 0 sets no limit. At the limit the clip ends here and this position is not
    // reported, because reachedEnd reports 0.
    if (m_endtime > 0 && m_currentTime >= m_endtime) {
        reachedEnd();
        return;
    }
    // Time reports come often; the masks are rebuilt only when the overlays say that the time has
    // entered another slot.
    if (m_overlays.refreshTimeSlot(m_currentTime))
        refreshMasks(m_currentTime);
    emit positionReported(m_currentTime);
}

void OnlineVideoPlayerView::reachedEnd()
{
    const bool handedOver = endClip([this](bool wasOneTime) {
        // Goes back to 0 for a clip that starts at the beginning, or for ordinary play with no end
        // set. A clip with a start of 30 and an end of 50 is not sent to 0 here, and neither is a
        // one-time play with a start of 30.
        if (starttime <= 0 || (!wasOneTime && m_endtime == 0))
            seekToTimeCompletion(0, nullptr);
    });
    emit positionReported(0);
    closeAfterClip(handedOver);
}

void OnlineVideoPlayerView::refresh()
{
    // Both values are copied first: setUrlNote takes its path by reference and writes m_url. The
    // seek has to come after it, because setUrlNote clears m_seekingTime; since the page is not
    // ready then, the position is stored and onReady goes there.
    const QString url = m_url;
    const double at = m_currentTime;
    setUrlNote(url, nullptr);
    seekToTimeNotify(at, false);
}

void OnlineVideoPlayerView::imageFromTime(double mediaSeconds, std::function<void(const QImage &)> block)
{
    // Saved before pause() and the seek, which overwrite m_playing and m_currentTime; both are
    // restored after the picture is taken.
    const double back = m_currentTime;
    const bool wasPlaying = m_playing;
    pause();
    QPointer<OnlineVideoPlayerView> self(this);
    // The result of the seek is not looked at, so a picture is taken even when the video already
    // stood there or was not ready.
    seekToTimeCompletion(mediaSeconds, [self, block, back, wasPlaying](bool) {
        if (!self)
            return;
        // The new frame needs time to appear: 1000 ms on the API page, whose seek answers as soon
        // as the script has run, and 200 ms on the element page, which has already waited for
        // onSeeked.
        QTimer::singleShot(self->m_isApiSite ? 1000 : 200, self, [self, block, back, wasPlaying] {
            auto grabbed = [self, block, back, wasPlaying] {
                QTimer::singleShot(400, self, [self, block, back, wasPlaying] {
                    QImage image;
                    if (self->m_webView) {
                        // Only the video area is taken, cut to the view, and scaled to a width of
                        // 1280: 640 by 360 becomes 1280 by 720. With no view or an empty area the
                        // caller gets a null image.
                        const QRect area = self->videoRect().toAlignedRect().intersected(self->m_webView->rect());
                        const QPixmap shot = area.isEmpty() ? QPixmap() : self->m_webView->grab(area);
                        if (!shot.isNull())
                            image = shot.toImage().scaledToWidth(1280, Qt::SmoothTransformation);
                    }
                    if (block)
                        block(image);
                    // The caller's block may have deleted the player, so nothing of it is touched
                    // before this test.
                    if (!self)
                        return;
                    self->evaluate(QStringLiteral("endCaptureImage();"));
                    self->seekToTimeCompletion(back, nullptr, false);
                    if (wasPlaying)
                        self->play();
                });
            };
            // evaluate drops its callback when there is no page, which would leave the caller
            // without an answer; in that case the grab starts directly and hands over a null
            // image.
            if (self->m_page)
                self->evaluate(QStringLiteral("beginCaptureImage();"), [grabbed](const QVariant &) { grabbed(); });
            else
                grabbed();
        });
    }, false);
}

QImage OnlineVideoPlayerView::imageFromTime(double mediaSeconds)
{
    // Another wait is already running, and a loop nested in it could keep it from returning; the
    // wave image is given instead.
    if (inRunLoop())
        return audioWaveImage();
    QImage result;
    bool done = false;
    QEventLoop loop;
    imageFromTime(mediaSeconds, [&](const QImage &image) {
        result = image;
        done = true;
        loop.quit();
    });
    const bool was = inRunLoop();
    setInRunLoop(true);
    // A quit() before exec() has no effect, so the loop is entered only while the answer is
    // outstanding. The lambda refers to local variables, which live until this function returns.
    if (!done)
        loop.exec();
    // Puts back the earlier value and does not simply clear the flag.
    setInRunLoop(was);
    return result;
}

void OnlineVideoPlayerView::refreshAfterZoom(double zoom)
{
    // The page is scaled against the outer zoom: a zoom of 2 gives a factor of 0.5, and 0.1 would
    // give 10 and is held at 5, the engine's upper limit. A zoom that is zero, negative or not
    // finite counts as 1.
    m_zoom = zoom > 0 && std::isfinite(zoom) ? zoom : 1;
    if (m_webView) {
        m_webView->setZoomFactor(std::clamp(1 / m_zoom, 0.25, 5.0));
        m_webView->setGeometry(rect());
    }
}

QVariantMap OnlineVideoPlayerView::noteOwnStrokes() const
{
    // A drawing alone gives no entry here: this player draws none.
    return ownStrokesOf(noteId.isEmpty() ? m_noteid : noteId, false);
}

void OnlineVideoPlayerView::refreshStrokes()
{
    // The collection's strokes come first; if there are none, or their notesArray is empty, the
    // note's own are used. With neither, the overlay stays as it is.
    std::optional<QVariantMap> info;
    if (onlineStrokeSource())
        info = onlineStrokeSource()(this);
    if (!info || info->value(QStringLiteral("notesArray")).toList().isEmpty()) {
        const QVariantMap own = noteOwnStrokes();
        if (!own.isEmpty())
            info = own;
    }
    if (!info)
        return;
    m_overlays.setStrokesInfo(*info);
    // The old masks are cleared at once, so they are not seen during the delay before the new
    // ones.
    if (m_selView)
        m_selView->setContent({}, maskMode);
    // A later request replaces one still waiting, so a burst refreshes once.
    DelayedCall::perform(this, QStringLiteral("refreshMasks"), 200, [this] { refreshMasks(); });
}

void OnlineVideoPlayerView::setStrokesInfo(const QVariantMap &info)
{
    m_overlays.setStrokesInfo(info);
    if (m_selView)
        m_selView->setContent({}, maskMode);
    refreshMasks();
}

void OnlineVideoPlayerView::refreshMasks()
{
    // The slot is brought up to the current time here as well, so that the next onPlayTime
    // compares with it and does not rebuild the same masks.
    m_overlays.refreshTimeSlot(m_currentTime);
    if (m_selView)
        m_selView->setGeometry(videoRect().toAlignedRect());
    refreshMasks(m_currentTime);
}

void OnlineVideoPlayerView::refreshMasks(double t)
{
    if (!m_selView)
        return;
    OverlayContent content = m_overlays.contentAt(t);
    // The overlays may hold drawings too, but only masks are shown over an online video.
    content.drawings.clear();
    // A played note shows its own masks for the whole clip, whatever the collection holds.
    playedNoteMasks(this, noteId.isEmpty() ? m_noteid : noteId, &content.maskRects);
    m_selView->setContent(content, maskMode);
}

void OnlineVideoPlayerView::resizeEvent(QResizeEvent *e)
{
    VideoPlayer::resizeEvent(e);
    if (m_webView)
        m_webView->setGeometry(rect());
    if (m_notice)
        m_notice->setGeometry(rect().adjusted(12, 12, -12, -12));
    // Before the video is ready the curtains have to cover the new size completely; afterwards
    // they only frame the picture.
    if (m_videoReady)
        updateBoundsView();
    else
        for (QPointer<QWidget> &c : m_curtains)
            if (c)
                c->setGeometry(rect());
    refreshMasks();
    // The element page needs a moment to lay itself out in the new size, so it is measured 200 ms
    // later, and canvas and curtains follow from that. The API page depends only on the widget's
    // size and can be adjusted now.
    if (m_videoReady && m_isElementSite)
        QTimer::singleShot(200, this, [this] { measureVideoNode(); });
    else if (m_videoReady && m_isApiSite)
        placeCanvas();
}

bool OnlineVideoPlayerView::event(QEvent *e)
{
    // Leaving its window pauses the player.
    if (e->type() == QEvent::ParentChange && !parentWidget() && m_playing)
        pause();
    return VideoPlayer::event(e);
}

void installOnlinePlayers()
{
    // Both hooks are set together: one makes a player for a parent widget, the other tells whether
    // an online video is playing, without the callers needing this class.
    OnlinePlayers::installed().make = [](QWidget *parent) -> VideoPlayer * { return new OnlineVideoPlayerView(parent); };
    OnlinePlayers::installed().playing = &OnlineVideoPlayerView::hasPlaying;
}

} // namespace media
