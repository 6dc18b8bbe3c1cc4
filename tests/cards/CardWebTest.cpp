// SPDX-License-Identifier: AGPL-3.0-or-later
// Web comments on a card: the row of an HTML comment shows a web view, and the page's
// measured height replaces the estimate of 64 (a page still empty when loaded is measured
// again); rich (RTF) comments need none; an add-on's comment has its edit button while its
// editor is registered.
#include "CardFixture.h"

#include <platform/web/NoteWebView.h>

#include <QBuffer>
#include <QWebEnginePage>
#include <QToolButton>

using namespace cardtest;

class CardWeb : public CardFixture
{
};

TEST_F(CardWeb, AWebCommentRowTakesItsPagesHeight)
{
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "HtmlNote"}, {"text", "tall"}, {"html", "<div style='height:200px'>tall</div>"}},
         text("plain"), QVariantMap{{"type", "HtmlNote"}, {"text", "short"}, {"html", "<b>short</b>"}}});
    save();
    show({n});
    EXPECT_EQ(card->heightForRow({0, 2}), 64);
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 2}));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(qobject_cast<NoteWebView *>(cell->webView.data()), nullptr);
    EXPECT_EQ(qobject_cast<NoteCardCell *>(card->widgetForRow({0, 3}))->webView, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->heightForRow({0, 2}) != 64; }, 30000));
    // The page's height with room below it.
    EXPECT_GE(card->heightForRow({0, 2}), 230);
    EXPECT_LT(card->heightForRow({0, 2}), 270);
    // A page lower than the estimate leaves the row as it was.
    QTest::qWait(1500);
    EXPECT_EQ(card->heightForRow({0, 4}), 64);
    // The rows below moved down with it.
    EXPECT_GE(card->rectForRow({0, 3}).top(), card->rectForRow({0, 2}).top() + 210);
}

TEST_F(CardWeb, InTheDarkThemeAWebCommentsBlackWordsStandOnWhiteUnderTheBlend)
{
    // The page's words are black whatever the theme: the page stands on white toned by the
    // theme's blend colour (a light grey in the dark theme, white in the light one), never
    // clear over the dark card.
    RecordingShell shell;
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "HtmlNote"}, {"text", "w"}, {"html", "<p>words</p>"}}});
    save();
    struct Case
    {
        const char *theme;
        QColor page;
    };
    for (const Case &c : {Case{"Gray", QColor(210, 210, 210)}, Case{"Default", Qt::white}}) {
        shell.app->setCurrentTheme(QString::fromLatin1(c.theme));
        show({n});
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 2}));
        ASSERT_NE(cell, nullptr) << c.theme;
        auto *web = qobject_cast<NoteWebView *>(cell->webView.data());
        ASSERT_NE(web, nullptr) << c.theme;
        EXPECT_EQ(web->page()->backgroundColor(), c.page) << c.theme;
        EXPECT_TRUE(cell->blendShown) << c.theme;
    }
    shell.app->setCurrentTheme(QStringLiteral("Default"));
}

TEST_F(CardWeb, APageThatReadsNoHeightWhenLoadedIsMeasuredAgainHalfASecondLater)
{
    // Nothing to lay out when the page has loaded; its block opens to 150 points a moment
    // later, as a picture or a formula coming late would.
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({QVariantMap{
        {"type", "HtmlNote"},
        {"text", "late"},
        {"html", "<style>@keyframes open{from{height:0}to{height:150px}}"
                 ".late{height:0;overflow:hidden;animation:open 0.01s 0.3s forwards}</style>"
                 "<div class='late'>late</div>"}}});
    save();
    show({n});
    EXPECT_EQ(card->heightForRow({0, 2}), 64);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->heightForRow({0, 2}) != 64; }, 30000));
    EXPECT_GE(card->heightForRow({0, 2}), 175);
    EXPECT_LT(card->heightForRow({0, 2}), 200);
}

