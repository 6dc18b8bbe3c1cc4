// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The player of online videos: a link document (".cvvlink", JSON {"url", "duration"}) names
// the video's page on a site, and the site's own embedded player plays it inside a web view
// whose page we build from a template of ours. Two kinds of site, chosen by the link's host:
// an element site (our page gets the link's origin and scripts the first <video> of the
// site's page shown in an inline frame) and an API site (our page embeds the site's script
// player and calls its methods). The page runs with the site's origin in a profile of its own
// (SitePage): it gets no object or scheme of ours, and it reports back only through messages
// of the site kind's names with numeric data (anything else is refused). Only http(s) links on
// a configured site are loaded. The player never polls the page: what it knows of playback arrives as messages.
//
// Over the page lie four black curtains around the video, the overlay of notes' masks and
// strokes by time (VideoSelView; no drawings here) and the theme tint, multiplied over the
// video inside our page (a widget cannot multiply over a web view). Main thread only.

#include "VideoOverlays.h"
#include "VideoPlayer.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

#include <QWebEngineView>
class QLabel;
class SitePage;

namespace media {

class VideoSelView;

// Where online videos live: the hosts that select each site kind (a link's host must be the
// domain or end in "." + domain) and the API site's https origin (the base of its page). Read
// from the user defaults "onlineVideoElementDomain", "onlineVideoApiDomain" and
// "onlineVideoApiOrigin", with our defaults.
struct OnlineVideoSites
{
    QString elementDomain;
    QString apiDomain;
    QString apiOrigin;
    static OnlineVideoSites current();
    // Whether `host` is `domain` or one of its subdomains (letter case ignored).
    static bool hostOnDomain(const QString &host, const QString &domain);

    enum class Kind { None, Element, Api };
    // The kind of site a link plays on: an http(s) address without user information whose
    // host is on one of the sites; an API-site link also needs its video id.
    Kind kindOf(const QUrl &link) const;
    // The API site's video id of a link: its "v" query value (name in any case), when it is
    // letters, digits, '-' and '_' only; empty otherwise.
    static QString apiVideoId(const QUrl &link);
    // The link document of an online video: {"url", "duration" (seconds), "thumbnail"}.
    static QByteArray linkDocument(const QUrl &page, double duration, const QUrl &thumbnail);
};

// Installs the online player's maker (the web views' module, and tests that link the player).
void installOnlinePlayers();

class OnlineVideoPlayerView final : public VideoPlayer
{
    Q_OBJECT
public:
    // The element site's page is asked for with this user agent.
    static const QString kElementUserAgent;

    explicit OnlineVideoPlayerView(QWidget *parent = nullptr);
    ~OnlineVideoPlayerView() override;

    // Builds the page for the link document at `path` (the note is not used).
    void setUrlNote(const QString &path, QlBookNote *note) override;
    void setUrl(const QString &path) { setUrlNote(path, nullptr); }
    QString url() const override { return m_url; }

    void play() override;
    void pause() override;
    bool playing() const override { return m_playing; }
    void setStarttime(double seconds) override;
    void setEndtime(double seconds) override;
    // The stored end, at most the duration; the duration while none is stored.
    double endTime() const override;
    double duration() const override { return m_duration; }
    double currentTime() const override { return m_currentTime; }
    void seekToTime(double seconds) override { seekToTimeNotify(seconds, true); }
    void seekToTimeNotify(double seconds, bool notify);
    void seekToTime(double seconds, std::function<void()> done) override;
    void seekToTimeCompletion(double seconds, std::function<void(bool)> done, bool notify = true);
    QRectF videoRect() const override;
    // A frame: the page is paused, sought, and the video's rectangle grabbed 1280 wide, then
    // the position and playing are restored. The blocking form waits in a nested loop; while
    // another such wait runs it answers the sound-only picture at once.
    QImage imageFromTime(double mediaSeconds) override;
    void imageFromTime(double mediaSeconds, std::function<void(const QImage &)> block) override;
    void refreshAfterZoom(double zoom) override;
    void refreshStrokes() override;

