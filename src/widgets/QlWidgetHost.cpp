// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlWidgetHost.h"

#include "FlatLook.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/TextAttributes.h>

#include <QApplication>
#include <QFont>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

// Supplies the colours, font size, window and task runner that the widgets ask for. Widgets reach
// them through QlWidgetHost::shared, which hands out the installed host or creates the default one
// on first use. The default host works out each colour from the current theme name at every call
// and caches none, so a theme change needs only a new name and a notification that makes widgets
// ask again. Deferred work is put on the application's main thread through timers.
std::unique_ptr<QlWidgetHost> &installedHost()
{
    static std::unique_ptr<QlWidgetHost> host;
    return host;
}

QColor rgbF(double r, double g, double b) { return QColor::fromRgbF(r, g, b); }
using FlatLook::grey;

// Stand-in for the general task manager until the database's managers exist.
class MainThreadTaskRunner final : public QlTaskRunner
{
public:
    // A negative delay means "now": on the main thread the block runs before this returns. With a
    // delay of 0 or more, or from another thread, it always runs later from the main event loop.
    void performBlock(std::function<void()> block, double delaySeconds) override
    {
        // An empty block, or a call while no application object exists, is dropped silently.
        if (!block || !qApp)
            return;
        const bool onMain = QThread::currentThread() == qApp->thread();
        if (delaySeconds < 0 && onMain) {
            block();
            return;
        }
        // Seconds become whole milliseconds, rounded down: 0.25 gives 250 and 0.0005 gives 0.
        const int ms = delaySeconds < 0 ? 0 : int(delaySeconds * 1000.0);
        // The application object is the context, so the block runs on its thread. From another
        // thread this step is itself queued there first, and the delay starts counting only when
        // the main loop picks it up.
        auto schedule = [block = std::move(block), ms] { QTimer::singleShot(ms, qApp, block); };
        if (onMain)
            schedule();
        else
            QMetaObject::invokeMethod(qApp, schedule, Qt::QueuedConnection);
    }
};

} // namespace

QlWidgetHost *QlWidgetHost::shared()
{
    auto &host = installedHost();
    // Also true after install was given a null host, in which case a fresh default one is made.
    if (!host)
        host = std::make_unique<QlDefaultWidgetHost>();
    return host.get();
}

// The previous host is destroyed here, so pointers obtained earlier from shared, or from that
// host's asyncTaskManager, must not be used afterwards.
void QlWidgetHost::install(std::unique_ptr<QlWidgetHost> host) { installedHost() = std::move(host); }

QColor QlWidgetHost::defaultURLLinkColor() const { return QColor::fromRgbF(0.0, 0.40, 0.80); }

QColor QlWidgetHost::titleLinkColor(int index) const
{
    static const QColor colours[] = {QColor::fromRgbF(0.10, 0.45, 0.85),
                                     QColor::fromRgbF(0.15, 0.60, 0.30),
                                     QColor::fromRgbF(0.80, 0.45, 0.10),
                                     QColor::fromRgbF(0.60, 0.25, 0.70)};
    // An index outside 0 to 3 falls back to the first colour, so -1 and 4 both give colour 0.
    return colours[(index >= 0 && index < 4) ? index : 0];
}

