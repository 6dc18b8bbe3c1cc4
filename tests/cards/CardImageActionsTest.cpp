// SPDX-License-Identifier: AGPL-3.0-or-later
// The image menu's actions: copying a picture row (its drawing or the picture), recognised
// text placed after the picture it came from in one undo step, and drawing from the menu.
#include "CardFixture.h"

#include <db/NoteMediaImageLoader.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using cardtest::CardFixture;

// Pictures straight from the store's media, at their own size.
class StoreLoader final : public NoteMediaImageLoader
{
public:
    // Ignores the flag and both numbers, so the full stored picture is decoded at its own pixel
    // size and any scaling seen in a test was done by the caller. Without a tool the result is a
    // null image.
    QImage loadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool, double, double) override
    {
        return tool ? QImage::fromData(tool->getMediaFromHash(hash)) : QImage();
    }
};

class CardImages : public CardFixture
{
protected:
    // The "drawing" key is left out entirely when no hash is given, so such a row looks like a
    // paint comment that never had a drawing.
    QVariantMap paint(const QString &drawing = {})
    {
        QVariantMap p{{"type", "PaintNote"}, {"size", QSizeF(300, 100)}};
        if (!drawing.isEmpty())
            p.insert("drawing", drawing);
        return p;
    }
};

TEST_F(CardImages, ACopyTakesTheDrawingWhenItHasOneElseThePicture)
{
    const QByteArray drawing("opaque drawing bytes");
    // Only this hash gets media. The second comment names a hash with nothing stored under it, so
    // its row has to fall back to the picture just like the third, which names none.
    card->modelTool()->setMediaForHash(drawing, "d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0");
    QlBookNote *n = note("n", {{"notes", QVariantList{paint("d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0"),
                                                      paint("ffffffffffffffffffffffffffffffff"),
                                                      paint()}}});
    show({n});
    struct Case
    {
        int row;
        // Comment i sits at row i + 2, after the title (0) and the excerpt (1), so the three
        // comments are rows 2 to 4.
        const char *type;
    } cases[] = {{2, "application/x-com.apple.drawing"}, {3, "image/png"}, {4, "image/png"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        card->scrollToRow({0, c.row}, VirtualTableView::ScrollPosition::Top);
        QCoreApplication::processEvents();
        ASSERT_TRUE(card->copyImage({0, c.row}));
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_TRUE(mime->hasFormat(c.type));
        // The stored bytes are no real drawing, so they can only match if the copy passes them on
        // unparsed.
        if (c.row == 2) {
            EXPECT_EQ(mime->data(c.type), drawing);
        }
    }
    // The last comment is at row 4, so row 40 has nothing to copy.
    EXPECT_FALSE(card->copyImage({0, 40}));
}

TEST_F(CardImages, RecognisedTextFollowsItsPictureInOneUndoStep)
{
    struct Case
    {
        const char *name;
        int row;
        // Where the new comment must land: row - 1, capped at the number of comments. Row 2 shows
        // comment 0 and gives 1; row 4 would give 3, but with two comments the text is appended at
        // 2.
        int index;
    } cases[] = {{"excerpt picture", 1, 0}, {"first comment", 2, 1}, {"second comment", 3, 2},
                 {"new-comment row", 4, 2}};
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh note for each case, so every insertion starts from exactly two comments.
        QlBookNote *n = note(QString("n%1").arg(k++), {{"notes", QVariantList{text("a"), text("b")}}});
        show({n});
        // Empties the undo stack so that the action name and the single undo below can only belong
        // to this insertion.
        QlUndoManager::sharedInstance()->clearAll();
        ASSERT_TRUE(card->insertRecognizedText(n->noteid(), c.row, "recognised"));
        ASSERT_EQ(n->comments().size(), 3);
        EXPECT_EQ(n->comments().at(c.index).toMap().value("text").toString(), "recognised");
        EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "addNoteComment");
        QlUndoManager::sharedInstance()->undo();
        EXPECT_EQ(n->comments().size(), 2);
    }
    QlBookNote *n = note("empty", {{"notes", QVariantList{text("a")}}});
    // Empty text is refused and leaves the note as it was.
    EXPECT_FALSE(card->insertRecognizedText(n->noteid(), 2, ""));
    EXPECT_EQ(n->comments().size(), 1);
}

TEST_F(CardImages, RecognitionLandsWhereItWasAskedForAndIsRefusedWithoutRecogniser)
{
    QlBookNote *n = note("n", {{"notes", QVariantList{paint(), text("b")}}});
    QlBookNote *other = note("o", {{"notes", QVariantList{text("x")}}});
    show({n});
    QCoreApplication::processEvents();
    auto *cell = qobject_cast<NoteCardCell *>(card->widgetForRow({0, 2}));
    ASSERT_NE(cell, nullptr);
    // This paint comment stores no picture, so the cell is handed one directly. With an image in
    // place, the refusal that follows can only come from the absent recogniser.
    cell->image = QImage(20, 10, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(card->ocrImage({0, 2})); // no recogniser: nothing starts
    host.recognizer = true;
    ASSERT_TRUE(card->ocrImage({0, 2}));
    // The card moves on to another note before the result arrives.
    show({other});
    // The fixture's host holds the result callback until the test calls it, which lets the card
    // change notes in between.
    host.pendingRecognition("text of the picture");
    ASSERT_EQ(n->comments().size(), 3);
    // The request came from row 2, comment 0, so the text belongs at index 1, ahead of "b".
    EXPECT_EQ(n->comments().at(1).toMap().value("text").toString(), "text of the picture");
    EXPECT_EQ(other->comments().size(), 1);

    // A stored picture is read at twice its stored size, not as the card shows it.
    NoteMediaImageLoader::install(std::make_unique<StoreLoader>());
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // PNG is lossless, so the plain fill can be compared exactly after the round trip through
        // the store.
        QImage stored(600, 200, QImage::Format_ARGB32_Premultiplied);
        stored.fill(Qt::darkBlue);
        stored.save(&buffer, "PNG");
    }
    card->modelTool()->setMediaForHash(png, "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1");
    QVariantMap stored = paint();
    stored.insert("paint", "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1");
    stored.insert("size", QSizeF(600, 200));
    QlBookNote *pictured = note("p", {{"notes", QVariantList{stored}}});
    show({pictured});
    card->scrollToRow({0, 2}, VirtualTableView::ScrollPosition::Top);
    QCoreApplication::processEvents();
    ASSERT_NE(card->widgetForRow({0, 2}), nullptr);
    ASSERT_TRUE(card->ocrImage({0, 2}));
    // 600 x 200 doubled is 1200 x 400; the pixel checked next is the centre of that enlarged
    // image.
    EXPECT_EQ(host.recognitionImage.size(), QSize(1200, 400));
    EXPECT_EQ(host.recognitionImage.pixelColor(600, 200).rgb(), QColor(Qt::darkBlue).rgb());
    // The installed loader is shared beyond this test, so it is taken out again once the
    // recognition checks are done.
    NoteMediaImageLoader::install(nullptr);

    card->editImage();
    EXPECT_EQ(host.drawingStarted, 1);
    card->setPopoverMode(true);
    // In popover mode the call starts no drawing, so the count stays at the 1 reached before.
    card->editImage();
    EXPECT_EQ(host.drawingStarted, 1);
}

} // namespace
