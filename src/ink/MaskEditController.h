// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The question mask editor: the user covers regions of a note's question image with masks,
// axis-aligned rectangles or free polygons ("lasso" masks), for an image-occlusion question.
// The question sheet of the note editor embeds its view, gives it the image (`setImage`) and
// the masks stored earlier (`setMasks`), reads `masks` back on save and paints the masks into
// the saved question image (`drawMasks`).
//
// Mask record: {"selLst": [{"rect": QRectF[, "path": [QPointF…]]}]} in points of the image
// (origin top-left, y down). Records are never changed in place: a move or resize replaces the
// record at its index, and `focusMask` then names the new one. Order is stacking order.
//
// Main thread only, except the blur of a new image, which runs on the general task manager.

#include "ink/InkOverlays.h"

#include <platform/ui/ViewController.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QImage>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class Button;
class GestureRecognizer;
class QPainter;
class SelectionPanGesture;
class TapGestureRecognizer;
class MaskEditController;

// Shows the masks above the image; the editor draws into it.
class MaskSelView : public QWidget
{
    Q_OBJECT
public:
    explicit MaskSelView(MaskEditController *delegate, QWidget *parent = nullptr);
    void setDelegate(MaskEditController *delegate) { m_delegate = delegate; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<MaskEditController> m_delegate;
};

class MaskEditController : public ViewController, public ZoomingScrollViewDelegate
{
    Q_OBJECT
public:
    explicit MaskEditController(QObject *parent = nullptr);
    ~MaskEditController() override;

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QVariantList masks() const { return m_masks; }
    void setMasks(const QVariantList &masks);
    qint64 maskMode() const { return m_maskMode; }
    void setMaskMode(qint64 mode);
    // The selected mask (one of `masks` while the array is not replaced), or an empty map.
    QVariantMap focusMask() const { return m_focusMask; }
    bool hasFocusMask() const { return m_hasFocus; }
    QImage blurImage() const { return m_blurImage; }
    void setBlurImage(const QImage &image);
    LassoView *lassoView() const { return m_lassoView; }

    ZoomingScrollView *maskScrollView() const { return m_scrollView; }
    QWidget *imageView() const { return m_imageView; }
    MaskSelView *selView() const { return m_selView; }
    Button *rectMaskBtn() const { return m_rectMaskBtn; }
    Button *lassoMaskBtn() const { return m_lassoMaskBtn; }
    Button *deleteMaskBtn() const { return m_deleteMaskBtn; }
    SelectionPanGesture *panG() const { return m_panG; }
    SelectionPanGesture *panRegionG() const { return m_panRegionG; }
    SelectionPanGesture *panHighlightG() const { return m_panHighlightG; }
    SelectionPanGesture *panScissorG() const { return m_panScissorG; }
    TapGestureRecognizer *tapG() const { return m_tapG; }

    // Button actions.
    void rectMask();
    void lassoMask();
    void deleteFocusMask();

    // The gesture steps, by state and location: `p` in selection-view (image) coordinates,
    // `inLasso` in the lasso overlay's (the editor view's) coordinates. The recognisers call
    // them; tests drive them directly.
    enum class Phase { Began, Changed, Ended, Cancelled };
    void panPress(Phase phase, QPointF p);
    void panRegion(Phase phase, QPointF p);
    void drawRect(Phase phase, QPointF inLasso);
    void drawLasso(Phase phase, QPointF inLasso);
    void tap(QPointF p, QPointF inLasso);
    void endLasso();
    void cancelLasso();

    // The mask under a point of the image, or an empty map.
    QVariantMap getFocusMask(QPointF p) const;
    int indexOfFocusMask() const;
    // Whether a point lies on a resize handle of the focused rectangle mask.
    bool onHandle(QPointF p) const;
    // Whether the recogniser may begin at `p` (image coordinates).
    bool shouldBegin(GestureRecognizer *g, QPointF p) const;

    // Paints the masks into `painter` over `bounds` (the image's size in points): the mask
    // regions show the blurred image (the theme's page colour while there is none), then the
    // outlines; editing adds the thick outline and handles of the focused rectangle mask.
    void drawMasksInContext(QPainter *painter, const QImage &blurImage, bool editing) const;
    static void drawMasks(QPainter *painter, const QVariantList &masks, const QSizeF &bounds,
                          const QImage &blurImage, bool editing, const QVariantMap &focusMask = {});
    // A blurred copy for the masks: a quality-1 JPEG copy box-blurred three times (29 × 29).
    static QImage blurredImage(const QImage &image);
    // The question image with every mask region blurred and outlined in dark grey.
    static QImage renderQuestionImage(const QImage &image, const QVariantList &masks);

    // The image point under a point of the editor's view, and back.
    QPointF selPointFromView(QPointF viewPoint) const;
    QPointF viewPointFromSel(QPointF selPoint) const;

    // ZoomingScrollViewDelegate.
    QWidget *viewForZoomingInScrollView(ZoomingScrollView *scrollView) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override { layoutViews(); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutViews();
    void refreshMaskMode();
    void updateButtons();
    void redraw();
    void setFocus(const QVariantMap &mask);
    void clearFocus();
    void makeLassoView();
    QPointF gestureSelPoint(GestureRecognizer *g) const;
    QPointF gestureLassoPoint(GestureRecognizer *g) const;
    void startBlur(const QImage &image);

    QImage m_image;
    QVariantList m_masks;
    qint64 m_maskMode = 0;
    QVariantMap m_focusMask;
    bool m_hasFocus = false;
    QImage m_blurImage;
    QPointF m_panStartPoint;
    QPointF m_dragStart;
    QPointF m_dragEnd;

    ZoomingScrollView *m_scrollView = nullptr;
    QWidget *m_imageView = nullptr;
    MaskSelView *m_selView = nullptr;
    QWidget *m_toolBar = nullptr;
    Button *m_rectMaskBtn = nullptr;
    Button *m_lassoMaskBtn = nullptr;
    Button *m_deleteMaskBtn = nullptr;
    SelectionPanGesture *m_panG = nullptr;
    SelectionPanGesture *m_panRegionG = nullptr;
    SelectionPanGesture *m_panHighlightG = nullptr;
    SelectionPanGesture *m_panScissorG = nullptr;
    TapGestureRecognizer *m_tapG = nullptr;
    QPointer<LassoView> m_lassoView;
    int m_blurGeneration = 0;
};
