// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIMenuCell.h"

#include "QlMenuCommands.h"
#include "QlSwitchControl.h"
#include "QlUIMenuController.h"
#include "ShellUiLook.h"

#include <app/AppDelegate.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatLook.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlWidgetHost.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColorDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Turns one row map into a menu row and reports what the user does with it. configure() refills
// the cell: it drops the former row's controls, builds those the map asks for, lays them out and
// then fits the title. Switches and segmented controls send the row's own object and selector
// through QlMenuCommands; colours, widths and slider values go to the controller's
// performFromCell(), and a press on the row goes to its didSelectRow(). A colour row also keeps
// its swatches in the user defaults, where the popover picker's edits are saved.
const QString kColorTableKey = QStringLiteral("quillon_highlightcolortable_7");
// QSlider holds integers only, so a row's real range is mapped onto 0 to 1000; configure() maps in
// and sliderValue() maps back.
constexpr int kSliderSteps = 1000;

UserDefaults *defaults()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        return app->defaults();
    return UserDefaults::standardUserDefaults();
}

// A row is a menu item to assistive technology, named by its title; pressing it runs the row.
class MenuCellAccessible final : public QAccessibleWidget
{
public:
    explicit MenuCellAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::MenuItem)
    {
        addControllingSignal(QStringLiteral("destroyed()"));
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        auto *cell = qobject_cast<QlUIMenuCell *>(widget());
        if (cell && cell->rowDisabled())
            s.disabled = true;
        // A row drawn with its check mark is read out as checked.
        if (cell && cell->accessory() == QlUIMenuCell::Accessory::Checkmark) {
            s.checkable = true;
            s.checked = true;
        }
        return s;
    }
    QStringList actionNames() const override
    {
        auto *cell = qobject_cast<QlUIMenuCell *>(widget());
        return cell && !cell->rowDisabled() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString &action) override
    {
        // The disabled state is tested again here because an action can be requested without its
        // name having been listed. The call is the same one a mouse release makes.
        auto *cell = qobject_cast<QlUIMenuCell *>(widget());
        if (action == pressAction() && cell && !cell->rowDisabled() && cell->controller())
            cell->controller()->didSelectRow(cell->section(), cell->row());
    }
};

QAccessibleInterface *menuCellAccessible(const QString &key, QObject *object)
{
    // Qt asks the factories by class name; nullptr leaves any other object to the remaining
    // factories.
    if (key == QLatin1String("QlUIMenuCell") && object && object->isWidgetType())
        return new MenuCellAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

bool flag(const QVariantMap &row, const char *key)
{
    return row.value(QLatin1String(key)).toBool();
}

double number(const QVariantMap &row, const char *key)
{
    return row.value(QLatin1String(key)).toDouble();
}

QImage imageOf(const QVariant &value)
{
    // The value may be an image or a string. A string is tried as a ButtonLooks name, then as a
    // ShellUiLook name, then as a file path; anything else gives a null image, which callers treat
    // as no image.
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() == QMetaType::QString) {
        const QString name = value.toString();
        QImage image = ButtonLooks::imageNamed(name);
        if (image.isNull())
            image = ShellUiLook::imageNamed(name);
        if (image.isNull())
            image = QImage(name);
        return image;
    }
    return {};
}

