// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's pen and brush lists: reading stored lists strictly, cloning and deleting the
// selected entry (never the last one), and copying changed tool settings back.
#include <studytools/PenBrushLists.h>

#include <editor/HighlightViewController.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pentools;

namespace {

// The board's side as plain lists; the button selection is a flag per kind.
struct PenHostFake final : PenToolHost
{
    // Slot 0 holds the pens and slot 1 the brushes, as k() maps them. The three arrays share that
    // order, so tests set a kind up by writing the same slot in each.
    QVariantList lists[2];
    qint64 indices[2] = {0, 0};
    bool selected[2] = {false, false};
    bool ink = true;
    // While this stays null, documentPenTools() answers false for every controller.
    const QObject *documentLayer = nullptr;
    int indexWrites = 0;
    QStringList calls;

    static int k(Kind kind) { return kind == Kind::Pen ? 0 : 1; }
    QVariantList infoList(Kind kind) const override { return lists[k(kind)]; }
    qint64 toolIndex(Kind kind) const override { return indices[k(kind)]; }
    void setToolIndex(Kind kind, qint64 index) override
    {
        ++indexWrites;
        indices[k(kind)] = index;
    }
    bool buttonSelected(Kind kind) const override { return selected[k(kind)]; }
    void insertEntry(Kind kind, int at, const QVariantMap &entry) override
    {
        lists[k(kind)].insert(at, entry);
    }
    void removeEntry(Kind kind, int at) override { lists[k(kind)].removeAt(at); }
    void replaceEntry(Kind kind, int at, const QVariantMap &entry) override
    {
        lists[k(kind)][at] = entry;
    }
    bool inkMode() const override { return ink; }
    // The null check comes first because documentLayer starts as null: without it a null
    // controller would compare equal and count as a document layer.
    bool documentPenTools(const QObject *c) const override { return c && c == documentLayer; }
    void closePalette() override { calls << "closePalette"; }
    // The position is recorded with the name, so a test can tell which entry the palette was
    // opened on and not just that it opened.
    void openPalette(Kind, int at) override { calls << QStringLiteral("openPalette %1").arg(at); }
    void layout() override {}
    void updateFocus() override {}
    void refreshColors(Kind) override {}
    void drawWith(Kind) override { calls << "drawWith"; }
};

// The map has no "ballpen" key, so a test that later finds one knows the code under test wrote it.
QVariantMap pen(double width, QColor color = Qt::black)
{
    return {{"width", width}, {"color", color}};
}

class PenBrush : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on with
        // m_defaults still null.
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("defaults.plist"));
    }
    QVariantList storedList(Kind kind) const
    {
        // Goes through decodeList, which answers a missing value with one default entry. A list
        // that was never written therefore looks like a list of one here; to check that nothing
        // was stored, look at the raw key instead.
        return decodeList(m_defaults->objectForKey(listKey(kind)), kind);
    }

    // Declared before m_defaults so that it is destroyed after it: the directory still exists
    // while the defaults object is being torn down.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    PenHostFake m_host;
};

struct DecodeCase
{
    const char *name;
    QVariant stored;
    int entries;
    double firstWidth;
    QColor firstColor;
};

class PenListDecoding : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(PenListDecoding, ReadsOnlyWellTypedEntries)
{
    const DecodeCase &c = GetParam();
    const QVariantList list = decodeList(c.stored, Kind::Pen);
    // Must be fatal, since first() on an empty list is undefined in the lines below.
    ASSERT_EQ(list.size(), c.entries);
    const QVariantMap first = list.first().toMap();
    EXPECT_DOUBLE_EQ(first.value("width").toDouble(), c.firstWidth);
    EXPECT_EQ(first.value("color").value<QColor>(), c.firstColor);
}

QVariant archived(const QVariant &v)
{
    return Archive::encode(v);
}

