// SPDX-License-Identifier: AGPL-3.0-or-later
// Continuing a window activity: the archive kept for window restore, how the study board and
// document view are brought back, which note is focused, and when the sending device is asked
// for what this one lacks.
#include "NotebookFixture.h"

#include <app/ActivityContinuation.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// Checks what continuing a received activity does to a window, using one that answers from its
// fields and records what it is told. A test sets the answers first (open document, width, display
// mode), passes an activity to continueUserActivity, then reads the call log, the stored values
// and the notifications the fixture collected. Requests to the sending device take another path:
// the static handOffRequest compares the activity with the database and returns nothing or a
// request map, which processHandOffNotebooks passes on to the window.
class FakeWindow final : public ActivityWindow
{
public:
    void activateWindow() override { calls << "activate"; }
    bool libraryContinueUserActivity(const QlUserActivity &) override
    {
        // Logged before the answer is given, so a refusal by the library still leaves a trace that
        // it was asked.
        calls << "library";
        return libraryAnswer;
    }
    QObject *rootController() override { return &root; }
    void restoreFromBackupInfo(const QVariantMap &) override { calls << "restore"; }
    void setScrollPosOfTopic(const QString &, const QVariantMap &pos) override { scrollPos = pos; }
    QString studyBoardTopicId() override { return boardTopic; }
    void loadScrollPos() override { calls << "loadScrollPos"; }
    double studyBoardWidth() override { return width; }
    int displayMode() override { return mode; }
    void setBookSplitMode(int m) override { splitMode = m; }
    int contextIndex() override { return context; }
    void setContextIndex(int i) override { context = i; }
    bool studyBoardVisible() override { return boardVisible; }
    void goRoot() override { calls << "goRoot"; }
    void setHandoffBookLocation(const QString &md5, int page, double, const QString &mark) override
    {
        // The entry is made of the first four characters of the md5, the page and, if not empty,
        // the mark. The mark is joined on after arg() has run, so a percent sign in it is not
        // taken for a placeholder. An empty mark adds no trailing blank, which lets tests compare
        // whole entries.
        calls << QStringLiteral("location %1 %2").arg(md5.left(4)).arg(page)
                     + (mark.isEmpty() ? QString() : QLatin1Char(' ') + mark);
    }
    QString currentDocumentMd5() override { return docMd5; }
    QString currentDocumentTopicId() override { return docTopic; }
    bool currentDocumentIsEpub() override { return epub; }
    void openEpubPage(int page, double) override { calls << QStringLiteral("epub %1").arg(page); }
    void setPageAtIndex(int index) override { calls << QStringLiteral("page %1").arg(index); }
    void delayFocusNote(const QString &noteid) override { focused = noteid; }
    void processShareNotebook(const QString &body, const QString &address) override
    {
        shared << body + QLatin1Char('@') + address;
    }

    QObject root;
    QStringList calls;
    QStringList shared;
    QVariantMap scrollPos;
    QString boardTopic, docMd5, docTopic, focused;
    bool libraryAnswer = true, epub = false, boardVisible = true;
    double width = 1000;
    // A splitMode of -1 means setBookSplitMode was not called; the split mode cases rely on this
    // to tell "left alone" from mode 0.
    int mode = 0, splitMode = -1, context = 0;
};

class ActivityTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // One notification adds one entry to both lists, so an index in posted fits the same index
        // in postedInfo until a test clears one of them.
        for (const char *name : {"ChangeCurrentTopic", "OpenBookDigestView"})
            NotificationCenter::defaultCenter()->addObserver(
                &window.root, QString::fromLatin1(name), nullptr,
                [this](const Notification &n) { posted << n.name; postedInfo << n.userInfo; });
    }
    void TearDown() override
    {
        // The observer's lambda captures this fixture while the notification centre is shared by
        // the process, so it has to be withdrawn before the fixture's members go away.
        NotificationCenter::defaultCenter()->removeObserver(&window.root);
        NotebookFixture::TearDown();
    }

    // Takes the map by value because it adds the topic to it; a topicid given by the caller would
    // be overwritten. The title "Alpha" comes back as the sharename of a hand-off request.
    QlUserActivity notebookActivity(QVariantMap info)
    {
        info.insert("topicid", topicA);
        return {QlUserActivity::notebookViewType(), QStringLiteral("Alpha"), {}, info};
    }

    FakeWindow window;
    // Refers to the window above, so it must stay declared after it: members are built in order
    // and destroyed in reverse.
    ActivityContinuation continuation{window};
    QStringList posted;
    QList<QVariantMap> postedInfo;
};

