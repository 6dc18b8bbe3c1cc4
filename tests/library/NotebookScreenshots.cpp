// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebooks pane in the states that matter, for a person to look at (not a test):
//   library_notebook_screenshots <folder> [theme]
// The grid and the list, decks with count badges and due squares, editing, the title editor,
// the more menu and the chooser sheet.
#include "../app/ShellFixture.h"
#include "IdleShelfHost.h"

#include <app/QlPanes.h>
#include <app/ShellServices.h>
#include <board/DocumentPaneParts.h>
#include <db/QlModelTool.h>
#include <library/QlTopicCollectionViewCell.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>

namespace {

// Draws the notebooks pane in a series of states and saves each as a PNG in the folder given on
// the command line. It fills a store with ten notebooks, answers the cloud-sharing questions
// itself, and posts ready-made pictures where render jobs would deliver them. The pane is then
// switched between grid, list, decks, editing, rename and menu, and a second pane serves as the
// chooser. Events are pumped for a fixed time before a grab, so that layout and timers can catch
// up. Pictures are posted after a load, since they are addressed by the list that load produced.
void settle(int ms = 400)
{
    QDeadlineTimer t(ms);
    while (!t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// n varies the number of branches between three and five. For n = 4 there are four, ending at x =
// 30, 100, 170 and 240, alternately low (y = 200) and high (y = 40).
QImage picture(int n)
{
    // A small map-like picture so that a cell shows something.
    QImage img(280, 240, QImage::Format_ARGB32);
    img.fill(QColor(250, 248, 240));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 120, 200), 3));
    p.drawRoundedRect(100, 100, 80, 36, 8, 8);
    for (int i = 0; i < 3 + n % 3; ++i) {
        const QPoint end(30 + i * 70, i % 2 ? 40 : 200);
        p.drawLine(QPoint(140, 118), end);
        p.drawRoundedRect(QRect(end - QPoint(25, 12), QSize(50, 24)), 6, 6);
    }
    return img;
}

