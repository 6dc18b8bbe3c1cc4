// SPDX-License-Identifier: AGPL-3.0-or-later
// The home's geometry and rules as numbers: button strip and panel in both layouts, the edit
// bar's slots, which edit buttons a selection enables, the index table's rows, and the checked
// reading of search-result identifiers.
#include <library/SearchItemId.h>
#include <library/ShelfLayout.h>

#include <gtest/gtest.h>

using namespace shelf;

namespace {

// Feeds plain sizes, pane indexes, selections and strings to the layout functions and to
// SearchItemId::parse, then compares the results with literal values. The tests share no fixture
// or state, so they can run in any order. One dependency runs between the functions: the panel
// computed by frames is handed to editBarFrames, so a change to the panel also moves the expected
// edit bar. Table-driven tests print the failing row's name, index or identifier, since the loop
// line alone would not tell which row broke.
QString uuid(char c)
{
    // uuid('A') gives AAAAAAAA-0000-4000-8000-000000000000, 36 characters. The result is a
    // well-formed UUID only if c is a hex digit.
    return QStringLiteral("%1-0000-4000-8000-000000000000").arg(QString(8, QLatin1Char(c)));
}

} // namespace

TEST(ShelfLayoutTest, RegularLayoutOf1024By768)
{
    const Frames f = frames({1024, 768}, false);
    // Three 64 high buttons make a stack of 192, centred in the height: (768 - 192) / 2 = 288. The
    // next two follow at steps of 64.
    EXPECT_EQ(f.books, QRectF(0, 288, 64, 64));
    EXPECT_EQ(f.maps, QRectF(0, 352, 64, 64));
    EXPECT_EQ(f.decks, QRectF(0, 416, 64, 64));
    // Help and more are tied to the bottom edge, not to the stack: 768 - 44 = 724 for more, and
    // help ends at 722, leaving a gap of 2.
    EXPECT_EQ(f.help, QRectF(0, 678, 64, 44));
    EXPECT_TRUE(f.helpShown);
    EXPECT_EQ(f.more, QRectF(0, 724, 64, 44));
    EXPECT_EQ(f.panel, QRectF(64, 10, 960, 758));
    // Same origin as the panel but 20 larger each way, so the shadow shows only at the right and
    // bottom.
    EXPECT_EQ(f.shadow, QRectF(64, 10, 980, 778));
    EXPECT_TRUE(f.shadowShown);
    EXPECT_EQ(f.strip, QRectF(64, 10, 960, 44));
    EXPECT_EQ(f.searchBar, QRectF(20, 0, 800, 44));
    // The switch starts where the search bar ends, 20 + 800 = 820, and ends at 950, 10 short of
    // the strip's width of 960. Its y of 7 centres 30 in 44.
    EXPECT_EQ(f.searchSwitch, QRectF(820, 7, 130, 30));
}

TEST(ShelfLayoutTest, CompactLayoutOf375By667)
{
    const Frames f = frames({375, 667}, true);
    // In compact form the same three buttons lie in a row along the bottom: x is (375 - 192) / 2 =
    // 91.5 and y is 667 - 64 = 603, which is also where the panel ends.
    EXPECT_EQ(f.books, QRectF(91.5, 603, 64, 64));
    EXPECT_EQ(f.maps, QRectF(155.5, 603, 64, 64));
    EXPECT_EQ(f.decks, QRectF(219.5, 603, 64, 64));
    EXPECT_EQ(f.more.x(), 326);
    EXPECT_EQ(f.search, QRectF(5, 603, 44, 64));
    EXPECT_FALSE(f.helpShown);
    EXPECT_FALSE(f.shadowShown);
    EXPECT_EQ(f.panel, QRectF(0, 0, 375, 603));
    EXPECT_EQ(f.strip, QRectF(0, 1, 375, 44));
}

TEST(ShelfLayoutTest, LowViewStillCentresTheButtonsAndTheFilterPanelStaysNarrow)
{
    const Frames low = frames({800, 150}, false);
    // The stack of 192 is taller than the view, so y is (150 - 192) / 2 = -21. It must not be
    // clamped to 0, or the centring below would fail.
    EXPECT_LT(low.books.y(), 0);
    EXPECT_DOUBLE_EQ(low.books.y() + 96, 75); // centred on the middle of the view

    const NoteSearchFrames wide = noteSearchFrames({1600, 900}, false);
    // The top of 54 is the panel's 10 plus the strip's 44. The list takes what the filter leaves:
    // 1600 - 64 - 300 = 1236.
    EXPECT_EQ(wide.filterPanel, QRectF(64, 54, 300, 846));
    EXPECT_EQ(wide.notesList, QRectF(364, 54, 1236, 846));
    const NoteSearchFrames narrow = noteSearchFrames({464, 900}, false);
    // Beside the 64 wide button column 400 remain, and the filter gets half of it instead of the
    // 300 seen in the wide view.
    EXPECT_EQ(narrow.filterPanel.width(), 200);
    const NoteSearchFrames compact = noteSearchFrames({375, 667}, true);
    EXPECT_TRUE(compact.filterPanel.isNull());
    // With no filter panel the list has the full width and runs to the view's bottom, 44 + 623 =
    // 667, past the 603 where the home panel ends.
    EXPECT_EQ(compact.notesList, QRectF(0, 44, 375, 623));
}

