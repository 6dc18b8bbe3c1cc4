// SPDX-License-Identifier: AGPL-3.0-or-later
// Settings the delegate mirrors and answers: themes (per thread, disabled, following the
// desktop), fonts and sizes, the space bar, and the rich-comment editor registry.
#include "ShellFixture.h"

#include <app/QlTheme.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Checks how the delegate settles a setting when it is read, where several sources may answer: a
// thread's override, the disabled state, the desktop's appearance, a stored value or a built-in
// fallback. Most tests launch a shell through the fixture, change one source through the delegate
// or the fake appearance, and read the result back from the delegate or from the defaults. The
// theme colour test needs a time without a delegate and so launches its own shell in a scope. The
// last tests send space key events through the application and fill the registry of comment
// editors.
class Settings : public testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the bodies use f.app without
    // checking the launch again.
    void SetUp() override { ASSERT_TRUE(f.launch()); }
    ShellFixture f;
};

TEST_F(Settings, WorkerThreadThemeOverrideLeavesTheMainThreadAlone)
{
    f.app->rawSetCurrentTheme(QStringLiteral("Gray"));
    QString onWorker;
    QString onPlainWorker;
    QThread *worker = QThread::create([&] {
        // Read before the override is set, so it shows what a worker gets by default: the theme of
        // the application, Gray.
        onPlainWorker = f.app->currentTheme();
        AppDelegate::setCurrentThemeForThreadLocal(QStringLiteral("Default"));
        onWorker = f.app->currentTheme();
        // An empty name lifts the override from this thread again.
        AppDelegate::setCurrentThemeForThreadLocal({});
    });
    worker->start();
    // The worker writes the strings without a lock; waiting for its end is what makes reading them
    // here sound.
    worker->wait();
    delete worker;
    EXPECT_EQ(onPlainWorker, QStringLiteral("Gray"));
    EXPECT_EQ(onWorker, QStringLiteral("Default"));
    EXPECT_EQ(f.app->currentTheme(), QStringLiteral("Gray"));

    // Disabling acts on the main thread's answer only: it reads Default while a fresh worker still
    // gets Gray.
    f.app->setDisableTheme(true);
    EXPECT_EQ(f.app->currentTheme(), QStringLiteral("Default"));
    QThread *other = QThread::create([&] { onPlainWorker = f.app->currentTheme(); });
    other->start();
    other->wait();
    delete other;
    EXPECT_EQ(onPlainWorker, QStringLiteral("Gray"));
}

// Any pane asks the delegate's theme for its colours; before the delegate exists and after it
// is gone (tests, tools) the default theme answers, or the caller's own colour where it gives one.
TEST(ThemeColour, TheDelegatesThemeOrWithoutItTheDefaultOrTheCallersOwn)
{
    using R = QlTheme::Role;
    const QColor own(1, 2, 3);
    const QColor defaultText = QlTheme::color(R::Text, QStringLiteral("Default"));
    const QColor grayText = QlTheme::color(R::Text, QStringLiteral("Gray"));
    // With equal colours the checks below could not tell which theme had answered.
    ASSERT_NE(defaultText, grayText);
    // Depends on earlier tests in the process having ended their delegate.
    ASSERT_EQ(AppDelegate::sharedInstance(), nullptr);
    EXPECT_EQ(AppDelegate::themeColor(R::Text), defaultText);
    EXPECT_EQ(AppDelegate::themeColor(R::Text, own), own);
    {
        // Lives in a scope of its own so that the delegate is gone again for the last two checks.
        ShellFixture f;
        ASSERT_TRUE(f.launch());
        f.app->rawSetCurrentTheme(QStringLiteral("Gray"));
        EXPECT_EQ(AppDelegate::themeColor(R::Text), grayText);
        // While a delegate exists the caller's colour is ignored, even with themes disabled, where
        // the Default text colour answers.
        EXPECT_EQ(AppDelegate::themeColor(R::Text, own), grayText);
        f.app->setDisableTheme(true);
        EXPECT_EQ(AppDelegate::themeColor(R::Text), defaultText);
        EXPECT_EQ(AppDelegate::themeColor(R::Text, own), defaultText);
        f.app->setDisableTheme(false);
    }
    EXPECT_EQ(AppDelegate::themeColor(R::Text), defaultText);
    EXPECT_EQ(AppDelegate::themeColor(R::Text, own), own);
}