double colorDistance(const QColor &a, const QColor &b)
{
    // Straight-line distance in RGB with channels from 0 to 1. Alpha is left out, so two colours
    // that differ only in opacity are at distance 0.
    const double dr = a.redF() - b.redF(), dg = a.greenF() - b.greenF(),
                 db = a.blueF() - b.blueF();
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// The HSB colour picker shown from a colour row: the platform's colour dialog embedded in a
// popover, reporting every change and, on Done, the finish.
class HsbColorPicker final : public ViewController
{
public:
    HsbColorPicker(const QColor &source, QlUIMenuCell *cell, QObject *parent)
        : ViewController(parent)
        , m_source(source)
        , m_cell(cell)
    {
        setPreferredContentSize({320, 480});
    }

protected:
    void loadView() override
    {
        auto *root = new QWidget;
        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(6, 6, 6, 6);
        // Without a valid starting colour the dialog opens on black, and Done then reports black
        // even if nothing was touched.
        auto *dialog = new QColorDialog(m_source.isValid() ? m_source : QColor(Qt::black), root);
        // A QDialog is a window even when it has a parent; the plain widget flag lets the layout
        // embed it.
        dialog->setWindowFlags(Qt::Widget);
        // The platform's native dialog cannot be embedded, so Qt's own is used, and its buttons
        // give way to the Done button below.
        dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog |
                           QColorDialog::ShowAlphaChannel);
        layout->addWidget(dialog, 1);
        auto *done = new QPushButton(QObject::tr("Done"), root);
        layout->addWidget(done, 0, Qt::AlignRight);
        // The lambdas hold a guarded pointer and test it, because the cell may be gone when the
        // dialog reports. With root as context, the connections end with the view.
        QPointer<QlUIMenuCell> cell = m_cell;
        QObject::connect(dialog, &QColorDialog::currentColorChanged, root,
                         [cell](const QColor &c) {
                             if (cell)
                                 cell->pickerDidChangeColor(c);
                         });
        QObject::connect(done, &QPushButton::clicked, root, [cell, dialog] {
            if (cell)
                cell->pickerDidFinish(dialog->currentColor());
        });
        setView(root);
    }

private:
    QColor m_source;
    QPointer<QlUIMenuCell> m_cell;
};

} // namespace

