// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws the shell's own widgets offscreen and writes one PNG per scene into the folder given
// as the first argument, for a person to look at: a popup menu with every kind of row, the
// three preferences panes and the reader's toolbar and navigation bar over a page.
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlPaneSwichButton.h>
#include <app/ui/QlPreferenceHost.h>
#include <app/ui/QlPreferencePane.h>
#include <app/ui/QlPreferencesWindow.h>
#include <app/ui/QlReaderBarHost.h>
#include <app/ui/QlUIMenuController.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>

#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/ButtonLooks.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// main() runs three scene functions in turn; each builds real widgets, lets their events run in
// settle() and writes what they look like through save(). ScreenshotHost and BarHost answer the
// widgets' questions with fixed values and ignore what the widgets try to change, so no
// application has to run behind them. The scenes share only the output folder and
// QlWidgetHost::shared(), which supplies the colours for the page, the popover and the bars. The
// QApplication in main() has to exist before any of them, as Qt requires for widgets.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    // One call returns as soon as no events are left, so the loop keeps asking until the time is
    // up. That gives timers and delayed layouts a chance to run. The 20 caps the milliseconds of a
    // single call.
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(QWidget *w, const QString &dir, const QString &name)
{
    // grab() renders the widget with its children and nothing else, so whatever should be in the
    // picture has to be inside w. A file of the same name is replaced.
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

class Page final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QlWidgetHost::shared()->defaultBackgroundColor());
        // The sheet is inset by 60 at the sides and 50 at the top and runs to the bottom edge. On
        // the 768 wide root of the bars scene it covers x 60 to 707.
        p.fillRect(rect().adjusted(60, 50, -60, 0), Qt::white);
        p.setPen(Qt::darkGray);
        // y is the baseline of a line of text. At a height of 600 the lines run from 90 to 596 in
        // steps of 22.
        for (int y = 90; y < height(); y += 22)
            p.drawText(90, y, QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit."));
    }
};

// The setters do nothing, so the panes show the same values however often they are refreshed. The
// two calls that would end the program are inert as well, which lets the remaining pictures be
// written.
class ScreenshotHost final : public QlPreferenceHost
{
public:
    explicit ScreenshotHost(UserDefaults *d)
        : m_defaults(d)
    {}
    UserDefaults *defaults() override { return m_defaults; }
    QString currentTheme() override { return QStringLiteral("Default"); }
    void rawSetCurrentTheme(const QString &) override {}
    void refreshAfterStyleChanged() override {}
    QString noteFont() override { return QStringLiteral("Helvetica"); }
    void rawSetNoteFont(const QString &) override {}
    QString highlightFont() override { return QStringLiteral("AvenirNext-Regular"); }
    void rawSetHighlightFont(const QString &) override {}
    double baseFontSize() override { return 15; }
    void setBaseFontSize(double) override {}
    bool uppercaseTitle() override { return false; }
    void rawSetUppercaseTitle(bool) override {}
    bool metalSupported() override { return false; }
    void setMetalSupported(bool) override {}
    // Answers at once without showing a dialog, which would hold up a run that nobody is watching.
    int runAlert(const AlertRequest &) override { return 0; }
    void exitProcess() override {}
    void terminate() override {}

private:
    // Borrowed: the window owns this host, but the store belongs to preferencesScene() and has to
    // outlive both.
    UserDefaults *m_defaults;
};

// Root, reader and study board are one and the same widget, and only the document has its own. The
// class holds nothing but two plain pointers, so a copy describes the same widgets.
class BarHost final : public QlReaderBarHost
{
public:
    QWidget *rootView() override { return root; }
    QWidget *documentView() override { return document; }
    QWidget *readerView() override { return root; }
    QWidget *studyBoardView() override { return root; }
    int studyMode() override { return 0; }
    int displayMode() override { return 0; }
    bool documentHasPdf() override { return true; }
    bool documentIsEpub() override { return false; }
    void limitHighlightModesToText() override {}
    QWidget *root = nullptr;
    QWidget *document = nullptr;
};