TEST_F(Settings, FontsAndSizesHaveTheirFallbacks)
{
    // With no note font chosen, title and highlight fall back to two different fonts.
    EXPECT_EQ(f.app->titleFontName(), QStringLiteral("Helvetica"));
    EXPECT_EQ(f.app->highlightFontName(), QStringLiteral("AvenirNext-Regular"));
    f.app->rawSetNoteFont(QStringLiteral("Noteworthy-Bold"));
    // Comments swap the bold Noteworthy for its light cut, although Noteworthy-Bold was the font
    // set.
    EXPECT_EQ(f.app->commentFontName(), QStringLiteral("Noteworthy-Light"));
    f.app->rawSetNoteFont(QStringLiteral("Georgia"));
    EXPECT_EQ(f.app->titleFontName(), QStringLiteral("Georgia"));
    EXPECT_EQ(f.app->baseFontSize(), 15);
    f.app->setBaseFontSize(18);
    EXPECT_EQ(f.app->baseFontSize(), 18);
    // Zero is not taken as a size: reading gives the fallback of 15 again.
    f.app->setBaseFontSize(0);
    EXPECT_EQ(f.app->baseFontSize(), 15);
    // The stroke-view setting is stored for the next start; this run keeps its renderer.
    EXPECT_FALSE(f.app->metalSupported());
    f.app->setMetalSupported(true);
    // Two places disagree on purpose: the delegate keeps the value it started with, while the
    // defaults already hold the new one. The relaunch below reads those same defaults and turns it
    // to true.
    EXPECT_FALSE(f.app->metalSupported());
    EXPECT_TRUE(f.defaults->boolForKey(QStringLiteral("quillon_metalenable")));
    f.end();
    ASSERT_TRUE(f.launch());
    EXPECT_TRUE(f.app->metalSupported());
}

TEST_F(Settings, ThemeFollowsTheDesktopAndReturns)
{
    f.app->rawSetCurrentTheme(QStringLiteral("Sepia"));
    // True means a dark desktop. Sepia gives way to Gray and is remembered under its own key, so
    // the return to light can restore it.
    f.appearance->set(true);
    EXPECT_EQ(f.app->currentTheme(), QStringLiteral("Gray"));
    EXPECT_EQ(f.defaults->stringForKey(QStringLiteral("quillon_uitheme_back")),
              QStringLiteral("Sepia"));
    f.appearance->set(false);
    EXPECT_EQ(f.app->currentTheme(), QStringLiteral("Sepia"));
    // An invalid value means the key was removed, not stored empty, so no old theme waits for a
    // later switch.
    EXPECT_FALSE(f.defaults->objectForKey(QStringLiteral("quillon_uitheme_back")).isValid());

    // Gray picked by hand on a light desktop: the desktop no longer moves the theme.
    f.app->rawSetCurrentTheme(QStringLiteral("Gray"));
    f.app->refreshAfterStyleChanged();
    // Gray does not agree with the light desktop, so it counts as the user's choice. The flag then
    // keeps the theme at Gray through the dark and light switches that follow.
    EXPECT_TRUE(f.defaults->boolForKey(QStringLiteral("quillon_manualtheme")));
    f.appearance->set(true);
    f.appearance->set(false);
    EXPECT_EQ(f.app->currentTheme(), QStringLiteral("Gray"));

    // Gray picked on a dark desktop agrees with it: following resumes, and light gives Default.
    f.appearance->set(true);
    f.app->refreshAfterStyleChanged();
    EXPECT_FALSE(f.defaults->objectForKey(QStringLiteral("quillon_manualtheme")).isValid());
    f.appearance->set(false);
    // Default and not Sepia, whose remembered copy was dropped at the first return to light.
    EXPECT_EQ(f.app->currentTheme(), QStringLiteral("Default"));
}

