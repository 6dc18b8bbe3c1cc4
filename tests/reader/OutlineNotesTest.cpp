// SPDX-License-Identifier: AGPL-3.0-or-later
// The document's group note and outline notes over a notebook store on disk, with the
// three-page document whose outline is Intro (page 1; child Intro detail), Turned (2), End (3).
#include "SelectionFixtures.h"

#include <reader/BookViewController.h>

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include <platform/store/Context.h>

#include <gtest/gtest.h>

namespace {

const QString kOutlineMd5 = QString(64, QLatin1Char('e'));

class OutlineNotesTest : public seltest::ExcerptFixture
{
protected:
    void SetUp() override
    {
        seltest::ExcerptFixture::SetUp();
        m_scope.store->paths.insert(kOutlineMd5, readertest::writeThreePages(m_dir.path()));
        reader->closeBook();
        ASSERT_TRUE(reader->openDocument(ReaderDocument{kOutlineMd5, QStringLiteral("three.pdf"), true},
                                         seltest::kTopic, QString(), std::nullopt));
        ASSERT_EQ(reader->tocAll().size(), 4);
    }
    QVariantMap recorded() const
    {
        QlTopic *topic = QlModelTool::globalInstance()->getTopicFromId(seltest::kTopic);
        return topic->options().value(QStringLiteral("bookGroupNotes")).toMap().value(kOutlineMd5).toMap();
    }
    QStringList childrenOf(const QString &noteid) const
    {
        QlBookNote *n = QlModelTool::globalInstance()->getNoteFromId(noteid);
        return n ? QlModelTool::mindlinksToArray(n->mindlinks()) : QStringList();
    }
    QStringList titles(const QStringList &ids) const
    {
        QStringList out;
        for (const QString &id : ids) {
            QlBookNote *n = QlModelTool::globalInstance()->getNoteFromId(id);
            out << (n ? n->notetitle() : QStringLiteral("?"));
        }
        return out;
    }
};

} // namespace

TEST_F(OutlineNotesTest, ExcerptsGoUnderTheirSectionShownWithItsAncestors)
{
    reader->openLinkWithPdfPageNo(2);
    QlBookNote *section = reader->currentGroupNoteInTOC();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->notetitle(), QStringLiteral("Turned"));
    EXPECT_FALSE(section->hidden());
    EXPECT_TRUE(section->toc());
    const QString group = recorded().value(QStringLiteral("noteid")).toString();
    const QStringList ids = recorded().value(QStringLiteral("tocNoteIds")).toStringList();
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(titles(childrenOf(group)), QStringList{QStringLiteral("Turned")});
    // Unused sections stay hidden.
    EXPECT_TRUE(QlModelTool::globalInstance()->getNoteFromId(ids.at(0))->hidden());

    reader->openLinkWithPdfPageNo(3);
    EXPECT_EQ(reader->currentGroupNoteInTOC()->notetitle(), QStringLiteral("End"));
    EXPECT_EQ(titles(childrenOf(group)), (QStringList{QStringLiteral("Turned"), QStringLiteral("End")}));
    // Without the outline the group note takes the excerpt.
    EXPECT_EQ(reader->currentGroupNote(false)->noteid(), group);

    // The whole outline: every section shown, as the outline's tree.
    ASSERT_EQ(reader->importTOCNotes()->noteid(), group);
    EXPECT_EQ(titles(childrenOf(group)),
              (QStringList{QStringLiteral("Intro"), QStringLiteral("Turned"), QStringLiteral("End")}));
    EXPECT_EQ(titles(childrenOf(ids.at(0))), QStringList{QStringLiteral("Intro detail")});
    EXPECT_EQ(recorded().value(QStringLiteral("tocNoteIds")).toStringList(), ids);
}

TEST_F(OutlineNotesTest, AChangedOutlineKeepsNotesTheUserWroteInto)
{
    auto t = QlModelTool::globalInstance();
    reader->openLinkWithPdfPageNo(2);
    ASSERT_NE(reader->currentGroupNoteInTOC(), nullptr);
    const QString group = recorded().value(QStringLiteral("noteid")).toString();
    QStringList ids = recorded().value(QStringLiteral("tocNoteIds")).toStringList();
    // The user comments on "Turned"; the stored outline no longer matches (one id too many).
    QlBookNote *turned = t->getNoteFromId(ids.at(2));
    turned->setNotesAndUpdateMediaList({QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                    {QStringLiteral("text"), QStringLiteral("mine")}}});
    const QString emptyEnd = ids.at(3);
    ids << QStringLiteral("gone-entry");
    QlTopic *topic = t->getTopicFromId(seltest::kTopic);
    QVariantMap options = topic->options();
    QVariantMap groups = options.value(QStringLiteral("bookGroupNotes")).toMap();
    groups.insert(kOutlineMd5, QVariantMap{{QStringLiteral("noteid"), group}, {QStringLiteral("tocNoteIds"), ids}});
    options.insert(QStringLiteral("bookGroupNotes"), groups);
    topic->setOptions(options);

    reader->importTOCNotes();
    // The commented note stays, as a plain note still under the group note; the empty one is gone.
    QlBookNote *kept = t->getNoteFromId(turned->noteid());
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->toc());
    EXPECT_EQ(kept->notes().size(), 1);
    EXPECT_TRUE(childrenOf(group).contains(kept->noteid()));
    EXPECT_EQ(t->getNoteFromId(emptyEnd), nullptr);
    const QStringList fresh = recorded().value(QStringLiteral("tocNoteIds")).toStringList();
    ASSERT_EQ(fresh.size(), 4);
    EXPECT_FALSE(fresh.contains(kept->noteid()));
}

