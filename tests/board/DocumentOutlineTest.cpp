// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook pane's outline of the open document while reading or taking notes: its rows
// in the document's order, each excerpt under the section of the document's own contents it
// falls in, with a real reader over a PDF that has contents.
#include "BoardFixture.h"
#include "FitzFixtures.h"

#include <TestWait.h>

#include <app/QlPanes.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/store/Context.h>
#include <pageview/PageViewHosts.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <QDir>
#include <QTreeView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const QString kDoc = QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0");
const QString kNotebook = QStringLiteral("CONTENTS");

// Three pages with contents: One (page 1, with One detail on page 1 too), Two (2), Three (3).
void writeBookWithContents(const QString &md5)
{
    const QString dir = QlModelTool::allPathNameForPathFile(QString());
    QDir().mkpath(dir);
    const QByteArray box = fixtures::stream("<< >>", "0 g 36 600 200 100 re f");
    fixtures::writePdf(
        dir, md5 + QStringLiteral(".pdf"),
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>", box,
         "<< /Type /Outlines /First 8 0 R /Last 10 0 R /Count 4 >>",
         "<< /Title (One) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /Fit] /First 11 0 R "
         "/Last 11 0 R /Count 1 >>",
         "<< /Title (Two) /Parent 7 0 R /Prev 8 0 R /Next 10 0 R /Dest [4 0 R /Fit] >>",
         "<< /Title (Three) /Parent 7 0 R /Prev 9 0 R /Dest [5 0 R /Fit] >>",
         "<< /Title (One detail) /Parent 8 0 R /Dest [3 0 R /Fit] >>"});
}

// Opens the notebook over the document in the window, the notebook beside the document.
void openBookWithContents(ShellFixture &shell, QlUIZizidozevuController &board,
                          QlUIDetailViewController &pane)
{
    writeBookWithContents(kDoc);
    store::Context *main = shell.app->managedObjectContext();
    auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
    book->setMd5(kDoc);
    book->setFile(kDoc + QStringLiteral(".pdf"));
    book->setCurrenttopicid(kNotebook);
    auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(kNotebook);
    topic->setTitle(QStringLiteral("Contents"));
    topic->setLocalbookmd5(kDoc);
    ASSERT_TRUE(main->save().ok());
    board.loadTopic(kNotebook, kDoc);
    board.setViewHidden(false);
    board.setDisplayMode(1); // the notebook beside the document
    ASSERT_TRUE(pane.goToItem(kDoc, kNotebook, QString()));
    BookViewController *reader = pane.fBookViewController();
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->tocAll().size(), 4);
}

// Makes the contents' notes and four excerpts, and reads the notebook pane's outline while
// taking notes.
void readSectionsInTheOutline(ShellFixture &shell, QlUIZizidozevuController &board,
                              QlUIDetailViewController &pane)
{
    openBookWithContents(shell, board, pane);
    if (testing::Test::HasFatalFailure())
        return;
    store::Context *main = shell.app->managedObjectContext();
    BookViewController *reader = pane.fBookViewController();
    // Every section of the contents shown as a note of the notebook.
    ASSERT_NE(reader->importTOCNotes(), nullptr);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QStringList sections =
        QlTopic::documentTocNoteIds(tool->getTopicFromId(kNotebook)->options(), kDoc);
    ASSERT_EQ(sections.size(), 4);

    // Excerpts made on the pages, out of order; a PDF position's y grows up the page.
    const QList<std::tuple<QString, int, QString>> excerpts{
        {QStringLiteral("x3"), 3, QStringLiteral("100,500")},
        {QStringLiteral("x2low"), 2, QStringLiteral("100,120")},
        {QStringLiteral("x1"), 1, QStringLiteral("100,700")},
        {QStringLiteral("x2high"), 2, QStringLiteral("100,760")},
    };
    for (const auto &[id, page, pos] : excerpts) {
        auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(id);
        n->setTopicid(kNotebook);
        n->setBookmd5(kDoc);
        n->setStartpage(page);
        n->setEndpage(page);
        n->setStartpos(pos);
        n->setEndpos(pos);
        n->setHighlight_text(id);
    }
    ASSERT_TRUE(main->save().ok());

    board.setStudyMode(1); // taking notes: the outline lists the open document's notes
    NoteSearchViewController *notebook = board.fSearchViewController();
    ASSERT_NE(notebook, nullptr);
    ASSERT_EQ(notebook->currTopic(), kNotebook);
    notebook->showTableView({});
    DigestTableView *outline = notebook->noteTableView();
    ASSERT_NE(outline, nullptr);
    outline->displayTocNotes = true;
    outline->loadBookNotes();
    ASSERT_TRUE(outline->focusBookMode());

    const QStringList names{QStringLiteral("One"), QStringLiteral("One detail"),
                            QStringLiteral("Two"), QStringLiteral("Three")};
    auto rows = [&] {
        QStringList out;
        for (const OutlineRow *r : outline->infoLst()) {
            const int section = int(sections.indexOf(r->noteid));
            out << QStringLiteral("%1:%2")
                       .arg(section >= 0 ? names.at(section) : r->noteid)
                       .arg(r->level);
        }
        return out.join(QLatin1Char(' '));
    };
    // Each section's note opens its page, above the page's excerpts; each excerpt hangs under
    // the last section before it, the subsection under its section.
    WAIT_FOR_EQ(rows(), QStringLiteral("One:0 One detail:1 x1:2 Two:0 x2high:1 x2low:1 Three:0 x3:1"),
                20000);
}

// Runs `body` with the window's study board and document pane of a launched shell.
void withPane(const std::function<void(ShellFixture &, QlUIZizidozevuController &,
                                       QlUIDetailViewController &)> &body)
{
    installStudyBoardMakers();
    {
        ShellFixture shell;
        ASSERT_TRUE(shell.launch(true));
        UIKitBridgeAppDelegate *scene = shell.app->uikitBridgeApp();
        ASSERT_NE(scene, nullptr);
        QTest::qWait(50);
        auto *board = dynamic_cast<QlUIZizidozevuController *>(
            shell.app->zizidozevuController(scene->window()));
        ASSERT_NE(board, nullptr);
        auto *pane = dynamic_cast<QlUIDetailViewController *>(board->detailController());
        ASSERT_NE(pane, nullptr);
        body(shell, *board, *pane);
        shell.end();
    }
    forgetStudyBoardMakers();
}

} // namespace

TEST(DocumentOutline, ExcerptsStandInTheDocumentsOrderUnderTheSectionsOfItsContents)
{
    withPane(readSectionsInTheOutline);
}

TEST(DocumentOutline, TheContentsOpenOnTheSectionOfThePageRead)
{
    // Pages turned while the contents were closed: opened, they mark where the reader is.
    withPane([](ShellFixture &shell, QlUIZizidozevuController &board,
                QlUIDetailViewController &pane) {
        openBookWithContents(shell, board, pane);
        if (testing::Test::HasFatalFailure())
            return;
        BookViewController *reader = pane.fBookViewController();
        const auto marked = [&] {
            const QModelIndex current = pane.contentsTable()->currentIndex();
            return current.isValid() ? current.data().toString().toStdString() : std::string();
        };
        for (const auto &[page, title] : {std::pair{3, "Three"}, std::pair{2, "Two"}}) {
            pane.dismissPopover();
            reader->setPageAtIndex(page - 1);
            WAIT_FOR_EQ(reader->currPageNo(), page, 5000);
            pane.popContents(nullptr);
            EXPECT_EQ(marked(), title) << "at page " << page;
        }
    });
}
