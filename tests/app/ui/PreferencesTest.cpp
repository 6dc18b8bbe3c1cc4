// SPDX-License-Identifier: AGPL-3.0-or-later
// The preferences panes over a launched application delegate: what a fresh installation
// shows, how stored values map to controls and back, and the follow-ups of the settings
// that ask, restart or announce.
#include "../ShellFixture.h"

#include <app/NoteServiceSettings.h>
#include <app/ui/CloudPreferenceController.h>
#include <app/ui/GeneralPreferenceController.h>
#include <app/ui/QlPreferenceHost.h>
#include <app/ui/QlPreferencesWindow.h>
#include <app/ui/ResearchPreferenceController.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The application's host with the desktop's languages and the research view chosen by the
// test.
class TestHost final : public QlPreferenceHost
{
public:
    // Takes over the wrapped host. The calls a test neither steers nor counts are handed on to it
    // unchanged, so the panes still work with the real defaults, fonts and alerts.
    explicit TestHost(std::unique_ptr<QlPreferenceHost> inner)
        : m(std::move(inner))
    {}
    UserDefaults *defaults() override { return m->defaults(); }
    QDateTime now() override { return m->now(); }
    // Answered from the field at each call, so a test can change the languages after launch and
    // see the effect on the next question.
    QStringList preferredLanguages() override { return languages; }
    QString currentTheme() override { return m->currentTheme(); }
    void rawSetCurrentTheme(const QString &n) override { m->rawSetCurrentTheme(n); }
    void refreshAfterStyleChanged() override { m->refreshAfterStyleChanged(); }
    QString noteFont() override { return m->noteFont(); }
    void rawSetNoteFont(const QString &n) override { m->rawSetNoteFont(n); }
    QString highlightFont() override { return m->highlightFont(); }
    void rawSetHighlightFont(const QString &n) override { m->rawSetHighlightFont(n); }
    double baseFontSize() override { return m->baseFontSize(); }
    void setBaseFontSize(double s) override { m->setBaseFontSize(s); }
    bool uppercaseTitle() override { return m->uppercaseTitle(); }
    void rawSetUppercaseTitle(bool on) override { m->rawSetUppercaseTitle(on); }
    bool metalSupported() override { return m->metalSupported(); }
    void setMetalSupported(bool on) override { m->setMetalSupported(on); }
    int runAlert(const AlertRequest &r) override { return m->runAlert(r); }
    // Ending the process would end the test run with it, so both ways of leaving are merely
    // counted. Two counters keep them apart, because the tests check which of the two a setting
    // uses.
    void exitProcess() override { ++exits; }
    void terminate() override { ++terminations; }
    bool researchViewShowing() override { return researchShowing; }

    std::unique_ptr<QlPreferenceHost> m;
    QStringList languages{QStringLiteral("en-US")};
    bool researchShowing = false;
    int exits = 0;
    int terminations = 0;
};

// A keyring in memory.
class MemoryKeyring final : public SecretBackend
{
public:
    // Presence decides the answer, not content: a key stored with an empty string is Found, and a
    // key that was not written is Missing.
    SecretAnswer read(const QString &key) override
    {
        return values.contains(key) ? SecretAnswer{SecretAnswer::Kind::Found, values.value(key)}
                                    : SecretAnswer{SecretAnswer::Kind::Missing, {}};
    }
    bool write(const QString &key, const QString &value) override
    {
        // Writing a key again replaces its value, so there is one value per key.
        values.insert(key, value);
        return true;
    }
    // True if the key was there, false if there was nothing to remove.
    bool remove(const QString &key) override { return values.remove(key) > 0; }
    QHash<QString, QString> values;
};

// Records the notifications posted while it lives. Tests create it after launch(), so that
// whatever the start posts is not in the lists.
class Posts
{
public:
    Posts()
    {
        // The empty name and null object leave the observer unfiltered, so posts of differing
        // names arrive here. The callback holds this object's address; the QObject member rules
        // out copying or moving, which would leave that address stale.
        NotificationCenter::defaultCenter()->addObserver(
            &m_observer, QString(), nullptr, [this](const Notification &n) {
                names << n.name;
                infos << n.userInfo;
            });
    }
    // Filled in step with infos: names.at(i) and infos.at(i) describe the same post, in the order
    // of posting.
    QStringList names;
    QList<QVariantMap> infos;

private:
    QObject m_observer;
};