TEST(ShelfLayoutTest, EditBarSlotsByIndexAndLayout)
{
    const QRectF panel = frames({1024, 768}, false).panel;
    const EditBarFrames docs = editBarFrames(Documents, 1024, panel, false);
    // The bar is centred on the panel, not on the view: x is 64 + 250 = 314. It ends at 748, 20
    // above the panel's bottom.
    EXPECT_EQ(docs.bar, QRectF(64 + (960 - 460) / 2.0, 10 + 758 - 80, 460, 60));
    // List equality also checks the order of the buttons. Slots are 60 wide at steps of 80, so the
    // last ends at 390 and close follows at 400.
    const QList<QPair<EditButton, QRectF>> expected{
        {EditButton::Delete, QRectF(10, 0, 60, 60)},  {EditButton::Category, QRectF(90, 0, 60, 60)},
        {EditButton::Move, QRectF(170, 0, 60, 60)},   {EditButton::Study, QRectF(250, 0, 60, 60)},
        {EditButton::Upload, QRectF(330, 0, 60, 60)},
    };
    EXPECT_EQ(docs.buttons, expected);
    EXPECT_TRUE(docs.closeShown);
    EXPECT_EQ(docs.close, QRectF(400, 0, 60, 60));

    const EditBarFrames decks = editBarFrames(Decks, 1024, panel, false);
    EXPECT_EQ(decks.bar.width(), 360);
    // Two buttons get wider slots, 130 at steps of 150. The last ends at 290, and close again
    // fills the final 60 of the bar.
    const QList<QPair<EditButton, QRectF>> deckButtons{
        {EditButton::Delete, QRectF(10, 0, 130, 60)}, {EditButton::Category, QRectF(160, 0, 130, 60)}};
    EXPECT_EQ(decks.buttons, deckButtons);
    EXPECT_EQ(decks.close.x(), 300);

    const EditBarFrames phone = editBarFrames(Notebooks, 375, frames({375, 667}, true).panel, true);
    EXPECT_EQ(phone.bar.width(), 375);
    // ASSERT rather than EXPECT, because indexing a shorter list on the next line would be out of
    // range.
    ASSERT_EQ(phone.buttons.size(), 3);
    // Three slots of 105 with four gaps of 15 fill the 375 exactly, so the second starts at 15 +
    // 105 + 15 = 135.
    EXPECT_EQ(phone.buttons[1], qMakePair(EditButton::Merge, QRectF(135, 0, 105, 60)));
    EXPECT_FALSE(phone.closeShown);

    for (int none : {NoPane, EmptyPanes})
        EXPECT_TRUE(editBarFrames(none, 1024, panel, false).buttons.isEmpty()) << none;
}

