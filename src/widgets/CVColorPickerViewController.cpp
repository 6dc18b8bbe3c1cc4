// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CVColorPickerViewController.h"

#include "FlatSegmentedControl.h"
#include "WidgetImages.h"

#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/NavigationController.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// Paints the swatches the picker lays out and hands taps back to it.
class SwatchGrid final : public QWidget
{
public:
    // The grid keeps no copy of the colours or rects and asks the picker on each paint, so a
    // change to them needs an update() of the grid.
    SwatchGrid(CVColorPickerViewController *picker, QWidget *parent)
        : QWidget(parent), m_picker(picker)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_picker)
            return;
        QPainter p(this);
        const QList<QRectF> rects = m_picker->swatchRects();
        const QList<QColor> colors = m_picker->colorArray();
        const QList<int> bordered = m_picker->borderedSwatches();
        // Bounded by both lists, because the rects date from the last layout and need not match
        // the colours in number.
        for (qsizetype i = 0; i < rects.size() && i < colors.size(); ++i) {
            p.fillRect(rects.at(i), colors.at(i));
            if (bordered.contains(int(i))) {
                p.setPen(QPen(QColor(0, 0, 255), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                p.setBrush(Qt::NoBrush);
                // Half the pen's width, which keeps the 3 wide stroke inside the swatch.
                p.drawRect(rects.at(i).adjusted(1.5, 1.5, -1.5, -1.5));
            }
        }
    }
    // The popover sizes the picker's view after the picker laid it out; the swatches follow,
    // or the last row would be cut off at the bottom of a grid that shrank under it.
    void resizeEvent(QResizeEvent *) override
    {
        // layoutSwatches reads the grid's size and does not set it, so this cannot set off another
        // resize. layoutGrid would set it.
        if (m_picker)
            m_picker->layoutSwatches();
    }
    // Clicks on a swatch go to its button; the grid gets those in the margins and gaps. Qt grabs
    // the mouse during a press, so the release point can lie outside the grid.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_picker && event->button() == Qt::LeftButton)
            m_picker->colorGridTapped(event->position());
    }

private:
    // The grid belongs to the view's widget tree and may outlive the picker, so the pointer clears
    // itself and the event handlers test it.
    QPointer<CVColorPickerViewController> m_picker;
};

