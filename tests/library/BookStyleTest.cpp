// SPDX-License-Identifier: AGPL-3.0-or-later
// The reading-style popover against a reader stand-in.
#include <library/QlUIBookStyleController.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/FlatSegmentedControl.h>

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Drives a reading-style popover controller against an in-memory reader and checks both sides. The
// reader's getters and setters work on public fields, so a test can set a state, let
// refreshFromReader() pull it into the controls, call an action and read back what was stored.
// Reader and controller share one object through a shared_ptr, so a field changed by the test is
// the state the controller next reads. Setting the theme stores the name before posting
// RefreshTheme, so an observer reading the theme during the post gets the new name.
class ReaderState final : public BookStyleHost
{
public:
    Kind kind() override { return docKind; }
    int epubFontSize() override { return size; }
    void setEpubFontSize(int s) override { size = s; }
    QString epubFontName() override { return font; }
    void setEpubFontName(const QString &name) override { font = name; }
    int pageLayout() override { return layout; }
    void transLayoutDir() override { layout = layout ? 0 : 1; }
    QString currentTheme() override { return theme; }
    void setCurrentTheme(const QString &name) override
    {
        theme = name;
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTheme"));
    }
    int rootViewHeight() override { return height; }
    void showDocument() override { ++shown; }
    QRect paneFrame() override { return pane; }
    void openSettings() override {}

    Kind docKind = Epub;
    int size = 116, layout = 1, height = 800, shown = 0;
    QString font, theme = QStringLiteral("Default");
    QRect pane{240, 40, 700, 560};
};

} // namespace

TEST(BookStyle, FontSizesStepThroughTheList)
{
    // smaller and larger are the sizes expected after one press starting from size. At an end the
    // press changes nothing (100 stays 100), and an unlisted size moves to its listed neighbours,
    // so 150 gives 140 or 160.
    struct Case
    {
        int size;
        bool smallEnabled, largeEnabled;
        int smaller, larger;
    } cases[] = {
        {100, false, true, 100, 108},
        {180, true, false, 160, 180},
        {150, true, true, 140, 160}, // not a listed size
        {116, true, true, 108, 126},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        auto host = std::make_shared<ReaderState>();
        host->size = c.size;
        QlUIBookStyleController style(host);
        style.refreshFromReader();
        EXPECT_EQ(style.smallFontBtn()->isEnabled(), c.smallEnabled);
        EXPECT_EQ(style.largeFontBtn()->isEnabled(), c.largeEnabled);
        style.smallFont();
        EXPECT_EQ(host->size, c.smaller);
        // Undoes the smaller step so both presses start from the same size: 116 has become 108,
        // and a larger step from there would not reach 126. No refresh follows, so the controller
        // has to step from the reader's present size.
        host->size = c.size;
        style.largeFont();
        EXPECT_EQ(host->size, c.larger);
        // One showing for each press, counted even where the size cannot move, as with smaller at
        // 100.
        EXPECT_EQ(host->shown, 2) << "the document shows before a size change";
    }
    // 108 → 100 leaves the smaller button disabled.
    auto host = std::make_shared<ReaderState>();
    host->size = 108;
    QlUIBookStyleController style(host);
    style.refreshFromReader();
    style.smallFont();
    EXPECT_EQ(host->size, 100);
    // No refresh runs after the step, so smallFont() itself has to update the button.
    EXPECT_FALSE(style.smallFontBtn()->isEnabled());
}

