// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIVideoPlayerController.h"
#include "VideoPlayerView.h"

#include <app/QlTheme.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/NotePage.h>
#include <widgets/QlWidgetHost.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>

namespace media {

namespace {

// The folder override lives in a function-local static, so it is constructed on first use and
// shared by the whole process. The reference is writable: guideFolder() reads through it and
// setGuideFolder() assigns through it.
QString &folderSetting()
{
    static QString folder;
    return folder;
}

QColor guideColor(QlTheme::Role role)
{
    return QlTheme::color(role, QlWidgetHost::shared()->currentTheme());
}

// Changes just the Window role in a copy of the widget's palette. A fully transparent colour also
// switches automatic filling off, so the parent shows through.
void setBackground(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(c.alpha() > 0);
}

} // namespace

QString QlUIVideoPlayerController::guideFolder()
{
    // An empty setting means no override, so setGuideFolder(QString()) brings the default folder
    // back.
    if (!folderSetting().isEmpty())
        return folderSetting();
    // Built from the program's own directory, so the working directory does not matter. A program
    // in /opt/x/bin gets /opt/x/share/corvanelle/guide.
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvanelle/guide"))
        .absolutePath();
}

void QlUIVideoPlayerController::setGuideFolder(const QString &folder)
{
    folderSetting() = folder;
}

// The web page can be null; a plain widget then stands in for its view, so layout and show/hide
// code may use m_webView unchecked while m_webPage needs a test at each use. m_webView is
// initialised from m_webPage, which therefore has to stay declared before it.
QlUIVideoPlayerController::QlUIVideoPlayerController(QWidget *parent)
    : QWidget(parent)
    , m_webPage(NotePage::create(this, {.followLinksInFolder = true}))
    , m_webView(m_webPage ? m_webPage->view() : new QWidget(this))
    , m_playerView(new VideoPlayerView(this))
    , m_guideInfo(new QLabel(this))
{
    setAccessibleName(tr("Video guide"));
    m_webView->setAccessibleName(tr("Guide page"));
    m_webView->hide();
    m_playerView->loopPlay = true;
    m_playerView->noAutoClose = true;
    m_guideInfo->setAlignment(Qt::AlignCenter);
    m_guideInfo->setWordWrap(true);
    QFont font = m_guideInfo->font();
    font.setPointSizeF(14);
    m_guideInfo->setFont(font);
    m_guideInfo->raise();
    // The load ends the wait indicator whether it worked or not.
    if (m_webPage) {
        connect(m_webPage, &NotePage::loadFinished, this, [this](bool) {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
        });
    }
    auto *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("openVideoGuide"), nullptr,
                        [this](const Notification &n) { openVideoGuide(n.userInfo); });
    // A video loops until another item is shown.
    center->addObserver(this, QStringLiteral("VideoPlayerDidReachEnd"), m_playerView,
                        [this](const Notification &) {
                            m_playerView->seekToTime(0, nullptr);
                            m_playerView->play();
                        });
}

QlUIVideoPlayerController::~QlUIVideoPlayerController()
{
    // The observers' lambdas capture this, so their registrations must not outlive the pane.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QString QlUIVideoPlayerController::resourcePath(const QString &name) const
{
    // A plain name of the guide folder: no folders, no hidden files.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('.')))
        return {};
    // The leading-dot test has already turned away "." and "..". A folder or a missing file gives
    // an empty path, which callers read as nothing to open.
    const QString path = QDir(guideFolder()).filePath(name);
    return QFileInfo(path).isFile() ? path : QString();
}

void QlUIVideoPlayerController::openVideoGuide(const QVariantMap &info)
{
    const QString name = info.value(QStringLiteral("video")).toString();
    const QFileInfo file(name);
    if (file.suffix().toLower() == QLatin1String("webarchive")) {
        m_webView->show();
        m_playerView->hide();
        m_playerView->pause();
        // Only the last suffix is replaced: "a.b.webarchive" becomes "a.b.html".
        const QString page = file.completeBaseName() + QStringLiteral(".html");
        if (m_webPage && !resourcePath(page).isEmpty())
            m_webPage->loadPage(guideFolder(), page);
        else if (m_webPage)
            m_webPage->setNoteHtml(QString());
    } else {
        m_webView->hide();
        m_playerView->show();
        const QString path = resourcePath(name);
        // The path is handed over even when empty, so an unknown name still replaces the previous
        // video; just play() is held back.
        m_playerView->setUrl(path);
        m_playerView->seekToTime(0, nullptr);
        if (!path.isEmpty())
            m_playerView->play();
    }
    setWindowTitle(info.value(QStringLiteral("info")).toString());
}

void QlUIVideoPlayerController::showEvent(QShowEvent *e)
{
    // Colours are read again at each show, because the pane does not listen for theme changes
    // itself.
    QWidget::showEvent(e);
    setBackground(this, guideColor(QlTheme::Role::BookHeader));
    setBackground(m_playerView, guideColor(QlTheme::Role::BookHeader));
    if (m_webPage)
        m_webPage->setBackgroundColor(guideColor(QlTheme::Role::Background));
    QPalette pal = m_guideInfo->palette();
    pal.setColor(QPalette::WindowText, guideColor(QlTheme::Role::Text));
    m_guideInfo->setPalette(pal);
}

void QlUIVideoPlayerController::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Emptying the body takes away whatever the page was showing or playing. The page stays blank
    // after a new show until openVideoGuide() loads one.
    if (m_webPage)
        m_webPage->runScript(QStringLiteral("document.body.innerHTML = '';"));
}

void QlUIVideoPlayerController::resizeEvent(QResizeEvent *)
{
    // The page and the player share the same area, since openVideoGuide() shows one and hides the
    // other. A pane 800 wide gives the page 760 and the player all 800. The label overlaps both
    // and so has to be raised.
    const QRect b = rect();
    m_webView->setGeometry(b.adjusted(20, 0, -20, 0));
    m_guideInfo->setGeometry(b.x() + 20, 0, b.width() - 40, 60);
    m_playerView->setGeometry(b);
    m_guideInfo->raise();
}

} // namespace media