QlUIMenuCell::QlUIMenuCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MenuCellIdentifier"));
    // The static initialiser runs once, with the first cell, so the factory is in place before a
    // cell is asked for its accessible interface.
    static const bool accessible = [] {
        QAccessible::installFactory(menuCellAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_Hover);
    m_content = new QWidget(this);
    m_image = new QLabel(m_content);
    m_image->setScaledContents(false);
    m_image->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(m_content);
    m_title->setWordWrap(true);
    // With the labels letting the mouse through, a press lands on m_content, which ignores it as a
    // plain QWidget does, and so it reaches the cell's own handlers.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QlUIMenuCell::~QlUIMenuCell()
{
    // The popover uses the cell as its delegate and is anchored to its button, so it must not stay
    // up after the cell.
    if (m_popover)
        m_popover->dismissPopoverAnimated(false);
}

QList<QColor> QlUIMenuCell::defaultColorTable()
{
    // QColor ignores the alpha bits of a plain RGB number, so these are all opaque.
    return {QColor(Qt::black),     QColor(0xFDD02F), QColor(0x53D769), QColor(0x127EFC),
            QColor(0xFD2F43),      QColor(0x752984), QColor(0x9B9B9B), QColor(0xFDFE96),
            QColor(0x00FF00),      QColor(0x6482FF), QColor(0xFF8296)};
}

QList<QColor> QlUIMenuCell::storedColorTable()
{
    // One entry that is not a colour rejects the whole stored list, as do missing or undecodable
    // data, and the defaults are used. A stored list that is merely empty is returned as it is and
    // leaves only the picker button.
    const QByteArray bytes = defaults()->dataForKey(kColorTableKey);
    if (!bytes.isEmpty()) {
        Result<QVariant> value = Archive::decodeAs(bytes, Archive::Type::List);
        if (value) {
            QList<QColor> colors;
            for (const QVariant &v : value->toList()) {
                if (v.typeId() != QMetaType::QColor)
                    return defaultColorTable();
                colors << v.value<QColor>();
            }
            return colors;
        }
    }
    return defaultColorTable();
}

void QlUIMenuCell::storeColorTable() const
{
    // Written in swatch order as a list of QColor values, the only element type storedColorTable()
    // accepts.
    QVariantList list;
    for (const QColor &c : m_colorLst)
        list << QVariant::fromValue(c);
    defaults()->setObjectForKey(Archive::encode(list), kColorTableKey);
}

QFont QlUIMenuCell::titleFont(bool bold, bool small) const
{
    const int base = m_controller ? m_controller->fontSize() : 0;
    // A controller size of 0 means the built-in sizes: 16, or 14 when small. With a size of 18 the
    // results are 18 and 16, and bold adds 2 to either. The floor of 1 below is needed because
    // setPixelSize() rejects zero and negative sizes.
    double size = base == 0 ? (small ? 14 : 16) : (small ? base - 2 : base);
    if (bold)
        size += 2;
    QFont f = font();
    f.setPixelSize(qMax(1, int(std::lround(size))));
    f.setBold(bold);
    return f;
}

void QlUIMenuCell::clearKindControls()
{
    // Each pointer is cleared after its delete because layoutCell() and sliderValue() read it to
    // tell whether the control exists. The deletes are immediate, so refilling a cell must not
    // happen from inside a signal of one of these controls.
    delete m_switch;
    m_switch = nullptr;
    delete m_slider;
    m_slider = nullptr;
    delete m_segmentLabel;
    m_segmentLabel = nullptr;
    delete m_segControl;
    m_segControl = nullptr;
    delete m_titleImage;
    m_titleImage = nullptr;
}

// Fills the cell for one row, and is written to be called again on a used cell. Keys absent from
// the map read as false, 0 or empty. The order matters at the end: the controls and the accessory
// decide the layout, and the layout decides the title's height, against which the font is fitted.
void QlUIMenuCell::configure(QlUIMenuController *controller, const QVariantMap &row, int section,
                             int rowIndex, int width, int height)
{
    // Identity and title colour.
    m_controller = controller;
    m_section = section;
    m_row = rowIndex;
    // A reused cell must not carry over the pressed or marked look of its former row.
    m_pressed = false;
    m_marked = false;
    const QColor text = ShellUiLook::color(QlTheme::Role::Text);

    // Row kind.
    m_colorRow = flag(row, "colorpicker");
    m_widthRow = flag(row, "widthpicker");
    m_disabled = flag(row, "disabled");
    m_title->setVisible(!m_colorRow);
    m_image->setVisible(!m_colorRow);

    // Title font and text.
    const bool bold = flag(row, "bold");
    const QString title = row.value(QStringLiteral("title")).toString();
    m_title->setFont(titleFont(bold, false));
    m_title->setText(title);
    setAccessibleName(title);

    // Button containers.
    delete m_pickerContainer;
    m_pickerContainer = nullptr;
    m_pickerButton = nullptr;
    m_colorButtons.clear();
    m_widthButtons.clear();
    if (m_colorRow || m_widthRow) {
        m_pickerContainer = new QWidget(m_content);
        // A child added to a parent that is already visible stays hidden until it is shown; the
        // same holds for the controls made further down.
        m_pickerContainer->show();
    }
    if (m_colorRow)
        buildColorButtons(row);
    else
        m_colorLst.clear();
    if (m_widthRow)
        buildWidthButtons(row);

    // Dimming and icon.
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, m_disabled ? QColor(Qt::lightGray) : text);
    m_title->setPalette(pal);
    const QImage icon = imageOf(row.value(QStringLiteral("image")));
    m_hasIcon = !icon.isNull();
    if (m_hasIcon) {
        const QImage tinted =
            FlatLook::shape(icon, m_disabled ? QColor(Qt::lightGray) : text);
        QPixmap pixmap = QPixmap::fromImage(tinted);
        const QSizeF logical = tinted.deviceIndependentSize();
        // The limit is tested in logical units but the scaling is done in device pixels. An icon
        // of 60 by 40 at ratio 2 has 120 by 80 pixels and is fitted into 60 by 60, giving 60 by 40
        // pixels.
        if (logical.width() > 30 || logical.height() > 30) {
            pixmap = pixmap.scaled(QSize(30, 30) * pixmap.devicePixelRatio(), Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
        }
        m_image->setPixmap(pixmap);
    } else {
        m_image->clear();
    }

    // Controls left from earlier use.
    clearKindControls();
    m_accessory = Accessory::None;

    // Title image.
    const QVariant titleImage = row.value(QStringLiteral("titleImage"));
    // Only an actual image is taken here, not a name as for "image". It is given the title's
    // rectangle and, being created later, lies above the title.
    if (titleImage.typeId() == QMetaType::QImage) {
        m_titleImage = new QLabel(m_content);
        m_titleImage->setScaledContents(true);
        m_titleImage->setPixmap(QPixmap::fromImage(titleImage.value<QImage>()));
        m_titleImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_titleImage->show();
    }

    m_segWidth = number(row, "segwidth");

    // Exactly one kind.
    const QVariantList segments = row.value(QStringLiteral("segments")).toList();
    const bool hasSegments = row.contains(QStringLiteral("segments"));
    const int segmentIndex = row.value(QStringLiteral("segmentIndex")).toInt();
    const QVariant object = row.value(QStringLiteral("object"));
    const QVariant selector = row.value(QStringLiteral("selector"));
    // The first match wins: segments, then switch, slider, checked and checkmark. The key
    // "checked" therefore has two uses: beside "switch" it is the switch's state, and on a row
    // with none of the earlier kinds it draws the check mark.
    if (hasSegments && flag(row, "control")) {
        QVariantList items;
        for (const QVariant &s : segments) {
            const QVariantMap seg = s.toMap();
            const QImage image = imageOf(seg.value(QStringLiteral("image")));
            // A segment with both an image and a title shows the image.
            if (!image.isNull())
                items << QVariant::fromValue(image);
            else if (seg.contains(QStringLiteral("title")))
                items << seg.value(QStringLiteral("title")).toString();
        }
        m_segControl = new FlatSegmentedControl(items, true, m_content);
        m_segControl->setEnabled(!m_disabled);
        // A screen reader lands on the control, not the row: give it the row's words.
        m_segControl->setAccessibleName(title);
        // The index is set before the signal is connected, so filling the row cannot run its
        // action.
        m_segControl->setSelectedSegmentIndex(segmentIndex);
        FlatSegmentedControl *control = m_segControl;
        // The target and selector are copied into the lambda. The raw control pointer stays valid
        // there, since the connection ends when the control is destroyed.
        connect(m_segControl, &FlatSegmentedControl::valueChanged, this,
                [object, selector, control](int) {
                    QlMenuCommands::send(object, selector, QVariant::fromValue<QObject *>(control));
                });
        m_segControl->show();
    } else if (hasSegments) {
        m_segmentLabel = new QLabel(m_content);
        m_segmentLabel->setWordWrap(true);
        m_segmentLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        // An index outside the list leaves the label empty instead of reading past the end.
        if (segmentIndex >= 0 && segmentIndex < segments.size()) {
            m_segmentLabel->setText(
                segments.at(segmentIndex).toMap().value(QStringLiteral("title")).toString());
            m_segmentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            QFont f = font();
            f.setPixelSize(12);
            m_segmentLabel->setFont(f);
            QPalette p = m_segmentLabel->palette();
            p.setColor(QPalette::WindowText,
                       m_disabled ? ShellUiLook::color(QlTheme::Role::Disable) : text);
            m_segmentLabel->setPalette(p);
        }
        m_segmentLabel->show();
        // A disabled row shows no arrow, and layoutCell() then gives the arrow's strip back to the
        // content.
        m_accessory = m_disabled ? Accessory::None : Accessory::DisclosureIndicator;
    } else if (flag(row, "switch")) {
        m_switch = new QlSwitchControl(m_content);
        m_switch->resize(50, 30);
        m_switch->setChecked(flag(row, "checked"));
        m_switch->setAccessibleName(title);
        m_switch->setEnabled(!m_disabled);
        QlSwitchControl *sw = m_switch;
        connect(m_switch, &QAbstractButton::clicked, this, [object, selector, sw] {
            QlMenuCommands::send(object, selector, QVariant::fromValue<QObject *>(sw));
        });
        m_switch->show();
    } else if (flag(row, "slider")) {
        const double value = float(number(row, "value"));
        m_title->setText(QStringLiteral("%1: %2").arg(title).arg(value, 0, 'f', 1));
        m_sliderMin = float(number(row, "minvalue"));
        m_sliderMax = float(number(row, "maxvalue"));
        m_slider = new QSlider(Qt::Horizontal, m_content);
        m_slider->resize(150, 30);
        m_slider->setRange(0, kSliderSteps);
        m_slider->setAccessibleName(title);
        // An empty or reversed range puts the knob at 0 and avoids a division by zero. With a
        // range of 1 to 5, the value 2 becomes (2 - 1) / 4 * 1000 = 250. The connection follows
        // setValue(), so the initial position is not reported as a change.
        const double span = m_sliderMax - m_sliderMin;
        m_slider->setValue(span > 0 ? int(std::lround((value - m_sliderMin) / span * kSliderSteps))
                                    : 0);
        connect(m_slider, &QSlider::valueChanged, this, [this] { sliderChange(); });
        m_slider->show();
    } else if (flag(row, "checked")) {
        m_accessory = Accessory::Checkmark;
    } else if (flag(row, "checkmark")) {
        m_accessory = Accessory::DisclosureIndicator;
    }

    // Hover view.
    delete m_focusBack;
    // Made afresh for each fill, hidden, so no highlight from the former row remains. It goes to
    // the bottom of the stack so that its fill lies behind the title and the controls.
    m_focusBack = new QWidget(m_content);
    m_focusBack->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_focusBack->setAutoFillBackground(true);
    m_focusBack->hide();
    m_focusBack->lower();

    // Frame and layout.
    setGeometry(0, 0, width, height);
    // setGeometry() leads to a layout only through a resize, and the new row may need other
    // positions at the same size, so the layout is also run directly.
    layoutCell();

    // Title shrink.
    applyTitleShrink(m_title->text(), bold);
    update();
}

void QlUIMenuCell::applyTitleShrink(const QString &title, bool bold)
{
    // Needs the title's final rectangle, so it runs after layoutCell(). The font goes down one
    // step at most, not until the text fits. In a row 44 high the title has 34: a text needing 30
    // is shrunk (30 + 4 reaches 34), one needing 29 is not.
    const QSizeF need = QlUIMenuController::heightFromString(title, m_title->font(),
                                                             m_title->width() - 2);
    if (need.height() + 4 >= m_title->height())
        m_title->setFont(titleFont(bold, true));
}

void QlUIMenuCell::buildColorButtons(const QVariantMap &row)
{
    m_colorLst = storedColorTable();
    m_pickerColor = row.value(QStringLiteral("color")).value<QColor>();
    for (const QColor &c : std::as_const(m_colorLst)) {
        auto *b = new Button(m_pickerContainer);
        b->resize(36, 36);
        // The tolerance of 0.01 lets a single channel be off by two steps of 255 (0.0078) but not
        // by three (0.0118). Several swatches can match and be selected together.
        b->setSelected(m_pickerColor.isValid() && colorDistance(c, m_pickerColor) < 0.01);
        // Only the picture uses the opaque form. The entry keeps the stored colour, alpha
        // included, and a click sends that one.
        const QColor opaque = QlUIMenuController::getOpaqueColor(c);
        b->setImage(QlUIMenuController::getColorImage(opaque, false), Button::State::Normal);
        const QImage selected = QlUIMenuController::getColorImage(opaque, true);
        b->setImage(selected, Button::State::Selected);
        b->setImage(selected, Button::State::Highlighted);
        connect(b, &QAbstractButton::pressed, this, [this, b] { colorClick(b); });
        ButtonLooks::setHoverEffect(b);
        m_colorButtons.append({b, c});
        b->show();
    }
    m_pickerButton = new Button(m_pickerContainer);
    m_pickerButton->resize(36, 36);
    ButtonLooks::setSimpleImage(m_pickerButton, ShellUiLook::imageNamed(QStringLiteral("colordropper50")),
                                36.0 / 50.0);
    connect(m_pickerButton, &QAbstractButton::clicked, this, [this] { colorPick(); });
    m_pickerButton->show();
}

void QlUIMenuCell::buildWidthButtons(const QVariantMap &row)
{
    const float minW = float(number(row, "minwidth"));
    const float maxW = float(number(row, "maxwidth"));
    const float current = float(number(row, "width"));
    // Six evenly spaced widths: from 1 to 11 the step is 2, giving 1, 3, 5, 7, 9 and 11. The last
    // is maxW itself, so rounding cannot miss it.
    const float d = (maxW - minW) / 5;
    const float widths[6] = {minW, minW + d, minW + 2 * d, minW + 3 * d, minW + 4 * d, maxW};
    // Keeps the drawn size within 32. For a maximum of 63, m is 64, so 63 is drawn at 32 and 31 at
    // 16. A maximum below 32 still uses m = 33, so thin ranges are not blown up.
    const float m = qMax(maxW, 32.0f) + 1;
    for (float w : widths) {
        auto *b = new Button(m_pickerContainer);
        b->resize(36, 36);
        // A current width that is not one of the six steps leaves all the buttons unselected.
        b->setSelected(std::fabs(w - current) < 0.001f);
        const float p = (w + 1) * 32 / m;
        b->setImage(QlUIMenuController::getWidthImage(p, false), Button::State::Normal);
        const QImage selected = QlUIMenuController::getWidthImage(p, true);
        b->setImage(selected, Button::State::Selected);
        b->setImage(selected, Button::State::Highlighted);
        connect(b, &QAbstractButton::pressed, this, [this, b] { widthClick(b); });
        ButtonLooks::setHoverEffect(b);
        m_widthButtons.append({b, double(w)});
        b->show();
    }
}

void QlUIMenuCell::layoutCell()
{
    const int accessory = m_accessory == Accessory::None ? 0 : kAccessoryWidth;
    // The accessory is painted by the cell itself, and children cover what their parent paints, so
    // the content stops short of that strip.
    m_content->setGeometry(0, 0, qMax(0, width() - accessory), height());
    const double W = m_content->width();
    const double H = m_content->height();
    QRectF L;
    if (m_hasIcon) {
        // setX() moves only the left edge and so changes the width; the width has to be set after
        // it.
        L.setX(50);
        L.setWidth(W - 60);
        m_image->setGeometry(10, int((H - 30) / 2), 30, 30);
    } else {
        L.setX(20);
        L.setWidth(W - 30);
    }
    // 2.–3.
    if (m_switch) {
        // At W = 300 the title then ends at 240, exactly where the switch begins. With a slider it
        // ends at 190 in the same way.
        L.setWidth(L.width() - 50);
        m_switch->setGeometry(int(W - 60), int((H - 30) / 2), 50, 30);
    }
    if (m_slider) {
        L.setWidth(L.width() - 100);
        m_slider->setGeometry(int(W - 110), int((H - 30) / 2), 100, 30);
    }
    L.moveTop(5);
    L.setHeight(H - 10);
    // With segments the title gets a fixed width, 80 if the row names none, and the segments take
    // the rest. At W = 300 without an icon, the title spans 20 to 100, the label starts at 120 and
    // the segmented control at 110; both end at 290.
    const double s = m_segWidth == 0 ? 80 : m_segWidth;
    if (m_segmentLabel) {
        L.setWidth(s);
        const double x = L.x() + s + 20;
        m_segmentLabel->setGeometry(QRectF(x, 5, W - 10 - x, H - 10).toRect());
    }
    if (m_segControl) {
        L.setWidth(s);
        const double x = L.x() + s + 10;
        m_segControl->setGeometry(QRectF(x, (H - 30) / 2, W - 10 - x, 30).toRect());
    }
    m_title->setGeometry(L.toRect());
    if (m_titleImage)
        m_titleImage->setGeometry(L.toRect());
    if (m_focusBack)
        m_focusBack->setGeometry(m_content->rect());
    if (m_pickerContainer)
        m_pickerContainer->setGeometry(m_content->rect());
    // Colour buttons then the picker button flow and wrap.
    double x = L.x(), y = L.y();
    // Places a button, then wraps once the next one would start beyond W - 50. At W = 280 the
    // starts are 20, 56, 92, 128, 164 and 200; the next, 236, exceeds 230, so a new line begins 40
    // lower. The height given to configure() must leave room for these lines, as nothing here
    // enlarges the row.
    auto flow = [&](Button *b) {
        b->move(int(x), int(y));
        x += 36;
        if (x > W - 50) {
            x = L.x();
            y += 40;
        }
    };
    for (const ColorEntry &e : std::as_const(m_colorButtons))
        flow(e.button);
    if (m_pickerButton)
        flow(m_pickerButton);
    // Width buttons in one line.
    for (int j = 0; j < m_widthButtons.size(); ++j)
        m_widthButtons.at(j).button->move(int(L.x() + 36 * j), int(L.y()));
}

double QlUIMenuCell::sliderValue() const
{
    if (!m_slider)
        return 0;
    // The reverse of the mapping in configure(): position 250 in a range of 1 to 5 gives 1 + 4 *
    // 250 / 1000 = 2.
    return m_sliderMin + (m_sliderMax - m_sliderMin) * m_slider->value() / kSliderSteps;
}

void QlUIMenuCell::colorClick(Button *button)
{
    QColor chosen;
    for (const ColorEntry &e : std::as_const(m_colorButtons)) {
        // The buttons act as a radio group: the same pass selects the pressed one, clears the
        // others and finds its colour.
        e.button->setSelected(e.button == button);
        if (e.button == button)
            chosen = e.color;
    }
    if (!chosen.isValid())
        return;
    // Remembered so that a picker opened later starts from this colour.
    m_pickerColor = chosen;
    if (m_controller)
        m_controller->performFromCell(this, QVariant::fromValue(chosen));
}

void QlUIMenuCell::widthClick(Button *button)
{
    // A width of 0 is a real choice, so -1 stands for no button found.
    double chosen = -1;
    for (const WidthEntry &e : std::as_const(m_widthButtons)) {
        e.button->setSelected(e.button == button);
        if (e.button == button)
            chosen = e.width;
    }
    if (chosen >= 0 && m_controller)
        m_controller->performFromCell(this, QVariant(chosen));
}

void QlUIMenuCell::sliderChange()
{
    const float value = float(sliderValue());
    const QString text = m_title->text();
    // configure() wrote the title as "name: value"; the part before the colon is kept and the
    // number renewed, so "Size: 2.0" becomes "Size: 2.5".
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString head = colon < 0 ? text : text.left(colon);
    m_title->setText(QStringLiteral("%1: %2").arg(head).arg(double(value), 0, 'f', 1));
    if (m_controller)
        m_controller->performFromCell(this, QVariant(value));
}

void QlUIMenuCell::colorPick()
{
    if (m_popover) {
        m_popover->dismissPopoverAnimated(false);
        m_popover->deleteLater();
        m_popover = nullptr;
    }
    auto *picker = new HsbColorPicker(m_pickerColor, this, this);
    m_picker = picker;
    m_popover = QlUIPopoverController::initWithContentViewController(picker, this);
    m_popover->configureFlatPopoverWithBackgroundColor(Qt::white, 9);
    // As delegate the cell hears of a dismissal it did not start itself and can let go of the
    // popover then.
    m_popover->setDelegate(this);
    m_popover->setPreferDialogPresent(!QlWidgetHost::shared()->isTabletIdiom());
    m_popover->setPopoverPreferContentSize({320, 480});
    // Shown over the study board of the cell's window when there is one, else over the window.
    QWidget *host = window();
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        if (QlStudyBoard *board = app->zizidozevuController(window()))
            if (QWidget *v = board->view(); v && v->isVisible())
                host = v;
    }
    if (!m_pickerButton || !host)
        return;
    // The rectangle is computed for this host, so the same host must be passed to the presenting
    // call.
    const QRect anchor = QlUIPopoverController::anchorRect(m_pickerButton, host);
    m_popover->presentPopoverFromRect(anchor, host, PopoverArrow::Up | PopoverArrow::Down, true);
}

