// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The drawing pan: hands one pointer sequence at a time to the reader's handwriting layer. A
// pen sequence is forwarded whole; of fingers and the mouse only the first pointer counts, and
// a second one landing within 0.2 s of the last event is ignored. With the pane in stylus mode
// fingers draw nothing.

#include <platform/ui/GestureRouter.h>

#include <QPointer>

#include <optional>

class BookViewController;

class DrawPanGesture : public PanGestureRecognizer
{
    Q_OBJECT
public:
    explicit DrawPanGesture(QObject *parent = nullptr);
    ~DrawPanGesture() override;

    BookViewController *controller() const { return m_controller; }
    void setController(BookViewController *c) { m_controller = c; }
    bool applePencilTouch() const { return m_pencil; }
    bool touchBegan() const { return m_touchBegan; }
    std::optional<int> startTouch() const { return m_startTouch; }
    double lastTime() const { return m_lastTime; }

    void pointersBegan(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersMoved(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersEnded(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersCancelled() override;
    // Late pressure and angle of a pen.
    void pointersEstimatedPropertiesUpdated(const GesturePointerSet &set);
    // Abandons the sequence being forwarded.
    void clearTemp();

private:
    // The pointer of the sequence among `set` (the first for a pen), or nullopt to ignore.
    std::optional<GesturePointer> forwarded(const GesturePointerSet &set) const;
    bool stylusBlocksFinger() const;
    class DrawingToolHost *layerIfDrawing() const;

    QPointer<BookViewController> m_controller;
    bool m_pencil = false;
    bool m_touchBegan = false;
    std::optional<int> m_startTouch;
    double m_lastTime = 0;
};