// A bad field falls back on its own: width 1e9, 0 or true becomes 3.0 while the red or blue colour
// stays, and a numeric colour becomes black while width 4.0 stays. A string in an entry costs
// more, as even its valid width 4.0 reads back as 3.0. An entry that is no map is skipped, so
// pen(6) comes first, and five stored pens are cut to the first four. Input that yields nothing
// usable gives one black pen of width 3.
INSTANTIATE_TEST_SUITE_P(
    Stored, PenListDecoding,
    testing::Values(
        DecodeCase{"missing", QVariant(), 1, 3.0, QColor(Qt::black)},
        DecodeCase{"notAnArchive", QByteArray("garbage"), 1, 3.0, QColor(Qt::black)},
        DecodeCase{"plainListNotArchived", QVariantList{pen(5)}, 1, 3.0, QColor(Qt::black)},
        DecodeCase{"good", archived(QVariantList{pen(5, Qt::red), pen(7)}), 2, 5.0,
                   QColor(Qt::red)},
        DecodeCase{"widthTooLarge", archived(QVariantList{pen(1e9, Qt::red)}), 1, 3.0,
                   QColor(Qt::red)},
        DecodeCase{"widthZero", archived(QVariantList{pen(0, Qt::blue)}), 1, 3.0,
                   QColor(Qt::blue)},
        DecodeCase{"widthAsBoolean",
                   archived(QVariantList{QVariantMap{{"width", true}, {"color", QColor(Qt::red)}}}),
                   1, 3.0, QColor(Qt::red)},
        DecodeCase{"colorAsNumber",
                   archived(QVariantList{QVariantMap{{"width", 4.0}, {"color", 5.0}}}), 1, 4.0,
                   QColor(Qt::black)},
        DecodeCase{"entriesNotMaps", archived(QVariantList{4.0, pen(6)}), 1, 6.0,
                   QColor(Qt::black)},
        DecodeCase{"stringsRefused",
                   archived(QVariantList{QVariantMap{{"width", 4.0}, {"name", "x"}}}), 1, 3.0,
                   QColor(Qt::black)},
        DecodeCase{"capped", archived(QVariantList{pen(1), pen(2), pen(3), pen(4), pen(5)}), 4,
                   1.0, QColor(Qt::black)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PenListDecodingBrush, DefaultsAreTheTranslucentHighlighter)
{
    const QVariantMap brush = decodeList(QVariant(), Kind::Brush).first().toMap();
    EXPECT_DOUBLE_EQ(brush.value("width").toDouble(), 22.0);
    // Compared with a tolerance because QColor keeps alpha as an integer, so 0.3 does not come
    // back exactly.
    EXPECT_NEAR(brush.value("color").value<QColor>().alphaF(), 0.3, 0.01);
    EXPECT_FALSE(brush.contains("ballpen"));
}

// Widths 1, 2, 3 with index 1 become 1, 2, 2, 3 with index 2: the copy goes right behind its
// source and takes over the selection, the palette opens on it, and the longer list is stored.
TEST_F(PenBrush, CloneOfTheSecondOfThreeIsInsertedThirdAndSelected)
{
    m_host.lists[0] = {pen(1), pen(2), pen(3)};
    m_host.indices[0] = 1;
    m_host.selected[0] = true;
    PenBrushCommands commands(&m_host, m_defaults.get());
    commands.clonePen();
    ASSERT_EQ(m_host.lists[0].size(), 4);
    EXPECT_EQ(m_host.lists[0].at(2).toMap().value("width").toDouble(), 2.0);
    EXPECT_EQ(m_host.indices[0], 2);
    EXPECT_EQ(storedList(Kind::Pen).size(), 4);
    EXPECT_TRUE(m_host.calls.contains("openPalette 2"));
    // A full list takes no fifth entry.
    commands.clonePen();
    EXPECT_EQ(m_host.lists[0].size(), 4);
}

struct DeleteCase
{
    const char *name;
    int count;
    qint64 index;
    int left;
    // The raw index as the host holds it, which may lie outside the list; position() turns it into
    // a usable one.
    qint64 indexAfter;
    double selectedWidthAfter;
};

// PenBrush already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PenDelete : public PenBrush, public testing::WithParamInterface<DeleteCase>
{
};

TEST_P(PenDelete, SelectsTheNeighbourAndNeverEmptiesTheList)
{
    const DeleteCase &c = GetParam();
    for (int i = 0; i < c.count; ++i)
        m_host.lists[1] << pen(i + 1);
    m_host.indices[1] = c.index;
    // Only the brush button is selected, and that is what makes deletePen() work on the brush
    // list.
    m_host.selected[1] = true;
    PenBrushCommands(&m_host, m_defaults.get()).deletePen();
    ASSERT_EQ(m_host.lists[1].size(), c.left);
    EXPECT_EQ(m_host.indices[1], c.indexAfter);
    const int at = position(m_host.indices[1], int(m_host.lists[1].size()));
    EXPECT_DOUBLE_EQ(m_host.lists[1].at(at).toMap().value("width").toDouble(),
                     c.selectedWidthAfter);
    EXPECT_FALSE(m_host.lists[1].isEmpty());
}

// Widths start as 1, 2, 3, so the width left under the selection shows which entry went. Deleting
// at index 2 leaves 1, 2 and steps back to index 1, width 2. Deleting at index 0 leaves 2, 3 and
// keeps index 0, now width 2. Index 9 counts as 0, so width 1 goes, yet the stored 9 is not
// rewritten and again resolves to the first entry.
INSTANTIATE_TEST_SUITE_P(
    Brushes, PenDelete,
    testing::Values(DeleteCase{"lastOfThree", 3, 2, 2, 1, 2.0},
                    DeleteCase{"firstOfThree", 3, 0, 2, 0, 2.0},
                    DeleteCase{"indexOutsideCountsAsFirst", 3, 9, 2, 9, 2.0},
                    DeleteCase{"onlyEntryStays", 1, 0, 1, 0, 1.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PenBrush, DeleteOfTheOnlyEntryTouchesNothing)
{
    m_host.lists[0] = {pen(5)};
    m_host.selected[0] = true;
    PenBrushCommands(&m_host, m_defaults.get()).deletePen();
    EXPECT_TRUE(m_host.calls.isEmpty());
    // Reads the raw key, because storedList() would return a default entry even when nothing was
    // written.
    EXPECT_FALSE(m_defaults->objectForKey(listKey(Kind::Pen)).isValid());
}

TEST_F(PenBrush, ChangedSettingsGoIntoTheSelectedEntry)
{
    // Index 7 of two pens counts as pen 0; the colour key is missing, so black is written.
    m_host.lists[0] = {pen(1, Qt::red), pen(2, Qt::green)};
    m_host.indices[0] = 7;
    m_host.selected[0] = true;
    m_defaults->setObjectForKey(9.5, "quillon_painterwidth");
    m_defaults->setBoolForKey(true, "quillon_ballpenmode");
    // Copies the separate tool settings into the selected entry, then stores the whole list; the
    // second pen keeps its width of 2.
    PenBrushCommands(&m_host, m_defaults.get()).refreshDrawChanged();
    const QVariantMap first = m_host.lists[0].at(0).toMap();
    EXPECT_DOUBLE_EQ(first.value("width").toDouble(), 9.5);
    EXPECT_EQ(first.value("color").value<QColor>(), QColor(Qt::black));
    EXPECT_TRUE(first.value("ballpen").toBool());
    EXPECT_EQ(m_host.lists[0].at(1).toMap().value("width").toDouble(), 2.0);
    EXPECT_EQ(storedList(Kind::Pen).at(0).toMap().value("width").toDouble(), 9.5);
}

// Unreadable colour bytes and a negative width do not leave the entry's old yellow and 30 in
// place: both are overwritten with the brush defaults.
TEST_F(PenBrush, DamagedSettingsReadAsDefaultsWhenCopiedBack)
{
    m_host.lists[1] = {pen(30, Qt::yellow)};
    m_host.selected[1] = true;
    m_defaults->setObjectForKey(QByteArray("not a colour"), "quillon_brushcolor_ex");
    m_defaults->setObjectForKey(-4.0, "quillon_brushwidth");
    PenBrushCommands(&m_host, m_defaults.get()).refreshDrawChanged();
    const QVariantMap brush = m_host.lists[1].at(0).toMap();
    EXPECT_DOUBLE_EQ(brush.value("width").toDouble(), 22.0);
    EXPECT_EQ(brush.value("color").value<QColor>(), defaultColor(Kind::Brush));
}

TEST_F(PenBrush, RequestsOutsideInkModeOrFromAnEditorPaletteAreIgnored)
{
    PenBrushCommands commands(&m_host, m_defaults.get());
    HighlightViewController editorPalette;
    // documentLayer is still null here, so a HighlightViewController counts as an editor's palette
    // and is refused.
    EXPECT_FALSE(commands.accepts(&editorPalette));
    // The same kind of controller drawing over a document of the board edits the board's pens.
    HighlightViewController documentLayer;
    m_host.documentLayer = &documentLayer;
    EXPECT_TRUE(commands.accepts(&documentLayer));
    EXPECT_FALSE(commands.accepts(&editorPalette));
    m_host.ink = false;
    EXPECT_FALSE(commands.accepts(nullptr));
    m_host.ink = true;
    QObject boardPalette;
    // With ink mode back on, a sender that is no HighlightViewController is accepted without being
    // the document layer.
    EXPECT_TRUE(commands.accepts(&boardPalette));
}

} // namespace
