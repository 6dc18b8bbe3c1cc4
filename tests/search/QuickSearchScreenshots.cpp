// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes search pane for a person to look at (not a test):
//   quick_search_screenshots <folder>
// Empty field, results, no results, edit mode, docked beside the document, all notebooks.
#include "../app/ShellFixture.h"

#include <search/NoteQuickSearchController.h>

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/OutlineHost.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <widgets/FlatSegmentedControl.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

namespace {

// Spins the event loop for at least 700 ms, so that timers, queued calls and repaints can run
// before a picture is taken. The 20 caps one pass in milliseconds; the outer loop keeps going even
// when a pass finds nothing to do. The wait is by time only, so work that takes longer is not
// waited for.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 700)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Outlines : public OutlineHost
{
public:
    int studyMode() const override { return mode; }
    QString notebookPaneTopic() const override { return QStringLiteral("T"); }
    // The one copy of the mode: Host::studyMode() reads this field too, so the pane and its
    // outline host get the same answer.
    int mode = 2;
};

// Holds its Outlines by value, so the pointer from outlineHost() is good only while the Host
// lives.
class Host : public QuickSearchHost
{
public:
    int studyMode() const override { return outlines.mode; }
    QString currentTopic() const override { return QStringLiteral("T"); }
    OutlineHost *outlineHost() override { return &outlines; }
    Outlines outlines;
};

// Inserts one note into the context; nothing is saved here, main() saves once after the last note.
// The topicid must match the topic made in main() and the "T" that both hosts report.
void add(store::Context *ctx, const QString &id, const QString &title, const QString &text)
{
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    note->setValueForKey(QStringLiteral("noteid"), id);
    note->setValueForKey(QStringLiteral("topicid"), QStringLiteral("T"));
    note->setValueForKey(QStringLiteral("notetitle"), title);
    note->setValueForKey(QStringLiteral("highlight_text"), text);
    note->setValueForKey(QStringLiteral("highlight_style"), QStringLiteral("quills-annotation12"));
    note->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc());
    note->setValueForKey(QStringLiteral("highlight_date"), QDateTime::currentDateTimeUtc());
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is built, since Qt picks its platform plugin there. It
    // replaces a value already set in the environment, and lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(folder);
    ShellFixture shell;
    shell.launch(false);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    topic->setTopicid(QStringLiteral("T"));
    topic->setTitle(QStringLiteral("Biology"));
    topic->setValueForKey(QStringLiteral("localbookmd5"), QStringLiteral("B"));
    // Names the four notes added below by their ids, joined with a bar; a new note needs its id
    // here as well as its add() call.
    topic->setMindlinks(QStringLiteral("N1|N2|N3|N4"));
    add(ctx, QStringLiteral("N1"), QStringLiteral("Cell energy"),
        QStringLiteral("The mitochondrion makes most of the cell's supply of ATP."));
    add(ctx, QStringLiteral("N2"), QStringLiteral("Ribosomes"),
        QStringLiteral("Ribosomes make proteins from messenger RNA."));
    add(ctx, QStringLiteral("N3"), QStringLiteral("Membranes"),
        QStringLiteral("A lipid bilayer keeps the cell apart from its surroundings."));
    add(ctx, QStringLiteral("N4"), QStringLiteral("Mitosis"),
        QStringLiteral("One cell divides into two with the same chromosomes."));
    ctx->save();

    // One picture: the file name, the search text, the switches to set on the pane and the size of
    // its view.
    struct Scene
    {
        const char *file;
        const char *text;
        bool margin, edit, allMaps;
        int width, height;
    };
    // The texts are chosen against the four notes: "mito" occurs in N1 (mitochondrion) and N4
    // (Mitosis), "cell" in N1, N3 and N4, and "zzzz" in none.
    const Scene scenes[] = {
        {"pane-empty.png", "", false, false, false, 380, 520},
        {"pane-results.png", "mito", false, false, false, 380, 520},
        {"pane-no-results.png", "zzzz", false, false, false, 380, 520},
        {"pane-edit.png", "", false, true, false, 380, 520},
        {"pane-docked.png", "cell", true, true, false, 300, 520},
        {"pane-all-maps.png", "cell", false, false, true, 380, 520},
    };
    for (const Scene &s : scenes) {
        // A new host and pane for each scene, so no mode or text carries over. The host is
        // declared first because the pane keeps using it and is destroyed before it.
        Host host;
        NoteQuickSearchController pane(&host);
        if (s.allMaps) {
            pane.setPopoverSearch(true);
        }
        pane.setMarginMode(s.margin);
        QWidget *view = pane.view();
        view->resize(s.width, s.height);
        view->show();
        if (s.allMaps) {
            pane.segControl()->setSelectedSegmentIndex(1);
            pane.researchSegControl()->setSelectedSegmentIndex(1);
            // Called by hand once both segments stand at 1, so the switch sees the final pair.
            pane.switchMode(nullptr);
            // The many-notebook list loads on a worker; here it loads at once.
            pane.tableView()->disableAsyncLoad = true;
        }
        if (s.edit)
            pane.edit(nullptr);
        pane.changeText(QString::fromLatin1(s.text));
        settle();
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(s.file);
        view->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    }

    // The contents menu over the pane, in a window of its own so the popover shows.
    {
        Host host;
        NoteQuickSearchController pane(&host);
        QWidget window;
        // Leaves a 20 pixel border round the view: 20 + 380 + 20 = 420 across and 20 + 520 + 20 =
        // 560 down.
        window.resize(420, 560);
        pane.view()->setParent(&window);
        pane.view()->setGeometry(20, 20, 380, 520);
        window.show();
        pane.edit(nullptr);
        settle();
        pane.organize();
        settle();
        const QString path = folder + QStringLiteral("/pane-contents-menu.png");
        // Grabs the window rather than the view, as a grab draws only the widget and its children.
        window.grab().save(path);
        std::printf("%s\n", qPrintable(path));
    }
    // A note opened from the all-notebooks search docks its map under the outline.
    {
        Host host;
        NoteQuickSearchController pane(&host);
        pane.setPopoverSearch(true);
        QWidget *view = pane.view();
        // 100 pixels taller than the other panes, which gives the docked map room.
        view->resize(380, 620);
        view->show();
        pane.segControl()->setSelectedSegmentIndex(1);
        pane.researchSegControl()->setSelectedSegmentIndex(1);
        pane.switchMode(nullptr);
        pane.tableView()->disableAsyncLoad = true;
        pane.changeText(QStringLiteral("cell"));
        settle();
        // Posts the notification directly instead of clicking a row, with the table as its sender.
        // N1 is one of the notes that contain "cell"; the wait before lets the results arrive, the
        // one after lets the map appear.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("OpenNoteMindMap"), pane.tableView(),
            {{QStringLiteral("note"), QVariant::fromValue(tool->getNoteFromId(QStringLiteral("N1")))}});
        settle();
        const QString path = folder + QStringLiteral("/pane-docked-map.png");
        view->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