// Members are destroyed in reverse order, so the window goes before the fixture that holds the
// defaults and the launched delegate. Keep the fixture declared first.
class Preferences : public testing::Test
{
protected:
    // Called by each test itself and not from SetUp(), so that a test can first store values a
    // previous run would have left. It returns void because ASSERT_TRUE needs that.
    void launch()
    {
        ASSERT_TRUE(fixture.launch());
        // The plain pointer stays behind for the test to steer and read. Ownership passes to the
        // window in the next statement, so host must not be deleted here or used once the window
        // is gone.
        host = new TestHost(QlPreferenceHost::application());
        window = std::make_unique<QlPreferencesWindow>(std::unique_ptr<QlPreferenceHost>(host));
        // The casts are unchecked and rest on the order of the panes: general, research, cloud. If
        // the window's order changes, these positions have to change with it.
        general = static_cast<GeneralPreferenceController *>(window->panes().at(0));
        research = static_cast<ResearchPreferenceController *>(window->panes().at(1));
        cloud = static_cast<CloudPreferenceController *>(window->panes().at(2));
    }
    UserDefaults *defaults() { return fixture.defaults.get(); }

    ShellFixture fixture;
    TestHost *host = nullptr;
    std::unique_ptr<QlPreferencesWindow> window;
    GeneralPreferenceController *general = nullptr;
    ResearchPreferenceController *research = nullptr;
    CloudPreferenceController *cloud = nullptr;
};

} // namespace

// Guards the positions launch() casts by. The identifiers are compared as well as the count, since
// three panes in another order would pass a mere count.
TEST_F(Preferences, WindowHasThePanesInOrder)
{
    launch();
    ASSERT_EQ(window->tabs()->count(), 3);
    EXPECT_EQ(general->identifier(), QStringLiteral("GeneralPreference"));
    EXPECT_EQ(research->identifier(), QStringLiteral("ResearchPreference"));
    EXPECT_EQ(cloud->identifier(), QStringLiteral("CloudPreference"));
    EXPECT_EQ(window->tabs()->tabText(2), QStringLiteral("Evernote sync"));
}

TEST_F(Preferences, PanesFitTheWindowsWidth)
{
    launch();
    window->show();
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->selectPane(i);
        auto *scroll = window->tabs()->widget(i)->findChild<QScrollArea *>();
        ASSERT_TRUE(scroll) << i;
        // Lets the events that selecting the pane has queued run, so that the layout is settled
        // before it is measured.
        QTest::qWait(0);
        // Widest with the custom dictionary's field showing.
        if (window->panes().at(i) == research)
            research->setWikiSearchMethod(5);
        // Showing the extra field asks for another layout. Without this pass the sizes below would
        // be those from before it.
        QApplication::processEvents();
        // Content whose smallest width exceeds the viewport can only be reached by scrolling
        // sideways. The second check asks the scroll bar itself.
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width())
            << window->tabs()->tabText(i).toStdString();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << window->tabs()->tabText(i).toStdString();
    }
}

TEST_F(Preferences, FreshInstallationShowsTheDefaults)
{
    launch();
    EXPECT_EQ(general->displayTheme(), 0); // "White"
    EXPECT_EQ(GeneralPreferenceController::noteFontNames().at(general->noteFont()),
              QStringLiteral("Helvetica"));
    EXPECT_EQ(GeneralPreferenceController::highlightFontNames().at(general->highlightFont()),
              QStringLiteral("AvenirNext-Regular"));
    // The list starts at the item "12", so index + 12 is the size shown: the default is index 4,
    // shown as 16.
    EXPECT_EQ(general->baseFontIndex() + 12, 16);
    EXPECT_EQ(general->marginSizeIndex(), 1);
    EXPECT_EQ(general->speechLanIndex(), 0);
    EXPECT_TRUE(general->reviewNotify());
    EXPECT_EQ(general->reviewNotifyDate().time(), QTime(8, 0));
    EXPECT_FALSE(general->linksOnMargin());
    EXPECT_TRUE(general->numbersOnPage());
    EXPECT_TRUE(general->popupMenuOnNewHighlight());
    EXPECT_EQ(cloud->databaseSyncMode(), 0);
    EXPECT_EQ(cloud->syncInterval(), 1);
}

