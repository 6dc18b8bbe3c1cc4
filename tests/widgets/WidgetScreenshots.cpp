// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws the shared widgets offscreen in the light and the dark theme and writes one PNG per
// scene into the folder given as the first argument, for a person to look at.
#include <widgets/BadgeView.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/ButtonLooks.h>
#include <widgets/CVColorPickerViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PlasticPopupActionMenu.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/StripBadgeView.h>
#include <widgets/StripTabBar.h>
#include <widgets/StyledTextEditor.h>

#include <platform/ui/Button.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewController.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Builds small scenes of the shared widgets, grabs each one as a PNG and does this once per theme.
// The entry point installs a widget host, switches its theme and calls the scene function, which
// makes fresh widgets for each block on a backdrop or plain window, waits where something needs
// the event loop, then saves. The installed host is the shared state: the backdrop and the scenes
// read their colours from it, so the theme has to be set before a scene is built. File names carry
// the theme, which keeps the two passes apart.
class Backdrop final : public QWidget
{
public:
    explicit Backdrop(QSize size) { resize(size); }

protected:
    // Colours are asked of the host at each paint, so the backdrop follows the theme in force when
    // it is grabbed. Baselines start at 30 and step by 22 while they are below the height: a
    // window 160 high gets six lines, at 30, 52, 74, 96, 118 and 140.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QlWidgetHost::shared()->defaultBackgroundColor());
        p.setPen(QlWidgetHost::shared()->defaultTextColor());
        for (int y = 30; y < height(); y += 22)
            p.drawText(20, y, QStringLiteral("The quick brown fox jumps over the lazy dog."));
    }
};

