// SPDX-License-Identifier: AGPL-3.0-or-later
// Card media: the mask options come from the card note's notebook, a flashcard card's mask map
// shows its merged parts unmasked, draft maps' thumbnails are asked for once and installed in
// the rows that show them, and review drawings show as strips that expand.
#include "CardFixture.h"

#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <cards/CardNotePhotoSource.h>
#include <cards/DraftThumbnails.h>
#include <db/StrokeStorage.h>
#include <ink/InkDrawing.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NoteAudioBar.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/ui/PopoverWindow.h>
#include <widgets/NotePhoto.h>
#include <widgets/QlUIPopoverController.h>

#include <QMenu>
#include <QScopeGuard>
#include <QThread>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

using namespace cardtest;

namespace {

struct FakeThumbnails : DraftThumbnailSource
{
    struct Call
    {
        QString topic, focus;
        QSize size;
        double zoom;
        QString token;
    };
    std::vector<Call> *calls;
    explicit FakeThumbnails(std::vector<Call> *c) : calls(c) {}
    bool startThumbnail(const QString &t, const QString &f, QSize s, double z, const QString &token) override
    {
        calls->push_back({t, f, s, z, token});
        return true;
    }
};

class CardMedia : public CardFixture
{
protected:
    void TearDown() override
    {
        DraftThumbnailSource::install(nullptr);
        CardFixture::TearDown();
    }
    QlTopic *topicRecord(const QString &id)
    {
        return dynamic_cast<QlTopic *>(QlModelTool::globalInstance()->getTopicFromId(id));
    }
    void deliver(const QString &focus, const QImage &image, double width)
    {
        QVariantMap info{{"tokenId", "DraftThumbnailInCard"}, {"topicid", "T"}, {"focusNoteId", focus}};
        if (!image.isNull()) {
            info.insert("image", image);
            info.insert("outputSize", QSizeF(2 * width, 200));
        }
        NotificationCenter::defaultCenter()->postNotificationName("SaveMindMapThumbnail", nullptr, info);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(CardMedia, MaskOptionsComeFromTheCardNotesNotebook)
{
    // The notes pane shows another notebook whose options say the opposite.
    topic("Other", "");
    topicRecord("Other")->setOptions({{"maskHighlighting", true}});
    topicRecord("T")->setOptions({{"maskEmphasisDisable", true}, {"maskEmphasisRectDisable", false}});
    save();
    show({note("N", {{"notetitle", "A"}})});
    const CardPicture::MaskOptions o = card->maskOptions();
    EXPECT_FALSE(o.maskHighlighting);
    EXPECT_TRUE(o.maskHighlightingCard);
    EXPECT_FALSE(o.maskEmphasis);
    EXPECT_TRUE(o.maskEmphasisRect);
    // A refresh reads the options again.
    topicRecord("T")->setOptions({{"maskHighlighting", true}, {"maskHighlightingCardDisable", true}});
    save();
    card->refresh();
    EXPECT_TRUE(card->maskOptions().maskHighlighting);
    EXPECT_FALSE(card->maskOptions().maskHighlightingCard);
    EXPECT_TRUE(card->maskOptions().maskEmphasis);
}

TEST_F(CardMedia, FlashcardMaskMapShowsMergedPartsUnmasked)
{
    QlBookNote *source = note("S", {{"notetitle", "Source"}, {"highlight_text", "the **secret** word"}, {"startpage", 1}});
    QlBookNote *flash = note("F");
    flash->setFlashcard(true);
    flash->setEvernoteid("S");
    source->copyToFlashcardIndices(flash, {2}); // the excerpt is the question
    save();
    // An ordinary note's card has no mask map.
    show({source});
    EXPECT_EQ(card->maskMap(), nullptr);

    show({flash, source});
    const NoteCardView::MaskMap *map = card->maskMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->texts.contains("the secret word"));
    EXPECT_EQ(map->texts.value("the secret word").string(), QStringLiteral("the secret word"));
    // The flashcard itself keeps its masks; the answer's rows use the map.
    EXPECT_EQ(card->rowMaskMap(0), nullptr);
    EXPECT_NE(card->rowMaskMap(1), nullptr);
    AttributedString orig;
    bool attributed = false;
    auto doc = card->documentForRow({1, 1}, &orig, &attributed);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("the secret word"));
    // Every character of the answer's excerpt is drawn visibly (a masked span is transparent).
    QTextCursor c(doc.get());
    for (int i = 1; i <= doc->characterCount() - 1; ++i) {
        c.setPosition(i);
        const QBrush fg = c.charFormat().foreground();
        EXPECT_TRUE(fg.style() == Qt::NoBrush || fg.color().alpha() > 0) << i;
    }
}

TEST_F(CardMedia, DraftThumbnailsAreAskedOnceAndInstalled)
{
    std::vector<FakeThumbnails::Call> calls;
    DraftThumbnailSource::install(std::make_unique<FakeThumbnails>(&calls));
    QlBookNote *n = note("N", {{"notetitle", "A"}});
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "LinkNote"}, {"noteid", "D"}, {"draft", true}}});
    note("D", {{"notetitle", "Draft"}});
    save();
    show({n});
    ASSERT_EQ(calls.size(), 1u);
    const double w = card->contentWidth();
    EXPECT_EQ(calls[0].topic, "T");
    EXPECT_EQ(calls[0].focus, "D");
    EXPECT_EQ(calls[0].token, "DraftThumbnailInCard");
    EXPECT_EQ(calls[0].size, QSize(int(2 * w), int(2 * std::min(w * 9 / 16, 160.0))));
    EXPECT_DOUBLE_EQ(calls[0].zoom, 0.15);
    // Configuring the row again while the request is pending asks nothing more.
    card->reloadRows({{0, 2}});
    EXPECT_EQ(calls.size(), 1u);

    // A result without a picture only clears the wait: the next configuration asks again.
    deliver("D", {}, w);
    EXPECT_FALSE(card->draftThumbnailPending("D"));
    card->reloadRows({{0, 2}});
    ASSERT_EQ(calls.size(), 2u);

    QImage thumb(int(2 * w), 200, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::magenta);
    // Someone else's thumbnail and another token change nothing.
    deliver("X", thumb, w);
    EXPECT_TRUE(card->draftThumbnailPending("D"));
    deliver("D", thumb, w);
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 2}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->draftNoteId, "D");
    EXPECT_EQ(cell->draftImage.pixelColor(0, 0), QColor(Qt::magenta));
    // Later configurations take it from the cache.
    card->reloadRows({{0, 2}});
    EXPECT_EQ(calls.size(), 2u);
    cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 2}));
    EXPECT_FALSE(cell->draftImage.isNull());

    // A card resized by more than a fifth since the request measures and asks afresh.
    card->refresh();
    ASSERT_EQ(calls.size(), 3u);
    deliver("D", thumb, w * 1.5);
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(CardMedia, ReviewDrawingsShowAsStripsThatExpand)
{
    QlBookNote *source = note("S", {{"notetitle", "Source"}, {"highlight_text", "excerpt"}, {"startpage", 1}});
    QlBookNote *flash = note("F");
    flash->setFlashcard(true);
    flash->setEvernoteid("S");
    source->copyToFlashcardIndices(flash, {1});
    ink::InkStroke stroke;
    ink::InkPoint a, b;
    a.location = QPointF(0, 0);
    b.location = QPointF(100, 40);
    a.size = b.size = QSizeF(4, 4);
    stroke.points = {a, b};
    const QByteArray drawing = ink::InkDrawing({stroke}).toBytes();
    store::Record *r = mainContext()->insertNewObject("Activity");
    r->setValueForKey("noteid", "F");
    r->setValueForKey("topicid", "T");
    r->setValueForKey("action", "SpacedRepetition");
    r->setValueForKey("visited", true);
    r->setValueForKey("time", QDateTime::currentDateTimeUtc());
    r->setValueForKey("info", "{}");
    r->setValueForKey("newmedia", QVariantMap{{"drawing", drawing}});
    save();
    show({flash, source});
    ASSERT_EQ(card->sectionCount(), 3);
    ASSERT_TRUE(card->reviewRecordAtIndex(0).contains("drawing"));
    const qreal strip = card->heightForRow({2, 0});
    card->scrollToRow({2, 0}, VirtualTableView::ScrollPosition::Top);
    QCoreApplication::processEvents();
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({2, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->reviewSketchImage.isNull());
    EXPECT_FALSE(cell->expandReviewSketch);
    card->toggleReviewSketch({2, 0});
    EXPECT_DOUBLE_EQ(card->heightForRow({2, 0}), strip - 50 + card->contentWidth());
    cell = qobject_cast<NoteCardCell *>(card->widgetForRow({2, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->expandReviewSketch);
    EXPECT_FALSE(cell->copyReviewButton()->isHidden());
}

TEST_F(CardMedia, ImportsInADeckAskOnceADayAboutTheCardsFront)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("a.mp3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ID3 not really sound");
    f.close();
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_lastquesitioneditingpromptdate");
    show({note("N", {{"notetitle", "A"}})});
    // Outside a flashcard deck nothing is asked.
    EXPECT_EQ(card->importAudioFiles({f.fileName()}), 1);
    EXPECT_TRUE(host.prompts.isEmpty());
    host.context = 2;
    // Nothing imported, nothing asked.
    EXPECT_EQ(card->importAudioFiles({dir.filePath("missing.mp3")}), 0);
    EXPECT_TRUE(host.prompts.isEmpty());
    // Yes: question editing starts and the prompt may come again at the next import.
    host.answers = {0};
    EXPECT_EQ(card->importAudioFiles({f.fileName(), f.fileName()}), 2);
    EXPECT_EQ(host.prompts.size(), 1);
    EXPECT_EQ(host.questionEditingStarted, 1);
    EXPECT_TRUE(card->shouldPromptQuestionEditing());
    // No: silent for a day.
    host.answers = {1};
    card->importAudioFiles({f.fileName()});
    EXPECT_EQ(host.prompts.size(), 2);
    EXPECT_FALSE(card->shouldPromptQuestionEditing());
    card->importAudioFiles({f.fileName()});
    EXPECT_EQ(host.prompts.size(), 2);
    UserDefaults::standardUserDefaults()->setObjectForKey(QDateTime::currentDateTimeUtc().addSecs(-86401),
                                                          "quillon_lastquesitioneditingpromptdate");
    EXPECT_TRUE(card->shouldPromptQuestionEditing());
    // In review mode, or with the editor's card already in question editing, nothing is asked.
    host.review = 1;
    EXPECT_FALSE(card->shouldPromptQuestionEditing());
    host.review = 0;
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_lastquesitioneditingpromptdate");
}

// The audio source menu is the application's menu (a screen reader reads its rows), 300 by
// 120, Microphone before MP3 Files.
TEST_F(CardMedia, TheAudioSourceMenuOffersMicrophoneThenFiles)
{
    show({note("N", {{"notetitle", "A"}})});
    QPointer<QlUIPopoverController> popover = card->addAudio();
    ASSERT_NE(popover, nullptr);
    auto *menu = qobject_cast<QlUIMenuController *>(popover->contentViewController());
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (const QVariant &row : menu->commandTable())
        titles << row.toMap().value("title").toString();
    EXPECT_EQ(titles, (QStringList{"Microphone", "MP3 Files"}));
    EXPECT_EQ(popover->popoverPreferContentSize(), QSize(300, 120));
    EXPECT_EQ(menu->rowHeight(), 60);
    // Without a recorder the microphone says it is not available and the menu goes.
    const QVariantMap microphone = menu->commandTable().first().toMap();
    EXPECT_TRUE(QlMenuCommands::send(microphone.value("object"), microphone.value("selector"), {}));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull() || !popover->isPopoverVisible());
    EXPECT_FALSE(card->addImageFromCamera());
}

// Inside a study board the audio source menu stands at the button pressed, in the board's
// window; a press outside closes it and lets the card go of it, and a card that goes (its page
// turned away, its editor closed) takes its menu with it.
TEST_F(CardMedia, TheAudioSourceMenuStandsAtItsButtonAndGoesWithTheCard)
{
    QWidget window;
    window.resize(900, 800);
    auto *board = new QWidget(&window);
    board->setGeometry(0, 0, 900, 800);
    auto *button = new QToolButton(board);
    button->setGeometry(600, 40, 40, 30);
    card->setParent(board);
    card->setGeometry(20, 100, 480, 600);
    auto release = qScopeGuard([&] { card->setParent(nullptr); });
    host.board = board;
    window.show();
    show({note("N", {{"notetitle", "A"}})});

    QPointer<QlUIPopoverController> popover = card->addAudio(button);
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    QWidget *panel = popover->popover()->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window(), &window);
    // Under the button, its arrow pointing up at it.
    const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
    const QRect frame(panel->mapTo(&window, QPoint(0, 0)), panel->size());
    EXPECT_GE(frame.top(), at.bottom());
    EXPECT_LE(frame.top(), at.bottom() + PopoverWindow::kArrowDepth + 2);
    EXPECT_TRUE(frame.left() <= at.center().x() && at.center().x() <= frame.right());

    // A press beside the menu closes it; the card holds no closed menu, and opens a new one.
    QTest::mouseClick(board, Qt::LeftButton, {}, QPoint(880, 780));
    QTRY_VERIFY_WITH_TIMEOUT(popover.isNull(), 2000);
    popover = card->addAudio(button);
    ASSERT_TRUE(popover && popover->isPopoverVisible());

    card->hide();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
}

