// SPDX-License-Identifier: AGPL-3.0-or-later
// Web comments on a card: the row of an HTML comment shows a web view, and the page's
// measured height replaces the estimate of 64; rich (RTF) comments need none.
#include "CardFixture.h"

#include <platform/web/NoteWebView.h>

#include <QBuffer>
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

TEST_F(CardWeb, AnAddonCommentRowOpensItsEditorThroughTheHost)
{
    struct EditingHost : FakeHost
    {
        QList<std::tuple<QlBookNote *, int, QString>> asked;
        bool editAddonComment(QlBookNote *note, int index, const QString &tag) override
        {
            asked.append({note, index, tag});
            return true;
        }
    } editing;
    card->setHost(&editing);
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList(
        {text("plain"),
         QVariantMap{{"type", "HtmlNote"}, {"tag", "org.example.sketch"}, {"text", "s"}, {"html", "<b>s</b>"}},
         QVariantMap{{"type", "HtmlNote"}, {"text", "u"}, {"html", "<i>u</i>"}}});
    save();
    show({n});
    auto *tagged = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 3}));
    auto *untagged = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 4}));
    ASSERT_NE(tagged, nullptr);
    ASSERT_NE(untagged, nullptr);
    EXPECT_TRUE(tagged->opButton()->isVisibleTo(tagged));
    EXPECT_EQ(tagged->opButton()->accessibleName(), "Edit rich comment");
    EXPECT_FALSE(untagged->opButton()->isVisibleTo(untagged));
    tagged->opButton()->click();
    ASSERT_EQ(editing.asked.size(), 1);
    EXPECT_EQ(std::get<0>(editing.asked[0]), n);
    EXPECT_EQ(std::get<1>(editing.asked[0]), 1);
    EXPECT_EQ(std::get<2>(editing.asked[0]), "org.example.sketch");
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