// One swatch as a screen reader and the keyboard meet it: it bears its colour's name and
// picks the colour when pressed. The grid behind draws the swatch; the button draws only the
// keyboard focus.
class SwatchButton final : public QAbstractButton
{
public:
    explicit SwatchButton(QWidget *grid) : QAbstractButton(grid)
    {
        // The check state tells a screen reader which swatch is chosen; updateSwatchChecks sets
        // it.
        setCheckable(true);
        // Tab reaches the button, but a mouse click does not give it the focus.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // Inset by 4, the 2 wide line covers 3 to 5 from the edge and so lies just inside the blue
        // border of a chosen swatch.
        p.drawRect(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
    // The picker marks the chosen swatch itself; a press does not toggle it.
    void nextCheckState() override {}
    // Return picks the swatch as Space does: a plain button outside a dialog takes no Return,
    // and the key went on to the window.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool ret = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Enter on the number pad carries the keypad modifier, so that one is ignored. Return with
        // Ctrl, Shift or Alt goes on to the base class.
        if (ret && !(event->modifiers() & ~Qt::KeypadModifier)) {
            // Emits clicked a moment later, so the pick happens after this handler has returned.
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

// Needs an exact match; with no screen at all it is false and the shorter palette is used.
bool isTallPhoneScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->geometry().height() == 568;
}

} // namespace

// ---- base ----

CVColorPickerBaseViewController::CVColorPickerBaseViewController(QObject *parent)
    : ViewController(parent)
{
}

void CVColorPickerBaseViewController::viewDidLoad()
{
    auto *done = new QAction(tr("Done"), this);
    connect(done, &QAction::triggered, this, [this] { buttonPressDone(); });
    navigationItem().rightBarItems = {done};
    // A picker shown without a navigation controller has no bar to refresh.
    if (NavigationController *nav = navigationController())
        nav->refreshNavigationBar();
    setPreferredContentSize(QSize(320, 460));
}

// Passes on the colour as it stands at the press. Closing the picker is left to the delegate.
void CVColorPickerBaseViewController::buttonPressDone()
{
    if (m_delegate)
        m_delegate->colorPickerViewControllerDidSelectColor(this, m_selectedColor);
}

void CVColorPickerBaseViewController::buttonPressCancel()
{
    if (m_delegate)
        m_delegate->colorPickerViewControllerDidCancel(this);
}

// ---- picker ----

QList<QColor> CVColorPickerViewController::defaultPalette(bool tallPhone)
{
    // 16 hues and 4 greys fill 5 rows of 4, and 20 and 8 fill 7, so no row is left short.
    const int hues = tallPhone ? 20 : 16;
    const int greys = tallPhone ? 8 : 4;
    QList<QColor> colors;
    // Dividing by the count stops short of the full circle: the last of 16 hues is at 337.5
    // degrees, and red is not repeated at 360.
    for (int i = 0; i < hues; ++i)
        colors.append(QColor::fromHsvF(float(i) / float(hues), 1.0f, 1.0f, 1.0f));
    for (int j = 0; j < greys; ++j) {
        // Dividing by one less than the count reaches both ends: four greys are 0, 1/3, 2/3 and 1.
        const float w = float(j) / float(greys - 1);
        colors.append(QColor::fromRgbF(w, w, w, 1.0f));
    }
    return colors;
}

CVColorPickerViewController::CVColorPickerViewController(QObject *parent)
    : CVColorPickerViewController(defaultPalette(isTallPhoneScreen()), parent)
{
}

CVColorPickerViewController::CVColorPickerViewController(const QList<QColor> &colors,
                                                         QObject *parent)
    : CVColorPickerBaseViewController(parent), m_colors(colors)
{
}

// The rects here are the ones layoutGrid works out for a root of 320 by 350, so a change to one
// belongs in the other too.
void CVColorPickerViewController::loadView()
{
    auto *root = new QWidget;
    root->resize(320, 350);
    m_grid = new SwatchGrid(this, root);
    m_grid->setGeometry(10, 30, 300, 244);
    Autoresize::setMask(m_grid, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
    m_segControl = new FlatSegmentedControl(
        QVariantList{tr("Default"), WidgetImages::named(QStringLiteral("fillborder50")),
                     WidgetImages::named(QStringLiteral("fill50")),
                     WidgetImages::named(QStringLiteral("border50"))},
        false, root);
    m_segControl->setGeometry(15, 300, 290, 30);
    Autoresize::setMask(m_segControl,
                        Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleTopMargin);
    connect(m_segControl, &FlatSegmentedControl::valueChanged, this, [this] { changeFillStyle(); });
    setView(root);
}

void CVColorPickerViewController::viewDidLoad()
{
    CVColorPickerBaseViewController::viewDidLoad();
    // A colour set before loading is kept. The fallback, black, equals the first grey of the
    // built-in palette, so a swatch can be marked from the start.
    if (!m_selectedColor.isValid())
        m_selectedColor = Qt::black;
    if (m_selectedColorLabel && !m_selectedColorText.isEmpty())
        m_selectedColorLabel->setText(m_selectedColorText);
    // A segment's index is the style number that the delegate receives and updateStyleLabel tells
    // apart, so their order matters.
    m_segControl->setTitle(tr("Default"), 0);
    m_segControl->setImage(WidgetImages::named(QStringLiteral("fillborder50")), 1);
    m_segControl->setImage(WidgetImages::named(QStringLiteral("fill50")), 2);
    m_segControl->setImage(WidgetImages::named(QStringLiteral("border50")), 3);
    if (m_styleLabel)
        m_styleLabel->setText(tr("Style in Book"));
    layoutGrid();
}

void CVColorPickerViewController::viewDidAppear(bool)
{
    // Comes before updateSelectedColor, which ends in updateStyleLabel and reads the style from
    // the control.
    if (m_segControl)
        m_segControl->setSelectedSegmentIndex(m_selectedStyle);
    updateSelectedColor();
}

void CVColorPickerViewController::viewWillLayoutSubviews()
{
    layoutGrid();
    updateSelectedColor();
}

// Does nothing until the view is loaded, so setColorNames may be called before that.
void CVColorPickerViewController::layoutGrid()
{
    QWidget *root = isViewLoaded() ? view() : nullptr;
    if (!root || !m_grid)
        return;
    const QRectF bounds = root->rect(); // no safe-area insets on the desktop
    // Leaves 30 above and 76 below: in a root 350 high the grid runs from 30 to 274 and the style
    // control from 300 to 330.
    const QRectF grid(bounds.x() + 10, bounds.y() + 30, bounds.width() - 20, bounds.height() - 106);
    m_grid->setGeometry(grid.toRect());
    if (m_segControl)
        m_segControl->setGeometry(
            QRectF(bounds.left() + 15, bounds.bottom() - 50, bounds.width() - 30, 30).toRect());
    // Setting an unchanged geometry sends no resize event, so the swatches are laid out here as
    // well. setColorNames depends on this.
    layoutSwatches();
}

void CVColorPickerViewController::layoutSwatches()
{
    if (!m_grid)
        return;
    const QSizeF grid = m_grid->size();
    const int n = int(m_colors.size());
    // Rounds up: 20 colours make 5 rows, 21 make 6. An empty palette needs the test, as the
    // formula would give it one row.
    const int rows = n > 0 ? (n - 1) / 4 + 1 : 0;
    // The 40 is two margins and three gaps of 8: a grid 300 wide has cells of 65 at x 8, 81, 154
    // and 227.
    m_cellWidth = float(grid.width() - 40) * 0.25f;
    // With 5 rows in a height of 244, margins and gaps take 16 + 32 and each cell gets 196 / 5 =
    // 39.2.
    m_cellHeight = rows > 0 ? float(grid.height() - 16 - 8 * (rows - 1)) / float(rows) : 0.0f;
    m_swatchRects.clear();
    for (int i = 0; i < n; ++i) {
        const float x = 8 + float(i % 4) * (m_cellWidth + 8);
        const float y = 8 + float(i / 4) * (m_cellHeight + 8);
        m_swatchRects.append(QRectF(x, y, m_cellWidth, m_cellHeight));
    }
    // A button destroyed elsewhere leaves a null entry. With those gone the counts below are
    // right, and the naming loop can use its pointers untested.
    m_swatchButtons.removeAll(nullptr);
    // Extra buttons go from the end, so the others keep their places.
    while (m_swatchButtons.size() > n)
        delete m_swatchButtons.takeLast().data();
    while (m_swatchButtons.size() < n) {
        auto *button = new SwatchButton(m_grid);
        const int index = int(m_swatchButtons.size());
        // A click, and a screen reader's toggle (which sets the check without a click), pick.
        auto pick = [this, index] {
            // Looks the rect up at the time of the press, since a new layout moves it. Its centre
            // leads colorGridTapped back to this swatch, so buttons and taps share one path: the
            // second cell's centre, 113.5, over a step of 73 gives column 1.
            if (index < m_swatchRects.size())
                colorGridTapped(m_swatchRects.at(index).center());
        };
        connect(button, &QAbstractButton::clicked, this, pick);
        connect(button, &QAbstractButton::toggled, this, pick);
        button->show();
        m_swatchButtons.append(button);
    }
    const QStringList names = swatchNames();
    for (int i = 0; i < n; ++i) {
        auto *button = static_cast<QAbstractButton *>(m_swatchButtons.at(i).data());
        button->setGeometry(m_swatchRects.at(i).toRect());
        button->setAccessibleName(names.at(i));
        button->setToolTip(names.at(i));
    }
    updateSwatchChecks();
    m_grid->update();
}

// Names go by position in the palette; a missing or blank one is replaced by a description of the
// colour. The layout is run again because it hands the names to the buttons.
void CVColorPickerViewController::setColorNames(const QStringList &names)
{
    m_colorNames = names;
    layoutGrid();
}

QList<QWidget *> CVColorPickerViewController::swatchButtons() const
{
    QList<QWidget *> buttons;
    for (const QPointer<QWidget> &b : m_swatchButtons)
        if (b)
            buttons.append(b);
    return buttons;
}

QStringList CVColorPickerViewController::swatchNames() const
{
    QStringList names;
    for (qsizetype i = 0; i < m_colors.size(); ++i) {
        const QString given = i < m_colorNames.size() ? m_colorNames.at(i).trimmed() : QString();
        names.append(given.isEmpty() ? describedColor(m_colors.at(i)) : given);
    }
    // A screen reader must tell two swatches apart: names said twice are numbered in order.
    QHash<QString, int> seen;
    // Counted in full first, because the first of two equal names must already get a number. In
    // the 16 hue palette, 45 and 67.5 degrees both read Yellow and become Yellow 1 and Yellow 2,
    // while Orange occurs once and stays as it is.
    for (const QString &name : std::as_const(names))
        ++seen[name];
    QHash<QString, int> numbered;
    for (QString &name : names)
        if (seen.value(name) > 1)
            name = tr("%1 %2").arg(name).arg(++numbered[name]);
    return names;
}

QString CVColorPickerViewController::describedColor(const QColor &color)
{
    const QColor hsv = color.toHsv();
    const float s = hsv.hsvSaturationF();
    const float v = hsv.valueF();
    // Settled before saturation is looked at: (10, 0, 0) is fully saturated, but its value is
    // about 0.04, so it reads Black.
    if (v < 0.08f)
        return tr("Black");
    // Too little colour to name a hue, so value alone decides: the greys 1/3, 2/3 and 1 read Dark
    // grey, Grey and White.
    if (s < 0.12f) {
        if (v < 0.4f)
            return tr("Dark grey");
        if (v < 0.75f)
            return tr("Grey");
        return v < 0.97f ? tr("Light grey") : tr("White");
    }
    struct Hue
    {
        float below; // degrees
        const char *name;
    };
    // The bounds must rise, because the first one above the hue wins: 337.5 passes 335 and stops
    // at 345, Rose. Red stands at both ends as it lies on either side of 0, and 361 takes in all
    // that is left. QT_TR_NOOP only marks the names; tr translates them below.
    static constexpr Hue hues[] = {
        {15, QT_TR_NOOP("Red")},     {40, QT_TR_NOOP("Orange")},  {70, QT_TR_NOOP("Yellow")},
        {95, QT_TR_NOOP("Lime")},    {160, QT_TR_NOOP("Green")},  {190, QT_TR_NOOP("Cyan")},
        {210, QT_TR_NOOP("Sky blue")}, {250, QT_TR_NOOP("Blue")}, {280, QT_TR_NOOP("Violet")},
        {310, QT_TR_NOOP("Purple")}, {335, QT_TR_NOOP("Magenta")}, {345, QT_TR_NOOP("Rose")},
        {361, QT_TR_NOOP("Red")},
    };
    // QColor reports a hue of -1 for a colour that has none; that becomes 0.
    const float degrees = std::max(0.0f, hsv.hsvHueF()) * 360.0f;
    const char *hue = hues[0].name;
    for (const Hue &h : hues)
        if (degrees < h.below) {
            hue = h.name;
            break;
        }
    // Compares the untranslated name, so it holds in any language.
    const bool red = qstrcmp(hue, "Red") == 0;
    // (255, 200, 200) has saturation 0.22 and value 1, so it reads Pink; (128, 0, 0) has value 0.5
    // and goes on to Dark red.
    if (s < 0.5f && v > 0.75f)
        return red ? tr("Pink") : tr("Light %1").arg(tr(hue).toLower());
    if (v < 0.6f)
        return tr("Dark %1").arg(tr(hue).toLower());
    return tr(hue);
}

void CVColorPickerViewController::updateSwatchChecks()
{
    for (qsizetype i = 0; i < m_swatchButtons.size(); ++i)
        if (auto *button = static_cast<QAbstractButton *>(m_swatchButtons.at(i).data())) {
            // toggled counts as a pick, so without the blocker setChecked would run
            // colorGridTapped, report a change to the delegate and come back here.
            const QSignalBlocker quiet(button);
            button->setChecked(m_bordered.contains(int(i)));
        }
}

// Marks every swatch equal to the chosen colour: several if the palette repeats it, none if it is
// not there. QColor's comparison takes in the alpha, so a translucent version of a swatch does not
// match.
void CVColorPickerViewController::updateSelectedColor()
{
    m_bordered.clear();
    for (qsizetype i = 0; i < m_colors.size(); ++i)
        if (m_selectedColor.isValid() && m_colors.at(i) == m_selectedColor)
            m_bordered.append(int(i));
    updateSwatchChecks();
    if (m_grid)
        m_grid->update();
    updateStyleLabel();
}

void CVColorPickerViewController::updateStyleLabel()
{
    if (!m_styleLabel || !m_styleUnderline)
        return;
    auto paint = [](QWidget *w, const QColor &c) {
        // A child widget does not paint its Window colour by itself, so the palette change would
        // not show without this.
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, c);
        w->setPalette(p);
    };
    // The control's own index counts while there is a control. An index outside 0 to 3 leaves both
    // widgets as they were.
    const int segment = m_segControl ? m_segControl->selectedSegmentIndex() : m_selectedStyle;
    if (segment == 0 || segment == 1) {
        paint(m_styleLabel, m_selectedColor);
        paint(m_styleUnderline, Qt::black);
    } else if (segment == 2) {
        paint(m_styleLabel, m_selectedColor);
        paint(m_styleUnderline, Qt::transparent);
    } else if (segment == 3) {
        paint(m_styleLabel, Qt::transparent);
        paint(m_styleUnderline, m_selectedColor);
    }
}

// A cell also takes the gap to its left and above it: with cells 65 wide the step is 73, so x 78,
// in the gap before the second column, gives column 1. Clamping sends the outer margins and points
// outside the grid to the nearest edge cell.
void CVColorPickerViewController::colorGridTapped(QPointF point)
{
    const int n = int(m_colors.size());
    if (n > 0) {
        const int lastRow = (n - 1) / 4;
        int row = int(float(point.y()) / (m_cellHeight + 8.0f));
        int column = int(float(point.x()) / (m_cellWidth + 8.0f));
        row = std::clamp(row, 0, lastRow);
        column = std::clamp(column, 0, 3);
        const int index = row * 4 + column;
        // The last row may be short: with 18 colours, row 4 and column 3 make index 19. The choice
        // then stays, and the delegate is told the unchanged colour.
        if (index < n)
            m_selectedColor = m_colors.at(index);
    }
    // Done before the delegate is called, so it finds the marks already in step with the colour.
    updateSelectedColor();
    if (m_delegate)
        m_delegate->colorPickerViewControllerDidChangeColor(this, m_selectedColor);
}

void CVColorPickerViewController::changeFillStyle()
{
    if (m_segControl)
        m_selectedStyle = m_segControl->selectedSegmentIndex();
    if (m_delegate)
        m_delegate->colorPickerViewControllerDidChangeStyle(this, m_selectedStyle);
    updateStyleLabel();
}

void CVColorPickerViewController::buttonPressCancel()
{
    // Dropped before the base class tells the delegate, so the colour is already invalid during
    // that call.
    m_selectedColor = QColor();
    CVColorPickerBaseViewController::buttonPressCancel();
}

void CVColorPickerViewController::colorPickerViewControllerDidSelectColor(
    CVColorPickerBaseViewController *picker, const QColor &color)
{
    QColor chosen = color;
    // Only the alpha is replaced; the colour's other components stay.
    if (m_disallowOpacity && chosen.alphaF() != 1.0)
        chosen.setAlphaF(1.0);
    m_selectedColor = chosen;
    updateSelectedColor();
    // Popped only while that picker is on top, or another controller would be removed in its
    // place.
    if (NavigationController *nav = navigationController(); nav && nav->topViewController() == picker)
        nav->popViewController(true);
}

// Follows a change in the other picker while it stays open, so nothing is popped.
void CVColorPickerViewController::colorPickerViewControllerDidChangeColor(
    CVColorPickerBaseViewController *, const QColor &color)
{
    m_selectedColor = color;
    updateSelectedColor();
}

void CVColorPickerViewController::colorPickerViewControllerDidCancel(
    CVColorPickerBaseViewController *picker)
{
    if (NavigationController *nav = navigationController(); nav && nav->topViewController() == picker)
        nav->popViewController(true);
    // An invalid saved colour means there is nothing to go back to. It is cleared after use, so a
    // later cancel does not restore it again.
    if (m_savedColor.isValid()) {
        m_selectedColor = m_savedColor;
        updateSelectedColor();
        m_savedColor = QColor();
    }
}

// ---- favourites ----

CVColorPickerFavoritesManager *CVColorPickerFavoritesManager::instance()
{
    // Built on the first call, which is when the file is read.
    static CVColorPickerFavoritesManager manager(
        QDir(AppFolders::documentsFolder())
            .filePath(QStringLiteral("juxFavoriteColors.data")));
    return &manager;
}

CVColorPickerFavoritesManager::CVColorPickerFavoritesManager(const QString &path) : m_path(path)
{
    // Only a list of colours is accepted; a file with any other value reads as no favourites.
    const Result<QVariant> read =
        Archive::readFile(path, Archive::Types(Archive::Type::List) | Archive::Type::Color);
    if (!read || read->typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant &v : read->toList()) {
        const QColor c = v.value<QColor>();
        // The type is tested too, because QVariant also converts strings to QColor. Of equal
        // colours the first keeps its place.
        if (v.typeId() == QMetaType::QColor && c.isValid() && !m_favorites.contains(c))
            m_favorites.append(c);
    }
}

// An invalid or known colour changes nothing and writes nothing. A new one goes to the end, and
// the whole list is written out again.
void CVColorPickerFavoritesManager::addFavorite(const QColor &color)
{
    if (!color.isValid() || m_favorites.contains(color))
        return;
    m_favorites.append(color);
    QVariantList list;
    for (const QColor &c : std::as_const(m_favorites))
        list.append(c);
    // Creates missing parent folders, without which the file could not be created.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    Archive::writeFile(m_path, list);
}

namespace JuxColor {

double juxAlpha(const QColor &color) { return color.alphaF(); }

QColor juxColorWithAlpha(const QColor &color, double alpha)
{
    QColor out = color;
    // Keeps the alpha in the range QColor accepts: 1.5 becomes 1 and -0.2 becomes 0.
    out.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return out;
}

} // namespace JuxColor
