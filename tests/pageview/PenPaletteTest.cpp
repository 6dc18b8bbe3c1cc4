// SPDX-License-Identifier: AGPL-3.0-or-later
// The pen palette against a fake drawing tool controller: its content per tool, the stored
// colour tables, the pen-kind keys, the colour picker's changes and the notifications the pen
// lists' owners act on.

#include <TestWait.h>

#include <pageview/QlContextMenu.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the drawing tool as plain public fields: a test sets them before it builds a menu
// and reads them afterwards to see what the menu wrote back. The setters change the one field they
// name and nothing else, so a press that touched a second value would show up. It is also its own
// notification object, which is why observers of the palette's pen posts register with the
// controller's address as the sender.
class FakeController final : public QObject, public PenToolController
{
public:
    QString mode = "penMode";
    QColor colour = Qt::black;
    double width = 3, eraser = 27;
    bool autoDeselect = false;
    int pens = 2;
    // Counts the calls rather than keeping a flag, so a test can tell one call from two.
    int eraserModes = 0;
    QString drawMode() const override { return mode; }
    QColor lineColor() const override { return colour; }
    void setLineColor(const QColor &c) override { colour = c; }
    double lineWidth() const override { return width; }
    void setLineWidth(double w) override { width = w; }
    double eraserWidth() const override { return eraser; }
    void setEraserWidth(double w) override { eraser = w; }
    bool autoDeselectEraser() const override { return autoDeselect; }
    void setAutoDeselectEraser(bool on) override { autoDeselect = on; }
    void eraserMode() override { ++eraserModes; }
    int penCount(bool) const override { return pens; }
    QObject *notificationObject() override { return this; }
};

// Owns the controller, the host and the menu in that order, so they are destroyed the other way
// round and neither the host nor the controller goes before the menu that uses it.
class PenPalette : public testing::Test
{
protected:
    void SetUp() override { clearKeys(); }
    void TearDown() override
    {
        // The hooks in hosts() are shared by all menus, and the pencil test fills them with
        // lambdas that refer to its local variable. They must not outlive that test, and the menu
        // that could call them goes first.
        m_menu.reset();
        QlContextMenu::hosts() = QlContextMenu::Hosts();
        clearKeys();
    }
    // User defaults outlast a single test, so the keys are removed both before and after each one.
    // Several tests rest on a key being absent, such as the default colours and the pen line being
    // chosen when nothing is stored. A test that stores under a further key has to add it here.
    static void clearKeys()
    {
        for (const char *key : {"quillon_highlightcolortable_3", "quillon_highlightcolortable_brush_3",
                                "quillon_patialeraser", "quillon_straightlinemode",
                                "quillon_straightlinemode_brush", "quillon_ballpenmode",
                                "quillon_applepencilmode"})
            UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    }
    QlContextMenu *make()
    {
        // The old menu has to go before its host is replaced. A host deletes its child widgets,
        // and m_menu would then delete the same menu a second time.
        m_menu.reset();
        m_host = std::make_unique<QWidget>();
        m_host->resize(600, 400);
        m_host->show();
        m_menu.reset(QlContextMenu::create(&m_controller, m_host.get()));
        m_menu->show();
        return m_menu.get();
    }
    // Gives null when the record has no "button" entry or holds another type. The callers use the
    // result unchecked, so they first assert the list's size or take an entry they know is there.
    static Button *buttonOf(const QVariant &record)
    {
        return qobject_cast<Button *>(record.toMap().value("button").value<QObject *>());
    }
    // The colour as the button applies it, which for the brush is the premultiplied one;
    // colorLst() holds the opaque colours.
    static QColor colourOf(const QVariant &record) { return record.toMap().value("color").value<QColor>(); }
    FakeController m_controller;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<QlContextMenu> m_menu;
};

