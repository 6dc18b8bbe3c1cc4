// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's pointer side over a notebook on disk: taps and double clicks, the refresh
// handlers, the selection and note commands, note links and history, and sending notes to
// the mind map.
#include "SelectionFixtures.h"
#include "StandInPane.h"
#include "ReaderStandIns.h"

#include <app/QlCoachTaskManager.h>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderServices.h>
#include <reader/ReferenceLookup.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <TestWait.h>

using namespace seltest;

namespace {

// Records the notifications of the names asked for.
class CmdPosted : public QObject
{
public:
    explicit CmdPosted(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(
                this, name, nullptr, [this](const Notification &n) { seen.append({n.name, n.userInfo}); });
    }
    ~CmdPosted() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    int count(const QString &name) const
    {
        return int(std::count_if(seen.begin(), seen.end(), [&](const auto &p) { return p.first == name; }));
    }
    QVariantMap last(const QString &name) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }
    QList<QPair<QString, QVariantMap>> seen;
};

class CmdBoard final : public StandInBoard
{
public:
    bool forceOcr = false;
    bool isValidForceOCR(const QString &) const override { return forceOcr; }
    int study = 1;
    int display = 1;
    bool emphasis = false;
    bool locked = false;
    QString focusId;
    QString visibleFocus;
    int popovers = 0;
    int mapOpened = 0;
    int addMapForced = 0;
    int studyMode() const override { return study; }
    int displayMode() const override { return display; }
    bool emphasisMode() const override { return emphasis; }
    bool notEditable() const override { return locked; }
    QString topicFocusNoteId() const override { return focusId; }
    void setTopicFocusNoteId(const QString &id) override { focusId = id; }
    QString visibleFocusNoteId() const override { return visibleFocus; }
    bool dismissBoardPopover() override
    {
        if (popovers <= 0)
            return false;
        --popovers;
        return true;
    }
    void goMindMap() override { ++mapOpened; }
    void forceEnableAddMap() override { ++addMapForced; }
};

UserDefaults *cmdDefaults()
{
    return UserDefaults::standardUserDefaults();
}

} // namespace

class ReaderCommandsTest : public ExcerptFixture
{
protected:
    void SetUp() override
    {
        for (const char *key : {"quillon_insertafterfocus", "quillon_disableautotoc", "quillon_customdicturl",
                                "quillon_dictserver", "quillon_nomenuonnewhighlight"})
            cmdDefaults()->removeObjectForKey(QString::fromLatin1(key));
        ReaderHosts::shared().studyBoard = [this](const QObject *) -> ReaderStudyBoard * { return &board; };
        ReaderHosts::shared().documentPane = [this](const QObject *) -> ReaderDocumentPane * { return &pane; };
        ExcerptFixture::SetUp();
        tool()->managedObjectContext();
    }
    void TearDown() override
    {
        ExcerptFixture::TearDown();
        ReaderHosts &h = ReaderHosts::shared();
        h.studyBoard = nullptr;
        h.documentPane = nullptr;
        h.recognizeText = nullptr;
        h.askText = nullptr;
        h.askYesNo = nullptr;
        h.askChoice = nullptr;
        h.browserFullScreen = nullptr;
        h.browserResearching = nullptr;
    }
    std::shared_ptr<QlModelTool> tool() { return QlModelTool::globalInstance(); }
    PDFPageView *page(int n)
    {
        PDFPageScrollView *p = reader->pageViewOfPageNo(n);
        return p ? p->imageView() : nullptr;
    }
    // A content point of the reader's view over a page point.
    QPointF contentAt(int pageNo, QPointF cvt)
    {
        PDFPageView *v = page(pageNo);
        const double zoom = v->width() / v->pageSize().width();
        const QPoint inPage = (v->cvtToView(cvt) * zoom).toPoint();
        return reader->contentPoint(v->mapTo(reader->pagingScrollView(), inPage));
    }
    QlBookNote *textExcerpt(double fromX = kLineX + 1, double toX = kLineX + 150)
    {
        selectText(1, QPointF(fromX, kLineY + 5), 1, QPointF(toX, kLineY - 20));
        reader->highlight(nullptr);
        return reader->pdfFocusNote();
    }
    // The middle of a note's first line on page 1.
    QPointF onExcerpt() { return contentAt(1, QPointF(kLineX + 30, kLineY + 4)); }
    QPointF onBlank() { return contentAt(1, QPointF(400, 200)); }
    CmdBoard board;
    readertest::StandInPane pane;
};

// ---- Taps ----

TEST_F(ReaderCommandsTest, TapOrderOnNotesSelectionAndBlankPage)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    reader->setPdfFocusNote(nullptr);
    // A popover of the board takes the first tap alone.
    board.popovers = 1;
    reader->tapAtContentPoint(onExcerpt());
    EXPECT_EQ(reader->lastTapOutcome(), "boardPopover");
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
    // Then the note under the tap becomes the focus.
    reader->tapAtContentPoint(onExcerpt());
    EXPECT_EQ(reader->lastTapOutcome(), "focusNote");
    EXPECT_EQ(reader->pdfFocusNote(), note);
    EXPECT_FALSE(reader->currentTapPoint().has_value());
    // With a selection, a tap on blank page clears the selection first, then the focus.
    selectText(1, QPointF(kLineX + 1, kLineY - 15), 1, QPointF(kLineX + 60, kLineY - 25));
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    reader->setPdfFocusNote(note);
    reader->tapAtContentPoint(onBlank());
    EXPECT_EQ(reader->lastTapOutcome(), "clearSelection");
    EXPECT_EQ(reader->pdfFocusNote(), note);
    reader->tapAtContentPoint(onBlank());
    EXPECT_EQ(reader->lastTapOutcome(), "clearFocus");
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
    // Nothing left to clear: the bars toggle 0.3 s later, once for the pair.
    reader->tapAtContentPoint(onBlank());
    EXPECT_EQ(reader->lastTapOutcome(), "toggleBar");
    WAIT_FOR_EQ(pane.bars, 1, 20000);
    QTest::qWait(400); // time for a second toggle
    EXPECT_EQ(pane.bars, 1);
}

namespace {

struct TapAudioPlayer final : NotePlayer
{
    QList<std::pair<QStringList, QString>> asked;
    bool isAvailable() const override { return true; }
    bool playStopAudio(const QString &, const QString &, const MediaLoader &) override { return false; }
    bool playStopAudioList(const QStringList &hashes, const QString &noteid, const MediaLoader &) override
    {
        asked.append({hashes, noteid});
        return true;
    }
    QString currentPlay() const override { return {}; }
    QString currentAudio() const override { return {}; }
    double currentTime() const override { return 0; }
};

struct TapSpeech final : SpeechService
{
    bool on = false;
    bool speaking() const override { return on; }
};

// Speaks nothing; keeps what it was asked to say and in which language's sample.
struct SaidSpeech final : SpeechService
{
    QList<QPair<QString, QString>> said;
    bool playText(const QString &text, const QString &languageText) override
    {
        said.append({text, languageText});
        return true;
    }
};

} // namespace

