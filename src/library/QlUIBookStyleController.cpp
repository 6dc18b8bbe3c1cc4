// SPDX-License-Identifier: AGPL-3.0-or-later
// The reading-style popover.
#include "QlUIBookStyleController.h"

#include <app/AppDelegate.h>
#include <app/QlPanes.h>
#include <app/ShellServices.h>
#include <app/QlTheme.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <widgets/FlatSegmentedControl.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Looks up the English source text for a key and translates it in the "StudySwitchers" context. A
// key missing from the table stands for itself, so a mistyped key shows up on screen as its own
// name. "Gray" reads "Dark" to the user, while the stored theme name stays "Gray".
QString styleText(const char *key)
{
    static const QHash<QString, const char *> texts{
        {"LineSpacing", "Line spacing"},
        {"ViewMode", "Page layout"},
        {"Theme", "Theme"},
        {"White", "White"},
        {"Sepia", "Sepia"},
        {"Gray", "Dark"},
        {"Green", "Green"},
        {"BookDirHorizonN", "Pages"},
        {"BookDirVerticalN", "Scrolling"},
        {"BookDirHorizon", "Pages turn horizontally"},
        {"BookDirVertical", "Pages scroll vertically"},
        {"MoreSettings", "More settings…"},
    };
    return QCoreApplication::translate("StudySwitchers", texts.value(QString::fromLatin1(key), key));
}

// Stored spacing factors of the four segments; segment 1 stores the family alone.
constexpr double kSpacing[] = {0.8, 0, 1.2, 1.5};

// Finds the document pane afresh on each call, so no pane pointer is kept between calls. The
// result is null without an application delegate, or when the window's reader controller is of
// another class; callers must check it.
QlUIDetailViewController *stylePane(QWidget *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(window)) : nullptr;
}

BookViewController *styleReader(QWidget *window)
{
    QlUIDetailViewController *pane = stylePane(window);
    return pane ? pane->fBookViewController() : nullptr;
}

} // namespace

// ---- Host ----

BookStyleHost::~BookStyleHost() = default;

// Decides which rows refreshFromReader shows. Video is tested before PDF, and a reader that is
// neither counts as an EPUB, so a further document type would get the font rows unless it has its
// own test here.
BookStyleHost::Kind BookStyleHost::kind()
{
    BookViewController *reader = styleReader(window);
    if (!reader)
        return None;
    if (reader->videoBookView())
        return Video;
    if (reader->isPdf())
        return Pdf;
    return Epub;
}

int BookStyleHost::epubFontSize()
{
    BookViewController *reader = styleReader(window);
    // 116 is an entry of fontSizeList with neighbours on both sides, so without a reader both size
    // buttons stay enabled.
    return reader ? reader->epubFontSize() : 116;
}

void BookStyleHost::setEpubFontSize(int size)
{
    if (BookViewController *reader = styleReader(window))
        reader->setEpubFontSize(size);
}

QString BookStyleHost::epubFontName()
{
    BookViewController *reader = styleReader(window);
    // An empty name is a valid answer: refreshFromReader then takes "Georgia" as the family, and
    // the spacing control goes to segment 1.
    return reader ? reader->epubFontName() : QString();
}

void BookStyleHost::setEpubFontName(const QString &name)
{
    if (BookViewController *reader = styleReader(window))
        reader->setEpubFontName(name);
}

int BookStyleHost::pageLayout()
{
    BookViewController *reader = styleReader(window);
    // Without a reader the layout counts as 1, which the popover shows as "Pages"; only 0 means
    // scrolling.
    return reader ? reader->pageLayout() : 1;
}

void BookStyleHost::transLayoutDir()
{
    if (QlUIDetailViewController *pane = stylePane(window)) {
        // All readers of the pane are toggled, while pageLayout() asks just the one from
        // fBookViewController(). The call flips the present state and does not set a given one, so
        // a second call undoes the first.
        for (BookViewController *reader : pane->bookViewControllers())
            reader->transLayoutDir();
    }
}

QString BookStyleHost::currentTheme()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->currentTheme() : QStringLiteral("Default");
}

void BookStyleHost::setCurrentTheme(const QString &name)
{
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        // The name is set before the refresh, which has to find the new theme in place.
        app->setCurrentTheme(name);
        app->refreshAfterStyleChanged();
    }
}

int BookStyleHost::rootViewHeight()
{
    // The fallback of 1000 lies above the 480 limit in refreshFromReader, so a host without a
    // window still shows the font list.
    return window ? window->height() : 1000;
}