TEST(ShelfLayoutTest, SelectionEnablesTheEditButtons)
{
    using K = SelectedItem;
    // The last two flags set apart the forum notebook and the synced document used below.
    const SelectedItem doc{K::Document, QStringLiteral("d"), false, false};
    const SelectedItem synced{K::Document, QStringLiteral("s"), false, true};
    const SelectedItem notebook{K::Notebook, QStringLiteral("n"), false, false};
    const SelectedItem forum{K::Notebook, QStringLiteral("f"), true, false};
    const SelectedItem folder{K::Folder, QStringLiteral("Papers"), false, false};
    struct Case
    {
        const char *name;
        QList<SelectedItem> selection;
        EditEnabling expected; // remove, category, move, upload, study, merge
    };
    // Upload needs at least one unsynced item, so a synced document alone disables it but a mixed
    // pair does not. Merge needs two items and no forum notebook among them. Category is off when
    // only folders are selected.
    const Case cases[] = {
        {"empty", {}, {false, false, false, false, false, false}},
        {"one document", {doc}, {true, true, true, true, true, false}},
        {"one synced document", {synced}, {true, true, true, false, true, false}},
        {"a synced and a local document", {synced, doc}, {true, true, true, true, true, true}},
        {"two notebooks", {notebook, notebook}, {true, true, true, true, true, true}},
        {"a forum notebook among two", {notebook, forum}, {true, true, true, true, true, false}},
        {"only folders", {folder, folder}, {true, false, true, true, true, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(editEnabling(c.selection), c.expected) << c.name;
}

TEST(ShelfLayoutTest, HomeIndexesMapToIndexTableRowsAndBack)
{
    struct Case
    {
        int index;
        IndexPath path;
        int back;
    };
    // The mapping is not a true round trip: 7 shares the row of 4 and comes back as 4, and -1
    // falls to the first row and comes back as 0. Indexes 1 to 3 become rows 0 to 2 of section 1.
    const Case cases[] = {{7, {2, 0}, 4}, {4, {2, 0}, 4}, {-1, {0, 0}, 0}, {0, {0, 0}, 0},
                          {1, {1, 0}, 1}, {2, {1, 1}, 2}, {3, {1, 2}, 3}};
    for (const Case &c : cases) {
        EXPECT_EQ(indexPathForIndex(c.index), c.path) << c.index;
        EXPECT_EQ(indexForIndexPath(c.path), c.back) << c.index;
    }
    EXPECT_EQ(searchPlaceholderKey(3, 1), QStringLiteral("SearchDeckByNote"));
    EXPECT_EQ(searchPlaceholderKey(1, 0), QStringLiteral("SearchBookByName"));
    EXPECT_EQ(rememberedTagKey(2), QStringLiteral("quillon_currenttag_mindmap"));
    EXPECT_TRUE(categoryTitleKey(4).isEmpty());
}

TEST(SearchItemIdTest, IdentifiersAreReadByTheirCheckedForm)
{
    const QString tag = uuid('A');
    const QString doc = QString(64, QLatin1Char('b'));
    struct Case
    {
        QString identifier;
        SearchItemId::Kind kind;
        QString identity;
        QString title;
    };
    // A book tag needs a slash and keeps everything after the first one as title, so x/y stays
    // whole and a category marker is not stripped. The other kinds drop the title. Document hashes
    // are lowered to small letters, while UUIDs keep their case, and a hashtag keeps its # sign.
    const Case cases[] = {
        {QStringLiteral("BookTag:%1/$$$CATEGORY2$$$Physics").arg(tag), SearchItemId::BookTag, tag,
         QStringLiteral("$$$CATEGORY2$$$Physics")},
        {QStringLiteral("BookTag:%1/x/y").arg(tag), SearchItemId::BookTag, tag, QStringLiteral("x/y")},
        {QStringLiteral("Document:") + doc, SearchItemId::Document, doc, {}},
        {QStringLiteral("Document:") + doc.toUpper() + QStringLiteral("/Title"), SearchItemId::Document, doc, {}},
        {QStringLiteral("Notebook:%1/Title").arg(uuid('C')), SearchItemId::Notebook, uuid('C'), {}},
        {QStringLiteral("Note:") + uuid('D'), SearchItemId::Note, uuid('D'), {}},
        {QStringLiteral("Hashtag:#exam"), SearchItemId::Hashtag, QStringLiteral("#exam"), {}},
        // Malformed: too short, wrong separator, not hex, not a UUID, climbing paths, empty.
        {QStringLiteral("BookTag:short/x"), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("BookTag:%1").arg(tag), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("BookTag:%1:title").arg(tag), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Document:") + QString(63, QLatin1Char('b')), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Document:") + QString(64, QLatin1Char('z')), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Document:") + doc + QStringLiteral("x"), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Notebook:../../../../etc/passwd-0000-0000-000000000"), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Note:"), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Note:abc/../x"), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Note:abc' or 1=1 --"), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Hashtag:"), SearchItemId::Invalid, {}, {}},
        {QStringLiteral("Spell:") + tag, SearchItemId::Invalid, {}, {}},
    };
    for (const Case &c : cases) {
        const SearchItemId id = SearchItemId::parse(c.identifier);
        EXPECT_EQ(id.kind, c.kind) << c.identifier.toStdString();
        // Invalid rows expect empty strings here, so a rejected identifier must not leak a partly
        // read identity or title.
        EXPECT_EQ(id.identity, c.identity) << c.identifier.toStdString();
        EXPECT_EQ(id.title, c.title) << c.identifier.toStdString();
    }
    // The category number comes from the marker at the start of the title; a title without one
    // gives 0.
    EXPECT_EQ(SearchItemId::parse(QStringLiteral("BookTag:%1/$$$CATEGORY3$$$Cards").arg(tag)).tagCategory(), 3);
    EXPECT_EQ(SearchItemId::parse(QStringLiteral("BookTag:%1/Plain").arg(tag)).tagCategory(), 0);
}
