// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TutorialController.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlPanes.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/media/MediaPlayback.h>
#include <platform/web/NotePage.h>
#include <widgets/QlWidgetHost.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QPointer>
#include <QWheelEvent>

#include <functional>

#include <algorithm>
#include <cstdlib>

namespace guidance {

namespace {

// title and text are translation keys that tutorialText turns into words at run time, while movie
// is a bare file name looked up in TutorialPageController::movieFolder().
struct TutorialStep
{
    const char *title;
    const char *movie;
    const char *text;
};
// The position in this table is the step number everywhere: it picks the home button, the page in
// the pager, the movie and the drawing in stepPicture. QT_TRANSLATE_NOOP only marks the keys for
// the translation tools and translates nothing here. The count of four also stands in the loops
// and in the bounds 0 to 3 of the controllers, so a fifth step means changing those as well.
const TutorialStep kTutorialSteps[4] = {
    {QT_TRANSLATE_NOOP("Tutorial", "Highlight"), "OSXHighlight.mov", QT_TRANSLATE_NOOP("Tutorial", "OSXStep1")},
    {QT_TRANSLATE_NOOP("Tutorial", "NoteTaking"), "OSXNoteTaking.mov", QT_TRANSLATE_NOOP("Tutorial", "OSXStep2")},
    {QT_TRANSLATE_NOOP("Tutorial", "Organize"), "OSXOrganize.mov", QT_TRANSLATE_NOOP("Tutorial", "OSXStep3")},
    {QT_TRANSLATE_NOOP("Tutorial", "Flashcards"), "OSXFlashcards.mov", QT_TRANSLATE_NOOP("Tutorial", "OSXStep4")},
};

// The English texts of the tutorial's keys, used where no translation answers.
QString tutorialText(const char *key)
{
    // Built once, on the first call, and shared by later ones.
    static const QHash<QString, QString> english = {
        {QStringLiteral("Highlight"), QStringLiteral("Highlighting")},
        {QStringLiteral("NoteTaking"), QStringLiteral("Note Taking")},
        {QStringLiteral("Organize"), QStringLiteral("Organizing")},
        {QStringLiteral("Flashcards"), QStringLiteral("Flashcards")},
        {QStringLiteral("OSXStep1"),
         QStringLiteral("<h2>Highlight as you read</h2><p>Drag over the text of a document to select it, then "
                        "choose a colour: the excerpt becomes a note of the document's notebook.</p>")},
        {QStringLiteral("OSXStep2"),
         QStringLiteral("<h2>Take notes beside the page</h2><p>Write comments, titles and tags on any excerpt "
                        "in the side notes, or start a note anchored to the page.</p>")},
        {QStringLiteral("OSXStep3"),
         QStringLiteral("<h2>Organize in outline and mind map</h2><p>Indent, reorder and group your notes in the "
                        "outline, or drag them around the mind map.</p>")},
        {QStringLiteral("OSXStep4"),
         QStringLiteral("<h2>Review with flashcards</h2><p>Turn notes into cards, study them and rate each answer: "
                        "reviews come back when you are about to forget.</p>")},
    };
    // QCoreApplication::translate hands back the key itself when no translator knows it, so a
    // result equal to the key is read as "no translation". "OSXStep1" that comes back as
    // "OSXStep1" is then looked up in the English table.
    const QString translated = QCoreApplication::translate("Tutorial", key);
    if (translated != QLatin1String(key))
        return translated;
    // A key missing from the table too is returned as it stands, so the caller gets some text in
    // any case.
    return english.value(QString::fromLatin1(key), translated);
}

QString &movieFolderSetting()
{
    // A static inside a function is made on first use, so the folder can be set or read during
    // start-up without depending on the order in which globals are built.
    static QString folder;
    return folder;
}

// Takes the colour as a pointer to a QlWidgetHost getter, so that the null check on the shared
// host stands in one place. Without a host the fallback is used, which lets these widgets be built
// before or without one.
QColor hostColor(QColor (QlWidgetHost::*role)() const, const QColor &fallback)
{
    const QlWidgetHost *host = QlWidgetHost::shared();
    return host ? (host->*role)() : fallback;
}

void paintBackground(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    // A plain child widget lets its parent show through; without this flag the Window colour set
    // above would not be painted.
    w->setAutoFillBackground(true);
}

// The home's picture: our own drawing of a page, a card and a small map.
QImage tutorialIllustration(const QSize &size)
{
    // The size is raised to at least 16 by 9, because layoutHome may ask for an empty picture
    // while the window has no size, and a painter cannot begin on a null image.
    QImage image(size.expandedTo(QSize(16, 9)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All positions below are fractions of the picture's size, so the drawing stretches with the
    // home. At 800 by 450 the page starts at x 96, y 67.5 and is 240 by 315.
    const double w = image.width(), h = image.height();
    const QColor tint = hostColor(&QlWidgetHost::defaultTintColor, QColor(0, 122, 255));
    p.setPen(QPen(tint, 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(w * 0.12, h * 0.15, w * 0.3, h * 0.7), 8, 8);
    p.setBrush(QColor(255, 230, 120));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(w * 0.15, h * 0.3, w * 0.22, h * 0.06));
    p.setPen(QPen(tint, 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(w * 0.5, h * 0.2, w * 0.16, h * 0.2), 6, 6);
    p.drawRoundedRect(QRectF(w * 0.7, h * 0.5, w * 0.16, h * 0.2), 6, 6);
    p.drawRoundedRect(QRectF(w * 0.5, h * 0.62, w * 0.16, h * 0.2), 6, 6);
    p.drawLine(QPointF(w * 0.66, h * 0.3), QPointF(w * 0.7, h * 0.6));
    p.drawLine(QPointF(w * 0.58, h * 0.4), QPointF(w * 0.58, h * 0.62));
    return image;
}

// A picture `side` points square at twice its size, drawn by `draw` in black round strokes of
// width `pen` on transparency, so that it can take any colour.
QImage blackPicture(int side, double pen, const std::function<void(QPainter &)> &draw)
{
    // With side 50 the image holds 100 by 100 pixels. The painter is scaled by two, so draw still
    // works in coordinates from 0 to 50.
    QImage image(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    // Painting ends before the pixel ratio changes, since a painter takes its coordinate system
    // from the image when it begins. The ratio of 2 then makes the 100 pixels count as 50 points,
    // sharp on dense screens.
    p.end();
    image.setDevicePixelRatio(2);
    return image;
}

// A step button's picture, 50 points square and drawn black so that it can take any colour:
// an open book, lines of text, a small map and a pair of cards, in the order of the steps.
QImage stepPicture(int step)
{
    // Numbers other than 0, 1 and 2 fall to the cards, so callers have to keep step in range;
    // stepImage checks it for callers outside.
    return blackPicture(50, 2.5, [step](QPainter &p) {
        switch (step) {
        case 0: { // literature
            QPainterPath book;
            // One outline runs round both pages from the top of the spine and comes back to it;
            // the last line then draws the spine itself down to (25, 40).
            book.moveTo(25, 14);
            book.cubicTo(19, 10, 11, 10, 6, 12);
            book.lineTo(6, 38);
            book.cubicTo(11, 36, 19, 36, 25, 40);
            book.cubicTo(31, 36, 39, 36, 44, 38);
            book.lineTo(44, 12);
            book.cubicTo(39, 10, 31, 10, 25, 14);
            book.lineTo(25, 40);
            p.drawPath(book);
            break;
        }
        case 1: // text
            // Lines at y 14, 22, 30 and 38; the last stops at x 29 instead of 41, like the end of
            // a paragraph.
            for (int line = 0; line < 4; ++line)
                p.drawLine(QPointF(9, 14 + line * 8), QPointF(line == 3 ? 29 : 41, 14 + line * 8));
            break;
        case 2: // mind map
            p.drawLine(QPointF(25, 25), QPointF(11, 13));
            p.drawLine(QPointF(25, 25), QPointF(40, 14));
            p.drawLine(QPointF(25, 25), QPointF(38, 38));
            // The brush turns black only after the branches are drawn, so the circles are filled
            // and cover the ends of the lines.
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(25, 25), 6, 6);
            p.drawEllipse(QPointF(11, 13), 4, 4);
            p.drawEllipse(QPointF(40, 14), 4, 4);
            p.drawEllipse(QPointF(38, 38), 4, 4);
            break;
        default: // flashcards
            p.drawRoundedRect(QRectF(14, 9, 28, 20), 3, 3);
            // The front card is filled and drawn second, so it hides the part of the outlined card
            // behind it.
            p.setBrush(Qt::black);
            p.drawRoundedRect(QRectF(8, 20, 28, 20), 3, 3);
            break;
        }
    });
}

// The pager's arrows ("back50", "forward50"): a chevron pointing left or right, drawn black.
QImage arrowPicture(bool forward)
{
    // The two x values swap sides with the direction: forward draws (11, 6), (18, 14), (11, 22),
    // and back draws (17, 6), (10, 14), (17, 22).
    const double tip = forward ? 18 : 10, back = forward ? 11 : 17;
    return blackPicture(28, 3, [=](QPainter &p) {
        p.drawPolyline(QPolygonF({QPointF(back, 6), QPointF(tip, 14), QPointF(back, 22)}));
    });
}

QIcon tinted(const QImage &picture, const QColor &colour)
{
    // QImage is shared until written to, so painting on out leaves the caller's picture black and
    // ready to be tinted again in another colour.
    QImage out = picture;
    QPainter p(&out);
    // SourceIn keeps the alpha already in the image and replaces its colour, so the fill recolours
    // the strokes with their smooth edges and leaves the transparent ground transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(), out.size()), colour);
    p.end();
    return QIcon(QPixmap::fromImage(out));
}

} // namespace

QImage TutorialHomeController::stepImage(int k)
{
    // Out of range gives a null image, where stepPicture alone would draw the flashcards.
    return k >= 0 && k < 4 ? stepPicture(k) : QImage();
}

// ----- TutorialVideoView -----

TutorialVideoView::TutorialVideoView(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Tutorial movie"));
}

TutorialVideoView::~TutorialVideoView()
{
    // The player's callback captures this view, so the player is dropped first, while m_frame and
    // the widget still exist.
    releasePlayer();
}

void TutorialVideoView::releasePlayer()
{
    // m_frame is left alone, so the last picture stays on screen until another player delivers
    // one.
    m_player.reset();
}

bool TutorialVideoView::playerWithResource(const QString &fileName)
{
    // The name is joined to the movie folder, and one with a slash is refused below, so the movie
    // is looked for directly in that folder. A refused or missing file returns false before the
    // present player is touched.
    const QString path = QDir(TutorialPageController::movieFolder()).filePath(fileName);
    if (fileName.contains(QLatin1Char('/')) || !QFileInfo(path).isFile())
        return false;
    releasePlayer();
    // Pictures alone: the movies are silent.
    m_player = MediaFramework::makePlayback(false, true);
    // By now the former player is gone, so a failure here leaves the view without one; the other
    // methods allow for that.
    if (!m_player)
        return false;
    // Loops without end: the end of the movie starts it again.
    m_player->setLoopsForever();
    m_player->setSource(path);
    // Each picture replaces the last and asks for a repaint; paintEvent does the drawing from
    // m_frame.
    m_player->events().pictureArrived = [this](const QImage &frame) {
        m_frame = frame;
        update();
    };
    // Playing may have been asked for before there was a player. m_playing remembers that wish,
    // and it is carried out here.
    if (m_playing)
        m_player->play();
    return true;
}

void TutorialVideoView::playFromStart()
{
    // Set even without a player, so that playerWithResource starts the movie once it has loaded.
    m_playing = true;
    if (m_player) {
        m_player->setPosition(0);
        m_player->play();
    }
}

void TutorialVideoView::pause()
{
    // Clearing the flag also keeps a player loaded later from starting on a page that is not
    // current. The position is kept; playFromStart is what goes back to the beginning.
    m_playing = false;
    if (m_player)
        m_player->pause();
}

qint64 TutorialVideoView::position() const
{
    return m_player ? m_player->position() : 0;
}

void TutorialVideoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // The picture is fitted whole and centred, with black in the space left over. A 640 by 480
    // frame in a view of 800 by 450 becomes 600 by 450, drawn from x 100.
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_frame);
}

// ----- TutorialPageView -----

TutorialPageView::TutorialPageView(QWidget *parent)
    : QWidget(parent)
    , m_video(new TutorialVideoView(this))
    , m_page(NotePage::create(this))
    , m_web(m_page ? m_page->view() : new QWidget(this))
{
    // m_web is the note page's own view, or an empty widget where NotePage::create gave none, so
    // naming and placing it need no check; code that loads text has to test m_page.
    m_web->setAccessibleName(tr("Tutorial text"));
    m_video->setGeometry(0, 0, 100, 100);
    m_web->setGeometry(0, 0, 100, 100);
}

TutorialPageView::~TutorialPageView() = default;

void TutorialPageView::resizeEvent(QResizeEvent *)
{
    const int W = width(), H = height();
    // The movie takes a 16:9 strip at the top and the text gets the rest: a page of 800 by 600
    // gives 450 to the movie and 150 to the text.
    const int V = W * 9 / 16;
    m_video->setGeometry(0, 0, W, V);
    m_web->setGeometry(0, V, W, H - V);
}

QString TutorialPageView::hexColor(const QColor &color)
{
    // Converted to RGB first, as a QColor may be held in another model such as HSV. Each part is
    // padded to two hex digits, so 5 is written "05", and alpha is dropped.
    const QColor c = color.toRgb();
    auto part = [](double v) { return int(v * 255); };
    return QStringLiteral("#%1%2%3")
        .arg(part(c.redF()), 2, 16, QLatin1Char('0'))
        .arg(part(c.greenF()), 2, 16, QLatin1Char('0'))
        .arg(part(c.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString TutorialPageView::fillTemplate(const QString &pageTemplate, const QString &pageColor,
                                       const QString &textColor, const QString &width, const QString &text)
{
    // One pass over the template: values are copied as they stand, never read as placeholders.
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("{{pageColor}}"), pageColor},
        {QStringLiteral("{{textColor}}"), textColor},
        {QStringLiteral("{{contentWidth}}"), width},
        {QStringLiteral("{{text}}"), text},
    };
    QString out;
    out.reserve(pageTemplate.size() + text.size());
    int i = 0;
    while (i < pageTemplate.size()) {
        bool matched = false;
        if (pageTemplate.at(i) == QLatin1Char('{')) {
            for (const auto &[name, value] : values) {
                // Looks for a placeholder starting exactly at this brace. On a match the index
                // jumps past the whole name and the value goes straight to the output, so a text
                // that itself contains "{{pageColor}}" is shown with those words unchanged.
                if (QStringView(pageTemplate).mid(i).startsWith(name)) {
                    out += value;
                    i += int(name.size());
                    matched = true;
                    break;
                }
            }
        }
        // Ordinary characters, and braces that open no known placeholder, are copied one at a
        // time. Each turn of the loop moves i forward, so it ends for any template.
        if (!matched)
            out += pageTemplate.at(i++);
    }
    return out;
}

void TutorialPageView::loadContent(const QString &text)
{
    QFile file(QStringLiteral(":/guidance/tutorial-template.html"));
    // Without the template both the kept HTML and the shown page are emptied, so no earlier text
    // remains.
    if (!file.open(QIODevice::ReadOnly)) {
        m_html.clear();
        if (m_page)
            m_page->setNoteHtml(QString());
        return;
    }
    const QString pageTemplate = QString::fromUtf8(file.readAll());
    // The desktop shows the text at full width.
    m_html = fillTemplate(pageTemplate,
                          hexColor(hostColor(&QlWidgetHost::defaultBookPageColor, Qt::white)),
                          hexColor(hostColor(&QlWidgetHost::defaultTextColor, Qt::black)),
                          QStringLiteral("100%"), text);
    // m_html is filled in even where there is no web page to show it.
    if (!m_page)
        return;
    // The page is shown from a folder of its own, as every page of ours is.
    if (!m_pageDir)
        m_pageDir = std::make_unique<QTemporaryDir>();
    // QSaveFile writes to a temporary file and puts it in place on commit, so the page is never
    // loaded half written. If the folder, the opening, the writing or the commit fails, the page
    // is blanked instead. QTemporaryDir removes the folder when the object goes.
    QSaveFile out(m_pageDir->filePath(QStringLiteral("tutorial.html")));
    if (!m_pageDir->isValid() || !out.open(QIODevice::WriteOnly) || out.write(m_html.toUtf8()) < 0 || !out.commit()) {
        m_page->setNoteHtml(QString());
        return;
    }
    m_page->loadPage(m_pageDir->path(), QStringLiteral("tutorial.html"));
}

// ----- TutorialPageController -----

void TutorialPageController::setMovieFolder(const QString &folder)
{
    // Read when a player is loaded, so it has to be set before delayLoadPlayers runs, 100 ms after
    // the pager is built; players already loaded keep their file. An empty folder brings back the
    // default beside the application.
    movieFolderSetting() = folder;
}

QString TutorialPageController::movieFolder()
{
    if (!movieFolderSetting().isEmpty())
        return movieFolderSetting();
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvanelle/tutorial"))
        .absolutePath();
}

TutorialPageController::TutorialPageController(QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_prev(new QPushButton(this))
    , m_next(new QPushButton(this))
{
    setObjectName(QStringLiteral("tutorialPager"));
    paintBackground(this, hostColor(&QlWidgetHost::defaultNotebookColor, QColor(240, 240, 240)));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of m_content, which is why it was made without a parent.
    m_scroll->setWidget(m_content);
    // The content is four pages wide and sized by resizeEvent. If the scroll area resized it to
    // its own viewport, there would be nothing to scroll.
    m_scroll->setWidgetResizable(false);
    for (int k = 0; k < 4; ++k) {
        m_pages[k] = new TutorialPageView(m_content);
        m_pages[k]->setObjectName(QStringLiteral("step%1").arg(k + 1));
        m_pages[k]->setGeometry(0, 0, 100, 100);
    }
    // The movies are opened after the constructor has returned, so building the pager does not
    // wait for them. The call captures this; the destructor cancels it.
    DelayedCall::perform(this, QStringLiteral("delayLoadPlayers"), 100, [this] { delayLoadPlayers(); });
    const QColor buttonColor = hostColor(&QlWidgetHost::defaultBookPageColor, Qt::white);
    for (QPushButton *b : {m_prev, m_next}) {
        b->setFixedSize(44, 44);
        // A radius of half the 44 point side makes the button a circle, and an alpha of 153 out of
        // 255 lets 60 per cent of its colour cover the page beneath.
        b->setStyleSheet(QStringLiteral("QPushButton { border-radius: 22px; background: rgba(%1,%2,%3,153); }")
                             .arg(buttonColor.red())
                             .arg(buttonColor.green())
                             .arg(buttonColor.blue()));
        b->raise();
    }
    m_prev->setObjectName(QStringLiteral("prevButton"));
    m_prev->setAccessibleName(tr("Previous step"));
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setAccessibleName(tr("Next step"));
    // The arrows in the tint, greyed while there is no page that way.
    const QColor tint = hostColor(&QlWidgetHost::defaultTintColor, QColor(0, 122, 255));
    const QColor off = hostColor(&QlWidgetHost::defaultDisableColor, QColor(190, 190, 190));
    for (QPushButton *b : {m_prev, m_next}) {
        const QImage arrow = arrowPicture(b == m_next);
        QIcon icon = tinted(arrow, tint);
        // An icon without a picture for the disabled state would get one worked out by the style;
        // this gives it the host's own disabled colour.
        icon.addPixmap(tinted(arrow, off).pixmap(QSize(28, 28)), QIcon::Disabled);
        b->setIcon(icon);
        b->setIconSize(QSize(28, 28));
    }
    connect(m_prev, &QPushButton::clicked, this, &TutorialPageController::prevNote);
    connect(m_next, &QPushButton::clicked, this, &TutorialPageController::nextNote);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TutorialPageController::scrolled);
    // A sideways wheel or a two-finger swipe over a page moves the pages; the scroll bar is
    // hidden and the pages' own views would keep it.
    m_scroll->viewport()->installEventFilter(this);
    for (TutorialPageView *page : m_pages) {
        page->videoView()->installEventFilter(this);
        page->installEventFilter(this);
    }
    for (int k = 0; k < 4; ++k)
        m_pages[k]->loadContent(tutorialText(kTutorialSteps[k].text));
}

TutorialPageController::~TutorialPageController()
{
    // The delayed calls capture this, so those still waiting must not fire after the pager is
    // gone.
    DelayedCall::cancelAll(this);
}

void TutorialPageController::delayLoadPlayers()
{
    // The result is not needed: a page whose movie cannot be loaded shows a black strip above its
    // text.
    for (int k = 0; k < 4; ++k)
        m_pages[k]->videoView()->playerWithResource(QString::fromLatin1(kTutorialSteps[k].movie));
}

void TutorialPageController::setIndex(int index)
{
    // index must be from 0 to 3: it is not checked here, and step, prevNote and nextNote see to
    // it. At a width of 800, page 2 stands at 1600. Before the first layout the bar may cut the
    // value to its range; resizeEvent then places the page again from m_index.
    m_index = index;
    // While this flag is up, scrolled() ignores the bar, so a move made by code is not taken for a
    // swipe and does not start the snapping.
    m_scrolling = true;
    m_scroll->horizontalScrollBar()->setValue(index * width());
    m_scrolling = false;
    // m_index is read when the call fires, not now, so after several quick turns the movie started
    // is that of the page finally reached.
    DelayedCall::perform(this, QStringLiteral("delayRefreshPlay"), 200, [this] { refreshPlay(m_index); });
}

void TutorialPageController::prevNote()
{
    // The ends are checked here as well as by the disabled buttons, because the arrow keys of
    // TutorialHomeController call these methods directly.
    if (m_index > 0)
        setIndex(m_index - 1);
}

void TutorialPageController::nextNote()
{
    if (m_index < 3)
        setIndex(m_index + 1);
}

// The pages' web views are filled while the pager is hidden. Shown again where they stand,
// they keep the blank picture the window composed them with until they move, though their
// text has drawn by now; a page reached by scrolling moved and draws. So the first refresh
// after the pager shows moves the pages a pixel and back.
void TutorialPageController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only noted here; refreshPlay does the move later, when the views have had time to draw.
    m_replaceOnRefresh = true;
}

void TutorialPageController::replacePages()
{
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    const int value = bar->value();
    m_scrolling = true;
    // On the last page the bar is at its maximum and would not move further, so the step goes back
    // instead: 2400 to 2399 and back at a width of 800. The flag around it keeps scrolled() quiet.
    bar->setValue(value < bar->maximum() ? value + 1 : value - 1);
    bar->setValue(value);
    m_scrolling = false;
}

void TutorialPageController::refreshPlay(int index)
{
    // While the pager is hidden the request is kept, and a refresh that finds it visible carries
    // it out.
    if (m_replaceOnRefresh && isVisible()) {
        m_replaceOnRefresh = false;
        replacePages();
    }
    // All four are stopped before one is started, so at most one movie plays whichever page was
    // current before. An index out of range leaves them all stopped and the title as it was.
    for (TutorialPageView *page : m_pages)
        page->videoView()->pause();
    if (index < 0 || index > 3)
        return;
    m_title = tutorialText(kTutorialSteps[index].title);
    emit titleChanged(m_title);
    m_pages[index]->videoView()->playFromStart();
    m_prev->setEnabled(index != 0);
    m_next->setEnabled(index != 3);
}

void TutorialPageController::scrolled()
{
    // Moves made by setIndex, replacePages, resizeEvent and the snapping itself are let through
    // without a new snap; those of the wheel go on below.
    if (m_scrolling)
        return;
    // The page the user swiped to becomes current once the scrolling has been quiet.
    DelayedCall::perform(this, QStringLiteral("delayRefreshPlayInScroll"), 200,
                         [this] { delayRefreshPlayInScroll(); });
}

void TutorialPageController::delayRefreshPlayInScroll()
{
    // The width divides below, so a pager without a size must leave here.
    if (width() <= 0)
        return;
    // The pages snap as a paging view's do: a swipe (a sideways wheel) that stopped between
    // two pages settles on the nearer one, never half of each. Halfway, it goes on the way it
    // went, so wheel notches half a page each move a page even when the wheel turns slowly.
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    const int W = width();
    // How far the view has gone past the left edge of a page. At a width of 800, value 1000 leaves
    // 200 and settles on page 1, while 1300 leaves 500 and goes on to page 2.
    const int rest = bar->value() % W;
    // Within a pixel of halfway counts as halfway: a notch is half of a width that may be odd.
    const bool halfway = std::abs(2 * rest - W) <= 2;
    // At value 400 of 800 the direction decides: a swipe to the right gives page 1, one to the
    // left page 0. With no direction known it settles on the lower page.
    const bool onward = halfway ? m_swipeDirection > 0 : 2 * rest > W;
    const int page = std::clamp(bar->value() / W + (onward ? 1 : 0), 0, 3);
    // The direction serves one snap only; an old one must not tip a later stop halfway.
    m_swipeDirection = 0;
    if (bar->value() != page * width()) {
        m_scrolling = true;
        bar->setValue(page * width());
        m_scrolling = false;
    }
    // Settling back on the same page changes nothing, so its movie runs on without starting again.
    if (page != m_index) {
        m_index = page;
        refreshPlay(page);
    }
}

bool TutorialPageController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Touchpads report the distance in pixels, which is followed exactly; a plain wheel gives
        // only an angle, which is turned into part of a page below.
        const int dx = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().x() : wheel->angleDelta().x();
        // Movement that is mainly vertical is passed on, so the page beneath can still use it.
        if (dx != 0 && std::abs(dx) >= std::abs(wheel->angleDelta().y())) {
            QScrollBar *bar = m_scroll->horizontalScrollBar();
            // A notch of the wheel (120) moves half a page.
            const int step = !wheel->pixelDelta().isNull() ? -dx : -dx * std::max(1, width() / 2) / 120;
            m_swipeDirection = step > 0 ? 1 : -1;
            // Changing the bar sets off scrolled(), which arranges the snap. The event is then
            // consumed, so the watched widget does not act on it too.
            bar->setValue(bar->value() + step);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TutorialPageController::resizeEvent(QResizeEvent *)
{
    const QSize size = this->size();
    m_scroll->setGeometry(rect());
    m_prev->move(10, height() - 20 - 44);
    m_next->move(width() - 54, height() - 20 - 44);
    // The pages are laid out again only for a new size; the arrows above are placed every time.
    if (size == m_lastSize)
        return;
    m_lastSize = size;
    const int W = size.width(), H = size.height();
    // The content grows first, since the bar's range follows its width and a position beyond the
    // range would be cut off.
    if (m_content->size() != QSize(4 * W, H))
        m_content->resize(4 * W, H);
    for (int k = 0; k < 4; ++k)
        m_pages[k]->setGeometry(k * W, 0, W, H);
    // The bar counts in pixels, so the same value would show another place after a change of
    // width. Page 2 moves from 1600 to 2000 when the width goes from 800 to 1000.
    m_scrolling = true;
    m_scroll->horizontalScrollBar()->setValue(m_index * W);
    m_scrolling = false;
}

// ----- TutorialHomeController -----

QColor TutorialHomeController::selectionColor()
{
    // The mean of the two colours, channel by channel, after both are brought to RGB. The
    // fallbacks (0, 90, 200) and (255, 230, 120) give about (128, 160, 160).
    const QColor a = hostColor(&QlWidgetHost::defaultTintColorForSelected, QColor(0, 90, 200)).toRgb();
    const QColor b = hostColor(&QlWidgetHost::defaultHighlightBlendColor, QColor(255, 230, 120)).toRgb();
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2,
                            (a.blueF() + b.blueF()) / 2, (a.alphaF() + b.alphaF()) / 2);
}

TutorialHomeController::TutorialHomeController(QWidget *parent)
    : QDialog(parent)
    , m_stack(new QStackedWidget(this))
    , m_home(new QWidget)
    , m_logo(new QLabel(m_home))
    , m_vertical(new QWidget(m_home))
    , m_horizontal(new QWidget(m_home))
    , m_bar(new QWidget(this))
    , m_barTitle(new QLabel(m_bar))
    , m_back(new QPushButton(tr("Back"), m_bar))
    , m_skip(new QPushButton(tr("Skip"), m_bar))
    , m_close(new QPushButton(tr("Close"), m_bar))
    , m_pager(new TutorialPageController)
{
    setObjectName(QStringLiteral("tutorialHome"));
    setWindowTitle(tr("Tutorial"));
    setAccessibleName(tr("Tutorial"));
    setModal(true);
    paintBackground(m_home, hostColor(&QlWidgetHost::defaultNotebookColor, QColor(240, 240, 240)));
    m_logo->setObjectName(QStringLiteral("logoImage"));
    m_logo->setAccessibleName(tr("Corvanelle"));
    m_logo->setAlignment(Qt::AlignCenter);
    const QColor tint = hostColor(&QlWidgetHost::defaultTintColor, QColor(0, 122, 255));
    const QColor selected = selectionColor();
    for (int k = 0; k < 4; ++k) {
        auto *b = new QPushButton(m_home);
        b->setObjectName(QStringLiteral("step%1Btn").arg(k + 1));
        b->setFlat(true);
        const QString title = QStringLiteral("  ") + tutorialText(kTutorialSteps[k].title);
        b->setText(title);
        b->setAccessibleName(tutorialText(kTutorialSteps[k].title));
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 20pt; border: none; background: transparent; }"
                                        "QPushButton:pressed { color: %2; }")
                             .arg(tint.name(), selected.name()));
        // The step's picture in the tint, and in the selection colour while pressed.
        const QImage picture = stepPicture(k);
        const QIcon normal = tinted(picture, tint), pressed = tinted(picture, selected);
        b->setIcon(normal);
        b->setIconSize(QSize(50, 50));
        // The style sheet changes the text colour while pressed but not the icon, so the icon is
        // exchanged by hand. The lambdas hold their own copies of the icons, which outlive this
        // loop.
        connect(b, &QPushButton::pressed, b, [b, pressed] { b->setIcon(pressed); });
        connect(b, &QPushButton::released, b, [b, normal] { b->setIcon(normal); });
        connect(b, &QPushButton::clicked, this, [this, k] { step(k); });
        m_steps[k] = b;
    }
    for (QWidget *line : {m_vertical, m_horizontal}) {
        line->setGeometry(0, 0, 1, 1);
        paintBackground(line, tint);
        // The step buttons were made after the lines and would lie over them.
        line->raise();
    }
    m_vertical->setObjectName(QStringLiteral("verticalLine"));
    m_horizontal->setObjectName(QStringLiteral("horizontalLine"));
    m_back->setObjectName(QStringLiteral("tutorialBack"));
    m_back->setAccessibleName(tr("Back to the tutorial home"));
    m_skip->setObjectName(QStringLiteral("tutorialSkip"));
    m_skip->setAccessibleName(tr("Skip"));
    m_barTitle->setAlignment(Qt::AlignCenter);
    // The window opens on the home, where Close is the way out. step() exchanges Close for Back
    // and Skip, and the Back handler reverses that.
    m_back->hide();
    m_skip->hide();
    // The home's way out for the pointer (Escape closes it as any dialog).
    m_close->setObjectName(QStringLiteral("tutorialClose"));
    m_close->setAccessibleName(tr("Close the tutorial"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_back, &QPushButton::clicked, this, [this] {
        m_stack->setCurrentWidget(m_home);
        m_back->hide();
        m_skip->hide();
        m_close->show();
        m_barTitle->setText(tr("Tutorial"));
    });
    connect(m_skip, &QPushButton::clicked, this, &TutorialHomeController::endWalkThrough);
    // The arrow keys turn the pages as the arrows do, wherever the focus is in the window.
    for (const auto &[key, turn] : {std::pair{Qt::Key_Left, &TutorialPageController::prevNote},
                                    std::pair{Qt::Key_Right, &TutorialPageController::nextNote}}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // turn = turn makes a copy with a name of its own, as C++17 does not let a lambda capture
        // a structured binding directly. On the home the keys do nothing.
        connect(shortcut, &QShortcut::activated, this, [this, turn = turn] {
            if (pagerShown())
                (m_pager->*turn)();
        });
    }
    connect(m_pager, &TutorialPageController::titleChanged, m_barTitle, &QLabel::setText);
    m_barTitle->setText(tr("Tutorial"));
    // The stack takes ownership of both pages, which were made without a parent. The first one
    // added becomes the current one.
    m_stack->addWidget(m_home);
    m_stack->addWidget(m_pager);
    // Less the 44 of the bar this leaves 800 by 600 for a page, so the movie strip is exactly 16:9
    // with 150 below it.
    resize(800, 644);
}

