// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/Button.h>

#include <QColor>
#include <QImage>
#include <QRectF>

class QVariantAnimation;

// The circular play button of a note row with recorded media: a play symbol, a ring that grows
// clockwise from the top with playback progress, and a spinning loading picture while the
// media loads (the ring is hidden meanwhile). Main thread only.
class AudioButton : public Button
{
    Q_OBJECT
public:
    explicit AudioButton(QWidget *parent = nullptr);
    ~AudioButton() override;

    double progress() const { return m_progress; }
    void setProgress(double progress);
    void setColour(double r, double g, double b, double a);
    QColor ringColour() const { return m_ring; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // The play and pause symbols in a tint, the button's two faces while idle and playing.
    static QImage playImage(const QColor &tint);
    static QImage pauseImage(const QColor &tint);
    // Shows the pause symbol (playing) or the play symbol, in the theme's tint.
    void showPlaying(bool playing);

    void startSpin();
    void stopSpin();
    bool isSpinning() const;
    // The spinner's current turn in degrees (0..360).
    double spinAngle() const { return m_spinAngle; }

    QRectF outerCircleRect() const { return m_outer; }
    QRectF innerCircleRect() const { return m_inner; }
    // The ring and circle geometry for the current size (what painting uses).
    void computeCircles();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ring;
    double m_progress = 0;
    QRectF m_outer;
    QRectF m_inner;
    QImage m_image;
    QVariantAnimation *m_spin = nullptr;
    double m_spinAngle = 0;
};