    // Rebuilds the page for the same link and returns to the position (not playing).
    void refresh();
    // Whether some online player in a window, in a document view, plays.
    static bool hasPlaying();

    // Handles one message of the page: "onReady", "onStateChange" (state), "onPlayTime"
    // (seconds), "onSeeking" and "onSeeked" (element site), "onError" (code) and "onCapture"
    // (API site); names of the other kind are ignored.
    void handleMessage(const QString &name, std::optional<double> data = std::nullopt);

    bool isApiSite() const { return m_isApiSite; }
    bool isElementSite() const { return m_isElementSite; }
    bool videoReady() const { return m_videoReady; }
    QString apiVideoId() const { return m_apiVideoId; }
    double seekingTime() const { return m_seekingTime; }
    // The video element's rectangle as the page measured it (web view coordinates).
    std::optional<QRectF> videoNodeRect() const { return m_videoNodeRect; }
    void setVideoNodeRect(std::optional<QRectF> rect) { m_videoNodeRect = rect; }
    QWebEngineView *webView() const { return m_webView; }
    // The curtains above, below, left and right of the video.
    QWidget *curtain(int index) const;
    VideoSelView *selView() const { return m_selView; }
    const VideoOverlays &overlays() const { return m_overlays; }
    void setStrokesInfo(const QVariantMap &info);
    // Repaints the overlays for the current position, or for `t`.
    void refreshMasks();
    void refreshMasks(double t);
    // What the player says in place of a video it cannot play (a link to no web page, to a
    // site that is not one of the online video sites, or to no video of the script player's
    // site); empty while it plays or loads one.
    QString noticeText() const;
    // The tint colour laid over the video; invalid in the default theme.
    QColor tintColor() const { return m_tint; }

    // Where the player asks for its overlay collection (as VideoPlayerView's).
    using StrokeSource = std::function<std::optional<QVariantMap>(OnlineVideoPlayerView *player)>;
    static void setStrokeSource(StrokeSource source);

signals:
    // The position the player reports to the timeline of its document (document seconds).
    void positionReported(double seconds);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool event(QEvent *e) override;

private:
    void clearPage();
    void buildElementPage(const QUrl &link);
    void buildApiPage(const QUrl &link);
    void loadTemplate(const QString &resource, const QString &fill, const QUrl &base);
    void onReady();
    void onStateChange(int state);
    void onPlayTime(double seconds);
    void reachedEnd();
    void evaluate(const QString &script, std::function<void(const QVariant &)> done = nullptr);
    QString playScript() const;
    QString pauseScript() const;
    QString rateScript() const;
    void measureVideoNode();
    void placeCanvas();
    void updateBoundsView();
    void applyTheme();
    void applyFields();
    void delaySeekCheck(std::function<void()> block, qint64 startMs);
    QVariantMap noteOwnStrokes() const;

    QPointer<QWebEngineView> m_webView;
    SitePage *m_page = nullptr;
    QPointer<QWidget> m_curtains[4];
    QPointer<QLabel> m_notice;
    void showNotice(const QString &text);
    VideoSelView *m_selView = nullptr;
    QString m_url;
    QUrl m_link;
    bool m_isApiSite = false;
    bool m_isElementSite = false;
    QString m_apiVideoId;
    bool m_videoReady = false;
    bool m_playing = false;
    double m_seekingTime = 0;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_inSeeking = false;
    double m_endtime = 0;
    double m_appliedStart = 0;
    double m_appliedEnd = 0;
    std::optional<QRectF> m_videoNodeRect;
    VideoOverlays m_overlays;
    QString m_noteid;
    QColor m_tint;
    double m_zoom = 1;
};

// The overlay over a video: the strokes and masks of the notes holding the position, painted
// on demand into its own rectangle (the player's videoRect). Takes no input.
class VideoSelView final : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSelView(QWidget *parent = nullptr);
    void setContent(const OverlayContent &content, int maskMode);
    const OverlayContent &content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    OverlayContent m_content;
    int m_maskMode = 0;
};

} // namespace media
