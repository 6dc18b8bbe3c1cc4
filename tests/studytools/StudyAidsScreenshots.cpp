// SPDX-License-Identifier: AGPL-3.0-or-later
// Review reminders, research and text links in the states that matter, for a person to look at
// (not a test):
//   studytools_aids_screenshots <folder>
// The due badge in review, the research menu, a hot-word view over the board.
#include "../board/BoardFixture.h"

#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/OutlineHost.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ViewController.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/ui/Button.h>
#include <studytools/MenuHooks.h>
#include <studytools/ResearchHooks.h>
#include <studytools/StudyCommands.h>
#include <studytools/TextLinks.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

namespace {

// Waits by running the event loop, since timers, posted layout and repaints are delivered as
// events and a plain sleep would hold them all back. The wait is wall-clock time, not a condition:
// it lasts at least ms even when the board is idle sooner, and the 20 only caps a single pass.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Renders the widget and its children, so a picture holds just what lies inside w; a separate
// top-level window would not appear in it. A picture of the same name is overwritten.
void save(QWidget *w, const QString &folder, const QString &name)
{
    w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The board's view is the sender, which ties the notification to this board.
void post(QlUIZizidozevuController &b, const char *name, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(name), b.view(), info);
}

// An outline of the board's window, as the notebook pane hosts one: its rows mark the hot words
// of the board's dictionary.
class RowHost final : public ViewController, public OutlineHost
{
public:
    // The same number main gives the board before the rows are loaded.
    int studyMode() const override { return 2; }
    QString notebookPaneTopic() const override { return QStringLiteral("LINKS"); }
};

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment wins, so the run can also be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // Saving an image does not create directories, so the folder and its missing parents are made
    // first; an existing one is left alone.
    QDir().mkpath(folder);
    installStudyCommands();
    installTextLinkHosts();

