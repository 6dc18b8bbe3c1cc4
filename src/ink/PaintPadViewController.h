// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The drawing pad: the modal screen on which the user paints by hand onto one paint comment
// of a note, in one of two modes fixed at creation:
// - image painting: the comment's picture lies in the canvas, the result is one picture;
// - page painting: the user draws over a region of a document page and moves about the page
//   with a pinch; the result is a picture anchored to a rectangle of that page, merged with
//   what was painted before and trimmed to the painted pixels.
//
// The pad does not draw strokes itself: its `PaintEditViewController` holds the pen canvas.
// It chooses the canvas's tool, colour and width from the settings, shows the tool, colour and
// width buttons, forwards undo and redo, and turns the canvas picture into a paint record:
// {"uiImage": picture[, "pdf_rect": page rectangle (page units, y up), "pdf_page": page]}.
//
// Main thread only.

#include "ink/PDFPageViewCG.h"
#include "ink/PaintGLView.h"

#include <platform/ui/ViewController.h>
#include <platform/ui/ZoomingScrollView.h>
#include <widgets/CVColorPickerViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class Button;
class PinchGestureRecognizer;
class QTimer;
class QlBookNote;

// What page painting needs of the window's document reader; the note editor installs it.
struct PaintPadReader
{
    QString bookmd5;        // the document's identity
    int currentPage = 0;    // the reader's current page
    long pdfHandle = 0;     // the engine view the page renders from
    bool hasFocusPoint = false;
    QPointF focusPdfPoint;  // the reader's focus point, page units
};

class PaintPadViewController : public ViewController,
                               public QlUIPopoverControllerDelegate,
                               public CVColorPickerViewControllerDelegate,
                               public ZoomingScrollViewDelegate
{
    Q_OBJECT
public:
    explicit PaintPadViewController(QObject *parent = nullptr);
    ~PaintPadViewController() override;

    static void setReaderSource(std::function<PaintPadReader(QWidget *window)> source);

    PaintEditViewController *paintController() const { return m_paintController; }
    PaintGLView *canvas() const;
    QWidget *pane() const { return m_pane; }
    ZoomingScrollView *scrollView() const { return m_scrollView; }
    PDFPageViewCG *pdfView() const { return m_pdfView; }
    QVariantMap paintNote() const { return m_paintNote; }
    void setPaintNote(const QVariantMap &record) { m_paintNote = record; }
    QlBookNote *note() const { return m_note; }
    void setNote(QlBookNote *note) { m_note = note; }
    bool isPdfPaint() const { return m_isPdfPaint; }
    void setIsPdfPaint(bool on) { m_isPdfPaint = on; }
    double lineWidthScale() const;
    void setLineWidthScale(double scale);

    Button *penBtn() const { return m_penBtn; }
    Button *brushBtn() const { return m_brushBtn; }
    Button *straightBtn() const { return m_straightBtn; }
    Button *eraserBtn() const { return m_eraserBtn; }
    Button *undoBtn() const { return m_undoBtn; }
    Button *redoBtn() const { return m_redoBtn; }
    Button *stopPencilBtn() const { return m_stopPencilBtn; }
    QWidget *colorView() const { return m_colorView; }
    QWidget *buttonsView() const { return m_buttonsView; }
    struct ColorButton
    {
        Button *button;
        QColor color;
    };
    struct WidthButton
    {
        Button *button;
        float width;
    };
    const QList<ColorButton> &colorButtonList() const { return m_colorButtons; }
    const QList<WidthButton> &widthButtonList() const { return m_widthButtons; }
    const QList<QColor> &colorLst() const { return m_colorLst; }
    int paintMode() const { return m_paintMode; }
    QRectF pdfPaintRect() const { return m_pdfPaintRect; }
    bool padDirty() const { return m_dirty; }

    // The changed flag goes to *changed (set to true when the pad holds unsaved drawing).
    QVariantMap fetchPaintNote(bool *changed);
    bool isDirty() const;

    // Tools, colours, widths (a null sender: called by the pad itself, never stops early).
    void penMode(QObject *sender = nullptr);
    void brushMode(QObject *sender = nullptr);
    void straightMode(QObject *sender = nullptr);
    void eraserMode(QObject *sender = nullptr);
    void colorClick(Button *sender);
    void widthClick(Button *sender);
    void colorPick(QObject *sender = nullptr);
    // What the colour picker reports: a changed colour, and its finish.
    void pickerChangedColor(const QColor &c);
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void checkUndoRedo();
    void stopPencil();
    void updateTool();
    QImage widthSelImage() const;
    static QColor getOpaqueColor(const QColor &c);
    static QImage getWidthImage(double width, bool selected);
    static QImage getColorImage(const QColor &c, bool selected);

    // Stored settings, read strictly: a colour or palette of another type counts as absent,
    // and a palette of fewer than three colours is completed from the default table.
    static QColor storedColor();
    static double storedWidth();
    static QList<QColor> storedPalette();
    static QList<QColor> defaultPalette();

    // Page painting.
    void setMaxMinZoomScalesForCurrentBounds();
    void delayZoomInit();
    void zoomToRect(const QRectF &viewRect);
    void syncPaintRect();
    void switchDrawMode();
    void switchBrowseMode();
    void saveToPaintNote();
    void loadImageFromNote();
    // The pinch: two touch points in the pad's view coordinates.
    bool pinchShouldBegin(int touches);
    void pinchBegan(QPointF a, QPointF b);
    void pinchChanged(QPointF a, QPointF b);
    void pinchEnded();
    static QVariantMap combineImage(const QVariantMap &old, const QVariantMap &current);
    static QVariantMap trimImage(const QVariantMap &record);
    // Image painting: the picture cropped 10 rows below its lowest drawn pixel.
    static QImage cropBelowDrawing(const QImage &picture, bool *empty);
    // Image painting: the record's picture fitted into the canvas (width first, then height).
    static QRectF imageFitRect(const QSizeF &image, const QSizeF &canvas);

    // ZoomingScrollViewDelegate.
    QWidget *viewForZoomingInScrollView(ZoomingScrollView *scrollView) override;
    void scrollViewDidScroll(ZoomingScrollView *) override;
    void scrollViewDidZoom(ZoomingScrollView *) override;
    // The one popover the pad has open (colour picker, tool or width menu), or null.
    QlUIPopoverController *popover() const { return m_popover; }
    // QlUIPopoverControllerDelegate.
    bool popoverControllerShouldDismissPopover(QlUIPopoverController *) override { return true; }
    void popoverControllerDidDismissPopover(QlUIPopoverController *) override;
    // CVColorPickerViewControllerDelegate.
    void colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *,
                                                 const QColor &c) override;
    void colorPickerViewControllerDidSelectColor(CVColorPickerBaseViewController *,
                                                 const QColor &c) override;