TEST(BookStyle, FamilyAndLineSpacingShareTheFontName)
{
    // The stored name is the family, optionally followed by a bar and the spacing. Segment 1 is
    // the fallback: a name without spacing selects it, and so does 1.3, which is not rounded to
    // the nearby 1.2 of segment 2. An empty name reads as Georgia.
    struct Case
    {
        const char *stored;
        const char *family;
        int segment;
    } cases[] = {
        {"Palatino|1.200000", "Palatino", 2},
        {"Palatino|1.3", "Palatino", 1},
        {"Courier|0.8", "Courier", 0},
        {"Charter|1.5", "Charter", 3},
        {"", "Georgia", 1},
        {"Helvetica Neue", "Helvetica Neue", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        auto host = std::make_shared<ReaderState>();
        host->font = QString::fromLatin1(c.stored);
        QlUIBookStyleController style(host);
        style.refreshFromReader();
        EXPECT_EQ(style.currentFont(), c.family);
        EXPECT_EQ(style.lineHeight()->selectedSegmentIndex(), c.segment);
    }
    auto host = std::make_shared<ReaderState>();
    host->font = QStringLiteral("Palatino|1.200000");
    QlUIBookStyleController style(host);
    style.refreshFromReader();
    // The index in fontList() doubles as the table row, so both must keep the same order.
    const int palatino = int(QlUIBookStyleController::fontList().indexOf("Palatino"));
    EXPECT_EQ(style.fontTableView()->item(palatino)->checkState(), Qt::Checked);
    style.selectFont(int(QlUIBookStyleController::fontList().indexOf("Charter")));
    EXPECT_EQ(host->font, "Charter|1.200000") << "the spacing stays";
    style.lineHeightChanged(1);
    EXPECT_EQ(host->font, "Charter") << "normal spacing stores the family alone";
    // The stored name has no spacing part by now, so this has to add one to the bare family.
    style.lineHeightChanged(3);
    EXPECT_EQ(host->font, "Charter|1.500000");
}

TEST(BookStyle, ThemesLayoutAndDocumentKinds)
{
    // Both names select segment 0, but choosing that segment stores Default, so White is not kept.
    for (const char *name : {"White", "Default"}) {
        auto host = std::make_shared<ReaderState>();
        host->theme = QString::fromLatin1(name);
        QlUIBookStyleController style(host);
        style.refreshFromReader();
        EXPECT_EQ(style.uiTheme()->selectedSegmentIndex(), 0) << name;
        QObject watcher;
        int closed = 0;
        NotificationCenter::defaultCenter()->addObserver(&watcher, QStringLiteral("RefreshBookStyleDialog"), nullptr,
                                                         [&](const Notification &) { ++closed; });
        style.themeChanged(0);
        EXPECT_EQ(host->theme, "Default");
        // Expected in the Default pass too, where the theme name stays the same.
        EXPECT_EQ(closed, 1) << "a theme change closes the popover";
        // The callback holds a reference to closed, which ends with this loop pass, so it must be
        // unregistered first.
        NotificationCenter::defaultCenter()->removeObserver(&watcher);
        style.themeChanged(2);
        EXPECT_EQ(host->theme, "Gray");
    }
    auto host = std::make_shared<ReaderState>();
    QlUIBookStyleController style(host);
    // Set after the controller is built, so only the refresh can pick it up. Layout 0 maps to
    // segment 1, so the two numbers are not interchangeable.
    host->layout = 0;
    style.refreshFromReader();
    EXPECT_EQ(style.pageLayout()->selectedSegmentIndex(), 1);
    // Each switch says the new layout over the document pane, not over the whole window.
    QObject watcher;
    QList<QVariantMap> huds;
    NotificationCenter::defaultCenter()->addObserver(&watcher, QStringLiteral("ShowHUD"), nullptr,
                                                     [&](const Notification &n) { huds << n.userInfo; });
    style.pageLayoutChanged();
    EXPECT_EQ(host->layout, 1);
    style.pageLayoutChanged();
    EXPECT_EQ(host->layout, 0);
    NotificationCenter::defaultCenter()->removeObserver(&watcher);
    // Stops the test here on a wrong count, since the loop below indexes both entries.
    ASSERT_EQ(huds.size(), 2);
    const char *said[] = {"Pages turn horizontally", "Pages scroll vertically"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(huds.at(i).value("message").toString(), said[i]);
        EXPECT_EQ(huds.at(i).value("frame").toRectF(), QRectF(host->pane));
        EXPECT_EQ(huds.at(i).value("duration").toDouble(), 3.0);
    }
    // A low view (480) drops only the font table and keeps the size and spacing controls. A PDF
    // loses all the font controls, and a video the layout switch as well.
    struct Kind
    {
        BookStyleHost::Kind kind;
        int height;
        bool fonts, table, layout;
    } kinds[] = {
        {BookStyleHost::Epub, 800, true, true, true},
        {BookStyleHost::Epub, 480, true, false, true},
        {BookStyleHost::Pdf, 800, false, false, true},
        {BookStyleHost::Video, 800, false, false, false},
    };
    for (const Kind &k : kinds) {
        host->docKind = k.kind;
        host->height = k.height;
        style.refreshFromReader();
        // isHidden() reports an explicit hide, whereas isVisible() would be false for every
        // control because the view is never shown here.
        EXPECT_EQ(!style.smallFontBtn()->isHidden(), k.fonts);
        EXPECT_EQ(!style.lineHeight()->isHidden(), k.fonts);
        EXPECT_EQ(!style.fontTableView()->isHidden(), k.table);
        EXPECT_EQ(!style.pageLayout()->isHidden(), k.layout);
        EXPECT_FALSE(style.uiTheme()->isHidden());
        EXPECT_FALSE(style.settingBtn()->isHidden());
        // Every row shown lies inside the panel the pane sizes for the kind (a PDF's and a
        // video's are shorter than the rows of an EPUB reach).
        const int panelHeight = k.kind == BookStyleHost::Video ? 157 : k.kind == BookStyleHost::Pdf ? 247 : 539;
        // Direct children only, because geometry() is relative to the parent and deeper widgets
        // would not be measured from the panel's top. bottom() is top + height - 1, so a row 40
        // high at 200 ends at 239.
        for (QWidget *row : style.view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!row->isHidden()) {
                EXPECT_LE(row->geometry().bottom(), panelHeight) << row->objectName().toStdString();
            }
        }
    }
}
