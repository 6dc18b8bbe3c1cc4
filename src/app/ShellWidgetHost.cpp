// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShellWidgetHost.h"

#include "AppDelegate.h"
#include "QlWindow.h"

#include <db/AsyncTaskManager.h>
#include <model/QlNoteMarkup.h>

// The general task manager's main-thread half: negative delays run at once on the main thread.
class ShellWidgetHost::MainThreadRunner final : public QlTaskRunner
{
public:
    // The block is moved on and the delay passed unchanged, in seconds, so AsyncTaskManager alone
    // decides how a delay is treated.
    void performBlock(std::function<void()> block, double delaySeconds) override
    {
        AsyncTaskManager::performBlockDelay(std::move(block), delaySeconds);
    }
};

// The delegate is borrowed, not owned: the getters that go through m_app dereference it without a
// null check, so it has to outlive this host.
ShellWidgetHost::ShellWidgetHost(AppDelegate *app)
    : m_app(app)
    , m_runner(std::make_unique<MainThreadRunner>())
{}

// Defined here because destroying the unique_ptr needs the complete MainThreadRunner, which the
// header only declares; defaulted in the header, it would not compile for other includers.
ShellWidgetHost::~ShellWidgetHost() = default;

QString ShellWidgetHost::currentTheme() const { return m_app->currentTheme(); }

// No colour is stored in the host. Each of these getters asks the delegate again for one fixed
// role, so a widget that keeps a colour must ask anew after a theme change.
QColor ShellWidgetHost::defaultBackgroundColor() const { return m_app->color(QlTheme::Role::Background); }
QColor ShellWidgetHost::defaultBookHeaderColor() const { return m_app->color(QlTheme::Role::BookHeader); }
QColor ShellWidgetHost::defaultDarkBookHeaderColor() const { return m_app->color(QlTheme::Role::DarkBookHeader); }
QColor ShellWidgetHost::defaultBookPageColor() const { return m_app->color(QlTheme::Role::BookPage); }
QColor ShellWidgetHost::defaultHighlightBlendColor() const { return m_app->color(QlTheme::Role::HighlightBlend); }
QColor ShellWidgetHost::defaultMaskStrokeColor() const { return m_app->color(QlTheme::Role::MaskStroke); }
QColor ShellWidgetHost::defaultNotebookColor() const { return m_app->color(QlTheme::Role::Notebook); }
QColor ShellWidgetHost::defaultTextColor() const { return m_app->color(QlTheme::Role::Text); }
QColor ShellWidgetHost::defaultTintColor() const { return m_app->color(QlTheme::Role::Tint); }
QColor ShellWidgetHost::defaultTintColorForDarkBackground() const { return m_app->color(QlTheme::Role::TintForDarkBackground); }
QColor ShellWidgetHost::defaultTintColorForSelected() const { return m_app->color(QlTheme::Role::TintForSelected); }
QColor ShellWidgetHost::defaultDisableColor() const { return m_app->color(QlTheme::Role::Disable); }
QColor ShellWidgetHost::defaultURLLinkColor() const { return m_app->color(QlTheme::Role::URLLink); }

// Indexes 0 to 3 pick their own role and anything else falls back to the first: 2 gives
// TitleLink2, while 4 and -1 both give TitleLink0.
QColor ShellWidgetHost::titleLinkColor(int index) const
{
    // The bound 4 in the lookup below repeats this array's length, so change both together.
    static const QlTheme::Role roles[] = {QlTheme::Role::TitleLink0, QlTheme::Role::TitleLink1,
                                          QlTheme::Role::TitleLink2, QlTheme::Role::TitleLink3};
    return m_app->color(roles[(index >= 0 && index < 4) ? index : 0]);
}

double ShellWidgetHost::baseFontSize() const { return m_app->baseFontSize(); }
bool ShellWidgetHost::pdfRendering() const { return m_app->pdfRendering(); }
QWidget *ShellWidgetHost::window() const { return m_app->window(); }
// The host keeps ownership: callers get the same runner each time and must not delete it or use it
// after the host is gone.
QlTaskRunner *ShellWidgetHost::asyncTaskManager() { return m_runner.get(); }

AttributedString ShellWidgetHost::highlightTextAttribute(const QString &text, const QFont &font,
                                                         bool mask) const
{
    // The notebook's own renderer, so cards and flip pages draw emphasis as notes do.
    return QlNoteMarkup::highlightTextAttribute(text, font, mask ? 1 : 0, nullptr,
                                                defaultTextColor());
}
