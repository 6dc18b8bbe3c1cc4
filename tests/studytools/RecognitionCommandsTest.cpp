// SPDX-License-Identifier: AGPL-3.0-or-later
// Text recognition on a real board with a fake recogniser: the per-document settings and their
// sync across windows, which notes are sent, which answers replace or keep the excerpt text,
// and requests parked while a network recogniser is out of reach.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlWindow.h>
#include <app/Reachability.h>
#include <app/ui/QlPreferencesWindow.h>
#include <platform/foundation/SecretStore.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <model/QlTopic.h>
#include <ocr/RecognitionSettings.h>
#include <ocr/RecognizerContainer.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <studytools/RecognitionCommands.h>
#include <studytools/RecognitionPanel.h>
#include <studytools/StudyCommands.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace recogtest {

// The one document these tests use. The pane's document, the notes' "bookmd5" and the key in the
// settings map must all be this value, or a stored setting would not apply to the note under test.
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");

// Installs the study commands for one test and clears the process-wide hooks when it ends. The
// tests declare it first, so it is destroyed last, after the board that uses the hooks.
struct Installed
{
    Installed() { installStudyCommands(); }
    ~Installed()
    {
        // An empty function clears each hook. Left in place, the fake recogniser or the cloud
        // settings of one test would carry over into the next.
        BoardStudyCommands::setMaker({});
        RecognizerContainer::sharedInstance().setRecognizerFactory({});
        RecognizerContainer::sharedInstance().setConfigProvider({});
    }
};

// Answers every picture with one line of text, and counts the pictures.
class FakeRecognizer final : public Recognizer
{
public:
    // Static because the factory makes a new recogniser each time it is called, so the count
    // cannot live in the object. Atomic so that the count holds even when recognition runs on
    // another thread than the test.
    static inline std::atomic<int> calls = 0;
    static inline QString text;
    RecognitionResult recognize(RecognizerContainer &, const QString &, const QString &, bool, bool,
                                const RecognitionProgress &) override
    {
        ++calls;
        // The answer has two layers: the outer map holds a status and a "result", and the result
        // is itself JSON text with a list of lines, each under "words".
        const QJsonObject line{{"words", text}};
        const QJsonObject body{{"words_result", QJsonArray{line}}};
        return {{"result", QString::fromUtf8(QJsonDocument(body).toJson())}, {"status", 200}};
    }
};

// Sets what the next recognitions will read and starts the count at zero. The factory captures
// nothing; the text is looked up when a picture is recognised.
void useFake(const QString &text)
{
    FakeRecognizer::calls = 0;
    FakeRecognizer::text = text;
    RecognizerContainer::sharedInstance().setRecognizerFactory(
        [](RecognizerContainer &) { return std::make_unique<FakeRecognizer>(); });
}

// Fails with the command's name when the board does not offer it. The assertion leaves this helper
// only, so the calling test runs on after a failure.
void run(QlUIZizidozevuController &b, const char *command)
{
    ASSERT_TRUE(b.runCommandIfAvailable(QString::fromLatin1(command), nullptr)) << command;
}

// Reads the stored settings afresh rather than asking the board, so a test can tell what was saved
// from what the board holds in memory. A document without settings gives an empty map.
QVariantMap entry(UserDefaults &d)
{
    return d.dictionaryForKey("quillon_ocrpromap").value(kMd5).toMap();
}