// Runs on every colour change in the open dialog. A selected swatch takes on the new colour in its
// pictures, its entry and the table, and the colour is sent to the controller; if several are
// selected, each is changed and sends it.
void QlUIMenuCell::pickerDidChangeColor(const QColor &r)
{
    bool any = false;
    for (int i = 0; i < m_colorButtons.size(); ++i) {
        ColorEntry &e = m_colorButtons[i];
        if (!e.button->isSelected())
            continue;
        any = true;
        m_pickerColor = r;
        e.button->setImage(QlUIMenuController::getColorImage(r, false), Button::State::Normal);
        const QImage selected = QlUIMenuController::getColorImage(r, true);
        e.button->setImage(selected, Button::State::Selected);
        e.button->setImage(selected, Button::State::Highlighted);
        // m_colorLst and m_colorButtons run in parallel, built from the same table, so one index
        // serves both.
        if (i < m_colorLst.size())
            m_colorLst[i] = r;
        e.color = r;
        if (m_controller)
            m_controller->performFromCell(this, QVariant::fromValue(r));
    }
    // The current colour matched no swatch: it is sent on, but the table keeps its colours.
    if (!any) {
        m_pickerColor = r;
        if (m_controller)
            m_controller->performFromCell(this, QVariant::fromValue(r));
    }
    // Saved at each change, so the edited swatch is kept even if the popover is closed without
    // Done.
    storeColorTable();
}

