// SPDX-License-Identifier: AGPL-3.0-or-later
// Themes, fonts, following the desktop appearance, the main window's title and colour.
#include "AppDelegate.h"

#include "CheckNotify.h"
#include "QlPanes.h"
#include "QlWindow.h"
#include "SystemAppearance.h"
#include "UIKitBridgeAppDelegate.h"

#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/TitleBar.h>

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace {
// A worker thread's own theme (exports render in "Default" whatever the user chose).
thread_local QString t_themeOverride;

// Without an application there is only one thread to speak of.
bool onAppThread()
{
    return !qApp || onMainThread();
}
} // namespace

// The result is never empty. On the application thread a disabled theme wins over the stored name
// and the thread override is not consulted; on another thread the override comes first, then the
// stored name, then "Default".
QString AppDelegate::currentTheme() const
{
    if (onAppThread()) {
        if (m_disableTheme)
            return QStringLiteral("Default");
    } else if (!t_themeOverride.isEmpty()) {
        return t_themeOverride;
    }
    return m_currentTheme.isEmpty() ? QStringLiteral("Default") : m_currentTheme;
}

QColor AppDelegate::themeColor(QlTheme::Role role)
{
    const AppDelegate *app = sharedInstance();
    // Without a delegate, before it is built or once it is destroyed, the colour comes from an
    // empty theme name instead of a null pointer being followed.
    return app ? app->color(role) : QlTheme::color(role, QString());
}

// For callers that have a colour of their own to keep when there is no delegate; the role is then
// not looked up at all.
QColor AppDelegate::themeColor(QlTheme::Role role, const QColor &absent)
{
    const AppDelegate *app = sharedInstance();
    return app ? app->color(role) : absent;
}

// Changes the member and the saved default together but posts nothing, so a caller that needs open
// views redrawn has to post "RefreshTheme" itself, as onAppearanceChanged does.
void AppDelegate::rawSetCurrentTheme(const QString &name)
{
    m_currentTheme = name;
    m_defaults->setStringForKey(name, QStringLiteral("quillon_uitheme"));
}

void AppDelegate::setCurrentTheme(const QString &name)
{
    // Stored before the posts, so that whoever answers them by reading the theme gets the new
    // name.
    rawSetCurrentTheme(name);
    post(QStringLiteral("SearchBarAppearanceDidChange"), rootViewController(nullptr));
    post(QStringLiteral("RefreshTheme"), rootViewController(nullptr));
}

void AppDelegate::setCurrentThemeForThreadLocal(const QString &name)
{
    // Holds for the calling thread alone and stays until replaced, so a reused pool thread keeps
    // it for its next job; an empty name ends it.
    t_themeOverride = name;
}

QString AppDelegate::titleFontName() const
{
    if (m_noteFont.isEmpty())
        return QStringLiteral("Helvetica");
    QString name = m_noteFont;
    // Titles take the lighter cut of these two families; every other font name passes through
    // unchanged.
    name.replace(QLatin1String("Noteworthy-Bold"), QLatin1String("Noteworthy-Light"));
    name.replace(QLatin1String("MarkerFelt-Wide"), QLatin1String("MarkerFelt-Thin"));
    return name;
}

QString AppDelegate::highlightFontName() const
{
    return m_highlightFont.isEmpty() ? QStringLiteral("AvenirNext-Regular") : m_highlightFont;
}

void AppDelegate::rawSetNoteFont(const QString &name)
{
    m_noteFont = name;
    m_defaults->setStringForKey(name, QStringLiteral("quillon_notefont"));
}

void AppDelegate::rawSetHighlightFont(const QString &name)
{
    m_highlightFont = name;
    m_defaults->setStringForKey(name, QStringLiteral("quillon_highlightfont"));
}

void AppDelegate::setBaseFontSize(double size)
{
    m_baseFontSize = size;
    m_defaults->setDoubleForKey(size, QStringLiteral("quillon_basefontsize"));
}

double AppDelegate::marginPanelWidth(QlWindow *w) const
{
    // A missing pane or view counts as width 0, which also caps the margin at 0.
    QlDocumentPane *pane = readerViewController(w);
    return marginPanelWidthForPaneWidth(pane && pane->view() ? pane->view()->width() : 0.0);
}

double AppDelegate::marginPanelWidthForPaneWidth(double paneWidth) const
{
    if (m_disableMargin)
        return 0;
    const QVariant stored = m_defaults->objectForKey(QStringLiteral("quillon_notelinewidth"));
    // Validity is tested rather than the number, so a stored 0 stays 0 and only a missing setting
    // becomes 300.
    const float width = stored.isValid() ? float(stored.toDouble()) : 300.0f;
    const float half = float(paneWidth / 2.0);
    // At most half the pane: with the default 300, a pane of 500 gives 250 and one of 800 gives
    // 300.
    return width > half ? half : width;
}

