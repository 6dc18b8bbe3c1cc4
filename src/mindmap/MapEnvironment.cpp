// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapEnvironment.h"
#include <platform/foundation/ProviderSlot.h>

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <widgets/QlWidgetHost.h>

#include <QFontInfo>
#include <QMutex>

namespace mindmap {

namespace {
// Collects the fonts, colours and hot-word service a map is built with into a plain value, so
// later work needs no access to the shell. The service sits in a mutex-guarded slot, and
// fromApplication() copies its pointer into the environment along with the theme's colours.
QMutex g_hotWordsMutex;
std::shared_ptr<HotWordService> g_hotWords;
} // namespace

std::shared_ptr<HotWordService> HotWordService::installed()
{
    // The caller gets its own shared reference, so a service replaced meanwhile lives on until its
    // last user lets go.
    QMutexLocker locker(&g_hotWordsMutex);
    return g_hotWords;
}

void HotWordService::install(std::shared_ptr<HotWordService> service)
{
    // If this drops the last reference, the old service's destructor runs under the lock, so it
    // must not call installed() or install().
    QMutexLocker locker(&g_hotWordsMutex);
    g_hotWords = std::move(service);
}

PROVIDER_SLOT("mindmap::HotWordService", [] { return !HotWordService::installed(); });

namespace {

void takeColors(MapEnvironment &env, const QlWidgetHost &host)
{
    env.theme = host.currentTheme();
    env.tintColor = host.defaultTintColor();
    env.textColor = host.defaultTextColor();
    env.highlightBlendColor = host.defaultHighlightBlendColor();
    env.backgroundColor = host.defaultBackgroundColor();
    env.darkBookHeaderColor = host.defaultDarkBookHeaderColor();
    env.maskStrokeColor = host.defaultMaskStrokeColor();
    env.notebookColor = host.defaultNotebookColor();
    env.tintForDarkBackground = host.defaultTintColorForDarkBackground();
    env.tintForSelected = host.defaultTintColorForSelected();
    env.disableColor = host.defaultDisableColor();
}

} // namespace

void MapEnvironment::setThemeColors(const QString &theme)
{
    // A local host takes the theme, leaving the shared one alone; fonts and hot words in this
    // environment stay as they were.
    QlDefaultWidgetHost host;
    host.setCurrentTheme(theme);
    takeColors(*this, host);
}

MapEnvironment MapEnvironment::fromApplication()
{
    MapEnvironment env;
    QlWidgetHost *host = QlWidgetHost::shared();
    env.baseFontSize = host->baseFontSize() > 0 ? host->baseFontSize() : 15;
    takeColors(env, *host);
    // Without an application the font names stay empty, which font() turns into the default
    // family.
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        env.titleFontName = QlTheme::installedFamily(app->titleFontName());
        env.commentFontName = QlTheme::installedFamily(app->commentFontName());
        env.highlightFontName = QlTheme::installedFamily(app->highlightFontName());
        env.uppercaseTitle = app->uppercaseTitle();
    }
    env.hotWords = HotWordService::installed();
    return env;
}

MapEnvironment MapEnvironment::pinned(const QString &family)
{
    // Colours keep the member defaults and hotWords stays null.
    MapEnvironment env;
    env.titleFontName = family;
    env.commentFontName = family;
    env.highlightFontName = family;
    return env;
}

QFont MapEnvironment::font(const QString &name, double pointSize)
{
    QFont f;
    if (!name.isEmpty())
        f.setFamily(name);
    // Qt requires a point size above zero, so zero and negative sizes become 15.
    f.setPointSizeF(pointSize > 0 ? pointSize : 15);
    return f;
}

QColor blendColors(const QColor &foreground, const QColor &background, double percent)
{
    const QColor f = foreground.toRgb();
    const QColor b = background.toRgb();
    // percent is a fraction from 0 to 1: black over white at 0.25 gives 0 × 0.25 + 1 × 0.75 = 0.75
    // per colour component.
    auto mix = [percent](double x, double y) { return x * percent + y * (1 - percent); };
    return QColor::fromRgbF(float(mix(f.redF(), b.redF())), float(mix(f.greenF(), b.greenF())),
                            float(mix(f.blueF(), b.blueF())), float(mix(f.alphaF(), b.alphaF())));
}

} // namespace mindmap
