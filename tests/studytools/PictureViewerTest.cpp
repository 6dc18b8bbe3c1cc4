// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's picture viewer: picture addresses parsed strictly, the notebook's pictures in
// order, opening at the chosen one and opening the note of the picture shown last.
#include "../db/NotebookFixture.h"

#include <studytools/NotePictureViewer.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <widgets/NotePhotoBrowser.h>

#include <QDateTime>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pictures;

namespace {

// One row of the address table. A row with a null noteid has its index ignored, so the 0 in those
// rows carries no meaning.
struct AddressCase
{
    const char *name;
    const char *address;
    const char *noteid; // nullptr: refused
    int index;
};

class PictureAddresses : public testing::TestWithParam<AddressCase>
{
};

// Refused rows end after the first check, because an empty optional has no fields to compare.
// Accepted rows must give back both parts of the address unchanged.
TEST_P(PictureAddresses, ParsesOnlyTheExactForm)
{
    const AddressCase &c = GetParam();
    const std::optional<CommentAddress> parsed = parseCommentAddress(QString::fromLatin1(c.address));
    if (!c.noteid) {
        EXPECT_FALSE(parsed.has_value());
        return;
    }
    // An assertion rather than an expectation: the lines below dereference the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->noteid, QString::fromLatin1(c.noteid));
    EXPECT_EQ(parsed->index, c.index);
}

// Two rows are accepted and the others each break one part of the form. "+1" and " 1" matter
// because Qt's own number parsing takes both, so converting the last segment with toInt alone
// would let them through. 99999999999 is all digits but larger than 2147483647, the largest int.
// The row names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Links, PictureAddresses,
    testing::Values(
        AddressCase{"uuid", "corvanelle3app://comment/00000000-0000-4000-8000-000000000007/3",
                    "00000000-0000-4000-8000-000000000007", 3},
        AddressCase{"zero", "corvanelle3app://comment/abc/0", "abc", 0},
        AddressCase{"otherScheme", "http://comment/abc/1", nullptr, 0},
        AddressCase{"otherPath", "corvanelle3app://note/abc/1", nullptr, 0},
        AddressCase{"missingIndex", "corvanelle3app://comment/abc", nullptr, 0},
        AddressCase{"extraSegment", "corvanelle3app://comment/abc/1/2", nullptr, 0},
        AddressCase{"dotsInIdentity", "corvanelle3app://comment/../1", nullptr, 0},
        AddressCase{"queryInIdentity", "corvanelle3app://comment/a?b=1/1", nullptr, 0},
        AddressCase{"emptyIdentity", "corvanelle3app://comment//1", nullptr, 0},
        AddressCase{"signedIndex", "corvanelle3app://comment/abc/+1", nullptr, 0},
        AddressCase{"negativeIndex", "corvanelle3app://comment/abc/-1", nullptr, 0},
        AddressCase{"spaceInIndex", "corvanelle3app://comment/abc/ 1", nullptr, 0},
        AddressCase{"hugeIndex", "corvanelle3app://comment/abc/99999999999", nullptr, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Plays the board for the viewer: a test fills in the fields, the viewer reads them through the
// overrides, and what it asks to have opened is kept for checking.
struct ViewerHostFake final : PictureViewerHost
{
    std::shared_ptr<QlModelTool> tool;
    QString topic;
    // One entry for each request, in order. An empty map is also an entry, so "asked with nothing"
    // can be told from "never asked".
    QList<QVariantMap> opened;
    // Not owned. It stays null in the tests that need no window to place the sheet over.
    QWidget *root = nullptr;
    QString currTopic() const override { return topic; }
    std::shared_ptr<QlModelTool> modelTool() const override { return tool; }
    QWidget *rootView() const override { return root; }
    void postOpenNote(const QVariantMap &info) override { opened << info; }
};

class PictureViewer : public dbtest::NotebookFixture
{
protected:
    // Builds a notebook with three pictures in two notes: "newer" has them at positions 1 and 3,
    // "older" at position 0. The expected indexes in the tests below follow from this layout.
    void SetUp() override
    {
        dbtest::NotebookFixture::SetUp();
        const QVariantMap text{{"type", "TextNote"}, {"text", "t"}};
        const QVariantMap drawing{{"type", "PaintNote"}, {"paint", "p"}};
        // A fixed time in UTC keeps the order of the two notes independent of the clock and the
        // time zone.
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // The older note is inserted first, so a list in order of insertion would fail the test of
        // the ordering.
        add("older", base, {drawing});
        // Text comments stand before each drawing, so counting pictures alone would give 0 and 1
        // instead of 1 and 3.
        add("newer", base.addDays(1), {text, drawing, text, drawing});
        tool()->savedb();
        m_host.tool = tool();
        m_host.topic = dbtest::topicA;
    }
    void add(const QString &id, const QDateTime &date, const QVariantList &comments)
    {
        // The media list names "p", the same value the drawings carry as their paint.
        QlBookNote *n = insertNote(mainContext(), {{"noteid", id},
                                                   {"topicid", dbtest::topicA},
                                                   {"note_date", date},
                                                   {"media_list", "p"}});
        n->setNotes(comments);
    }
    ViewerHostFake m_host;
};

TEST_F(PictureViewer, NewerNotesFirstPositionsCountedOverAllComments)
{
    const QStringList list = pictureAddresses(tool()->getTopicNotesContainsPicture(dbtest::topicA));
    EXPECT_EQ(list, (QStringList{commentAddress("newer", 1), commentAddress("newer", 3),
                                 commentAddress("older", 0)}));
}

TEST_F(PictureViewer, OpensAtTheChosenPictureAndClosingOpensTheNoteShownLast)
{
    NotePictureViewer viewer(&m_host);
    // The comment index is a position among all the note's comments, not among the pictures.
    // Position 3 of "newer" is the second address in the list, hence the browser index 1 below.
    viewer.viewNotePicture({{"noteid", "newer"}, {"commentindex", 3}});
    ASSERT_NE(viewer.photoBrowser(), nullptr);
    EXPECT_EQ(viewer.photoBrowser()->currentIndex(), 1u);
    EXPECT_EQ(viewer.numberOfPhotosInPhotoBrowser(viewer.photoBrowser()), 3u);
    // Three photos have indexes 0 to 2, so 3 is the first one past the end and must give null.
    EXPECT_EQ(viewer.photoBrowserPhotoAtIndex(viewer.photoBrowser(), 3), nullptr);

    // Index 2 is the picture of "older". Closing must report this note and not "newer", where the
    // viewer was opened.
    viewer.photoBrowser()->setCurrentPhotoIndex(2);
    viewer.photoBrowserDidFinishModalPresentation(viewer.photoBrowser());
    ASSERT_EQ(m_host.opened.size(), 1);
    EXPECT_EQ(m_host.opened.first().value("noteid").toString(), "older");
    EXPECT_EQ(m_host.opened.first().value("topicid").toString(), dbtest::topicA);
    EXPECT_TRUE(m_host.opened.first().value("checkBook").toBool());
    EXPECT_EQ(viewer.photoBrowser(), nullptr);
}

// Over a window the viewer opens as a sheet over the window's middle, with its grid of all the
// pictures offered and its picture-only buttons named for screen readers.
TEST_F(PictureViewer, OpensOverItsWindowWithItsGridAndNamedButtons)
{
    // Declared before the viewer, so it is destroyed after it and the sheet never outlives the
    // window it was placed over.
    QWidget window;
    window.setGeometry(300, 200, 1000, 700);
    window.show();
    m_host.root = &window;
    NotePictureViewer viewer(&m_host);
    viewer.viewNotePicture({{"noteid", "newer"}, {"commentindex", 1}});
    ASSERT_NE(viewer.photoBrowser(), nullptr);
    QWidget *sheet = viewer.photoBrowser()->view()->window();
    ASSERT_TRUE(sheet->isVisible());
    // Centres are whole pixels, so rounding can move each axis a little; a combined distance of 2
    // is allowed for that.
    EXPECT_LE((sheet->geometry().center() - window.geometry().center()).manhattanLength(), 2)
        << "sheet at " << sheet->geometry().x() << "," << sheet->geometry().y();
    EXPECT_TRUE(viewer.photoBrowser()->enableGrid);
    QStringList names;
    for (QToolButton *b : sheet->findChildren<QToolButton *>())
        names << b->accessibleName();
    for (const char *name : {"All Pictures", "Previous Picture", "Next Picture"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    // Ends the presentation while the window still exists.
    viewer.photoBrowserDidFinishModalPresentation(viewer.photoBrowser());
}

TEST_F(PictureViewer, APictureOfAnotherNotebookComesLast)
{
    NotePictureViewer viewer(&m_host);
    // No note "elsewhere" is in the notebook, so its address is added after the three known ones:
    // four addresses, with the chosen one at index 3.
    viewer.viewNotePicture({{"noteid", "elsewhere"}, {"commentindex", 0}});
    ASSERT_NE(viewer.photoBrowser(), nullptr);
    EXPECT_EQ(viewer.addresses().size(), 4);
    EXPECT_EQ(viewer.photoBrowser()->currentIndex(), 3u);
    // Its note does not exist: the panes are asked with nothing to show.
    viewer.finish();
    ASSERT_EQ(m_host.opened.size(), 1);
    EXPECT_TRUE(m_host.opened.first().isEmpty());
}

TEST_F(PictureViewer, RequestsWithoutAUsablePositionOpenNothing)
{
    NotePictureViewer viewer(&m_host);
    // In turn: a text that begins with a digit but is no number, a negative position, an identity
    // whose slash would add a segment to the address, and no identity at all. One viewer takes
    // them all, so no refusal may leave a browser behind.
    for (const QVariantMap &info :
         {QVariantMap{{"noteid", "newer"}, {"commentindex", "1x"}},
          QVariantMap{{"noteid", "newer"}, {"commentindex", -1}},
          QVariantMap{{"noteid", "a/b"}, {"commentindex", 1}}, QVariantMap{{"commentindex", 1}}}) {
        viewer.viewNotePicture(info);
        EXPECT_EQ(viewer.photoBrowser(), nullptr);
    }
}

TEST(PictureViewerSheet, KeepsTheWindowAspectAndIsOneHundredLower)
{
    // The height loses 100 and the width follows in proportion: 500 becomes 400, and 1000 * 400 /
    // 500 gives 800. For the square, 800 becomes 700 on both sides.
    EXPECT_EQ(sheetSize(QSize(1000, 500)), QSize(800, 400));
    EXPECT_EQ(sheetSize(QSize(800, 800)), QSize(700, 700));
}

} // namespace
