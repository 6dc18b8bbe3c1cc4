// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ViewAnimation.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

namespace ViewAnimation {

namespace {

// run() gives this one name to each animation started here, and the stop and query functions look
// it up among the widget's direct children. Animations that other code parents to the widget under
// another name are left alone, and so are those of child widgets.
const char *const kAnimationName = "corvanelle_view_animation";
const char *const kAlphaAnimation = "corvanelle_alpha_animation";
const char *const kGeometryAnimation = "corvanelle_geometry_animation";

QGraphicsOpacityEffect *opacityEffect(QWidget *widget, bool create)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect && create) {
        effect = new QGraphicsOpacityEffect(widget);
        // A new QGraphicsOpacityEffect starts at an opacity of 0.7, so it is set to 1.0 here:
        // creating the effect must not by itself change how the widget looks.
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

void run(QWidget *widget, QVariantAnimation *animation, int durationMs, std::function<void()> done)
{
    animation->setObjectName(QString::fromLatin1(kAnimationName));
    animation->setDuration(durationMs);
    QObject::connect(animation, &QVariantAnimation::finished, widget,
                     [done = std::move(done)] {
                         if (done)
                             done();
                     });
    // A stopped animation is deleted through the event loop, so until then it is still found among
    // the widget's children. That is why stopGeometry() and isAlphaAnimating() look at the state
    // and not just at whether an animation exists.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// A widget has one frame: a move begun while another runs replaces it. Qt stops a running
// move only when another animation of the same property starts; a move made at once left it
// running, so it went on writing the frame and ended where the older move was going.
void stopGeometry(QWidget *widget)
{
    const auto animations = widget->findChildren<QVariantAnimation *>(
        QString::fromLatin1(kAnimationName), Qt::FindDirectChildrenOnly);
    for (QVariantAnimation *a : animations) {
        if (!a->property(kGeometryAnimation).toBool() || a->state() == QAbstractAnimation::Stopped)
            continue;
        // Disconnected before stop(), so that nothing stop() emits can reach `done`. Disconnecting
        // alone would not do: QPropertyAnimation writes the geometry itself, not through a
        // connection.
        a->disconnect(widget);
        a->stop();
    }
}

} // namespace

void setAlpha(QWidget *widget, qreal alpha)
{
    if (!widget)
        return;
    if (alpha >= 1.0) {
        // No effect at full opacity: effects cost a render pass and break QWidget::grab() of
        // children.
        if (opacityEffect(widget, false))
            widget->setGraphicsEffect(nullptr);
        return;
    }
    // A widget holds one graphics effect, so an effect of another kind, such as a shadow, is
    // replaced and deleted here. The branch above leaves such an effect in place.
    opacityEffect(widget, true)->setOpacity(qMax<qreal>(0.0, alpha));
}

// No opacity effect reads as 1.0, which matches setAlpha() dropping the effect at full opacity. A
// null widget reads as 0.0.
qreal alpha(const QWidget *widget)
{
    if (!widget)
        return 0.0;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void animateAlpha(QWidget *widget, qreal to, int durationMs, std::function<void()> done)
{
    if (!widget)
        return;
    if (durationMs <= 0) {
        setAlpha(widget, to);
        if (done)
            done();
        return;
    }
    auto *animation = new QVariantAnimation(widget);
    animation->setProperty(kAlphaAnimation, true);
    // The fade starts from the present opacity, so a widget standing at 0.4 and sent to 1.0 does
    // not jump to 0 first. The last step of a fade to 1.0 goes through setAlpha() and so removes
    // the effect before `done` runs.
    animation->setStartValue(alpha(widget));
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                     [widget](const QVariant &v) { setAlpha(widget, v.toReal()); });
    run(widget, animation, durationMs, std::move(done));
}

void animateGeometry(QWidget *widget, const QRect &to, int durationMs, std::function<void()> done)
{
    if (!widget)
        return;
    // Done before the duration is looked at, so that a move made at once also ends a running
    // slide.
    stopGeometry(widget);
    if (durationMs <= 0) {
        widget->setGeometry(to);
        if (done)
            done();
        return;
    }
    auto *animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setProperty(kGeometryAnimation, true);
    animation->setStartValue(widget->geometry());
    animation->setEndValue(to);
    run(widget, animation, durationMs, std::move(done));
}

void stopAll(QWidget *widget)
{
    if (!widget)
        return;
    const auto animations = widget->findChildren<QVariantAnimation *>(
        QString::fromLatin1(kAnimationName), Qt::FindDirectChildrenOnly);
    for (QVariantAnimation *a : animations) {
        a->disconnect(widget);
        a->stop();
    }
}

namespace {

// Tells fades from moves by the property animateAlpha() sets, as both carry the same object name.
// A null widget gives an empty list, which spares the callers a check of their own.
QList<QVariantAnimation *> alphaAnimations(const QWidget *widget)
{
    QList<QVariantAnimation *> out;
    if (!widget)
        return out;
    const auto animations = widget->findChildren<QVariantAnimation *>(
        QString::fromLatin1(kAnimationName), Qt::FindDirectChildrenOnly);
    for (QVariantAnimation *a : animations)
        if (a->property(kAlphaAnimation).toBool())
            out << a;
    return out;
}

} // namespace

void stopAlpha(QWidget *widget)
{
    for (QVariantAnimation *a : alphaAnimations(widget)) {
        a->disconnect(widget);
        a->stop();
    }
}

bool isAlphaAnimating(const QWidget *widget)
{
    const auto animations = alphaAnimations(widget);
    return std::any_of(animations.cbegin(), animations.cend(), [](const QVariantAnimation *a) {
        return a->state() == QAbstractAnimation::Running;
    });
}

} // namespace ViewAnimation
