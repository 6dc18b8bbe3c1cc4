// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnimationDelegate.h"

#include "FlipView.h"

#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

// Maps a progress value to the angle and shadows of one half of the view's current frame, and
// animates from one value to the next. A timed flip is a single step to 10, while a drag makes
// many steps and then lets endStateWithSpeed() choose the end. An angle animation started with
// report set leads through animationDidStop() and animationCallback() to resetTransformValues(),
// which reorders the pages and clears the state. m_value and m_oldOpacity hold the goal of the
// last step, where the next one begins.
AnimationDelegate::AnimationDelegate(int sequence, int direction, QObject *parent)
    : QObject(parent)
    , sequenceType(sequence)
    , m_direction(direction)
{
    repeat = sequence == 0;
    // Context object of the repeat timer: deleting it cancels a repeat that has not fired yet.
    m_repeatContext = new QObject(this);
}

AnimationDelegate::~AnimationDelegate()
{
    removeAnimations();
}

FlipHalf *AnimationDelegate::turningHalf() const
{
    if (!m_view || m_view->imageStackArray().isEmpty())
        return nullptr;
    // The last frame of the stack is the current page; forward flips turn its first half, backward
    // ones its second.
    AnimationFrame *current = m_view->imageStackArray().last();
    return m_direction == 1 ? current->first() : current->second();
}

// The angle at progress 10: half a turn, its sign set by direction and animation type. Other types
// give 0, so nothing rotates.
double AnimationDelegate::fullAngle() const
{
    if (!m_view)
        return 0;
    const bool forward = m_direction == 1;
    switch (m_view->animationType()) {
    case 0:
        return forward ? -M_PI : M_PI;
    case 1:
        return forward ? M_PI : -M_PI;
    default:
        return 0;
    }
}

void AnimationDelegate::removeAnimations()
{
    for (const QPointer<QVariantAnimation> &a : m_running)
        if (a) {
            // Disconnected before the stop, so that no finished handler can change m_running
            // during this loop or report a cancelled flip as done.
            a->disconnect(this);
            a->stop();
            a->deleteLater();
        }
    m_running.clear();
}

void AnimationDelegate::animateAngle(FlipHalf *half, double from, double to, double seconds,
                                     bool report)
{
    auto *a = new QVariantAnimation(this);
    a->setStartValue(from);
    a->setEndValue(to);
    // At least 1 ms, since a very short time would be cut to 0; 0.6 s gives 600.
    a->setDuration(std::max(1, int(seconds * 1000)));
    QPointer<FlipView> view = m_view;
    connect(a, &QVariantAnimation::valueChanged, this, [half, view](const QVariant &v) {
        if (!view)
            return;
        half->angle = v.toDouble();
        view->update();
    });
    connect(a, &QVariantAnimation::finished, this, [this, a, report] {
        // Taken off the list before reporting, because the report can reach removeAnimations()
        // through the reset.
        m_running.removeAll(a);
        a->deleteLater();
        if (report)
            animationDidStop(true);
    });
    m_running.append(a);
    half->angle = from;
    a->start();
}

void AnimationDelegate::animateShadow(FlipHalf *half, int sublayer, double from, double to,
                                      double delay, double seconds)
{
    auto *a = new QVariantAnimation(this);
    const double total = std::max(0.001, delay + seconds);
    a->setDuration(std::max(1, int(total * 1000)));
    a->setStartValue(from);
    // The delay is a key frame that holds the start value: with delay 0.3 and 0.3 seconds of
    // fading, the key sits at 0.5 of a 600 ms animation.
    if (delay > 0)
        a->setKeyValueAt(delay / total, from);
    a->setEndValue(to);
    double &target = sublayer == FlipHalf::FrontShadow ? half->frontShadow : half->backShadow;
    QPointer<FlipView> view = m_view;
    connect(a, &QVariantAnimation::valueChanged, this, [&target, view](const QVariant &v) {
        if (!view)
            return;
        target = v.toDouble();
        view->update();
    });
    connect(a, &QVariantAnimation::finished, this, [this, a] {
        m_running.removeAll(a);
        a->deleteLater();
    });
    m_running.append(a);
    target = from;
    a->start();
}

bool AnimationDelegate::startAnimation(int direction)
{
    if (m_state != 0)
        return false;
    delete m_repeatContext; // a pending repeat
    m_repeatContext = new QObject(this);
    if (direction != 0 && direction != 1 && direction != 2)
        return false;
    if (direction != 0)
        m_direction = direction;
    // Only the sign carries the direction on: m_value is 0 between flips, so 10 reads as forward
    // and -10 as backward, and both are clamped to progress 10.
    setTransformValue(m_direction == 1 ? 10.0f : -10.0f, true);
    return true;
}

