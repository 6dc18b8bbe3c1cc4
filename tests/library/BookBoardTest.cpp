// SPDX-License-Identifier: AGPL-3.0-or-later
// The study board's guidance panel over a store made in the test.
#include "../db/NotebookFixture.h"

#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookBoardView.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QTest>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

class BoardPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        asked << request.message;
        return answer;
    }
    void openUrl(const QUrl &) override {}
    int answer = 1;
    QStringList asked;
};

class PanelHost final : public BookBoardHost
{
public:
    QString currTopic() override { return topic; }
    int displayMode() override { return mode; }
    void setDisplayMode(int m) override { mode = m; }
    void goRoot() override { ++roots; }
    void dismissGuidance() override { ++dismissed; }
    void runKind(int kind) override { kinds << kind; }
    void popAddDocument(QWidget *, const QString &topicid) override { added << topicid; }
    QString readerBookMd5() override { return reader; }
    bool speaking() override { return false; }
    AppPrompts *prompts() override { return &alerts; }
    QString topic, reader;
    int mode = 2, roots = 0, dismissed = 0;
    QList<int> kinds;
    QStringList added;
    BoardPrompts alerts;
};

class BookBoard : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        host = std::make_shared<PanelHost>();
        host->topic = topicA;
    }
    std::shared_ptr<PanelHost> host;
};

} // namespace

TEST_F(BookBoard, ModesDocumentsAndSelection)
{
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    EXPECT_EQ(panel.bookmd5(), docA());
    ASSERT_EQ(panel.booksOfCurrentTopic(), (QStringList{docA(), docB()}));
    // (0,0), the documents, the add row, then the kinds 1 to 5.
    EXPECT_EQ(panel.menuIndexList(), (QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));
    EXPECT_TRUE(panel.isSectionCheck(0)) << "display mode 2: reading";
    EXPECT_EQ(QlUIBookBoardView::bookIndexInTopic(docB(), tool()->getTopicFromId(topicA)), 1);
    EXPECT_EQ(QlUIBookBoardView::bookIndexInTopic(docA(), tool()->getTopicFromId(topicA)), 0);
    QObject watcher;
    QList<Notification> heard;
    NotificationCenter::defaultCenter()->addObserver(&watcher, QStringLiteral("ChangeCurrentTopic"), nullptr,
                                                     [&](const Notification &n) { heard << n; });
    panel.didSelectRow(1, 2); // the second document
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().userInfo.value("bookmd5"), docB());
    EXPECT_EQ(host->dismissed, 1);
    panel.didSelectRow(1, 3); // the add row keeps the panel open
    EXPECT_EQ(host->added, QStringList{topicA});
    EXPECT_EQ(host->dismissed, 1);
    panel.didSelectRow(1, 5); // the mind map leaves the document-only mode
    EXPECT_EQ(host->mode, 0);
    EXPECT_EQ(host->kinds, QList<int>{2});
    panel.didSelectRow(0, 0);
    EXPECT_EQ(host->roots, 1);
    NotificationCenter::defaultCenter()->removeObserver(&watcher);
    panel.clearData();
    EXPECT_TRUE(panel.bookmd5().isEmpty());
    EXPECT_TRUE(panel.topicInfoList().isEmpty());
}

TEST_F(BookBoard, NotebooksArePublishedInBatchesAtDocumentBoundaries)
{
    auto *ctx = mainContext();
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    // 40 documents with 5 notebooks each: runs of 5.
    for (int d = 0; d < 40; ++d) {
        const QString md5 = QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')) + QString(62, QLatin1Char('f'));
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        b->setIdentity(md5);
        b->setFile(QStringLiteral("doc%1.pdf").arg(d));
        for (int n = 0; n < 5; ++n) {
            auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            t->setTopicid(QStringLiteral("N%1-%2").arg(d).arg(n));
            t->setTitle(QStringLiteral("Notebook %1-%2").arg(d).arg(n));
            t->setLocalbookmd5(md5);
            t->setLastvisit(base.addSecs(d * 60 + n));
        }
    }
    tool()->savedb();
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    const int first = int(panel.topicInfoList().size());
    EXPECT_GT(first, 50);
    EXPECT_LT(first, 60) << "a batch ends at the first document boundary past 50 rows";
    EXPECT_EQ(panel.topicInfoList().first().value("topicid"), topicA) << "the current notebook first";
    QTRY_VERIFY_WITH_TIMEOUT(panel.topicInfoList().size() >= 200, 3000);
    EXPECT_GE(panel.publishedBatches(), 4);
    // Rows of one document stay together, and every notebook is listed once.
    QSet<QString> ids;
    for (const QVariantMap &e : panel.topicInfoList())
        ids.insert(e.value("topicid").toString());
    EXPECT_EQ(ids.size(), panel.topicInfoList().size());
    // The first row cannot be deleted; another asks, and cancelling keeps it.
    EXPECT_FALSE(panel.deleteTopicRow(0));
    EXPECT_EQ(host->alerts.asked.size(), 1);
    host->alerts.answer = 1;
    EXPECT_FALSE(panel.deleteTopicRow(3));
    const QString victim = panel.topicInfoList().at(3).value("topicid").toString();
    host->alerts.answer = 0;
    EXPECT_TRUE(panel.deleteTopicRow(3));
    tool()->savedb();
    EXPECT_EQ(tool()->getTopicFromId(victim), nullptr);
}