// Keeps running the event loop until the time is up, so timers, animations and delayed layout go
// on meanwhile; a plain sleep would hold them still. The 20 bounds one round of events, so the
// clock is looked at often.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// grab() renders the widget with its children straight into a pixmap, so nothing has to be on a
// real screen. The folder must exist by now, as saving does not create it; main does so first.
void save(QWidget *w, const QString &dir, const QString &name)
{
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Titles wrap round after the tenth, so a count of 12 would end with Copy and Highlight again. The
// blocks are empty: the items are there to be drawn, not chosen.
QList<PopupActionMenuItemPtr> menuItems(int count)
{
    const QStringList titles{"Copy", "Highlight", "Note", "Search", "Share", "Define",
                             "Translate", "Speak", "Underline", "Cloze"};
    QList<PopupActionMenuItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.append(PopupActionMenuItem::itemWithTitleBlock(titles.at(i % titles.size()), [] {}));
    return items;
}

void scenes(const QString &dir, const QString &theme)
{
    // "Gray" gives "-gray", hence "menu-gray.png" beside "menu-default.png"; without it the second
    // theme would overwrite the first.
    const QString suffix = QLatin1Char('-') + theme.toLower();

    { // Menus: one page below a target, a paged one above, a glossy one.
        Backdrop window(QSize(560, 300));
        window.show();
        auto *below = new PopupActionMenu(menuItems(4), &window);
        below->showInView(&window, QRectF(120, 20, 120, 18), false);
        auto *paged = new PopupActionMenu(menuItems(10), &window);
        paged->setTag(2);
        // A second menu would close the first: draw it into another window.
        Backdrop second(QSize(360, 160));
        second.show();
        // The target ends at 128 in a window 160 high, which leaves 32 under it and 110 over it.
        paged->showInView(&second, QRectF(40, 110, 80, 18), false);
        save(&second, dir, QStringLiteral("menu-paged") + suffix);
        paged->showNextPage();
        save(&second, dir, QStringLiteral("menu-paged2") + suffix);
        Backdrop third(QSize(360, 120));
        third.show();
        auto *plastic = new PlasticPopupActionMenu(menuItems(3), &third);
        plastic->showInView(&third, QRectF(150, 80, 60, 18), false);
        save(&third, dir, QStringLiteral("menu-plastic") + suffix);
        // The menus shown since would have closed this one, so it is put up afresh just before its
        // picture. No events are run in between, hence no animation is asked for.
        below->dismissAnimated(false);
        below->showInView(&window, QRectF(120, 20, 120, 18), false);
        save(&window, dir, QStringLiteral("menu") + suffix);
        below->dismissAnimated(false);
    }
    { // Popover with navigation chrome, pointing at a rectangle.
        Backdrop window(QSize(600, 420));
        window.show();
        auto *content = new ViewController;
        content->setTitle(QStringLiteral("Sort by"));
        auto *label = new QLabel(QStringLiteral("Title\nDate added\nLast read"));
        label->setMargin(12);
        auto *page = new QWidget;
        (new QVBoxLayout(page))->addWidget(label);
        content->navigationItem().rightBarItems = {new QAction(QStringLiteral("Done"), content)};
        auto *nav = new NavigationController(content);
        auto *popover = QlUIPopoverController::initWithContentViewControllerWyMode(nav, true);
        QObject::connect(nav, &QObject::destroyed, [] {});
        content->view()->layout(); // ensure built
        // The page has no parent until it is added here; the layout then hands it to the content's
        // view, which deletes it.
        content->view()->setLayout(new QVBoxLayout);
        content->view()->layout()->addWidget(page);
        popover->setPopoverPreferContentSize(QSize(260, 200));
        popover->presentPopoverFromRect(QRect(300, 40, 40, 24), &window, PopoverArrow::Any, false);
        save(&window, dir, QStringLiteral("popover") + suffix);
        popover->dismissPopoverAnimated(false);
        // The same popover is used for both pictures, so it is dismissed before its mode changes.
        // This time it is presented animated, and the wait after it lets that finish before the
        // grab.
        popover->setPreferDialogPresent(true);
        popover->presentPopoverFromRect(QRect(), &window, PopoverArrow::Any, true);
        settle(300);
        save(&window, dir, QStringLiteral("popover-dialog") + suffix);
        popover->dismissPopoverAnimated(false);
        // Neither object was given a parent, so both are deleted by hand, the popover before the
        // controller it was made with.
        delete popover;
        delete nav;
    }
    { // Tab strip.
        QWidget window;
        window.resize(900, 60);
        QPalette p = window.palette();
        p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
        window.setPalette(p);
        window.setAutoFillBackground(true);
        auto *bar = new StripTabBar(&window);
        bar->setGeometry(0, 10, 900, 44);
        window.show();
        const QStringList names{"Algebra.pdf", "Notes on rings", "Galois", "Exercises", "Index"};
        StripTab *second = nullptr;
        for (const QString &n : names) {
            StripTab *tab = bar->addTabItemWithCompletition([&](StripTab *t) { t->setTitle(n); });
            // Keeps the first tab with this title, the second of five, so the selected tab is
            // drawn with neighbours on both sides.
            if (!second && n == u"Notes on rings")
                second = tab;
        }
        bar->selectTab(second);
        settle(50);
        save(&window, dir, QStringLiteral("tabs") + suffix);
    }
    { // Tooltip with a two-way choice, and a plain one pointing left.
        Backdrop window(QSize(520, 320));
        window.show();
        auto *target = new QLabel(QStringLiteral("[target]"), &window);
        target->setGeometry(60, 40, 80, 24);
        target->show();
        auto *tip = new BubbleTooltipView(target, &window,
                                          QStringLiteral("Choose how a drag selects text."), 0, 260);
        tip->tooltipSegment()->setTitle(QStringLiteral("Select character"), 0);
        tip->tooltipSegment()->setTitle(QStringLiteral("Select word"), 1);
        tip->tooltipSegment()->setSelectedSegmentIndex(0);
        tip->tooltipSegment()->show();
        tip->show();
        auto *side = new BubbleTooltipView(QPointF(500, 250), &window,
                                           QStringLiteral("Tap to open the outline."), 1, 200);
        side->show();
        // One wait serves both tooltips, which share the picture.
        settle(400);
        save(&window, dir, QStringLiteral("tooltip") + suffix);
    }
    { // Badges, strip badges, segmented control and button looks.
        Backdrop window(QSize(520, 200));
        window.show();
        int x = 20;
        for (const QString &t : {QStringLiteral("7"), QStringLiteral("42"), QStringLiteral("999+")}) {
            auto *b = new BadgeView(t, Qt::white, QColor(220, 40, 40), true, Qt::white, 1, true,
                                    &window);
            b->move(x, 20);
            b->show();
            // Badges differ in width with their text, so each starts 12 after the end of the last:
            // one 30 wide at 20 puts the next at 62. The larger badge below takes the x left over.
            x += b->width() + 12;
        }
        auto *big = new BadgeView(QStringLiteral("12"), 2, true, &window);
        big->move(x, 10);
        big->show();
        auto *count = new StripNumericBadgeView(&window);
        count->setCount(1500);
        count->move(330, 20);
        count->show();
        auto *seg = new FlatSegmentedControl(
            QVariantList{QStringLiteral("Pages"), QStringLiteral("Notes"), QStringLiteral("Maps")},
            false, &window);
        seg->setGeometry(20, 90, 300, 30);
        seg->setSelectedSegmentIndex(1);
        seg->show();
        QImage icon(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before the disc is drawn. The disc
        // spans 3 to 21 of 24, an even margin of 3.
        icon.fill(Qt::transparent);
        {
            // The inner braces end the painter before the icon is handed to the buttons.
            QPainter ip(&icon);
            ip.setRenderHint(QPainter::Antialiasing);
            ip.setBrush(Qt::black);
            ip.drawEllipse(QRectF(3, 3, 18, 18));
        }
        auto *simple = new Button(&window);
        simple->setGeometry(20, 140, 44, 44);
        ButtonLooks::setSimpleImage(simple, icon);
        simple->show();
        auto *select = new Button(&window);
        select->setGeometry(80, 140, 44, 44);
        ButtonLooks::setSimpleImageForSelect(select, icon);
        select->setSelected(true);
        select->show();
        auto *chip = new Button(&window);
        chip->setGeometry(140, 140, 60, 60);
        ButtonLooks::setSimpleImage(chip, icon);
        ButtonLooks::setColorShape(chip, QColor(255, 0, 0, 128), false);
        chip->show();
        save(&window, dir, QStringLiteral("badges") + suffix);
    }
    { // Colour picker.
        CVColorPickerViewController picker;
        // Hue 0.25 is 90 degrees, a yellowish green at full strength.
        picker.setSelectedColor(QColor::fromHsvF(0.25f, 1.0f, 1.0f, 1.0f));
        picker.setSelectedStyle(2);
        QWidget *v = picker.view();
        v->resize(320, 350);
        QPalette p = v->palette();
        p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
        v->setPalette(p);
        v->setAutoFillBackground(true);
        v->show();
        settle(50);
        save(v, dir, QStringLiteral("colorpicker") + suffix);
    }
    { // Styled text with emphasis.
        StyledTextEditor editor;
        editor.resize(360, 80);
        editor.setPlainText(QStringLiteral("A ring is a set with two operations."));
        // textCursor() returns a copy, so a selection made on it counts only once it is set back.
        // Positions 2 to 6 cover "ring".
        QTextCursor c = editor.textCursor();
        c.setPosition(2);
        c.setPosition(6, QTextCursor::KeepAnchor);
        editor.setTextCursor(c);
        editor.setEmphasis();
        // Switched on between the two emphasis calls, so only the second is made in this mode.
        editor.setClozeMode(true);
        c.setPosition(13);
        c.setPosition(16, QTextCursor::KeepAnchor);
        editor.setTextCursor(c);
        editor.setEmphasis();
        editor.show();
        settle(50);
        save(&editor, dir, QStringLiteral("editor") + suffix);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);
    auto host = std::make_unique<QlDefaultWidgetHost>();
    // Taken before the move, which leaves the unique_ptr empty; the theme is switched through it
    // below.
    QlDefaultWidgetHost *h = host.get();
    QlWidgetHost::install(std::move(host));
    for (const QString &theme : {QStringLiteral("Default"), QStringLiteral("Gray")}) {
        h->setCurrentTheme(theme);
        scenes(dir, theme);
    }
    return 0;
}