void AnimationDelegate::setTransformValue(float v, bool delegating)
{
    m_currentDuration = nextDuration;
    if (!m_view || m_view->imageStackArray().size() < 2)
        return;
    // A copy taken before rearrangeLayers() below: next and first follow the old order, while
    // turningHalf() reads the view's order afterwards.
    const QList<AnimationFrame *> stack = m_view->imageStackArray();
    AnimationFrame *next = stack.at(stack.size() - 2);
    AnimationFrame *first = stack.first();
    const bool flippable = m_view->animationType() == 0 || m_view->animationType() == 1;
    if (!m_inProgress) {
        if (v - m_value >= 0) {
            m_direction = 1;
        } else {
            m_direction = 2;
            m_view->rearrangeLayers(2, 1);
        }
        if (flippable)
            turningHalf()->zPosition = 100;
        ++m_state;
    }
    // With a sensitivity of 40, an input of 125 becomes progress 5.
    if (sequenceType == 2)
        v = v * float(sensitivity) / 1000.0f;
    const float t = std::clamp(std::abs(v), 0.0f, 10.0f);
    // The shadow is strongest halfway: progress 3 gives 0.3, 5 gives 0.5, 8 gives 0.2 and 10 gives
    // 0.
    const float targetOpacity = t <= 5 ? t / 10 : (10 - t) / 10;
    FlipHalf *half = turningHalf();
    QImage neighbour;
    if (flippable)
        neighbour = m_direction == 1 ? next->second()->front : first->first()->front;

    QList<int> shadows;
    if (t == 10 && m_value == 0)
        shadows = {FlipHalf::FrontShadow, FlipHalf::BackShadow};
    else
        shadows = {t <= 5 ? FlipHalf::FrontShadow : FlipHalf::BackShadow};

    const double A = fullAngle();
    removeAnimations();
    // Jumps to the goal of the previous step, even if its animation was cut short, so that the new
    // one starts from a known angle. The running animations must be gone first, or they would
    // overwrite it.
    half->angle = m_value * A / 10;
    for (int s : shadows)
        (s == FlipHalf::FrontShadow ? half->frontShadow : half->backShadow) = m_oldOpacity;
    m_view->update();
    if (t == m_value)
        return;

    half->perspectiveDepth = perspectiveDepth;
    // The first moving step puts the neighbouring page on the back face. Setting m_inProgress also
    // fixes the direction for the later steps of this flip.
    if (!m_inProgress) {
        m_transitionImageBackup = half->back;
        half->back = neighbour;
        m_inProgress = true;
    }
    animateAngle(half, m_value * A / 10, t * A / 10, m_currentDuration, delegating);
    if (shadow) {
        if (m_oldOpacity == 0 && targetOpacity == 0) {
            // A full flip starts and ends without shadow, so the front one rises to 0.5 in the
            // first half of the time and the back one falls from 0.5 in the second.
            animateShadow(half, shadows.first(), 0, 0.5, 0, m_currentDuration / 2);
            if (shadows.size() > 1)
                animateShadow(half, shadows.at(1), 0.5, 0, m_currentDuration / 2,
                              m_currentDuration / 2);
        } else {
            animateShadow(half, shadows.first(), m_oldOpacity, targetOpacity, 0, m_currentDuration);
        }
    }
    m_value = t;
    m_oldOpacity = targetOpacity;
}

void AnimationDelegate::endStateWithSpeed(float s)
{
    if (m_value == 0 || m_value == 10) {
        resetTransformValues();
        return;
    }
    FlipHalf *half = turningHalf();
    if (!half)
        return;
    const double A = fullAngle();
    removeAnimations();
    half->angle = m_value * A / 10;
    if (gravity <= 0)
        return;
    m_state = 1;
    // The speed counts as extra progress: at 3, a speed of 1 gives 4 and the page falls back,
    // while 3 gives 6 and it turns over. With gravity 2 the latter takes 1 / (2 + 3) s, or 200 ms.
    const bool abandon = m_value + s <= 5;
    const int shadowLayer = abandon ? FlipHalf::FrontShadow : FlipHalf::BackShadow;
    animateAngle(half, m_value * A / 10, abandon ? 0.0 : A, 1.0 / (gravity + s), true);
    if (shadow)
        animateShadow(half, shadowLayer, m_oldOpacity, 0, 0, m_currentDuration);
    // Holds the outcome before the animation ends; resetTransformValues() reads 10 as a completed
    // flip.
    m_value = abandon ? 0 : 10;
}

void AnimationDelegate::resetTransformValues()
{
    if (FlipHalf *half = turningHalf()) {
        removeAnimations();
        half->angle = 0;
        half->frontShadow = half->backShadow = 0;
        half->zPosition = 0;
        half->perspectiveDepth = 0;
        m_view->rearrangeLayers(m_direction, m_value == 10 ? 3 : 2);
    }
    // Called while m_state is still set, so a startAnimation() made from the callback is refused.
    if (animationDidFinish && (m_direction == 1 || m_direction == 2) && m_value == 10)
        animationDidFinish(m_direction == 1 ? 1 : -1);
    m_state = 0;
    animationLock = false;
    m_inProgress = false;
    m_transitionImageBackup = QImage();
    m_value = 0;
    m_oldOpacity = 0;
}

void AnimationDelegate::animationDidStop(bool finished)
{
    if (finished && m_state == 1 && m_view &&
        (m_view->animationType() == 0 || m_view->animationType() == 1))
        animationCallback();
}

void AnimationDelegate::animationCallback()
{
    // The reset comes before the repeat is scheduled, since startAnimation() needs m_state back at
    // 0.
    if (!lockReset)
        resetTransformValues();
    if (repeat && sequenceType == 0)
        QTimer::singleShot(int(repeatDelay * 1000), m_repeatContext, [this] { startAnimation(0); });
}