TEST_F(PenPalette, PenDefaultsShowFiveColoursAndKeepTheSixth)
{
    // Set before make() because the menu picks its selected button by comparing the controller's
    // colour with the table. This one equals entry 3, so only that button may be selected.
    m_controller.colour = QColor(18, 126, 252);
    QlContextMenu *menu = make();
    EXPECT_EQ(menu->height(), 144);
    const QVariantList colours = menu->colorButtonList();
    ASSERT_EQ(colours.size(), 5);
    const QList<QColor> expected{QColor(0, 0, 0), QColor(253, 208, 47), QColor(83, 215, 105),
                                 QColor(18, 126, 252), QColor(253, 47, 67)};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(colourOf(colours[i]), expected[i]) << i;
        EXPECT_EQ(buttonOf(colours[i])->isSelected(), i == 3) << i;
    }
    // The table has six entries but only five get a button; the sixth, white, must still be kept
    // in the list.
    EXPECT_EQ(menu->colorLst().value(5), QColor(Qt::white));
    EXPECT_TRUE(menu->eraserModeSeg()->isHidden());
    const QVariantList widths = menu->widthButtonList();
    ASSERT_EQ(widths.size(), 6);
    EXPECT_TRUE(buttonOf(widths[2])->isSelected()); // width 3
    EXPECT_EQ(menu->cloneButton()->geometry(), QRect(9, 113, 104, 26)); // 8.67 rounded
    // Free line, pen line (nothing stored): the pen-line button shows selected.
    EXPECT_TRUE(menu->penLineButton()->isSelected());
    EXPECT_FALSE(menu->ballLineButton()->isSelected());
    EXPECT_TRUE(menu->vLineButton()->isHidden());
    EXPECT_TRUE(menu->closeButton()->isHidden());

    // Emits the signal without a mouse event. The handler runs within the call, so the controller
    // already has the new colour on the next line.
    buttonOf(colours[1])->pressed();
    EXPECT_EQ(m_controller.colour, QColor(253, 208, 47));
    // The list was copied before the press, but its records point to the live buttons, so their
    // present selection can be read through it.
    EXPECT_TRUE(buttonOf(colours[1])->isSelected());
    EXPECT_FALSE(buttonOf(colours[3])->isSelected());
    buttonOf(widths[5])->pressed();
    EXPECT_EQ(m_controller.width, 9);
}

TEST_F(PenPalette, BrushAppliesPremultipliedColoursAndHidesThePenLine)
{
    m_controller.mode = "brushMode";
    QlContextMenu *menu = make();
    const QVariantList colours = menu->colorButtonList();
    ASSERT_EQ(colours.size(), 5);
    const QColor yellow = colourOf(colours[1]);
    // For the brush each channel is multiplied by the alpha of 0.3: red 253 becomes 253 / 255 *
    // 0.3 = 0.298. The tolerance allows for QColor storing channels as integers.
    EXPECT_NEAR(yellow.redF(), 253 / 255.0 * 0.3, 1e-3);
    EXPECT_NEAR(yellow.greenF(), 208 / 255.0 * 0.3, 1e-3);
    EXPECT_NEAR(yellow.blueF(), 47 / 255.0 * 0.3, 1e-3);
    EXPECT_NEAR(yellow.alphaF(), 0.3, 1e-3);
    // Black stays black when multiplied, so only its alpha can show that the brush treatment was
    // applied.
    EXPECT_NEAR(colourOf(colours[0]).alphaF(), 0.3, 1e-3);
    // Dividing by the alpha undoes the multiplication: 0.298 / 0.3 * 255 gives 253 again.
    EXPECT_EQ(QlContextMenu::getOpaqueColor(yellow).red(), 253);
    EXPECT_FALSE(menu->penLineButton()->isEnabled());
    EXPECT_TRUE(menu->penLineButton()->isHidden());
    // Nothing is stored here either, yet the ball line is selected where the pen palette selects
    // the pen line, since the brush does not offer that one.
    EXPECT_TRUE(menu->ballLineButton()->isSelected());
    EXPECT_EQ(QlContextMenu::widthsForMode("brushMode").last(), 40);
}