void BookStyleHost::showDocument()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *board = app ? dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window)) : nullptr;
    if (!board)
        return;
    // The notebook alone, or a note editor over the side notes, would hide the change.
    const QlUIDetailViewController *pane = stylePane(window);
    if (board->displayMode() == 0 || (pane && pane->noteEditorOpen()))
        board->bookViewMode();
}

QRect BookStyleHost::paneFrame()
{
    const QlUIDetailViewController *pane = stylePane(window);
    const QWidget *view = pane ? pane->view() : nullptr;
    if (!view)
        return {};
    // Moves the view's own rectangle, which starts at 0,0, to the view's place in its top-level
    // window. Without a view the result is an empty rectangle.
    return view->rect().translated(view->mapTo(view->window(), QPoint()));
}

void BookStyleHost::openSettings()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (QlRootController *root = app ? app->rootViewController(window) : nullptr)
        root->setting(nullptr);
}

// ---- Controller ----

QlUIBookStyleController::QlUIBookStyleController(std::shared_ptr<BookStyleHost> host, QObject *parent)
    : ViewController(parent), m_host(host ? std::move(host) : std::make_shared<BookStyleHost>())
{
}

QlUIBookStyleController::~QlUIBookStyleController()
{
    // The observer block registered in viewDidLoad holds a bare this pointer, so it must be gone
    // before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

const QStringList &QlUIBookStyleController::fontList()
{
    static const QStringList fonts{QStringLiteral("Avenir Next"), QStringLiteral("Charter"), QStringLiteral("Courier"),
                                   QStringLiteral("Helvetica"), QStringLiteral("Iowan Old Style"),
                                   QStringLiteral("Palatino"), QStringLiteral("Times New Roman")};
    return fonts;
}

const QList<int> &QlUIBookStyleController::fontSizeList()
{
    static const QList<int> sizes{100, 108, 116, 126, 140, 160, 180};
    return sizes;
}

// Builds the name the reader stores. Segment 2 of "Charter" gives "Charter|1.200000"; segment 1,
// or a segment outside 0 to 3, gives plain "Charter". segmentOfFontName reads the same form back,
// so the two have to change together.
QString QlUIBookStyleController::fontName(const QString &family, int segment)
{
    if (segment < 0 || segment > 3 || kSpacing[segment] == 0)
        return family;
    return QStringLiteral("%1|%2").arg(family, QString::number(kSpacing[segment], 'f', 6));
}

// Reverses fontName: "Charter|1.500000" gives segment 3. A name without a bar, with a tail that is
// no number, or with a factor not in the table falls back to segment 1. A stored factor of 1.0 is
// accepted as segment 1 too, although fontName does not write it.
int QlUIBookStyleController::segmentOfFontName(const QString &name)
{
    const int bar = name.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return 1;
    bool ok = false;
    const double factor = name.mid(bar + 1).toDouble(&ok);
    if (!ok)
        return 1;
    const double stored[] = {0.8, 1.0, 1.2, 1.5};
    for (int i = 0; i < 4; ++i) {
        // The factor has been through decimal text, so it is compared with a tolerance and not bit
        // by bit.
        if (qFuzzyCompare(factor, stored[i]))
            return i;
    }
    return 1;
}

// "Default" and "White" share segment 0, but themeChanged writes "Default" for it. A theme with no
// segment gives -1, so none of the four is claimed as the current one.
int QlUIBookStyleController::themeSegment(const QString &theme)
{
    if (theme == QLatin1String("Default") || theme == QLatin1String("White"))
        return 0;
    if (theme == QLatin1String("Sepia"))
        return 1;
    if (theme == QLatin1String("Gray"))
        return 2;
    if (theme == QLatin1String("Green"))
        return 3;
    return -1;
}

void QlUIBookStyleController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void QlUIBookStyleController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("bookStyleView"));
    root->setAccessibleName(tr("Reading style"));
    root->resize(300, 539);
    QFont small(QStringLiteral("Georgia"));
    small.setBold(true);
    small.setPointSizeF(12);
    QFont large = small;
    large.setPointSizeF(21);
    m_small = new QPushButton(QStringLiteral(" A "), root);
    m_small->setObjectName(QStringLiteral("smallFontButton"));
    m_small->setFont(small);
    m_small->setAccessibleName(tr("Smaller text"));
    m_small->setGeometry(20, 20, 120, 44);
    m_large = new QPushButton(QStringLiteral(" A "), root);
    m_large->setObjectName(QStringLiteral("largeFontButton"));
    m_large->setFont(large);
    m_large->setAccessibleName(tr("Larger text"));
    m_large->setGeometry(160, 20, 120, 44);
    m_fonts = new QListWidget(root);
    m_fonts->setObjectName(QStringLiteral("fontTable"));
    m_fonts->setAccessibleName(tr("Font family"));
    m_fonts->setGeometry(20, 77, 260, 200);
    m_fonts->setStyleSheet(QStringLiteral("QListWidget { border: 2px solid #cccccc; border-radius: 10px; }"));
    auto prompt = [root](const QString &text, const QRect &frame) {
        auto *label = new QLabel(text, root);
        QFont f = label->font();
        f.setPointSizeF(12);
        label->setFont(f);
        label->setGeometry(frame);
        return label;
    };
    m_lineHeightPrompt = prompt(styleText("LineSpacing"), QRect(20, 264, 260, 21));
    m_lineHeight = new FlatSegmentedControl(QVariantList{QStringLiteral("1.0"), QStringLiteral("1.2"), QStringLiteral("1.5"), QStringLiteral("1.8")}, false, root);
    m_lineHeight->setObjectName(QStringLiteral("lineHeightControl"));
    m_lineHeight->setAccessibleName(styleText("LineSpacing"));
    m_lineHeight->setGeometry(20, 293, 260, 30);
    m_viewPrompt = prompt(styleText("ViewMode"), QRect(20, 333, 260, 21));
    m_pageLayout = new FlatSegmentedControl(QVariantList{styleText("BookDirHorizonN"), styleText("BookDirVerticalN")}, false, root);
    m_pageLayout->setObjectName(QStringLiteral("pageLayoutControl"));
    m_pageLayout->setAccessibleName(styleText("ViewMode"));
    m_pageLayout->setGeometry(20, 361, 260, 30);
    m_themePrompt = prompt(styleText("Theme"), QRect(20, 410, 120, 21));
    m_theme = new FlatSegmentedControl(QVariantList{styleText("White"), styleText("Sepia"), styleText("Gray"), styleText("Green")}, false, root);
    m_theme->setObjectName(QStringLiteral("themeControl"));
    m_theme->setAccessibleName(styleText("Theme"));
    m_theme->setGeometry(20, 439, 260, 30);
    m_setting = new QPushButton(styleText("MoreSettings"), root);
    m_setting->setObjectName(QStringLiteral("moreSettingsButton"));
    m_setting->setAccessibleName(styleText("MoreSettings"));
    m_setting->setFlat(true);
    m_setting->setGeometry(20, 475, 260, 44);
    connect(m_small, &QPushButton::clicked, this, &QlUIBookStyleController::smallFont);
    connect(m_large, &QPushButton::clicked, this, &QlUIBookStyleController::largeFont);
    // The list reports the clicked item, while selectFont works on positions; this holds because
    // reloadFonts adds the rows in the order of fontList.
    connect(m_fonts, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { selectFont(m_fonts->row(item)); });
    connect(m_lineHeight, &FlatSegmentedControl::valueChanged, this, &QlUIBookStyleController::lineHeightChanged);
    // The segment number is dropped on purpose: pageLayoutChanged toggles the readers and does not
    // set a layout by number.
    connect(m_pageLayout, &FlatSegmentedControl::valueChanged, this, [this](int) { pageLayoutChanged(); });
    connect(m_theme, &FlatSegmentedControl::valueChanged, this, &QlUIBookStyleController::themeChanged);
    connect(m_setting, &QPushButton::clicked, this, &QlUIBookStyleController::moreSettings);
    setView(root);
}