TEST(UserActivityArchive, RoundTripsAndRefusesOtherBytes)
{
    const QlUserActivity activity{QlUserActivity::notebookViewType(), QStringLiteral("Alpha"),
                                  {QStringLiteral("one"), QStringLiteral("two")},
                                  {{"topicid", "T"}, {"currpage", 3}}};
    const Result<QlUserActivity> back = QlUserActivity::fromArchive(activity.archive());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().type, activity.type);
    EXPECT_EQ(back.value().title, activity.title);
    EXPECT_EQ(back.value().keywords, activity.keywords);
    EXPECT_EQ(back.value().userInfo.value("currpage").toInt(), 3);
    // Comparing the bytes of a second archive with those of the first covers all that the archive
    // holds, without naming the fields.
    EXPECT_EQ(QlUserActivity::homeLibrary().archive(),
              QlUserActivity::fromArchive(QlUserActivity::homeLibrary().archive()).value().archive());
    EXPECT_FALSE(QlUserActivity::fromArchive(QByteArray("not an archive")).ok());
}

TEST_F(ActivityTest, OtherTypesGoToTheLibraryAlone)
{
    // The fake accepts by default, so the refusal has to be set to show that the library's answer
    // is what continueUserActivity returns.
    window.libraryAnswer = false;
    EXPECT_FALSE(continuation.continueUserActivity(QlUserActivity::homeLibrary()));
    // Compares the whole log: the window is activated before the library is asked, and nothing
    // else is called.
    EXPECT_EQ(window.calls, (QStringList{"activate", "library"}));
    EXPECT_TRUE(posted.isEmpty());
    // This one has the notebook type but no topicid, so there is no notebook to open and it is
    // refused as well, despite its document.
    EXPECT_FALSE(continuation.continueUserActivity(
        {QlUserActivity::notebookViewType(), {}, {}, {{"bookmd5", docA()}}}));
}

struct SamePlaceCase
{
    const char *name;
    bool epub;
    const char *call;
};

class SamePlace : public ActivityTest, public testing::WithParamInterface<SamePlaceCase>
{};

