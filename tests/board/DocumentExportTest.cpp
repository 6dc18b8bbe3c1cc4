// SPDX-License-Identifier: AGPL-3.0-or-later
// The export menu's mode and size, and export requests reaching exporters with their
// configuration (or saying that none is there).
#include "DocumentPaneFixture.h"

#include <board/DocumentPaneParts.h>
#include <export/anki/AnkiOptionsPresenter.h>
#include <export/anki/ExportAnkiViewController.h>
#include <pageview/ExportPDFViewController.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QMutex>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Every test opens the notebook with this document and topic, and addExportNote stamps the same
// pair on its notes, so an added note belongs to the notebook that is open. Change them together
// or the notes drop out of the exports under test.
const QString kExportDoc = QStringLiteral("abababababababababababababababab");
const QString kExportTopic = QStringLiteral("0C000000-0000-4000-8000-000000000001");

// Inserts a note straight into the app's main context with raw primitive values and saves it. The
// assertion on the save returns from this helper only: the test records a failure but carries on
// with its next line.
void addExportNote(PaneFixture &f, const QString &id)
{
    store::Context *main = f.shell.app->managedObjectContext();
    auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
    n->setPrimitiveValue(QStringLiteral("noteid"), id);
    n->setPrimitiveValue(QStringLiteral("topicid"), kExportTopic);
    n->setPrimitiveValue(QStringLiteral("bookmd5"), kExportDoc);
    ASSERT_TRUE(main->save().ok());
}

// Takes the place of real exporters and keeps each request with the kind it arrived under. The
// list is touched under the lock, so a handler may run on another thread than the test that reads
// it.
struct Recorded
{
    QMutex lock;
    QList<QPair<QString, QVariantMap>> requests;
    void install(const QStringList &kinds)
    {
        // The handler copies kind, because the loop's reference ends with the list, but holds this
        // as a bare pointer. The recorder must therefore stay in place for as long as its handlers
        // are registered.
        for (const QString &kind : kinds)
            DocumentPaneMakers::installed().exporters.insert(kind, [this, kind](const QVariantMap &r) {
                QMutexLocker locker(&lock);
                requests.append({kind, r});
            });
    }
    // Takes the lock itself. QMutex is not recursive by default, so calling this while already
    // holding the lock would deadlock.
    int count()
    {
        QMutexLocker locker(&lock);
        return int(requests.size());
    }
    // Empties the whole exporter table, not just the kinds installed here. Without this, handlers
    // pointing at a destroyed recorder would remain, and tests that expect a missing exporter
    // would find one.
    ~Recorded() { DocumentPaneMakers::installed().exporters.clear(); }
};

} // namespace

TEST(ExportMenu, HeightFollowsStudyModeAndExportMode)
{
    struct Case
    {
        int study, mode, height;
    };
    // The export mode changes the height in study mode 2 only: 569 in mode 0, 444 in mode 1. Study
    // mode 3 gives 250 for both.
    const Case cases[] = {{0, 0, 425}, {1, 0, 425}, {2, 0, 569}, {2, 1, 444}, {3, 0, 250}, {3, 1, 250}};
    for (const Case &c : cases)
        EXPECT_EQ(QlUIDetailViewController::exportMenuHeight(c.study, c.mode), c.height)
            << c.study << "/" << c.mode;
}

struct ExportModeCase
{
    // One row of the table: the first three fields set up the board and the request, the last two
    // are what the opened menu must show.
    int study;
    bool focusNote;
    int onlyFocus; // -1 absent, 0 NO, 1 YES
    int expectedMode;
    int height;
};

class ExportMenuModes : public testing::TestWithParam<ExportModeCase>
{};

