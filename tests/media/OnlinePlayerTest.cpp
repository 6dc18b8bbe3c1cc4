// SPDX-License-Identifier: AGPL-3.0-or-later
// The online player against sites this test serves on loopback: an element site whose page
// holds a <video> of a clip made by ffmpeg, and an API site whose script player is a fake of
// the site's (it plays the same clip). The link's host picks the kind: "127.0.0.1" is the
// element site, "localhost" the API site.
#include "MediaFixtures.h"

#include "../web/WebWait.h"

#include <TestWait.h>

#include <app/QlTheme.h>
#include <media/AudioControlView.h>
#include <media/OnlineVideoPlayerView.h>
#include <media/OnlineVideoPreferences.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/QlWidgetHost.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using media::OnlineVideoPlayerView;
using webtest::settle;
using webtest::waitUntil;

namespace {

// A static file server with byte ranges (the engine seeks media by range requests).
class LoopbackSite : public QObject
{
public:
    explicit LoopbackSite(const QString &folder) : m_folder(folder)
    {
        m_server.listen(QHostAddress::Any);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &buf = m_pending[s];
        buf += s->readAll();
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buf.left(end);
        buf.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        QString path = QString::fromUtf8(first.value(1)).section(QLatin1Char('?'), 0, 0);
        qint64 from = -1, to = -1;
        for (const QByteArray &l : lines) {
            const QByteArray t = l.trimmed();
            if (t.toLower().startsWith("range: bytes=")) {
                const QList<QByteArray> r = t.mid(13).split('-');
                from = r.value(0).toLongLong();
                to = r.value(1).isEmpty() ? -1 : r.value(1).toLongLong();
            }
        }
        if (path == QLatin1String("/"))
            path = QStringLiteral("/index.html");
        QFile f(m_folder + QDir::cleanPath(path));
        if (path.contains(QLatin1String("..")) || !f.open(QIODevice::ReadOnly)) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const QByteArray body = f.readAll();
        const QByteArray type = path.endsWith(QLatin1String(".webm")) ? "video/webm"
                                : path.endsWith(QLatin1String(".html")) ? "text/html; charset=utf-8"
                                                                        : "text/javascript";
        QByteArray reply;
        QByteArray part = body;
        if (from >= 0 && from < body.size()) {
            const qint64 last = to < 0 || to >= body.size() ? body.size() - 1 : to;
            part = body.mid(from, last - from + 1);
            reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(from) + '-'
                    + QByteArray::number(last) + '/' + QByteArray::number(body.size()) + "\r\n";
        } else {
            reply = "HTTP/1.1 200 OK\r\n";
        }
        reply += "Content-Type: " + type + "\r\nAccept-Ranges: bytes\r\nContent-Length: "
                 + QByteArray::number(part.size()) + "\r\nCache-Control: no-store\r\n\r\n";
        s->write(reply + part);
    }

