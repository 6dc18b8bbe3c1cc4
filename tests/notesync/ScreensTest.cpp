// SPDX-License-Identifier: AGPL-3.0-or-later
// The note-service screens against the fake note store: the settings table's rows by sign-in
// state, the notebook chooser (remembered notebook first, the default otherwise, Return
// confirms), the note picker (sorting, the select toggle, a book from notes checked by
// epubcheck, hostile titles and identities). Screenshots go to $CORVANELLE_SCREENSHOTS when set.
#include "NoteSyncFixture.h"

#include <notesync/ENotesViewController.h>
#include <notesync/EverNoteSyncManager.h>
#include <notesync/EvernoteSession.h>
#include <notesync/EvernoteSettingsController.h>
#include <notesync/NotebookChooserViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlWidgetHost.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QImage>
#include <QListWidget>
#include <QWidget>

#include <cstdlib>

using namespace notesynctest;

namespace {

// Without the environment variable this returns before the wait, so an ordinary run spends no time
// on pictures. The result of the save is not looked at: a picture that cannot be written never
// decides a test.
void screenshot(QWidget *widget, const char *name)
{
    const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    waitFor([] { return false; }, 50); // for the picture only: lists lay their rows out later
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Returns an empty string for a book that passes and some text for every other outcome, so a test
// compares with QString() and the report itself appears in the failure message.
QString epubcheckErrors(const QString &book)
{
    const QString jar = QStandardPaths::findExecutable(QStringLiteral("epubcheck"));
    // A missing tool gives text, not an empty string, so a machine without epubcheck fails the
    // test instead of passing it unchecked.
    if (jar.isEmpty())
        return QStringLiteral("epubcheck is not installed (scripts/setup)");
    QProcess check;
    // Both output channels are read as one, so the report is complete whichever channel a message
    // was written to.
    check.setProcessChannelMode(QProcess::MergedChannels);
    // The path found is handed to java as an archive, so whatever answers to the name epubcheck on
    // the path has to be a file that java can open with -jar.
    check.start(QStringLiteral("java"), {QStringLiteral("-jar"), jar, book});
    // Three minutes is the limit for one book. The wait also returns false when java could not be
    // started, so that case ends with the same message.
    if (!check.waitForFinished(180000))
        return QStringLiteral("epubcheck did not finish");
    const QString out = QString::fromUtf8(check.readAll());
    // The exit code alone decides. Messages printed by a run that still exits with 0 are dropped,
    // and the book counts as valid.
    return check.exitCode() == 0 ? QString() : out;
}

// Each test builds its screen with new and gives it to host(), which owns it from then on. Screens
// are not told which manager to use, so SetUp makes this fixture's manager the shared one, and
// tests change the user on it directly.
class ScreensTest : public NoteSyncFixture
{
protected:
    void SetUp() override
    {
        NoteSyncFixture::SetUp();
        // A skip or a fatal failure inside the base SetUp only leaves that function, so it has to
        // be asked about here before anything relies on the fake store.
        if (IsSkipped() || HasFatalFailure())
            return;
        EverNoteSyncManager::Environment env;
        env.prompts = prompts;
        manager = std::make_unique<EverNoteSyncManager>(env);
        // Answered later, the fetch would set the user a test has just set.
        ASSERT_TRUE(waitForStartUpFetch(*manager));
        EverNoteSyncManager::setSharedInstance(manager.get());
        // A notebook picked in an earlier test would otherwise be listed first and marked, and the
        // chooser tests expect to begin with nothing remembered.
        UserDefaults::standardUserDefaults()->removeObjectForKey(NotebookChooserViewController::SelectedKey);
        // With no name and no sender given, the handler hears every notification, so the export is
        // picked out by name inside it.
        NotificationCenter::defaultCenter()->addObserver(&observer, QString(), nullptr,
                                                         [this](const Notification &n) {
                                                             posted << n.name;
                                                             if (n.name == QLatin1String("EvernoteExport"))
                                                                 exported = n.userInfo;
                                                         });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it is removed before the members it writes to go
        // away.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        // The shared pointer does not own the manager. It is cleared first, so nothing can look up
        // a manager that the next line destroys.
        EverNoteSyncManager::setSharedInstance(nullptr);
        manager.reset();
        NoteSyncFixture::TearDown();
    }
    // Returns the identity the fake store gave the notebook, which is what the chooser remembers
    // and what an export names.
    QString addNotebook(const char *name)
    {
        return fake->control(QJsonObject{{"op", "addNotebook"}, {"name", name}}).value("guid").toString();
    }
    // A navigation controller in a window the size of the popover.
    NavigationController *host(ViewController *root)
    {
        // Replacing the controller closes the screens of the one before it. nav.reset() in the
        // tests does the same by hand, at the moment a test wants the screen gone.
        nav = std::make_unique<NavigationController>(root);
        nav->view()->resize(500, 600);
        nav->view()->show();
        return nav.get();
    }

    std::unique_ptr<EverNoteSyncManager> manager;
    std::unique_ptr<NavigationController> nav;
    // Serves as the key under which the notification handler is added and removed.
    QObject observer;
    QStringList posted;
    // Holds what the latest export notification carried. A later one overwrites it, so a test
    // reads it straight after the post it is interested in.
    QVariantMap exported;
};

TEST_F(ScreensTest, SettingsRowsFollowTheSignIn)
{
    // The session has to be signed out before the table is built, as the rows are chosen from the
    // sign-in state.
    EvernoteSession::shared().logout();
    auto *settings = new EvernoteSettingsController;
    host(settings);
    EXPECT_EQ(settings->rowTexts(), QStringList{"Sign In"});
    EXPECT_EQ(settings->rowTypeForRow(0), EvernoteSettingsController::RowType::SignIn);
    ASSERT_EQ(settings->navigationItem().leftBarItems.size(), 1);
    EXPECT_EQ(settings->navigationItem().leftBarItems.first()->text(), QStringLiteral("Close"));
    screenshot(nav->view(), "notesync-settings-signed-out");
    // The row reads as a button to press: an outline in the tint colour around its words, not
    // the list's plain text that read as the page's heading.
    {
        auto *list = settings->view()->findChild<QListWidget *>();
        ASSERT_NE(list, nullptr);
        // The condition is never true, so this simply lets events run for 50 ms. Until the list
        // has laid out its rows, the item's rectangle can still be empty.
        waitFor([] { return false; }, 50);
        const QRect row = list->visualItemRect(list->item(0));
        ASSERT_FALSE(row.isEmpty());
        // The item's rectangle is in the viewport's coordinates, so the viewport is grabbed and
        // not the list, whose frame would shift the picture.
        const QImage shown = list->viewport()->grab(row).toImage();
        // The tint belongs to the widget host. When no host exists, the list's own highlight
        // colour is the one to look for.
        const QColor tint = QlWidgetHost::shared() ? QlWidgetHost::shared()->defaultTintColor()
                                                   : list->palette().color(QPalette::Highlight);
        // Adds up the differences of the three channels, so softened edge pixels still count.
        // Differences of 20, 30 and 30 make 80 and match; 30 in each channel makes 90 and does
        // not.
        const auto tinted = [&](int x, int y) {
            const QColor c = shown.pixelColor(x, y);
            return std::abs(c.red() - tint.red()) + std::abs(c.green() - tint.green())
                       + std::abs(c.blue() - tint.blue())
                   < 90;
        };
        // Walks along the middle of the row from left to right. One matching pixel for each side
        // edge and one for a letter already make the 3 asked for.
        int outline = 0;
        for (int x = 0; x < shown.width(); ++x)
            outline += tinted(x, shown.height() / 2) ? 1 : 0;
        // Left and right edges of the outline, and the letters between them.
        EXPECT_GE(outline, 3) << "no button drawn across the row";
        // Walks down from the top of the row to its middle, in a column 40 pixels left of the
        // centre, to meet the upper edge of the outline. The row must be more than 80 pixels wide
        // for that column to lie inside the picture.
        int top = 0;
        for (int y = 0; y < shown.height() / 2; ++y)
            top += tinted(shown.width() / 2 - 40, y) ? 1 : 0;
        EXPECT_GE(top, 1) << "no outline above the words";
    }

    EvernoteSession::shared().setCredentialsForTesting(FakeNoteStore::validToken(), fake->noteStoreUrl(), 7);
    // The start-up fetch may have left a user behind. Emptying it gives the state of being signed
    // in with no name known, where the first row falls back to "Evernote".
    manager->setUserInfo({});
    // The test asks for the reload after each change of session or user, so the checks do not
    // depend on when the table would notice by itself.
    settings->reload();
    EXPECT_EQ(settings->rowTexts(), (QStringList{"Evernote", "Sign Out"})) << "no user known yet";
    manager->setUserInfo({{QStringLiteral("username"), QStringLiteral("alice")}});
    settings->reload();
    EXPECT_EQ(settings->rowTexts(), (QStringList{"alice", "Sign Out"}));
    EXPECT_EQ(settings->rowTypeForRow(0), EvernoteSettingsController::RowType::Account);
    EXPECT_EQ(settings->rowTypeForRow(1), EvernoteSettingsController::RowType::SignOut);
    screenshot(nav->view(), "notesync-settings-signed-in");

    // The account row opens the chooser; signing out returns to the table.
    settings->activateRow(0);
    ASSERT_EQ(nav->viewControllers().size(), 2);
    // Sent with the manager as the sender, while the chooser is on top of the table. The return to
    // the table may come through the event loop, so the stack is waited for and then checked.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EvernoteLogout"), manager.get());
    waitFor([&] { return nav->viewControllers().size() == 1; }, 2000);
    EXPECT_EQ(nav->viewControllers().size(), 1);

    // A creator's own left button stays.
    auto *own = new EvernoteSettingsController;
    // The action lives on the stack and the controller's bar points to it, so the controller is
    // deleted before the test ends.
    QAction mine(QStringLiteral("Mine"));
    own->navigationItem().leftBarItems << &mine;
    // The view is asked for only so that it loads. The button has to be in the bar before that,
    // for the controller to find the place taken.
    own->view();
    EXPECT_EQ(own->navigationItem().leftBarItems, QList<QAction *>{&mine});
    // This one was never given to host(), so nobody else deletes it.
    delete own;
}

TEST_F(ScreensTest, ChooserListsTheRememberedNotebookFirstThenTheDefault)
{
    addNotebook("beta");
    addNotebook("Alpha");
    // Only gamma's identity is kept: it is the notebook picked later, then expected in the
    // defaults and in the export.
    const QString gamma = addNotebook("gamma");

    // Nothing remembered: the default notebook ("Inbox") carries the mark in its sorted place.
    {
        auto *chooser = new NotebookChooserViewController;
        host(chooser);
        // Waits for the mark and not just for the rows, because the default notebook can become
        // known later than the list.
        ASSERT_TRUE(waitFor([&] { return chooser->rowTexts().join(QLatin1Char(',')).contains(QStringLiteral("✓")); }))
            << qPrintable(chooser->rowTexts().join(QLatin1Char(',')));
        // The sort ignores case. By character codes "Inbox" would come before "beta", giving
        // Alpha, Inbox, beta, gamma.
        EXPECT_EQ(chooser->rowTexts(), (QStringList{"Alpha", "beta", "gamma", "✓ Inbox"}));
        ASSERT_EQ(chooser->navigationItem().rightBarItems.size(), 1);
        EXPECT_EQ(chooser->navigationItem().rightBarItems.first()->text(), QStringLiteral("Save to current folder"));
        // Picking moves the mark and is remembered at once.
        chooser->selectRow(2);
        // Row 2, counted from 0, is gamma. It keeps its third place after the pick: moving the
        // remembered notebook to the top happens when a chooser is opened, not under the user's
        // finger.
        EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey(NotebookChooserViewController::SelectedKey), gamma);
        EXPECT_EQ(chooser->rowTexts(), (QStringList{"Alpha", "beta", "✓ gamma", "Inbox"}));
        // Closing this chooser leaves the stored key as the only thing the next one can learn the
        // pick from.
        nav.reset();
    }
    // Remembered: listed first with the mark; Return confirms the export into it.
    auto *chooser = new NotebookChooserViewController;
    // The settings are opaque to the chooser: they are given before it is shown and must come back
    // unchanged under "config" in the export notification.
    chooser->setConfig({{QStringLiteral("onlyFocus"), true}});
    host(chooser);
    ASSERT_TRUE(waitFor([&] { return chooser->rowTexts().size() == 4; }));
    EXPECT_EQ(chooser->rowTexts(), (QStringList{"✓ gamma", "Alpha", "beta", "Inbox"}));
    screenshot(nav->view(), "notesync-chooser-export");
    // Stands in for the Return key. Delivery is immediate, so the export is checked on the next
    // line without a wait.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AcceptNotebookExport"), nullptr);
    EXPECT_EQ(exported.value(QStringLiteral("notebookGuid")).toString(), gamma);
    EXPECT_TRUE(exported.value(QStringLiteral("config")).toMap().value(QStringLiteral("onlyFocus")).toBool());
    nav.reset();

    // Notes mode: no mark, a Close button, and a notebook opens its notes.
    auto *notes = new NotebookChooserViewController;
    // gamma is still remembered at this point, so a missing mark is due to the mode and not to an
    // empty key. The mode is set before the view loads.
    notes->setNotesMode(true);
    host(notes);
    ASSERT_TRUE(waitFor([&] { return notes->rowTexts().size() == 4; }));
    waitFor([] { return false; }, 200); // the wait is the check: no mark comes later either
    EXPECT_FALSE(notes->rowTexts().join(QString()).contains(QStringLiteral("✓")));
    EXPECT_EQ(notes->navigationItem().rightBarItems.first()->text(), QStringLiteral("Close"));
    notes->selectRow(1);
    ASSERT_EQ(nav->viewControllers().size(), 2);
    EXPECT_TRUE(qobject_cast<ENotesViewController *>(nav->topViewController()));
}

// The lists come from the client's worker: a chooser or picker closed before they arrive drops
// them (once they ran on the closed screen).
TEST_F(ScreensTest, ScreensClosedBeforeTheirListsArriveDropThem)
{
    const QString gamma = addNotebook("gamma");
    // The value comes first and the key second. With a notebook remembered, the chooser also has a
    // row to bring to the top when its list arrives.
    UserDefaults::standardUserDefaults()->setStringForKey(gamma, NotebookChooserViewController::SelectedKey);
    // Both screens are closed directly after being shown, with no wait between, so their answers
    // are still on the way. Three rounds give a late answer several chances to meet a closed
    // screen.
    for (int round = 0; round < 3; ++round) {
        host(new NotebookChooserViewController);
        nav.reset();
        auto *picker = new ENotesViewController;
        edam::Notebook notebook;
        notebook.__set_guid(gamma.toStdString());
        notebook.__set_name("gamma");
        picker->setNotebook(notebook);
        host(picker);
        nav.reset();
    }
    // The service sees the calls.
    EXPECT_TRUE(
        waitFor([&] { return fake->calls().contains(QStringLiteral("listNotebooks")); }, 20000));
    // Seeing both calls proves the lists were really asked for. Waiting for them also runs the
    // event loop, where an answer to a closed screen would do its harm.
    EXPECT_TRUE(waitFor([&] { return fake->calls().contains(QStringLiteral("findNotesMetadata")); },
                        20000));
}

TEST_F(ScreensTest, PickerSortsTogglesAndBuildsABook)
{
    const QString course = addNotebook("Course");
    // Mixes ordinary markup with a to-do, a script and a click handler. Neither the to-do element
    // nor unannounced scripting is valid in a book's pages, so epubcheck also tests how the body
    // was converted.
    const char *enml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
                       "<en-note><div>Cells &amp; <b>walls</b></div><en-todo checked=\"true\"/>done"
                       "<script>alert(1)</script><div onclick=\"x()\">kept</div></en-note>";
    // Without a guid the fake store chooses one; giving it plants a note under an identity of the
    // test's choice. Created and updated are equal, so newest first means the same by either date.
    auto add = [&](const char *title, qint64 created, const char *guid = nullptr) {
        QJsonObject r{{"op", "addNote"}, {"notebookGuid", course}, {"title", title},
                      {"content", enml}, {"created", double(created)}, {"updated", double(created)}};
        if (guid)
            r.insert("guid", guid);
        return fake->control(r).value("guid").toString();
    };
    add("Week 1", 1000);
    add("apple", 3000);
    add("Banana", 2000);

    edam::Notebook notebook;
    notebook.__set_guid(edam::ss(course));
    notebook.__set_name("Course");
    auto *picker = new ENotesViewController;
    host(picker);
    picker->setNotebook(notebook);
    ASSERT_TRUE(waitFor([&] { return picker->noteList().size() == 3; }));
    EXPECT_EQ(picker->rowTitles(), (QStringList{"apple", "Banana", "Week 1"})) << "newest first";
    // Dates in ascending order would give Week 1, Banana, apple, so the unchanged list shows that
    // titles are now compared. Comparing with case would put Banana before apple.
    picker->setSortMethod(2);
    picker->setAscending(true);
    EXPECT_EQ(picker->rowTitles(), (QStringList{"apple", "Banana", "Week 1"})) << "titles ignore case";
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey(ENotesViewController::SortMethodKey), 2);
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(ENotesViewController::SortAscendKey));
    EXPECT_FALSE(picker->importEnabled());
    // With nothing chosen the toggle takes every note, and with all chosen it takes none. Its
    // title names what the next press will do, so it reads "None" while everything is selected.
    picker->selectToggle();
    EXPECT_TRUE(picker->importEnabled());
    EXPECT_EQ(picker->toggleTitle(), QStringLiteral("None"));
    screenshot(nav->view(), "notesync-picker");
    picker->selectToggle();
    EXPECT_FALSE(picker->importEnabled());
    EXPECT_EQ(picker->toggleTitle(), QStringLiteral("All"));

    // A book from "Week 1" of "Course": titled "Course_Week 1", a valid EPUB.
    QTemporaryDir documents;
    // Index 2 relies on the title order set above, because noteList() follows the rows shown. The
    // check below stops the test if another note is there.
    std::vector<edam::NoteMetadata> chosen{picker->noteList()[2]};
    ASSERT_EQ(edam::qs(chosen[0].title), QStringLiteral("Week 1"));
    const Result<QString> built = ENotesViewController::buildBook(
        notebook, chosen, {{QStringLiteral("username"), QStringLiteral("alice")}}, documents.path());
    ASSERT_TRUE(built) << qPrintable(built.error().message);
    const QFileInfo book(built.value());
    // Only the two ends of the file name are fixed: title and opening bracket, then closing
    // bracket and suffix. What stands between the brackets is left open.
    EXPECT_TRUE(book.fileName().startsWith(QStringLiteral("Course_Week 1(")));
    EXPECT_TRUE(book.fileName().endsWith(QStringLiteral(").epub")));
    EXPECT_EQ(book.dir().absolutePath(), QDir(documents.path()).absolutePath());
    EXPECT_EQ(epubcheckErrors(built.value()), QString());

    // Hostile titles stay one file name inside the folder; a hostile identity is left out.
    add("../../escape", 4000);
    // The service really holds a note under this identity, so leaving it out of the book is a
    // matter of the identity's form and not of a note that could not be found.
    add("Evil", 5000, "../../../x");
    edam::Notebook hostile = notebook;
    hostile.__set_name("../..");
    std::vector<edam::NoteMetadata> bad;
    edam::NoteMetadata a;
    a.__set_guid("../../../x");
    a.__set_title("Evil");
    // Keeps the identity of "Week 1" and changes only the title, so its content can still be
    // fetched and the hostile text reaches the book's name and pages.
    edam::NoteMetadata b = chosen[0];
    b.__set_title("../../escape");
    bad = {b, a};
    // The book is still built when one of its notes is left out, and also with no user name known.
    const Result<QString> safe = ENotesViewController::buildBook(hostile, bad, {}, documents.path());
    ASSERT_TRUE(safe) << qPrintable(safe.error().message);
    EXPECT_EQ(QFileInfo(safe.value()).dir().absolutePath(), QDir(documents.path()).absolutePath());
    EXPECT_FALSE(QFileInfo(safe.value()).fileName().contains(QLatin1Char('/')));
    EXPECT_EQ(epubcheckErrors(safe.value()), QString());
    // Two files mean that the first book was not overwritten and that the second one landed in the
    // folder as well.
    EXPECT_EQ(QDir(documents.path()).entryList(QDir::Files).filter(QStringLiteral(".epub")).size(), 2);
}

} // namespace
