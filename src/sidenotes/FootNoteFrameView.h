// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The card of a side-notes entry and its companions.
//
// FootNoteFrameView turns a click anywhere on the card into the entry's action 0.2 s later
// (doTap): the popup note editor for a note ("PopupEditNote"), the address, page or footnote
// popup for a document link. A second click within that time does not open it twice: the
// pending tap is rescheduled. FootNoteTextView (a comment or footnote text) and
// FootNoteScrollImage (a rendered rich comment) lie on the card and forward their taps to it,
// the text 0.2 s later unless the tap was on a hot word, the picture at once. All three show
// the same pressed overlay on the card's background while the button is down. LineView is the
// connector beside the card; it draws nothing and takes no input. Main thread only.

#include <pageview/QlUIScrollImageView.h>
#include <widgets/HotwordLabel.h>

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class FootNoteView;
class TapGestureRecognizer;

// The card's background: the notebook colour in a rounded rectangle with a border (1 point,
// 2 when focused) and, for link cards, a soft shadow. The pressed overlays are its children.
class FootNoteBackView : public QWidget
{
    Q_OBJECT
public:
    explicit FootNoteBackView(QWidget *parent = nullptr);
    QColor background() const { return m_background; }
    void setBackground(const QColor &c);
    double borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }
    void setBorder(double width, const QColor &colour);
    double cornerRadius() const { return m_radius; }
    void setCornerRadius(double r);
    bool hasShadow() const { return m_shadow; }
    void setShadow(bool on, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background;
    QColor m_borderColor;
    QColor m_shadowColor;
    double m_borderWidth = 0;
    double m_radius = 4;
    bool m_shadow = false;
};

class FootNoteFrameView : public QWidget
{
    Q_OBJECT
public:
    explicit FootNoteFrameView(QWidget *parent = nullptr);
    ~FootNoteFrameView() override;

    // The entry the card belongs to (borrowed; the entry clears it when it goes).
    FootNoteView *noteView() const { return m_noteView; }
    void setNoteView(FootNoteView *view) { m_noteView = view; }
    // The card's background (owned by the card as a child), or nullptr before it is built.
    QWidget *backView() const { return m_backView; }
    void setBackView(QWidget *view);

    // The entry's action (review mode: nothing).
    void doTap();
    // Runs doTap after `delayMs`, replacing a tap still pending.
    void scheduleTap(int delayMs);
    bool tapPending() const;

    // Pressed feedback: one overlay per press, all removed on release or cancel.
    void addPressedOverlay();
    void removePressedOverlays();
    int pressedOverlayCount() const;

    // A blue border while something dragged over the card may be dropped on its note
    // (width 0: none).
    double dropBorderWidth() const { return m_dropBorder; }
    void setDropBorderWidth(double width);

    // Whether the card keeps its children inside its bounds (off while an audio button
    // hangs at its bottom).
    bool clipsToBounds() const { return m_clips; }
    void setClipsToBounds(bool on) { m_clips = on; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<FootNoteView> m_noteView;
    QPointer<QWidget> m_backView;
    double m_dropBorder = 0;
    bool m_clips = true;
    bool m_pressed = false;
};

// A comment or footnote text on a card. Taps on a hot word go to the detection block (kind,
// text, protocol, range); other taps reach the card's doTap 0.2 s later.
class FootNoteTextView : public HotwordLabel
{
    Q_OBJECT
public:
    FootNoteTextView(const QRectF &frame, bool labelMode, QWidget *parent = nullptr);
    ~FootNoteTextView() override;

    FootNoteFrameView *frameView() const { return m_frameView; }
    void setFrameView(FootNoteFrameView *card) { m_frameView = card; }

    // The tap at `pos` (label coordinates): a hot word under it calls the detection block,
    // anything else schedules the card's tap.
    void handleTapGesture(QPointF pos);
    // The hot word under a point of the label, from the text laid out at the label's width.
    std::optional<HotWordEntry> hotWordAt(QPointF pos) const;
    TapGestureRecognizer *tapRecognizer() const { return m_tap; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<FootNoteFrameView> m_frameView;
    TapGestureRecognizer *m_tap = nullptr;
};

// A rich comment's rendered picture on a card; a tap runs the card's doTap at once.
class FootNoteScrollImage : public QlUIScrollImageView
{
    Q_OBJECT
public:
    explicit FootNoteScrollImage(const QRectF &frame, QWidget *parent = nullptr);
    ~FootNoteScrollImage() override;

    FootNoteFrameView *frameView() const { return m_frameView; }
    void setFrameView(FootNoteFrameView *card) { m_frameView = card; }

    void handleTapGesture();
    TapGestureRecognizer *tapRecognizer() const { return m_tap; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<FootNoteFrameView> m_frameView;
    TapGestureRecognizer *m_tap = nullptr;
};

// The connector between an entry's anchor strip and its card: a transparent view whose frame
// and flip flag (the card lies above the anchor) describe it.
class LineView : public QWidget
{
    Q_OBJECT
public:
    explicit LineView(QWidget *parent = nullptr);
    bool flip() const { return m_flip; }
    void setFlip(bool on) { m_flip = on; }
    // A cubic curve from a to b leaving a level and arriving level.
    static QPainterPath pathFromPoint(QPointF a, QPointF b);

private:
    bool m_flip = false;
};

// The part of `image` inside `rect` (in the image's pixels), at scale 1; transparent where
// the rectangle leaves the image.
QImage clipToRect(const QImage &image, const QRectF &rect);