TEST_P(SamePlace, GoesStraightToThePage)
{
    // Document, notebook and context index must all equal those of the activity for the short way
    // to be taken.
    window.docMd5 = docA();
    window.docTopic = topicA;
    window.context = 1;
    window.epub = GetParam().epub;
    EXPECT_TRUE(continuation.continueUserActivity(notebookActivity(
        {{"bookmd5", docA()}, {"contextindex", 1}, {"currpage", 5}, {"currpagepercent", 0.5}})));
    // The activity counts pages from 1. A PDF is addressed by index, so page 5 becomes index 4,
    // while an EPUB page is passed on as 5.
    EXPECT_TRUE(window.calls.contains(QString::fromLatin1(GetParam().call)));
    EXPECT_FALSE(posted.contains("ChangeCurrentTopic"));
    EXPECT_FALSE(window.calls.contains("goRoot"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SamePlace,
                         testing::Values(SamePlaceCase{"pdf", false, "page 4"},
                                         SamePlaceCase{"epub", true, "epub 5"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ActivityTest, AnotherNotebookClosesTheBoardAndOpensIt)
{
    // The window shows topicB and the activity names topicA, so the board has to be closed through
    // goRoot before the other notebook is announced.
    window.docTopic = topicB;
    EXPECT_TRUE(continuation.continueUserActivity(
        notebookActivity({{"bookmd5", docA()}, {"contextindex", 2}, {"scrollpos", QByteArray("{\"y\":3}")}})));
    EXPECT_TRUE(window.calls.contains("goRoot"));
    EXPECT_EQ(window.context, 2);
    ASSERT_TRUE(posted.contains("ChangeCurrentTopic"));
    EXPECT_EQ(postedInfo.first().value("bookmd5").toString(), docA());
    // The scroll position travels as JSON bytes and reaches the window as a map: {"y":3} arrives
    // with y equal to 3.
    EXPECT_EQ(window.scrollPos.value("y").toInt(), 3);
}

// The document opens where it was read: in an EPUB by the words of the screen as well, which
// a window of another width lays out on another screen than its share of the chapter.
TEST_F(ActivityTest, TheDocumentOpensAtThePlaceAndWordsItWasReadAt)
{
    const struct
    {
        const char *what;
        QVariantMap place;
        const char *call;
    } cases[] = {
        {"a screen read by its words", {{"currpage", 5}, {"currpagepercent", 0.5}, {"currpagemark", "t5|3"}},
         "location %1 5 t5|3"},
        {"a place without words", {{"currpage", 5}, {"currpagepercent", 0.5}, {"currpagemark", ""}}, "location %1 5"},
        {"an activity written before words were kept", {{"currpage", 5}, {"currpagepercent", 0.5}}, "location %1 5"},
    };
    for (const auto &c : cases) {
        // The last two cases expect the same entry, so without clearing the log the third would
        // pass on what the second left behind.
        window.calls.clear();
        QVariantMap info = c.place;
        info.insert("bookmd5", docA());
        info.insert("contextindex", 1);
        EXPECT_TRUE(continuation.continueUserActivity(notebookActivity(info))) << c.what;
        // The table cannot hold the md5, so %1 is filled in here with the four characters the fake
        // logs. contains() compares whole entries, so a location with words does not pass for one
        // without.
        EXPECT_TRUE(window.calls.contains(QString::fromLatin1(c.call).arg(docA().left(4))))
            << c.what << ": " << window.calls.join(", ").toStdString();
    }
}

struct SplitCase
{
    const char *name;
    double width;
    // Sent as narrowdisplay, which tells whether the window the activity comes from was narrow.
    bool narrowBefore;
    int displayMode; // of the receiving board
    int sentMode;
    int expected; // -1: left alone
};

class SplitMode : public ActivityTest, public testing::WithParamInterface<SplitCase>
{};

TEST_P(SplitMode, FollowsTheSendingWindowWidth)
{
    const SplitCase &c = GetParam();
    window.width = c.width;
    window.mode = c.displayMode;
    // No bookmd5 is sent, so the split mode has to be handled without a document as well.
    continuation.continueUserActivity(notebookActivity(
        {{"contextindex", 1}, {"displaymode", c.sentMode}, {"narrowdisplay", c.narrowBefore}}));
    EXPECT_EQ(window.splitMode, c.expected);
}

// Coming from a narrow window to one 1000 wide, a board already in mode 1 is left alone, while one
// in mode 0 takes the sent mode 1. Going from wide to 500, a sent 1 becomes 2 and a sent 0 stays
// 0. Between windows of like width the sent mode is taken as it is, here 3.
INSTANTIATE_TEST_SUITE_P(
    Widths, SplitMode,
    testing::Values(SplitCase{"narrowToWideKeepsWhenShowingBoth", 1000, true, 1, 1, -1},
                    SplitCase{"narrowToWideSetsOtherwise", 1000, true, 0, 1, 1},
                    SplitCase{"wideToNarrowSplits", 500, false, 0, 1, 2},
                    SplitCase{"wideToNarrowNone", 500, false, 0, 0, 0},
                    SplitCase{"sameWidth", 1000, false, 0, 3, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ActivityTest, EditedNoteWinsAndAMissingOneFocusesNothing)
{
    // Both notes exist, so this shows precedence: the edited note is opened through
    // OpenBookDigestView and the donated one is not focused.
    continuation.continueUserActivity(notebookActivity(
        {{"bookmd5", docA()}, {"editingnoteid", nid(16)}, {"donatenoteid", nid(17)}}));
    ASSERT_TRUE(posted.contains("OpenBookDigestView"));
    EXPECT_EQ(postedInfo.last().value("noteid").toString(), nid(16));
    EXPECT_TRUE(postedInfo.last().value("nomenu").toBool());
    EXPECT_TRUE(window.focused.isEmpty());

    // Only the names are cleared. postedInfo keeps the earlier entries, and the rest of the test
    // does not read it.
    posted.clear();
    // An editingnoteid that is not in the database does not fall back to the donated note; nothing
    // is opened or focused.
    continuation.continueUserActivity(notebookActivity(
        {{"bookmd5", docA()}, {"editingnoteid", QStringLiteral("gone")}, {"donatenoteid", nid(17)}}));
    EXPECT_FALSE(posted.contains("OpenBookDigestView"));
    EXPECT_TRUE(window.focused.isEmpty());

    // Without an editingnoteid the donated note gets the focus. This comes last because the fake
    // keeps the focused note, and the checks above need it empty.
    continuation.continueUserActivity(
        notebookActivity({{"bookmd5", docA()}, {"donatenoteid", nid(17)}}));
    EXPECT_EQ(window.focused, nid(17));
}

struct HandOffCase
{
    const char *name;
    QVariantMap info; // besides topicid
    // Whether the hash function answers "H", the value the activity carries as notehash; otherwise
    // the note counts as changed.
    bool sameHash;
    bool asks;
    // Stands for the presence of the booksonly key in the message, not for its value.
    bool booksOnly;
};

class HandOff : public ActivityTest, public testing::WithParamInterface<HandOffCase>
{};

TEST_P(HandOff, AsksOnlyForWhatIsMissing)
{
    const HandOffCase &c = GetParam();
    QVariantMap info = c.info;
    for (auto it = info.begin(); it != info.end(); ++it) // "docA"/"n16" stand for the fixture's
        if (it.value().toString() == QLatin1String("n16"))
            it.value() = nid(16);
    // The loop above passes over the book list, because a list converts to an empty string, so its
    // entries are replaced in a pass of their own. A case without a list gets an empty one.
    QVariantList books;
    for (const QVariant &b : info.value("booklist").toList())
        books << (b.toString() == QLatin1String("docA") ? docA() : b.toString());
    info["booklist"] = books;
    const auto hash = [&](QlBookNote *) { return c.sameHash ? QVariant("H") : QVariant("other"); };
    info["notehash"] = "H";
    const auto request =
        ActivityContinuation::handOffRequest(*tool(), notebookActivity(info), "10.0.0.2", hash);
    ASSERT_EQ(request.has_value(), c.asks);
    // Cases that ask for nothing end here; the rest of the test reads from the request.
    if (!request)
        return;
    // The message is JSON text inside the request map, so it is parsed again before its fields can
    // be checked.
    const QVariantMap body =
        QJsonDocument::fromJson(request->value("messageBody").toString().toUtf8()).toVariant().toMap();
    EXPECT_EQ(body.value("message").toString(), QStringLiteral("handoff_notebooks"));
    EXPECT_EQ(body.value("notebooks").toList(), QVariantList{topicA});
    EXPECT_EQ(body.value("sharename").toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(body.contains("booksonly"), c.booksOnly);
    EXPECT_EQ(request->value("ipAddress").toString(), QStringLiteral("10.0.0.2"));
}

// A missing document alone asks for books only. A changed or missing note asks for the notebook,
// even when a document is missing too, as in "noteChanged". An activity marked sharetopic asks for
// nothing, although its document "ffff" is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandOff,
    testing::Values(
        HandOffCase{"nothingMissing", {{"noteid", "n16"}, {"booklist", QVariantList{"docA"}}}, true,
                    false, false},
        HandOffCase{"oneDocumentMissing",
                    {{"noteid", "n16"}, {"booklist", QVariantList{"docA", "ffff"}}}, true, true,
                    true},
        HandOffCase{"noteChanged", {{"noteid", "n16"}, {"booklist", QVariantList{"ffff"}}}, false,
                    true, false},
        HandOffCase{"editedNoteMissing", {{"editingnoteid", "nope"}}, true, true, false},
        HandOffCase{"sharedNotebook",
                    {{"sharetopic", true}, {"booklist", QVariantList{"ffff"}}}, true, false,
                    false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HandOffAddress, TextBeforeTheFirstNul)
{
    // The length is given because the literal holds a NUL, at which the constructor would
    // otherwise stop: eight characters, the NUL and four more make 13.
    EXPECT_EQ(ActivityContinuation::addressFromBytes(QByteArray("10.1.2.3\0junk", 13)),
              QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ActivityContinuation::addressFromBytes({}), QString());
    // Without a NUL the text is cut at 512 characters, so 600 bytes do not all come through.
    EXPECT_EQ(ActivityContinuation::addressFromBytes(QByteArray(600, 'a')).size(), 512);
}

TEST_F(ActivityTest, HandedOverRequestGoesToTheSharingLayerAndOpensTheNotebook)
{
    window.docTopic = topicB;
    // The activity names no note, so the missing document "ffff" is the sole reason for a request
    // and the hash function may return an invalid value.
    const auto request = ActivityContinuation::handOffRequest(
        *tool(), notebookActivity({{"booklist", QVariantList{"ffff"}}}), "addr",
        [](QlBookNote *) { return QVariant(); });
    ASSERT_TRUE(request.has_value());
    continuation.processHandOffNotebooks(*request);
    ASSERT_EQ(window.shared.size(), 1);
    // The fake joins message and address with "@", so the ending shows that the address came
    // through the request unchanged.
    EXPECT_TRUE(window.shared.first().endsWith("@addr"));
    EXPECT_TRUE(window.calls.contains("goRoot"));
    EXPECT_TRUE(posted.contains("ChangeCurrentTopic"));
}

} // namespace