void QlUIMenuCell::pickerDidFinish(const QColor &color)
{
    // The final colour goes through the same path once more, so Done sends it even when the dialog
    // reported no change.
    pickerDidChangeColor(color);
    if (m_popover) {
        m_popover->dismissPopoverAnimated(false);
        // The call comes from a button inside the popover's content, so the deletion waits until
        // control is back in the event loop.
        m_popover->deleteLater();
        m_popover = nullptr;
    }
}

void QlUIMenuCell::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    // A notice from a popover that has already been replaced is ignored, which keeps the current
    // one alive.
    if (popover == m_popover) {
        m_popover->deleteLater();
        m_popover = nullptr;
    }
}

void QlUIMenuCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_pressed && !m_disabled) {
        // Fills the whole cell, accessory strip included; m_content has no background of its own,
        // so the fill shows through it.
        p.fillRect(rect(), FlatLook::mix(ShellUiLook::color(QlTheme::Role::BookPage),
                                              ShellUiLook::color(QlTheme::Role::Text), 0.9));
    }
    if (m_accessory == Accessory::None)
        return;
    const QColor tint = m_accessory == Accessory::Checkmark
                            ? ShellUiLook::color(QlTheme::Role::Tint)
                            : ShellUiLook::withAlpha(ShellUiLook::color(QlTheme::Role::Text), 0.35);
    p.setPen(QPen(tint, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cx = width() - kAccessoryWidth / 2.0 - 2, cy = height() / 2.0;
    if (m_accessory == Accessory::Checkmark) {
        p.drawPolyline(QPolygonF(
            {QPointF(cx - 6, cy), QPointF(cx - 2, cy + 5), QPointF(cx + 7, cy - 6)}));
    } else {
        p.drawPolyline(
            QPolygonF({QPointF(cx - 2, cy - 6), QPointF(cx + 4, cy), QPointF(cx - 2, cy + 6)}));
    }
}

void QlUIMenuCell::resizeEvent(QResizeEvent *)
{
    layoutCell();
}

void QlUIMenuCell::enterEvent(QEnterEvent *)
{
    if (!m_focusBack)
        return;
    QPalette p = m_focusBack->palette();
    // configure() gives the new highlight widget no colour, so it is set on entry, from the theme
    // as it is then.
    p.setColor(QPalette::Window,
               ShellUiLook::withAlpha(ShellUiLook::color(QlTheme::Role::DarkBookHeader), 0.05));
    m_focusBack->setPalette(p);
    m_focusBack->show();
}

void QlUIMenuCell::leaveEvent(QEvent *)
{
    // A row marked from the keyboard keeps its highlight when the pointer moves away.
    if (m_focusBack && !m_marked)
        m_focusBack->hide();
}

void QlUIMenuCell::setMarked(bool on)
{
    m_marked = on;
    if (!m_focusBack)
        return;
    // Deeper than the pointer's light, so that the marked row stands out under a pointer
    // resting on another.
    QPalette p = m_focusBack->palette();
    p.setColor(QPalette::Window,
               ShellUiLook::withAlpha(ShellUiLook::color(QlTheme::Role::DarkBookHeader),
                                      on ? 0.15 : 0.05));
    m_focusBack->setPalette(p);
    // Unmarking a row that the pointer still rests on returns it to the light hover tint instead
    // of hiding the highlight.
    m_focusBack->setVisible(on || underMouse());
    // A screen reader follows the row the keys have come to.
    if (on) {
        QAccessibleEvent event(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void QlUIMenuCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    update();
}

void QlUIMenuCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // Reset before the row's action runs, so the pressed look ends whatever the action does.
    m_pressed = false;
    update();
    // Releasing outside the row cancels the press.
    if (rect().contains(event->position().toPoint()) && m_controller) {
        QPointer<QlUIMenuController> controller = m_controller;
        // Keep this call last: a row's action may close the menu or refill the cell, so no member
        // should be used after it.
        controller->didSelectRow(m_section, m_row);
    }
}
