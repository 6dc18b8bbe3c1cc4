// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace mindmap {

// What the hot-word service answers for a text: the text with hot words marked, and the list
// of their ranges.
struct HotWordResult
{
    AttributedString text;
    QVariantList ranges;
};

// Marks hot words in node texts. The study tools register theirs at start-up; until then no
// service exists and texts stay as they are. Called on the thread that owns the map.
class HotWordService
{
public:
    virtual ~HotWordService() = default;
    // nullopt when the text holds no hot word.
    virtual std::optional<HotWordResult> process(const AttributedString &text,
                                                 const QVariantMap &attributes,
                                                 bool enableHashtag) = 0;
    // The hot words over a note's excerpt picture (empty when none).
    virtual QVariantList rangesOverPicture(const QString &noteid) = 0;

    static std::shared_ptr<HotWordService> installed();
    static void install(std::shared_ptr<HotWordService> service);
};

// The application values a map is built with, taken once on the main thread and then handed
// by value to the thread that owns the map, so building, measuring and drawing never read the
// shell's state from another thread. Tests pin the fonts here.
struct MapEnvironment
{
    double baseFontSize = 15;
    QString titleFontName;
    QString commentFontName;
    QString highlightFontName;
    bool uppercaseTitle = false;
    // The study board's emphasis-as-cloze choice, already off in exercise mode.
    bool emphasisAsCloze = false;
    QString theme;
    QColor tintColor = QColor(0, 122, 255);
    QColor textColor = Qt::black;
    QColor highlightBlendColor = Qt::white;
    // The rest of the theme's colours that drawing uses (the "Default" theme's until taken from
    // the shell).
    QColor backgroundColor = QColor(249, 249, 249);
    QColor darkBookHeaderColor = QColor(75, 75, 75);
    QColor maskStrokeColor = QColor(0, 0, 255);
    QColor notebookColor = QColor::fromRgbF(0.99f, 0.99f, 0.99f);
    QColor tintForDarkBackground = QColor::fromRgbF(0.99f, 0.99f, 0.99f);
    QColor tintForSelected = QColor(89, 136, 209);
    QColor disableColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    std::shared_ptr<HotWordService> hotWords;

    // The colour of a node's texts: black in the dark "Gray" theme, whose nodes stay light.
    QColor nodeTextColor() const
    {
        return theme == QLatin1String("Gray") ? QColor(Qt::black) : textColor;
    }

    // The shell's current values. Main thread only.
    static MapEnvironment fromApplication();
    // A named theme's colours (the stand-in shell's), for tests and benchmarks. Main thread.
    void setThemeColors(const QString &theme);
    // Fixed values for tests and benchmarks: one installed font family for every text.
    static MapEnvironment pinned(const QString &family);

    // The named font at a size; the default family when the name has no installed font.
    static QFont font(const QString &name, double pointSize);
};

// f × p + b × (1 − p) per component, alpha included.
QColor blendColors(const QColor &foreground, const QColor &background, double percent);

} // namespace mindmap