void AppDelegate::setMainWindowBackground(const QColor &c)
{
    QlWindow *main = mainWindow();
    if (!main)
        return;
    main->setPalette(QlTheme::windowPalette(main->palette(), c));
    // The title bar above shows the same colour as the pane below it, as far as the window
    // manager lets it: dark over a dark pane.
    TitleBar::setDark(main, QlTheme::isDark(c));
}

QColor AppDelegate::mainWindowBackground() const
{
    QlWindow *main = mainWindow();
    return main ? main->palette().color(QPalette::Window) : QColor();
}

void AppDelegate::refreshTheme()
{
    setMainWindowBackground(color(QlTheme::Role::DarkBookHeader));
}

void AppDelegate::refreshAfterStyleChanged()
{
    const bool dark = m_appearance && m_appearance->isDark();
    const bool gray = currentTheme() == QLatin1String("Gray");
    // Agreement means dark with "Gray" or light with any other theme. "Default" on a dark desktop
    // sets the flag, and onAppearanceChanged then leaves the theme alone until the two agree
    // again.
    if (dark == gray)
        m_defaults->removeObjectForKey(QStringLiteral("quillon_manualtheme"));
    else
        m_defaults->setBoolForKey(true, QStringLiteral("quillon_manualtheme"));
}

void AppDelegate::onAppearanceChanged()
{
    if (m_defaults->boolForKey(QStringLiteral("quillon_manualtheme")))
        return;
    QObject *root = rootViewController();
    const QString theme = currentTheme();
    if (m_appearance && m_appearance->isDark()) {
        if (theme != QLatin1String("Gray")) {
            // Saved only when leaving another theme, so a second dark signal cannot overwrite the
            // way back with "Gray".
            m_defaults->setStringForKey(theme, QStringLiteral("quillon_uitheme_back"));
            rawSetCurrentTheme(QStringLiteral("Gray"));
            post(QStringLiteral("RefreshTheme"), root);
        }
    } else {
        if (theme == QLatin1String("Gray")) {
            const QString back = m_defaults->stringForKey(QStringLiteral("quillon_uitheme_back"));
            rawSetCurrentTheme(back.isEmpty() ? QStringLiteral("Default") : back);
            post(QStringLiteral("RefreshTheme"), root);
        }
        // Removed even if no theme was restored: followAppearanceAtLaunch takes a remaining key as
        // a switch already made and would not turn to "Gray" on a dark start.
        m_defaults->removeObjectForKey(QStringLiteral("quillon_uitheme_back"));
    }
    post(QStringLiteral("RefreshHomeWebView"), root);
    QlStudyBoard *board = zizidozevuController();
    if (!board || board->isViewHidden())
        setMainWindowBackground(color(QlTheme::Role::DarkBookHeader));
}

void AppDelegate::updateTopicTitle(const Notification &n)
{
    if (!mainDelegateAccepts(n) || !mainWindow())
        return;
    const QString title = n.userInfo.value(QStringLiteral("title")).toString();
    // Both values go into one arg call, so a title that itself contains "%1" is shown as it is.
    mainWindow()->setWindowTitle(
        title.isEmpty() ? bundleName() : QStringLiteral("%1 - %2").arg(bundleName(), title));
    updateProductNames();
}

void AppDelegate::refreshStatusView(const Notification &n)
{
    if (!mainDelegateAccepts(n))
        return;
    QlStudyBoard *board = zizidozevuController();
    QlDocumentPane *reader = readerViewController();
    const int mode = board ? board->studyMode() : 0;
    // The order of the tests decides. Mode 2 wins even with the bar hidden, and a hidden bar with
    // no editor or popup open wins over modes 0 and 3. With the bar shown, mode 3 gives
    // DarkBookHeader during a review and otherwise keeps BookHeader.
    QlTheme::Role role = QlTheme::Role::BookHeader;
    if (mode == 2)
        role = QlTheme::Role::MindMap;
    else if (reader && reader->navigationBarHidden() && !reader->noteEditorOpen() &&
             !reader->linkPopupOpen())
        role = QlTheme::Role::BookPage;
    else if (mode == 0)
        role = QlTheme::Role::DarkBookHeader;
    else if (mode == 3 && reader && reader->reviewMode() != 0)
        role = QlTheme::Role::DarkBookHeader;
    setMainWindowBackground(color(role));
}