void QlUIBookStyleController::viewDidLoad()
{
    // m_currentFont is still empty unless a refresh has set it, so this first filling may mark no
    // family; refreshFromReader fills the list again once it knows the font.
    reloadFonts();
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RefreshTheme"), nullptr, [this](const Notification &) {
        // The popover closes on a theme change; it is built anew in the new colours.
        post(QStringLiteral("RefreshBookStyleDialog"));
    });
}

void QlUIBookStyleController::viewWillAppear(bool)
{
    refreshFromReader();
}

// Stretches the list from y 77 to 8 pixels above the line spacing caption. With the caption at 264
// the height is 264 - 8 - 77 = 179, in place of the 200 given in loadView. The lower bound of 0
// keeps the height from going negative.
void QlUIBookStyleController::viewWillLayoutSubviews()
{
    if (m_fonts && m_lineHeightPrompt)
        m_fonts->setGeometry(20, 77, view()->width() - 40, std::max(m_lineHeightPrompt->y() - 8 - 77, 0));
}

// Rebuilds the rows from scratch, because the check mark and the spoken text both depend on
// m_currentFont. Set that field before calling. A family outside fontList, such as the "Georgia"
// fallback, leaves every row unchecked.
void QlUIBookStyleController::reloadFonts()
{
    m_fonts->clear();
    for (const QString &family : fontList()) {
        auto *item = new QListWidgetItem(family, m_fonts);
        QFont f(QlTheme::installedFamily(family));
        f.setPointSizeF(12);
        item->setFont(f);
        item->setSizeHint(QSize(100, 30));
        const bool chosen = family == m_currentFont;
        item->setData(Qt::AccessibleTextRole, chosen ? tr("%1 (chosen)").arg(family) : family);
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
        // The user-checkable flag is left out, so the check mark only displays the choice and a
        // click on the box cannot change it; the click reaches selectFont instead.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
}

void QlUIBookStyleController::refreshFromReader()
{
    // Called for its effect: the control pointers are null until loadView has run, and everything
    // below uses them.
    view();
    m_theme->setSelectedSegmentIndex(themeSegment(m_host->currentTheme()));
    // The segments run opposite to the stored number: layout 0 is scrolling, the second segment,
    // and any other value is "Pages", the first.
    m_pageLayout->setSelectedSegmentIndex(m_host->pageLayout() == 0 ? 1 : 0);
    const BookStyleHost::Kind kind = m_host->kind();
    const bool fonts = kind == BookStyleHost::Epub;
    for (QWidget *w : {static_cast<QWidget *>(m_small), static_cast<QWidget *>(m_large), static_cast<QWidget *>(m_fonts),
                       static_cast<QWidget *>(m_lineHeightPrompt), static_cast<QWidget *>(m_lineHeight)})
        w->setVisible(fonts);
    // A missing reader counts as having a layout, so kind None shows the same rows as a PDF.
    const bool layout = kind != BookStyleHost::Video;
    m_pageLayout->setVisible(layout);
    m_viewPrompt->setVisible(layout);
    // The rows that show start at the top: a PDF's or a video's panel is only as tall as
    // they are, and rows left at the places of the font rows would lie below its bottom.
    const int top = fonts ? 333 : 20;
    // Without the page layout rows the theme moves up into their place. An EPUB has the layout
    // caption at 333 and the theme at 410, as in loadView; a PDF has them at 20 and 97; a video
    // has just the theme, at 20.
    const int themeTop = layout ? top + 77 : top;
    m_viewPrompt->move(20, top);
    m_pageLayout->move(20, top + 28);
    m_themePrompt->move(20, themeTop);
    m_theme->move(20, themeTop + 29);
    m_setting->move(20, themeTop + 65);
    const int size = m_host->epubFontSize();
    // A button is enabled only while the list has a size beyond the current one: at 100 the small
    // button is off, at 180 the large one. A size between two entries, such as 120, leaves both
    // on.
    m_small->setEnabled(fontSizeList().first() < size);
    m_large->setEnabled(size < fontSizeList().last());
    const QString name = m_host->epubFontName();
    // Only the part before the bar is the family: "Palatino|1.200000" gives "Palatino". The
    // spacing is read from the full name on the next line.
    m_currentFont = name.isEmpty() ? QStringLiteral("Georgia") : name.section(QLatin1Char('|'), 0, 0);
    m_lineHeight->setSelectedSegmentIndex(segmentOfFontName(name));
    // This comes after the general show and hide loop above, since it may hide the list again for
    // an EPUB. For other kinds the list stays hidden and need not be refilled.
    if (fonts) {
        // A short window has no room for the list.
        m_fonts->setVisible(m_host->rootViewHeight() > 480);
        reloadFonts();
    }
    // The buttons in the theme's tint, the captions in its text colour.
    if (const AppDelegate *app = AppDelegate::sharedInstance()) {
        for (QPushButton *button : {m_small, m_large, m_setting}) {
            QPalette look = button->palette();
            look.setColor(QPalette::ButtonText, app->color(QlTheme::Role::Tint));
            look.setColor(QPalette::Disabled, QPalette::ButtonText, app->color(QlTheme::Role::Disable));
            button->setPalette(look);
        }
        for (QLabel *caption : {m_lineHeightPrompt, m_viewPrompt, m_themePrompt}) {
            QPalette look = caption->palette();
            look.setColor(QPalette::WindowText, app->color(QlTheme::Role::Text));
            caption->setPalette(look);
        }
    }
}

// Steps to the nearest smaller entry of fontSizeList by searching down from the largest. From 120
// it picks 116; from 108 it picks 100, entry 0, and switches its own button off. If no entry is
// smaller, the size is left alone and the button goes off.
void QlUIBookStyleController::smallFont()
{
    m_host->showDocument();
    // Going from 180 to 160 makes a larger size reachable again, so the other button must come
    // back here; nothing else in this method restores it.
    m_large->setEnabled(true);
    const int size = m_host->epubFontSize();
    const QList<int> &sizes = fontSizeList();
    for (qsizetype i = sizes.size() - 1; i >= 0; --i) {
        if (sizes.at(i) < size) {
            m_host->setEpubFontSize(sizes.at(i));
            m_small->setEnabled(i > 0);
            return;
        }
    }
    m_small->setEnabled(false);
}

// Mirrors smallFont by searching upwards: from 120 it picks 126, and from 160 it picks 180, the
// last entry, which switches the large button off.
void QlUIBookStyleController::largeFont()
{
    m_host->showDocument();
    m_small->setEnabled(true);
    const int size = m_host->epubFontSize();
    const QList<int> &sizes = fontSizeList();
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (sizes.at(i) > size) {
            m_host->setEpubFontSize(sizes.at(i));
            m_large->setEnabled(i < sizes.size() - 1);
            return;
        }
    }
    m_large->setEnabled(false);
}

