// SPDX-License-Identifier: AGPL-3.0-or-later
// Review reminders and the command table.
//
// ReminderSchedule: the reminder schedule over 10,000 due cards in 50 decks, beside fetching the
// same review records and reading their fields. Goal: at most 1.5 times the fetch.
// CommandValidation: validating every name of the board's command table as a menu opening does,
// beside reading the same board flags and user defaults directly. Goal: at most 2.
//
// BENCH_STUDYTOOLS_SCALE (a divisor, default 1) makes the card set smaller for Debug runs.
#include "../../tests/app/ShellFixture.h"

#include <studytools/KeyCommands.h>
#include <studytools/ReviewSchedule.h>
#include <studytools/StudyCommands.h>

#include <app/QlWindow.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QApplication>
#include <QTimeZone>

#include <BenchApplication.h>

#include <benchmark/benchmark.h>

namespace {

int scale()
{
    const int s = qEnvironmentVariableIntValue("BENCH_STUDYTOOLS_SCALE");
    return s > 0 ? s : 1;
}
int cardCount() { return 10000 / scale(); }
constexpr int kDecks = 50;

// A launched shell over a store with the cards' notes and review records, and a board in a
// window (organizing, beside a document) with the study commands and their table installed.
struct Fixture
{
    Fixture()
    {
        benchApplication("bench_studyaids", false);
        shell.launch();
        store::Context *main = shell.app->managedObjectContext();
        const QDateTime now = QDateTime::currentDateTime();
        for (int d = 0; d < kDecks; ++d) {
            auto *deck = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
            deck->setTopicid(QStringLiteral("deck-%1").arg(d));
            deck->setTitle(QStringLiteral("Deck %1").arg(d));
            if (d % 10 == 0)
                deck->setOptions({{QStringLiteral("noReviewNotification"), true}});
        }
        for (int i = 0; i < cardCount(); ++i) {
            const QString noteid = QStringLiteral("card-%1").arg(i);
            const QString deck = QStringLiteral("deck-%1").arg(i % kDecks);
            store::Record *note = main->insertNewObject(QStringLiteral("BookNote"));
            note->setValueForKey(QStringLiteral("noteid"), noteid);
            note->setValueForKey(QStringLiteral("topicid"), deck);
            store::Record *r = main->insertNewObject(QStringLiteral("Activity"));
            r->setValueForKey(QStringLiteral("action"), QStringLiteral("SpacedRepetition"));
            r->setValueForKey(QStringLiteral("noteid"), noteid);
            r->setValueForKey(QStringLiteral("topicid"), deck);
            // Half within today's next hours, half over the coming weeks.
            const bool shortInterval = i % 2 == 0;
            r->setValueForKey(QStringLiteral("time"),
                              shortInterval ? now.addSecs(60 + (i % 600) * 7) : now.addDays(1 + i % 30));
            r->setValueForKey(QStringLiteral("info"),
                              shortInterval ? QStringLiteral("{\"ivl\": 0.2}") : QStringLiteral("{\"ivl\": 7}"));
            if (i % 1000 == 999) {
                main->save();
                main->reset();
            }
        }
        main->save();
        main->reset();

        installStudyCommands();
        installKeyCommands();
        window = new QlWindow;
        library = new QWidget;
        window->setCentralWidget(library);
        library->setFixedSize(1200, 800);
        board = std::make_unique<QlUIZizidozevuController>(nullptr);
        board->view()->setParent(library);
        board->view()->setGeometry(library->rect());
        window->show();
        board->setViewHidden(false);
        board->setStudyMode(2);
        board->setDisplayMode(1);
        board->fSearchViewController()->setCurrTopic(QStringLiteral("deck-1"));
    }

    ShellFixture shell;
    QlWindow *window = nullptr;
    QWidget *library = nullptr;
    std::unique_ptr<QlUIZizidozevuController> board;
};

Fixture &fixture()
{
    static Fixture *f = new Fixture;
    return *f;
}

void BM_ReminderSchedule_raw(benchmark::State &state)
{
    fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    qint64 n = 0;
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        n += reviewschedule::fetchRecords(*tool).size();
    }
    benchmark::DoNotOptimize(n);
}

void BM_ReminderSchedule_schedule(benchmark::State &state)
{
    fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const reviewschedule::ScheduleClock clock{QDateTime::currentDateTime(), QTimeZone::systemTimeZone(), {}};
    if (reviewschedule::build(*tool, clock).isEmpty()) {
        state.SkipWithError("no reminders");
        return;
    }
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        benchmark::DoNotOptimize(reviewschedule::build(*tool, clock));
    }
}

// What the table's conditions read, read directly: the board's modes and flags, the reader's
// flags, the defaults, and the notebook once.
void BM_CommandValidation_raw(benchmark::State &state)
{
    Fixture &f = fixture();
    QlUIZizidozevuController &b = *f.board;
    UserDefaults *d = f.shell.defaults.get();
    const QStringList names = keycommands::commandNames();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    qint64 n = 0;
    for (auto _ : state) {
        QlTopic *topic = tool->getTopicFromId(b.currTopic());
        n += topic ? 1 : 0;
        for (const QString &name : names) {
            n += b.studyMode() + b.displayMode() + b.isViewHidden() + b.documentPane()->hasPdf()
                 + b.documentPane()->highlightMode() + b.documentPane()->sideNotesReviewing()
                 + b.studyCommandAvailable(name) + b.syncWindowPos() + b.lockActiveNote()
                 + d->boolForKey(QStringLiteral("quillon_insertafterfocus")) + name.size();
        }
    }
    benchmark::DoNotOptimize(n);
}

void BM_CommandValidation_table(benchmark::State &state)
{
    Fixture &f = fixture();
    QlUIZizidozevuController &b = *f.board;
    const QStringList names = keycommands::commandNames();
    qint64 n = 0;
    for (auto _ : state) {
        // Each menu opening is a new pass: its notebook is looked up afresh.
        keycommands::endPass();
        for (const QString &name : names) {
            bool checked = false;
            n += b.canProcessKeyDown(name, 0, &checked) + checked;
        }
    }
    benchmark::DoNotOptimize(n);
}

} // namespace

BENCHMARK(BM_ReminderSchedule_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReminderSchedule_schedule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandValidation_raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandValidation_table)->Unit(benchmark::kMicrosecond);