bool TutorialHomeController::pagerShown() const
{
    return m_stack->currentWidget() == m_pager;
}

void TutorialHomeController::step(int k)
{
    if (k < 0 || k > 3)
        return;
    // The title is set at once because the pager's titleChanged comes only with its delayed
    // refresh, 200 ms later. setIndex also asks for that refresh when k is already the current
    // page, so its movie starts again.
    m_barTitle->setText(tutorialText(kTutorialSteps[k].title));
    m_stack->setCurrentWidget(m_pager);
    m_pager->setIndex(k);
    m_back->show();
    m_skip->show();
    m_close->hide();
}

void TutorialHomeController::endWalkThrough()
{
    // A user who has never added a document is shown where documents come in.
    // The root's own end of the walk-through closes this screen when it presents it.
    AppDelegate *app = AppDelegate::sharedInstance();
    QlRootController *root = app ? app->rootViewController(parentWidget()) : nullptr;
    // The root's call may close and even delete this dialog. The QPointer turns null in that case,
    // and it is tested before isVisible() touches the object.
    QPointer<TutorialHomeController> self(this);
    if (root)
        root->endWalkThrough();
    // Without an application or a root nothing else closes the screen, so it closes itself here.
    if (self && isVisible())
        close();
}

void TutorialHomeController::resizeEvent(QResizeEvent *)
{
    constexpr int kBar = 44;
    m_bar->setGeometry(0, 0, width(), kBar);
    m_back->setGeometry(8, 6, 80, 32);
    m_skip->setGeometry(width() - 88, 6, 80, 32);
    // Close and Skip share one place, since one of them is hidden whenever the other shows.
    m_close->setGeometry(m_skip->geometry());
    m_barTitle->setGeometry(100, 0, width() - 200, kBar);
    m_stack->setGeometry(0, kBar, width(), height() - kBar);
    // Comes after the stack has its new geometry, because layoutHome measures the stack.
    layoutHome();
}

