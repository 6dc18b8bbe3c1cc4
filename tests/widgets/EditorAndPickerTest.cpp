// SPDX-License-Identifier: AGPL-3.0-or-later
// Styled text editor (styling command, context menu, leaving at the ends) and colour picker
// (grid layout, taps, styles, favourites file).
#include <widgets/CVColorPickerViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/StyledTextEditor.h>

#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/TextLimits.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Exercises the text editor and the colour picker through their public calls and through simulated
// keys, clicks and accessibility actions. Editor tests set a text, place the caret or a selection
// with this helper, run the styling command or a key, and read back the character format, the text
// or the posted notification. Picker tests lay out the grid first, because swatch rectangles and
// buttons are compared against that layout, and collect the reported colours and styles in a
// recording delegate. The favourites tests write a file and check what a new store reads from it.
void select(StyledTextEditor &editor, int from, int to)
{
    QTextCursor c = editor.textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
}

TEST(StyledTextEditor, CommandTogglesEmphasisThenPlainDroppingOtherAttributes)
{
    StyledTextEditor editor;
    editor.setHtml(QStringLiteral("A <a href=\"x\" style=\"color:#ff0000\">ring</a> here"));
    // Characters 2 to 5 are the linked, red word; index 3 below is a character inside it.
    select(editor, 2, 6);
    editor.setEmphasis();
    QTextCharFormat f = editor.dictionaryAtIndex(3);
    EXPECT_EQ(f.intProperty(StyledTextEditor::kUnderlineStyleProperty), 257);
    EXPECT_EQ(f.underlineStyle(), QTextCharFormat::DotLine);
    EXPECT_TRUE(f.font().bold());
    // The command replaces the old format instead of adding to it, so the link and its red are
    // gone.
    EXPECT_FALSE(f.isAnchor());
    EXPECT_EQ(f.foreground().color(), QlWidgetHost::shared()->defaultTextColor());
    // With a selection the style goes onto the text itself, and nothing is left waiting for the
    // next typed character.
    EXPECT_FALSE(editor.typingAttributesInProgress());
    EXPECT_EQ(editor.textCursor().selectionStart(), 2); // selection restored
    EXPECT_EQ(editor.textCursor().selectionEnd(), 6);

    // The same selection is still in place, so the second call finds emphasised text and turns it
    // plain. The text takes the default colour, not the red it had at first.
    editor.setEmphasis();
    f = editor.dictionaryAtIndex(3);
    EXPECT_EQ(f.intProperty(StyledTextEditor::kUnderlineStyleProperty), 0);
    EXPECT_FALSE(f.font().bold());
    EXPECT_EQ(f.foreground().color(), QlWidgetHost::shared()->defaultTextColor());
}

// Emphasis and cloze raise their text by a tenth of the font size; Qt draws that only from the
// format's own baseline offset (a percentage of the font size), so the stored points must
// reach it.
TEST(StyledTextEditor, RaisedTextIsDrawnRaised)
{
    // When this variable names a folder, each pass also saves a picture there; the checks are the
    // same either way.
    const QString shots = qEnvironmentVariable("CORVANELLE_SHOTS");
    for (const bool cloze : {false, true}) {
        SCOPED_TRACE(cloze ? "cloze" : "emphasis");
        StyledTextEditor editor;
        editor.setPlainText(QStringLiteral("plain raised plain"));
        editor.setClozeMode(cloze);
        select(editor, 6, 12);
        editor.setEmphasis();
        const QTextCharFormat raised = editor.dictionaryAtIndex(8);
        const double points = raised.doubleProperty(StyledTextEditor::kBaselineOffsetProperty);
        // A font sized in pixels reports a point size of -1, so its pixel size is used instead.
        const double size = raised.font().pointSizeF() > 0 ? raised.font().pointSizeF()
                                                           : raised.font().pixelSize();
        ASSERT_GT(points, 0);
        // The stored offset is in points and Qt's is a percentage of the font size: 1.2 points on
        // a 12-point font must come out as 10.
        EXPECT_NEAR(raised.baselineOffset(), points / size * 100.0, 1e-6);
        // Index 1 lies before the selection, which shows the raise did not spread to the
        // surrounding text.
        EXPECT_EQ(editor.dictionaryAtIndex(1).baselineOffset(), 0);
        if (!shots.isEmpty()) {
            editor.resize(320, 60);
            // Moving the caret clears the selection, so its highlight does not cover the raised
            // word in the picture.
            editor.moveCursor(QTextCursor::End);
            editor.grab().save(shots + (cloze ? QStringLiteral("/editor-cloze.png")
                                              : QStringLiteral("/editor-emphasis.png")));
        }
    }
}

