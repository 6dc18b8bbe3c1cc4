// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup command menu: where a table position leads, how tall rows and headers are, which
// commands a row may send, the segment submenu, and how rows of each kind are configured.
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlMenuTableView.h>
#include <app/ui/QlSwitchControl.h>
#include <app/ui/QlUIMenuCell.h>
#include <app/ui/QlUIMenuController.h>

#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlWidgetHost.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The tests describe menus as plain variant maps, give them to a QlUIMenuController and read back
// what it looks up, measures, configures and sends. A row's keys choose its kind and its command,
// while a section points into the flat command table by offset and count. Many checks call
// configureCell() or didSelectRow() directly with no table on screen; the last ones work through
// the table view. Commands travel through QlMenuCommands to a registered target, which notes what
// arrived. The tests of colour cells share one stored table in the standard UserDefaults, so they
// remove its key before they start.
QVariantMap row(const QString &title, QVariantMap extra = {})
{
    // insert() replaces an existing key, so the title argument wins over a "title" in extra.
    extra.insert(QStringLiteral("title"), title);
    return extra;
}

// Stands for count rows of the flat table from offset on: section(2, 3) covers rows 2, 3 and 4.
QVariantMap section(int offset, int count, QVariantMap extra = {})
{
    extra.insert(QStringLiteral("offset"), offset);
    extra.insert(QStringLiteral("count"), count);
    return extra;
}

// A command target that records what reached it.
class Recorder : public QObject
{
public:
    Recorder()
    {
        // The handler only notes its argument, so the size of calls is the number of commands that
        // got through. It captures this, and the registration ends when the recorder is destroyed.
        QlMenuCommands::registerCommand(this, QStringLiteral("toggleSyncToWindow:"),
                                        [this](const QVariant &arg) { calls << arg; });
    }
    QVariantList calls;
};

} // namespace

// --- Table shape ---

struct ShapeCase
{
    const char *name;
    int rows;
    QVariantList sections;
    QVariantMap ownHeights; // row index → "height"
    int rowHeight;
    // This and rowInSection are the position asked about. The fields that begin with "expect" say
    // what it must lead to.
    int section;
    int rowInSection;
    // Counted from the start of the whole table, not of the section.
    int expectIndex;
    double expectRowHeight;
    int expectSections;
    int expectRowsInSection;
    double expectHeader;
};

class MenuShape : public testing::TestWithParam<ShapeCase>
{};

TEST_P(MenuShape, LooksUpRowsAndMeasures)
{
    const ShapeCase &c = GetParam();
    QlUIMenuController menu;
    QVariantList table;
    for (int i = 0; i < c.rows; ++i) {
        // The title carries the row's flat index, so a title read back through rowAt() shows which
        // row was really found.
        QVariantMap r = row(QStringLiteral("Row %1").arg(i));
        // Rows not listed get no "height" key at all. That is different from the cases with 0 and
        // -5, where the key is present but its value is not used.
        if (c.ownHeights.contains(QString::number(i)))
            r.insert(QStringLiteral("height"), c.ownHeights.value(QString::number(i)));
        table << r;
    }
    menu.setCommandTable(table);
    menu.setSections(c.sections);
    menu.setRowHeight(c.rowHeight);
    EXPECT_EQ(menu.numberOfSections(), c.expectSections);
    EXPECT_EQ(menu.numberOfRowsInSection(c.section), c.expectRowsInSection);
    EXPECT_EQ(menu.commandIndex(c.section, c.rowInSection), c.expectIndex);
    EXPECT_EQ(menu.rowAt(c.section, c.rowInSection).value(QStringLiteral("title")).toString(),
              QStringLiteral("Row %1").arg(c.expectIndex));
    EXPECT_DOUBLE_EQ(menu.heightForRow(c.section, c.rowInSection), c.expectRowHeight);
    EXPECT_DOUBLE_EQ(menu.heightForHeader(c.section), c.expectHeader);
    EXPECT_DOUBLE_EQ(menu.heightForFooter(c.section), 0);
}