// A tap that gives the focus to a note with recordings plays them, unless notes are being
// read aloud; a note without recordings plays nothing.
TEST_F(ReaderCommandsTest, TapFocusingANoteWithRecordingsPlaysThem)
{
    auto owned = std::make_unique<TapAudioPlayer>();
    TapAudioPlayer *player = owned.get();
    NotePlayer::install(std::move(owned));
    TapSpeech speech;
    SpeechService::install(&speech);
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    struct Case
    {
        const char *name;
        QVariantList comments;
        bool speaking;
        QStringList played;
    };
    const Case cases[] = {
        {"recordings", {QVariantMap{{"type", "AudioNote"}, {"audio", "a1"}},
                        QVariantMap{{"type", "TextNote"}, {"text", "said"}},
                        QVariantMap{{"type", "AudioNote"}, {"audio", "a2"}}}, false, {"a1", "a2"}},
        {"recordings while reading aloud", {QVariantMap{{"type", "AudioNote"}, {"audio", "a1"}}}, true, {}},
        {"no recordings", {QVariantMap{{"type", "TextNote"}, {"text", "said"}}}, false, {}},
    };
    for (const Case &c : cases) {
        player->asked.clear();
        speech.on = c.speaking;
        note->setNotes(c.comments);
        reader->setPdfFocusNote(nullptr);
        reader->tapAtContentPoint(onExcerpt());
        EXPECT_EQ(reader->lastTapOutcome(), "focusNote") << c.name;
        if (c.played.isEmpty()) {
            EXPECT_TRUE(player->asked.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(player->asked.size(), 1) << c.name;
            EXPECT_EQ(player->asked.first().first, c.played) << c.name;
            EXPECT_EQ(player->asked.first().second, note->noteid()) << c.name;
        }
    }
    SpeechService::install(nullptr);
}

// A new excerpt moves the side notes' open note editor to itself, 0.2 s later; nothing moves
// while no editor is open or in the exercise mode.
TEST_F(ReaderCommandsTest, ANewExcerptMovesTheOpenNoteEditorToIt)
{
    reader->setHighlightMode(0);
    struct Case
    {
        const char *name;
        bool editorOpen;
        int study;
        bool posted;
    };
    const Case cases[] = {{"an editor open", true, 1, true},
                          {"no editor", false, 1, false},
                          {"exercise", true, 3, false}};
    double x = kLineX + 1;
    for (const Case &c : cases) {
        pane.editing = c.editorOpen;
        board.study = c.study;
        CmdPosted posted({"FocusInPopupEdit"});
        QlBookNote *note = textExcerpt(x, x + 40);
        x += 50;
        ASSERT_NE(note, nullptr) << c.name;
        QTest::qWait(400);
        ASSERT_EQ(posted.count("FocusInPopupEdit"), c.posted ? 1 : 0) << c.name;
        if (c.posted) {
            const QVariantMap info = posted.last("FocusInPopupEdit");
            EXPECT_EQ(info.value("noteid").toString(), note->noteid()) << c.name;
            EXPECT_EQ(info.value("topicid").toString(), note->topicid()) << c.name;
            EXPECT_TRUE(info.value("NoteClick").toBool());
            EXPECT_TRUE(info.value("nomenu").toBool());
            EXPECT_TRUE(info.value("lockDigestPos").toBool());
        }
        reader->setPdfFocusNote(nullptr);
    }
    pane.editing = false;
    board.study = 1;
}

TEST_F(ReaderCommandsTest, TapFollowsLinksOnlyOnTheFocusedNoteAndOnlyWebAddresses)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    PDFPageView *v = page(1);
    const QRectF linkRect(kLineX, kLineY - 5, 200, 30);
    v->deliverLinks({QVariantMap{{"type", "ScrollTo"}, {"pageNo", 2}, {"rect", linkRect}}}, 0);
    reader->setPdfFocusNote(nullptr);
    // Unfocused: the tap only focuses.
    reader->tapAtContentPoint(onExcerpt());
    EXPECT_EQ(reader->lastTapOutcome(), "focusNote");
    EXPECT_EQ(reader->currPageNo(), 1);
    // Focused: the link is followed.
    reader->tapAtContentPoint(onExcerpt());
    EXPECT_EQ(reader->lastTapOutcome(), "link");
    EXPECT_EQ(reader->currPageIndex(), 1);

    // Web links from the document: only http and https reach the browser.
    struct Case
    {
        const char *url;
        bool opened;
    };
    const Case cases[] = {{"https://example.org/a", true},  {"http://example.org", true},
                          {"javascript:alert(1)", false},   {"file:///etc/passwd", false},
                          {"corvanelle3app://note/1", false}, {"ftp://example.org", false},
                          {"https://", false}};
    for (const Case &c : cases) {
        CmdPosted posted({"WebDownload", "ShowHUD"});
        EXPECT_TRUE(reader->followPdfLink({{"type", "LaunchURL"}, {"URL", QString::fromLatin1(c.url)}}));
        EXPECT_EQ(posted.count("WebDownload"), c.opened ? 1 : 0) << c.url;
        EXPECT_EQ(posted.count("ShowHUD"), c.opened ? 0 : 1) << c.url;
    }
}

TEST_F(ReaderCommandsTest, LassoClosesNearItsStartOnlyWithThreePoints)
{
    reader->setHighlightMode(3);
    const QPointF start = onBlank();
    reader->tapAtContentPoint(start);
    EXPECT_EQ(reader->lastTapOutcome(), "startLasso");
    reader->tapAtContentPoint(start + QPointF(80, 0));
    EXPECT_EQ(reader->lastTapOutcome(), "appendLasso");
    // Two points: a tap at the start adds a third instead of closing.
    reader->tapAtContentPoint(start + QPointF(5, 5));
    EXPECT_EQ(reader->lastTapOutcome(), "appendLasso");
    EXPECT_EQ(reader->lassoPoints().size(), 3);
    // 16 points away is not near enough.
    reader->tapAtContentPoint(start + QPointF(16, 0));
    EXPECT_EQ(reader->lastTapOutcome(), "appendLasso");
    reader->tapAtContentPoint(start + QPointF(10, 10));
    EXPECT_EQ(reader->lastTapOutcome(), "closeLasso");
    EXPECT_TRUE(reader->lassoPoints().isEmpty());
}

TEST_F(ReaderCommandsTest, BlankStripAndMarginsTakeTapsInOrder)
{
    reader->setHighlightMode(0);
    PDFPageView *v = page(1);
    // A link across the page's right edge.
    v->deliverLinks({QVariantMap{{"type", "ScrollTo"}, {"pageNo", 3}, {"rect", QRectF(300, 100, 312, 50)}}}, 0);
    int offered = 0;
    reader->setTapBlankHandler([&](int pageNo, long long, QPointF) {
        ++offered;
        return pageNo == 1;
    });
    // Inside the right 44 points: inserted blank space answers before the link.
    reader->tapAtContentPoint(contentAt(1, QPointF(612 - 20, 120)));
    EXPECT_EQ(reader->lastTapOutcome(), "blank");
    EXPECT_EQ(offered, 1);
    // Left of the strip the link is followed, the strip never asked.
    reader->tapAtContentPoint(contentAt(1, QPointF(612 - 60, 120)));
    EXPECT_EQ(reader->lastTapOutcome(), "link");
    EXPECT_EQ(offered, 1);
}

TEST_F(ReaderCommandsTest, DoubleClicksEditNotesSelectWordsOrCancelAnExport)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    reader->setPdfFocusNote(nullptr);
    CmdPosted posted({"SwitchNoteLine"});
    reader->doubleClickAtContentPoint(onExcerpt());
    EXPECT_EQ(reader->lastTapOutcome(), "editNote");
    EXPECT_EQ(reader->pdfFocusNote(), note);
    EXPECT_EQ(posted.count("SwitchNoteLine"), 1);
    // On a word outside notes: the word is selected with its menu.
    reader->doubleClickAtContentPoint(contentAt(1, QPointF(kLineX + 20, kLineY - 36)));
    EXPECT_EQ(reader->lastTapOutcome(), "selectWord");
    EXPECT_TRUE(reader->pdfSelectionLst().has_value());
    // Page editing ends first; an export in progress is only cancelled.
    pane.pdfEdit = true;
    reader->doubleClickAtContentPoint(onBlank());
    EXPECT_EQ(reader->lastTapOutcome(), "leavePageEdit");
    EXPECT_FALSE(pane.pdfEdit);
    reader->setSyncmode(true);
    reader->doubleClickAtContentPoint(onExcerpt());
    EXPECT_EQ(reader->lastTapOutcome(), "cancelExport");
    EXPECT_TRUE(reader->cancelPdfExport());
    reader->setSyncmode(false);
}

TEST_F(ReaderCommandsTest, MouseClickReachesTheTapHandler)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    PDFPageView *v = page(1);
    const double zoom = v->width() / v->pageSize().width();
    const QPoint at = (v->cvtToView(QPointF(kLineX + 30, kLineY + 4)) * zoom).toPoint();
    // Scrolled down or sideways, the click still lands on the note under the pointer.
    for (const QPointF offset : {QPointF(0, 0), QPointF(0, 60), QPointF(40, 0)}) {
        reader->setPdfFocusNote(nullptr);
        reader->pagingScrollView()->setContentOffset(offset);
        QTest::qWait(50);
        QTest::mouseClick(v, Qt::LeftButton, {}, at);
        // The single tap waits for the double click to fail.
        WAIT_FOR(reader->pdfFocusNote() == note, 20000);
        EXPECT_EQ(reader->lastTapOutcome(), QStringLiteral("focusNote"))
            << offset.x() << "," << offset.y();
        QTest::qWait(600); // no double click with the next
    }
}

// ---- Refresh ----

TEST_F(ReaderCommandsTest, RefreshReloadsPagesUnlessTheChangeIsOwnOrElsewhere)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    const QString id = note->noteid();
    PDFPageView *v = page(1);
    auto shows = [&] {
        for (QlBookNote *n : v->bookNotes())
            if (n && n->noteid() == id)
                return true;
        return false;
    };
    // A stale page list: a refresh of this notebook from elsewhere puts the note back.
    v->setBookNotes({});
    auto post = [&](QObject *object, const QVariantMap &info) {
        NotificationCenter::defaultCenter()->postNotificationName("RefreshAfterDBChange", object, info);
    };
    post(reader->view(), {{"topicid", kTopic}});
    EXPECT_FALSE(shows()) << "a change the reader itself posted is already drawn";
    post(nullptr, {{"topicid", QStringLiteral("OTHER")}});
    EXPECT_FALSE(shows());
    post(nullptr, {{"topicid", kTopic}, {"norefreshhighlights", true}});
    EXPECT_FALSE(shows());
    post(nullptr, {{"topicid", kTopic}});
    EXPECT_TRUE(shows());
    // The focus note disappears from every page: the reader drops it.
    reader->setPdfFocusNote(note);
    reader->setFocusNoteIds({QStringLiteral("NO-SUCH-NOTE")});
    reader->RefreshHighlights({});
    EXPECT_FALSE(shows());
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
}

