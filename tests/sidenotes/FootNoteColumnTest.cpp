// SPDX-License-Identifier: AGPL-3.0-or-later
// The footnote views inside the real column: the controller makes, builds and places them,
// the reader's short link form shows as link cards, and entries answer the column's modes.
#include "ColumnWindow.h"
#include "FootNoteFixture.h"

#include <sidenotes/FootNoteEntryViews.h>
#include <sidenotes/FootNoteFrameView.h>
#include <sidenotes/NoteLineViewController.h>
#include <sidenotes/SideNotesSettings.h>

#include <app/QlWindow.h>
#include <db/NoteMediaImageLoader.h>
#include <platform/store/Context.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/BadgeView.h>

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

using namespace sntest;
using dbtest::nid;

namespace {

// Runs the footnote views inside a live column window backed by a notebook database. A test posts
// an "UpdateNoteline" notification with a list of lines, the controller turns them into placed
// cards, and the test then looks the cards up by key. The entry views and the settings are shared
// by the whole process, so set-up and tear-down put them into a known state around each test.
class FootNoteColumnTest : public dbtest::NotebookFixture, protected ColumnWindow
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // A value left in the user defaults could change how links are shown, so the test starts
        // from the default.
        UserDefaults::standardUserDefaults()->removeObjectForKey(SideNotesSettings::kHideLinks);
        installFootNoteViews();
        openColumnWindow();
    }
    void TearDown() override
    {
        // The reverse of set-up: the controller and its cards go first, then the entry views they
        // were made with, and the notebook last.
        closeColumnWindow();
        NoteLineViewController::setEntryViews(nullptr);
        NotebookFixture::TearDown();
    }
    void post(const QVariantList &lines)
    {
        // The sender is a widget inside the column's own window; it is made anew with each window,
        // so it must be read at the time of the post.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateNoteline"), sender, {{QStringLiteral("noteline"), lines}});
    }
    static QVariantMap line(const QString &noteid, double pos)
    {
        // The note id doubles as the key, which is why a test can ask the controller for a card by
        // note id. Link lines have no note and bring a key of their own.
        return {{"note", noteid}, {"key", noteid}, {"pos", pos}, {"xoff", 40.0}};
    }

};

} // namespace

TEST_F(FootNoteColumnTest, EntriesAreFootnoteViewsPlacedAtTheirCards)
{
    const QString web = QStringLiteral("7|10|10|50|12");
    // Two notes and one web link, so that both kinds of card go through the same checks below.
    post({line(nid(1), 100), line(nid(3), 300),
          QVariantMap{{"link", QVariantMap{{"url", "https://example.org"}, {"key", web}}},
                      {"key", web}, {"pos", 500.0}, {"xoff", 0.0}}});
    // Without this check an empty column would pass, as the loop would have nothing to test.
    ASSERT_EQ(controller->placedKeys().size(), 3);
    for (const QString &key : controller->placedKeys()) {
        SCOPED_TRACE(key.toStdString());
        const NoteLineEntry *e = controller->entry(key);
        ASSERT_TRUE(e);
        auto *v = qobject_cast<FootNoteView *>(controller->cardWidget(key));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->hasResource());
        // The placement works with the entry's height, so it has to agree with the height the view
        // reports.
        EXPECT_DOUBLE_EQ(e->originHeight, v->originHeight());
        // The card stands where the placement put it.
        const QPoint cardTop = v->noteFrameView()->mapTo(controller->notelineView(), QPoint(0, 0));
        EXPECT_NEAR(cardTop.y(), e->top, 1.0);
        ASSERT_NE(v->badge(), nullptr);
        EXPECT_EQ(v->badge()->badgeText(), QString::number(e->number));
        EXPECT_TRUE(v->isVisible());
    }
    auto *root = qobject_cast<FootNoteView *>(controller->cardWidget(nid(1)));
    EXPECT_EQ(root->accessibleName(), QStringLiteral("Root"));
    auto *link = qobject_cast<FootNoteView *>(controller->cardWidget(web));
    EXPECT_EQ(link->bookLink().value("type").toString(), QStringLiteral("LaunchURL"));
    EXPECT_EQ(link->accessibleName(), QStringLiteral("https://example.org"));

    // Entries answer the column's review mode: no taps while reviewing.
    Recorder rec;
    // The mode is switched on the controller after the cards exist, so this also shows that
    // existing cards follow it.
    controller->setReviewMode(1);
    root->noteFrameView()->doTap();
    link->noteFrameView()->doTap();
    EXPECT_EQ(rec.count(QStringLiteral("PopupEditNote")), 0);
    EXPECT_EQ(rec.count(QStringLiteral("WebDownload")), 0);
    controller->setReviewMode(0);
    link->noteFrameView()->doTap();
    // The same tap now counts exactly once. This shows that the zeros above came from the mode,
    // not from a recorder that hears nothing, and that the tap made during review was not kept for
    // later.
    EXPECT_EQ(rec.count(QStringLiteral("WebDownload")), 1);
}

namespace {

// Pictures for the screenshots: a soft gradient with the hash's first letter.
class SamplePictures final : public NoteMediaImageLoader
{
public:
    QImage loadImageFromMediaEx(QlModelToolApi *, const QString &hash, bool, double width,
                                double height) override
    {
        // Width and height fall back separately: 300 by 0 gives a picture of 300 by 120.
        const QSize size(width > 0 ? int(width) : 200, height > 0 ? int(height) : 120);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor(90, 140, 200));
        g.setColorAt(1, QColor(230, 180, 90));
        p.fillRect(image.rect(), g);
        p.setPen(Qt::white);
        QFont f;
        // Half the height, but at least 8, because a pixel size of 0 is not valid for a font; a
        // height of 120 gives letters of 60.
        f.setPixelSize(std::max(8, size.height() / 2));
        p.setFont(f);
        p.drawText(image.rect(), Qt::AlignCenter, hash.left(1).toUpper());
        return image;
    }
};

} // namespace