// In "secondSectionStartsAtItsOffset" section 1 begins at row 2, so its row 1 is index 3. A height
// of 0 or -5 falls back to the row height of 40. With no sections the whole table counts as one
// section without a header. A section number past the list is answered in the same way: section 1,
// row 2 leads to index 2 among three rows, while numberOfSections() stays at 1.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuShape,
    testing::Values(
        ShapeCase{"noSectionsOneHeaderlessSection", 3, {}, {}, 40, 0, 2, 2, 40, 1, 3, 0},
        ShapeCase{"secondSectionStartsAtItsOffset",
                  5,
                  {section(0, 2), section(2, 3)},
                  {},
                  40,
                  1,
                  1,
                  3,
                  40,
                  2,
                  3,
                  30},
        ShapeCase{"noheaderSectionTakesNoHeight",
                  4,
                  {section(0, 1, {{"noheader", true}}), section(1, 3)},
                  {},
                  40,
                  0,
                  0,
                  0,
                  40,
                  2,
                  1,
                  0},
        ShapeCase{"ownHeightWins", 2, {}, {{"1", 44}}, 40, 0, 1, 1, 44, 1, 2, 0},
        ShapeCase{"zeroHeightUsesRowHeight", 2, {}, {{"1", 0}}, 40, 0, 1, 1, 40, 1, 2, 0},
        ShapeCase{"negativeHeightUsesRowHeight", 2, {}, {{"1", -5}}, 40, 0, 1, 1, 40, 1, 2, 0},
        ShapeCase{"sectionBeyondListUsesWholeTable",
                  3,
                  {section(0, 3)},
                  {},
                  40,
                  1,
                  2,
                  2,
                  40,
                  1,
                  3,
                  0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Menu, ContentHeightAddsHeadersAndRows)
{
    QlUIMenuController menu;
    menu.setRowHeight(40);
    menu.setCommandTable({row("a"), row("b", {{"height", 60}}), row("c")});
    menu.setSections({section(0, 1), section(1, 2, {{"noheader", true}})});
    // The first section has a header of 30 and the second has none. With the rows of 40, 60 and 40
    // that makes 170.
    EXPECT_DOUBLE_EQ(menu.contentHeight(), 30 + 40 + 60 + 40);
}

TEST(Menu, HeaderOfSixteenPointsOrLessShowsNoText)
{
    QlUIMenuController menu;
    menu.setCommandTable({row("a")});
    menu.setSections({section(0, 1, {{"title", "Sort"}, {"comment", "Edit"}})});
    // 16 is the limit itself and must still hide both texts, while 30 is clearly above it.
    for (int height : {16, 30}) {
        menu.setSecHeight(height);
        // The caller gets a header of its own, which the unique_ptr deletes at the end of each
        // pass.
        std::unique_ptr<QWidget> header(menu.viewForHeaderInSection(0, 300));
        ASSERT_TRUE(header);
        // Label and caption are found by object name, so renaming them in the header breaks this
        // test. Both have to exist even at 16, where only their text is empty.
        auto *label = header->findChild<QLabel *>(QStringLiteral("headerLabel"));
        auto *caption = header->findChild<Button *>(QStringLiteral("headerCaption"));
        EXPECT_EQ(label->text(), height > 16 ? QStringLiteral("Sort") : QString()) << height;
        EXPECT_EQ(caption->title(), height > 16 ? QStringLiteral("Edit") : QString()) << height;
    }
}

// --- Which commands run ---

struct SendCase
{
    const char *name;
    QVariantMap row; // "object" is filled in by the test unless "noObject"
    bool sends;
};

class MenuCommandRule : public testing::TestWithParam<SendCase>
{};

TEST_P(MenuCommandRule, OnlyRegisteredCommandsOfEnabledPlainRowsRun)
{
    const SendCase &c = GetParam();
    Recorder target;
    QVariantMap r = c.row;
    // take() reads the marker and removes it, so "noObject" itself does not reach the menu. The
    // target is put in here because it exists only inside the test body, where the list of cases
    // cannot name it.
    if (!r.take(QStringLiteral("noObject")).toBool())
        r.insert(QStringLiteral("object"), QlMenuCommands::object(&target));
    r.insert(QStringLiteral("param"), QStringLiteral("arg"));
    QlUIMenuController menu;
    menu.setCommandTable({r});
    menu.didSelectRow(0, 0);
    EXPECT_EQ(target.calls.size(), c.sends ? 1 : 0);
    if (c.sends) {
        // A chosen row sends its "param" as the argument. value(0) gives an empty variant for an
        // empty list, so a missing call fails the comparison and does not crash.
        EXPECT_EQ(target.calls.value(0).toString(), QStringLiteral("arg"));
    }
}

// A selector may be a string or its boxed form. deleteLater is a real slot of QObject, yet nothing
// runs because it was not registered. Switch, colour and width rows send through their own
// controls with the new value, so choosing the row itself sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuCommandRule,
    testing::Values(
        SendCase{"stringSelector", {{"selector", "toggleSyncToWindow:"}}, true},
        SendCase{"boxedSelector",
                 {{"selector", QlMenuCommands::boxedSelector("toggleSyncToWindow:")}},
                 true},
        SendCase{"unregisteredSelector", {{"selector", "deleteLater"}}, false},
        SendCase{"noSelector", {}, false},
        SendCase{"noObject", {{"selector", "toggleSyncToWindow:"}, {"noObject", true}}, false},
        SendCase{"disabled", {{"selector", "toggleSyncToWindow:"}, {"disabled", true}}, false},
        SendCase{"switchRowActsOnlyThroughItsSwitch",
                 {{"selector", "toggleSyncToWindow:"}, {"switch", true}},
                 false},
        SendCase{"colourRow", {{"selector", "toggleSyncToWindow:"}, {"colorpicker", true}}, false},
        SendCase{"widthRow", {{"selector", "toggleSyncToWindow:"}, {"widthpicker", true}}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MenuCommands, MethodNamesOfTheTargetAreNotCommands)
{
    // A dictionary naming a real method of its target must not reach it.
    QPointer<QObject> victim = new QObject;
    EXPECT_FALSE(QlMenuCommands::send(QlMenuCommands::object(victim), QStringLiteral("deleteLater"),
                                      {}));
    QCoreApplication::processEvents();
    // deleteLater() only posts an event, and processEvents() outside a running event loop can
    // leave that event waiting. Sending it explicitly makes a wrongly accepted command show up
    // before the pointer is checked, as the QPointer turns null when its object dies.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(victim);
    delete victim;
}

TEST(MenuCommands, RegistrationsEndWithTheTarget)
{
    auto *target = new Recorder;
    // Boxed while the target is alive and used after its deletion, as a row's map may well outlive
    // the object it names. send() has to answer false then.
    const QVariant object = QlMenuCommands::object(target);
    delete target;
    EXPECT_FALSE(QlMenuCommands::send(object, QStringLiteral("toggleSyncToWindow:"), 1));
    // A new object at the same address has no commands of the old one.
    QObject other;
    EXPECT_FALSE(QlMenuCommands::isRegistered(&other, QStringLiteral("toggleSyncToWindow:")));
}

TEST(Menu, DisabledRowDropsInlineControlCommands)
{
    Recorder target;
    QlUIMenuController menu;
    menu.setCommandTable({row("Opacity", {{"slider", true},
                                          {"value", 0.5},
                                          {"minvalue", 0.0},
                                          {"maxvalue", 1.0},
                                          {"disabled", true},
                                          {"object", QlMenuCommands::object(&target)},
                                          {"selector", "toggleSyncToWindow:"}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    // 800 stands for 0.8, a real change from 0.5, so an enabled row would send here.
    cell.slider()->setValue(800); // the control still moves
    EXPECT_TRUE(target.calls.isEmpty());
}

// --- Segment submenu ---

TEST(Menu, ChoosingASegmentUpdatesSubmenuAndParentAndSendsItsIndex)
{
    Recorder target;
    auto *menu = new QlUIMenuController;
    // Choosing a row with segments opens its submenu on top of this navigation controller, so the
    // menu needs one around it.
    NavigationController nav(menu);
    nav.view()->resize(300, 400);
    menu->setCommandTable(
        {row("Plain"),
         row("Sort", {{"segments", QVariantList{QVariantMap{{"title", "Name"}},
                                                QVariantMap{{"title", "Date"}},
                                                QVariantMap{{"title", "Size"}}}},
                      {"segmentIndex", 0},
                      {"object", QlMenuCommands::object(&target)},
                      {"selector", "toggleSyncToWindow:"}})});
    // Only opens the submenu. The single call counted further down shows that nothing is sent at
    // this step.
    menu->didSelectRow(0, 1);
    QlUIMenuController *sub = menu->openSubmenu();
    ASSERT_TRUE(sub);
    EXPECT_EQ(nav.topViewController(), sub);
    // The submenu has a row height of its own and does not take over the parent's.
    EXPECT_EQ(sub->rowHeight(), 50);
    EXPECT_EQ(sub->title(), QStringLiteral("Sort"));
    ASSERT_EQ(sub->commandTable().size(), 3);
    EXPECT_TRUE(sub->commandTable().at(0).toMap().value(QStringLiteral("checked")).toBool());
    // The submenu's preferred height comes from the parent's content and not from its own three
    // rows.
    EXPECT_EQ(sub->preferredContentSize().height(), int(44 + menu->contentHeight()));

    // One choice has three effects, checked in turn: the check mark moves to the chosen row, the
    // parent's segmentIndex goes from 0 to 2, and the command gets the index 2 and not the title.
    sub->didSelectRow(0, 2); // "Size"
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sub->commandTable().at(i).toMap().value(QStringLiteral("checked")).toBool(),
                  i == 2);
    EXPECT_EQ(menu->commandTable().at(1).toMap().value(QStringLiteral("segmentIndex")).toInt(), 2);
    ASSERT_EQ(target.calls.size(), 1);
    EXPECT_EQ(target.calls.at(0).toInt(), 2);

    // Going back shows the parent row with the new segment's title.
    QlUIMenuCell cell;
    menu->configureCell(&cell, 0, 1, 300);
    ASSERT_TRUE(cell.segmentLabel());
    EXPECT_EQ(cell.segmentLabel()->text(), QStringLiteral("Size"));
}

TEST(Menu, SegmentRowWithControlStillOpensTheSubmenuWhenChosen)
{
    auto *menu = new QlUIMenuController;
    NavigationController nav(menu);
    menu->setCommandTable({row("Mode", {{"segments", QVariantList{QVariantMap{{"title", "A"}},
                                                                   QVariantMap{{"title", "B"}}}},
                                        {"control", true}})});
    // "control" puts the segments into the row as well, but it does not take away the submenu. The
    // row names no command, as opening needs none.
    menu->didSelectRow(0, 0);
    EXPECT_TRUE(menu->openSubmenu());
}

// --- Row configuration ---

TEST(MenuCell, ColourRowShowsTheDefaultTableAndWrapsAfterSevenButtons)
{
    // A stored table takes the place of the default one, so one left behind by another test would
    // change the colours and the button that is selected.
    UserDefaults::standardUserDefaults()->removeObjectForKey(
        QStringLiteral("quillon_highlightcolortable_7"));
    QlUIMenuController menu;
    menu.setCommandTable({row("", {{"colorpicker", true},
                                   {"color", QColor(0x127EFC)},
                                   {"height", 100}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    // The picker button is separate and does not count among the eleven.
    ASSERT_EQ(cell.colorButtonList().size(), 11);
    ASSERT_TRUE(cell.pickerButton());
    // The cell is not shown, so isVisible() would be false in any case. isVisibleTo() asks whether
    // the title would appear if the cell did.
    EXPECT_FALSE(cell.titleLabel()->isVisibleTo(&cell));
    // Seven buttons fill the first line, 36 apart from x 20 on, so the last of them is at 236.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(cell.colorButtonList().at(i).button->pos(), QPoint(20 + 36 * i, 5)) << i;
    // The eighth button starts the second line, 40 below the first.
    EXPECT_EQ(cell.colorButtonList().at(7).button->pos(), QPoint(20, 45));
    // The row's colour 0x127EFC is entry 3 of the default table, so exactly that button is
    // selected.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(cell.colorButtonList().at(i).button->isSelected(), i == 3) << i;
}

TEST(MenuCell, ColourMatchingNoButtonChangesOnlyThePickerColour)
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(
        QStringLiteral("quillon_highlightcolortable_7"));
    Recorder target;
    QlUIMenuController menu;
    menu.setCommandTable({row("", {{"colorpicker", true},
                                   {"color", QColor(1, 2, 3)},
                                   {"object", QlMenuCommands::object(&target)},
                                   {"selector", "toggleSyncToWindow:"}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    // No button has the colour (1, 2, 3), so none is selected and the table has no entry to
    // replace. The new colour still goes to the picker and to the row's command.
    cell.pickerDidChangeColor(QColor(10, 20, 30));
    EXPECT_EQ(cell.pickerColor(), QColor(10, 20, 30));
    EXPECT_EQ(cell.colorLst(), QlUIMenuCell::defaultColorTable());
    ASSERT_EQ(target.calls.size(), 1);
    EXPECT_EQ(target.calls.at(0).value<QColor>(), QColor(10, 20, 30));
}

TEST(MenuCell, PickerChangeOfASelectedButtonIsStoredAndReadBack)
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(QStringLiteral("quillon_highlightcolortable_7"));
    QlUIMenuController menu;
    menu.setCommandTable({row("", {{"colorpicker", true}, {"color", QColor(0xFDD02F)}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    // 0xFDD02F is entry 1 of the default table, so button 1 is selected. Finishing the picker
    // overwrites that entry and stores the whole table, while the other entries stay as they were.
    cell.pickerDidFinish(QColor(0x112233));
    QList<QColor> expected = QlUIMenuCell::defaultColorTable();
    expected[1] = QColor(0x112233);
    EXPECT_EQ(QlUIMenuCell::storedColorTable(), expected);

    // Bytes that are no colour list read as the default table.
    defaults->setObjectForKey(Archive::encode(QVariantList{1, 2}),
                              QStringLiteral("quillon_highlightcolortable_7"));
    EXPECT_EQ(QlUIMenuCell::storedColorTable(), QlUIMenuCell::defaultColorTable());
    // The value before this was a proper archive holding numbers, and this one is no archive at
    // all. Either way the whole default table comes back, not a partly read one.
    defaults->setObjectForKey(QByteArray("junk"), QStringLiteral("quillon_highlightcolortable_7"));
    EXPECT_EQ(QlUIMenuCell::storedColorTable(), QlUIMenuCell::defaultColorTable());
    // Leaves the shared key unset for whatever runs next.
    defaults->removeObjectForKey(QStringLiteral("quillon_highlightcolortable_7"));
}

TEST(MenuCell, WidthRowHasSixButtonsFromMinimumToMaximum)
{
    Recorder target;
    QlUIMenuController menu;
    menu.setCommandTable({row("", {{"widthpicker", true},
                                   {"minwidth", 1},
                                   {"maxwidth", 11},
                                   {"width", 5},
                                   {"object", QlMenuCommands::object(&target)},
                                   {"selector", "toggleSyncToWindow:"}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    const QList<QlUIMenuCell::WidthEntry> buttons = cell.widthButtonList();
    ASSERT_EQ(buttons.size(), 6);
    // Six evenly spaced widths have five steps between them: (11 - 1) / 5 = 2.
    const double widths[6] = {1, 3, 5, 7, 9, 11};
    for (int i = 0; i < 6; ++i) {
        // The widths are computed, so they are compared with a small tolerance and not for
        // equality.
        EXPECT_NEAR(buttons.at(i).width, widths[i], 1e-5) << i;
        // The row's width of 5 is the third in the series, which is index 2.
        EXPECT_EQ(buttons.at(i).button->isSelected(), i == 2) << i;
        EXPECT_EQ(buttons.at(i).button->pos(), QPoint(20 + 36 * i, 5)) << i;
    }
    // The entries were copied before the click but point to the cell's own buttons. The checks
    // below therefore also need widthClick() to move the selection without building new buttons.
    cell.widthClick(buttons.at(4).button);
    EXPECT_TRUE(buttons.at(4).button->isSelected());
    EXPECT_FALSE(buttons.at(2).button->isSelected());
    ASSERT_EQ(target.calls.size(), 1);
    EXPECT_NEAR(target.calls.at(0).toDouble(), 9, 1e-5);
}

TEST(MenuCell, SliderRowShowsItsValueAndSendsTheExactOne)
{
    Recorder target;
    QlUIMenuController menu;
    menu.setCommandTable({row("Opacity", {{"slider", true},
                                          {"value", 0.5},
                                          {"minvalue", 0.0},
                                          {"maxvalue", 1.0},
                                          {"object", QlMenuCommands::object(&target)},
                                          {"selector", "toggleSyncToWindow:"}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    EXPECT_EQ(cell.titleLabel()->text(), QStringLiteral("Opacity: 0.5"));
    // The slider counts in thousandths of the range here, so 720 stands for 0.72. The title rounds
    // that to 0.7 while the command gets the unrounded value.
    cell.slider()->setValue(720);
    EXPECT_EQ(cell.titleLabel()->text(), QStringLiteral("Opacity: 0.7"));
    ASSERT_EQ(target.calls.size(), 1);
    EXPECT_FLOAT_EQ(target.calls.at(0).toFloat(), 0.72f);
}

// Index 4 with a single segment is out of range. The caption label is still created, only empty,
// and the disclosure indicator stays because the row still leads to its submenu.
TEST(MenuCell, SegmentIndexOutsideItsSegmentsShowsAnEmptyCaption)
{
    QlUIMenuController menu;
    menu.setCommandTable(
        {row("Sort", {{"segments", QVariantList{QVariantMap{{"title", "Name"}}}},
                      {"segmentIndex", 4}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    ASSERT_TRUE(cell.segmentLabel());
    EXPECT_TRUE(cell.segmentLabel()->text().isEmpty());
    EXPECT_EQ(cell.accessory(), QlUIMenuCell::Accessory::DisclosureIndicator);
}

TEST(MenuCell, ReusedCellKeepsNoControlOfItsPreviousRow)
{
    QlUIMenuController menu;
    // "checked" means two things here: the state of the switch in the first row and a check mark
    // in the second.
    menu.setCommandTable({row("Sync", {{"switch", true}, {"checked", true}}),
                          row("Plain", {{"checked", true}})});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    ASSERT_TRUE(cell.switchCtrl());
    EXPECT_TRUE(cell.switchCtrl()->isChecked());
    // The same cell is configured again, as happens when a table reuses its cells.
    menu.configureCell(&cell, 0, 1, 300);
    EXPECT_FALSE(cell.switchCtrl());
    // Looks among the cell's children, not only at its accessor. No events run in between, so the
    // old control has to be gone at once; one merely waiting for deletion would still be found.
    EXPECT_FALSE(cell.findChild<QlSwitchControl *>());
    EXPECT_EQ(cell.accessory(), QlUIMenuCell::Accessory::Checkmark);
}

TEST(MenuCell, InlineControlsCarryTheirRowsTitleForAScreenReader)
{
    struct Case
    {
        const char *title;
        QVariantMap extra;
        // Fetches the control from a configured cell. Each case has a different widget class, so
        // the lambdas return the common QWidget pointer.
        std::function<QWidget *(const QlUIMenuCell &)> control;
    };
    const QVariantList segments{QVariantMap{{"title", "Name"}}, QVariantMap{{"title", "Date"}}};
    const Case cases[] = {
        {"Vertical Map Layout", {{"switch", true}, {"checked", true}},
         [](const QlUIMenuCell &c) -> QWidget * { return c.switchCtrl(); }},
        {"Opacity", {{"slider", true}, {"value", 0.5}, {"minvalue", 0.0}, {"maxvalue", 1.0}},
         [](const QlUIMenuCell &c) -> QWidget * { return c.slider(); }},
        {"Sort", {{"segments", segments}, {"control", true}, {"segmentIndex", 0}},
         [](const QlUIMenuCell &c) -> QWidget * { return c.segControl(); }},
    };
    for (const Case &k : cases) {
        QlUIMenuController menu;
        menu.setCommandTable({row(QString::fromUtf8(k.title), k.extra)});
        QlUIMenuCell cell;
        menu.configureCell(&cell, 0, 0, 300);
        QWidget *control = k.control(cell);
        // Stops here if the row built no control, as the next line dereferences it.
        ASSERT_TRUE(control) << k.title;
        EXPECT_EQ(control->accessibleName(), QString::fromUtf8(k.title));
    }
}

// Both rows are 40 high and 300 wide, so only the length of the title makes the difference between
// 16 and 14 pixels.
TEST(MenuCell, TitleThatDoesNotFitIsDrawnTwoPointsSmaller)
{
    QlUIMenuController menu;
    menu.setRowHeight(40);
    menu.setCommandTable({row("Short"),
                          row(QStringLiteral("A long title that wraps over many lines and "
                                             "cannot possibly fit into a forty point row"))});
    QlUIMenuCell cell;
    menu.configureCell(&cell, 0, 0, 300);
    EXPECT_EQ(cell.titleLabel()->font().pixelSize(), 16);
    menu.configureCell(&cell, 0, 1, 300);
    EXPECT_EQ(cell.titleLabel()->font().pixelSize(), 14);
}

TEST(Menu, TableShowsEveryRowAtItsHeight)
{
    QlUIMenuController menu;
    menu.setRowHeight(40);
    menu.setCommandTable({row("a"), row("b", {{"height", 60}}), row("c")});
    menu.setSections({section(0, 1, {{"title", "First"}}), section(1, 2)});
    // The content is 30 + 40 + 30 + 60 + 40 = 200 high, so it fits into 300 and visibleCells()
    // returns all three rows.
    menu.view()->resize(300, 300);
    menu.menuTableView()->reloadData();
    const QList<QlUIMenuCell *> cells = menu.menuTableView()->visibleCells();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells.at(0)->geometry().top(), 30);
    // The second section has no title but still takes a header of 30, so its first row starts at
    // 100 and the next one at 160.
    EXPECT_EQ(cells.at(1)->geometry().top(), 30 + 40 + 30);
    EXPECT_EQ(cells.at(1)->height(), 60);
    EXPECT_EQ(cells.at(2)->geometry().top(), 30 + 40 + 30 + 60);
}

// The keys in a menu: Up and Down pass disabled rows and stop at the ends, Home and End go to
// the first and last usable row, Return, Enter or Space choose the marked row, a switch flips.
TEST(Menu, KeysMarkAndChooseRows)
{
    struct Chosen : QObject
    {
        Chosen()
        {
            // Two separate commands show in calls whether a row was chosen, which notes its title,
            // or the switch was flipped.
            QlMenuCommands::registerCommand(this, QStringLiteral("pick:"),
                                            [this](const QVariant &arg) { calls << arg.toString(); });
            QlMenuCommands::registerCommand(this, QStringLiteral("flip:"), [this](const QVariant &) {
                calls << QStringLiteral("flipped");
            });
        }
        QStringList calls;
    };
    const struct
    {
        // Printed with a failure to tell the cases apart, as they all run in one test.
        const char *how;
        QList<Qt::Key> keys;
        int marked; // -1: no row marked
        QStringList calls;
    } cases[] = {
        {"Down from no row", {Qt::Key_Down}, 1, {}},
        {"Down passes the disabled row", {Qt::Key_Down, Qt::Key_Down}, 3, {}},
        {"Down stops at the last row", {Qt::Key_End, Qt::Key_Down}, 4, {}},
        {"Up from no row", {Qt::Key_Up}, 4, {}},
        {"Up stops at the first usable row", {Qt::Key_Home, Qt::Key_Up}, 1, {}},
        {"Return chooses", {Qt::Key_Down, Qt::Key_Return}, 1, {"a"}},
        {"Enter past the disabled row", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, 3, {"c"}},
        {"Space flips the switch", {Qt::Key_End, Qt::Key_Space}, 4, {"flipped"}},
        {"Return with no row marked", {Qt::Key_Return}, -1, {}},
    };
    // Each case gets its own target and menu, so neither a mark nor a call carries over to the
    // next.
    for (const auto &c : cases) {
        Chosen target;
        const QVariant object = QlMenuCommands::object(&target);
        // Each row sends its own title as the argument, so calls names the row that was chosen. A
        // selector given in extra is kept, which is how "sync" gets "flip:" in place of "pick:".
        auto pick = [&](const char *title, QVariantMap extra = {}) {
            extra.insert(QStringLiteral("object"), object);
            if (!extra.contains(QStringLiteral("selector")))
                extra.insert(QStringLiteral("selector"), QStringLiteral("pick:"));
            extra.insert(QStringLiteral("param"), QString::fromLatin1(title));
            return row(QString::fromLatin1(title), extra);
        };
        QlUIMenuController menu;
        menu.setRowHeight(40);
        // Rows 0 and 2 are disabled, so the usable ones are 1, 3 and 4. Down twice therefore marks
        // 1 and then 3, Home marks 1 and not 0, and End marks the switch in row 4.
        menu.setCommandTable({pick("off", {{"disabled", true}}), pick("a"), pick("b", {{"disabled", true}}),
                              pick("c"), pick("sync", {{"switch", true}, {"selector", "flip:"}})});
        // Five rows of 40 without a header need 200 and fit into 300. All cells are visible, so an
        // index into visibleCells() is also the row's index.
        menu.view()->resize(300, 300);
        menu.view()->show();
        QlMenuTableView *table = menu.menuTableView();
        table->setFocus();
        for (Qt::Key key : c.keys)
            QTest::keyClick(table, key);
        int marked = -1;
        const QList<QlUIMenuCell *> cells = table->visibleCells();
        // Finding a second marked cell turns the result into -2, which no case expects, so two
        // marks at once fail the test.
        for (int i = 0; i < cells.size(); ++i)
            if (cells.at(i)->marked())
                marked = marked < 0 ? i : -2;
        EXPECT_EQ(marked, c.marked) << c.how;
        EXPECT_EQ(target.calls, c.calls) << c.how;
    }
}

// A menu left open while the colours change shows what one opened in the new theme does.
TEST(Menu, AnOpenMenuTakesANewThemeAsOneOpenedInIt)
{
    // The theme is changed through the default host class, so the shared host must be of that
    // type. A failed cast stops the test here.
    auto *host = dynamic_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared());
    ASSERT_TRUE(host);
    const auto open = [](QlUIMenuController &menu) {
        menu.setRowHeight(40);
        menu.setCommandTable({row("a"), row("b")});
        menu.setSections({section(0, 2, {{"title", "First"}})});
        menu.view()->resize(300, 300);
        menu.view()->show(); // as a popover shows it
    };
    // Reduces a menu to a list of colours, first the table's background and then the title colour
    // of each visible cell. Two menus look alike if their lists are equal.
    const auto looks = [](QlUIMenuController &menu) {
        QList<QColor> out{menu.menuTableView()->viewport()->palette().color(QPalette::Base)};
        for (const QlUIMenuCell *cell : menu.menuTableView()->visibleCells())
            out << cell->titleLabel()->palette().color(QPalette::WindowText);
        return out;
    };
    QlUIMenuController shown;
    open(shown);
    const QList<QColor> light = looks(shown);
    // "Default" comes last, so the shared host is left on that theme for the tests that follow.
    for (const char *theme : {"Gray", "Sepia", "Default"}) {
        SCOPED_TRACE(theme);
        host->setCurrentTheme(QString::fromLatin1(theme));
        // Opened after the change and thus drawn in the new theme from the start, while shown was
        // opened before the loop and goes through every change.
        QlUIMenuController fresh;
        open(fresh);
        EXPECT_EQ(looks(shown), looks(fresh));
        // Comparing the two menus alone would also succeed if a theme changed nothing. This shows
        // that at least one theme really gives other colours than the first.
        if (QLatin1String(theme) == QLatin1String("Gray")) {
            EXPECT_NE(looks(shown), light);
        }
    }
}