TEST_P(ExportMenuModes, OpenedWithTheRightSwitchAndSize)
{
    const ExportModeCase c = GetParam();
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kExportDoc, kExportTopic));
    // The note is saved in every row, so a row without focus differs only in the board's focus id
    // and not in the notebook's contents.
    addExportNote(f, QStringLiteral("FOCUS"));
    f.board->setStudyMode(c.study);
    // An empty id stands for no focus note. Study mode and focus are set before the request
    // because the menu picks its mode while opening.
    f.board->setTopicFocusNoteId(c.focusNote ? QStringLiteral("FOCUS") : QString());
    QVariantMap info{{QStringLiteral("view"), QVariant::fromValue<QObject *>(f.pane->view())}};
    // With -1 the key is left out altogether, which keeps "not said" apart from an explicit false.
    if (c.onlyFocus >= 0)
        info.insert(QStringLiteral("onlyFocus"), c.onlyFocus == 1);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("OpenFileExport"),
                                                              f.pane, info);
    // Checked right after the post with no event loop in between, so the menu has to open within
    // the notification call.
    EXPECT_EQ(f.pane->exportMode(), c.expectedMode);
    QlUIPopoverController *popover = f.pane->topicSwitchPopover();
    ASSERT_NE(popover, nullptr);
    // The width stays 350 and only the height follows the mode: study mode 2 with a granted focus
    // gives mode 1 and so 444.
    EXPECT_EQ(popover->popoverPreferContentSize(), QSize(350, c.height));
    // Falling back to all notes while opening is silent, unlike choosing the focused branch by
    // hand, which prompts.
    EXPECT_TRUE(f.shell.prompts->asked.isEmpty());
}

// Mode 1 needs all three at once: study mode 2, a focus note and onlyFocus true. Each later row
// breaks one of these and lands in mode 0 with the height of its study mode.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportMenuModes,
    testing::Values(ExportModeCase{2, true, 1, 1, 444},   // focus asked and there
                    ExportModeCase{2, false, 1, 0, 569},  // focus asked, none there
                    ExportModeCase{2, true, 0, 0, 569},
                    ExportModeCase{2, true, -1, 0, 569},  // a focus note newly there: all notes
                    ExportModeCase{1, true, 1, 0, 425},   // outside organise mode: all notes
                    ExportModeCase{3, true, 1, 0, 250}));

TEST(ExportMenu, FocusedBranchWithoutAFocusNoteIsRefused)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kExportDoc, kExportTopic));
    f.board->setStudyMode(2);
    // No onlyFocus is sent and no focus note is set, so the menu opens in mode 0, and the refused
    // change below must leave it there.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OpenFileExport"), f.pane,
        {{QStringLiteral("view"), QVariant::fromValue<QObject *>(f.pane->view())}});
    f.pane->chgExportMode(1);
    EXPECT_EQ(f.pane->exportMode(), 0);
    ASSERT_EQ(f.shell.prompts->asked.size(), 1);
    EXPECT_TRUE(f.shell.prompts->asked.first().startsWith(QStringLiteral("You must first select")));
}

TEST(ExportRequests, ConfigurationsReachTheExporters)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kExportDoc, kExportTopic));
    // Declared after the fixture, so it is destroyed first and its handlers are gone before the
    // pane is.
    Recorded rec;
    rec.install({QStringLiteral("MindManager"), QStringLiteral("OmniOutliner"), QStringLiteral("Word"),
                 QStringLiteral("DEVONthink")});
    struct Case
    {
        const char *request;
        QVariantMap info;
        // The number is handed to the prompt as its answer. For MindManager it comes back as
        // exportLinks beside the config, 0 giving true and 1 false; for OmniOutliner and Word it
        // comes back as exportColor inside the config.
        int answer; // -1: no question
        QString kind;
        QVariantMap config;
        // An empty value means the request must not carry exportLinks: looking up a missing key
        // yields an invalid QVariant, which equals this one.
        QVariant links;
    };
    const QVariantMap focus{{QStringLiteral("onlyFocus"), true}};
    const Case cases[] = {
        {"MindManagerExport", {{"topic", kExportTopic}, {"config", focus}}, 1, "MindManager", focus, false},
        {"MindManagerExport", {{"topic", kExportTopic}}, 0, "MindManager", {}, true},
        {"OmniOutlinerExport", {{"topic", kExportTopic}}, 1, "OmniOutliner", {{"exportColor", false}}, {}},
        {"WordOutlinerExport", {{"topic", kExportTopic}, {"config", focus}}, 0, "Word",
         {{"onlyFocus", true}, {"exportColor", true}}, {}},
        {"DevonThinkExport", {{"topic", kExportTopic}, {"config", focus}}, -1, "DEVONthink", focus, {}},
    };
    for (const Case &c : cases) {
        // Fixture and recorder are shared by all rows, so both counts are compared with their
        // value before the row.
        const int before = rec.count();
        const int asked = int(f.shell.prompts->asked.size());
        if (c.answer >= 0)
            f.shell.prompts->answers = {c.answer};
        NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(c.request),
                                                                  f.pane, c.info);
        // The exporter may be reached only after the post has returned, so the event loop runs
        // until the count rises, for at most 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec.count() == before + 1; }, 20000)) << c.request;
        EXPECT_EQ(int(f.shell.prompts->asked.size()) - asked, c.answer >= 0 ? 1 : 0) << c.request;
        // Held while the references into the list's last entry are in use, since an append could
        // move it. It is released at the end of the round, before count() locks again.
        QMutexLocker locker(&rec.lock);
        const auto &[kind, request] = rec.requests.last();
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(request.value(QStringLiteral("topic")).toString(), kExportTopic);
        EXPECT_EQ(request.value(QStringLiteral("config")).toMap(), c.config) << c.request;
        EXPECT_EQ(request.value(QStringLiteral("exportLinks")), c.links) << c.request;
    }
}