TEST_F(ReaderCommandsTest, AnotherReadersBurstOfChangesReloadsOnceAfterOneSecond)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    BookViewController other;
    PDFPageView *v = page(1);
    v->setBookNotes({});
    // Each change comes within the second of the one before, unless the machine stalled.
    QElapsedTimer sinceChange;
    bool burst = true;
    for (int i = 0; i < 3; ++i) {
        sinceChange.start();
        NotificationCenter::defaultCenter()->postNotificationName(
            "ReloadDigestNotes", &other, {{"note", QVariant::fromValue(note)}});
        QTest::qWait(300);
        if (i < 2)
            burst = burst && testwait::beforeDelay(sinceChange, 1000);
    }
    if (burst) {
        EXPECT_BEFORE_DELAY(sinceChange, 1000, v->bookNotes().isEmpty())
            << "the reload waits for the burst to end";
    }
    WAIT_FOR(!v->bookNotes().isEmpty(), 20000);
    // A change of another notebook's note does not reload.
    v->setBookNotes({});
    note->setTopicid(QStringLiteral("OTHER"));
    NotificationCenter::defaultCenter()->postNotificationName(
        "ReloadDigestNotes", &other, {{"note", QVariant::fromValue(note)}});
    QTest::qWait(1200);
    EXPECT_TRUE(v->bookNotes().isEmpty());
    note->setTopicid(kTopic);
}

// A book's chapter page tells of its note's change itself: the change counts as its reader's,
// so another reader of the notebook reloads, and the page's own reader (which drew it) does not.
TEST_F(ReaderCommandsTest, AChangeFromAnotherReadersPageReloadsAsOneFromThatReader)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    BookViewController other;
    QWidget otherPage(other.view()), ownPage(reader->view());
    PDFPageView *v = page(1);
    struct Case
    {
        const char *name;
        QWidget *from;
        QString topic;
        bool reloads;
    } cases[] = {
        {"another reader's page, this notebook", &otherPage, kTopic, true},
        {"another reader's page, another notebook", &otherPage, QStringLiteral("OTHER"), false},
        {"this reader's own page", &ownPage, kTopic, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        v->setBookNotes({});
        note->setTopicid(c.topic);
        NotificationCenter::defaultCenter()->postNotificationName(
            "ReloadDigestNotes", c.from, {{"note", QVariant::fromValue(note)}});
        if (c.reloads) {
            WAIT_FOR(!v->bookNotes().isEmpty(), 20000);
        } else {
            QTest::qWait(1200);
            EXPECT_TRUE(v->bookNotes().isEmpty());
        }
    }
    note->setTopicid(kTopic);
}

TEST_F(ReaderCommandsTest, RefreshClosesTheEditorOfADeletedTextBox)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    QPointer<QWidget> editor = new QWidget(reader->view());
    reader->setEditingTextBox(note->noteid(), 0, editor);
    // The note has no comment 0: the box being edited is gone.
    reader->RefreshHighlights({});
    EXPECT_FALSE(reader->hasEditingTextBox());
    WAIT_FOR(editor.isNull(), 20000);
}

// ---- Selection commands ----

TEST_F(ReaderCommandsTest, ResearchLanguageSampleGrowsOnlyForShortOnePieceSelections)
{
    const QVariantList one{QVariantMap{{"pageNo", 1}, {"rect", QRectF(kLineX, kLineY - 2, 40, 16)}}};
    const QVariantList two = one + one;
    const QString s49(49, QLatin1Char('a'));
    const QString s50(50, QLatin1Char('a'));
    const QString grown = reader->languageSample(s49, one);
    EXPECT_NE(grown, s49);
    EXPECT_TRUE(grown.contains("Second line")) << grown.toStdString();
    EXPECT_EQ(reader->languageSample(s50, one), s50);
    EXPECT_EQ(reader->languageSample(s49, two), s49);
    // Research posts the query with the language guessed from that sample.
    CmdPosted posted({"ResearchOnWeb"});
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 2));
    reader->setPdfFocusNote(nullptr);
    reader->goWiki();
    ASSERT_EQ(posted.count("ResearchOnWeb"), 1);
    EXPECT_EQ(posted.last("ResearchOnWeb").value("lan").toString().size(), 2);
    EXPECT_TRUE(posted.last("ResearchOnWeb").value("text").toString().startsWith("Alpha"));
}

// A research from the menu bar starts with a placeholder and asks the window's reader, which
// answers with its selection.
TEST_F(ReaderCommandsTest, UpdateResearchAnswersWithTheSelection)
{
    CmdPosted posted({"UpdateResearchOnWeb"});
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 2));
    reader->setPdfFocusNote(nullptr);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateResearch"), reader->view());
    ASSERT_EQ(posted.count("UpdateResearchOnWeb"), 1);
    EXPECT_TRUE(posted.last("UpdateResearchOnWeb").value("text").toString().startsWith("Alpha"));
    EXPECT_EQ(posted.last("UpdateResearchOnWeb").value("lan").toString().size(), 2);
}

// The in-app browser over the whole window leaves the selection no command; a browser in its
// research mode follows each new selection menu and each note menu.
TEST_F(ReaderCommandsTest, TheInAppBrowserDecidesTheSelectionCommandsAndFollowsThem)
{
    bool fullScreen = false, researching = false;
    ReaderHosts::shared().browserFullScreen = [&](const BookViewController *) { return fullScreen; };
    ReaderHosts::shared().browserResearching = [&](const BookViewController *) { return researching; };
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 2));
    reader->setPdfFocusNote(nullptr);
    for (const char *action : {"copy:", "highlight:", "speechText:", "goWiki:"}) {
        fullScreen = false;
        EXPECT_TRUE(reader->canPerformActionWithSender(QString::fromLatin1(action), nullptr)) << action;
        fullScreen = true;
        EXPECT_FALSE(reader->canPerformActionWithSender(QString::fromLatin1(action), nullptr)) << action;
    }
    fullScreen = false;

    CmdPosted posted({"UpdateResearchOnWeb"});
    bool atTop = false;
    const QPointF at = reader->getContextPointIsStartOrEnd(*reader->pdfSelectionLst(), &atTop);
    reader->openContextualMenuAtAtTop(at, atTop);
    EXPECT_EQ(posted.count("UpdateResearchOnWeb"), 0);
    researching = true;
    reader->openContextualMenuAtAtTop(at, atTop);
    ASSERT_EQ(posted.count("UpdateResearchOnWeb"), 1);
    EXPECT_TRUE(posted.last("UpdateResearchOnWeb").value("text").toString().startsWith("Alpha"));

    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    const int before = posted.count("UpdateResearchOnWeb");
    reader->setPdfFocusNote(note);
    delete reader->createMenuForNote(note);
    EXPECT_EQ(posted.count("UpdateResearchOnWeb"), before + 1);
}

// A click on an excerpt while the note editor is open opens no note menu over it; the request
// still counts for the half-second debounce.
TEST_F(ReaderCommandsTest, NoNoteMenuOpensWhileTheNoteEditorIsOpen)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    QTest::qWait(520);
    CmdPosted posted({"PopupMenuOnNote"});
    pane.editing = true;
    const QDateTime before = reader->lastShowPopupActionMenu();
    reader->openNoteEditContextMenu(note);
    EXPECT_EQ(posted.count("PopupMenuOnNote"), 0);
    EXPECT_GT(reader->lastShowPopupActionMenu(), before);
    QTest::qWait(520);
    pane.editing = false;
    reader->openNoteEditContextMenu(note);
    EXPECT_EQ(posted.count("PopupMenuOnNote"), 1);
}