// One row of the table: what is stored before the start, and the index the control must then show.
struct StoredCase
{
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    const char *key;
    QVariant stored;
    // Gets both panes so that one signature serves the rows of either; a row ignores the one it
    // does not need.
    std::function<int(GeneralPreferenceController *, CloudPreferenceController *)> read;
    int expect;
};

class PreferencesStored : public Preferences, public testing::WithParamInterface<StoredCase>
{};

// The value is stored before launch(), so it meets the panes as one left by an earlier run, not as
// a change made while they are open.
TEST_P(PreferencesStored, MapsToTheControl)
{
    const StoredCase &c = GetParam();
    defaults()->setObjectForKey(c.stored, QLatin1String(c.key));
    launch();
    EXPECT_EQ(c.read(general, cloud), c.expect);
}

// Unmatched values end differently by setting. A margin of 200 fits no choice and gives -1, no
// selection; an unknown theme, font or speech code falls back to index 0; a sync interval of 450
// seconds shows as index 3, the same as never. The base size 14.5 lies 3.5 above the 11.0 written
// for index 0 and shows as index 3, so the fraction is dropped and not rounded up.
INSTANTIATE_TEST_SUITE_P(
    Preferences, PreferencesStored,
    testing::Values(
        StoredCase{"marginOutsideTheChoices", "quillon_notelinewidth", 200.0,
                   [](auto *g, auto *) { return g->marginSizeIndex(); }, -1},
        StoredCase{"narrowMargin", "quillon_notelinewidth", 160.0,
                   [](auto *g, auto *) { return g->marginSizeIndex(); }, 0},
        StoredCase{"fractionalBaseSize", "quillon_basefontsize", 14.5,
                   [](auto *g, auto *) { return g->baseFontIndex(); }, 3},
        StoredCase{"unknownTheme", "quillon_uitheme", QStringLiteral("Purple"),
                   [](auto *g, auto *) { return g->displayTheme(); }, 0},
        StoredCase{"darkTheme", "quillon_uitheme", QStringLiteral("Gray"),
                   [](auto *g, auto *) { return g->displayTheme(); }, 2},
        StoredCase{"unknownCommentFont", "quillon_notefont", QStringLiteral("Comic"),
                   [](auto *g, auto *) { return g->noteFont(); }, 0},
        // Names an older, longer list stored show as the face they are drawn with.
        StoredCase{"monospacedCommentFontOfTheOlderList", "quillon_notefont",
                   QStringLiteral("Courier"), [](auto *g, auto *) { return g->noteFont(); }, 2},
        StoredCase{"sansCommentFontOfTheOlderList", "quillon_notefont",
                   QStringLiteral("MarkerFelt-Thin"), [](auto *g, auto *) { return g->noteFont(); }, 0},
        StoredCase{"serifExcerptFont", "quillon_highlightfont", QStringLiteral("Georgia"),
                   [](auto *g, auto *) { return g->highlightFont(); }, 1},
        StoredCase{"sansExcerptFontOfTheOlderList", "quillon_highlightfont",
                   QStringLiteral("HelveticaNeue"), [](auto *g, auto *) { return g->highlightFont(); }, 0},
        StoredCase{"unknownSpeechCode", "quillon_speechlancode", QStringLiteral("xx-YY"),
                   [](auto *g, auto *) { return g->speechLanIndex(); }, 0},
        StoredCase{"speechInKorean", "quillon_speechlancode", QStringLiteral("ko-KR"),
                   [](auto *g, auto *) { return g->speechLanIndex(); }, 10},
        StoredCase{"syncNever", "quillon_syncinterval", 31536000.0,
                   [](auto *, auto *c) { return c->syncInterval(); }, 3},
        StoredCase{"syncTenMinutes", "quillon_syncinterval", 600.0,
                   [](auto *, auto *c) { return c->syncInterval(); }, 2},
        StoredCase{"oddSyncInterval", "quillon_syncinterval", 450.0,
                   [](auto *, auto *c) { return c->syncInterval(); }, 3},
        StoredCase{"remindersOff", "quillon_disable_notifications", 1,
                   [](auto *g, auto *) { return int(g->reviewNotify()); }, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Preferences, FontListsOfferFacesTheSystemDrawsEachOnce)
{
    // Each choice is shown by the family it is drawn with; two choices drawn alike would look
    // like a choice that does nothing.
    launch();
    QStringList shown;
    // The font lists are picked out by their content: a combo box counts as one if it offers
    // "DejaVu Sans Mono". The other lists of the pane are passed over.
    for (QComboBox *c : general->view()->findChildren<QComboBox *>()) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        if (items.contains(QStringLiteral("DejaVu Sans Mono"))) {
            // A set drops repeats, so equal sizes mean that no family is listed twice.
            EXPECT_EQ(items.size(), QSet<QString>(items.begin(), items.end()).size()) << items.join(QLatin1Char(',')).toStdString();
            // A hyphen marks a stored face name such as "AvenirNext-Regular"; the user is to see
            // families.
            for (const QString &item : items)
                EXPECT_FALSE(item.contains(QLatin1Char('-'))) << item.toStdString();
            shown << c->currentText();
        }
    }
    // Also proves that exactly two lists were recognised, so the checks in the loop cannot have
    // been skipped unnoticed.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans")}))
        << "both lists, each on its default";
    general->setNoteFont(1);
    EXPECT_EQ(defaults()->stringForKey(QStringLiteral("quillon_notefont")), QStringLiteral("Georgia"))
        << "the stored name stays the one other devices read";
}

TEST_F(Preferences, SettersWriteTheStoredForms)
{
    launch();
    general->setMarginSizeIndex(0);
    EXPECT_EQ(defaults()->doubleForKey(QStringLiteral("quillon_notelinewidth")), 160.0);
    general->setMarginSizeIndex(2);
    EXPECT_EQ(defaults()->doubleForKey(QStringLiteral("quillon_notelinewidth")), 450.0);
    // The stored size is one less than the one shown: index 0 reads "12" and is written as 11.0.
    general->setBaseFontIndex(0); // item "12"
    EXPECT_EQ(defaults()->doubleForKey(QStringLiteral("quillon_basefontsize")), 11.0);
    general->setDisplayTheme(3);
    EXPECT_EQ(defaults()->stringForKey(QStringLiteral("quillon_uitheme")), QStringLiteral("Green"));
    general->setSpeechLanIndex(2);
    EXPECT_EQ(defaults()->stringForKey(QStringLiteral("quillon_speechlancode")),
              QStringLiteral("zh-CN"));
    // Index 0 is kept as the absence of the key. The code stored just above makes this a test of
    // removal and not of a key that was never there.
    general->setSpeechLanIndex(0);
    EXPECT_FALSE(defaults()->objectForKey(QStringLiteral("quillon_speechlancode")).isValid());
    // Both of these keys hold the opposite of their control: reminders off is stored as 1, and
    // links shown on the margin as a false quillon_hidelinks.
    general->setReviewNotify(false);
    EXPECT_EQ(defaults()->integerForKey(QStringLiteral("quillon_disable_notifications")), 1);
    general->setLinksOnMargin(true);
    EXPECT_FALSE(defaults()->boolForKey(QStringLiteral("quillon_hidelinks")));
    general->setDragToMapIndex(5); // outside the cells: nothing stored
    EXPECT_FALSE(defaults()->objectForKey(QStringLiteral("quillon_alwaysmergedrag")).isValid());
    cloud->setSyncInterval(3);
    EXPECT_EQ(defaults()->doubleForKey(QStringLiteral("quillon_syncinterval")), 31536000.0);
    cloud->setSyncInterval(0);
    EXPECT_EQ(defaults()->doubleForKey(QStringLiteral("quillon_syncinterval")), 120.0);

    // Stored as seconds since the start of 2001 in UTC. From there to 2 March 2026 are 9191 days,
    // so 09:30 gives 9191 * 86400 + 34200 = 794136600.
    const QDateTime nine(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
    general->setReviewNotifyDate(nine);
    EXPECT_DOUBLE_EQ(defaults()->doubleForKey(QStringLiteral("quillon_reviewnotification_timebase")),
                     QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(nine));
    // The way back must give the same moment, date included, and not just the time of day.
    EXPECT_EQ(general->reviewNotifyDate(), nine);
}

// The reminder time stands idle while there are no reminders, keeping the time it holds:
// when they were off at an earlier start and when they go off or on here.
TEST_F(Preferences, TheReminderTimeIsIdleWhileReviewRemindersAreOff)
{
    defaults()->setIntegerForKey(1, QStringLiteral("quillon_disable_notifications"));
    // Local time, unlike the UTC reference it is measured from. secsTo() compares moments, so the
    // stored number is right in any time zone, and the field is expected to show 21:15 local time
    // again.
    const QDateTime evening(QDate(2026, 3, 2), QTime(21, 15));
    defaults()->setDoubleForKey(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(evening),
                                QStringLiteral("quillon_reviewnotification_timebase"));
    launch();
    window->show();
    window->selectPane(0);
    QCheckBox *reminders = nullptr;
    // Found by its visible text, so rewording the label means changing it here too.
    for (QCheckBox *box : general->view()->findChildren<QCheckBox *>())
        if (box->text() == QStringLiteral("Notifications"))
            reminders = box;
    QAbstractSpinBox *time = nullptr;
    for (QAbstractSpinBox *field : general->view()->findChildren<QAbstractSpinBox *>())
        if (field->accessibleName() == QStringLiteral("Reminder time"))
            time = field;
    ASSERT_NE(reminders, nullptr);
    ASSERT_NE(time, nullptr);
    // The order matters: each step starts from the state the one before has left.
    const struct
    {
        const char *when;
        bool on;
    } steps[] = {{"off at start", false}, {"turned on", true}, {"turned off", false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.when);
        // A click flips the box, so it is made only when the state differs. At the first step
        // there is none, which leaves the state from the start itself to be tested.
        if (reminders->isChecked() != step.on)
            reminders->click();
        EXPECT_EQ(defaults()->integerForKey(QStringLiteral("quillon_disable_notifications")), step.on ? 0 : 1);
        EXPECT_EQ(time->isEnabled(), step.on);
        // Expected unchanged in all three steps: disabling the field must neither blank it nor
        // reset its time.
        EXPECT_EQ(time->text(), evening.toLocalTime().toString(QStringLiteral("HH:mm")));
    }
}

TEST_F(Preferences, MarginChoiceAlwaysAsksForTheColumnRefresh)
{
    launch();
    Posts posts;
    // An index beyond the 0 to 2 the other tests choose from; the refresh is still to be posted,
    // and exactly once.
    general->setMarginSizeIndex(7);
    // Stops the test on a mismatch, because the next line reads the first post and needs it to
    // exist.
    ASSERT_EQ(posts.names, QStringList{QStringLiteral("SwitchNoteLine")});
    EXPECT_EQ(posts.infos.at(0).value(QStringLiteral("refreshmargin")).toDouble(), 1.0);
}

TEST_F(Preferences, SpotlightOnNeverAsksAndOffAlwaysRestarts)
{
    launch();
    // Stored so that the check for its absence below shows a removal; on a fresh installation the
    // key might be missing anyway.
    defaults()->setObjectForKey(QDateTime::currentDateTimeUtc(),
                                QStringLiteral("quillon_notespotlight_date6"));
    // Counted after the launch, so that prompts from the start do not disturb the comparison.
    const qsizetype asked = fixture.prompts->asked.size();
    Posts posts;
    general->setEnableSpotlight(true);
    EXPECT_EQ(fixture.prompts->asked.size(), asked);
    EXPECT_FALSE(defaults()->objectForKey(QStringLiteral("quillon_notespotlight_date6")).isValid());
    EXPECT_TRUE(posts.names.contains(QStringLiteral("RefreshBookTagSpotLight")));
    EXPECT_EQ(host->exits, 0);

    general->setEnableSpotlight(false);
    // Exactly one prompt more than before, although switching on has also happened in between. It
    // must hold before last() is read.
    ASSERT_EQ(fixture.prompts->asked.size(), asked + 1);
    EXPECT_EQ(fixture.prompts->asked.last(),
              QStringLiteral("Please restart the program for the changes to take effect"));
    EXPECT_FALSE(defaults()->boolForKey(QStringLiteral("quillon_apprunning")));
    // This restart goes through exitProcess(), while a change of the cloud sync mode goes through
    // terminate().
    EXPECT_EQ(host->exits, 1);
}

TEST_F(Preferences, DecliningUncertifiedExtensionsStoresNothing)
{
    launch();
    window->selectPane(0);
    auto boxes = general->view()->findChildren<QCheckBox *>();
    QCheckBox *box = nullptr;
    for (QCheckBox *b : boxes)
        if (b->text() == QStringLiteral("Allow uncertified extensions"))
            box = b;
    ASSERT_TRUE(box);
    // The scripted answer has to be in place before the click, since the question comes up while
    // the click is handled.
    fixture.prompts->answers = {1}; // "NoButton"
    box->click();
    // The click has already ticked the box by the time the question is asked, so declining has to
    // take the tick back.
    EXPECT_FALSE(box->isChecked());
    // Checks for no object at all: boolForKey() would also give false if a refusal had been stored
    // as false.
    EXPECT_FALSE(defaults()->objectForKey(QStringLiteral("quillon_allowuncertifiedext")).isValid());

    fixture.prompts->answers = {0}; // "YesButton"
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(defaults()->boolForKey(QStringLiteral("quillon_allowuncertifiedext")));
}

TEST_F(Preferences, CustomDictionaryFollowsTheFirstLanguage)
{
    launch();
    // The first language decides: English in second place does not bring the English dictionary.
    // French, and an empty list further down, both get the English one. The address follows the
    // host's list at each call, without a new launch.
    host->languages = {QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US")};
    EXPECT_TRUE(research->wikiSearchURL().endsWith(QStringLiteral("/w/eng/{keyword}")));
    host->languages = {QStringLiteral("fr-FR")};
    EXPECT_TRUE(research->wikiSearchURL().endsWith(QStringLiteral("/dictionary/english/{keyword}")));
    host->languages.clear();
    EXPECT_TRUE(research->wikiSearchURL().endsWith(QStringLiteral("/dictionary/english/{keyword}")));
    // Once an address is stored it is given back as it is, even though the language list is still
    // empty.
    research->setWikiSearchURL(QStringLiteral("https://example.org/?q={keyword}"));
    EXPECT_EQ(research->wikiSearchURL(), QStringLiteral("https://example.org/?q={keyword}"));
}

TEST_F(Preferences, ResearchChangesReachOnlyAShowingResearchView)
{
    launch();
    {
        // The block ends this recorder before the second half starts, so the lists there begin at
        // index 0.
        Posts posts;
        research->setTextSearchMethod(2);
        research->setAlwaysFloat(true);
        EXPECT_TRUE(posts.names.isEmpty());
    }
    // A hidden research view suppresses the posts, not the storing.
    EXPECT_EQ(defaults()->integerForKey(QStringLiteral("quillon_textsearchmethod")), 2);
    host->researchShowing = true;
    Posts posts;
    research->setImageSearchMethod(1);
    research->setAlwaysFloat(false);
    // The whole list is compared, so a missing, extra or reordered post fails. The download is
    // stopped before the last update, the one that asks for a reload.
    EXPECT_EQ(posts.names, (QStringList{QStringLiteral("UpdateResearchOnWeb"),
                                        QStringLiteral("StopWebDownload"),
                                        QStringLiteral("UpdateResearchOnWeb")}));
    EXPECT_TRUE(posts.infos.at(2).value(QStringLiteral("reload")).toBool());
}

TEST_F(Preferences, CustomFieldShowsOnlyForTheCustomDictionary)
{
    launch();
    // In Qt a widget is visible only while its ancestors are, so the window is shown and the pane
    // selected before the field's visibility is asked for.
    window->show();
    window->selectPane(1);
    research->setWikiSearchMethod(ResearchPreferenceController::kCustomDictionary);
    EXPECT_TRUE(research->customFieldVisible());
    research->setWikiSearchMethod(0);
    EXPECT_FALSE(research->customFieldVisible());
}

TEST_F(Preferences, SignInIsDisabledWhileTheNoteServiceIsMissing)
{
    launch();
    cloud->view();
    cloud->refreshControls();
    QPushButton *signIn = nullptr;
    for (QPushButton *button : cloud->view()->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Sign In"))
            signIn = button;
    }
    ASSERT_NE(signIn, nullptr);
    EXPECT_FALSE(signIn->isEnabled()) << "pressing it would do nothing";
    EXPECT_FALSE(signIn->toolTip().isEmpty());
    // The pane itself says what signing in needs, where a user sees it without hovering.
    auto *needs = cloud->view()->findChild<QLabel *>(QStringLiteral("noteServiceSignInNeeds"));
    ASSERT_NE(needs, nullptr);
    // Asks whether the label would show if the pane did. The window is not opened in this test, so
    // isVisible() would be false whatever the label's own state.
    EXPECT_TRUE(needs->isVisibleTo(cloud->view()));
    for (const char *word : {"address", "consumer key", "consumer secret"})
        EXPECT_TRUE(needs->text().contains(QLatin1String(word))) << word;
}

TEST_F(Preferences, CloudSyncModeChangeRestartsTheNormalWay)
{
    launch();
    // Answers the question the change of mode asks; it must be set before the setter runs.
    fixture.prompts->answers = {0};
    cloud->setDatabaseSyncMode(1);
    EXPECT_FALSE(defaults()->boolForKey(QStringLiteral("quillon_useicloudsync")));
    // The application is asked to quit in the ordinary way, not to exit at once as when Spotlight
    // is switched off.
    EXPECT_EQ(host->terminations, 1);
    EXPECT_EQ(host->exits, 0);
    EXPECT_EQ(cloud->databaseSyncMode(), 1);
}

// The note service is set in its pane: address and consumer key in the settings, the consumer
// secret in the keyring only; an address that would carry the keys in the clear is refused
// and nothing is stored.
TEST_F(Preferences, TheNoteServiceIsSetInThePaneWithItsSecretInTheKeyringOnly)
{
    launch();
    QTemporaryDir keyringFolder;
    auto keyring = std::make_unique<MemoryKeyring>();
    // Kept to look into the keyring after it has been moved into the store. It is valid until the
    // store is replaced at the end of the test.
    MemoryKeyring *held = keyring.get();
    SecretStore::setSharedForTesting(std::move(keyring), keyringFolder.path());
    cloud->view();
    cloud->refreshControls();
    auto field = [&](const char *name) { return cloud->view()->findChild<QLineEdit *>(QLatin1String(name)); };
    ASSERT_TRUE(field("noteServiceAddress") && field("noteServiceConsumerKey") && field("noteServiceConsumerSecret"));
    EXPECT_EQ(field("noteServiceConsumerSecret")->echoMode(), QLineEdit::Password);
    // Refused are plain http to another machine, a scheme other than http or https, and a user and
    // password inside the address. Taken are https, an address without a scheme, and plain http to
    // the loopback address, where nothing crosses a network.
    const struct
    {
        const char *address;
        bool taken;
    } cases[] = {
        {"http://notes.example.org", false},
        {"ftp://notes.example.org", false},
        {"https://user:pw@notes.example.org", false},
        {"https://notes.example.org", true},
        {"notes.example.org", true},
        {"http://127.0.0.1:8123", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        // Address and secret are cleared before each row; otherwise what an accepted row stored
        // could hide that a later one stored nothing, or make a refused one look as if it had.
        defaults()->removeObjectForKey(NoteServiceSettings::HostKey);
        held->values.clear();
        field("noteServiceAddress")->setText(QString::fromLatin1(c.address));
        field("noteServiceConsumerKey")->setText(QStringLiteral("consumer-key-1"));
        field("noteServiceConsumerSecret")->setText(QStringLiteral("consumer-Secret-1"));
        EXPECT_EQ(cloud->saveNoteService(), c.taken) << cloud->noteServiceMessage().toStdString();
        EXPECT_FALSE(cloud->noteServiceMessage().isEmpty());
        // An accepted address is stored as typed: "notes.example.org" gets no scheme added. After
        // a refusal the key is absent, which reads as an empty string.
        EXPECT_EQ(defaults()->stringForKey(NoteServiceSettings::HostKey),
                  c.taken ? QString::fromLatin1(c.address) : QString());
        EXPECT_EQ(held->values.value(NoteServiceSettings::ConsumerSecretName),
                  c.taken ? QStringLiteral("consumer-Secret-1") : QString());
    }
    EXPECT_EQ(defaults()->stringForKey(NoteServiceSettings::ConsumerKeyKey), QStringLiteral("consumer-key-1"));
    // The field is emptied; an empty field keeps the stored secret.
    EXPECT_TRUE(field("noteServiceConsumerSecret")->text().isEmpty());
    // Saves a second time with the secret field empty, which must succeed and not overwrite the
    // secret with nothing.
    EXPECT_TRUE(cloud->saveNoteService());
    EXPECT_EQ(held->values.value(NoteServiceSettings::ConsumerSecretName), QStringLiteral("consumer-Secret-1"));
    // No settings file holds the secret.
    defaults()->synchronize();
    // Read as raw bytes after synchronize() has written the settings out, so the secret would be
    // found under whatever key it stood.
    QFile stored(defaults()->filePath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("consumer-Secret-1"));
    // The store is shared by the whole process, and the temporary folder goes with this test. An
    // empty keyring takes its place so that later tests do not meet this one's values.
    SecretStore::setSharedForTesting(std::make_unique<MemoryKeyring>(), QString());
}

TEST_F(Preferences, EveryControlIsNamedForAScreenReader)
{
    launch();
    window->show();
    // A combo box or a time field is heard by its name, not by the row's title beside it;
    // a group of choices by the title of its row.
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        QWidget *pane = window->tabs()->widget(i);
        for (QWidget *w : pane->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                                 qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractButton *>(w);
            // A group is the direct parent of radio buttons. Looking deeper would make every
            // container around it a group too, each then needing a name.
            const bool group = !w->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly).isEmpty();
            if (!control && !group)
                continue;
            // Qt builds a spin box around a line edit of its own. The outer box carries the name,
            // so the inner field is not asked for one.
            if (w->parentWidget() && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
                continue; // the field inside a time box
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << window->tabs()->tabText(i).toStdString() << ": " << w->metaObject()->className();
        }
    }
    QComboBox *size = nullptr;
    // The size list is found by the default it shows, "16", so this depends on a fresh
    // installation.
    for (QComboBox *c : general->view()->findChildren<QComboBox *>())
        if (c->currentText() == QLatin1String("16"))
            size = c;
    ASSERT_NE(size, nullptr);
    QStringList labels;
    // Collects the names of the widgets tied to the list as its label. Having a name is not enough
    // here: the title of the row must be linked to the control.
    for (const auto &[other, relation] : QAccessible::queryAccessibleInterface(size)->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{QStringLiteral("Base Font Size")}) << "a screen reader hears the row's title";
}

// Return in the window closes it: a pane's own button, the reset of the excerpt colours among
// them, is never the window's default.
TEST_F(Preferences, ReturnClosesTheWindowAndPressesNoPanesButton)
{
    launch();
    // Compared again at the end. The prompt count alone would miss a reset that changed the
    // colours without announcing it.
    const QByteArray before = defaults()->objectForKey(QStringLiteral("quillon_colorqueue0")).toByteArray();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    // Focus and key handling depend on the window being active, so the test stops here if it does
    // not become so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const int asked = int(fixture.prompts->asked.size());
    // Sent where a user's key press would go: to the focused widget, or to the window if nothing
    // has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Return);
    // Waits up to two seconds, since the closing may need the event loop to run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000)) << "Return closes the window";
    EXPECT_EQ(int(fixture.prompts->asked.size()), asked) << "no reset was announced";
    EXPECT_EQ(defaults()->objectForKey(QStringLiteral("quillon_colorqueue0")).toByteArray(), before);
}