// Writes a picture of the widget when CORVANELLE_SCREENSHOT_DIR names a folder (to look at).
void screenshot(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("CORVANELLE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + ".png"));
}

// A secret store held in memory. The entries are static because the store takes ownership of the
// object, and the test still has to look inside afterwards.
class MemoryKeyring final : public SecretBackend
{
public:
    SecretAnswer read(const QString &key) override
    {
        return entries.contains(key) ? SecretAnswer{SecretAnswer::Kind::Found, entries.value(key)}
                                     : SecretAnswer{SecretAnswer::Kind::Missing, {}};
    }
    bool write(const QString &key, const QString &value) override
    {
        entries.insert(key, value);
        return true;
    }
    // True only when the key was there to remove.
    bool remove(const QString &key) override { return entries.remove(key) > 0; }
    static inline QHash<QString, QString> entries;
};

TEST(RecognitionSettings, ForcedRecognitionTogglesPerDocumentAndSyncsOtherWindows)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    f.pane->md5 = kMd5;
    // A second window's board.
    auto *window2 = new QlWindow;
    // The second board's view is placed inside this widget, which makes it belong to the second
    // window and not to the first.
    auto *library2 = new QWidget;
    window2->setCentralWidget(library2);
    auto *pane2 = new FakeDocumentPane;
    auto second = std::make_unique<QlUIZizidozevuController>(pane2);
    QlUIZizidozevuController &other = *second;
    other.view()->setParent(library2);
    window2->show();
    other.setViewHidden(false);

    // Starts listening once both boards exist, so nothing posted while they were set up is
    // counted.
    PostedNotifications posted;
    // No setting is stored yet, so the toggle turns forcing on. It has to reach three places: the
    // stored map, this board and the board in the other window.
    run(b, "forceocr:");
    EXPECT_TRUE(entry(f.defaults()).value("force").toBool());
    EXPECT_TRUE(b.isValidForceOCR(kMd5));
    EXPECT_TRUE(other.isValidForceOCR(kMd5)); // reloaded on the other window's "SyncOCRPro"
    EXPECT_EQ(countPosted(posted, "ShowHUD"), 1);
    // Exactly one: the other board reloads on this notification and must not post it again, or the
    // two windows would keep answering each other.
    EXPECT_EQ(countPosted(posted, "SyncOCRPro"), 1);

    // The other window's change reaches this board; turning it off shows nothing.
    f.pane->md5 = QString();
    // Now only the second board shows the document. The question to the first board names the
    // document itself, so its answer comes from its synced settings and not from what its pane
    // shows.
    pane2->md5 = kMd5;
    // This also proves the first sync: the toggle turns forcing off only because this board
    // already knew it was on. With an outdated map it would have turned it on again.
    run(other, "forceocr:");
    EXPECT_FALSE(b.isValidForceOCR(kMd5));
    EXPECT_EQ(countPosted(posted, "ShowHUD"), 1);
    EXPECT_EQ(countPosted(posted, "SyncOCRPro"), 2);

    // Without a document there is nothing to force.
    EXPECT_FALSE(b.studyCommandAvailable("forceocr:"));
    // The board goes first, then the pane it was given and the window its view sits in.
    second.reset();
    delete pane2;
    delete window2;
}

TEST(RecognitionSettings, LanguageModeDefaultsAndAutomaticRecognition)
{
    Installed installed;
    BoardFixture f;
    // Set before the board is made. With nothing stored for the document, its language comes from
    // this system setting: "de_DE" gives "GER".
    f.defaults().setObjectForKey("de_DE", "quillon_systemlan");
    QlUIZizidozevuController &b = f.make();
    f.pane->md5 = kMd5;
    // Casting to a reference throws when the board has other commands, so a wrong setup ends the
    // test here and not at a null pointer later.
    auto &c = dynamic_cast<StudyCommands &>(b.studyCommands());
    EXPECT_EQ(b.languageForBookMd5(kMd5), "GER");

    PostedNotifications posted;
    recognitioncmd::toggleLanguage(c, 4); // already German: nothing changes
    EXPECT_EQ(countPosted(posted, "SyncOCRPro"), 0);
    // As a number, 3 is valid and picks French, as the next call shows. Only the type differs
    // here, so text must not be converted silently.
    recognitioncmd::toggleLanguage(c, QStringLiteral("3")); // not a number
    EXPECT_EQ(countPosted(posted, "SyncOCRPro"), 0);
    recognitioncmd::toggleLanguage(c, 3);
    EXPECT_EQ(b.languageForBookMd5(kMd5), "FRE");
    EXPECT_EQ(countPosted(posted, "SyncOCRPro"), 1);

    // The argument and the stored value differ by one here: 3 is stored as 2.
    recognitioncmd::toggleMode(c, 3);
    EXPECT_EQ(entry(f.defaults()).value("mode").toInt(), 2);

    recognitioncmd::saveCurrentOCRSetting(c, kMd5); // fills "force"
    EXPECT_FALSE(entry(f.defaults()).value("force").toBool());
    // Needed beside the check above: a missing key also reads as false, so only this shows that
    // the value was written.
    EXPECT_TRUE(entry(f.defaults()).contains("force"));
    // Taken after the first save, which may have posted. Only a sync caused by the second save
    // would change the count.
    const int syncs = countPosted(posted, "SyncOCRPro");
    recognitioncmd::saveCurrentOCRSetting(c, kMd5); // all present: nothing posted
    EXPECT_EQ(countPosted(posted, "SyncOCRPro"), syncs);

    QlTopic *topic = f.addTopic("T1", "Notebook", true);
    ASSERT_TRUE(topic);
    // Automatic recognition belongs to a notebook, so the board needs a current one before the
    // command runs. The checks then look at the board and at the notebook's own options.
    b.fSearchViewController()->setCurrTopic("T1");
    run(b, "autoocr:");
    EXPECT_TRUE(b.autoOCRMode());
    EXPECT_TRUE(topic->options().value("autoOCRMode").toBool());
}