// Changes the family and keeps the line spacing. The row is an index into fontList, and one
// outside it is ignored before anything changes.
void QlUIBookStyleController::selectFont(int row)
{
    if (row < 0 || row >= fontList().size())
        return;
    m_host->showDocument();
    const QString old = m_host->epubFontName();
    const QString oldFamily = old.section(QLatin1Char('|'), 0, 0);
    m_currentFont = fontList().at(row);
    QString name = m_currentFont;
    // Replacing only the family inside the stored name keeps its spacing: "Charter|1.200000" with
    // row 5 becomes "Palatino|1.200000". With no stored name there is no spacing to keep, and the
    // family alone is written, which means segment 1.
    if (!oldFamily.isEmpty()) {
        name = old;
        name.replace(oldFamily, m_currentFont);
    }
    m_host->setEpubFontName(name);
    reloadFonts();
}

// Rebuilds the whole name from m_currentFont, so that field must match the reader;
// refreshFromReader and selectFont both set it.
void QlUIBookStyleController::lineHeightChanged(int segment)
{
    m_host->setEpubFontName(fontName(m_currentFont, segment));
}

void QlUIBookStyleController::pageLayoutChanged()
{
    // The order counts: the document is brought to view, then the readers are toggled, and only
    // then is the layout read, so that the analytics event and the message describe the new state.
    m_host->showDocument();
    m_host->transLayoutDir();
    const int layout = m_host->pageLayout();
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("BookLayoutChange"), {{QStringLiteral("pageLayout"), layout}});
    post(QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), layout != 0 ? styleText("BookDirHorizon") : styleText("BookDirVertical")},
          {QStringLiteral("frame"), QRectF(m_host->paneFrame())},
          {QStringLiteral("duration"), 3.0}});
}

void QlUIBookStyleController::themeChanged(int segment)
{
    static const char *names[] = {"Default", "Sepia", "Gray", "Green"};
    // Segment 0 stores "Default", so choosing it also replaces a stored "White". A number outside
    // the table, such as -1 for no selection, changes nothing.
    if (segment >= 0 && segment < 4)
        m_host->setCurrentTheme(QString::fromLatin1(names[segment]));
}

void QlUIBookStyleController::moreSettings()
{
    // EscapeCommand goes out before the settings open, so that it cannot act on them. The request
    // for the "noteStyle" page follows the opening, when there is a dialog to receive it.
    post(QStringLiteral("EscapeCommand"));
    m_host->openSettings();
    post(QStringLiteral("RefreshQuickDialog"), {{QStringLiteral("index"), QStringLiteral("noteStyle")}});
}
