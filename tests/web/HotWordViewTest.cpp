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
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Where screenshots go: $HOTWORD_SCREENS, else nowhere.
QString screenFolder()
{
    const QString folder = qEnvironmentVariable("HOTWORD_SCREENS");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

void shoot(QWidget *view, const QString &name)
{
    const QString folder = screenFolder();
    if (!folder.isEmpty())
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
        webtest::settle(100);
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
    webtest::waitUntil([&] { return !tag->tagView()->infoLst().isEmpty(); }, 5000);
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
    webtest::settle(100);
    shoot(word->view(), QStringLiteral("hotword-title"));

    auto none = make(QStringLiteral("Nowhere"), HotWordViewController::TitleWord, QSize(500, 300));
    EXPECT_TRUE(none->noteView()->notes().isEmpty());
}

// A web page loads on the browsing profile under a loading overlay that goes when it has
// loaded or failed; addresses other than http(s) do not load.
TEST_F(HotWordView, WebLinksLoadOnlyTheWeb)
{
    webtest::LoopbackServer server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("page.html"),
               "<html><body style='font-family:sans-serif;background:#fdf6e3'><h2>Cell biology</h2>"
               "<p>Mitochondria are the powerhouse of the cell.</p></body></html>");
    auto web = make(server.url(QStringLiteral("/page.html")).toString(), HotWordViewController::WebLink);
    ASSERT_NE(web->webView(), nullptr);
    EXPECT_EQ(web->webView()->page()->profile(), WebProfiles::browsingProfile());
    EXPECT_NE(web->opButton(), nullptr);
    ASSERT_TRUE(webtest::waitUntil([&] { return web->webView()->url().isValid() && !web->hud(); }, 20000));
    webtest::settle(300);
    shoot(web->view(), QStringLiteral("hotword-web"));

    // Loading: the overlay shows (never blocking touches) until the page fails.
    auto slow = make(server.url(QStringLiteral("/never")).toString(), HotWordViewController::WebLink);
    ASSERT_TRUE(webtest::waitUntil([&] { return slow->hud() != nullptr; }, 10000));
    EXPECT_TRUE(slow->hud()->testAttribute(Qt::WA_TransparentForMouseEvents));
    webtest::settle(300);
    shoot(slow->view(), QStringLiteral("hotword-web-loading"));
    auto failing = make(QStringLiteral("http://127.0.0.1:9/nothing"), HotWordViewController::WebLink);
    EXPECT_TRUE(webtest::waitUntil([&] { return failing->hud() == nullptr; }, 20000));

    for (const char *address : {"file:///etc/passwd", "corvanelle3app://open", "javascript:alert(1)"}) {
        auto refused = make(QString::fromLatin1(address), HotWordViewController::WebLink);
        webtest::settle(200);
        EXPECT_TRUE(refused->webView()->url().isEmpty()) << address;
        EXPECT_EQ(refused->hud(), nullptr) << address;
        EXPECT_NE(refused->view()->findChild<QLabel *>(QStringLiteral("hotWordRefused")), nullptr) << address;
    }
}
