// SPDX-License-Identifier: AGPL-3.0-or-later
// The hot-word popover by kind: content, the operation button and its place, the loading
// overlay of web pages, the title-word search text; screenshots of each kind.
#include "../db/NotebookFixture.h"
#include "LoopbackServer.h"
#include "WebWait.h"

#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <outline/DigestTableView.h>
#include <platform/store/Context.h>
#include <web/HotWordViewController.h>
#include <web/WebProfiles.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Where screenshots go: $HOTWORD_SCREENS, else nowhere.
QString screenFolder()
{
    const QString folder = qEnvironmentVariable("HOTWORD_SCREENS");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

// Screenshots only: the view shown and given time to paint (a web page draws in frames of
// its own) before it is grabbed. No check waits on this.
void shoot(QWidget *view, const QString &name)
{
    const QString folder = screenFolder();
    if (folder.isEmpty())
        return;
    (void)QTest::qWaitForWindowExposed(view->window());
    webtest::settle(300);
    view->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class HotWordView : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        for (int i = 0; i < 3; ++i)
            insertNote(mainContext(),
                       {{"noteid", QStringLiteral("22222222-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'))},
                        {"topicid", dbtest::topicA},
                        {"bookmd5", dbtest::docA()},
                        {"notetitle", i == 0 ? QStringLiteral("Mitochondria") : QStringLiteral("Cell part %1 #biology").arg(i)},
                        {"highlight_text", i == 0 ? QStringLiteral("The powerhouse of the cell.")
                                                  : QStringLiteral("Tagged excerpt %1 about #biology").arg(i)},
                        {"startpage", 1},
                        {"highlight_date", QDateTime::fromSecsSinceEpoch(1700000000 + i)}});
        mainContext()->save();
    }

    std::unique_ptr<HotWordViewController> make(const QString &word, int kind, QSize size = QSize(400, 400))
    {
        HotWordContext context;
        context.topicid = dbtest::topicA;
        context.dictionaryTopicIds = {dbtest::topicA};
        context.tool = tool();
        auto c = std::make_unique<HotWordViewController>(word, kind, context);
        c->view()->resize(size);
        c->view()->show();
        return c;
    }
};

} // namespace

TEST(HotWordSearch, TitleWordsSearchTheCurrentNotebook)
{
    struct Case
    {
        const char *word, *topicid, *text;
    } cases[] = {
        {"Cell", "0f3c2a9e-aaaa-4bbb-8ccc-12345678abcd", "Cell ###MAPHASHABCD"},
        {"Cell", "1234567890ef", "Cell ###MAPHASH90EF"},
        {"Two words", "ab", "Two words ###MAPHASHAB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotWordViewController::titleSearchText(QString::fromUtf8(c.word), QString::fromLatin1(c.topicid)),
                  QString::fromUtf8(c.text));
}

TEST_F(HotWordView, EachKindShowsItsContentAndButton)
{
    auto tag = make(QStringLiteral("#biology"), HotWordViewController::Hashtag);
    ASSERT_NE(tag->tagView(), nullptr);
    EXPECT_EQ(tag->opButton(), nullptr); // a hashtag popover has no operation button
    EXPECT_EQ(tag->tagView()->geometry(), tag->view()->rect());
    EXPECT_TRUE(tag->tagView()->popoverMode);
    EXPECT_TRUE(tag->tagView()->disableEdit);
    ASSERT_TRUE(webtest::waitUntil([&] { return !tag->tagView()->infoLst().isEmpty(); }, 20000));
    EXPECT_EQ(tag->tagView()->infoLst().size(), 2);
    shoot(tag->view(), QStringLiteral("hotword-hashtag"));

    auto word = make(QStringLiteral("Mitochondria"), HotWordViewController::TitleWord, QSize(500, 300));
    ASSERT_NE(word->noteView(), nullptr);
    EXPECT_EQ(word->noteView()->notes().size(), 1);
    ASSERT_NE(word->opButton(), nullptr);
    EXPECT_FALSE(word->opButton()->accessibleName().isEmpty());
    EXPECT_EQ(word->opBack()->geometry(), QRect(500 - 70, 300 - 70, 50, 50));
    word->view()->resize(420, 260); // the button keeps its corner
    EXPECT_EQ(word->opBack()->geometry(), QRect(420 - 70, 260 - 70, 50, 50));
    word->view()->resize(500, 300);
    shoot(word->view(), QStringLiteral("hotword-title"));

    auto none = make(QStringLiteral("Nowhere"), HotWordViewController::TitleWord, QSize(500, 300));
    EXPECT_TRUE(none->noteView()->notes().isEmpty());
}

// A web page loads on the browsing profile under a loading overlay that goes when it has
// loaded or failed; addresses other than http(s) do not load. The view asks for its page as
// it is made (the page's requested address is set at once): views of refused addresses have
// asked for none when made, and still none once the other views' loads have ended.
TEST_F(HotWordView, WebLinksLoadOnlyTheWeb)
{
    const char *const refusedAddresses[] = {"file:///etc/passwd", "corvanelle3app://open",
                                            "javascript:alert(1)"};
    std::vector<std::unique_ptr<HotWordViewController>> refused;
    for (const char *address : refusedAddresses)
        refused.push_back(make(QString::fromLatin1(address), HotWordViewController::WebLink));
    const auto loadedNothing = [&](const char *when) {
        for (size_t i = 0; i < refused.size(); ++i) {
            SCOPED_TRACE(std::string(refusedAddresses[i]) + when);
            QWebEngineView *view = refused[i]->webView();
            EXPECT_TRUE(view->page()->requestedUrl().isEmpty());
            EXPECT_TRUE(view->url().isEmpty());
            EXPECT_EQ(refused[i]->hud(), nullptr);
            EXPECT_NE(refused[i]->view()->findChild<QLabel *>(QStringLiteral("hotWordRefused")), nullptr);
        }
    };
    loadedNothing(", as made");

    webtest::LoopbackServer server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("page.html"),
               "<html><body style='font-family:sans-serif;background:#fdf6e3'><h2>Cell biology</h2>"
               "<p>Mitochondria are the powerhouse of the cell.</p></body></html>");
    const QUrl address = server.url(QStringLiteral("/page.html"));
    auto web = make(address.toString(), HotWordViewController::WebLink);
    ASSERT_NE(web->webView(), nullptr);
    EXPECT_EQ(web->webView()->page()->requestedUrl(), address);
    EXPECT_EQ(web->webView()->page()->profile(), WebProfiles::browsingProfile());
    EXPECT_NE(web->opButton(), nullptr);
    QSignalSpy loaded(web->webView(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(webtest::waitUntil([&] { return !loaded.isEmpty(); }, 20000));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(web->hud(), nullptr);
    shoot(web->view(), QStringLiteral("hotword-web"));

    // Loading: the overlay shows (never blocking touches) until the page fails.
    auto slow = make(server.url(QStringLiteral("/never")).toString(), HotWordViewController::WebLink);
    ASSERT_TRUE(webtest::waitUntil([&] { return slow->hud() != nullptr; }, 20000));
    EXPECT_TRUE(slow->hud()->testAttribute(Qt::WA_TransparentForMouseEvents));
    shoot(slow->view(), QStringLiteral("hotword-web-loading"));
    auto failing = make(QStringLiteral("http://127.0.0.1:9/nothing"), HotWordViewController::WebLink);
    QSignalSpy failed(failing->webView(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(webtest::waitUntil([&] { return !failed.isEmpty(); }, 20000));
    EXPECT_FALSE(failed.first().first().toBool());
    EXPECT_EQ(failing->hud(), nullptr);

    loadedNothing(", after the other loads");
}