    QString m_folder;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// The API site's script player, as the site's own script defines it, over a <video>.
const char *kFakeApi = R"JS(
var YT = { Player: function (id, params) {
  var host = document.getElementById(id);
  var v = document.createElement('video');
  v.src = '/clip.webm'; v.muted = true; v.style.width = '100%'; v.style.height = '100%';
  host.appendChild(v);
  var ev = params.events || {}, self = this, state = -1;
  function st(s) { state = s; if (ev.onStateChange) ev.onStateChange({ data: s, target: self }); }
  v.addEventListener('loadedmetadata', function () {
    if (params.playerVars && params.playerVars.start) v.currentTime = params.playerVars.start;
    if (ev.onReady) ev.onReady({ target: self });
  }, { once: true });
  v.addEventListener('playing', function () { st(1); });
  v.addEventListener('pause', function () { if (!v.ended) st(2); });
  v.addEventListener('ended', function () { st(0); });
  this.playVideo = function () { v.play(); };
  this.pauseVideo = function () { v.pause(); };
  this.seekTo = function (t) { v.currentTime = t; };
  this.getDuration = function () { return v.duration; };
  this.getCurrentTime = function () { return v.currentTime; };
  this.setPlaybackRate = function (r) { v.playbackRate = r; };
  this.getPlayerState = function () { return state; };
  this.mute = function () { v.muted = true; };
  if (id === 'player') window.fakeParams = params;
} };
if (window.onYouTubeIframeAPIReady) window.onYouTubeIframeAPIReady();
)JS";

const QString kPageVideo = QStringLiteral(
    "document.getElementById('video_frame').contentWindow.document.getElementsByTagName('video')[0]");
const QString kVideoPaused = kPageVideo + QStringLiteral(".paused");

// With MEDIA_SHOTS_DIR set, the states that matter are written there for a person to look at.
void saveShot(QWidget *window, const char *name)
{
    const QString folder = qEnvironmentVariable("MEDIA_SHOTS_DIR");
    if (!folder.isEmpty())
        window->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

QVariant runScript(OnlineVideoPlayerView *player, const QString &script)
{
    // Shared with the answer, which may come after the wait has given up.
    struct Answer { QVariant result; bool done = false; };
    auto answer = std::make_shared<Answer>();
    player->webView()->page()->runJavaScript(script, [answer](const QVariant &r) {
        answer->result = r;
        answer->done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return answer->done; }, 30000)) << "no answer to " << script.toStdString();
    return answer->result;
}

class OnlinePlayerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!mediatest::haveFfmpeg())
            return;
        s_dir = new QTemporaryDir;
        const QString root = s_dir->path();
        if (!mediatest::makeWebClip(root + "/clip.webm", 6))
            return;
        QFile page(root + "/video.html");
        page.open(QIODevice::WriteOnly);
        page.write("<!DOCTYPE html><html><body style='margin:0;background:#000'>"
                   "<video src='/clip.webm' muted preload='auto' style='position:absolute;left:40px;"
                   "top:20px;width:320px;height:180px'></video></body></html>");
        page.close();
        QFile api(root + "/iframe_api");
        api.open(QIODevice::WriteOnly);
        api.write(kFakeApi);
        api.close();
        s_site = new LoopbackSite(root);
    }
    static void TearDownTestSuite()
    {
        delete s_site;
        delete s_dir;
        s_site = nullptr;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (!s_site)
            GTEST_SKIP() << "ffmpeg cannot make the test clip";
        const QString port = QString::number(s_site->port());
        UserDefaults *d = UserDefaults::standardUserDefaults();
        d->setObjectForKey(QStringLiteral("127.0.0.1"), QStringLiteral("onlineVideoElementDomain"));
        d->setObjectForKey(QStringLiteral("localhost"), QStringLiteral("onlineVideoApiDomain"));
        d->setObjectForKey(QStringLiteral("http://localhost:") + port, QStringLiteral("onlineVideoApiOrigin"));
        elementLink = link("element", "http://127.0.0.1:" + port + "/video.html", 6);
        apiLink = link("api", "http://localhost:" + port + "/watch?feature=x&V=abc_123", 6);
        auto *center = NotificationCenter::defaultCenter();
        for (const char *name : {"VideoPlayerTimeJumped", "VideoPlayerDidReachEnd", "PlayNoteVideo",
                                 "CloseNoteVideo", "PlayStateChanged", "StopWaitHUD"})
            center->addObserver(&observer, QString::fromLatin1(name), nullptr,
                                [this](const Notification &n) { posted << n.name; });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&observer); }

    QString link(const QString &name, const QString &url, double duration)
    {
        const QString path = files.filePath(name + ".cvvlink");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject{{"url", url}, {"duration", duration}, {"thumbnail", ""}}).toJson());
        return path;
    }

    // A player in a shown window, its page ready.
    OnlineVideoPlayerView *openReady(QWidget *window, const QString &path, QRect geometry = {0, 0, 480, 300})
    {
        auto *player = new OnlineVideoPlayerView(window);
        player->setGeometry(geometry);
        window->show();
        player->setUrl(path);
        EXPECT_TRUE(waitUntil([&] { return player->videoReady(); }, 20000)) << "the page never reported ready";
        return player;
    }

    int count(const char *name) const { return int(posted.count(QString::fromLatin1(name))); }

    static QTemporaryDir *s_dir;
    static LoopbackSite *s_site;
    QTemporaryDir files;
    QString elementLink, apiLink;
    QObject observer;
    QStringList posted;
};

QTemporaryDir *OnlinePlayerTest::s_dir = nullptr;
LoopbackSite *OnlinePlayerTest::s_site = nullptr;