signals:
    // The user asked to close the pad ("Close").
    void closeRequested();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void selectTool(Button *tool);
    void dismissPopover();
    void applyBrushColor(const QColor &c);
    QRectF pageToView(const QRectF &pageRect) const;

    PaintEditViewController *m_paintController = nullptr;
    QWidget *m_pane = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_frame = nullptr;
    ZoomingScrollView *m_scrollView = nullptr;
    PDFPageViewCG *m_pdfView = nullptr;
    QVariantMap m_paintNote;
    QlBookNote *m_note = nullptr;
    bool m_isPdfPaint = false;
    Button *m_penBtn = nullptr;
    Button *m_brushBtn = nullptr;
    Button *m_straightBtn = nullptr;
    Button *m_eraserBtn = nullptr;
    Button *m_undoBtn = nullptr;
    Button *m_redoBtn = nullptr;
    Button *m_stopPencilBtn = nullptr;
    Button *m_closeBtn = nullptr;
    Button *m_pickerBtn = nullptr;
    QWidget *m_colorView = nullptr;
    QWidget *m_buttonsView = nullptr;
    QList<ColorButton> m_colorButtons;
    QList<WidthButton> m_widthButtons;
    QList<QColor> m_colorLst;
    PinchGestureRecognizer *m_pinchG = nullptr;
    QPointF m_pinchCenterPoint;
    double m_pinchRadius = 0;
    double m_pinchStartZoom = 1;
    bool m_hasFocusPoint = false;
    QRectF m_pdfPaintRect;
    bool m_dirty = false;
    int m_paintMode = 0;
    QPointer<QlUIPopoverController> m_popover;
    QTimer *m_undoTimer = nullptr;
};
