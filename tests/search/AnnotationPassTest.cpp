// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../db/NotebookFixture.h"

#include <db/NoteTextIndex.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QRectF>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

class AnnotationPass : public NotebookFixture
{
protected:
    static QVariantMap box(double x, double y, const QString &text)
    {
        return {{"type", "SketchNote"}, {"subType", "TextBox"}, {"rect", QRectF(x, y, 10, 10)},
                {"rtf", Rtf::write(AttributedString(text))}};
    }
};

// The document's drawing regions asked once for all pages are those asked page by page.
TEST_F(AnnotationPass, OneQueryForAllPagesGivesThePageByPageRegions)
{
    // A stroke of one point draws nothing and makes no region.
    const QVariantMap dot{{"type", "SketchNote"}, {"subType", "Stroke"},
                          {"rect", QRectF(300, 300, 1, 1)}, {"points", QVariantList{QPointF(1, 1)}}};
    tool()->createAnnotateNoteInPageTopicidBookmd5(2, topicB, docB())
        ->setNotes({box(0, 0, "first Note"), box(40, 0, "second"), dot});
    tool()->createAnnotateNoteInPageTopicidBookmd5(5, topicB, docB())
        ->setNotes({box(0, 500, "top note"), box(0, 0, "bottom NOTE")});
    tool()->createAnnotateNoteInPageTopicidBookmd5(9, topicB, docB())
        ->setNotes({box(0, 0, "other words"), dot});
    tool()->createAnnotateNoteInPageTopicidBookmd5(11, topicB, docB())->setNotes({dot});
    // Another document and another notebook stay out.
    tool()->createAnnotateNoteInPageTopicidBookmd5(3, topicB, docA())->setNotes({box(0, 0, "note")});
    tool()->createAnnotateNoteInPageTopicidBookmd5(4, topicA, docB())->setNotes({box(0, 0, "note")});
    ASSERT_TRUE(mainContext()->save().ok());

    struct Case
    {
        const char *keyword;
        QList<int> pages;
    } cases[] = {{"", {2, 5, 9}}, {"note", {2, 5}}, {"NOTE", {2, 5}}, {"second", {2}}, {"zzz", {}}};
    for (const Case &c : cases) {
        const QString keyword = QString::fromLatin1(c.keyword);
        SCOPED_TRACE(c.keyword);
        const QMap<int, QList<QVariantMap>> all =
            tool()->getAnnotationsBookmd5Keyword(topicB, docB(), keyword);
        EXPECT_EQ(all.keys(), c.pages);
        for (int page = 1; page <= 12; ++page)
            EXPECT_EQ(all.value(page), tool()->getAnnotationsBookmd5PageKeyword(topicB, docB(), page, keyword))
                << page;
    }
}

// With the index of the boxes' texts the pass reads only the annotations a word can be in, and
// answers as the page-by-page search (which never asks the index) does, through edits, a
// deletion and a file written before the index kept box texts.
TEST_F(AnnotationPass, TheBoxIndexNarrowsThePassWithoutChangingItsAnswers)
{
    QlBookNote *two = tool()->createAnnotateNoteInPageTopicidBookmd5(2, topicB, docB());
    two->setNotes({box(0, 0, "first Note"), box(40, 0, "second")});
    tool()->createAnnotateNoteInPageTopicidBookmd5(5, topicB, docB())
        ->setNotes({box(0, 500, "top note"), box(0, 0, "Résumé of the NOTE")});
    QlBookNote *nine = tool()->createAnnotateNoteInPageTopicidBookmd5(9, topicB, docB());
    nine->setNotes({box(0, 0, "other words")});
    tool()->createAnnotateNoteInPageTopicidBookmd5(3, topicB, docA())->setNotes({box(0, 0, "second")});
    ASSERT_TRUE(mainContext()->save().ok());
    std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(mainContext()->store());
    ASSERT_TRUE(index);
    index->rebuild();
    ASSERT_TRUE(index->waitUntilBuilt());

    const auto expectSameAnswers = [&](const char *stage) {
        for (const char *word : {"note", "NOTE", "second", "resume", "résumé", "RÉSUMÉ", "words", "zzz", "of"}) {
            SCOPED_TRACE(std::string(stage) + ": " + word);
            const QString keyword = QString::fromUtf8(word);
            const QMap<int, QList<QVariantMap>> all =
                tool()->getAnnotationsBookmd5Keyword(topicB, docB(), keyword);
            for (int page = 1; page <= 10; ++page)
                EXPECT_EQ(all.value(page),
                          tool()->getAnnotationsBookmd5PageKeyword(topicB, docB(), page, keyword))
                    << page;
        }
    };
    const auto candidates = [&](const QString &keyword) {
        const std::optional<NoteTextIndex::Narrowing> n = index->boxNarrowing(*mainContext(), keyword);
        QStringList ids;
        if (n && !n->common)
            for (const QVariant &id : n->args.value(0).toList())
                ids << id.toString();
        ids.sort();
        return n ? std::optional<QStringList>(ids) : std::nullopt;
    };
    const QString twoId = two->noteid();
    const QString nineId = nine->noteid();
    expectSameAnswers("built");
    ASSERT_TRUE(candidates(QStringLiteral("SECOND")));
    EXPECT_EQ(candidates(QStringLiteral("SECOND"))->size(), 2) << "both documents' boxes";
    EXPECT_TRUE(candidates(QStringLiteral("SECOND"))->contains(twoId));
    EXPECT_EQ(candidates(QStringLiteral("zzz")), QStringList());
    EXPECT_FALSE(candidates(QStringLiteral("of"))) << "too short to look up";
    // A word in more notes than a list is worth: the pass reads every annotation.
    NoteTextIndex::setMostCandidates(1);
    ASSERT_TRUE(index->boxNarrowing(*mainContext(), QStringLiteral("note")));
    EXPECT_TRUE(index->boxNarrowing(*mainContext(), QStringLiteral("note"))->common);
    expectSameAnswers("common");
    NoteTextIndex::setMostCandidates(NoteTextIndex::kMostCandidates);

    // An edit is followed at its save; unsaved, the pass cannot use the index.
    nine->setNotes({box(0, 0, "a second look")});
    EXPECT_FALSE(candidates(QStringLiteral("second")));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_TRUE(candidates(QStringLiteral("second"))->contains(nineId));
    expectSameAnswers("edited");

    mainContext()->deleteObject(two);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_FALSE(candidates(QStringLiteral("second"))->contains(twoId));
    expectSameAnswers("deleted");

    // A file from before the box texts were kept (no layout mark) does not answer until rebuilt.
    const QString path = index->path();
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "delete from state where key = 'layout'; delete from boxes", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const SecondStore reopened = openStoreAgain();
    ASSERT_TRUE(reopened.context);
    std::shared_ptr<NoteTextIndex> again = NoteTextIndex::forStore(reopened.store.get());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->boxNarrowing(*reopened.context, QStringLiteral("second")));
    ASSERT_TRUE(again->waitUntilBuilt());
    const std::optional<NoteTextIndex::Narrowing> rebuilt =
        again->boxNarrowing(*reopened.context, QStringLiteral("second"));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->args.value(0).toList().size(), 2) << "page 9's and the other document's";
}

} // namespace