void TutorialHomeController::layoutHome()
{
    const int W = m_stack->width(), H = m_stack->height();
    // The stack sizes the page it is showing, so the home is sized by hand to be right also while
    // the pager is in front.
    m_home->resize(W, H);
    // The picture gets a 16:9 strip and the rest is split into two rows of buttons. At 800 by 600
    // that is 450 for the picture and 75 for each row, with buttons 400 wide at y 450 and 525.
    const int P = W * 9 / 16;
    const int B = (H - P) / 2;
    m_logo->setGeometry(0, 0, W, P);
    // Drawn anew for the present size instead of scaling an old pixmap, so the lines keep their
    // width and stay sharp.
    m_logo->setPixmap(QPixmap::fromImage(tutorialIllustration(QSize(W, P))));
    m_steps[0]->setGeometry(0, P, W / 2, B);
    m_steps[1]->setGeometry(W / 2, P, W / 2, B);
    m_steps[2]->setGeometry(0, P + B, W / 2, B);
    m_steps[3]->setGeometry(W / 2, P + B, W / 2, B);
    // The lines run along the seams between the buttons: one between the two rows, the other down
    // the middle from the picture's lower edge.
    m_horizontal->setGeometry(0, P + B, W, 1);
    m_vertical->setGeometry(W / 2, P, 1, H - P);
}

} // namespace guidance
