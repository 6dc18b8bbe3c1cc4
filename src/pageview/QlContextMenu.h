// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pen palette: the small floating panel of a drawing toolbar. It edits one drawing tool
// controller (colour from a stored six-colour table or a colour picker, six line widths per
// tool, pen kind, eraser kind, auto-deselect), stores its own choices in the user defaults and
// posts "RefreshStraightMode", "AnnotationLineSettingChanged", "ClonePen", "DeletePen" (object:
// the controller's notification object), "ApplePencilDirty" and "highlightModeChanged"
// (object: the palette). It draws nothing on pages. Main thread only.
//
// The document pane and the note editor make it through QlContextMenu::create() with their
// controller: 234 x 108, or 144 high for a pen or highlighter brush (panelHeight()).

#include <widgets/CVColorPickerViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <functional>

class Button;
class FlatSegmentedControl;
class QTimer;

// The drawing tool controller the palette edits; the reader's and the note editor's implement
// it. Setting colour, width or eraser width stores them and posts
// "AnnotationLineSettingChanged" (the controller's business).
class PenToolController
{
public:
    virtual ~PenToolController() = default;
    // "penMode", "brushMode" (highlighter brush) or "eraserMode".
    virtual QString drawMode() const = 0;
    virtual QColor lineColor() const = 0;
    virtual void setLineColor(const QColor &colour) = 0;
    virtual double lineWidth() const = 0;
    virtual void setLineWidth(double width) = 0;
    virtual double eraserWidth() const = 0;
    virtual void setEraserWidth(double width) = 0;
    virtual bool autoDeselectEraser() const = 0;
    virtual void setAutoDeselectEraser(bool on) = 0;
    // Re-applies the eraser kind from quillon_patialeraser.
    virtual void eraserMode() = 0;
    // The number of stored pens (brush: highlighter brushes) of the controller's owner.
    virtual int penCount(bool brush) const = 0;
    // The object the palette posts its notifications with (the pen lists' owners observe it).
    virtual QObject *notificationObject() = 0;
};

// A plain container that also passes presses to listed views outside its bounds.
class QlMenuContainerView final : public QWidget
{
    Q_OBJECT
public:
    explicit QlMenuContainerView(QWidget *parent = nullptr);
    ~QlMenuContainerView() override;
    QList<QWidget *> outerViews() const;
    void setOuterViews(const QList<QWidget *> &views);
    // The ordinary hit test first, then each outer view in order with the point converted.
    QWidget *hitTest(const QPoint &point) const;

private:
    QList<QPointer<QWidget>> m_outerViews;
};

class QlContextMenu final : public QWidget, public CVColorPickerViewControllerDelegate,
                            public QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    // What the palette asks of its window's panes; each answers "not in pencil mode" and no
    // host view until the document pane registers them.
    struct Hosts
    {
        std::function<bool(const QWidget *)> applePencilMode;
        std::function<void(const QWidget *, bool)> setApplePencilMode;
        // The study board's view, which hosts the colour picker popover.
        std::function<QWidget *(const QWidget *)> studyBoardView;
        // The drawing tool controller of a view's window (the reader's); null until the drawing
        // tools register it: no palette opens then.
        std::function<PenToolController *(const QWidget *)> controller;
    };
    static Hosts &hosts();

    // The palette of a controller, built, in the panel layout: the document pane's and the
    // note editor's maker. The close button's action is the caller's.
    static QlContextMenu *create(PenToolController *controller, QWidget *parent);
    static int panelHeight(const QString &drawMode);

    explicit QlContextMenu(const QRect &frame, QWidget *parent = nullptr);
    ~QlContextMenu() override;

    bool toolBarMode() const { return m_toolBarMode; }
    void setToolBarMode(bool on) { m_toolBarMode = on; }
    // Builds the palette for the controller, or only replaces the controller once built.
    void startOption(PenToolController *controller);
    PenToolController *highlightController() const { return m_controller; }
    void refreshHVButton();

    static QColor getOpaqueColor(const QColor &colour);
    static QColor getPreAlphaColorAlpha(const QColor &colour, float alpha);
    static float getAlpha(const QColor &colour) { return float(colour.alphaF()); }
    static QImage getColorImageSelected(const QColor &colour, bool selected);
    static QImage getWidthImageSelected(float diameter, bool selected);
    // The colour table of a tool kind: six colours, the stored ones completed from the
    // default table; strictly colours, anything else counts as absent.
    static QList<QColor> colorTable(bool brush);
    static QList<QColor> defaultColorTable();
    static QList<double> widthsForMode(const QString &drawMode);

    // Controls, for the panes and for inspection.
    QlMenuContainerView *subContainer() const { return m_subContainer; }
    // {"button": Button*, "color": QColor} / {"button", "width": float}.
    QVariantList colorButtonList() const { return m_colorButtonList; }
    QVariantList widthButtonList() const { return m_widthButtonList; }
    QList<QColor> colorLst() const { return m_colorLst; }
    QlUIPopoverController *popover() const { return m_popover; }
    Button *closeButton() const { return m_closeButton; }
    Button *penLineButton() const { return m_penLineButton; }
    Button *ballLineButton() const { return m_ballLineButton; }
    Button *hLineButton() const { return m_hLineButton; }
    Button *vLineButton() const { return m_vLineButton; }
    Button *cloneButton() const { return m_cloneButton; }
    Button *deleteButton() const { return m_deleteButton; }
    Button *autoDeselectButton() const { return m_autoDeselectButton; }
    Button *applePencilButton() const { return m_applePencilButton; }
    Button *colorPickerButton() const { return m_colorPickerButton; }
    FlatSegmentedControl *eraserModeSeg() const { return m_eraserModeSeg; }

    // Button actions.
    void colorClick(Button *sender);
    void widthClick(Button *sender);
    void colorPick();
    void ballLine();
    void penLine();
    void hLine();
    void eraserModeChg();
    void autoDeselect();
    void clonePen();
    void deletePen();
    void stopApplePencil();
    void checkApplePencilTimer();

    // The colour picker's reports.
    void colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *picker,
                                                 const QColor &colour) override;
    void colorPickerViewControllerDidSelectColor(CVColorPickerBaseViewController *picker,
                                                 const QColor &colour) override;
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool brush() const;
    bool eraser() const;
    void post(const QString &name, QObject *object);
    Button *makeTitleButton(const QString &title, const QRectF &frame);
    void storeColorTable();

    bool m_toolBarMode = false;
    PenToolController *m_controller = nullptr;
    QlMenuContainerView *m_subContainer = nullptr;
    QVariantList m_colorButtonList;
    QVariantList m_widthButtonList;
    QPointer<QlUIPopoverController> m_popover;
    QPointer<CVColorPickerViewController> m_picker;
    QList<QColor> m_colorLst;
    Button *m_closeButton = nullptr;
    Button *m_penLineButton = nullptr;
    Button *m_ballLineButton = nullptr;
    Button *m_hLineButton = nullptr;
    Button *m_vLineButton = nullptr;
    Button *m_cloneButton = nullptr;
    Button *m_deleteButton = nullptr;
    Button *m_autoDeselectButton = nullptr;
    Button *m_applePencilButton = nullptr;
    Button *m_colorPickerButton = nullptr;
    FlatSegmentedControl *m_eraserModeSeg = nullptr;
    QTimer *m_pencilTimer = nullptr;
};