struct KeyCase
{
    const char *name;
    QEvent::Type type;
    Qt::KeyboardModifiers mods;
    // State of the bar before the event. Releases start from true, since starting from false would
    // let them pass without clearing anything.
    bool before;
    bool after;
};

class SpaceBar : public testing::TestWithParam<KeyCase>
{
};

TEST_P(SpaceBar, PressWithoutModifiersHoldsReleaseAlwaysClears)
{
    const KeyCase &c = GetParam();
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    f.app->setSpacePressed(c.before);
    QWidget target;
    QKeyEvent event(c.type, Qt::Key_Space, c.mods, QStringLiteral(" "));
    // The widget is not part of the shell, so the key has to be noticed at application level.
    // sendEvent delivers at once, and the state can be read on the next line.
    QCoreApplication::sendEvent(&target, &event);
    EXPECT_EQ(f.app->spacePressed(), c.after);
}

// Shift blocks a press but not a release: someone who holds space, then adds shift and lets go of
// space, must not leave it stuck as held. Qt reports the Command key on a Mac as ControlModifier,
// which explains the name commandPress.
INSTANTIATE_TEST_SUITE_P(
    Keys, SpaceBar,
    testing::Values(KeyCase{"plainPress", QEvent::KeyPress, Qt::NoModifier, false, true},
                    KeyCase{"shiftPress", QEvent::KeyPress, Qt::ShiftModifier, false, false},
                    KeyCase{"commandPress", QEvent::KeyPress, Qt::ControlModifier, false, false},
                    KeyCase{"release", QEvent::KeyRelease, Qt::NoModifier, true, false},
                    KeyCase{"releaseWithShift", QEvent::KeyRelease, Qt::ShiftModifier, true,
                            false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Settings, CommentEditorRegistryNeedsATitleAndAnEditor)
{
    auto editor = [](const QString &, const QString &, const QString &,
                     std::function<void(const QVariantMap &)>) {
        return QVariant(QStringLiteral("editor"));
    };
    auto render = [](const QString &html, const QString &, const QString &) {
        return html.toUpper();
    };
    // Has an editor but no title; the next call has a title but an empty editor function. Both use
    // the math tag, so one lookup shows that neither was kept.
    f.app->regsiterHtmlCommentEditor({{QStringLiteral("name"), QStringLiteral("no title")}}, editor,
                                     render, QStringLiteral("math"));
    f.app->regsiterHtmlCommentEditor({{QStringLiteral("title"), QStringLiteral("Math")}}, {},
                                     render, QStringLiteral("math"));
    EXPECT_EQ(f.app->htmlCommentEditor(QStringLiteral("math")), nullptr);

    f.app->regsiterHtmlCommentEditor({{QStringLiteral("title"), QStringLiteral("Math")}}, editor,
                                     render, QStringLiteral("math"));
    // The render function may be empty; only title and editor are required.
    f.app->regsiterHtmlCommentEditor({{QStringLiteral("title"), QStringLiteral("Chem")}}, editor,
                                     {}, QStringLiteral("chem"));
    // Registering a tag again replaces its entry, which is why the title read below is Math 2.
    f.app->regsiterHtmlCommentEditor({{QStringLiteral("title"), QStringLiteral("Math 2")}}, editor,
                                     {}, QStringLiteral("math"));
    ASSERT_NE(f.app->htmlCommentEditor(QStringLiteral("math")), nullptr);
    EXPECT_EQ(f.app->htmlCommentEditor(QStringLiteral("math"))
                  ->description.value(QStringLiteral("title")),
              QStringLiteral("Math 2"));
    // The tags come in alphabetical order: chem is listed first although math was registered
    // before it.
    EXPECT_EQ(f.app->registeredHtmlCommentTags(),
              (QStringList{QStringLiteral("chem"), QStringLiteral("math")}));
    f.app->unregsiterHtmlCommentEditorWithCommentTag(QStringLiteral("chem"));
    EXPECT_EQ(f.app->registeredHtmlCommentTags(), QStringList{QStringLiteral("math")});
}

} // namespace
