// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QRectF>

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

} // namespace