// The note asked about decides the section by its page, whichever form of the document's
// identity it carries; a note of another document has no place here.
TEST_F(OutlineNotesTest, ANoteFindsItsSectionUnderEitherFormOfTheIdentity)
{
    auto t = QlModelTool::globalInstance();
    reader->openLinkWithPdfPageNo(1);
    const struct
    {
        QString md5;
        const char *section; // null: none
    } cases[] = {{kOutlineMd5, "End"}, {kOutlineMd5.left(32), "End"}, {QString(64, QLatin1Char('f')), nullptr}};
    for (const auto &c : cases) {
        QlBookNote *note = t->createAnnotateNoteInPageTopicidBookmd5(3, seltest::kTopic, c.md5);
        ASSERT_NE(note, nullptr);
        QlBookNote *found = reader->currentGroupNoteForNote(true, note);
        if (!c.section) {
            EXPECT_EQ(found, nullptr) << c.md5.toStdString();
            continue;
        }
        ASSERT_NE(found, nullptr) << c.md5.toStdString();
        EXPECT_EQ(found->notetitle(), QString::fromLatin1(c.section)) << c.md5.toStdString();
    }
}

// The library can lose the open document's record while its pages stay on screen (the
// document deleted from another window). Nothing may then be written under it, neither page
// settings nor bookmarks and anchors; a record made anew under the same identity is the
// document's again.
TEST_F(OutlineNotesTest, TheOutlineFollowsTheLibrarysRecordOfTheOpenDocument)
{
    auto t = QlModelTool::globalInstance();
    store::Context *context = t->managedObjectContext();
    const auto addRecord = [&] {
        auto *book = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
        book->setMd5(kOutlineMd5.left(32));
        book->setMd5long(kOutlineMd5);
        book->setFile(QStringLiteral("three.pdf"));
        return book;
    };
    for (const bool madeAnew : {false, true}) {
        SCOPED_TRACE(madeAnew ? "made anew" : "deleted");
        QlBook *book = addRecord();
        reader->closeBook();
        ASSERT_TRUE(reader->openDocument(ReaderDocument{kOutlineMd5, QStringLiteral("three.pdf"), true},
                                         seltest::kTopic, QString(), std::nullopt));
        reader->openLinkWithPdfPageNo(2);
        context->deleteObject(book);
        if (madeAnew)
            addRecord();
        QlBookNote *section = reader->currentGroupNoteInTOC();
        QlBookNote *group = reader->importTOCNotes();
        // The page settings: the zoom, the crop and the place read.
        m_scope.store->states.remove(kOutlineMd5);
        m_scope.store->options.remove(seltest::kTopic);
        reader->fontChanged();
        // Not the crop an earlier pass left: that one the document opens with.
        reader->applyCrop(QRectF(0.1, 0.1, madeAnew ? 0.7 : 0.8, 0.8));
        reader->openLinkWithPdfPageNo(3);
        const bool zoomKept = m_scope.store->states.value(kOutlineMd5).fontScale > 0;
        const bool cropKept = m_scope.store->options.value(seltest::kTopic)
                                  .value(QStringLiteral("cropmaps")).toMap().contains(kOutlineMd5);
        ASSERT_TRUE(reader->currBookLocation().has_value());
        const int placeKept = reader->currBookLocation()->currpage.toInt();
        // A bookmark of the page and an anchor beside it, with the identity they were made under.
        const bool marked = reader->addBookmarkForCurrentPage();
        QlBookNote *mark = marked ? reader->currentBookmark() : nullptr;
        QlBookNote *anchor = reader->addBookmarkFromContentPointInitContent(QPointF(400, 200), QVariant());
        if (!madeAnew) {
            EXPECT_EQ(section, nullptr);
            EXPECT_EQ(group, nullptr);
            EXPECT_TRUE(recorded().isEmpty());
            EXPECT_FALSE(zoomKept);
            EXPECT_FALSE(cropKept);
            EXPECT_EQ(placeKept, 2);
            EXPECT_FALSE(marked);
            EXPECT_EQ(anchor, nullptr);
            EXPECT_TRUE(reader->getCurrentBookMark().isEmpty());
            continue;
        }
        EXPECT_TRUE(zoomKept);
        EXPECT_TRUE(cropKept);
        EXPECT_EQ(placeKept, 3);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->bookmd5(), kOutlineMd5);
        EXPECT_EQ(mark->startpage().toInt(), 3);
        ASSERT_NE(anchor, nullptr);
        EXPECT_EQ(anchor->bookmd5(), kOutlineMd5);
        EXPECT_EQ(anchor->topicid(), seltest::kTopic);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->notetitle(), QStringLiteral("Turned"));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(recorded().value(QStringLiteral("noteid")).toString(), group->noteid());
    }
}