TEST_F(OnlinePlayerTest, ElementSitePageReportsPlaysSeeksAndIsMeasured)
{
    QWidget window;
    window.resize(520, 340);
    OnlineVideoPlayerView *player = openReady(&window, elementLink);
    ASSERT_TRUE(player->isElementSite());
    EXPECT_EQ(count("StopWaitHUD"), 1);
    // The page runs as the site: its user agent, nothing of ours.
    EXPECT_EQ(runScript(player, "navigator.userAgent").toString(), OnlineVideoPlayerView::kElementUserAgent);
    EXPECT_EQ(runScript(player, "typeof qt").toString(), "undefined");
    EXPECT_EQ(runScript(player, "document.getElementById('video_frame').src").toString(),
              "http://127.0.0.1:" + QString::number(s_site->port()) + "/video.html");
    // Length and the video element's rectangle come from the page.
    EXPECT_TRUE(waitUntil(
        [&] { return std::fabs(player->duration() - 6) < 0.2 && player->videoNodeRect(); }, 20000));
    EXPECT_NEAR(player->duration(), 6, 0.2);
    EXPECT_EQ(player->videoRect(), QRectF(40, 20, 320, 180));
    EXPECT_EQ(player->curtain(0)->geometry(), QRect(0, 0, 480, 20));
    EXPECT_EQ(player->curtain(1)->geometry(), QRect(0, 200, 480, 100));
    EXPECT_EQ(player->curtain(2)->geometry(), QRect(0, 0, 40, 300));
    EXPECT_EQ(player->curtain(3)->geometry(), QRect(360, 0, 120, 300));

    player->play();
    ASSERT_TRUE(waitUntil(
        [&] { return count("PlayStateChanged") > 0 && player->currentTime() > 0.3; }, 20000));
    EXPECT_TRUE(player->playing());
    player->pause();
    EXPECT_TRUE(waitUntil([&] { return runScript(player, kVideoPaused).toBool(); }, 20000));

    // A seek with completion: within 0.2 s of where the page is, false at once; further, true
    // once the page has sought, with a jump posted.
    const double here = runScript(player, kPageVideo + ".currentTime").toDouble();
    int result = -1;
    player->seekToTimeCompletion(here + 0.1, [&](bool ok) { result = ok; });
    ASSERT_TRUE(waitUntil([&] { return result >= 0; }, 20000));
    EXPECT_EQ(result, 0);
    posted.clear();
    result = -1;
    player->seekToTimeCompletion(4.5, [&](bool ok) { result = ok; });
    ASSERT_TRUE(waitUntil([&] { return result >= 0; }, 20000));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count("VideoPlayerTimeJumped"), 1);
    EXPECT_NEAR(runScript(player, kPageVideo + ".currentTime").toDouble(), 4.5, 0.05);

    // A frame: the video's rectangle 1280 wide, not blank; the position is restored.
    QImage frame;
    player->imageFromTime(2.0, [&](const QImage &image) { frame = image; });
    ASSERT_TRUE(waitUntil([&] { return !frame.isNull(); }, 20000));
    EXPECT_EQ(frame.width(), 1280);
    EXPECT_EQ(frame.height(), 720);
    QSet<QRgb> colours;
    for (int y = 0; y < frame.height(); y += 40)
        for (int x = 0; x < frame.width(); x += 40)
            colours.insert(frame.pixel(x, y) & 0xf0f0f0);
    EXPECT_GT(colours.size(), 8) << "the captured frame is blank";
    EXPECT_TRUE(waitUntil([&] { return std::fabs(player->currentTime() - 4.5) < 0.01; }, 20000));
}


