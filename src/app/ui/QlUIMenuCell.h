// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlUIMenuController.h"

#include <widgets/QlUIPopoverController.h>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class Button;
class FlatSegmentedControl;
class QLabel;
class QSlider;
class QlSwitchControl;

// One row of the popup command menu, configured from its row dictionary by the menu
// controller and laid out by itself. Every per-kind control (switch, slider, segment caption,
// segmented control, colour and width buttons, title image) is removed and rebuilt on each
// configuration, so a reused cell never keeps a control of the row it showed before.
//
// The cell is a content view plus an accessory (check mark or disclosure indicator) drawn at
// its right edge. Inline controls report through the controller's performFromCell(), which
// drops the call for a disabled row. The colour table of colour rows is kept under
// "quillon_highlightcolortable_7" (an archived list of colours).
class QlUIMenuCell final : public QWidget, private QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    enum class Accessory { None, Checkmark, DisclosureIndicator };
    struct ColorEntry
    {
        Button *button;
        QColor color;
    };
    struct WidthEntry
    {
        Button *button;
        double width;
    };

    static constexpr int kAccessoryWidth = 34;

    explicit QlUIMenuCell(QWidget *parent = nullptr);
    ~QlUIMenuCell() override;

    // The stored colour table, or the default one when nothing readable is stored.
    static QList<QColor> storedColorTable();
    static QList<QColor> defaultColorTable();

    // Called by the controller; `height` is the row's height.
    void configure(QlUIMenuController *controller, const QVariantMap &row, int section, int row_,
                   int width, int height);

    QlUIMenuController *controller() const { return m_controller; }
    int section() const { return m_section; }
    int row() const { return m_row; }
    QWidget *contentView() const { return m_content; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *imageView() const { return m_image; }
    QlSwitchControl *switchCtrl() const { return m_switch; }
    // A row that is shown but does nothing when pressed.
    bool rowDisabled() const { return m_disabled; }
    QLabel *segmentLabel() const { return m_segmentLabel; }
    QLabel *titleImage() const { return m_titleImage; }
    FlatSegmentedControl *segControl() const { return m_segControl; }
    QWidget *focusBackView() const { return m_focusBack; }
    // The row the arrow keys of the field it serves have come to: lit as under the pointer,
    // until unmarked.
    void setMarked(bool on);
    bool marked() const { return m_marked; }
    QWidget *pickerContainer() const { return m_pickerContainer; }
    QSlider *slider() const { return m_slider; }
    double segWidth() const { return m_segWidth; }
    QList<QColor> colorLst() const { return m_colorLst; }
    QList<ColorEntry> colorButtonList() const { return m_colorButtons; }
    QList<WidthEntry> widthButtonList() const { return m_widthButtons; }
    Button *pickerButton() const { return m_pickerButton; }
    QColor pickerColor() const { return m_pickerColor; }
    QlUIPopoverController *popover() const { return m_popover; }
    Accessory accessory() const { return m_accessory; }
    // The slider's position in its row's range.
    double sliderValue() const;

    // Inline-control actions.
    void colorClick(Button *button);
    void widthClick(Button *button);
    void colorPick();
    void sliderChange();
    // The colour picker's reports.
    void pickerDidChangeColor(const QColor &color);
    void pickerDidFinish(const QColor &color);

    void layoutCell();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void popoverControllerDidDismissPopover(QlUIPopoverController *) override;
    void buildColorButtons(const QVariantMap &row);
    void buildWidthButtons(const QVariantMap &row);
    void clearKindControls();
    void storeColorTable() const;
    void applyTitleShrink(const QString &title, bool bold);
    QFont titleFont(bool bold, bool small) const;

    QPointer<QlUIMenuController> m_controller;
    int m_section = -1;
    int m_row = -1;
    bool m_marked = false;
    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_image = nullptr;
    bool m_hasIcon = false;
    bool m_colorRow = false;
    bool m_widthRow = false;
    bool m_disabled = false;
    bool m_pressed = false;
    Accessory m_accessory = Accessory::None;
    QlSwitchControl *m_switch = nullptr;
    QLabel *m_segmentLabel = nullptr;
    QLabel *m_titleImage = nullptr;
    FlatSegmentedControl *m_segControl = nullptr;
    QWidget *m_focusBack = nullptr;
    QWidget *m_pickerContainer = nullptr;
    QSlider *m_slider = nullptr;
    double m_sliderMin = 0;
    double m_sliderMax = 1;
    double m_segWidth = 0;
    QList<QColor> m_colorLst;
    QList<ColorEntry> m_colorButtons;
    QList<WidthEntry> m_widthButtons;
    Button *m_pickerButton = nullptr;
    QPointer<QlUIPopoverController> m_popover;
    QPointer<ViewController> m_picker;
    QColor m_pickerColor;
};