// With SIDENOTES_SCREENS set to a folder, pictures of the column beside a page: numbered notes
// with comments, pictures, linked notes, audio, link cards, the focus look, review mode and
// the width steps. Not a check: for a person to look at.
TEST_F(FootNoteColumnTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("SIDENOTES_SCREENS");
    if (folder.isEmpty())
        GTEST_SKIP() << "SIDENOTES_SCREENS not set";
    // Installed for the whole process, so it has to be taken out again at the end. The skip above
    // comes earlier and leaves nothing to undo.
    NoteMediaImageLoader::install(std::make_unique<SamplePictures>());
    store::Context *ctx = mainContext();
    // Fills in what all sample notes share, so each call below names only what makes its note look
    // different. The shared values win over any of the same name in the call.
    auto add = [&](const QString &id, const QVariantMap &values) {
        QVariantMap v = values;
        v.insert("noteid", id);
        v.insert("topicid", dbtest::topicA);
        v.insert("bookmd5", dbtest::docA());
        v.insert("startpage", 1);
        insertNote(ctx, v);
    };
    add("s1", {{"notetitle", "Photosynthesis"},
               {"highlight_text", "Plants turn light into sugar"},
               {"highlight_style", "quills-annotation12"},
               {"notes", QVariantList{QVariantMap{{"type", "TextNote"},
                                                  {"text", "Happens in the chloroplasts. #biology see https://example.org"}},
                                      QVariantMap{{"type", "TextNote"},
                                                  {"text", "corvanelle3app://note/" + nid(6)}}}}});
    add("s2", {{"highlight_text", "Light reactions"},
               {"highlight_style", "quills-annotation14"},
               {"notes", QVariantList{QVariantMap{{"type", "PaintNote"}, {"paint", "leaf"},
                                                  {"size", QSizeF(300, 160)}},
                                      QVariantMap{{"type", "AudioNote"}, {"audio", "a1"}}}}});
    add("s3", {{"notetitle", "Calvin cycle"}, {"highlight_style", "quills-annotation16"},
               {"notes", QVariantList{QVariantMap{{"type", "HtmlNote"}, {"html", "<h3>Steps</h3><ol><li>Fixation</li><li>Reduction</li><li>Regeneration</li></ol>"},
                                                  {"text", "Steps"}, {"htmlSize", QSizeF(300, 140)}}}}});
    add("s4", {{"highlight_text", "An excerpt without comments"}});

    // Owned by the window's central widget, so it disappears with the window; the last picture,
    // taken in a new window, has no page beside the column.
    auto page = new QWidget(window->centralWidget());
    page->setGeometry(20, 0, 560, 800);
    // Without this a plain child widget would not paint the background colour set in its palette.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(252, 252, 248));
    page->setPalette(pal);
    page->show();
    const QString web = QStringLiteral("1|1|1|1|1");
    const QString jump = QStringLiteral("1|2|2|2|2");
    // s1 and s2 ask for places only 40 apart, which crowds the top of the column. The two links
    // differ in kind: one has a web address, the other a page number.
    const QVariantList lines{
        line("s1", 80), line("s2", 120), line("s3", 330), line("s4", 470),
        QVariantMap{{"link", QVariantMap{{"url", "https://example.org/photosynthesis"}}},
                    {"key", web}, {"pos", 560.0}, {"xoff", 0.0}},
        QVariantMap{{"link", QVariantMap{{"destPageNo", 12}}}, {"key", jump}, {"pos", 640.0},
                    {"xoff", 0.0}}};
    auto shoot = [&](const QString &name) {
        // Pending layout and paint events are handled first, so the picture shows the state just
        // set. Saving doesn't create folders: the one named must already exist.
        QApplication::processEvents();
        window->grab().save(folder + "/" + name + ".png");
    };
    post(lines);
    shoot("column-numbered");
    if (auto *v = qobject_cast<FootNoteView *>(controller->cardWidget("s3")))
        v->setFocus(true);
    shoot("column-focus");
    controller->setReviewMode(1);
    // Posted again after the switch, so the picture shows lines handled in the new mode.
    post(lines);
    shoot("column-review");
    controller->setReviewMode(0);
    for (int width : {160, 450}) {
        SideNotesSettings::setNoteLineWidth(width);
        // The right edge stays put while the width changes: 160 gives x 764 and a width of 184,
        // 450 gives x 474 and a width of 474, and both end at 948.
        controller->view()->setGeometry(int(1000 - width - 76), 0, width + 24, 800);
        post(lines);
        // Sent directly because post() has no way to pass the extra params.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateNoteline"), sender,
            {{"noteline", lines}, {"params", QVariantMap{{"NotesDirty", true}}}});
        shoot(QStringLiteral("column-width-%1").arg(width));
    }
    // The setting outlives the window. 300 goes with the 324 wide view that openColumnWindow()
    // lays out, by the same 24 extra as above.
    SideNotesSettings::setNoteLineWidth(300);
    // The optional width buttons at the column's bottom.
    closeColumnWindow();
    // Switched on only while the new window is built, and removed straight after so that it
    // doesn't reach other tests.
    UserDefaults::standardUserDefaults()->setBoolForKey(true, SideNotesSettings::kWidthButtons);
    openColumnWindow();
    UserDefaults::standardUserDefaults()->removeObjectForKey(SideNotesSettings::kWidthButtons);
    // The new controller knows nothing of the earlier lines, so they are sent once more.
    post(lines);
    shoot("column-width-buttons");
    NoteMediaImageLoader::install(nullptr);
}