struct NoteCase
{
    const char *name;
    const char *text;       // the note's excerpt text
    const char *recognised; // what the recogniser reads
    // Stored beforehand as the document's "force" setting; it is not part of the request.
    bool forced;
    // Sent along in the request itself, so it concerns this one recognition.
    bool correction;
    // The value of the setting that keeps garbled text from being sent unasked.
    bool strict;
    // Whether the recogniser is called at all. This separates text kept because nothing was sent
    // from text kept although an answer came.
    bool sent;
    const char *after; // the excerpt text afterwards
    bool textFirst;
};

class NoteRecognitionTable : public testing::TestWithParam<NoteCase>
{
};

// Stores the settings, makes a note with a text and a picture, requests recognition by
// notification and waits for its end. Then it compares the recogniser's calls, the note's text and
// its text-first flag with the row.
TEST_P(NoteRecognitionTable, SendsKeepsOrReplaces)
{
    const NoteCase &c = GetParam();
    Installed installed;
    useFake(QString::fromUtf8(c.recognised));
    BoardFixture f;
    // The settings are written before the board is made, so they are in place whenever the board
    // first reads them.
    f.defaults().setObjectForKey(c.strict, "quillon_disableforceocroninvalidtext");
    if (c.forced)
        f.defaults().setObjectForKey(QVariantMap{{kMd5, QVariantMap{{"force", true}}}}, "quillon_ocrpromap");
    QlUIZizidozevuController &b = f.make();
    f.addTopic("T1", "Notebook", true);
    QlBookNote *note = f.addNote("N1", "T1",
                                 {{"bookmd5", kMd5},
                                  {"highlight_text", QString::fromUtf8(c.text)},
                                  {"highlight_pic", QVariantMap{{"paint", "ffffffffffffffffffffffffffffffff"}}}});
    // Listens before the request is posted, since a request that needs no recogniser may end at
    // once.
    NotificationRecorder ended("EndOCRForNote");
    QVariantMap request{{"note", QVariant::fromValue(note)}, {"silent", true}};
    // The key is added only when wanted, so the other rows also cover a request that lacks it.
    if (c.correction)
        request.insert("correction", true);
    NotificationCenter::defaultCenter()->postNotificationName("OCRForNote", &b, request);
    // The end is announced even when nothing is sent, so every row can wait for it. The wait keeps
    // the event loop running, which answers delivered later depend on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.infos.size() == 1; }, 10000));
    EXPECT_EQ(FakeRecognizer::calls.load() > 0, c.sent);
    EXPECT_EQ(note->highlight_text(), QString::fromUtf8(c.after));
    EXPECT_EQ(note->textFirst(), c.textFirst);
}

// The black squares make a text count as garbled, so it is sent without force. A forced answer
// that differs in one letter of 25 ("jumqs") is too close to replace the text, while an entirely
// different one does. With correction, one added full stop is enough to replace it. An empty
// answer leaves the text alone but clears the text-first flag, which tells that row from the
// strict one, where the text is not sent.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteRecognitionTable,
    testing::Values(
        NoteCase{"validTextNotSent", "Hello world", "Other", false, false, false, false, "Hello world", true},
        NoteCase{"garbledReplaced", "H\u25A0\u25A0o", "Hello world", false, false, false, true, "Hello world", true},
        NoteCase{"forcedCloseKept", "The quick brown fox jumps", "The quick brown fox jumqs", true, false, false,
                 true, "The quick brown fox jumps", true},
        NoteCase{"forcedDifferentReplaced", "The quick brown fox", "Something else entirely", true, false, false,
                 true, "Something else entirely", true},
        NoteCase{"correctionDiffersReplaced", "The quick brown fox jumps", "The quick brown fox jumps.", false,
                 true, false, true, "The quick brown fox jumps.", true},
        NoteCase{"strictGarbledNotSent", "H\u25A0\u25A0o", "Hello", false, false, true, false, "H\u25A0\u25A0o",
                 true},
        NoteCase{"emptyAnswerUnchanged", "H\u25A0\u25A0o", "", false, false, false, true, "H\u25A0\u25A0o", false}),
    [](const testing::TestParamInfo<NoteCase> &info) { return std::string(info.param.name); });

