// SPDX-License-Identifier: AGPL-3.0-or-later
// Search shortcuts continued by the library home over a real, offscreen study board: the
// panel they search in and the scope it searches.
#include "../board/BoardFixture.h"

#include <app/ActivityContinuation.h>
#include <library/QlShelfHost.h>
#include <library/QlUIBookShelfViewController.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/FlatSegmentedControl.h>

#include <QTest>

#include <gtest/gtest.h>

#include <TestWait.h>

namespace {

const QString kNotebook = QStringLiteral("00000000-0000-4000-8000-000000000001");

// The root controller's share the home asks for: the fixture's board, nothing else.
class BoardShelfHost final : public QlShelfHost
{
public:
    explicit BoardShelfHost(QlStudyBoard *board) : m_board(board) {}
    QlStudyBoard *shelfStudyBoard() const override { return m_board; }
    QString shelfCurrentTag() const override { return {}; }
    void shelfSetCurrentTag(const QString &) override {}
    void shelfOpen(const QVariantMap &) override {}
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}

private:
    QlStudyBoard *m_board;
};

} // namespace

TEST(ShelfRouting, ASearchShortcutSearchesWhereItSaysAndLeavesTheShownPanelUp)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1400, 800);
    f.addTopic(kNotebook, QStringLiteral("Searched"), true);
    board.loadTopic(kNotebook, QString());
    ASSERT_EQ(board.currTopic(), kNotebook);
    BoardShelfHost host(&board);
    QlUIBookShelfViewController home(&host);
    home.view();
    // The notebook is open already: each shortcut only chooses the panel and its scope. The
    // same kind twice in a row finds its panel up and must not put it away.
    const struct
    {
        const char *type;
        bool allRange;
        int scope; // of the document search's switch: 0 documents, 1 every notebook's maps
    } shortcuts[] = {
        {"Ambrel.Tamsel.SearchMindMap", true, 1},
        {"Ambrel.Tamsel.SearchMindMap", true, 1},
        {"Ambrel.Tamsel.SearchDocument", false, 0},
        {"Ambrel.Tamsel.SearchDocument", false, 0},
        {"Ambrel.Tamsel.SearchMindMap", true, 1},
    };
    int n = 0;
    for (const auto &c : shortcuts) {
        ++n;
        QlUserActivity shortcut{QString::fromLatin1(c.type), {}, {},
                                {{QStringLiteral("topicid"), kNotebook},
                                 {QStringLiteral("keywords"), QStringLiteral("cells")},
                                 {QStringLiteral("allrange"), c.allRange}}};
        EXPECT_TRUE(home.continueUserActivity(shortcut)) << n;
        auto scope = [&] {
            NoteQuickSearchController *panel = board.searchBooksController(false);
            return panel && board.searchBooksShown() ? panel->researchSegControl()->selectedSegmentIndex()
                                                     : -1;
        };
        WAIT_FOR(scope() == c.scope, 5000);
        // The shortcut's steps run 0.2 s and 0.4 s after it: the panel is still up after them.
        QTest::qWait(700);
        EXPECT_EQ(scope(), c.scope) << n << " " << c.type;
    }
}