TEST_F(PenPalette, EraserShowsItsSwitchWidthsAndAutoDeselect)
{
    m_controller.mode = "eraserMode";
    // The widest eraser, so the last width button must be the selected one. The controller's line
    // width stays at 3, which shows that the selection follows the eraser's own width.
    m_controller.eraser = 50;
    QlContextMenu *menu = make();
    EXPECT_EQ(menu->height(), 108);
    EXPECT_TRUE(menu->colorButtonList().isEmpty());
    EXPECT_TRUE(menu->colorPickerButton()->isHidden());
    EXPECT_FALSE(menu->eraserModeSeg()->isHidden());
    EXPECT_EQ(menu->eraserModeSeg()->geometry(), QRect(5, 5, 224, 26));
    EXPECT_FALSE(menu->autoDeselectButton()->isHidden());
    EXPECT_TRUE(menu->cloneButton()->isHidden());
    EXPECT_TRUE(menu->deleteButton()->isHidden());
    EXPECT_TRUE(menu->hLineButton()->isHidden());
    EXPECT_TRUE(buttonOf(menu->widthButtonList().last())->isSelected());
    buttonOf(menu->widthButtonList().first())->pressed();
    EXPECT_EQ(m_controller.eraser, 17);
    EXPECT_EQ(m_controller.width, 3) << "the eraser width only";

    int changed = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "AnnotationLineSettingChanged",
                                                     &m_controller, [&](const Notification &) { ++changed; });
    // Setting the index only prepares the switch, and the handler is then called by hand. Both
    // counters below must read exactly 1, so a setter that ran the handler as well would fail the
    // test.
    menu->eraserModeSeg()->setSelectedSegmentIndex(1);
    menu->eraserModeChg();
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("quillon_patialeraser"));
    EXPECT_EQ(m_controller.eraserModes, 1) << "takes effect at once in eraser mode";
    EXPECT_EQ(changed, 1);
    menu->autoDeselect();
    EXPECT_TRUE(m_controller.autoDeselect);
}

TEST_F(PenPalette, PenCountsEnableCloneAndDeleteWhichOnlyPost)
{
    struct Case { int pens; bool clone, remove; };
    // A single pen can be cloned but not deleted, so one always remains; two pens allow both; at
    // four no further clone is offered.
    for (const Case c : {Case{1, true, false}, Case{2, true, true}, Case{4, false, true}}) {
        m_controller.pens = c.pens;
        QlContextMenu *menu = make();
        EXPECT_EQ(menu->cloneButton()->isEnabled(), c.clone) << c.pens;
        EXPECT_EQ(menu->deleteButton()->isEnabled(), c.remove) << c.pens;
    }
    QStringList posted;
    QObject observer;
    for (const char *name : {"ClonePen", "DeletePen", "RefreshStraightMode"})
        NotificationCenter::defaultCenter()->addObserver(
            &observer, name, &m_controller, [&](const Notification &n) { posted.append(n.name); });
    // These calls go to the last menu of the loop, the one with four pens, whose clone button is
    // disabled. The method still posts, because the limit is kept by the button's state and not by
    // the method.
    m_menu->clonePen();
    m_menu->deletePen();
    m_menu->hLine();
    EXPECT_EQ(posted, (QStringList{"ClonePen", "DeletePen", "RefreshStraightMode"}));
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("quillon_straightlinemode"), 1);
    EXPECT_TRUE(m_menu->hLineButton()->isSelected());
    m_menu->ballLine();
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("quillon_ballpenmode"));
    EXPECT_TRUE(m_menu->ballLineButton()->isSelected());
    EXPECT_FALSE(m_menu->hLineButton()->isSelected());
    // A value other than 0, 1 and 2 leaves the selection as it is.
    UserDefaults::standardUserDefaults()->setIntegerForKey(7, "quillon_straightlinemode");
    // The key was changed without going through the menu, so the menu has to be told to read it
    // again.
    m_menu->refreshHVButton();
    EXPECT_TRUE(m_menu->ballLineButton()->isSelected());
}