TEST(ExportRequests, MissingExportersAndOtherWindowsExportNothing)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kExportDoc, kExportTopic));
    // Lives through all the steps below, so its size is a running total: 1 after the missing
    // exporter, still 1 after the other window's request and the empty notebook, 2 at the end.
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    // No exporter: said, nothing asked.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OmniOutlinerExport"), f.pane, {{QStringLiteral("topic"), kExportTopic}});
    ASSERT_EQ(hud.infos.size(), 1);
    EXPECT_TRUE(hud.infos.last().value(QStringLiteral("message")).toString().contains(
        QStringLiteral("not available")));
    EXPECT_TRUE(f.shell.prompts->asked.isEmpty());
    // A PDF request of another window is ignored.
    QWidget elsewhere;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ExportPdf"), &elsewhere, {{QStringLiteral("renderMode"), 0}});
    // Nothing happening cannot be waited for as a condition, so a fixed pause gives a late
    // reaction time to show up.
    QTest::qWait(300);
    EXPECT_TRUE(f.shell.prompts->asked.isEmpty());
    EXPECT_EQ(hud.infos.size(), 1);
    // Its own request for a notebook without notes: the warning, no export.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ExportPdf"), f.pane, {{QStringLiteral("renderMode"), 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.shell.prompts->asked.isEmpty(); }, 20000));
    EXPECT_EQ(f.shell.prompts->asked.first(), QStringLiteral("The notebook has no notes to export."));
    // With notes and no PDF renderer: said.
    addExportNote(f, QStringLiteral("N1"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ExportPdf"), f.pane, {{QStringLiteral("renderMode"), 4}});
    ASSERT_EQ(hud.infos.size(), 2);
    EXPECT_TRUE(hud.infos.last().value(QStringLiteral("message")).toString().contains(
        QStringLiteral("not available")));
}

// Without an exporter of their own the flashcard package and the rich-text folder go to the
// notebook pane, which chooses the notes and says when there are none; nothing reports the
// exporter missing.
TEST(ExportRequests, FlashcardsAndRichTextStartInTheNotebookPane)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kExportDoc, kExportTopic));
    ASSERT_TRUE(f.board->fSearchViewController());
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    for (const char *request : {"DevonThinkExport", "AnkiExport"}) {
        const qsizetype asked = f.shell.prompts->asked.size();
        // The flashcard request goes straight to outlineExport, the other through its
        // notification. Both must end in the same prompt.
        if (qstrcmp(request, "AnkiExport") == 0)
            f.pane->outlineExport(QStringLiteral("Anki"), {{QStringLiteral("config"), QVariantMap{}}});
        else
            NotificationCenter::defaultCenter()->postNotificationName(
                QString::fromLatin1(request), f.pane,
                {{QStringLiteral("topic"), kExportTopic}, {QStringLiteral("config"), QVariantMap{}}});
        ASSERT_EQ(f.shell.prompts->asked.size(), asked + 1) << request;
        // Said as an export, not as a review without cards.
        EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("The notebook has no notes to export.")) << request;
    }
    EXPECT_TRUE(hud.infos.isEmpty());
}

