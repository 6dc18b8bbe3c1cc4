// SPDX-License-Identifier: AGPL-3.0-or-later
// The table of contents: outlines with cycles and self-references end at the repeat, open and
// closed entries, pre-order ids, destinations of every form, embedded files after the outline,
// and a bound on nesting.

#include "FitzFixtures.h"

#include <engine/fitz/CPdfEngine.h>
#include <engine/fitz/PdfToc.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Six pages (objects 3 … 8) and the outline objects from 9 on; the catalogue's Outlines is 20.
QString outlinePdf(const QString &dir, const QString &name, const QList<QByteArray> &entries,
                   const QByteArray &outlinesFirst, const QByteArray &catalogExtra = QByteArray())
{
    // Position in this list decides the object number: item i is object i + 1. Catalogue, page
    // tree and six pages take 1 to 8, so an object inserted before the entries would shift every
    // reference the tests spell out.
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R " + catalogExtra + " >>";
    objects << "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>";
    for (int i = 0; i < 6; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
    for (const QByteArray &e : entries)
        objects << e;
    // Null objects fill the gap so that the outline dictionary lands on 20, the number the
    // catalogue names. Two entries give 10 objects and need 9 fillers. There is room for 11
    // entries; a twelfth would itself become object 20.
    while (objects.size() < 19)
        objects << "null";
    objects << "<< /Type /Outlines /First " + outlinesFirst + " >>";
    return fixtures::writePdf(dir, name, objects);
}

std::unique_ptr<CPdfEngine> openWithOutline(const QString &path)
{
    // A failed load gives null, which the tests assert on before using the engine. A file without
    // an outline still loads, as NoneGivesNull relies on.
    auto engine = std::make_unique<CPdfEngine>();
    const std::u16string name = path.toStdU16String();
    if (!engine->load(name.c_str(), nullptr))
        return nullptr;
    return engine;
}

QString title(const CPdfTocItem *item)
{
    return QString::fromUtf16(item->title);
}

int countItems(const CPdfTocItem *item)
{
    // Siblings are walked by the loop and children by recursion, and a null item counts 0. This
    // ends only on a finite tree, so a cycle kept by the engine would hang the test rather than
    // fail it.
    int n = 0;
    for (; item; item = item->next)
        n += 1 + countItems(item->child);
    return n;
}

TEST(Outline, CycleEndsAtTheRepeat)
{
    QTemporaryDir dir;
    // Entry 9 leads to 10, whose Next goes back to 9 and whose First is 10 itself. Both references
    // point at entries already taken, so two items remain.
    const QString p = outlinePdf(dir.path(), "cycle.pdf",
                                 {"<< /Title (One) /Next 10 0 R /Dest [3 0 R /Fit] >>",
                                  "<< /Title (Two) /Next 9 0 R /First 10 0 R >>"},
                                 "9 0 R");
    auto engine = openWithOutline(p);
    ASSERT_TRUE(engine);
    std::unique_ptr<CPdfTocItem> toc(engine->GetToCTree());
    ASSERT_TRUE(toc);
    EXPECT_EQ(countItems(toc.get()), 2);
    EXPECT_EQ(title(toc.get()), "One");
    ASSERT_TRUE(toc->next);
    EXPECT_EQ(title(toc->next), "Two");
    EXPECT_FALSE(toc->next->child);   // its First is itself
    // Page numbers count from 1: object 3 is the first page.
    EXPECT_EQ(toc->pageNo, 1);
    // HasToCTree turns false after the release although the file still has its outline and toc is
    // still held here, so it reports the engine's state and not the document's content.
    EXPECT_TRUE(engine->HasToCTree());
    engine->ReleaseToCTree();
    EXPECT_FALSE(engine->HasToCTree());
}

TEST(Outline, OpenStateIdsAndDestinations)
{
    QTemporaryDir dir;
    // The entries are objects 9 to 12: Parent holds Child A and Child B, and the URI entry is
    // Parent's sibling. Ids follow that walk, children before the next sibling, hence 1, 2, 3, 4.
    const QString p = outlinePdf(
        dir.path(), "tree.pdf",
        {"<< /Title (Parent) /First 10 0 R /Count -2 /Next 12 0 R /Dest 4 >>",
         "<< /Title (Child A) /Next 11 0 R /A << /S /GoTo /D [5 0 R /XYZ 0 0 0] >> >>",
         "<< /Title (Child B) /Dest (chapter) >>",
         "<< /Title <FEFF00C90074006500> /A << /S /URI /URI (http://example.org/) >> >>"},
        "9 0 R",
        "/Names << /Dests << /Names [(chapter) [7 0 R /Fit]] >> >>");
    auto engine = openWithOutline(p);
    ASSERT_TRUE(engine);
    std::unique_ptr<CPdfTocItem> toc(engine->GetToCTree());
    ASSERT_TRUE(toc);
    EXPECT_FALSE(toc->open);          // Count -2
    // The index counts from 0 and pageNo from 1, so 4 becomes 5.
    EXPECT_EQ(toc->pageNo, 5);        // an integer destination is a page index
    EXPECT_EQ(toc->id, 1);
    ASSERT_TRUE(toc->child);
    EXPECT_EQ(toc->child->id, 2);
    // Object 5 is the third page, since the pages start at object 3.
    EXPECT_EQ(toc->child->pageNo, 3);
    EXPECT_TRUE(toc->child->open);    // no Count
    ASSERT_TRUE(toc->child->next);
    EXPECT_EQ(toc->child->next->id, 3);
    EXPECT_EQ(toc->child->next->pageNo, 5);   // named destination
    ASSERT_TRUE(toc->next);
    EXPECT_EQ(toc->next->id, 4);
    EXPECT_EQ(title(toc->next), "Éte");
    // An entry that leads to no page has pageNo 0, while its link answers -1; code that tests for
    // "no page" must use the value that fits the call.
    EXPECT_EQ(toc->next->pageNo, 0);
    EXPECT_STREQ(toc->next->GetLink()->GetType(), "LaunchURL");
    EXPECT_EQ(toc->next->GetLink()->GetPageNo(), -1);
    const std::u16string chapter = u"chapter";
    EXPECT_EQ(engine->GetNamedDestPageNo(chapter.c_str()), 5);
    const std::u16string missing = u"nowhere";
    EXPECT_EQ(engine->GetNamedDestPageNo(missing.c_str()), 0);
}

TEST(Outline, NestingIsBounded)
{
    QTemporaryDir dir;
    // A chain of First entries deeper than the engine follows.
    const int depth = 80;
    // Numbering differs from outlinePdf, which has no room for 80 entries. The page is object 4
    // and level i is object 5 + i, so its child is 6 + i; the last level has no First.
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>";
    objects << "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
    objects << "<< /Type /Outlines /First 5 0 R >>";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
    for (int i = 0; i < depth; ++i) {
        const QByteArray child = i + 1 < depth ? " /First " + QByteArray::number(6 + i) + " 0 R" : "";
        objects << "<< /Title (L" + QByteArray::number(i) + ")" + child + " >>";
    }
    const QString p = fixtures::writePdf(dir.path(), "deep.pdf", objects);
    auto engine = openWithOutline(p);
    ASSERT_TRUE(engine);
    std::unique_ptr<CPdfTocItem> toc(engine->GetToCTree());
    ASSERT_TRUE(toc);
    // No entry has a sibling, so the count equals the depth that was followed.
    const int n = countItems(toc.get());
    // Any limit from 33 to 79 levels passes; the exact bound is left to the engine.
    EXPECT_GT(n, 32);
    EXPECT_LT(n, depth);
}

TEST(Outline, EmbeddedFilesFollowAsLaunchItems)
{
    QTemporaryDir dir;
    const QString plain = fixtures::onePagePdf(dir.path(), "plain.pdf", "0 g 0 0 10 10 re f");
    const QString note = dir.filePath("note.txt");
    {
        // The inner scope closes the file, so its text is on disk before qpdf reads it.
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello attachment");
    }
    const QString withFile = dir.filePath("with.pdf");
    ASSERT_TRUE(fixtures::run("qpdf", {plain, "--add-attachment", note, "--", withFile}));
    auto engine = openWithOutline(withFile);
    ASSERT_TRUE(engine);
    std::unique_ptr<CPdfTocItem> toc(engine->GetToCTree());
    ASSERT_TRUE(toc);
    // The page was written without an outline, so the single item comes from the attachment alone.
    EXPECT_EQ(countItems(toc.get()), 1);
    EXPECT_EQ(title(toc.get()), "note.txt");
    EXPECT_EQ(toc->pageNo, 0);
    EXPECT_STREQ(toc->GetLink()->GetType(), "LaunchEmbedded");

    class Saver final : public LinkSaverUI
    {
    public:
        QByteArray bytes;
        bool SaveEmbedded(const unsigned char *data, int length) override
        {
            // This constructor copies the bytes, so they stay valid after the callback returns,
            // whatever happens to data.
            bytes = QByteArray(reinterpret_cast<const char *>(data), length);
            return true;
        }
    } saver;
    // The object number identifies the attachment when it is handed back to SaveEmbedded, so it
    // must be positive first.
    ASSERT_GT(toc->link.embeddedObject(), 0);
    EXPECT_TRUE(engine->SaveEmbedded(toc->link.embeddedObject(), saver));
    EXPECT_EQ(saver.bytes, QByteArray("hello attachment"));
}

TEST(Outline, NoneGivesNull)
{
    QTemporaryDir dir;
    auto engine = openWithOutline(fixtures::onePagePdf(dir.path(), "none.pdf", "0 g 0 0 10 10 re f"));
    ASSERT_TRUE(engine);
    // With neither outline nor attachment the result is null, not an empty root, so callers must
    // check before reading it.
    EXPECT_EQ(engine->GetToCTree(), nullptr);
}

} // namespace
