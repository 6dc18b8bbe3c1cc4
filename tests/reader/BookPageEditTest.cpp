// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing a PDF's own pages: ranges, renumbering, the edited name, the geometry check and the
// page map following the pages; and the engine's page editor on a written file.
#include "ReaderFixtures.h"

#include <reader/BookPageEdit.h>

#include <engine/fitz/PdfPageEditor.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace BookPageEdit;

TEST(BookPageEditRules, RangesAndTouchedBoundaries)
{
    struct Case
    {
        int index, mode;
        std::optional<QList<int>> touched;
    } cases[] = {
        {0, kInsert, QList<int>{}},      {5, kInsert, QList<int>{4}},       {6, kInsert, std::nullopt},
        {0, kDelete, QList<int>{0}},     {4, kDelete, QList<int>{3, 4}},    {5, kDelete, std::nullopt},
        {0, kUp, std::nullopt},          {1, kUp, QList<int>{0, 1}},        {3, kUp, QList<int>{1, 2, 3}},
        {4, kDown, std::nullopt},        {0, kDown, QList<int>{0, 1}},      {2, kDown, QList<int>{1, 2, 3}},
        {5, kMany + 3, QList<int>{4}},   {-1, kInsert, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(boundaries(c.index, c.mode, 5), c.touched) << c.index << " mode " << c.mode;
}

TEST(BookPageEditRules, PagesRenumberAsNotesDo)
{
    struct Case
    {
        int index, mode;
        QList<int> pages; // new numbers of pages 1 ... 5
    } cases[] = {
        {0, kInsert, {2, 3, 4, 5, 6}}, {2, kInsert, {1, 2, 4, 5, 6}}, {1, kDelete, {1, 0, 2, 3, 4}},
        {1, kUp, {2, 1, 3, 4, 5}},     {1, kDown, {1, 3, 2, 4, 5}},   {3, kMany + 2, {1, 2, 3, 6, 7}},
    };
    for (const Case &c : cases) {
        QList<int> got;
        for (int p = 1; p <= 5; ++p)
            got << renumber(p, c.index, c.mode);
        EXPECT_EQ(got, c.pages) << c.index << " mode " << c.mode;
    }
}

TEST(BookPageEditRules, EditedNamesStayInsideAndNeverTakeAnotherFile)
{
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abc9f1");
    const auto none = [](const QString &) { return false; };
    EXPECT_EQ(editedRelativePath(QStringLiteral("Paper.pdf"), id, none), QStringLiteral("Paper-CV9F1.pdf"));
    // An earlier edit's suffix is replaced, folders are kept.
    EXPECT_EQ(editedRelativePath(QStringLiteral("a/Paper-CV0AB.pdf"), id, none),
              QStringLiteral("a/Paper-CV9F1.pdf"));
    // Too short to carry a suffix: nothing is dropped.
    EXPECT_EQ(editedRelativePath(QStringLiteral("-CV0AB.pdf"), id, none), QStringLiteral("-CV0AB-CV9F1.pdf"));
    // The name is another file's: the suffix grows until it is free.
    const auto taken = [](const QString &c) { return c == QLatin1String("Paper-CV9F1.pdf"); };
    EXPECT_EQ(editedRelativePath(QStringLiteral("Paper.pdf"), id, taken), QStringLiteral("Paper-CVC9F1.pdf"));
    // Names from synced records must not leave the documents folder.
    for (const char *bad : {"../x.pdf", "/etc/x.pdf", "a/../../x.pdf", ""})
        EXPECT_FALSE(staysInside(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(staysInside(QStringLiteral("a/../x.pdf")));
}

TEST(BookPageEditRules, GeometryCheckAndMovedOrigins)
{
    const auto page = [](double w, double h, int r = 0, QPointF o = {}) {
        return PageShape{QRectF(o, QSizeF(w, h)), r};
    };
    const QVector<PageShape> before{page(600, 800), page(600, 800)};
    struct Case
    {
        QVector<PageShape> after;
        bool ok;
    } cases[] = {
        {{page(600.3, 800), page(600, 800)}, true},      // 0.05 % wider
        {{page(600.9, 800), page(600, 800)}, false},     // 0.15 % wider
        {{page(600, 801.5), page(600, 800)}, true},      // 0.19 % higher
        {{page(600, 802), page(600, 800)}, false},       // 0.25 % higher
        {{page(600, 800, 90), page(600, 800)}, false},   // turned
    };
    for (const Case &c : cases)
        EXPECT_EQ(offsetMap(before, c.after, 5, kDown).has_value(), c.ok); // pages stay in place
    // Moving page 1 down: its origin moved by (5, -3) on its new number 2.
    const auto moved = offsetMap(before, {page(600, 800), page(600, 800, 0, QPointF(5, -3))}, 0, kDown);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->value(2), QPointF(5, -3));
    EXPECT_EQ(moved->size(), 1);
}

TEST(BookPageEditRules, PageMapsFollowThePages)
{
    // Three pages; a blank on page 2, page 3 borrowed into the sequence twice.
    BookPageMap pm;
    pm.pageCount = 3;
    pm.insertWhite(2, QPointF(0, 400), [](int) { return PageGeometryInfo{QRectF(0, 0, 612, 792), 0}; });
    pm.splitPage(2, true, [](int) { return PageGeometryInfo{QRectF(0, 0, 612, 792), 0}; }, {});
    const int blank = pm.blanks.at(0).blankPageNo;
    ASSERT_EQ(pm.map.size(), 5); // 1, 2, blank, 2, 3

    BookPageMap deleted = pm;
    remapPageMap(deleted, 1, kDelete, 3, 2);
    QList<int> pages;
    for (const PageMapEntry &e : deleted.map)
        pages << e.pageNo;
    EXPECT_EQ(pages, (QList<int>{1, 2})); // page 2 and its blank gone, page 3 is now 2
    EXPECT_TRUE(deleted.blanks.isEmpty());

    BookPageMap inserted = pm;
    remapPageMap(inserted, 0, kInsert, 3, 4);
    pages.clear();
    for (const PageMapEntry &e : inserted.map)
        pages << e.pageNo;
    EXPECT_EQ(pages, (QList<int>{1, 2, 3, blank, 3, 4}));
    EXPECT_EQ(inserted.blanks.at(0).pageNo, 3);
}

TEST(BookPageEditor, EditsWriteANewFileAndLeaveTheSource)
{
    QTemporaryDir dir;
    const QString src = readertest::writeThreePages(dir.path());
    const QByteArray original = [&] {
        QFile f(src);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const auto before = PdfPageEditor::pages(src);
    ASSERT_EQ(before.size(), 3);
    EXPECT_EQ(before.at(1).rotation, 90);
    using E = PdfPageEditor::Edit;
    struct Case
    {
        QVector<E> edits;
        QList<int> rotations; // of the written pages
    } cases[] = {
        {{E{E::InsertBlank, 2, 1, 0, {}, 0}}, {0, 90, 90, 0}},
        {{E{E::Delete, 1, 0, 0, {}, 0}}, {0, 0}},
        {{E{E::Swap, 0, 0, 1, {}, 0}}, {90, 0, 0}},
        {{E{E::InsertFromFile, 3, 0, 0, src, 1}}, {0, 90, 0, 90}},
    };
    for (const Case &c : cases) {
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        QString why;
        ASSERT_TRUE(PdfPageEditor::apply(src, out, c.edits, &why)) << why.toStdString();
        QList<int> rotations;
        for (const auto &p : PdfPageEditor::pages(out))
            rotations << p.rotation;
        EXPECT_EQ(rotations, c.rotations);
    }
    // Refusals write nothing and leave the source alone.
    const QString refused = dir.filePath(QStringLiteral("refused.pdf"));
    QString why;
    EXPECT_FALSE(PdfPageEditor::apply(src, refused, {E{E::Delete, 3, 0, 0, {}, 0}}, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(refused));
    EXPECT_FALSE(QFile::exists(refused + QStringLiteral(".part")));
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original);
}