TEST_F(OnlinePlayerTest, ApiSitePlaysThroughTheSitesPlayerAndSeeksAtReady)
{
    QWidget window;
    window.resize(520, 340);
    auto *player = new OnlineVideoPlayerView(&window);
    player->setGeometry(0, 0, 480, 270);
    player->inBookView = true;
    window.show();
    player->setUrl(apiLink);
    ASSERT_TRUE(player->isApiSite());
    EXPECT_EQ(player->duration(), 6); // from the link until the page tells
    // Before the page is ready a seek is remembered, and one with completion says false.
    player->seekToTime(2.5);
    int result = -1;
    player->seekToTimeCompletion(2.5, [&](bool ok) { result = ok; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(player->seekingTime(), 2.5);
    ASSERT_TRUE(waitUntil([&] { return player->videoReady(); }, 20000));
    EXPECT_EQ(player->apiVideoId(), "abc_123");
    EXPECT_EQ(runScript(player, "fakeParams.videoId").toString(), "abc_123");
    EXPECT_EQ(runScript(player, "fakeParams.playerVars.controls").toInt(), 0);
    EXPECT_EQ(runScript(player, "typeof playerGL.seekTo").toString(), "function"); // the full page
    EXPECT_TRUE(waitUntil([&] { return std::fabs(runScript(player, "player.getCurrentTime()").toDouble() - 2.5) < 0.05; },
                          5000));
    EXPECT_EQ(player->videoRect(), QRectF(0, 0, 480, 270));

    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->currentTime() > 2.7; }, 20000));
    EXPECT_TRUE(player->playing());
    EXPECT_TRUE(OnlineVideoPlayerView::hasPlaying());
    player->pause();
    ASSERT_TRUE(waitUntil([&] { return runScript(player, "player.getPlayerState()").toInt() == 2; },
                          20000));
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(OnlineVideoPlayerView::hasPlaying());
    EXPECT_EQ(count("VideoPlayerDidReachEnd"), 0);

    // A player over a note makes no silent follower, and the site's player never sees the switch.
    OnlineVideoPlayerView *note = openReady(&window, apiLink, {0, 280, 320, 180});
    EXPECT_EQ(runScript(note, "typeof playerGL").toString(), "undefined");
    EXPECT_EQ(runScript(note, "typeof fakeParams.withFollower").toString(), "undefined");
    EXPECT_EQ(runScript(player, "typeof fakeParams.withFollower").toString(), "undefined");
}