// Recognize Text in the outline's and the map's note menus names the note by its object id,
// the reader by the record: either way the note's picture is read and its text replaced.
TEST(NoteRecognitionRequest, TheNoteIsFoundWhateverFormNamesIt)
{
    const struct
    {
        const char *name;
        // A function and not a ready value, because the note is created anew in each round of the
        // loop below.
        std::function<QVariant(QlBookNote *)> value;
    } forms[] = {
        {"record", [](QlBookNote *n) { return QVariant::fromValue(n); }},
        {"object id", [](QlBookNote *n) { return QVariant::fromValue(n->objectId()); }},
    };
    // Each round builds everything again. Otherwise the second form would meet a text the first
    // had already replaced, and a count already above zero.
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        Installed installed;
        useFake(QStringLiteral("Hello world"));
        BoardFixture f;
        QlUIZizidozevuController &b = f.make();
        f.addTopic("T1", "Notebook", true);
        QlBookNote *note = f.addNote("N1", "T1",
                                     {{"bookmd5", kMd5},
                                      {"highlight_text", QString::fromUtf8("H\u25A0\u25A0o")},
                                      {"highlight_pic", QVariantMap{{"paint", "ffffffffffffffffffffffffffffffff"}}}});
        NotificationRecorder ended("EndOCRForNote");
        NotificationCenter::defaultCenter()->postNotificationName(
            "OCRForNote", &b, {{"note", form.value(note)}, {"silent", true}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.infos.size() == 1; }, 10000));
        // Without this, a request whose note was not found could be mistaken for one whose answer
        // was refused.
        EXPECT_GT(FakeRecognizer::calls.load(), 0);
        EXPECT_EQ(note->highlight_text(), QStringLiteral("Hello world"));
    }
}

// Each recognition request counts for guidance; once the two-week period of the recognition's
// bookkeeping is over, the count starts again and the highest milestone reported moves up to
// the one the ended period reached.
struct PeriodCase
{
    const char *name;
    // How long ago the running period began, counted back from the moment of the test.
    qint64 periodAgeSeconds;
    int countBefore;
    // The highest milestone reported before the request; the matching field below is the one
    // expected after it.
    qint64 quotaBefore;
    int countAfter;
    qint64 quotaAfter;
    bool periodRestarts;
};

class RecognitionCountTable : public testing::TestWithParam<PeriodCase>
{
};

// Puts the bookkeeping into the row's state, makes one request and reads the count, the milestone
// and the start of the period back.
TEST_P(RecognitionCountTable, CountsEachRequestWithinItsPeriod)
{
    const PeriodCase &c = GetParam();
    Installed installed;
    useFake(QStringLiteral("Hello world"));
    BoardFixture f;
    // Two weeks are 1209600 seconds. An age of 86400 lies within them, and 15 * 86400 = 1296000
    // lies beyond.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-c.periodAgeSeconds);
    f.defaults().setObjectForKey(start, "quillon_ocrperiodstart");
    f.defaults().setIntegerForKey(c.quotaBefore, "quillon_ocrweekquota");
    QlUIZizidozevuController &b = f.make();
    // The count sits in an object shared by the whole process, so every row sets it and relies on
    // nothing left by an earlier test.
    QlCoachTaskManager::sharedInstance()->setTaskOCRCount(c.countBefore);
    f.addTopic("T1", "Notebook", true);
    QlBookNote *note = f.addNote("N1", "T1",
                                 {{"bookmd5", kMd5},
                                  {"highlight_text", QString::fromUtf8("H\u25A0\u25A0o")},
                                  {"highlight_pic", QVariantMap{{"paint", "ffffffffffffffffffffffffffffffff"}}}});
    NotificationRecorder ended("EndOCRForNote");
    NotificationCenter::defaultCenter()->postNotificationName(
        "OCRForNote", &b, {{"note", QVariant::fromValue(note)}, {"silent", true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.infos.size() == 1; }, 10000));
    EXPECT_EQ(QlCoachTaskManager::sharedInstance()->taskOCRCount(), c.countAfter);
    EXPECT_EQ(f.defaults().integerForKey("quillon_ocrweekquota"), c.quotaAfter);
    const QDateTime after = f.defaults().objectForKey("quillon_ocrperiodstart").toDateTime();
    // A restarted period begins about now, with a minute allowed for a slow run. A running one
    // must keep its start, compared in whole seconds.
    if (c.periodRestarts)
        EXPECT_LT(after.secsTo(QDateTime::currentDateTimeUtc()), 60);
    else
        EXPECT_EQ(after.toSecsSinceEpoch(), start.toSecsSinceEpoch());
}