// Splits the text at pairs of "**" and styles what lies between them; the markers themselves are
// removed. For "a **b** c" the first round finds markers at 2 and 5, appends "a " plain and "b"
// emphasised, and goes on from 7. The next round finds no marker and appends " c" plain.
AttributedString QlWidgetHost::highlightTextAttribute(const QString &text, const QFont &font,
                                                      bool mask) const
{
    const QString trimmed = text.trimmed();
    // A font sized in pixels reports a point size of -1, so the base font size is used for it.
    QVariantMap base{{TextAttribute::FontFamily, font.family()},
                     {TextAttribute::FontSize, font.pointSizeF() > 0 ? font.pointSizeF()
                                                                     : baseFontSize()},
                     {TextAttribute::ForegroundColor, defaultTextColor()}};
    // Starts as a copy, so marked words keep the family and size and differ only in what is set
    // below.
    QVariantMap emphasis = base;
    // Masked words are written in the notebook colour, so they blend into a ground of that colour
    // yet keep their place in the line.
    if (mask) {
        emphasis.insert(TextAttribute::ForegroundColor, defaultNotebookColor());
    } else {
        emphasis.insert(TextAttribute::Bold, true);
        emphasis.insert(TextAttribute::Italic, true);
        emphasis.insert(TextAttribute::UnderlineStyle, int(LineStyle::Dotted));
        emphasis.insert(TextAttribute::UnderlineColor, defaultMaskStrokeColor());
    }
    const QString marker = QStringLiteral("**");
    AttributedString out;
    qsizetype at = 0;
    while (at < trimmed.size()) {
        const qsizetype open = trimmed.indexOf(marker, at);
        // The search starts past the opening marker so that its own asterisks cannot count as the
        // closing one.
        const qsizetype close = open < 0 ? -1 : trimmed.indexOf(marker, open + 2);
        if (close < 0) { // an unpaired marker stays as written
            out.append(trimmed.mid(at), base);
            break;
        }
        if (open > at)
            out.append(trimmed.mid(at, open - at), base);
        // An empty pair adds no run: "****" has markers at 0 and 2 and produces no text.
        if (close > open + 2)
            out.append(trimmed.mid(open + 2, close - open - 2), emphasis);
        at = close + 2;
    }
    return out;
}

// State of the default host. The window is held weakly, and the runner lives here so that it lasts
// as long as the host does.
struct QlDefaultWidgetHost::Private
{
    QString theme; // empty: read the user defaults
    QPointer<QWidget> window;
    MainThreadTaskRunner runner;
};

QlDefaultWidgetHost::QlDefaultWidgetHost() : d(std::make_unique<Private>()) {}
QlDefaultWidgetHost::~QlDefaultWidgetHost() = default;

void QlDefaultWidgetHost::setCurrentTheme(const QString &theme)
{
    // An empty name is stored as "Default", since an empty field means the user defaults decide.
    // After the first call the stored setting is therefore no longer read, and this method does
    // not write to it.
    d->theme = theme.isEmpty() ? QStringLiteral("Default") : theme;
    // Posted after the name is stored, because observers such as QlUIPopoverController::applyTheme
    // read the new colours while handling it.
    NotificationCenter::defaultCenter()->postNotificationName(kRefreshThemeNotification,
                                                              d->window.data());
}

void QlDefaultWidgetHost::setWindow(QWidget *window) { d->window = window; }

// The name set in this run comes first, then the stored setting, then "Default".
QString QlDefaultWidgetHost::currentTheme() const
{
    if (!d->theme.isEmpty())
        return d->theme;
    const QString stored =
        UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("quillon_uitheme"));
    return stored.isEmpty() ? QStringLiteral("Default") : stored;
}

// Names are matched exactly. "Default" and any unknown name, "sepia" in lower case included, get
// the last colour; the other theme colours below fall through in the same way.
QColor QlDefaultWidgetHost::defaultBackgroundColor() const
{
    const QString t = currentTheme();
    if (t == u"Green")
        return QColor(223, 241, 189);
    if (t == u"White")
        return Qt::white;
    if (t == u"Sepia")
        return QColor(234, 228, 210);
    if (t == u"Gray")
        return QColor(50, 50, 50);
    return QColor(249, 249, 249);
}

QColor QlDefaultWidgetHost::defaultBookHeaderColor() const { return defaultBackgroundColor(); }

QColor QlDefaultWidgetHost::defaultDarkBookHeaderColor() const
{
    return FlatLook::mix(Qt::black, defaultBackgroundColor(), 0.7);
}

QColor QlDefaultWidgetHost::defaultBookPageColor() const
{
    const QString t = currentTheme();
    if (t == u"Green")
        return rgbF(0.914, 0.984, 0.780);
    if (t == u"Sepia")
        return rgbF(0.961, 0.937, 0.863);
    if (t == u"Gray")
        return grey(0.255);
    return Qt::white;
}