    // Declared after app and so destroyed before it: widgets must not outlive the QApplication.
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1200, 800);
    store::Context *main = f.shell.app->managedObjectContext();
    f.addTopic(QStringLiteral("DECK"), QStringLiteral("Deck"), false);
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("N%1").arg(i);
        f.addNote(id, QStringLiteral("DECK"));
        store::Record *r = main->insertNewObject(QStringLiteral("Activity"));
        r->setValueForKey(QStringLiteral("action"), QStringLiteral("SpacedRepetition"));
        r->setValueForKey(QStringLiteral("noteid"), id);
        r->setValueForKey(QStringLiteral("topicid"), QStringLiteral("DECK"));
        // Times step back one minute per note: N0 is stamped now, N11 660 seconds ago.
        r->setValueForKey(QStringLiteral("time"), QDateTime::currentDateTime().addSecs(-60 * i));
        r->setValueForKey(QStringLiteral("info"), QStringLiteral("{\"ivl\": 1}"));
    }
    main->save();
    board.fSearchViewController()->setCurrTopic(QStringLiteral("DECK"));
    // Modes are plain numbers; by the pictures taken in them, 1 is note-taking, 2 organize and 3
    // review. Focus and layout are then run by hand, and the settle that follows lets the events
    // they leave behind finish.
    board.setStudyMode(3);
    board.updateFocus();
    board.viewWillLayoutSubviews();
    // Posted once the records are saved and DECK is the current topic, so the recount can find
    // both.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RecalcDueCount"), nullptr);
    settle(400);
    save(board.view(), folder, "due_badge_board");
    // Without the button there is no bar to grab, and this one picture is skipped.
    if (QWidget *bar = board.flashcardsBtn ? board.flashcardsBtn->parentWidget() : nullptr)
        save(bar, folder, "due_badge_bar");

    board.setStudyMode(1);
    board.updateFocus();
    board.viewWillLayoutSubviews();
    settle(300);
    // A fixed language keeps the research menu from depending on the machine's own locale. It has
    // to be set before the command below opens the menu.
    researchhooks::setEnvironment({[] {
                                       research::Region r;
                                       r.preferredLanguage = QStringLiteral("zh-Hans-CN");
                                       return r;
                                   },
                                   {}});
    board.runCommandIfAvailable(QStringLiteral("research:"), nullptr);
    settle(500);
    save(f.window, folder, "research_menu");
    board.dismissPopover();
    settle(300);

    post(board, "OpenHotword", {{"string", "Mitochondrion"}, {"hotWord", 3}, {"pos", QPointF(500, 300)}});
    settle(500);
    save(f.window, folder, "hotword_title");
    // Posted without dismissing the first view, so this word arrives while the other is still
    // open, and with a different point: (700, 500) after (500, 300). The picture shows where the
    // second one ends up.
    post(board, "OpenHotword", {{"string", "#biology"}, {"hotWord", 1}, {"pos", QPointF(700, 500)}});
    settle(500);
    save(f.window, folder, "hotword_hashtag_same_place");
    board.dismissPopover();
    settle(300);

    // The three menus.
    board.setStudyMode(2);
    board.updateFocus();
    board.viewWillLayoutSubviews();
    settle(300);
    board.runCommandIfAvailable(QStringLiteral("more:"), board.sortBtn);
    settle(500);
    save(f.window, folder, "menu_more_organize");
    board.dismissPopover();
    board.setStudyMode(1);
    board.updateFocus();
    board.viewWillLayoutSubviews();
    f.pane->pdf = true;
    settle(300);
    board.runCommandIfAvailable(QStringLiteral("bookmore:"), board.notetakeMoreBtn);
    settle(500);
    save(f.window, folder, "menu_document_notetaking");
    board.dismissPopover();
    board.runCommandIfAvailable(QStringLiteral("more:"), board.moreBtn);
    settle(500);
    save(f.window, folder, "menu_more_notetaking");
    board.dismissPopover();
    // The review menu needs the card editor of the side notes, which this board has not: its
    // state says it is open.
    menuhooks::stateAdjust() = [](QlUIZizidozevuController &, boardmenus::MenuState &s) {
        s.noteEditorOpen = true;
    };
    board.setStudyMode(3);
    board.updateFocus();
    board.viewWillLayoutSubviews();
    settle(300);
    board.runCommandIfAvailable(QStringLiteral("reviewmore:"), board.exerciseMoreBtn);
    settle(500);
    save(f.window, folder, "menu_review");
    board.dismissPopover();
    // The hook is not part of the board and would go on adjusting later menu states, so it is
    // emptied once the picture is taken.
    menuhooks::stateAdjust() = {};

    // The excerpt settings panel, anchored and as a sheet, and the guide, over an open PDF (its
    // excerpt tools show the add-to-map button).
    f.pane->pdf = true;
    f.pane->kind = BoardDocumentPane::DocumentKind::Pdf;
    board.setStudyMode(1);
    board.updateFocus();
    board.viewWillLayoutSubviews();
    settle(300);
    board.runCommandIfAvailable(QStringLiteral("excerptSetting:"), board.addtomapBtn);
    settle(500);
    save(f.window, folder, "excerpt_settings_popover");
    board.dismissPopover();
    settle(300);
    // The same command as above, but with no button to anchor to, which brings up the sheet
    // instead of the popover.
    board.runCommandIfAvailable(QStringLiteral("excerptSetting:"), nullptr);
    settle(500);
    save(f.window, folder, "excerpt_settings_sheet");
    // The sheet closes with its own button.
    for (QAction *close : board.findChildren<QAction *>(QStringLiteral("close")))
        close->trigger();
    settle(300);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowExcerptSettingGuide"),
                                                              board.view());
    settle(1500);
    save(f.window, folder, "excerpt_settings_guide");

    // Title links in outline rows: the notebook's own titles, in the theme's link colours.
    QlTopic *links = f.addTopic(QStringLiteral("LINKS"), QStringLiteral("Biology"), false);
    links->setOptions({{QStringLiteral("enableTextLinks"), true}});
    // These ids must match the rows added below, which do not exist yet at this point.
    links->setMindlinks(QStringLiteral("L1|L2|L3"));
    // The texts use each other's titles in other forms: "cell" is in all three in lower case, and
    // L3 also names the mitochondrion, so its row can show links to two other notes.
    const struct
    {
        const char *id;
        const char *title;
        const char *text;
    } rows[] = {{"L1", "Mitochondrion", "The mitochondrion makes most of the cell's supply of ATP."},
                {"L2", "Cell", "Every cell has a membrane; plant cells also have a cell wall."},
                {"L3", "Ribosome", "Ribosomes read messenger RNA inside the cell and near the mitochondrion."}};
    for (const auto &r : rows)
        f.addNote(QString::fromLatin1(r.id), QStringLiteral("LINKS"),
                  {{QStringLiteral("notetitle"), QString::fromLatin1(r.title)},
                   {QStringLiteral("highlight_text"), QString::fromLatin1(r.text)},
                   {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation12")},
                   {QStringLiteral("zindex"), 0}});
    main->save();
    board.setStudyMode(2);
    board.fSearchViewController()->setCurrTopic(QStringLiteral("LINKS"));
    board.refreshTextLinks(QStringLiteral("LINKS"));
    // The title index may fill only after events have run. This polls every 100 ms, stops at the
    // first title and gives up after 50 rounds, about 5 seconds; the picture is then taken anyway.
    for (int i = 0; i < 50 && board.titleIndexMap().isEmpty(); ++i)
        settle(100);
    RowHost host;
    host.view()->setParent(f.library);
    host.view()->setGeometry(20, 80, 620, 420);
    host.view()->show();
    host.view()->raise();
    // A stack object with a Qt parent: it must be declared after host, so that it is destroyed
    // first and leaves its parent before that view can delete it as a child.
    DigestTableView list(host.view());
    list.setHost(&host);
    list.resize(620, 420);
    list.show();
    // Set before loadBookNotes, which is given no topic of its own.
    list.currTopic = QStringLiteral("LINKS");
    list.loadBookNotes();
    list.setFoldScale(1.5); // rows open, so their excerpts show
    settle(800);
    save(&list, folder, "hotwords_in_rows");
    return 0;
}