// Within the period, 5 becomes 6 and the milestone stays. Once it is over, the request at hand is
// the first of the new period, so the count is 1 and not 0. The ended period's 60 requests reached
// the milestone 50: that lifts a reported 10 to 50, but leaves a reported 100 as it is, because
// the milestone never moves down.
INSTANTIATE_TEST_SUITE_P(
    Recognition, RecognitionCountTable,
    testing::Values(PeriodCase{"withinThePeriod", 86400, 5, 0, 6, 0, false},
                    PeriodCase{"periodOverRestartsAndMovesTheMilestone", 15 * 86400, 60, 10, 1, 50, true},
                    PeriodCase{"periodOverBelowTheReportedMilestone", 15 * 86400, 60, 100, 1, 100, true}),
    [](const testing::TestParamInfo<PeriodCase> &info) { return std::string(info.param.name); });

TEST(NoteRecognitionOffline, ParksOncePerNoteAndReplaysWhenTheNetworkReturns)
{
    Installed installed;
    useFake("Hello world");
    // Parking concerns recognisers reached over the network, so the cloud engine is chosen. Host
    // and keys are filled in, which leaves the connection as the only obstacle.
    RecognizerContainer::sharedInstance().setConfigProvider([] {
        ocr::RecognitionConfig config;
        config.engine = ocr::RecognitionEngine::Cloud;
        config.cloudHost = "https://ocr.example";
        config.credentials.baidu_appid = "1";
        config.credentials.baidu_appkey = "k";
        config.credentials.baidu_appsecret = "s";
        return config;
    });
    BoardFixture f;
    auto notifier = std::make_unique<Reachability>();
    // The application takes ownership below; this pointer stays behind to switch the network off
    // and on.
    Reachability *reach = notifier.get();
    f.shell.app->setReachability(std::move(notifier));
    // Reported before the board is made, so the board starts out of reach.
    reach->reachabilityChanged(false);
    QlUIZizidozevuController &b = f.make();
    f.addTopic("T1", "Notebook", true);
    QlBookNote *note = f.addNote("N1", "T1", {{"bookmd5", kMd5}, {"highlight_text", "\u25A0\u25A0"},
                                              {"highlight_pic", QVariantMap{{"paint", "ab"}}}});
    ASSERT_TRUE(QlModelTool::sharedInstance()->savedb());
    PostedNotifications posted;
    // The same note is requested twice. The second request must add neither a message nor an
    // entry.
    for (int i = 0; i < 2; ++i)
        NotificationCenter::defaultCenter()->postNotificationName(
            "OCRForNote", &b, {{"note", QVariant::fromValue(note)}, {"ocrSource", QImage(4, 4, QImage::Format_RGB32)}});
    EXPECT_EQ(countPosted(posted, "ShowHUD"), 1);
    EXPECT_EQ(FakeRecognizer::calls.load(), 0);
    // The parked requests are stored as an archive. If it cannot be decoded it becomes an empty
    // map, which the size check below then reports.
    const QVariantMap parked =
        Archive::decodeAs(f.defaults().objectForKey("quillon_delayocrmap").toByteArray(), Archive::Type::Map)
            .valueOr({})
            .toMap();
    ASSERT_EQ(parked.size(), 1);
    // The picture passed with the request is not stored. The flag records that there was one, so
    // the replay knows to obtain it again.
    EXPECT_TRUE(parked.value("N1").toMap().value("requireOcrSource").toBool());
    EXPECT_FALSE(parked.value("N1").toMap().contains("ocrSource"));

    // Created after the parking, so only the end of a replayed request counts.
    NotificationRecorder ended("EndOCRForNote");
    reach->reachabilityChanged(true);
    // Both conditions are needed: the call is counted when recognition begins, but the text is in
    // place only once the end has been announced. Exactly one call shows that the two requests
    // were replayed as one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FakeRecognizer::calls.load() == 1 && ended.infos.size() >= 1; }, 10000));
    // The replayed request must be gone from the store, or the next return of the network would
    // run it again.
    EXPECT_TRUE(Archive::decodeAs(f.defaults().objectForKey("quillon_delayocrmap").toByteArray(), Archive::Type::Map)
                    .valueOr({})
                    .toMap()
                    .isEmpty());
    EXPECT_EQ(note->highlight_text(), "Hello world");
}

