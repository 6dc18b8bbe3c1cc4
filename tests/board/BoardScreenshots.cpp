// SPDX-License-Identifier: AGPL-3.0-or-later
// Lays the study board out offscreen and writes one PNG per scene into the folder given as the
// first argument, for a person to look at: display modes 0, 1 and 2 in read and organize
// mode, notetake with a PDF open (both tool strips, one in the bar and one stacked in a row of
// its own), an exercise board, a
// 600-point board, the dark theme, document tabs, the add-on toolbar, the side panel and a
// float-map window.
#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <board/BoardServices.h>
#include <board/QlUIZizidozevuController.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabBar.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>

namespace {

// A document pane that says it shows a PDF, so the tool bars appear.
class PdfPane final : public QlDocumentPane, public NoDocumentAnswers
{
public:
    PdfPane()
    {
        auto *page = new QLabel(QStringLiteral("Document page"));
        page->setAlignment(Qt::AlignCenter);
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, Qt::white);
        page->setPalette(p);
        setView(page);
    }
    bool hasPdf() const override { return true; }
    double navigationHeight() const override { return 44; }
    int highlightMode() const override { return tool; }
    void setHighlightMode(int mode) override { tool = mode; }
    int tool = 0;
};

void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Scene
{
    const char *file;
    int width;
    int study;
    int display; // -1: as the study mode leaves it
    const char *theme;
    std::function<void(QlUIZizidozevuController &)> extra = {};
};

// An add-on offering a coloured command button.
class ShotAddon final : public BoardAddon
{
public:
    explicit ShotAddon(QColor c) : colour(c) {}
    QVariantMap queryAddonCommandStatus() override
    {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(10, 10, 20, 20));
        return {{"image", image}, {"object", QVariant::fromValue<QObject *>(nullptr)},
                {"selector", "run:"}};
    }
    QString path() const override { return QStringLiteral("/addons/shot"); }
    QColor colour;
};

void addTabs(QlUIZizidozevuController &board)
{
    StripTabBar *bar = board.booksTabBar;
    const QStringList titles{QStringLiteral("Gnuplot manual"), QStringLiteral("Lecture notes"),
                             QStringLiteral("NONAME"), QStringLiteral("Exercise sheet 3")};
    for (const QString &title : titles)
        bar->addTabItemWithCompletition([title](StripTab *tab) {
            tab->setTitle(title);
            tab->setToolTip(title);
        });
    bar->rearrangeTabs();
    bar->selectTab(bar->items().at(1));
    board.updateTabsBar();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: board_screenshots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/shots.defaults"));
    AppEnvironment env;
    env.defaults = &defaults;
    env.dbFolder = dir.path();
    env.createFirstWindow = false;
    AppDelegate app(env);

    const Scene scenes[] = {
        {"read-display0.png", 1200, 0, 0, "Default"},
        {"read-display1.png", 1200, 0, 1, "Default"},
        {"read-display2.png", 1200, 0, 2, "Default"},
        {"organize-display0.png", 1200, 2, 0, "Default"},
        {"organize-display1.png", 1200, 2, 1, "Default"},
        {"organize-display2.png", 1200, 2, 2, "Default"},
        {"notetake-pdf.png", 1200, 1, -1, "Default"},
        {"exercise.png", 1200, 3, -1, "Default"},
        {"organize-600.png", 600, 2, -1, "Default"},
        {"organize-display1-dark.png", 1200, 2, 1, "Gray"},
        {"notetake-pdf-dark.png", 1200, 1, -1, "Gray"},
        // One tool bar at a time behind the clip/annotate switch, in the bar's row ...
        {"notetake-pdf-one-bar.png", 760, 1, -1, "Default"},
        // ... or, when even one does not fit beside the bar's controls, in a row of its own.
        {"notetake-pdf-stacked.png", 700, 1, -1, "Default"},
        {"organize-display2-stacked.png", 640, 2, 2, "Default"},
        // A drawing tool: the draw bar slides in over the clip tools.
        {"notetake-pdf-draw.png", 1200, 1, -1, "Default",
         [](QlUIZizidozevuController &b) {
             b.documentPane()->setHighlightMode(5);
             b.updateFocus();
         }},
        {"tabs.png", 1200, 2, 1, "Default", addTabs},
        {"addons.png", 1200, 2, 1, "Default",
         [](QlUIZizidozevuController &b) { b.refreshAddonCommands(true); }},
        {"side-panel.png", 1200, 0, 2, "Default",
         [](QlUIZizidozevuController &b) { b.popupGuidance(); }},
        {"float-map.png", 1200, 2, 1, "Default",
         [](QlUIZizidozevuController &b) {
             b.openFloatMindMap({{QStringLiteral("topic"), QStringLiteral("shots")}});
         }},
        {"float-map-dark.png", 1200, 2, 1, "Gray",
         [](QlUIZizidozevuController &b) {
             b.openFloatMindMap({{QStringLiteral("topic"), QStringLiteral("shots")}});
         }},
        {"draft-map.png", 1200, 2, 1, "Default",
         [](QlUIZizidozevuController &b) {
             b.openDraftMindMap({{QStringLiteral("topic"), QStringLiteral("shots")}});
         }},
        {"draft-map-dark.png", 1200, 2, 1, "Gray",
         [](QlUIZizidozevuController &b) {
             b.openDraftMindMap({{QStringLiteral("topic"), QStringLiteral("shots")}});
         }},
    };
    ShotAddon red(QColor(220, 60, 60)), green(QColor(60, 170, 90)), blue(QColor(60, 110, 220));
    BoardAddons::setProvider([&](QlWindow *) {
        return QList<BoardAddon *>{&red, &green, &blue};
    });
    for (const Scene &s : scenes) {
        app.setCurrentTheme(QString::fromLatin1(s.theme));
        QlWindow window;
        auto *library = new QWidget;
        window.setCentralWidget(library);
        library->setFixedSize(s.width, 800);
        auto *pane = new PdfPane;
        // Made after the window, so it goes first; the window then takes the views.
        QlUIZizidozevuController board(pane);
        board.view()->setParent(library);
        board.view()->setGeometry(library->rect());
        window.show();
        board.setViewHidden(false);
        board.setStudyMode(s.study);
        if (s.display >= 0)
            board.setDisplayMode(s.display);
        board.viewWillLayoutSubviews();
        settle();
        if (s.extra) {
            s.extra(board);
            settle();
            settle();
            settle();
        }
        board.view()->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(s.file));
        delete pane;
    }
    return 0;
}