void shot(QWidget *w, const QString &folder, const QString &name)
{
    settle();
    w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, which picks its platform plugin then. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/notebook-shots");
    QDir().mkpath(out);
    ShellFixture shell;
    if (!shell.launch(false))
        return 1;
    if (argc > 2)
        shell.app->setCurrentTheme(QString::fromLocal8Bit(argv[2]));
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *c = tool->managedObjectContext();
    const char *titles[] = {"Cell biology", "Organic chemistry", "Linear algebra", "A very long notebook title that "
                            "does not fit on two lines of a card", "History <b>of</b> Rome", "Spanish verbs",
                            "Thermodynamics", "Poetry", "Statistics", "Anatomy"};
    for (int i = 0; i < 10; ++i) {
        auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
        t->setTopicid(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        t->setTitle(QString::fromUtf8(titles[i]));
        // Spreads the notebooks over three document digests, of the letters a, b and c.
        t->setLocalbookmd5(QString(64, QLatin1Char('a' + i % 3)));
        // Each notebook was visited a day before the previous one, so sorting by recent visit
        // keeps the order of the titles.
        t->setLastvisit(shell.clock.addDays(-i));
        if (i >= 7)
            t->setOptionsJson(QStringLiteral("{\"CV3_FlashcardsDeck009\": true}"));
        // Gives varied badge numbers: 7 notes for i = 1, 14 for i = 2, 5 for i = 4 and 17 for i =
        // 9. For i = 0 there are none.
        for (int n = 0; n < (i * 7) % 23; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
            note->setNoteid(QStringLiteral("n%1-%2").arg(i).arg(n));
            note->setTopicid(t->topicid());
            note->setNotetitle(QStringLiteral("Note %1").arg(n));
            note->setValueForKey(QStringLiteral("zindex"), 0);
            // The last three notebooks are decks, and their notes have to be cards to match.
            if (i >= 7)
                note->setFlashcard(true);
        }
    }
    c->save();
    // Gives one deck a due card, so that its square differs from the others. Notebook 8 has 10
    // notes, so n8-0 exists.
    tool->studyNoteEase(QStringLiteral("n8-0"), -1);

    // Signed in to the cloud, with two notebooks shared.
    SyncServices::cloudSharing().signedIn = [] { return true; };
    // Answers at once, within the call, so the marks need no extra waiting.
    SyncServices::cloudSharing().isTopicShare = [](const QString &id, std::function<void(bool)> done) {
        done(id.endsWith(QLatin1String("00")) || id.endsWith(QLatin1String("02")));
    };
    IdleShelfHost host;
    QWidget window;
    window.resize(1000, 700);
    QlUITopicSelectController pane(&host);
    QList<std::function<void(const SerialJob &)>> jobs;
    // Jobs are stored and never run; the returned handle lets the pane treat the picture as under
    // way. The empty first runner leaves covers undrawn.
    pane.setJobRunners({}, [&jobs](std::function<void(const SerialJob &)> job) {
        jobs << job;
        return std::make_shared<SerialJob>();
    });
    pane.view()->setParent(&window);
    pane.view()->setGeometry(window.rect());
    window.show();
    pane.loadTopics(QString());
    settle();
    // The pictures arrive as the renders would deliver them.
    auto deliver = [&] {
        int n = 0;
        for (const QVariantMap &e : pane.topicInfoList())
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("SaveMindMapThumbnail"), nullptr,
                {{QStringLiteral("tokenId"), QStringLiteral("NotebookThumbnail")},
                 {QStringLiteral("topicid"), e.value(QStringLiteral("topicid"))},
                 {QStringLiteral("tokenObject"), QVariant::fromValue<QObject *>(&pane)},
                 {QStringLiteral("image"), picture(n++)}});
    };
    deliver();
    shot(&window, out, QStringLiteral("01-grid"));

    pane.toggleList();
    shot(&window, out, QStringLiteral("02-list"));
    pane.toggleList();

    pane.setExerciseMode(true);
    // The mode decides what a load lists, so the pane is loaded again after each switch, and the
    // pictures are posted for the new list.
    pane.loadTopics(QString());
    settle();
    deliver();
    shot(&window, out, QStringLiteral("03-decks-due-squares"));
    pane.setExerciseMode(false);
    pane.loadTopics(QString());
    settle();
    deliver();

    pane.edit();
    pane.didSelectItem(0);
    pane.didSelectItem(2);
    shot(&window, out, QStringLiteral("04-editing"));
    // edit is a toggle; this second call leaves editing, during which cells hide their more
    // button.
    pane.edit();

    // value(1) gives an empty map when fewer than two notebooks are listed; no cell is then
    // expected and the rename and menu pictures are skipped.
    if (QlTopicCollectionViewCell *cell = pane.visibleCellOf(pane.topicInfoList().value(1).value(QStringLiteral("topicid")).toString())) {
        cell->renameNotebookTitle();
        shot(&window, out, QStringLiteral("05-title-editor"));
        if (auto *editor = window.findChild<NotebookTitleEditView2 *>())
            editor->finish();
        settle();
        // Looked up again, because events have run since and the earlier cell may show another
        // notebook by now.
        cell = pane.visibleCellOf(pane.topicInfoList().value(1).value(QStringLiteral("topicid")).toString());
        cell->more();
        settle();
        QImage screen = window.grab().toImage();
        // The popover is a window of its own: draw it where it stands.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top == &window || !top->isVisible())
                continue;
            QPainter p(&screen);
            // The difference of the two global origins places the popover inside the picture: one
            // at (300, 200) over a window at (100, 50) is drawn at (200, 150).
            p.drawImage(top->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), top->grab().toImage());
        }
        screen.save(QDir(out).filePath(QStringLiteral("06-more-menu.png")));
        pane.removePopover();
    }

    // The chooser sheet: notes of the first notebook copied into another.
    QWidget sheet;
    sheet.resize(368, 474);
    QlUITopicSelectController chooser(&host);
    // With both runners empty, the chooser draws neither covers nor map pictures.
    chooser.setJobRunners({}, {});
    chooser.view()->setParent(&sheet);
    chooser.view()->setGeometry(sheet.rect());
    sheet.show();
    NotebookSelectRequest r;
    r.topicid = QStringLiteral("00000000-0000-4000-8000-000000000000");
    r.noteids = {QStringLiteral("n1-0")};
    // The request turns the pane into a chooser and has to be set before the load that lists its
    // rows.
    chooser.configure(r);
    chooser.loadTopics();
    shot(&sheet, out, QStringLiteral("07-chooser"));
    std::printf("screenshots in %s\n", qPrintable(out));
    return 0;
}
