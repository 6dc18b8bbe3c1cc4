// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class QFont;

class QWidget;

// Runs blocks on the main thread, as the general background task manager does: a negative
// delay runs at once when already on the main thread, otherwise the block is scheduled on the
// main event loop after the delay (0: the next turn, after the current event).
class QlTaskRunner
{
public:
    virtual ~QlTaskRunner() = default;
    virtual void performBlock(std::function<void()> block, double delaySeconds) = 0;
};

// What the shared widgets need of the application shell: the theme colours, the base font
// size, the PDF-rendering flag, the main window and the general task runner.
//
// The shell installs its own at start-up; until then a light stand-in answers, with the
// theme colours of every named theme ("Default", "Green", "White", "Sepia", "Gray") so the
// widgets look right in tests and screenshots. Main thread only.
class QlWidgetHost
{
public:
    virtual ~QlWidgetHost() = default;

    // The installed host, or the stand-in when none is installed.
    static QlWidgetHost *shared();
    // Replaces the installed host (null: back to the stand-in).
    static void install(std::unique_ptr<QlWidgetHost> host);

    virtual QString currentTheme() const = 0;
    virtual QColor defaultBackgroundColor() const = 0;
    virtual QColor defaultBookHeaderColor() const = 0;
    virtual QColor defaultDarkBookHeaderColor() const = 0;
    virtual QColor defaultBookPageColor() const = 0;
    virtual QColor defaultHighlightBlendColor() const = 0;
    virtual QColor defaultMaskStrokeColor() const = 0;
    virtual QColor defaultNotebookColor() const = 0;
    virtual QColor defaultTextColor() const = 0;
    virtual QColor defaultTintColor() const = 0;
    virtual QColor defaultTintColorForDarkBackground() const = 0;
    virtual QColor defaultTintColorForSelected() const = 0;
    virtual QColor defaultDisableColor() const = 0;
    virtual double baseFontSize() const = 0;
    virtual bool pdfRendering() const = 0;
    // The window popovers measure; may be null before the first window exists.
    virtual QWidget *window() const = 0;
    // False on a phone-sized device; the desktop answers true.
    virtual bool isTabletIdiom() const = 0;
    virtual QlTaskRunner *asyncTaskManager() = 0;
    // Colour of web links in text, and of note titles linked by the title dictionary
    // (index 0 to 3; others answer index 0). Defaults until the shell's themes give them.
    virtual QColor defaultURLLinkColor() const;
    virtual QColor titleLinkColor(int index) const;
    // Note highlight markup ("**" around emphasis) as styled text: trimmed, in `font` and the
    // default text colour, emphasis bold italic with a dotted underline in the mask stroke
    // colour, or, with `mask`, hidden in the notebook colour. The shell answers with the
    // notebook's own renderer; this default follows the same rules.
    virtual AttributedString highlightTextAttribute(const QString &text, const QFont &font,
                                                    bool mask) const;
};

// The notification the shell posts after a theme change.
inline const QString kRefreshThemeNotification = QStringLiteral("RefreshTheme");

// The stand-in host: theme from the user-defaults key "quillon_uitheme" unless set here.
class QlDefaultWidgetHost : public QlWidgetHost
{
public:
    QlDefaultWidgetHost();
    ~QlDefaultWidgetHost() override;

    // Stores the theme and posts "RefreshTheme", as the shell does.
    void setCurrentTheme(const QString &theme);
    void setPdfRendering(bool on) { m_pdfRendering = on; }
    void setWindow(QWidget *window);

    QString currentTheme() const override;
    QColor defaultBackgroundColor() const override;
    QColor defaultBookHeaderColor() const override;
    QColor defaultDarkBookHeaderColor() const override;
    QColor defaultBookPageColor() const override;
    QColor defaultHighlightBlendColor() const override;
    QColor defaultMaskStrokeColor() const override;
    QColor defaultNotebookColor() const override;
    QColor defaultTextColor() const override;
    QColor defaultTintColor() const override;
    QColor defaultTintColorForDarkBackground() const override;
    QColor defaultTintColorForSelected() const override;
    QColor defaultDisableColor() const override;
    double baseFontSize() const override;
    bool pdfRendering() const override { return m_pdfRendering; }
    QWidget *window() const override;
    bool isTabletIdiom() const override { return true; }
    QlTaskRunner *asyncTaskManager() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_pdfRendering = false;
};