TEST_F(PenPalette, ColourTablesAreReadStrictlyAndCompleted)
{
    auto *d = UserDefaults::standardUserDefaults();
    // Three entries are fewer than the six needed. The gaps are filled from the same positions of
    // the default table, so entry 3 becomes default entry 3 and not default entry 0.
    d->setObjectForKey(QVariantList{QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9)},
                       "quillon_highlightcolortable_3");
    QList<QColor> table = QlContextMenu::colorTable(false);
    ASSERT_EQ(table.size(), 6);
    EXPECT_EQ(table[2], QColor(7, 8, 9));
    EXPECT_EQ(table[3], QColor(18, 126, 252)) << "completed from the default table";
    EXPECT_EQ(table[5], QColor(Qt::white));
    // One entry of the wrong type discards the whole table, the valid first colour included.
    // Strings are not converted, even when they name a colour.
    d->setObjectForKey(QVariantList{QColor(1, 2, 3), QStringLiteral("red")},
                       "quillon_highlightcolortable_3");
    EXPECT_EQ(QlContextMenu::colorTable(false), QlContextMenu::defaultColorTable());
    d->setObjectForKey(QStringLiteral("not a table"), "quillon_highlightcolortable_brush_3");
    // Pen and brush read separate keys but fall back to the same opaque table; the brush's alpha
    // is applied later, for the buttons.
    EXPECT_EQ(QlContextMenu::colorTable(true), QlContextMenu::defaultColorTable());
}

TEST_F(PenPalette, PickedColoursGoToTheSelectedButtonOrTheControllerAndTheTableIsStored)
{
    m_controller.mode = "brushMode";
    m_controller.colour = QColor(10, 20, 30); // matches no button
    QlContextMenu *menu = make();
    const QColor picked(200, 100, 50);
    // With no button selected the picked colour has no table entry to replace and goes to the
    // controller alone, premultiplied: red 200 becomes 200 / 255 * 0.3 = 0.235. The table is
    // stored all the same, with its six entries unchanged.
    menu->colorPickerViewControllerDidChangeColor(nullptr, picked);
    EXPECT_NEAR(m_controller.colour.alphaF(), 0.3, 1e-3);
    EXPECT_NEAR(m_controller.colour.redF(), 200 / 255.0 * 0.3, 1e-3);
    QVariantList stored =
        UserDefaults::standardUserDefaults()->arrayForKey("quillon_highlightcolortable_brush_3");
    ASSERT_EQ(stored.size(), 6);
    EXPECT_EQ(stored[2].value<QColor>(), QColor(83, 215, 105)) << "written back unchanged";

    buttonOf(menu->colorButtonList()[2])->pressed();
    // Now entry 2 is selected, so the same pick also replaces it. The list and the stored table
    // take the opaque colour, while the button and the controller take the premultiplied one.
    // Storing the premultiplied colour would darken it again at the next load.
    menu->colorPickerViewControllerDidChangeColor(nullptr, picked);
    EXPECT_EQ(menu->colorLst()[2], picked);
    EXPECT_NEAR(colourOf(menu->colorButtonList()[2]).alphaF(), 0.3, 1e-3);
    EXPECT_NEAR(m_controller.colour.greenF(), 100 / 255.0 * 0.3, 1e-3);
    stored = UserDefaults::standardUserDefaults()->arrayForKey("quillon_highlightcolortable_brush_3");
    EXPECT_EQ(stored[2].value<QColor>(), picked);
    // A pick made with the brush must leave the pen's table alone.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->arrayForKey("quillon_highlightcolortable_3").isEmpty());
}

TEST_F(PenPalette, PencilButtonFollowsThePaneAndStoppingPosts)
{
    bool pencil = false;
    // Both hooks work on one local flag, so the test can play the pane's part by changing it and
    // can see when the menu switches it off.
    QlContextMenu::hosts().applePencilMode = [&](const QWidget *) { return pencil; };
    QlContextMenu::hosts().setApplePencilMode = [&](const QWidget *, bool on) { pencil = on; };
    QlContextMenu *menu = make();
    EXPECT_TRUE(menu->applePencilButton()->isHidden());
    int dirty = 0, modes = 0;
    QObject observer;
    // The sender here is the menu and not the controller, unlike the notifications about pens.
    NotificationCenter::defaultCenter()->addObserver(&observer, "ApplePencilDirty", menu,
                                                     [&](const Notification &) { ++dirty; });
    NotificationCenter::defaultCenter()->addObserver(&observer, "highlightModeChanged", menu,
                                                     [&](const Notification &) { ++modes; });
    // Nothing announces this change, so the menu has to find it by asking the hook again. The 20
    // seconds are an upper limit; the wait ends as soon as the button shows.
    pencil = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->applePencilButton()->isHidden(); }, 20000));
    WAIT_FOR_EQ(dirty, 1, 20000);
    QTest::qWait(450); // time for a second post
    EXPECT_EQ(dirty, 1) << "posted once for the change";
    UserDefaults::standardUserDefaults()->setBoolForKey(true, "quillon_applepencilmode");
    // Stopping turns the pane's mode off through the hook, hides the button, posts both
    // notifications once more and removes the stored key instead of storing false, hence the check
    // for an invalid value.
    menu->stopApplePencil();
    EXPECT_FALSE(pencil);
    EXPECT_TRUE(menu->applePencilButton()->isHidden());
    EXPECT_EQ(dirty, 2);
    EXPECT_EQ(modes, 1);
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey("quillon_applepencilmode").isValid());
}

