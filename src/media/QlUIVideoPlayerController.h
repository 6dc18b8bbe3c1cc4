// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pane of the video guide that plays the item picked in the guide's list: a video of the
// guide's resources in a player that loops until another item is shown, or a page (the
// guide's "webarchive" items are our own HTML resources of the same name) in a web view on
// the application's web base. It hears "openVideoGuide" {"video": file name, "info": title}
// from any sender, so every open guide pane follows the list. Item names come from
// notifications: only a plain file name inside the guide folder is opened. Main thread only.

#include <QWidget>

class QLabel;
class NotePage;

namespace media {

class VideoPlayerView;

class QlUIVideoPlayerController : public QWidget
{
    Q_OBJECT
public:
    explicit QlUIVideoPlayerController(QWidget *parent = nullptr);
    ~QlUIVideoPlayerController() override;

    // The folder of the guide's items (default: share/corvanelle/guide beside the program).
    static QString guideFolder();
    static void setGuideFolder(const QString &folder);

    void openVideoGuide(const QVariantMap &info);

    // The guide page's view (an empty one where this program cannot show web pages).
    QWidget *webView() const { return m_webView; }
    NotePage *webPage() const { return m_webPage; }
    VideoPlayerView *playerView() const { return m_playerView; }
    QLabel *guideInfo() const { return m_guideInfo; }

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QString resourcePath(const QString &name) const;

    NotePage *m_webPage;
    QWidget *m_webView;
    VideoPlayerView *m_playerView;
    QLabel *m_guideInfo;
};

} // namespace media