// An audio comment's row holds the bar media playback installs, over the row's content and
// following its width, playing the comment's item from the card's store; the row taken again
// for a text comment keeps no bar.
TEST_F(CardMedia, AnAudioCommentRowHoldsTheInstalledBar)
{
    QList<NotePlayer::MediaLoader> loads;
    NoteAudioBar::installFactory([&](const QString &hash, const NotePlayer::MediaLoader &load,
                                     QWidget *parent) {
        auto *bar = new QWidget(parent);
        bar->setObjectName(QStringLiteral("bar ") + hash);
        loads << load;
        return bar;
    });
    const auto uninstall = qScopeGuard([] { NoteAudioBar::installFactory({}); });
    tool()->setMediaForHash("tone bytes", "snd");
    QlBookNote *n = note("N", {{"notetitle", "A"}});
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "AudioNote"}, {"audio", "snd"}}});
    save();
    show({n});
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 2}));
    ASSERT_NE(cell, nullptr);
    QPointer<QWidget> bar = cell->audioView;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "bar snd");
    EXPECT_TRUE(bar->isVisibleTo(cell));
    EXPECT_EQ(bar->geometry(), cell->contentRect().toRect());
    ASSERT_FALSE(loads.isEmpty());
    EXPECT_EQ(loads.last()("snd"), QByteArray("tone bytes"));
    const int narrow = bar->width();
    card->resize(700, 700);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar);
    EXPECT_GT(bar->width(), narrow);
    EXPECT_EQ(bar->geometry(), cell->contentRect().toRect());

    n->setNotesAndUpdateMediaList({text("said instead")});
    save();
    show({n});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bar) << "no bar is left over the text";
}