// Typing and pasting stop at the length a note keeps.
TEST(StyledTextEditor, TextStopsAtTheNoteLimit)
{
    StyledTextEditor editor;
    // Two characters short of the limit: of the three typed, x and y fit and z is dropped.
    editor.setPlainText(QString(TextLimits::kNoteText - 2, QLatin1Char('a')));
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral("xyz"));
    EXPECT_EQ(editor.toPlainText().size(), TextLimits::kNoteText);
    EXPECT_TRUE(editor.toPlainText().endsWith(QStringLiteral("axy")));
    // Replacing a selection frees its room.
    select(editor, 0, 3);
    QApplication::clipboard()->setText(QStringLiteral("12345"));
    // The three selected characters make room for three of the five pasted, so 123 goes in and the
    // length stays at the limit.
    editor.paste();
    EXPECT_EQ(editor.toPlainText().size(), TextLimits::kNoteText);
    EXPECT_TRUE(editor.toPlainText().startsWith(QStringLiteral("123a")));
    // A full note must still accept deletion; the limit holds back added text only.
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.toPlainText().size(), TextLimits::kNoteText - 1);
}

TEST(StyledTextEditor, ClozeHidesTheTextButKeepsItsPlace)
{
    StyledTextEditor editor;
    editor.setPlainText(QStringLiteral("one two three"));
    editor.setClozeMode(true);
    select(editor, 4, 7);
    editor.setEmphasis();
    const QTextCharFormat f = editor.dictionaryAtIndex(5);
    // The letters are hidden by a fully transparent colour while the characters stay in the
    // document, so the text and its positions do not change.
    EXPECT_EQ(f.foreground().color().alpha(), 0);
    EXPECT_EQ(f.intProperty(StyledTextEditor::kUnderlineStyleProperty), 257);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("one two three"));
}

TEST(StyledTextEditor, EmptySelectionSetsTypingAttributes)
{
    StyledTextEditor editor;
    editor.setPlainText(QStringLiteral("abc"));
    // Equal ends leave a bare caret. There is no text to restyle, so the format is held for what
    // is typed next.
    select(editor, 1, 1);
    editor.setEmphasis();
    EXPECT_TRUE(editor.typingAttributesInProgress());
    EXPECT_EQ(editor.currentCharFormat().intProperty(StyledTextEditor::kUnderlineStyleProperty), 257);
}

TEST(StyledTextEditor, MenuHoldsTheEntryOnceAndOnlyInEmphasisMode)
{
    StyledTextEditor editor;
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    editor.textMenuWillAppear(&menu);
    // Outside emphasis mode the menu is left as it was.
    EXPECT_EQ(menu.actions().size(), 1);
    editor.setEmphasisMode(true);
    editor.textMenuWillAppear(&menu);
    // The same menu is passed in twice on purpose. The count stays at three: the entry, its
    // separator and Copy.
    editor.textMenuWillAppear(&menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Emphasis mode"));
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    EXPECT_EQ(menu.actions().at(1)->data().toInt(), 1976);
    editor.setClozeMode(true);
    editor.textMenuWillAppear(&menu);
    // The menu still held the entry from before, so switching mode has to bring the new wording to
    // the top of a menu that was already filled.
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Cloze"));
}

// One key press at one caret position, with the notification it should post. The horizontal flag
// is compared just for cases that post one.
struct KeyCase
{
    const char *name;
    const char *text;
    int caret;
    Qt::Key key;
    const char *posted; // empty: none
    bool horizontal;
};

class EditorKeys : public testing::TestWithParam<KeyCase>
{
};

TEST_P(EditorKeys, ArrowsLeaveTheEditorOnlyAtItsEnds)
{
    const KeyCase &c = GetParam();
    StyledTextEditor editor;
    editor.setPlainText(QString::fromUtf8(c.text));
    select(editor, c.caret, c.caret);
    QObject observer;
    QString posted;
    bool horizontal = false;
    QObject *sender = nullptr;
    // Both names are watched for every case, so a notification for the wrong direction is caught
    // as well as a missing one.
    for (const char *name : {"EditPrevNoteItem", "EditNextNoteItem"})
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString::fromLatin1(name), nullptr, [&](const Notification &n) {
                posted = n.name;
                horizontal = n.userInfo.value(QStringLiteral("isHorizontal")).toBool();
                sender = n.object;
            });
    QTest::keyClick(&editor, c.key);
    EXPECT_EQ(posted, QString::fromLatin1(c.posted));
    if (*c.posted) {
        EXPECT_EQ(horizontal, c.horizontal);
        // The notification has to carry the editor itself, so that an observer can tell which
        // editor is being left.
        EXPECT_EQ(sender, &editor);
    }
}

