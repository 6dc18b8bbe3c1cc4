// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class FlipView;
class QVariantAnimation;
struct FlipHalf;

// Turns the pages of a flip view. Progress runs from 0 (flat) to 10 (turned over); it shows as
// a rotation of one half of the current page about the fold line, with perspective, fading
// shadows on the turning half and a back face that shows the neighbouring page. A flip is
// either timed (`startAnimation`) or driven step by step (`setTransformValue` per movement,
// `endStateWithSpeed` when the drag ends). At the end the view's page ring is reordered.
// Main thread only.
class AnimationDelegate : public QObject
{
    Q_OBJECT
public:
    // Sequence: 0 timed and repeating, 1 timed, 2 stepped with scaled input. Direction 1
    // forward, 2 backward.
    AnimationDelegate(int sequenceType, int direction, QObject *parent = nullptr);
    ~AnimationDelegate() override;

    FlipView *transformView() const { return m_view; }
    void setTransformView(FlipView *view) { m_view = view; }
    // Told +1 after a completed forward flip and -1 after a backward one.
    std::function<void(int)> animationDidFinish;

    // Refused while a flip runs; 0 keeps the current direction.
    bool startAnimation(int direction = 0);
    void setTransformValue(float input, bool delegating);
    void endStateWithSpeed(float speed);
    void resetTransformValues();
    virtual void animationCallback();

    float value() const { return m_value; }
    int currentDirection() const { return m_direction; }
    int animationState() const { return m_state; }
    float currentDuration() const { return m_currentDuration; }
    bool isFlipInProgress() const { return m_inProgress; }

    float nextDuration = 0.6f;
    int sequenceType = 0;
    bool animationLock = false;
    bool shadow = true;
    bool repeat = false;
    bool lockReset = false;
    float repeatDelay = 0.2f;
    int sensitivity = 40;
    int gravity = 2;
    int perspectiveDepth = 500;

private:
    FlipHalf *turningHalf() const;
    double fullAngle() const;
    void removeAnimations();
    void animateAngle(FlipHalf *half, double from, double to, double seconds, bool report);
    void animateShadow(FlipHalf *half, int sublayer, double from, double to, double delay,
                       double seconds);
    void animationDidStop(bool finished);

    QPointer<FlipView> m_view;
    int m_direction = 1;
    float m_value = 0;
    float m_oldOpacity = 0;
    float m_currentDuration = 0;
    int m_state = 0;
    bool m_inProgress = false; // back-face content saved
    QImage m_transitionImageBackup;
    QList<QPointer<QVariantAnimation>> m_running;
    QObject *m_repeatContext = nullptr;
};