TEST_F(PenPalette, ToolbarCloseButtonCoversNoOtherButton)
{
    QlContextMenu::hosts().applePencilMode = [](const QWidget *) { return false; };
    for (const char *mode : {"penMode", "brushMode", "eraserMode"}) {
        m_controller.mode = mode;
        m_menu.reset();
        m_host = std::make_unique<QWidget>();
        m_host->resize(600, 400);
        m_host->show();
        // Built directly instead of through create(), so that toolbar mode is set before
        // startOption() fills the panel for the controller's tool.
        m_menu = std::make_unique<QlContextMenu>(QRect(0, 0, 234, QlContextMenu::panelHeight(mode)), m_host.get());
        m_menu->setToolBarMode(true);
        m_menu->startOption(&m_controller);
        m_menu->show();
        QCoreApplication::processEvents();
        Button *close = m_menu->closeButton();
        ASSERT_TRUE(close);
        ASSERT_TRUE(close->isVisible()) << mode;
        // Buttons may sit in different parent widgets, where geometry() would give positions that
        // cannot be compared. Both rectangles are therefore mapped to the menu.
        const QRect closeRect(close->mapTo(m_menu.get(), QPoint(0, 0)), close->size());
        for (QAbstractButton *other : m_menu->findChildren<QAbstractButton *>()) {
            // Buttons that the current tool hides may share the place of the close button, so only
            // visible ones count.
            if (other == close || !other->isVisible())
                continue;
            const QRect r(other->mapTo(m_menu.get(), QPoint(0, 0)), other->size());
            EXPECT_FALSE(r.intersects(closeRect))
                << mode << ": " << other->accessibleName().toStdString() << " under the close button";
        }
    }
}

TEST_F(PenPalette, ImagesAndOuterViews)
{
    // A width's dot: 9 for the pen, 32 for both the widest brush and eraser, times 36 / 44.
    auto dotWidth = [](const QImage &image) {
        int n = 0;
        const double s = image.devicePixelRatio();
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, int(18 * s))) > 127;
        return n / s;
    };
    // 9 * 36 / 44 is 7.36 points and 32 * 36 / 44 is 26.18. The tolerance of one point takes up
    // the soft edge of the dot.
    EXPECT_NEAR(dotWidth(QlContextMenu::getWidthImageSelected(9, false)), 9 * 36.0 / 44, 1.0);
    EXPECT_NEAR(dotWidth(QlContextMenu::getWidthImageSelected(40 * 32.0 / 40, false)), 32 * 36.0 / 44, 1.0);
    EXPECT_NEAR(dotWidth(QlContextMenu::getWidthImageSelected(50 * 32.0 / 50, false)), 32 * 36.0 / 44, 1.0);

    QWidget host;
    host.resize(400, 300);
    QlMenuContainerView container(&host);
    container.setGeometry(0, 0, 100, 100);
    QWidget outside(&host);
    outside.setGeometry(150, 0, 40, 40);
    // The point lies right of the container's 100 points but within the other widget, which spans
    // 150 to 189. The container sits at the host's origin, so the same numbers hold in both.
    // Without outer views a point outside the container hits nothing.
    EXPECT_EQ(container.hitTest(QPoint(160, 10)), nullptr);
    container.setOuterViews({&outside});
    EXPECT_EQ(container.hitTest(QPoint(160, 10)), &outside);
    EXPECT_EQ(container.hitTest(QPoint(10, 10)), &container);
}

} // namespace