// Left and up leave at the start, right and down at the end. In an empty text caret 0 is both ends
// at once, so down leaves there too. The last two cases have text ahead of the caret in the key's
// direction, so nothing is posted.
INSTANTIATE_TEST_SUITE_P(
    Editors, EditorKeys,
    testing::Values(KeyCase{"leftAtStart", "abc", 0, Qt::Key_Left, "EditPrevNoteItem", true},
                    KeyCase{"upAtStart", "abc", 0, Qt::Key_Up, "EditPrevNoteItem", false},
                    KeyCase{"rightAtEnd", "abc", 3, Qt::Key_Right, "EditNextNoteItem", true},
                    KeyCase{"downAtEnd", "abc", 3, Qt::Key_Down, "EditNextNoteItem", false},
                    KeyCase{"emptyTextDown", "", 0, Qt::Key_Down, "EditNextNoteItem", false},
                    KeyCase{"leftInside", "abc", 2, Qt::Key_Left, "", false},
                    KeyCase{"rightAtStart", "abc", 0, Qt::Key_Right, "", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- colour picker ----

class PickerLog : public CVColorPickerViewControllerDelegate
{
public:
    QList<QColor> changed;
    QList<int> styles;
    void colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *,
                                                 const QColor &c) override
    {
        changed << c;
    }
    void colorPickerViewControllerDidChangeStyle(CVColorPickerBaseViewController *, int s) override
    {
        styles << s;
    }
};

// Fully saturated colours with evenly stepped hues, in whole degrees: palette(4) gives 0, 72, 144
// and 216. The hues differ, so a colour points to one swatch, and each stays below 360 as fromHsv
// requires.
QList<QColor> palette(int n)
{
    QList<QColor> colors;
    for (int i = 0; i < n; ++i)
        colors << QColor::fromHsv(i * 360 / (n + 1), 255, 255);
    return colors;
}

class Picker : public testing::Test
{
protected:
    // Each test calls this before it uses picker, which is null until then. The size is set ahead
    // of layoutGrid() because the cells are worked out from it.
    void build(int n)
    {
        picker = std::make_unique<CVColorPickerViewController>(palette(n));
        picker->setDelegate(&log);
        picker->view()->resize(320, 350);
        picker->layoutGrid();
    }
    std::unique_ptr<CVColorPickerViewController> picker;
    PickerLog log;
};

TEST_F(Picker, SixteenColoursMakeFourRowsOfFour)
{
    build(16);
    const QList<QRectF> rects = picker->swatchRects();
    ASSERT_EQ(rects.size(), 16);
    // Grid 300 × 244: cells (300 - 40) / 4 = 65 wide, (244 - 16 - 24) / 4 = 51 high.
    EXPECT_EQ(rects.at(0), QRectF(8, 8, 65, 51));
    // Index 5 is the second column of the second row. One step is a cell plus the spacing of 8: 65
    // + 8 = 73 across and 51 + 8 = 59 down.
    EXPECT_EQ(rects.at(5), QRectF(8 + 73, 8 + 59, 65, 51));
    // This comes to 236, which leaves the margin of 8 at the bottom of the 244-point grid.
    EXPECT_EQ(rects.at(15).bottom(), 8 + 3 * 59 + 51);
}

TEST_F(Picker, TapsPickTheSwatchAheadOfTheSpacingAndClampToTheGrid)
{
    build(16);
    picker->colorGridTapped(QPointF(3, 3)); // in the spacing before the first swatch
    EXPECT_EQ(picker->selectedColor(), picker->colorArray().at(0));
    // A cell also owns the spacing ahead of it, so the second row begins at 59 and 70 falls in it.
    // The column is held at the last one, giving 4 + 3 = 7.
    picker->colorGridTapped(QPointF(299, 70)); // right of the last column
    EXPECT_EQ(picker->selectedColor(), picker->colorArray().at(7));
    // 100 is in the second column, which runs from 73 to 146, and the row is held at the fourth: 3
    // * 4 + 1 = 13.
    picker->colorGridTapped(QPointF(100, 1000)); // below the grid: last row
    EXPECT_EQ(picker->selectedColor(), picker->colorArray().at(13));
    EXPECT_EQ(log.changed.size(), 3);
    // The border follows the latest tap, and the earlier swatches lose theirs.
    EXPECT_EQ(picker->borderedSwatches(), QList<int>{13});
    EXPECT_TRUE(log.styles.isEmpty());
}

TEST_F(Picker, EmptyPartOfTheLastRowReportsTheUnchangedColour)
{
    build(17); // five rows, one swatch in the last
    picker->colorGridTapped(QPointF(8, 8));
    const QColor first = picker->selectedColor();
    const QRectF lastRow = picker->swatchRects().at(16);
    // The lone swatch ends at 73, so this tap at 113 is in the second column, where index 17 would
    // be. The palette ends at 16.
    picker->colorGridTapped(QPointF(lastRow.right() + 40, lastRow.center().y()));
    EXPECT_EQ(picker->selectedColor(), first);
    // The tap is still reported, with the colour picked before, so a delegate may hear the same
    // colour twice in a row.
    ASSERT_EQ(log.changed.size(), 2);
    EXPECT_EQ(log.changed.last(), first);
}

TEST_F(Picker, AColourOffThePaletteBordersNoSwatch)
{
    build(16);
    // The test palette is all at full brightness, so this near-black matches none of its colours.
    picker->setSelectedColor(QColor(1, 2, 3));
    picker->updateSelectedColor();
    EXPECT_TRUE(picker->borderedSwatches().isEmpty());
}

TEST_F(Picker, StyleChangesReportTheSegmentButNoColour)
{
    build(16);
    // The control gets a size of its own, so that segmentRect() yields a real place to click.
    picker->segControl()->resize(290, 30);
    picker->segControl()->show();
    QTest::mouseClick(picker->segControl(), Qt::LeftButton, {},
                      picker->segControl()->segmentRect(3).center().toPoint());
    EXPECT_EQ(log.styles, QList<int>{3});
    EXPECT_EQ(picker->selectedStyle(), 3);
    EXPECT_TRUE(log.changed.isEmpty());
}

struct NamedColour
{
    QColor color;
    const char *name;
};

TEST(PickerNames, ColoursAreDescribedByHueAndBrightness)
{
    // Greys are told apart by brightness alone. Red reaches round the end of the hue circle, so
    // (255, 0, 40), at about 351 degrees, still counts as red. Bright but pale colours become
    // light, with pink as the pale red, and half-bright ones become dark.
    const NamedColour cases[] = {
        {QColor(0, 0, 0), "Black"},           {QColor(255, 255, 255), "White"},
        {QColor(60, 60, 60), "Dark grey"},    {QColor(128, 128, 128), "Grey"},
        {QColor(218, 218, 218), "Light grey"}, {QColor(255, 0, 0), "Red"},
        {QColor(255, 0, 40), "Red"},          {QColor(255, 128, 0), "Orange"},
        {QColor(255, 255, 0), "Yellow"},      {QColor(0, 255, 0), "Green"},
        {QColor(0, 190, 255), "Sky blue"},    {QColor(0, 0, 255), "Blue"},
        {QColor(255, 255, 170), "Light yellow"}, {QColor(173, 210, 255), "Light blue"},
        {QColor(255, 170, 190), "Pink"},      {QColor(0, 128, 64), "Dark green"},
        {QColor(128, 0, 128), "Dark purple"},
    };
    for (const NamedColour &c : cases)
        EXPECT_EQ(CVColorPickerViewController::describedColor(c.color), QString::fromLatin1(c.name))
            << c.color.name().toStdString();
}

TEST(PickerNames, EverySwatchIsAPressableButtonNamedAfterItsColour)
{
    struct Case
    {
        const char *label;
        QList<QColor> colors;
        QStringList given;
        QStringList said;
    };
    // Given names may be fewer than the colours: the third swatch in the second case has none and
    // falls back to its description. Numbers appear just where a name repeats, counted from the
    // left, so Blue stays bare between Red 1 and Red 2. Repeated given names are numbered the same
    // way.
    const Case cases[] = {
        {"described", {Qt::red, Qt::blue, QColor(255, 255, 170)}, {},
         {"Red", "Blue", "Light yellow"}},
        {"given where named", {Qt::red, Qt::red, Qt::blue}, {"", "Scarlet"},
         {"Red", "Scarlet", "Blue"}},
        {"numbered where alike", {Qt::red, Qt::blue, QColor(250, 0, 0)}, {},
         {"Red 1", "Blue", "Red 2"}},
        {"a given name said twice", {Qt::red, Qt::blue}, {"Ink", "Ink"}, {"Ink 1", "Ink 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        PickerLog log;
        CVColorPickerViewController picker(c.colors);
        picker.setDelegate(&log);
        picker.setColorNames(c.given);
        picker.view()->resize(320, 350);
        picker.layoutGrid();
        const QList<QWidget *> buttons = picker.swatchButtons();
        ASSERT_EQ(buttons.size(), c.colors.size());
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(buttons.at(i));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->text(QAccessible::Name), c.said.at(i));
            // Swatch rectangles may have fractions and widget geometry is in whole pixels, so they
            // are compared after rounding.
            EXPECT_EQ(buttons.at(i)->geometry(), picker.swatchRects().at(i).toRect());
        }
        // The press or toggle a screen reader is offered picks the last swatch's colour and marks
        // that swatch alone.
        QAccessibleInterface *last = QAccessible::queryAccessibleInterface(buttons.last());
        ASSERT_NE(last->actionInterface(), nullptr);
        QStringList actions = last->actionInterface()->actionNames();
        // Other actions, such as taking the focus, do not pick a colour and would make the loop
        // below wait in vain.
        actions.removeIf([](const QString &a) {
            return a != QAccessibleActionInterface::pressAction()
                && a != QAccessibleActionInterface::toggleAction();
        });
        ASSERT_FALSE(actions.isEmpty());
        for (const QString &action : std::as_const(actions)) {
            SCOPED_TRACE(action.toStdString());
            // Going back to the first colour before each action makes the pick a real change; in
            // each case the last colour differs from the first.
            picker.setSelectedColor(c.colors.first());
            picker.updateSelectedColor();
            log.changed.clear();
            last->actionInterface()->doAction(action);
            // A press plays the button's click, which ends a moment later.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !log.changed.isEmpty(); }, 2000));
            EXPECT_EQ(picker.selectedColor(), c.colors.last());
            EXPECT_EQ(log.changed, QList<QColor>{c.colors.last()});
            // Checks the state a screen reader is told, for the other swatches too, since a stale
            // checked mark would announce two choices.
            for (qsizetype i = 0; i < buttons.size(); ++i)
                EXPECT_EQ(QAccessible::queryAccessibleInterface(buttons.at(i))->state().checked,
                          i == buttons.size() - 1)
                    << i;
        }
    }
}

// The keys pick the swatch they are on: Space did, Return and Enter did nothing.
TEST_F(Picker, TheKeysPickTheSwatchTheyAreOn)
{
    build(4);
    picker->view()->show();
    const QList<QWidget *> buttons = picker->swatchButtons();
    ASSERT_EQ(buttons.size(), 4);
    const struct
    {
        Qt::Key key;
        int swatch;
    } presses[] = {{Qt::Key_Space, 1}, {Qt::Key_Return, 2}, {Qt::Key_Enter, 3}, {Qt::Key_Return, 0}};
    for (const auto &p : presses) {
        SCOPED_TRACE(QTest::toString(p.key));
        log.changed.clear();
        QTest::keyClick(buttons.at(p.swatch), p.key);
        // The click may finish after the key event has returned, so the report is waited for, up
        // to two seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !log.changed.isEmpty(); }, 2000));
        EXPECT_EQ(picker->selectedColor(), palette(4).at(p.swatch));
        EXPECT_EQ(picker->borderedSwatches(), QList<int>{p.swatch});
    }
}

TEST_F(Picker, SwatchesFitAGridThatShrankAfterLayout)
{
    build(16);
    picker->view()->show();
    // The popover hands the picker a shorter view than the one it was laid out in.
    picker->view()->resize(320, 290);
    // Lets pending layout events run. layoutGrid() is not called again here, so the swatches have
    // to follow the new size by themselves.
    QCoreApplication::processEvents();
    const QWidget *grid = picker->simpleColorGrid();
    // Makes sure the grid really shrank from its first height of 244; otherwise the checks below
    // would pass without testing anything.
    ASSERT_LT(grid->height(), 244);
    const QList<QRectF> rects = picker->swatchRects();
    ASSERT_EQ(rects.size(), 16);
    // The bottom margin of 8 must survive the smaller height.
    EXPECT_LE(rects.last().bottom(), grid->height() - 8);
    EXPECT_EQ(picker->swatchButtons().last()->geometry(), rects.last().toRect());
}

TEST_F(Picker, SwatchButtonsFollowAChangedPalette)
{
    build(16);
    picker->setColorArray(palette(5));
    picker->layoutGrid();
    // Going from 16 colours to 5 must also remove buttons, not just move the ones that remain.
    ASSERT_EQ(picker->swatchButtons().size(), 5);
    EXPECT_EQ(picker->swatchButtons().at(4)->geometry(), picker->swatchRects().at(4).toRect());
    EXPECT_EQ(picker->swatchNames().size(), 5);
}

TEST(PickerPalette, HuesThenGreysFromBlackToWhite)
{
    const QList<QColor> colors = CVColorPickerViewController::defaultPalette(false);
    // 16 hues come first, at 0 to 15, then four greys at 16 to 19.
    ASSERT_EQ(colors.size(), 20);
    EXPECT_EQ(colors.at(0), QColor::fromHsvF(0.0f, 1.0f, 1.0f));
    EXPECT_EQ(colors.at(16), QColor(Qt::black));
    EXPECT_EQ(colors.at(19), QColor(Qt::white));
    EXPECT_EQ(CVColorPickerViewController::defaultPalette(true).size(), 28);
}

TEST(Favorites, KeptInOrderWithoutDuplicatesAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("juxFavoriteColors.data"));
    {
        CVColorPickerFavoritesManager store(path);
        EXPECT_TRUE(store.favoriteColors().isEmpty());
        store.addFavorite(Qt::red);
        store.addFavorite(Qt::blue);
        // A colour already in the list is not added again and keeps its first place, so red stays
        // ahead of blue.
        store.addFavorite(Qt::red);
    }
    // The first store is gone by now, so this one can know the colours from the file alone.
    CVColorPickerFavoritesManager again(path);
    EXPECT_EQ(again.favoriteColors(), (QList<QColor>{Qt::red, Qt::blue}));
}

// A root value that the archive can write but that is not a plain list of colours.
struct BadFileCase
{
    const char *name;
    QVariant root;
};

class FavoritesFile : public testing::TestWithParam<BadFileCase>
{
};

TEST_P(FavoritesFile, AnythingButAListOfColoursReadsAsNoFavourites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("juxFavoriteColors.data"));
    // The write has to succeed, or the empty result below would merely show that there was no
    // file.
    ASSERT_TRUE(Archive::writeFile(path, GetParam().root).ok());
    CVColorPickerFavoritesManager store(path);
    EXPECT_TRUE(store.favoriteColors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Favorites, FavoritesFile,
    testing::Values(
        BadFileCase{"stringInTheList", QVariantList{QColor(Qt::red), QStringLiteral("rm -rf")}},
        BadFileCase{"mapRoot", QVariantMap{{QStringLiteral("a"), QColor(Qt::red)}}},
        BadFileCase{"nestedList", QVariantList{QVariantList{QColor(Qt::red)}}},
        BadFileCase{"colourRoot", QColor(Qt::red)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Favorites, GarbageFileReadsAsNoFavourites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("juxFavoriteColors.data"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first bytes look like a binary property list, but no valid body follows, so the reader
    // must cope with a failure after the header.
    f.write("bplist00 not ours");
    // Closing flushes the bytes to disk before the store opens the same path.
    f.close();
    EXPECT_TRUE(CVColorPickerFavoritesManager(path).favoriteColors().isEmpty());
}

} // namespace