TEST_F(CardWeb, RichCommentRowsOpenTheirEditorThroughTheHost)
{
    struct EditingHost : FakeHost
    {
        QList<std::tuple<QlBookNote *, int, QString>> asked;
        bool editAddonComment(QlBookNote *note, int index, const QString &tag) override
        {
            asked.append({note, index, tag});
            return true;
        }
        // Our own rich comments open in the host's rich text editor.
        bool editsRichComments() const override { return true; }
        bool startNoteEditMode(QlBookNote *note, int index) override
        {
            asked.append({note, index, QString()});
            return true;
        }
    } editing;
    card->setHost(&editing);
    // Only the sketch add-on has an editor registered; the other tag's add-on is gone.
    RecordingShell shell;
    shell.app->regsiterHtmlCommentEditor({{"title", "Sketch"}},
                                         [](const QString &, const QString &, const QString &,
                                            std::function<void(const QVariantMap &)>) { return QVariant(); },
                                         {}, "org.example.sketch");
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList(
        {text("plain"),
         QVariantMap{{"type", "HtmlNote"}, {"tag", "org.example.sketch"}, {"text", "s"}, {"html", "<b>s</b>"}},
         QVariantMap{{"type", "HtmlNote"}, {"text", "u"}, {"html", "<i>u</i>"}},
         QVariantMap{{"type", "HtmlNote"}, {"tag", "org.example.gone"}, {"text", "g"}, {"html", "<u>g</u>"}},
         QVariantMap{{"type", "HtmlNote"}, {"text", ""}, {"html", "<en-media hash=\"m1\"/>"},
                     {"medialst", QVariantList{QVariantMap{{"hash", "m1"}, {"type", "image/png"}}}}}});
    save();
    show({n});
    struct Case
    {
        int row;
        bool button;
        bool addon;
    };
    // The add-on's comment, our own rich comment, one whose add-on is gone (edited as our
    // own), and a pasted picture, which the rich text editor would drop.
    for (const Case c : {Case{3, true, true}, Case{4, true, false}, Case{5, true, false},
                         Case{6, false, false}}) {
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, c.row}));
        ASSERT_NE(cell, nullptr) << c.row;
        EXPECT_EQ(cell->opButton()->isVisibleTo(cell), c.button) << c.row;
        EXPECT_EQ(cell->commentTag.isEmpty(), !c.addon) << c.row;
    }
    auto *tagged = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 3}));
    EXPECT_EQ(tagged->opButton()->accessibleName(), "Edit rich comment");
    tagged->opButton()->click();
    ASSERT_EQ(editing.asked.size(), 1);
    EXPECT_EQ(std::get<0>(editing.asked[0]), n);
    EXPECT_EQ(std::get<1>(editing.asked[0]), 1);
    EXPECT_EQ(std::get<2>(editing.asked[0]), "org.example.sketch");
    qobject_cast<NoteCardCell *>(card->widgetForRow({0, 4}))->opButton()->click();
    ASSERT_EQ(editing.asked.size(), 2);
    EXPECT_EQ(std::get<1>(editing.asked[1]), 2);
    EXPECT_TRUE(std::get<2>(editing.asked[1]).isEmpty());
    // A host without a rich text editor offers no button on our own rich comments.
    card->setHost(&host);
    show({n});
    EXPECT_FALSE(qobject_cast<NoteCardCell *>(card->widgetForRow({0, 4}))->opButton()->isVisibleTo(card.get()));
    card->setHost(&host);
}

TEST_F(CardWeb, AWebCommentShowsThePicturesOfItsMediaList)
{
    // A rich comment names its pictures by media hash; the card writes them beside its page,
    // so the picture shows and the row grows to it. Without them the row stays one line high.
    QImage tall(40, 300, QImage::Format_RGB32);
    tall.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tall.save(&buffer, "PNG");
    const QString hash = QStringLiteral("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e");
    card->modelTool()->setMediaForHash(png, hash);
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "HtmlNote"},
                     {"text", "picture"},
                     {"html", QStringLiteral("<div>picture</div><en-media type=\"image/png\" hash=\"%1\"/>").arg(hash)},
                     {"medialst", QVariantList{QVariantMap{{"type", "image/png"}, {"hash", hash}}}}}});
    save();
    show({n});
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->heightForRow({0, 2}) != 64; }, 30000));
    EXPECT_GE(card->heightForRow({0, 2}), 300 + 20);
}
