// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ink/InkHost.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The stroke view over one document page or note-card image: a transparent widget that shows
// the strokes of the page's notes, loose strokes, the finished draw actions of the drawing in
// progress and the stroke being drawn. Frames are requested on the main thread as value
// records, rendered into an image on the rendering worker (or at once), and handed to the
// widget on the main thread; at most three are in flight and stale requests are dropped. In
// paint mode the finished strokes are kept in an image so a pen movement only draws the stroke
// in progress over it. A zoomed-in page gets a chain view over its visible part, drawn at a
// higher density and presented together with the page's own frame.
class CCMetalView : public QWidget
{
    Q_OBJECT
public:
    using Handler = std::function<void(CCMetalView *)>;

    CCMetalView(const QRectF &mediaRect, int angle, QWidget *parent = nullptr);
    ~CCMetalView() override;

    QRectF mediaRect() const { return m_mediaRect; }
    QRectF pageRect() const { return m_mediaRect; }
    void setMediaRect(const QRectF &rect) { m_mediaRect = rect; }
    int pageAngle() const { return m_angle; }

    QString pageID() const { return m_pageID; }
    void setPageID(const QString &id);
    QVector<InkNote> bookNotes() const { return m_notes; }
    void setBookNotes(const QVector<InkNote> &notes);
    QVariantList strokes() const { return m_strokes; }
    void setStrokes(const QVariantList &strokes);
    QVariantList actions() const { return m_actions; }
    void setActions(const QVariantList &actions);
    QVariantMap tapObject() const { return m_tapObject; }
    void setTapObject(const QVariantMap &stroke);
    bool paintMode() const { return m_paintMode; }
    void setPaintMode(bool on);
    bool adjustColorOnDark() const { return m_adjustColorOnDark; }
    void setAdjustColorOnDark(bool on);
    bool noFlipY() const { return m_noFlipY; }
    void setNoFlipY(bool on) { m_noFlipY = on; }
    bool autoResizePageRect() const { return m_autoResizePageRect; }
    void setAutoResizePageRect(bool on) { m_autoResizePageRect = on; }
    bool autoResizePageHeight() const { return m_autoResizePageHeight; }
    void setAutoResizePageHeight(bool on) { m_autoResizePageHeight = on; }
    bool isChain() const { return m_isChain; }
    bool discard() const { return m_discard; }
    void setDiscard(bool on) { m_discard = on; }
    CCMetalView *chainMetalView() const { return m_chain; }

    // The blurred page behind cloze-masked strokes and the page rectangle it covers.
    void setGaussian(const QImage &image, const QRectF &rect);
    QRectF gaussianRect() const { return m_gaussian.isNull() ? QRectF() : m_gaussianRect; }
    // Blurs the page image (radius 10, extent kept) on a worker and sets it with its rectangle.
    void loadGaussianTexture(const QImage &pageImage);
    static QImage gaussianBlur(const QImage &image, int radius);

    // Page space to the view's points, and the view's drawable size in pixels.
    QTransform pageMatrix() const;
    QSize surfaceSize() const;
    // A fraction (at most 1) of the device pixels the view draws at; the frame is scaled up.
    double surfaceScale() const { return m_surfaceScale; }
    void setSurfaceScale(double scale) { m_surfaceScale = scale > 0 && scale < 1 ? scale : 1; }
    double pageZoom() const { return m_pageZoom; }
    void calcZoom();

    // A full redraw (no deltaActions) or the given actions drawn over what is there; the handler
    // runs on the rendering thread once per request, also when the request is dropped.
    void redraw(bool async = true, const std::optional<QVariantList> &deltaActions = std::nullopt,
                const Handler &handler = {});
    // The stroke in progress over the finished strokes (paint mode only).
    void drawTempAction(const QVariantMap &action, bool async, bool needDelay);
    void updateChainMetalView();

    // The frame on screen (for tests and screenshots) and how many frames were drawn.
    QImage presentedFrame() const;
    quint64 framesDrawn() const;
    // The worker frames render on.
    static class AsyncTaskManager *renderWorker();
    // Resolution factor of a chain view for a scroll-view scale: halves below 0.7 per step.
    static double chainFactor(double scale);
    // Whether a page showing `visible` of `bounds` (width plus height) needs a chain view.
    static bool needsChain(const QRectF &visible, const QSizeF &bounds);

    struct ViewState;
    struct Frame;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    CCMetalView(const QRectF &mediaRect, int angle, QWidget *parent, bool chain);
    std::shared_ptr<Frame> newFrame(bool temporary);
    void schedule(bool async, std::function<void()> body);
    void present(const QImage &image);
    void checkDuplicate();
    QWidget *outermostScrollView() const;
    QRectF visibleRect() const;
    void scheduleDelayedRedraw();

    QRectF m_mediaRect;
    int m_angle = 0;
    QString m_pageID;
    QVector<InkNote> m_notes;
    QVariantList m_strokes;
    QVariantList m_actions;
    QVariantMap m_tapObject;
    bool m_paintMode = false;
    bool m_adjustColorOnDark = false;
    bool m_noFlipY = false;
    bool m_autoResizePageRect = false;
    bool m_autoResizePageHeight = false;
    bool m_isChain = false;
    bool m_discard = false;
    bool m_hasChain = false;
    double m_density = 1; // chain views draw 1/factor times denser
    double m_pageZoom = 1;
    double m_surfaceScale = 1;
    QImage m_gaussian;
    QRectF m_gaussianRect;
    QPointer<CCMetalView> m_chain;
    std::shared_ptr<ViewState> m_state;
    QTimer *m_redrawTimer = nullptr;
};