TEST_F(ReaderCommandsTest, EmphasisCountsCharactersCoveredByMoreThanAThird)
{
    // "ab cd": boxes 10 wide at x 0, 10, 20, 30, 40; "b" overlaps "c"'s box by 4.
    AttributedString text;
    const double xs[] = {0, 10, 20, 30, 40};
    const QString chars = QStringLiteral("ab cd");
    for (int i = 0; i < 5; ++i) {
        const double w = i == 1 ? 14 : 10;
        text.append(QString(chars.at(i)), {{"char_page", 1}, {"char_rect", QRectF(xs[i], 0, w, 10)}});
    }
    auto sel = [](double x, double w, int page = 1) {
        return QVariantList{QVariantMap{{"pageNo", page}, {"rect", QRectF(x, 0, w, 10)}}};
    };
    struct Case
    {
        const char *name;
        QVariantList selection;
        std::optional<TextRange> expected;
    };
    const Case cases[] = {
        {"whole text", sel(0, 50), TextRange{0, 5}},
        {"31 % of a", sel(6.9, 3.1), TextRange{0, 1}},
        {"30 % of a is not enough", sel(7, 3), std::nullopt},
        // b's box is cut at c's left edge (20): 3 of its 10 units is not more than 30 %.
        {"overlap trimmed", sel(17, 3), std::nullopt},
        {"space only", sel(20, 10), std::nullopt},
        {"trailing space trimmed", sel(10, 20), TextRange{1, 1}},
        {"other page", sel(0, 50, 2), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = BookViewController::emphasisRange(text, c.selection);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

TEST_F(ReaderCommandsTest, TitleAndCommentGoToTheMainNoteInOneStep)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    // A 300-character text on two lines becomes one title line of at most 250.
    const QString longText = QString(150, QLatin1Char('x')) + "\n" + QString(149, QLatin1Char('y'));
    reader->setLastFocusNote(note);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int titles = coach->taskNoteTitleCount();
    reader->setTitleHighlight(longText);
    EXPECT_FALSE(note->notetitle().contains('\n'));
    EXPECT_LE(note->notetitle().size(), 250);
    EXPECT_EQ(undo->undoActionName(), "changeTitle");
    // A first title counts for guidance, a title changed does not.
    EXPECT_EQ(coach->taskNoteTitleCount(), titles + 1);
    reader->setNoteTitleNote(QStringLiteral("another title"), note);
    EXPECT_EQ(coach->taskNoteTitleCount(), titles + 1);
    // An empty title clears it (nil) in one step.
    reader->setNoteTitleNote(QString(), note);
    EXPECT_TRUE(note->valueForKey("notetitle").isNull());
    // A comment goes to the note a merged excerpt belongs to.
    QlBookNote *second = textExcerpt(kLineX + 1, kLineX + 100);
    ASSERT_NE(second, nullptr);
    second->setGroupnoteid(note->noteid());
    reader->setLastFocusNote(second);
    reader->setCommentHighlight(QStringLiteral("a remark"));
    ASSERT_FALSE(note->notes().isEmpty());
    EXPECT_EQ(note->notes().last().toMap().value("text").toString(), "a remark");
    EXPECT_EQ(note->notes().last().toMap().value("type").toString(), "TextNote");
    EXPECT_TRUE(second->notes().isEmpty());
    EXPECT_EQ(undo->undoActionName(), "addNoteComment");
}

// A note open beside the page takes the selection's merge, title and comment, not the note
// focused on the page; a side note edited inline takes a title and a comment.
TEST_F(ReaderCommandsTest, TheNoteOpenInTheSideEditorTakesMergeTitleAndComment)
{
    QlBookNote *open = textExcerpt(kLineX + 1, kLineX + 60);
    QlBookNote *focused = textExcerpt(kLineX + 80, kLineX + 150);
    ASSERT_NE(open, nullptr);
    ASSERT_NE(focused, nullptr);
    ASSERT_NE(open, focused);
    const auto linksTo = [](QlBookNote *note, const QString &id) {
        for (const QVariant &c : note->notes())
            if (c.toMap().value("noteid").toString() == id)
                return true;
        return false;
    };
    const auto commentTexts = [](QlBookNote *note) {
        QStringList texts;
        for (const QVariant &c : note->notes())
            if (c.toMap().value("type").toString() == "TextNote")
                texts << c.toMap().value("text").toString();
        return texts;
    };

    reader->setLastFocusNote(focused);
    pane.editorNoteId = open->noteid();
    selectText(1, QPointF(kLineX + 160, kLineY + 5), 1, QPointF(kLineX + 220, kLineY - 20));
    EXPECT_TRUE(reader->canPerformActionWithSender("mergeIntoNote:", nullptr));
    reader->mergeIntoNote();
    QlBookNote *merged = reader->pdfFocusNote();
    ASSERT_NE(merged, nullptr);
    ASSERT_NE(merged, open);
    EXPECT_TRUE(linksTo(open, merged->noteid()));
    EXPECT_FALSE(linksTo(focused, merged->noteid()));

    reader->setLastFocusNote(focused);
    reader->setTitleHighlight(QStringLiteral("open title"));
    reader->setCommentHighlight(QStringLiteral("open remark"));
    EXPECT_EQ(open->notetitle(), "open title");
    EXPECT_TRUE(focused->notetitle().isEmpty());
    EXPECT_EQ(commentTexts(open), QStringList{"open remark"});
    EXPECT_TRUE(commentTexts(focused).isEmpty());

    // No editor, a side note edited inline: the title and the comment go to it.
    pane.editorNoteId.clear();
    pane.inlineNoteId = open->noteid();
    reader->setLastFocusNote(focused);
    reader->setTitleHighlight(QStringLiteral("inline title"));
    reader->setCommentHighlight(QStringLiteral("inline remark"));
    EXPECT_EQ(open->notetitle(), "inline title");
    EXPECT_EQ(commentTexts(open), (QStringList{"open remark", "inline remark"}));
    EXPECT_TRUE(focused->notetitle().isEmpty());

    // Neither: the focused note, as before.
    pane.inlineNoteId.clear();
    reader->setCommentHighlight(QStringLiteral("focus remark"));
    EXPECT_EQ(commentTexts(focused), QStringList{"focus remark"});
}

TEST_F(ReaderCommandsTest, ReferenceLookupShowsADictServersDefinitionOrOffersThePage)
{
    // A local DICT server answering one definition.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        s->write("220 dictd ready\r\n");
        QObject::connect(s, &QTcpSocket::readyRead, [&, s] {
            received += s->readAll();
            if (received.contains("DEFINE"))
                s->write("150 1 definitions retrieved\r\n151 \"alpha\" gcide \"GCIDE\"\r\nAlpha\n"
                         "  The first letter.\r\n..dotted\r\n.\r\n250 ok\r\n");
        });
    });
    cmdDefaults()->setStringForKey(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), "quillon_dictserver");
    ASSERT_TRUE(reader->presentReferenceAtRect(QStringLiteral("alpha\"\r\nQUIT"), QRectF(100, 100, 20, 20)));
    ReferencePopover *popover = reader->referencePopover();
    ASSERT_NE(popover, nullptr);
    WAIT_FOR_EQ(popover->state(), QStringLiteral("definition"), 20000);
    EXPECT_TRUE(popover->definition().contains("The first letter."));
    EXPECT_TRUE(popover->definition().contains(".dotted"));
    // The document's text cannot end the command or start another.
    EXPECT_TRUE(received.startsWith("DEFINE * \"alpha QUIT\"\r\n")) << received.toStdString();
    // Blank text shows nothing.
    EXPECT_FALSE(reader->presentReferenceAtRect(QStringLiteral(" \n"), QRectF()));

    // No server: the popover offers the dictionary page with the text percent-encoded.
    server.close();
    cmdDefaults()->setStringForKey(QStringLiteral("127.0.0.1:1"), "quillon_dictserver");
    cmdDefaults()->setStringForKey(QStringLiteral("https://dict.example/{keyword}?q"), "quillon_customdicturl");
    reader->presentReferenceAtRect(QStringLiteral("a b&c"), QRectF(100, 100, 20, 20));
    WAIT_FOR_EQ(popover->state(), QStringLiteral("noDefinition"), 20000);
    EXPECT_EQ(ReferencePopover::dictionaryPageAddress("a b&c"), "https://dict.example/a%20b%26c?q");
    popover->dismiss();
}

// A look-up shown beside a word closes when the page moves under it or is tapped.
TEST_F(ReaderCommandsTest, ReferenceLookupClosesOnATapOrAScroll)
{
    cmdDefaults()->setStringForKey(QStringLiteral("127.0.0.1:1"), "quillon_dictserver");
    struct Case
    {
        const char *name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a tap on the page", [this] { reader->tapAtContentPoint(onBlank()); }},
        {"a scroll", [this] {
             QlUIBookScrollView *scroll = reader->pagingScrollView();
             scroll->setContentOffset(scroll->contentOffset() + QPointF(0, 40));
         }},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(reader->presentReferenceAtRect(QStringLiteral("alpha"), QRectF(100, 100, 20, 20)))
            << c.name;
        ReferencePopover *popover = reader->referencePopover();
        ASSERT_NE(popover, nullptr);
        WAIT_FOR(popover->isShown(), 20000);
        c.act();
        QApplication::processEvents();
        EXPECT_FALSE(popover->isShown()) << c.name;
    }
}

TEST_F(ReaderCommandsTest, CopyCorrectionRacesWithTheRecogniser)
{
    // A fake recogniser answering after a set delay.
    int delayMs = 0;
    QString answer;
    int asked = 0;
    ReaderHosts::shared().recognizeText = [&](const QImage &, std::function<void(const QString &)> done) {
        ++asked;
        QTimer::singleShot(delayMs, [done, a = answer] { done(a); });
    };
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 2));
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    // Usable extracted text: copied at once, no recognition.
    ASSERT_TRUE(reader->copySelection());
    const QString extracted = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(extracted.startsWith("Alpha"));
    EXPECT_EQ(asked, 0);

    // Unusable text is corrected before use: the first of answer and 1.5 s wins, once.
    struct Case
    {
        int delay;
        const char *recognised;
        const char *expected;
    };
    const Case cases[] = {{50, "Recognised", "Recognised"}, {50, "", "bad ??? text"},
                          {2500, "Too late", "bad ??? text"}};
    for (const Case &c : cases) {
        delayMs = c.delay;
        answer = QString::fromLatin1(c.recognised);
        QStringList got;
        reader->ocrCorrect(QStringLiteral("bad ??? text"), [&](const QString &t) { got << t; });
        QTest::qWait(c.delay > 1500 ? 2700 : 300);
        WAIT_FOR_EQ(got.size(), 1, 20000);
        ASSERT_EQ(got.size(), 1) << c.recognised;
        EXPECT_EQ(got.first(), QString::fromLatin1(c.expected));
    }

    // After use: the clipboard is corrected only while it still holds the extracted text.
    delayMs = 100;
    answer = QStringLiteral("Recognised copy");
    QGuiApplication::clipboard()->setText(QStringLiteral("bad ??? text"));
    reader->ocrSelectionByMethod(QStringLiteral("copy"), QStringLiteral("bad ??? text"), nullptr);
    WAIT_FOR_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Recognised copy"), 20000);
    QGuiApplication::clipboard()->setText(QStringLiteral("bad ??? text"));
    reader->ocrSelectionByMethod(QStringLiteral("copy"), QStringLiteral("bad ??? text"), nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    QTest::qWait(300);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
}

