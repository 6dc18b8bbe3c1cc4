// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook pane's flashcard and rich-text exports run on the reading window's document-pane
// queue, after the pane's other jobs; with no window holding a document pane, on a queue of
// their own.
#include "../app/ShellFixture.h"

#include <board/QlUIDetailViewController.h>
#include <export/ExportOperation.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>
#include <studytools/StudyTools.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

const QString kExportQueueTopic = QStringLiteral("EXPORTQUEUETOPIC");

// Stands in for both exporters: counts the runs that reached the format step.
class CountingExport final : public ExportOperation
{
public:
    CountingExport(const QVariantMap &request, std::atomic<int> *runs)
        : ExportOperation(request.value(QStringLiteral("topic")).toString(), {}), m_runs(runs)
    {
    }

protected:
    Result<QString> writeFormat(QlTopic &, const QString &) override
    {
        ++*m_runs;
        return Error(QStringLiteral("stopped by the test"));
    }
    QString fileType() const override { return QStringLiteral("apkg"); }

private:
    std::atomic<int> *m_runs;
};

bool waitForExportRuns(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

struct ExportQueueShell
{
    explicit ExportQueueShell(bool withWindow)
    {
        // Before launching: the window's delegate then makes a real document pane.
        installDocumentPaneMakers();
        EXPECT_TRUE(shell.launch(withWindow));
        static const bool installed = [] {
            installStudyTools();
            return true;
        }();
        Q_UNUSED(installed);
        for (const char *kind : {"Anki", "DEVONthink"})
            ExportOperations::add(QString::fromLatin1(kind), [this](const QVariantMap &request) {
                return std::make_shared<CountingExport>(request, &runs);
            });
        store::Context *main = shell.app->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(kExportQueueTopic);
        topic->setTitle(QStringLiteral("Queue"));
        note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), QStringLiteral("EXPORTQUEUENOTE"));
        note->setPrimitiveValue(QStringLiteral("topicid"), kExportQueueTopic);
        EXPECT_TRUE(main->save().ok());
    }
    ~ExportQueueShell()
    {
        // The pane's queue ends with its window: let the runs finish first.
        waitForExportRuns([this] { return runs.load() == started; });
        shell.end();
    }

    bool start(bool flashcards)
    {
        NotebookPaneServices *services = NotebookPaneServices::shared();
        const bool ok = flashcards ? services->exportFlashcardPackage({note}, QStringLiteral("Queue"), {}, {})
                                   : services->exportRichTextFolder({note}, QStringLiteral("Queue"));
        started += ok ? 1 : 0;
        return ok;
    }

    ShellFixture shell;
    QlBookNote *note = nullptr;
    std::atomic<int> runs{0};
    int started = 0;
};

} // namespace

TEST(NotebookExportQueue, BothExportsWaitForTheReadingWindowsDocumentPaneQueue)
{
    ExportQueueShell f(false);
    f.shell.app->openNewWindow();
    auto *pane = dynamic_cast<QlUIDetailViewController *>(f.shell.app->readerViewController(nullptr));
    ASSERT_NE(pane, nullptr);
    for (const bool flashcards : {true, false}) {
        const int before = f.runs.load();
        // A job of the pane holds its queue: the export waits behind it.
        pane->queue().suspend();
        ASSERT_TRUE(f.start(flashcards)) << flashcards;
        QThread::msleep(150);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.runs.load(), before) << "ran beside the pane's queue; flashcards " << flashcards;
        pane->queue().resume();
        EXPECT_TRUE(waitForExportRuns([&] { return f.runs.load() == before + 1; })) << flashcards;
    }
}

TEST(NotebookExportQueue, WithoutADocumentPaneBothExportsRunOnTheirOwnQueue)
{
    ExportQueueShell f(false);
    ASSERT_EQ(dynamic_cast<QlUIDetailViewController *>(f.shell.app->readerViewController(nullptr)), nullptr);
    ASSERT_TRUE(f.start(true));
    ASSERT_TRUE(f.start(false));
    EXPECT_TRUE(waitForExportRuns([&] { return f.runs.load() == 2; }));
}