QImage icon(int kind)
{
    // 60 by 60 pixels at a ratio of 2 are drawn as 30 by 30 units. The ratio is set before the
    // painter opens, so the coordinates below are in those units.
    QImage image(QSize(30, 30) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage has undefined pixels, so it is cleared before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    // Kind 0 is a rounded rectangle and any other number a circle.
    if (kind == 0)
        p.drawRoundedRect(QRectF(6, 5, 18, 20), 3, 3);
    else
        p.drawEllipse(QRectF(6, 6, 18, 18));
    return image;
}

void menuScene(const QString &dir)
{
    // Serves only as the owner of the registered command. It has to live as long as the menu may
    // send to it.
    auto *target = new QObject;
    QlMenuCommands::registerCommand(target, QStringLiteral("choose:"), [](const QVariant &) {});
    const QVariant object = QlMenuCommands::object(target);
    const QVariant selector = QStringLiteral("choose:");
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(44);
    // The keys of a map decide what kind of row it becomes. With "segments" alone a row shows the
    // chosen title and leads to a submenu; "control" adds a segmented control in the row itself.
    // The colour row's own height of 88 replaces the general 44.
    const QVariantList rows = {
        QVariantMap{{"title", "Copy"}, {"image", icon(0)}, {"object", object}, {"selector", selector}},
        QVariantMap{{"title", "Show in mind map"}, {"image", icon(1)}, {"checked", true}},
        QVariantMap{{"title", "Move to notebook"}, {"checkmark", true}},
        QVariantMap{{"title", "Unavailable command"}, {"disabled", true}},
        QVariantMap{{"title", "Sync to window"}, {"switch", true}, {"checked", true}},
        QVariantMap{{"title", "Opacity"}, {"slider", true}, {"value", 0.5}, {"maxvalue", 1.0}},
        QVariantMap{{"colorpicker", true}, {"color", QColor(0x127EFC)}, {"height", 88}},
        QVariantMap{{"widthpicker", true}, {"minwidth", 1}, {"maxwidth", 11}, {"width", 5}},
        QVariantMap{{"title", "Sort"},
                    {"segments", QVariantList{QVariantMap{{"title", "Name"}},
                                              QVariantMap{{"title", "Date"}}}},
                    {"segmentIndex", 1}},
        QVariantMap{{"title", "Layout"},
                    {"control", true},
                    {"segments", QVariantList{QVariantMap{{"title", "One"}},
                                              QVariantMap{{"title", "Two"}},
                                              QVariantMap{{"title", "Three"}}}},
                    {"segmentIndex", 0}},
    };
    menu->setCommandTable(rows);
    // The sections cover the ten rows without a gap: 0 to 3, 4 to 5 and 6 to 9. A row added to the
    // table needs a larger count here and larger offsets in the sections after it.
    menu->setSections({QVariantMap{{"offset", 0}, {"count", 4}, {"title", "Note"}, {"comment", "Edit"},
                                   {"commentEnabled", true}},
                       QVariantMap{{"offset", 4}, {"count", 2}, {"title", "View"}},
                       QVariantMap{{"offset", 6}, {"count", 4}, {"title", "Pen"}}});
    Page backdrop;
    backdrop.resize(760, 820);
    backdrop.show();
    auto *popover = QlUIPopoverController::initWithContentViewController(menu, &backdrop);
    popover->configureFlatPopoverWithBackgroundColor(QlWidgetHost::shared()->defaultBackgroundColor(), 9);
    // contentHeight() adds up headers and rows, so it is asked for only after the table, the
    // sections and the row height are set.
    popover->setPopoverContentSize(QSize(320, int(menu->contentHeight())));
    popover->presentPopoverFromRect(QRect(40, 10, 40, 30), &backdrop, PopoverArrow::Up, false);
    settle(300);
    save(&backdrop, dir, QStringLiteral("popup_menu"));
    // The popover is dismissed before its command target is deleted.
    popover->dismissPopoverAnimated(false);
    delete target;
}

void preferencesScene(const QString &dir)
{
    // The order of these declarations matters, because destruction runs backwards: first the
    // window, then the defaults it reads, then the folder that holds their file.
    QTemporaryDir temp;
    UserDefaults defaults(temp.filePath(QStringLiteral("prefs.defaults")));
    QlPreferencesWindow window(std::make_unique<ScreenshotHost>(&defaults));
    window.resize(680, 900);
    window.show();
    // Listed in the order of the panes, as the same index selects the pane and its file name.
    const char *names[3] = {"preferences_general", "preferences_research", "preferences_cloud"};
    for (int i = 0; i < 3; ++i) {
        window.selectPane(i);
        settle(150);
        save(&window, dir, QString::fromLatin1(names[i]));
    }
}

void barsScene(const QString &dir)
{
    Page root;
    root.resize(768, 600);
    auto *document = new QWidget(&root);
    // Starts below the 40 high navigation bar and reaches the bottom edge, where the toolbar
    // covers its last 40.
    document->setGeometry(0, 40, 768, 560);
    auto host = std::make_unique<BarHost>();
    host->root = &root;
    host->document = document;
    // Each bar takes ownership of its host, so two are needed. The copy is made after root and
    // document are filled in, as it takes over their values.
    auto navHost = std::make_unique<BarHost>(*host);

    auto *nav = new QlUINavigationBar(std::move(navHost), &root);
    // A child widget normally lets its parent show through, so without this fill the page would be
    // visible between the buttons.
    nav->setAutoFillBackground(true);
    QPalette p = nav->palette();
    p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
    nav->setPalette(p);
    // The buttons start without a parent and are handed to the bar by its setters, after which
    // they are placed through its getters.
    auto makeButton = [](const QString &title) {
        auto *b = new Button;
        b->setTitle(title);
        QFont f = b->titleFont();
        f.setPixelSize(12);
        b->setTitleFont(f);
        b->setTitleColor(QlWidgetHost::shared()->defaultTintColor());
        return b;
    };
    nav->setRootBtn(makeButton(QStringLiteral("Guide")));
    // The positions are worked out for a bar 768 wide: the left group ends at 158, the title takes
    // 170 to 598 and the right group 609 to 762.
    nav->rootBtn()->setGeometry(0, 0, 51, 40);
    nav->setHomeBtn(makeButton(QStringLiteral("Home")));
    nav->homeBtn()->setGeometry(55, 0, 51, 40);
    nav->setBooksBtn(makeButton(QStringLiteral("Docs")));
    nav->booksBtn()->setGeometry(107, 0, 51, 40);
    nav->setTitleBtn(makeButton(QStringLiteral("Chapter 3 · Methods")));
    nav->titleBtn()->setGeometry(170, 0, 428, 40);
    auto *title = new QLabel(QStringLiteral("gnuplot.pdf"));
    QFont tf = title->font();
    tf.setPixelSize(11);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    nav->setTitle(title);
    // Lies over the lower part of the title button, from 24 to 36 in a bar 40 high.
    title->setGeometry(170, 24, 428, 12);
    nav->setMarkBtn(makeButton(QStringLiteral("Mark")));
    nav->markBtn()->setGeometry(609, 0, 50, 40);
    nav->setContentsBtn(makeButton(QStringLiteral("TOC")));
    nav->contentsBtn()->setGeometry(660, 0, 51, 40);
    nav->setFontBtn(makeButton(QStringLiteral("Aa")));
    nav->fontBtn()->setGeometry(711, 0, 51, 40);
    nav->setGeometry(0, 0, 768, 40);
    nav->hideRootButton();

    // host is empty after this move, so the code below goes on with root and document directly.
    auto *bar = new QlUIToolBar(std::move(host), &root);
    auto *slider = new QSlider(Qt::Horizontal);
    // The "3 / 10" in the label is fixed text. If the range or the value changes here, the label
    // has to be changed with it.
    slider->setRange(1, 10);
    slider->setValue(3);
    bar->setFSlider(slider);
    auto *label = new QLabel(QStringLiteral("3 / 10"));
    QFont lf = label->font();
    lf.setPixelSize(14);
    label->setFont(lf);
    label->resize(100, 24);
    bar->setSliderLabel(label);
    bar->setGobackBtn(new Button);
    bar->setGoforwardBtn(new Button);
    // One button is disabled and the other is not, so the picture shows both states.
    bar->gobackBtn()->setEnabled(false);
    bar->setGeometry(0, 600 - 40, 768, 40);
    auto *sw = new QlPaneSwichButton(&root);
    sw->setGeometry(768 - 30, 200, 30, 60);
    root.show();
    // Runs once all parts and the bar's size are set, so their places are final before the picture
    // is taken.
    bar->layoutSubviews();
    settle(150);
    save(&root, dir, QStringLiteral("reader_bars"));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform while QApplication is constructed, so this has to come first. A value
    // already in the environment wins, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Creates missing parent folders too, and an existing folder is no error.
    QDir().mkpath(dir);
    menuScene(dir);
    preferencesScene(dir);
    barsScene(dir);
    return 0;
}