// The OCR command reads the selected area's picture with the recogniser: the text is copied
// (and said so), or, when the selection lies in a note the reader may edit, offered as a copy,
// the note's title or a comment of it. A picture without words says so and leaves the
// clipboard as it was.
TEST_F(ReaderCommandsTest, RecognisedTextOfAnAreaIsCopiedOrOfferedToItsNote)
{
    QStringList recognised;
    int pictures = 0;
    ReaderHosts::shared().recognizeText = [&](const QImage &picture, std::function<void(const QString &)> done) {
        pictures += picture.isNull() ? 0 : 1;
        done(recognised.takeFirst());
    };
    struct Asked
    {
        QString title, message;
        QStringList buttons;
    };
    QList<Asked> asked;
    int button = 0;
    ReaderHosts::shared().askChoice = [&](BookViewController *, const QString &title, const QString &message,
                                          const QStringList &buttons, std::function<void(int)> done) {
        asked.append({title, message, buttons});
        done(button);
    };
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    // Page 2 holds the same lines as page 1, and no note.
    const auto selectArea = [&](int pageNo) {
        PDF_Selection area;
        ReaderSelection::setStart(area, pageNo, QPointF(kLineX - 2, kLineY + 12));
        ReaderSelection::setEnd(area, pageNo, QPointF(kLineX + 120, kLineY - 4));
        reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&area, false, false, false);
        ASSERT_TRUE(reader->pdfSelectionLst().has_value() && !reader->pdfSelectionLst()->isEmpty());
    };

    struct Case
    {
        const char *name;
        bool inNote;
        const char *text;
        int button;
        bool asks;
        const char *clipboard; // nullptr: left as it was
        const char *title;
        const char *comment;
        const char *hud; // the message shown; nullptr: none
    } cases[] = {
        {"noNote", false, "Recognised words", 0, false, "Recognised words", "", "", "Recognised text copied"},
        {"nothingRecognised", true, "", 0, false, nullptr, "", "", "No text was found in the picture."},
        {"onlySpacesRecognised", false, " \n ", 0, false, nullptr, "", "", "No text was found in the picture."},
        {"noteCopy", true, "Copied words", 0, true, "Copied words", "", "", "Recognised text copied"},
        {"noteTitle", true, "Title words", 1, true, nullptr, "Title words", "", nullptr},
        {"noteComment", true, "Comment words", 2, true, nullptr, "Title words", "Comment words", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reader->setLastFocusNote(c.inNote ? note : nullptr);
        reader->setPdfFocusNote(nullptr);
        selectArea(c.inNote ? 1 : 2);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        recognised = {QString::fromUtf8(c.text)};
        button = c.button;
        asked.clear();
        CmdPosted posted({QStringLiteral("ShowHUD")});
        reader->performAction(QStringLiteral("copyOCR:"), nullptr);
        EXPECT_TRUE(recognised.isEmpty()) << "the recogniser was not asked";
        ASSERT_EQ(asked.size(), c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(asked.first().message, QString::fromUtf8(c.text));
            EXPECT_EQ(asked.first().buttons.size(), 3);
        }
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  c.clipboard ? QString::fromUtf8(c.clipboard) : QStringLiteral("before"));
        ASSERT_EQ(posted.count(QStringLiteral("ShowHUD")), c.hud ? 1 : 0);
        if (c.hud) {
            EXPECT_EQ(posted.last(QStringLiteral("ShowHUD")).value("message").toString(),
                      QString::fromUtf8(c.hud));
        }
        if (c.clipboard) {
            EXPECT_EQ(posted.last(QStringLiteral("ShowHUD")).value("detail").toString(),
                      QString::fromUtf8(c.clipboard));
        }
        if (c.inNote) {
            EXPECT_EQ(note->notetitle(), QString::fromUtf8(c.title));
            const QVariantList comments = note->notes();
            EXPECT_EQ(comments.isEmpty() ? QString() : comments.last().toMap().value("text").toString(),
                      QString::fromUtf8(c.comment));
        }
    }
    EXPECT_EQ(pictures, int(std::size(cases)));
}

// Research of a selection with no readable text (page 3 is a scan: a filled box, no text) looks
// up the text recognised in its picture, and nothing when nothing is recognised.
TEST_F(ReaderCommandsTest, ResearchOfUnreadableTextLooksUpTheRecognisedText)
{
    QString recognised;
    int asked = 0;
    ReaderHosts::shared().recognizeText = [&](const QImage &picture, std::function<void(const QString &)> done) {
        asked += picture.isNull() ? 0 : 1;
        done(recognised);
    };
    PDF_Selection area;
    ReaderSelection::setStart(area, 3, QPointF(100, 700));
    ReaderSelection::setEnd(area, 3, QPointF(300, 600));
    reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&area, false, false, false);
    ASSERT_TRUE(reader->pdfSelectionLst().has_value() && !reader->pdfSelectionLst()->isEmpty());
    for (const char *text : {"Scanned words", ""}) {
        recognised = QString::fromLatin1(text);
        CmdPosted posted({QStringLiteral("ResearchOnWeb"), QStringLiteral("UpdateResearchOnWeb")});
        reader->goWiki();
        EXPECT_EQ(posted.count(QStringLiteral("ResearchOnWeb")), *text ? 1 : 0) << text;
        EXPECT_EQ(posted.count(QStringLiteral("UpdateResearchOnWeb")), 0) << text;
        if (*text) {
            EXPECT_EQ(posted.last(QStringLiteral("ResearchOnWeb")).value("text").toString(), recognised);
        }
    }
    EXPECT_EQ(asked, 2);
}

// Where the page's text is not to be trusted (here: recognition forced for the document), the
// look-up and speech of a selection wait for the recognised text; an answer that comes after
// the selection has gone shows nothing.
TEST_F(ReaderCommandsTest, LookUpAndSpeechOfUnreadableTextTakeTheRecognisedText)
{
    board.forceOcr = true;
    QList<std::function<void(const QString &)>> pending;
    ReaderHosts::shared().recognizeText = [&](const QImage &, std::function<void(const QString &)> done) {
        pending.append(done);
    };
    QStringList lookedUp;
    ReaderHosts::shared().lookUpWord = [&](BookViewController *, const QString &word) {
        lookedUp << word;
        return true;
    };
    SaidSpeech speech;
    SpeechService::install(&speech);
    auto answer = [&](const QString &text) {
        ASSERT_EQ(pending.size(), 1);
        const auto done = pending.takeFirst();
        done(text);
    };
    auto select = [&] { selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 2)); };

    select();
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    EXPECT_TRUE(reader->performAction(QStringLiteral("goDictionary:"), nullptr));
    EXPECT_TRUE(lookedUp.isEmpty()) << "looked up before the recognised text came";
    answer(QStringLiteral("Recognised word"));
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("Recognised word")});

    // The selection gone before the answer: nothing is looked up.
    lookedUp.clear();
    EXPECT_TRUE(reader->performAction(QStringLiteral("goDictionary:"), nullptr));
    reader->tapAtContentPoint(onBlank());
    ASSERT_EQ(reader->lastTapOutcome(), "clearSelection");
    answer(QStringLiteral("Too late"));
    EXPECT_TRUE(lookedUp.isEmpty());

    // Speech says the recognised text, in the language of the text around a short piece.
    select();
    EXPECT_TRUE(reader->performAction(QStringLiteral("speechText:"), nullptr));
    EXPECT_TRUE(speech.said.isEmpty());
    answer(QStringLiteral("Spoken words"));
    ASSERT_EQ(speech.said.size(), 1);
    EXPECT_EQ(speech.said.first().first, QStringLiteral("Spoken words"));
    EXPECT_TRUE(speech.said.first().second.contains(QStringLiteral("Alpha")))
        << speech.said.first().second.toStdString();
    // A long text speaks in its own language.
    const QString longText(300, QLatin1Char('w'));
    EXPECT_TRUE(reader->performAction(QStringLiteral("speechText:"), nullptr));
    answer(longText);
    ASSERT_EQ(speech.said.size(), 2);
    EXPECT_EQ(speech.said.last(), (QPair<QString, QString>{longText, longText}));

    SpeechService::install(nullptr);
    ReaderHosts::shared().lookUpWord = nullptr;
}

TEST_F(ReaderCommandsTest, ShareNotePutsItemsOnTheClipboardAndSaysSo)
{
    CmdPosted posted({"ShowHUD"});
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 2));
    ASSERT_TRUE(reader->performAction("shareSelection:", nullptr));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Alpha"));
    EXPECT_EQ(posted.count("ShowHUD"), 1);
}

// ---- Note commands ----