// What the page reports and what the player does with it, on a ready element page.
TEST_F(OnlinePlayerTest, PageReportsDriveClipEndsJumpsAndStates)
{
    QWidget window;
    window.resize(520, 340);
    OnlineVideoPlayerView *player = openReady(&window, elementLink);
    ASSERT_TRUE(player->videoReady());
    auto message = [&](const char *name, std::optional<double> data = std::nullopt) {
        player->handleMessage(QString::fromLatin1(name), data);
    };
    bool nextExists = false;
    player->hasNote = [&](const QString &) { return nextExists; };
    QStringList audio;
    player->playAudioList = [&](const QStringList &hashes, const QString &) { audio = hashes; };

    // Jumps: exactly 1 s is none, 1.01 s is one.
    struct Jump { double to; int posts; };
    for (const Jump &j : {Jump{3, 0}, Jump{4.01, 1}, Jump{3.01, 0}}) {
        message("onPlayTime", j.to - (j.posts ? 1.01 : 1.0));
        posted.clear();
        player->seekToTime(j.to);
        runScript(player, "0"); // answered after the seek's own script, so its jump is posted
        EXPECT_EQ(count("VideoPlayerTimeJumped"), j.posts) << "seek to " << j.to;
    }

    // Clip end at 30: 29.99 goes on, 30 ends it; with no end only the page's end state does.
    posted.clear();
    player->setEndtime(30);
    message("onPlayTime", 29.99);
    EXPECT_EQ(count("VideoPlayerDidReachEnd"), 0);
    message("onPlayTime", 30);
    EXPECT_EQ(count("VideoPlayerDidReachEnd"), 1);
    EXPECT_EQ(count("CloseNoteVideo"), 1);
    posted.clear();
    player->setEndtime(0);
    message("onPlayTime", 300);
    EXPECT_EQ(count("VideoPlayerDidReachEnd"), 0);

    // States: 1 plays, 2 pauses without end handling, 0 ends.
    message("onStateChange", 1);
    EXPECT_TRUE(player->playing());
    message("onStateChange", 2);
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(count("VideoPlayerDidReachEnd"), 0);
    EXPECT_EQ(count("PlayStateChanged"), 2);
    player->audioLst = QStringList{"a1"};
    message("onStateChange", 0);
    EXPECT_EQ(count("VideoPlayerDidReachEnd"), 1);
    EXPECT_EQ(count("CloseNoteVideo"), 1);
    EXPECT_EQ(audio, QStringList{"a1"});
    EXPECT_TRUE(player->audioLst.isEmpty());

    // A next note that was deleted ends like a last clip; one that exists is played next.
    player->nextNoteId = "gone";
    posted.clear();
    message("onStateChange", 0);
    EXPECT_EQ(count("PlayNoteVideo"), 0);
    EXPECT_EQ(count("CloseNoteVideo"), 1);
    nextExists = true;
    posted.clear();
    message("onStateChange", 0);
    EXPECT_EQ(count("PlayNoteVideo"), 1);
    EXPECT_EQ(count("CloseNoteVideo"), 0);
    player->nextNoteId.clear();
    // Looping neither pauses nor asks to close.
    player->loopPlay = true;
    message("onStateChange", 1);
    posted.clear();
    message("onStateChange", 0);
    EXPECT_EQ(count("CloseNoteVideo"), 0);
    player->loopPlay = false;

    // A one-time clip ends at a seek; its start set while it plays does not seek.
    player->setOneTimePlay(true);
    player->setEndtime(5);
    message("onStateChange", 1);
    message("onPlayTime", 2);
    player->setStarttime(1);
    EXPECT_EQ(player->currentTime(), 2);
    player->seekToTime(3);
    EXPECT_FALSE(player->oneTimePlay());
    EXPECT_EQ(player->endTime(), player->duration());

    // A second ready of the same page seeks to the time remembered before the first.
    auto *second = new OnlineVideoPlayerView(&window);
    second->setGeometry(0, 0, 320, 180);
    second->setUrl(elementLink);
    second->seekToTime(2.5);
    ASSERT_TRUE(waitUntil([&] { return second->videoReady(); }, 20000));
    second->handleMessage("onPlayTime", 0.5);
    EXPECT_EQ(second->currentTime(), 0.5);
    second->handleMessage("onReady");
    EXPECT_EQ(second->currentTime(), 2.5);

    // The page's messages pass only with their names and numeric data; the other kind's names
    // change nothing either.
    settle(300);
    posted.clear();
    auto fromPage = [&](const char *detail) {
        runScript(player, QStringLiteral("document.dispatchEvent(new CustomEvent('cvmessage', { detail: '%1' }));")
                              .arg(QString::fromLatin1(detail)));
    };
    for (const char *detail : {"onStateChange|alert(1)", "onStateChange|", "onExit|1", "onError|5", "onCapture",
                               "onStateChange|1e999"})
        fromPage(detail);
    settle(300);
    message("onError", 5);
    EXPECT_TRUE(posted.isEmpty()) << posted.join(", ").toStdString();
    fromPage("onStateChange|1");
    EXPECT_TRUE(waitUntil([&] { return count("PlayStateChanged") == 1; }, 20000));
    EXPECT_TRUE(player->playing());
}