TEST(RecognitionPanelOnBoard, ShowsTheSettingsInForce)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    f.pane->md5 = kMd5;
    // Written after the board was made, so the board has to be given the map explicitly below.
    // That must happen before the panel is built, which shows what the board holds.
    f.defaults().setObjectForKey(QVariantMap{{kMd5, QVariantMap{{"lan", "SPA"}, {"force", true}}}},
                                 "quillon_ocrpromap");
    auto &c = dynamic_cast<StudyCommands &>(b.studyCommands());
    b.setProOCRMd5Map(f.defaults().dictionaryForKey("quillon_ocrpromap"));
    RecognitionPanel panel(c);
    // "SPA" is row 6 of the language list. No engine was stored, so the engine list stands at its
    // first row.
    EXPECT_EQ(panel.languageBox()->currentIndex(), 6);
    EXPECT_EQ(panel.engineBox()->currentIndex(), 0);
    panel.show();
    screenshot(&panel, "recognition-panel");
    // Changing the row from code emits the index change but not the signal for a user's choice.
    // The panel must react to the former for the language to reach the board.
    panel.languageBox()->setCurrentIndex(1);
    EXPECT_EQ(b.languageForBookMd5(kMd5), "ENG");
    // Covers the enabled buttons the keyboard can reach. Other widgets, and those that take no
    // focus, are passed over.
    for (QWidget *w : panel.findChildren<QWidget *>())
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && qobject_cast<QAbstractButton *>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
}

TEST(RecognitionPreferences, TheEngineAddressAndKeysAreSetInPreferences)
{
    Installed installed;
    BoardFixture f;
    // Put in place before the preferences are built, so the typed key goes into memory and not
    // into the system's keyring.
    SecretStore::setSharedForTesting(std::make_unique<MemoryKeyring>(), QDir::temp().filePath("unused"));
    installTextRecognition();
    QlPreferencesWindow window;
    // The pane is looked up by its title, since its position depends on which other panes there
    // are. A value still at -1 means it was not found, and the assertion stops the test before it
    // is used as an index.
    int tab = -1;
    for (int i = 0; i < window.tabs()->count(); ++i)
        if (window.tabs()->tabText(i) == "Text Recognition")
            tab = i;
    ASSERT_GE(tab, 0);
    window.selectPane(tab);
    window.show();
    QWidget *pane = window.tabs()->widget(tab);
    QRadioButton *cloud = nullptr;
    for (QRadioButton *r : pane->findChildren<QRadioButton *>())
        if (r->text() == "Cloud service")
            cloud = r;
    ASSERT_TRUE(cloud);
    // A click, unlike setting the checked state, also emits the clicked signal, just as a user's
    // choice would.
    cloud->click();
    EXPECT_EQ(f.defaults().integerForKey("quillon_ocrengine"), 1);
    auto *host = pane->findChild<QLineEdit *>("cloudHost");
    ASSERT_TRUE(host);
    host->setText("https://ocr.example");
    // Setting the text from code does not emit this signal, so the test emits it to stand for
    // leaving the field. The key field below needs the same.
    emit host->editingFinished();
    EXPECT_EQ(f.defaults().stringForKey("quillon_ocrcloudhost"), "https://ocr.example");
    auto *key = pane->findChild<QLineEdit *>("ocr.baidu_appkey");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    key->setText("typed-key");
    emit key->editingFinished();
    EXPECT_EQ(MemoryKeyring::entries.value("ocr.baidu_appkey"), "typed-key");
    EXPECT_TRUE(key->text().isEmpty()); // never shown back
    EXPECT_FALSE(f.defaults().stringForKey("ocr.baidu_appkey").contains("typed")); // not in the settings
    screenshot(&window, "recognition-preferences");
    SecretStore::setSharedForTesting(std::make_unique<MemoryKeyring>(), QDir::temp().filePath("unused"));
}

} // namespace recogtest