TEST_F(ReaderCommandsTest, KeyboardNoteCommands)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    struct Case
    {
        const char *command;
        const char *posted; // nullptr: only the state check
    };
    const Case cases[] = {
        {"EditReviewNote", "AddToReview"}, {"EditTagNote", "EditTagOfNote"},
        {"EditCloneNote", "SelectTopicToCopyNotes"}, {"Research", "ResearchOnWeb"},
        {"EditAddTitle", "NoteEditCommand"}, {"EditAddVoice", "NoteEditCommand"},
    };
    for (const Case &c : cases) {
        CmdPosted posted({QString::fromLatin1(c.posted)});
        reader->setPdfFocusNote(note);
        EXPECT_TRUE(reader->doCommand(QString::fromLatin1(c.command))) << c.command;
        EXPECT_EQ(posted.count(QString::fromLatin1(c.posted)), 1) << c.command;
    }
    // From the keyboard the hashtag editor gets no sender and no rectangle.
    {
        CmdPosted posted({"EditTagOfNote"});
        reader->doCommand("EditTagNote");
        EXPECT_EQ(posted.last("EditTagOfNote").keys(), QStringList{"note"});
    }
    reader->setPdfFocusNote(note);
    EXPECT_TRUE(reader->doCommand("EditFillNoteIndex1"));
    EXPECT_EQ(QlHighlightStyle::highStyleFillTypeForStyle(note->highlight_style()), 1);
    EXPECT_TRUE(reader->doCommand("EditColorNoteIndex12"));
    EXPECT_EQ(QlHighlightStyle::highStyleColorTypeForStyle(note->highlight_style()), 12);
    EXPECT_FALSE(reader->doCommand("NoSuchCommand"));
    const QString id = note->noteid();
    EXPECT_TRUE(reader->doCommand("EditDeleteNote"));
    EXPECT_EQ(tool()->getNoteFromId(id), nullptr);
}

TEST_F(ReaderCommandsTest, HidingASubtreeAndDeletingInOneStep)
{
    QlBookNote *root = textExcerpt();
    ASSERT_NE(root, nullptr);
    QList<QlBookNote *> children;
    for (double x : {kLineX + 40, kLineX + 80, kLineX + 120}) {
        QlBookNote *child = textExcerpt(x, x + 20);
        ASSERT_NE(child, nullptr);
        children << child;
    }
    for (QlBookNote *child : children) {
        child->removeFromParent();
        root->addChild(child);
    }
    tool()->savedb();
    reader->setPdfFocusNote(root);
    const bool before = root->hidden();
    reader->showHighlight();
    for (QlBookNote *n : QList<QlBookNote *>{root} + children)
        EXPECT_EQ(n->hidden(), !before);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    EXPECT_EQ(undo->undoActionName(), "hideMultiNotes");
    undo->undo();
    for (QlBookNote *n : QList<QlBookNote *>{root} + children)
        EXPECT_EQ(n->hidden(), before);

    // Without a focus note nothing is deleted and nothing announced.
    reader->setPdfFocusNote(nullptr);
    {
        CmdPosted posted({"ReloadDigestNotes", "RefreshAfterDBChange"});
        reader->delFocusNote();
        EXPECT_TRUE(posted.seen.isEmpty());
    }
    // Deleting the focus note: gone from the pages, announced with the note.
    const QString id = children.last()->noteid();
    QStringList cardIds;
    for (const char *deck : {"DECK-1", "DECK-2"}) {
        auto *card = dynamic_cast<QlBookNote *>(tool()->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
        card->setNoteid(BookViewController::GetUUID());
        card->setTopicid(QString::fromLatin1(deck));
        card->setBookmd5(kMd5);
        card->setFlashcard(true);
        card->setValueForKey("evernoteid", id);
        cardIds << card->noteid();
    }
    tool()->savedb();
    ASSERT_EQ(tool()->getCardsAssociatedWithNotes({id}).size(), 2);
    reader->setPdfFocusNote(children.last());
    CmdPosted posted({"ReloadDigestNotes", "RefreshAfterDBChange"});
    reader->delFocusNote();
    EXPECT_EQ(tool()->getNoteFromId(id), nullptr);
    EXPECT_EQ(posted.count("ReloadDigestNotes"), 1);
    EXPECT_EQ(posted.last("RefreshAfterDBChange").value("topicid").toString(), kTopic);
    // The note and its two flashcard copies went in one step; one undo brings all back.
    for (const QString &card : cardIds)
        EXPECT_EQ(tool()->getNoteFromId(card), nullptr);
    undo->undo();
    EXPECT_NE(tool()->getNoteFromId(id), nullptr);
    for (const QString &card : cardIds)
        EXPECT_NE(tool()->getNoteFromId(card), nullptr);
}

// ---- Note links and history ----

TEST_F(ReaderCommandsTest, NoteLinkRectangles)
{
    struct Case
    {
        const char *start;
        const char *end;
        int startPage;
        int endPage;
        QRectF expected;
    };
    const Case cases[] = {
        {"120,300", "80,340", 1, 1, QRectF(80, 300, 40, 40)},
        {"120,300", "80,340", 1, 2, QRectF(120, 300, 10, 10)},
        {"120,300,5,6", "80", 1, 1, QRectF(120, 300, 10, 10)},
        {"120", "80,340", 1, 1, QRectF()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BookViewController::noteLinkRect(c.start, c.end, c.startPage, c.endPage), c.expected)
            << c.start << " " << c.end;
}

TEST_F(ReaderCommandsTest, LinksShowTheSourceOfAFlashcardAndKeepHistory)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    note->setStartpage(2);
    note->setEndpage(2);
    // A flashcard copy pointing at the excerpt.
    auto *card = dynamic_cast<QlBookNote *>(tool()->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    card->setNoteid(BookViewController::GetUUID());
    card->setTopicid(kTopic);
    card->setBookmd5(kMd5);
    card->setFlashcard(true);
    card->setValueForKey("evernoteid", note->noteid());
    tool()->savedb();
    reader->setPdfFocusNote(nullptr);
    reader->clearAnchorHistory();
    NotificationCenter::defaultCenter()->postNotificationName("openLinkWithNote", nullptr,
                                                              {{"noteid", card->noteid()}, {"nomenu", true}});
    EXPECT_EQ(reader->currPageIndex(), 1);
    WAIT_FOR_EQ(reader->pdfFocusNote(), note, 20000);
    ASSERT_EQ(reader->bookAnchorBack().size(), 1);
    // "noselect" scrolls without focusing.
    reader->setPdfFocusNote(nullptr);
    note->setStartpage(3);
    NotificationCenter::defaultCenter()->postNotificationName("openLinkWithNote", nullptr,
                                                              {{"noteid", note->noteid()}, {"noselect", true}});
    QTest::qWait(50);
    EXPECT_EQ(reader->currPageIndex(), 2);
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);

    // Back and forward move one place between the lists; empty lists change nothing.
    ASSERT_EQ(reader->bookAnchorBack().size(), 2);
    reader->goBackAnchorHistory();
    EXPECT_EQ(reader->bookAnchorBack().size(), 1);
    EXPECT_EQ(reader->bookAnchorForward().size(), 1);
    reader->goForwardAnchorHistory();
    EXPECT_EQ(reader->bookAnchorBack().size(), 2);
    EXPECT_EQ(reader->bookAnchorForward().size(), 0);
    reader->goForwardAnchorHistory();
    reader->goForwardAnchorHistory();
    EXPECT_EQ(reader->bookAnchorBack().size(), 2);
    EXPECT_EQ(reader->bookAnchorForward().size(), 0);
    reader->goBackAnchorHistory();
    reader->goBackAnchorHistory();
    reader->goBackAnchorHistory();
    EXPECT_EQ(reader->bookAnchorBack().size(), 0);
    EXPECT_EQ(reader->bookAnchorForward().size(), 2);
}

// ---- Sending to the mind map ----

TEST_F(ReaderCommandsTest, SendingToAMaplessNotebookNamesItFirst)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    note->setHidden(true);
    tool()->savedb();
    ASSERT_FALSE(tool()->hasNotesNotHidden(kTopic));
    QStringList asked;
    std::optional<QString> reply;
    ReaderHosts::shared().askText = [&](BookViewController *, const QString &title, const QString &,
                                        const QString &text, std::function<void(std::optional<QString>)> done) {
        asked << title << text;
        done(reply);
    };
    ReaderHosts::shared().askYesNo = [&](BookViewController *, const QString &, std::function<void(bool)> done) {
        done(true);
    };
    auto send = [&] {
        NotificationCenter::defaultCenter()->postNotificationName("SendNoteToMap", nullptr,
                                                                  {{"note", QVariant::fromValue(note)}});
        QTest::qWait(20);
    };
    // Cancelled: nothing changes.
    send();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(1), "Selections");
    EXPECT_TRUE(note->hidden());
    // Named: the notebook takes the name and the note joins the map in one step.
    reply = QStringLiteral("Study of alpha");
    send();
    EXPECT_FALSE(note->hidden());
    EXPECT_EQ(tool()->getTopicFromId(kTopic)->title(), "Study of alpha");
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "sendToMap");
}

// A hidden note sent to the map joins it however the sender names it: the outline's row menu
// names it by its object id, the library's panes by its record, alone or in a list.
TEST_F(ReaderCommandsTest, ANoteSentToTheMapByRecordOrObjectIdJoinsIt)
{
    QlBookNote *shown = textExcerpt();
    ASSERT_NE(shown, nullptr);
    shown->setHidden(false);
    QlBookNote *hidden = textExcerpt(kLineX + 60, kLineX + 90);
    ASSERT_NE(hidden, nullptr);
    tool()->savedb();
    struct Case
    {
        const char *name;
        const char *key;
        QVariant value;
    };
    const Case cases[] = {
        {"record", "note", QVariant::fromValue(hidden)},
        {"object id", "note", QVariant::fromValue(hidden->objectId())},
        {"object ids in a list", "notes", QVariantList{QVariant::fromValue(hidden->objectId())}},
    };
    for (const Case &c : cases) {
        hidden->setHidden(true);
        NotificationCenter::defaultCenter()->postNotificationName("SendNoteToMap", nullptr,
                                                                  {{c.key, c.value}});
        QTest::qWait(20);
        EXPECT_FALSE(hidden->hidden()) << c.name;
    }
}