TEST_F(CardMedia, ExerciseModeDrawsEachSectionAsOneOutlinedCard)
{
    QlBookNote *n = note("N", {{"notetitle", "A"}, {"highlight_text", "text"}});
    n->setNotesAndUpdateMediaList({text("one"), text("two")});
    save();
    host.mode = 3;
    show({n});
    using O = NoteCardCell::Outline;
    const O expected[] = {O::First, O::Middle, O::Middle, O::Middle, O::Last};
    for (int row = 0; row < card->rowCount(0); ++row) {
        card->scrollToRow({0, row}, VirtualTableView::ScrollPosition::None);
        QCoreApplication::processEvents();
        auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, row}));
        if (!cell || card->heightForRow({0, row}) <= 0)
            continue;
        EXPECT_EQ(cell->outline, expected[std::min(row, 4)]) << row;
        EXPECT_EQ(cell->outlineInset, 20);
    }
    if (qEnvironmentVariableIsSet("CARD_SHOT_DIR"))
        card->grab().save(qEnvironmentVariable("CARD_SHOT_DIR") + "/card-exercise-outline.png");
    // Outside exercise mode rows keep their own background.
    host.mode = 1;
    card->refresh();
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->outline, O::None);
}

TEST_F(CardMedia, ThePhotoBrowsersNoteSourceReadsNotesAndStoredStrokes)
{
    installCardNotePhotoSource();
    std::shared_ptr<NotePhotoNoteSource> source = NotePhotoNoteSource::shared();
    QVariantList points, weights;
    for (int i = 0; i < 40; ++i) {
        points << QPointF(i, i);
        weights << 2.0;
    }
    const QVariantList strokes{QVariantMap{{"points", points}, {"weights", weights},
                                           {"color", QlStrokeRecord::colorString(Qt::black)}}};
    // 40 points are stored as media: the stand-in could not read them back.
    const QVariant stored = saveStrokes(strokes, *QlModelTool::globalInstance());
    ASSERT_EQ(stored.typeId(), QMetaType::QString);
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(40, 40)}, {"strokes", stored}}});
    save();
    EXPECT_EQ(source->transStrokes(stored).size(), 1);
    // A pool thread reads with its own context.
    std::optional<QVariantList> comments;
    QThread *worker = QThread::create([&] { comments = source->commentsOfNote("N"); });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(comments.has_value());
    EXPECT_EQ(comments->size(), 1);
    EXPECT_FALSE(source->commentsOfNote("missing").has_value());
    const QImage drawn = source->loadImageFromMediaAndStrokes({}, strokes, {}, QSizeF(80, 80), QSizeF(40, 40));
    ASSERT_EQ(drawn.size(), QSize(80, 80));
    EXPECT_GT(qAlpha(drawn.pixel(40, 40)), 0);
    NotePhotoNoteSource::install(nullptr);
}