TEST_F(OnlinePlayerTest, OneDocumentPlayerPlaysAtATimeNotePlayersTogether)
{
    QWidget window;
    window.resize(700, 400);
    OnlineVideoPlayerView *a = openReady(&window, elementLink, {0, 0, 320, 180});
    OnlineVideoPlayerView *b = openReady(&window, elementLink, {330, 0, 320, 180});
    a->inBookView = b->inBookView = true;
    a->play();
    ASSERT_TRUE(waitUntil([&] { return !runScript(a, kVideoPaused).toBool(); }, 20000));
    b->play();
    EXPECT_FALSE(a->playing());
    EXPECT_TRUE(waitUntil([&] { return runScript(a, kVideoPaused).toBool(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !runScript(b, kVideoPaused).toBool(); }, 20000));
    // A document player that reports playing while another plays pauses itself.
    a->handleMessage("onStateChange", 1);
    EXPECT_FALSE(a->playing());
    b->pause();
    // Players over notes may play together.
    a->inBookView = b->inBookView = false;
    a->play();
    b->play();
    EXPECT_TRUE(a->playing());
    EXPECT_TRUE(b->playing());
    EXPECT_TRUE(waitUntil([&] { return !runScript(a, kVideoPaused).toBool() && !runScript(b, kVideoPaused).toBool(); },
                          5000));
    a->pause();
    b->pause();
}

TEST_F(OnlinePlayerTest, VideoRectangleFitsSixteenByNine)
{
    struct Case { QSize player; QRectF rect; };
    for (const Case &c : {Case{{1000, 400}, {1000.0 / 2 - 16.0 * 400 / 9 / 2, 0, 16.0 * 400 / 9, 400}},
                          Case{{400, 400}, {0, 87.5, 400, 225}}, Case{{320, 180}, {0, 0, 320, 180}}}) {
        OnlineVideoPlayerView player;
        player.resize(c.player);
        EXPECT_NEAR(player.videoRect().x(), c.rect.x(), 1e-9);
        EXPECT_NEAR(player.videoRect().y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(player.videoRect().width(), c.rect.width(), 1e-9);
        EXPECT_NEAR(player.videoRect().height(), c.rect.height(), 1e-9);
    }
    OnlineVideoPlayerView player;
    player.resize(1000, 400);
    EXPECT_NEAR(player.videoRect().x(), 144.444444, 1e-5);
    EXPECT_NEAR(player.videoRect().width(), 711.111111, 1e-5);
}

// Links come from other devices: only http(s) addresses on a configured site load a page.
TEST_F(OnlinePlayerTest, OnlyWebLinksOnConfiguredSitesLoad)
{
    struct Case { const char *url; bool element; bool api; };
    const QString port = QString::number(s_site->port());
    for (const Case &c : {Case{"file:///etc/passwd", false, false}, Case{"javascript:alert(1)", false, false},
                          Case{"http://127.0.0.1.evil.example/video.html", false, false},
                          Case{"http://evil127.0.0.1/video.html", false, false},
                          Case{"ftp://127.0.0.1/video.html", false, false},
                          Case{"http://user:pw@127.0.0.1/video.html", false, false},
                          Case{"https://www.localhost/watch?v=abc", false, true}}) {
        OnlineVideoPlayerView player;
        player.setUrl(link("case", QString::fromLatin1(c.url), 10));
        // Black until ready: the curtains cover the player (a site that loads may be ready
        // within the settling below, and then they frame its picture).
        EXPECT_EQ(player.curtain(0)->geometry(), player.rect()) << c.url;
        settle(50);
        EXPECT_EQ(player.isElementSite(), c.element) << c.url;
        EXPECT_EQ(player.isApiSite(), c.api) << c.url;
        if (!c.element && !c.api) {
            EXPECT_EQ(player.webView(), nullptr) << c.url;
            EXPECT_EQ(player.curtain(0)->geometry(), player.rect()) << c.url;
            // It says why no video comes, where black alone would look like one loading.
            EXPECT_FALSE(player.noticeText().isEmpty()) << c.url;
        } else {
            EXPECT_TRUE(player.noticeText().isEmpty()) << c.url;
        }
    }
    {
        QWidget window;
        window.resize(480, 270);
        OnlineVideoPlayerView &player = *new OnlineVideoPlayerView(&window);
        player.setGeometry(0, 0, 480, 270);
        window.show();
        player.setUrl(link("elsewhere", "https://video.example/watch?v=a", 10));
        settle(50);
        saveShot(&window, "online-notice.png");
        EXPECT_TRUE(player.noticeText().contains("video.example")) << player.noticeText().toStdString();
        EXPECT_TRUE(player.noticeText().contains("Preferences")) << player.noticeText().toStdString();
        player.setUrl(link("nourl", "", 10));
        EXPECT_EQ(player.noticeText(), "This link names no web page to play.");
        player.setUrl(elementLink); // a playable link takes the notice away
        EXPECT_TRUE(player.noticeText().isEmpty());
    }
    struct Host { const char *host, *domain; bool on; };
    for (const Host &h : {Host{"www.youtube.com", "youtube.com", true}, Host{"YouTube.com", "youtube.com", true},
                          Host{"notyoutube.com", "youtube.com", false},
                          Host{"youtube.com.evil.net", "youtube.com", false}, Host{"", "youtube.com", false}})
        EXPECT_EQ(media::OnlineVideoSites::hostOnDomain(h.host, h.domain), h.on) << h.host;
    // An API link without a usable video id loads nothing, and says so.
    OnlineVideoPlayerView player;
    player.setUrl(link("noid", "http://localhost:" + port + "/watch?v=%22%3Cscript%3E", 10));
    settle(50);
    EXPECT_TRUE(player.isApiSite());
    EXPECT_EQ(player.webView(), nullptr);
    EXPECT_EQ(player.noticeText(), "This link names no video of localhost.");
}

// The sites are settings: host names only, and the script player's page comes from https (or
// plain http on this computer), since it runs with that origin.
TEST(OnlineVideoSettings, SitesAreHostNamesAndTheScriptPlayersAddressIsSafe)
{
    struct Case { const char *text; bool domain; bool origin; };
    for (const Case &c : {Case{"", true, true}, Case{"youtube.com", true, false},
                          Case{"Video-Site.example", true, false}, Case{"127.0.0.1", true, false},
                          Case{"evil.com/path", false, false}, Case{"a b.com", false, false},
                          Case{".com", false, false}, Case{"https://www.youtube.com", false, true},
                          Case{"https://www.youtube.com/", false, true},
                          Case{"https://www.youtube.com/embed", false, false},
                          Case{"https://user@www.youtube.com", false, false},
                          Case{"http://www.youtube.com", false, false},
                          Case{"http://localhost:8080", false, true}, Case{"http://127.0.0.1:9", false, true},
                          Case{"javascript:alert(1)", false, false}}) {
        EXPECT_EQ(media::OnlineVideoPreferences::acceptableDomain(QString::fromLatin1(c.text)), c.domain) << c.text;
        EXPECT_EQ(media::OnlineVideoPreferences::acceptableOrigin(QString::fromLatin1(c.text)), c.origin) << c.text;
    }
}

// A link's length is a number, or decimal text as other writers store it; what the browser
// writes reads back as it was written.
TEST(OnlineVideoLink, TheLengthIsReadAsNumberOrTextAndTheWrittenLinkReadsBack)
{
    QTemporaryDir dir;
    const auto player = [&](const QByteArray &json) {
        const QString path = dir.filePath(QStringLiteral("v.cvvlink"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(json);
        f.close();
        auto p = std::make_unique<OnlineVideoPlayerView>();
        p->setUrl(path);
        return p;
    };
    EXPECT_DOUBLE_EQ(player(R"({"url": "ftp://x/v", "duration": "61.5"})")->duration(), 61.5);
    EXPECT_DOUBLE_EQ(player(R"({"url": "ftp://x/v", "duration": 42})")->duration(), 42);
    const QUrl page(QStringLiteral("https://video.example/watch?v=a_1&t=3"));
    const QByteArray written = media::OnlineVideoSites::linkDocument(
        page, 93.25, QUrl(QStringLiteral("https://video.example/p.jpg")));
    const QJsonObject link = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(link.value(QStringLiteral("url")).toString(), page.toString());
    EXPECT_DOUBLE_EQ(player(written)->duration(), 93.25);
    EXPECT_EQ(link.value(QStringLiteral("thumbnail")).toString(), QStringLiteral("https://video.example/p.jpg"));
    // An unknown length is written as 0 (the page's own is taken at ready), no picture as "".
    const QJsonObject bare = QJsonDocument::fromJson(media::OnlineVideoSites::linkDocument(page, NAN, QUrl())).object();
    EXPECT_EQ(bare.value(QStringLiteral("duration")).toDouble(-1), 0);
    EXPECT_EQ(bare.value(QStringLiteral("thumbnail")).toString(QStringLiteral("?")), QString());
}

QVariantMap maskCollection()
{
    QVariantMap mask{{"rect", QRectF(0.25, 0.5, 0.5, 0.25)}, {"isText", false}};
    QVariantMap text{{"rect", QRectF(0, 0, 0.2, 0.2)}, {"isText", true}};
    QVariantList points, weights;
    for (int k = 0; k < 12; ++k) {
        points << QPointF(40 + k * 25, 60 + 20 * std::sin(k * 0.6));
        weights << 6.0;
    }
    QVariantMap stroke{{"points", points}, {"weights", weights}, {"color", "0.8 0.1 0.1 1"}, {"size", QSizeF(400, 225)}};
    QVariantMap entry{{"startTime", 1.0}, {"endTime", 5.0}, {"maskRects", QVariantList{mask, text}},
                      {"strokes", QVariantList{stroke}}, {"drawing", QByteArray("ink")}, {"noteid", "n1"}};
    return {{"timeArray", QVariantList{1.0, 5.0}}, {"notesArray", QVariantList{entry}}};
}

TEST_F(OnlinePlayerTest, OverlaysFollowReportsThemeTintsAndTheBarTakesClicks)
{
    QWidget window;
    window.resize(520, 360);
    OnlineVideoPlayerView *player = openReady(&window, elementLink, {20, 20, 400, 225});
    ASSERT_TRUE(waitUntil([&] { return player->videoNodeRect().has_value(); }, 20000));
    player->maskMode = 2;
    player->setStrokesInfo(maskCollection());
    EXPECT_TRUE(player->selView()->content().maskRects.isEmpty()); // at 0
    player->handleMessage("onPlayTime", 2);
    ASSERT_EQ(player->selView()->content().maskRects.size(), 2);
    EXPECT_EQ(player->selView()->content().strokes.size(), 1);
    EXPECT_TRUE(player->selView()->content().drawings.isEmpty()); // none on this player
    EXPECT_EQ(player->selView()->geometry(), player->videoRect().toAlignedRect());
    // The masks show on screen: the test fill at the mask, nothing at the text mark.
    const QColor fill = QlTheme::color(QlTheme::Role::MaskFillForTest, QlWidgetHost::shared()->currentTheme());
    const auto offFill = [&] {
        const QImage shot = player->selView()->grab().toImage();
        const QColor atMask = shot.pixelColor(shot.width() / 2, int(shot.height() * 0.62));
        return std::abs(atMask.red() - fill.red()) + std::abs(atMask.green() - fill.green()) +
               std::abs(atMask.blue() - fill.blue());
    };
    WAIT_FOR(offFill() < 40, 20000);
    saveShot(&window, "online_masks_curtains.png");
    // A window resize while paused keeps the paused position's overlay.
    player->resize(480, 270);
    EXPECT_EQ(player->selView()->content().maskRects.size(), 2);
    // A burst of stroke refreshes draws the masks again once, after the last request: the one
    // still waiting is replaced, not run on its own time as well.
    OnlineVideoPlayerView::setStrokeSource([](OnlineVideoPlayerView *) { return std::optional(maskCollection()); });
    const auto sourceBack = qScopeGuard([] { OnlineVideoPlayerView::setStrokeSource(nullptr); });
    player->refreshStrokes();
    QTest::qWait(120);
    QElapsedTimer sinceLast;
    player->refreshStrokes();
    sinceLast.start();
    EXPECT_TRUE(player->selView()->content().maskRects.isEmpty());
    WAIT_FOR(player->selView()->content().maskRects.size() == 2, 5000);
    EXPECT_GE(sinceLast.elapsed(), 190) << "the first request's refresh ran as well";
    player->handleMessage("onPlayTime", 6);
    EXPECT_TRUE(player->selView()->content().maskRects.isEmpty());

    // The tint: none in the default theme, the blend colour in another.
    auto *host = dynamic_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared());
    ASSERT_TRUE(host);
    host->setCurrentTheme("Default");
    EXPECT_FALSE(player->tintColor().isValid());
    host->setCurrentTheme("Sepia");
    EXPECT_EQ(player->tintColor(), QlTheme::color(QlTheme::Role::HighlightBlend, "Sepia"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return runScript(player, "document.getElementById('video_tint').style.display")
                       .toString() == "block";
        },
        20000));
    QTest::qWait(300);
    saveShot(&window, "online_tint_sepia.png");
    host->setCurrentTheme("Default");

    // The bar lies below the player and takes clicks.
    player->starttime = 0;
    player->endtime = 4;
    player->createAudioController();
    media::AudioControlView *bar = player->audioController();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->geometry(), QRect(player->x(), player->y() + player->height(), player->width(), 30));
    EXPECT_EQ(bar->endTime, 4);
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    EXPECT_TRUE(player->playing());
    QTest::qWait(600);
    saveShot(&window, "online_playing_bar.png");
    player->pause();
}

TEST_F(OnlinePlayerTest, BlockingFrameWaitsDoNotNest)
{
    QWidget window;
    window.resize(520, 340);
    OnlineVideoPlayerView *player = openReady(&window, elementLink);
    QImage inner;
    QTimer::singleShot(100, player, [&] { inner = player->imageFromTime(1.0); });
    const QImage outer = player->imageFromTime(2.0);
    EXPECT_EQ(outer.width(), 1280);
    EXPECT_EQ(inner.size(), OnlineVideoPlayerView::audioWaveImage().size());
}

} // namespace