TEST_F(ReaderCommandsTest, TheNotebookNameQuestionAcceptsOnlyATitle)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    note->setHidden(true);
    tool()->savedb();
    ASSERT_FALSE(tool()->hasNotesNotHidden(kTopic));
    // No answering hook: the question opens over the reader.
    NotificationCenter::defaultCenter()->postNotificationName("SendNoteToMap", nullptr,
                                                              {{"note", QVariant::fromValue(note)}});
    QTest::qWait(20);
    QPointer<QInputDialog> dialog = reader->view()->findChild<QInputDialog *>("notebookNamePrompt");
    ASSERT_TRUE(dialog);
    auto *field = dialog->findChild<QLineEdit *>();
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(buttons, nullptr);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(field->text(), "Selections");
    EXPECT_EQ(field->selectedText(), "Selections");
    const struct
    {
        const char *typed;
        bool okEnabled;
    } cases[] = {{"", false}, {"   ", false}, {"A", true}, {"Study of alpha", true}, {"", false}};
    for (const auto &c : cases) {
        field->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(ok->isEnabled(), c.okEnabled) << "typed: '" << c.typed << "'";
    }
    dialog->reject();
    QTest::qWait(20);
    EXPECT_TRUE(note->hidden());
    EXPECT_EQ(tool()->getTopicFromId(kTopic)->title(), "Selections");
}

TEST_F(ReaderCommandsTest, SentNotesGoUnderTheDocumentGroupOrAfterTheFocus)
{
    // A notebook with a map and a document group note.
    QlBookNote *shown = textExcerpt();
    ASSERT_NE(shown, nullptr);
    shown->setHidden(false);
    auto *group = dynamic_cast<QlBookNote *>(tool()->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    group->setNoteid(BookViewController::GetUUID());
    group->setTopicid(kTopic);
    group->setBookmd5(kMd5);
    group->setGroupMode(true);
    QlTopic *topic = tool()->getTopicFromId(kTopic);
    topic->setOptions({{"bookGroupNotes", QVariantMap{{kMd5, QVariantMap{{"noteid", group->noteid()}}}}}});
    QlBookNote *hidden = textExcerpt(kLineX + 60, kLineX + 90);
    ASSERT_NE(hidden, nullptr);
    hidden->setHidden(true);
    tool()->savedb();
    struct Case
    {
        const char *name;
        bool insertAfter;
        int studyMode;
        bool focus;
        bool underGroup;
    };
    const Case cases[] = {
        {"under the document group", false, 1, false, true},
        {"insert after focus setting", true, 1, false, false},
        {"organize mode with a focus note", false, 2, true, false},
        {"notetake mode with a focus note", false, 1, true, true},
    };
    for (const Case &c : cases) {
        cmdDefaults()->setBoolForKey(c.insertAfter, "quillon_insertafterfocus");
        board.study = c.studyMode;
        board.focusId = c.focus ? shown->noteid() : QString();
        hidden->setHidden(true);
        reader->sendNoteToMapInner(hidden);
        EXPECT_FALSE(hidden->hidden()) << c.name;
        EXPECT_EQ(reader->lastSendGroupId() == group->noteid(), c.underGroup) << c.name;
        // The board's focus comes back after the group was used for linking.
        EXPECT_EQ(board.focusId, c.focus ? shown->noteid() : QString()) << c.name;
    }
    cmdDefaults()->removeObjectForKey("quillon_insertafterfocus");
}

// ---- Dragging the ends of selections and excerpts ----

TEST_F(ReaderCommandsTest, RectangleCornersMatchWithinOneThousandth)
{
    const QRectF a(10, 20, 30, 40);
    struct Case
    {
        QRectF b;
        bool start;
        bool same;
    };
    const Case cases[] = {
        {QRectF(10.001, 20, 5, 40), true, true},      {QRectF(10.0011, 20, 5, 40), true, false},
        {QRectF(10, 19.999, 30, 40.0021), true, false}, {QRectF(9.999, 21, 30, 39.001), true, true},
        {QRectF(0, 20.001, 40.001, 1), false, true},  {QRectF(0, 20.0011, 40, 1), false, false},
        {QRectF(1, 20, 38.9989, 1), false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReaderSelection::checkRectSameWithStart(a, c.b, c.start), c.same)
            << c.b.x() << "," << c.b.y() << " start " << c.start;
}

TEST_F(ReaderCommandsTest, CorrectSelectionReproducesTheEnginesPieces)
{
    // Area mode: the base corners, without the engine.
    const QVariantList area{QVariantMap{{"pageNo", 1}, {"rect", QRectF(100, 300, 50, 20)}},
                            QVariantMap{{"pageNo", 2}, {"rect", QRectF(80, 200, 40, 10)}}};
    PDF_Selection s = reader->findCorrectSelectionTextSelModeSelType(area, false, 0);
    EXPECT_EQ(s.startPage, 1);
    EXPECT_EQ(s.endPage, 2);
    EXPECT_EQ(ReaderSelection::startPoint(s), QPointF(100, 320));
    EXPECT_EQ(ReaderSelection::endPoint(s), QPointF(120, 200));
    // Text mode: the points found select the same pieces again, for every dragged end.
    selectText(1, QPointF(kLineX + 30, kLineY + 5), 1, QPointF(kLineX + 120, kLineY - 18));
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    const QVariantList pieces = *reader->pdfSelectionLst();
    auto api = PdfObjCAPI::initWithViewHandle(reader->pdfHandle());
    for (int t : {0, 1, 2}) {
        const PDF_Selection found = reader->findCorrectSelectionTextSelModeSelType(pieces, true, t);
        const QVariantList again = api->selectTextRectTextSelModeWholeWord(found, true, true);
        ASSERT_FALSE(again.isEmpty());
        EXPECT_TRUE(ReaderSelection::checkRectSameWithStart(pieces.first().toMap().value("rect").toRectF(),
                                                            again.first().toMap().value("rect").toRectF(), true))
            << t;
        EXPECT_TRUE(ReaderSelection::checkRectSameWithStart(pieces.last().toMap().value("rect").toRectF(),
                                                            again.last().toMap().value("rect").toRectF(), false))
            << t;
    }
}

namespace {
// The content point of a note's end handle (10 page units below its last piece's corner).
QPointF endHandleOf(BookViewController *reader, PDFPageView *v, QlBookNote *note)
{
    const QVariantList list = PDFPageView::selectionData(note).value("selLst").toList();
    const QRectF r = v->cvtRectToView(list.last().toMap().value("rect").toRectF()).normalized();
    const double zoom = v->width() / v->pageSize().width();
    const QPointF local(r.right(), r.bottom() + 4);
    return reader->contentPoint(v->mapTo(reader->pagingScrollView(), (local * zoom).toPoint()));
}
} // namespace

TEST_F(ReaderCommandsTest, DraggingAnExcerptEndIsOneUndoableStep)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt(kLineX + 1, kLineX + 60);
    ASSERT_NE(note, nullptr);
    const QString oldText = note->highlight_text();
    ASSERT_FALSE(oldText.isEmpty());
    // A drawing kept as a comment moves to the excerpt's highlights with the new range.
    note->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "kept"}},
                                      QVariantMap{{"type", "PaintNote"}, {"pdf_rect", QRectF(1, 2, 3, 4)},
                                                  {"paintPdfAll", true}}});
    tool()->savedb();
    reader->setPdfFocusNote(note);
    PDFPageView *v = page(1);
    v->calcSelList(note);
    const QPointF handle = endHandleOf(reader.get(), v, note);
    reader->panBegan(handle, 1);
    ASSERT_EQ(reader->selState().selType, 2);
    ASSERT_EQ(reader->selState().note, note);
    reader->panChanged(contentAt(1, QPointF(kLineX + 150, kLineY - 18)), 1);
    EXPECT_TRUE(v->bookNotes().contains(note));
    reader->panEnded(contentAt(1, QPointF(kLineX + 150, kLineY - 18)), true);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    EXPECT_EQ(undo->undoActionName(), "changeHighlightRange");
    const QString newText = note->highlight_text();
    EXPECT_TRUE(newText.contains("Second")) << newText.toStdString();
    ASSERT_EQ(note->notes().size(), 1);
    EXPECT_EQ(note->notes().first().toMap().value("text").toString(), "kept");
    // The text highlight is one entry of the list; the drawing is another, without its type.
    QVariantMap drawing;
    for (const QVariant &h : note->highlights())
        if (h.toMap().contains("pdf_rect"))
            drawing = h.toMap();
    ASSERT_FALSE(drawing.isEmpty());
    EXPECT_FALSE(drawing.contains("type"));
    EXPECT_FALSE(drawing.contains("paintPdfAll"));
    // Later still, undo brings the old text back.
    QTest::qWait(2500);
    undo->undo();
    v->calcSelList(note);
    EXPECT_EQ(note->highlight_text(), oldText);
}