// Equal to the page colour except in Gray, where the page is dark (0.255) and this is light
// (0.824). It serves as the title colour of menu buttons, so it has to stay bright in every theme.
QColor QlDefaultWidgetHost::defaultHighlightBlendColor() const
{
    const QString t = currentTheme();
    if (t == u"Green")
        return rgbF(0.914, 0.984, 0.780);
    if (t == u"Sepia")
        return rgbF(0.961, 0.937, 0.863);
    if (t == u"Gray")
        return grey(0.824);
    return Qt::white;
}

QColor QlDefaultWidgetHost::defaultMaskStrokeColor() const
{
    // Multiplies the two colours channel by channel, as a multiply blend does. White paper with
    // blue stays blue (0, 0, 1), while in Gray 0.824 times (1, 0.5, 0) gives the orange (0.824,
    // 0.412, 0).
    const QColor paper = defaultHighlightBlendColor();
    const QColor other = currentTheme() == u"Gray" ? rgbF(1, 0.5, 0) : rgbF(0, 0, 1);
    return QColor::fromRgbF(paper.redF() * other.redF(), paper.greenF() * other.greenF(),
                            paper.blueF() * other.blueF(), paper.alphaF());
}

QColor QlDefaultWidgetHost::defaultNotebookColor() const
{
    const QString t = currentTheme();
    if (t == u"Green")
        return rgbF(0.929, 1, 0.796);
    if (t == u"Sepia")
        return rgbF(1, 0.961, 0.902);
    if (t == u"Gray")
        return grey(0.235);
    return grey(0.99);
}

QColor QlDefaultWidgetHost::defaultTextColor() const
{
    const QString t = currentTheme();
    if (t == u"Green")
        return rgbF(0.337, 0.431, 0.459);
    if (t == u"White")
        return grey(0.1);
    if (t == u"Gray")
        return grey(0.824);
    if (t == u"Sepia")
        return FlatLook::mix(rgbF(0.247, 0.165, 0.094), Qt::black, 0.5);
    return FlatLook::mix(rgbF(0.310, 0.376, 0.443), Qt::black, 0.5);
}

QColor QlDefaultWidgetHost::defaultTintColor() const
{
    const QString t = currentTheme();
    if (t == u"Green")
        return rgbF(0.373, 0.667, 0.439);
    if (t == u"White")
        return rgbF(0, 0.478, 1);
    if (t == u"Sepia")
        return rgbF(0.573, 0.510, 0.431);
    if (t == u"Gray")
        return grey(0.784);
    return rgbF(0.35, 0.534292, 0.82);
}

// Uses the notebook colour because it is light in the other themes. In Gray it is itself dark
// (0.235), so it is mixed with white.
QColor QlDefaultWidgetHost::defaultTintColorForDarkBackground() const
{
    if (currentTheme() == u"Gray")
        return FlatLook::mix(Qt::white, defaultNotebookColor(), 0.3);
    return defaultNotebookColor();
}

QColor QlDefaultWidgetHost::defaultTintColorForSelected() const { return defaultTintColor(); }

QColor QlDefaultWidgetHost::defaultDisableColor() const
{
    return currentTheme() == u"Gray" ? QColor(100, 100, 100) : grey(0.8);
}

double QlDefaultWidgetHost::baseFontSize() const
{
    const double stored =
        UserDefaults::standardUserDefaults()->doubleForKey(QStringLiteral("quillon_basefontsize"));
    // A stored size of 0 or less counts as not set.
    return stored > 0 ? stored : 15.0;
}

QWidget *QlDefaultWidgetHost::window() const
{
    // The window that was set wins while it lives. After that the active window is used, which is
    // null when the application has none, so callers must check the result.
    if (d->window)
        return d->window;
    return QApplication::activeWindow();
}

// The runner belongs to this host, and callers must not delete it.
QlTaskRunner *QlDefaultWidgetHost::asyncTaskManager() { return &d->runner; }
