// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The coach-mark overlay of the guided tours: a child of the main window that dims it, cuts a
// hole around one element at a time and shows a caption beside it. A click, Enter or Space
// moves to the next step, Escape ends the tour; after the last step the overlay removes
// itself. Before each step it takes a copy of the step's definition, hands the copy to its
// delegate, and only then reads it, so a tour can place the cut-out once the element stands
// where it will be. Keys of a definition: "rect" (window coordinates), "caption", "shape"
// (0 rounded, 1 oval, 2 plain), "position" (0 caption below, 2 above), "showArrow",
// "arrowImageName", "keepClear" (a list of rectangles the caption must leave in view besides
// the cut-out: a menu the step opened, the rows it talks about) and "skip" (the element is not
// there: the step is passed over).

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class CoachMarksView;

class CoachMarksDelegate
{
public:
    virtual ~CoachMarksDelegate();
    virtual void coachMarksViewWillNavigateToIndex(CoachMarksView *view, int index, QVariantMap &markDef) = 0;
    virtual void coachMarksViewDidNavigateToIndex(CoachMarksView *view, int index)
    {
        Q_UNUSED(view)
        Q_UNUSED(index)
    }
    virtual void coachMarksViewDidCleanup(CoachMarksView *view) = 0;
};

class CoachMarksView : public QWidget
{
    Q_OBJECT
public:
    CoachMarksView(QWidget *window, const QList<QVariantMap> &coachMarks);
    ~CoachMarksView() override;

    void setDelegate(CoachMarksDelegate *delegate) { m_delegate = delegate; }
    void setEnableSkipButton(bool on) { m_skipButton = on; }
    void setEnableContinueLabel(bool on) { m_continueLabel = on; }
    void start();
    // The next step, or the end after the last.
    void next();
    // Ends the tour at once.
    void cleanup();

    int currentIndex() const { return m_index; }
    // The step definition as shown (after the delegate's changes).
    QVariantMap currentMark() const { return m_current; }
    QRectF cutout() const { return m_current.value(QStringLiteral("rect")).toRectF(); }
    // Moves the shown step's cut-out (and its caption) to where its element has come to stand.
    void setCutout(const QRectF &rect);
    // Replaces what the shown step's caption must leave in view besides its cut-out.
    void setKeepClear(const QList<QRectF> &areas);
    // The shown step's cut-out follows an element that may still be moving (a panel sliding
    // in, a layout settling): its frame in this view's parent, shaped, is read again every
    // tenth of a second until the step ends.
    void followElement(QWidget *element, std::function<QRectF(const QRectF &)> shape = {});
    static constexpr int kFollowIntervalMs = 100;
    QString caption() const;
    QRectF captionRect() const { return m_captionRect; }
    // Where the caption stands to the cut-out: its step's side, the other one when its own has
    // no room, beside the cut-out when neither has.
    enum CaptionSide { Above, Below, Left, Right };
    CaptionSide captionSide() const { return m_captionSide; }
    bool cleanedUp() const { return m_cleanedUp; }
    // Where the shown step lights the window and where its caption stands, as children that
    // draw nothing and take no clicks: what reads the screen learns what a step points at.
    QWidget *litArea() const { return m_litArea; }
    QWidget *captionArea() const { return m_captionArea; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void goTo(int index);
    void layoutCaption();
    void placeCaption();
    void stopFollowing();
    void followTick();
    // Puts the lit area and the caption's area where the shown step has them.
    void placeParts();

    QList<QVariantMap> m_marks;
    QVariantMap m_current;
    QRectF m_captionRect;
    CaptionSide m_captionSide = Below;
    int m_index = -1;
    CoachMarksDelegate *m_delegate = nullptr;
    bool m_skipButton = true;
    bool m_continueLabel = true;
    bool m_cleanedUp = false;
    QPointer<QWidget> m_follow;
    std::function<QRectF(const QRectF &)> m_followShape;
    class QTimer *m_followTimer = nullptr;
    QWidget *m_litArea = nullptr;
    QWidget *m_captionArea = nullptr;
};