TEST_F(ReaderCommandsTest, AnAreaExcerptsOldPictureSurvivesTheRangeChange)
{
    reader->setHighlightMode(0);
    QlBookNote *note = reader->highlightWithRectPageNo(QRectF(100, 300, 200, 150), 1);
    ASSERT_NE(note, nullptr);
    const QString oldHash = note->highlight_pic().value("paint").toString();
    ASSERT_EQ(oldHash.size(), 32);
    reader->setPdfFocusNote(note);
    PDFPageView *v = page(1);
    v->calcSelList(note);
    reader->panBegan(endHandleOf(reader.get(), v, note), 1);
    ASSERT_EQ(reader->selState().selType, 2);
    reader->panChanged(contentAt(1, QPointF(360, 250)), 1);
    reader->panEnded(contentAt(1, QPointF(360, 250)), true);
    const QString newHash = note->highlight_pic().value("paint").toString();
    EXPECT_EQ(newHash.size(), 32);
    EXPECT_NE(newHash, oldHash);
    // Three seconds on, the old picture's media are still there for undo.
    QTest::qWait(3000);
    EXPECT_TRUE(tool()->hasMedia(oldHash));
    QlUndoManager::sharedInstance()->undo();
    v->calcSelList(note);
    EXPECT_EQ(note->highlight_pic().value("paint").toString(), oldHash);
    EXPECT_TRUE(tool()->hasMedia(oldHash));
}

TEST_F(ReaderCommandsTest, ACancelledEndDragPutsTheExcerptBack)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt(kLineX + 1, kLineX + 60);
    ASSERT_NE(note, nullptr);
    const QString text = note->highlight_text();
    const QString start = note->startpos();
    const QString end = note->endpos();
    tool()->savedb();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    const QString step = undo->undoActionName();
    reader->setPdfFocusNote(note);
    PDFPageView *v = page(1);
    v->calcSelList(note);
    reader->panBegan(endHandleOf(reader.get(), v, note), 1);
    reader->panChanged(contentAt(1, QPointF(kLineX + 150, kLineY - 18)), 1);
    ASSERT_NE(note->endpos(), end);
    reader->panEnded(contentAt(1, QPointF(kLineX + 150, kLineY - 18)), false);
    EXPECT_EQ(note->startpos(), start);
    EXPECT_EQ(note->endpos(), end);
    EXPECT_EQ(note->highlight_text(), text);
    EXPECT_EQ(undo->undoActionName(), step);
}

TEST_F(ReaderCommandsTest, EmphasisMasksWordsAndATapOnTheFocusedNoteFlipsThem)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt(kLineX + 1, kLineX + 200);
    ASSERT_NE(note, nullptr);
    PDFPageView *v = page(1);
    v->calcSelList(note);
    // "beta", the second word of the first line, selected inside the excerpt.
    selectText(1, QPointF(kLineX + 42, kLineY + 5), 1, QPointF(kLineX + 66, kLineY + 1));
    ASSERT_TRUE(reader->pdfSelectionLst().has_value());
    reader->setEmphasisHighlight();
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "HighlightMask");
    EXPECT_TRUE(note->highlight_text().contains("**")) << note->highlight_text().toStdString();
    EXPECT_EQ(reader->pdfFocusNote(), note);
    EXPECT_FALSE(reader->pdfSelectionLst().has_value());
    // On the focused note a tap over the masked word flips that mask.
    reader->tapAtContentPoint(contentAt(1, QPointF(kLineX + 52, kLineY + 4)));
    EXPECT_EQ(reader->lastTapOutcome(), "mask");
}

// The pages need the words of excerpts while the emphasis tool is on, when taking notes or
// organising beside the document, with an excerpt tool and notes that may change.
TEST_F(ReaderCommandsTest, TheEmphasisToolAsksForTheWordsOfExcerpts)
{
    struct Case
    {
        int study, display, tool;
        bool emphasis, locked, want;
    };
    const Case cases[] = {
        {1, 0, 0, true, false, true},   {1, 2, 3, true, false, true},
        {2, 1, 1, true, false, true},   {2, 0, 1, true, false, false},
        {0, 1, 0, true, false, false},  {3, 1, 0, true, false, false},
        {1, 1, 4, true, false, false},  {1, 1, 0, false, false, false},
        {1, 1, 0, true, true, false},
    };
    for (const Case &c : cases) {
        board.study = c.study;
        board.display = c.display;
        board.emphasis = c.emphasis;
        board.locked = c.locked;
        reader->setHighlightMode(c.tool);
        EXPECT_EQ(reader->requireDisplayTextCoords(), c.want)
            << "study " << c.study << " display " << c.display << " tool " << c.tool
            << " emphasis " << c.emphasis << " locked " << c.locked;
    }
    board.study = board.display = 1;
    board.emphasis = board.locked = false;
    reader->setHighlightMode(0);
}

// With the emphasis tool on, words dragged over inside an excerpt become its emphasis instead
// of a new selection with its menu.
TEST_F(ReaderCommandsTest, WordsDraggedOverInsideAnExcerptBecomeItsEmphasis)
{
    reader->setHighlightMode(1);
    QlBookNote *note = textExcerpt(kLineX + 1, kLineX + 200);
    ASSERT_NE(note, nullptr);
    ASSERT_FALSE(note->highlight_text().contains("**"));
    reader->setPdfFocusNote(nullptr);
    board.emphasis = true;
    PDFPageView *v = page(1);
    const double zoom = v->width() / v->pageSize().width();
    const auto at = [&](QPointF cvt) { return (v->cvtToView(cvt) * zoom).toPoint(); };
    // "beta", the second word of the first line.
    const QPoint from = at(QPointF(kLineX + 42, kLineY + 4));
    const QPoint to = at(QPointF(kLineX + 66, kLineY + 4));
    QTest::mousePress(v, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = from + (to - from) * i / 8;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), v->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v, &move);
        QTest::qWait(20);
    }
    QTest::mouseRelease(v, Qt::LeftButton, {}, to);
    WAIT_FOR(note->highlight_text().contains("**"), 10000);
    EXPECT_TRUE(note->highlight_text().contains("**")) << note->highlight_text().toStdString();
    EXPECT_EQ(reader->pdfFocusNote(), note);
    board.emphasis = false;
}

// A drag that selects text right after an excerpt was made moves the focus off the excerpt and
// keeps it as the last focus note: the selection's menu offers to merge the text into it, or to
// make it the excerpt's title or comment, until taps on empty page space let the note go.
TEST_F(ReaderCommandsTest, ASelectionAfterAnExcerptGoesToThatExcerpt)
{
    reader->setHighlightMode(0);
    QlBookNote *note = textExcerpt(kLineX + 1, kLineX + 60);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(reader->pdfFocusNote(), note);
    PDFPageView *v = page(1);
    const double zoom = v->width() / v->pageSize().width();
    const auto at = [&](QPointF cvt) { return (v->cvtToView(cvt) * zoom).toPoint(); };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(v, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i) {
            const QPoint p = from + (to - from) * i / 8;
            QMouseEvent move(QEvent::MouseMove, QPointF(p), v->mapToGlobal(QPointF(p)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(v, &move);
            QTest::qWait(20);
        }
        QTest::mouseRelease(v, Qt::LeftButton, {}, to);
    };
    // The third line, which no note covers.
    drag(at(QPointF(kLineX + 1, kLineY - 36)), at(QPointF(kLineX + 150, kLineY - 36)));
    WAIT_FOR(reader->pdfSelectionLst().has_value() && !reader->pdfSelectionLst()->isEmpty(), 5000);
    ASSERT_TRUE(reader->pdfSelectionLst().has_value() && !reader->pdfSelectionLst()->isEmpty());
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
    EXPECT_EQ(reader->lastFocusNote(), note);
    for (const char *action : {"mergeIntoNote:", "setTitleHighlight:", "setCommentHighlight:"})
        EXPECT_TRUE(reader->canPerformActionWithSender(QString::fromLatin1(action), nullptr)) << action;
    reader->setTitleHighlight(std::nullopt);
    EXPECT_TRUE(note->notetitle().startsWith("Third")) << note->notetitle().toStdString();

    // Taps on empty page space end the selection, then the last focus note.
    reader->tapAtContentPoint(onBlank());
    reader->tapAtContentPoint(onBlank());
    EXPECT_EQ(reader->lastFocusNote(), nullptr);
}

TEST_F(ReaderCommandsTest, NoteDragsPutTheNoteOnThePasteboardAndAskForADrag)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    reader->setPdfFocusNote(note);
    CmdPosted posted({"CreateDraggingAtPoint"});
    ASSERT_TRUE(reader->performAction("dragHighlight:", nullptr));
    EXPECT_EQ(posted.last("CreateDraggingAtPoint").value("cut").toBool(), true);
    ASSERT_EQ(reader->lastPasteboardItems().size(), 1);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_FALSE(mime->formats().isEmpty());
    ASSERT_TRUE(reader->performAction("linkNoteTo:", nullptr));
    EXPECT_EQ(posted.count("CreateDraggingAtPoint"), 2);
    EXPECT_FALSE(posted.last("CreateDraggingAtPoint").contains("cut"));
}
