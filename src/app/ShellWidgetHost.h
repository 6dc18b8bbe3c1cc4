// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <widgets/QlWidgetHost.h>

class AppDelegate;

// What the shared widgets ask of the shell, answered by the application delegate: the current
// theme's colours, the base font size, the PDF-rendering flag, the active window and the main
// thread's task runner. Installed at start-up and removed when the delegate ends.
class ShellWidgetHost final : public QlWidgetHost
{
public:
    explicit ShellWidgetHost(AppDelegate *app);
    ~ShellWidgetHost() override;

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
    bool pdfRendering() const override;
    QWidget *window() const override;
    bool isTabletIdiom() const override { return true; }
    QlTaskRunner *asyncTaskManager() override;
    QColor defaultURLLinkColor() const override;
    QColor titleLinkColor(int index) const override;
    AttributedString highlightTextAttribute(const QString &text, const QFont &font,
                                            bool mask) const override;

private:
    class MainThreadRunner;
    AppDelegate *m_app;
    std::unique_ptr<MainThreadRunner> m_runner;
};