// The flashcard row shows the window's one options panel as a dialog over the board; its
// Export closes it and starts the notebook pane's export with the menu's configuration, its
// Cancel only closes it.
TEST(ExportRequests, FlashcardOptionsShowOverTheBoardAndHandTheirChoiceOn)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kExportDoc, kExportTopic));
    AnkiOptionsPanel *panel = f.pane->exportAnkiController();
    ASSERT_NE(panel, nullptr);
    NavigationBar *bar = panel->navigation()->navigationBar();

    // The entries of config become the panel's userInfo, which is checked before Cancel closes the
    // dialog.
    f.pane->exportAnkiPre({{QStringLiteral("config"), QVariantMap{{QStringLiteral("onlyFocus"), true}}}});
    ASSERT_TRUE(f.pane->hasPopover());
    EXPECT_EQ(panel->controller()->userInfo().value(QStringLiteral("onlyFocus")), true);
    ASSERT_EQ(bar->leftButtons().size(), 1);
    bar->leftButtons().first()->click();
    EXPECT_FALSE(f.pane->hasPopover());

    const qsizetype asked = f.shell.prompts->asked.size();
    // The panel is reused, so a request without a config must clear the onlyFocus left by the
    // first one, or the next export would be limited to the focus.
    f.pane->exportAnkiPre({});
    ASSERT_TRUE(f.pane->hasPopover());
    EXPECT_EQ(f.pane->exportAnkiController(), panel);
    EXPECT_TRUE(panel->controller()->userInfo().isEmpty());
    ASSERT_EQ(bar->rightButtons().size(), 1);
    // Qt ignores click() on a disabled button, so this separates a disabled Export from one that
    // does nothing.
    ASSERT_TRUE(bar->rightButtons().first()->isEnabled());
    bar->rightButtons().first()->click();
    EXPECT_FALSE(f.pane->hasPopover());
    // The notebook has no notes: the notebook pane's export says so.
    ASSERT_EQ(f.shell.prompts->asked.size(), asked + 1);
    EXPECT_EQ(f.shell.prompts->asked.last(), QStringLiteral("The notebook has no notes to export."));
}

// "Export as PDF…" shows the window's one PDF options panel over the board; its Export asks for
// the export of the whole notebook or of the focused branch, as the request said, its Cancel
// only closes it. The pane's own menu row shows the same panel.
TEST(ExportRequests, PdfOptionsShowOverTheBoardAndExportWhatTheyWereAskedFor)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kExportDoc, kExportTopic));
    // With a note present, the Export presses below do not run into the empty notebook warning.
    addExportNote(f, QStringLiteral("N1"));
    NotificationRecorder pdf(QStringLiteral("ExportPdf"));

    f.pane->exportPdfPre({{QStringLiteral("config"), QVariantMap{{QStringLiteral("onlyFocus"), true}}}});
    ASSERT_TRUE(f.pane->hasPopover());
    ExportPDFViewController *panel = f.pane->exportPDFController();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->focusOnly());
    EXPECT_NE(panel->exportAllbookSwitch(), nullptr);
    NavigationBar *bar = f.pane->exportPdfNavigation()->navigationBar();
    ASSERT_EQ(bar->rightButtons().size(), 1);
    bar->rightButtons().first()->click();
    ASSERT_EQ(pdf.infos.size(), 1);
    // The focus choice travels as the render mode: onlyFocus true sets focusOnly, and Export then
    // posts 4. The whole notebook posts 0, as the last press shows.
    EXPECT_EQ(pdf.infos.first().value(QStringLiteral("renderMode")).toInt(), 4);
    EXPECT_FALSE(f.pane->hasPopover());

    f.pane->exportPdfPre({});
    ASSERT_TRUE(f.pane->hasPopover());
    EXPECT_EQ(f.pane->exportPDFController(), panel);
    // The same panel again, so the earlier focus must have been reset by the empty request.
    EXPECT_FALSE(panel->focusOnly());
    ASSERT_EQ(bar->leftButtons().size(), 1);
    bar->leftButtons().first()->click();
    EXPECT_FALSE(f.pane->hasPopover());
    EXPECT_EQ(pdf.infos.size(), 1);

    // Choosing the row only opens the panel. The count stays at 1 until Export is pressed.
    f.pane->exportMenuChose(QStringLiteral("pdf"));
    EXPECT_TRUE(f.pane->hasPopover());
    EXPECT_EQ(pdf.infos.size(), 1);
    bar->rightButtons().first()->click();
    ASSERT_EQ(pdf.infos.size(), 2);
    EXPECT_EQ(pdf.infos.last().value(QStringLiteral("renderMode")).toInt(), 0);
}
