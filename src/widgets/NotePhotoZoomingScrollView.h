// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/ZoomingScrollView.h>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <limits>

class NotePhoto;
class NotePhotoBrowser;
#include <QLabel>
class TapGestureRecognizer;

// Shows a picture scaled to its own rectangle (the zoom view of a page).
class NotePhotoTapDetectingImageView : public QWidget
{
    Q_OBJECT
public:
    explicit NotePhotoTapDetectingImageView(QWidget *parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// A ring that fills clockwise with the load's progress (0..1).
class NotePhotoProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit NotePhotoProgressView(QWidget *parent = nullptr);
    double progress() const { return m_progress; }
    void setProgress(double progress);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
};

// One page of the photo browser: fits its item's picture to the page (small pictures keep
// their size), zooms by pinch, Ctrl+wheel or double tap, shows a progress ring while loading
// and the failure picture when loading failed (nothing when the item says `emptyImage`),
// and toggles the browser's controls 0.2 s after a single tap unless a double tap follows.
class NotePhotoZoomingScrollView : public ZoomingScrollView, private ZoomingScrollViewDelegate
{
    Q_OBJECT
public:
    static constexpr quint64 kNoIndex = std::numeric_limits<quint64>::max();

    explicit NotePhotoZoomingScrollView(NotePhotoBrowser *browser, QWidget *parent = nullptr);
    ~NotePhotoZoomingScrollView() override;

    NotePhoto *photo() const { return m_photo; }
    void setPhoto(NotePhoto *photo);
    quint64 index() const { return m_index; }
    void setIndex(quint64 index) { m_index = index; }

    void displayImage();
    void displayImageFailure();
    void hideImageFailure();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void prepareForReuse();
    bool displayingVideo() const;
    void setImageHidden(bool hidden);
    void setMaxMinZoomScalesForCurrentBounds();
    double initialZoomScaleWithMinScale() const;

    QWidget *captionView() const { return m_captionView; }
    void setCaptionView(QWidget *v) { m_captionView = v; }
    QWidget *selectedButton() const { return m_selectedButton; }
    void setSelectedButton(QWidget *v) { m_selectedButton = v; }
    QWidget *playButton() const { return m_playButton; }
    void setPlayButton(QWidget *v) { m_playButton = v; }

    // Points in the picture's (unzoomed) coordinates.
    void handleSingleTap(QPointF point);
    void handleDoubleTap(QPointF point);

    NotePhotoTapDetectingImageView *photoImageView() const { return m_imageView; }
    NotePhotoProgressView *loadingIndicator() const { return m_loading; }
    QWidget *loadingError() const { return m_error; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *viewForZoomingInScrollView(ZoomingScrollView *) override;
    void scrollViewDidZoom(ZoomingScrollView *) override;
    void scrollViewWillBeginZooming(ZoomingScrollView *, QWidget *) override;
    void scrollViewWillBeginDragging(ZoomingScrollView *) override;
    void scrollViewDidEndDraggingWillDecelerate(ZoomingScrollView *, bool) override;
    void layoutPage();
    QPointF toPicturePoint(QPointF pagePoint) const;

    QPointer<NotePhotoBrowser> m_browser;
    NotePhotoTapDetectingImageView *m_imageView = nullptr;
    NotePhotoProgressView *m_loading = nullptr;
    QLabel *m_error = nullptr;
    QPointer<NotePhoto> m_photo;
    quint64 m_index = kNoIndex;
    QPointer<QWidget> m_captionView;
    QPointer<QWidget> m_selectedButton;
    QPointer<QWidget> m_playButton;
};

// The caption bar laid over the bottom of a page: the item's caption, centred, white, wrapped.
class NotePhotoCaptionView : public QWidget
{
    Q_OBJECT
public:
    explicit NotePhotoCaptionView(NotePhoto *photo, QWidget *parent = nullptr);
    NotePhoto *photo() const { return m_photo; }
    QLabel *label() const { return m_label; }
    QSize sizeThatFits(QSize size) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupCaption();
    QPointer<NotePhoto> m_photo;
    QLabel *m_label = nullptr;
};
