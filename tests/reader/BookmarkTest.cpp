// SPDX-License-Identifier: AGPL-3.0-or-later
// Bookmarks of the page being read and page anchors, over a notebook store on disk.
#include "SelectionFixtures.h"

#include <reader/BookViewController.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QImage>

#include <gtest/gtest.h>

namespace {

using BookmarkTest = seltest::ExcerptFixture;

} // namespace

TEST_F(BookmarkTest, BookmarkToggleOnTheCurrentPage)
{
    reader->openLinkWithPdfPageNo(2);
    ASSERT_EQ(reader->currPageNo(), 2);
    // The bookmarks notebook has no document of its own: the location names the document.
    EXPECT_EQ(reader->getCurrentBookMark(), QStringLiteral("2##") + seltest::kMd5);
    EXPECT_FALSE(reader->isCurrentPageBookmarking());
    ASSERT_TRUE(reader->addBookmarkForCurrentPage());
    EXPECT_FALSE(reader->addBookmarkForCurrentPage()); // one per page and document
    QlBookNote *mark = reader->currentBookmark();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->topicid(), QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A"));
    EXPECT_EQ(mark->bookmd5(), seltest::kMd5);
    EXPECT_EQ(mark->startpage().toInt(), 2);
    EXPECT_EQ(mark->endpage().toInt(), 2);
    EXPECT_EQ(mark->startpos(), QStringLiteral("0,0"));
    EXPECT_EQ(mark->endpos(), QStringLiteral("0,0"));
    ASSERT_EQ(mark->notes().size(), 1);
    EXPECT_EQ(mark->notes().at(0).toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("#bookmarks Page 2"));
    // Another page has none.
    reader->openLinkWithPdfPageNo(1);
    EXPECT_FALSE(reader->isCurrentPageBookmarking());
    reader->openLinkWithPdfPageNo(2);
    ASSERT_TRUE(reader->removeBookmarkOfCurrentPage());
    EXPECT_FALSE(reader->isCurrentPageBookmarking());
    EXPECT_FALSE(reader->removeBookmarkOfCurrentPage());
}

TEST_F(BookmarkTest, AnchorsPinnedToAPointWithTheirContent)
{
    const QPointF middle(400, 200);
    struct Case
    {
        QVariant content;
        QString title;   // expected title
        QString comment; // expected text comment
        bool picture;
    } cases[] = {
        {QVariant(), QString(), QString(), false},
        {QStringLiteral("A short title"), QStringLiteral("A short title"), QString(), false},
        {QStringLiteral("two\nlines"), QString(), QStringLiteral("two\nlines"), false},
        {QStringLiteral("https://example.org"), QString(), QStringLiteral("https://example.org"), false},
        {QVariant::fromValue(QImage(8, 8, QImage::Format_RGB32)), QString(), QString(), true},
    };
    for (const Case &c : cases) {
        QlBookNote *anchor = reader->addBookmarkFromContentPointInitContent(middle, c.content);
        ASSERT_NE(anchor, nullptr);
        EXPECT_EQ(anchor->topicid(), seltest::kTopic);
        EXPECT_TRUE(anchor->hidden());
        EXPECT_EQ(anchor->startpos(), anchor->endpos());
        EXPECT_EQ(anchor->startpage(), anchor->endpage());
        // One tenth of the 612-wide page from its left edge, whatever x was clicked.
        EXPECT_EQ(anchor->startpos().section(QLatin1Char(','), 0, 0).toInt(), 61);
        EXPECT_EQ(anchor->notetitle(), c.title);
        const QVariantList comments = anchor->notes();
        if (!c.comment.isEmpty()) {
            ASSERT_EQ(comments.size(), 1);
            EXPECT_EQ(comments.at(0).toMap().value(QStringLiteral("text")).toString(), c.comment);
        } else if (c.picture) {
            ASSERT_EQ(comments.size(), 1);
            EXPECT_EQ(comments.at(0).toMap().value(QStringLiteral("type")).toString(),
                      QStringLiteral("PaintNote"));
        } else {
            EXPECT_TRUE(comments.isEmpty());
        }
        EXPECT_EQ(reader->focusNoteId(), anchor->noteid());
    }
    // Each anchor is one undo step of its own.
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), QStringLiteral("addBookmark"));
}

// The users singled out give the notes their comments in the open notebook link to, in
// order and with repeats; comments of other users or other notebooks count for nothing, and
// no list at all clears the derived one.
TEST_F(BookmarkTest, UsersSingledOutGiveTheNotesTheirCommentsLinkTo)
{
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    ASSERT_NE(tool, nullptr);
    const struct
    {
        const char *user, *topic, *links;
    } comments[] = {{"ann", "", "n1|n2"},    {"bob", "", "|n3||"}, {"cyd", "", "n4"},
                    {"ann", "other", "n5"}, {"ann", "", "n2"}};
    int n = 0;
    for (const auto &c : comments) {
        store::Record *r = tool->managedObjectContext()->insertNewObject(QStringLiteral("BookComment"));
        ASSERT_NE(r, nullptr);
        r->setPrimitiveValue(QStringLiteral("commentid"), QStringLiteral("c%1").arg(++n));
        r->setPrimitiveValue(QStringLiteral("userid"), QString::fromLatin1(c.user));
        r->setPrimitiveValue(QStringLiteral("topicid"),
                             *c.topic ? QString::fromLatin1(c.topic) : seltest::kTopic);
        r->setPrimitiveValue(QStringLiteral("notelinks"), QString::fromLatin1(c.links));
    }
    tool->savedb();
    reader->setFiltedUserIdLst(QStringList{QStringLiteral("ann"), QStringLiteral("bob")});
    ASSERT_TRUE(reader->filteredNoteList().has_value());
    QStringList got = *reader->filteredNoteList();
    got.sort(); // the comments' order is the store's
    EXPECT_EQ(got, (QStringList{"n1", "n2", "n2", "n3"}));
    reader->setFiltedUserIdLst(QStringList{QStringLiteral("nobody")});
    EXPECT_EQ(reader->filteredNoteList(), std::optional<QStringList>(QStringList()));
    reader->setFiltedUserIdLst(std::nullopt);
    EXPECT_FALSE(reader->filtedUserIdLst().has_value());
    EXPECT_FALSE(reader->filteredNoteList().has_value());
}
