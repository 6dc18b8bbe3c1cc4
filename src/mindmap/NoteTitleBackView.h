// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The in-place editor of a map node's text: a transparent view over the whole map view that
// catches clicks outside the editor, holding one coloured box laid over the edited label with
// a styled text editor in it. The editor shows the text at the map's zoom by scaling every
// run's font on the way in (never a widget transform) and back on the way out, so the box is
// exactly the label's rectangle on screen. Main thread only.

#include "MindMapNote.h"

#include <QPointer>
#include <QWidget>

class StyledTextEditor;

namespace mindmap {

class MindMapCanvas;

class NoteTitleBackView final : public QWidget
{
    Q_OBJECT
public:
    NoteTitleBackView(MindMapCanvas *canvas, NodePtr node, QWidget *parent);
    ~NoteTitleBackView() override;

    MindMapCanvas *editor() const { return m_canvas; }
    void clearEditor() { m_canvas = nullptr; }
    const NodePtr &mnote() const { return m_node; }
    StyledTextEditor *textView() const { return m_textView; }
    QWidget *containerView() const { return m_box; }
    int subIndexOfNote() const { return m_subIndex; }
    bool supportReturn() const { return m_supportReturn; }
    QRectF inputFrame() const { return m_inputFrame; }
    // The factor from stored font sizes to the sizes shown: zoom × 2.5 × the node's font scale.
    double fontScaleFactor() const { return m_scale; }
    bool ended() const { return m_ended; }

    // Builds the box and editor over the label rectangle (canvas units) and fills the editor.
    void open(const QRectF &labelRect, int subIndex, int caret);
    // Moves the box to a label rectangle given in this view's coordinates (keeping its aspect).
    void followLabel(const QRectF &rect);
    // Ends editing: commits through the canvas and removes the view (once).
    void endEditing();
    // The editor's text with font sizes back in stored units.
    AttributedString storedText() const;

    // Scales every run's font size by `factor`; runs without one get `baseSize` × factor.
    static AttributedString scaleFonts(const AttributedString &text, double factor,
                                       double baseSize);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textDidChange();
    void selectionDidChange();
    // Places the box at m_boxFrame, each edge on its nearest pixel.
    void placeBox();

    QPointer<MindMapCanvas> m_canvas;
    NodePtr m_node;
    StyledTextEditor *m_textView = nullptr;
    QWidget *m_box = nullptr;
    QWidget *m_boxBackground = nullptr;
    // The box's frame as computed, in this view's coordinates: the box widget only has whole
    // pixels, and each step that follows the label starts from this, not from the rounded
    // widget, so rounding never adds up.
    QRectF m_boxFrame;
    int m_subIndex = 1;
    int m_caret = 0;
    QRectF m_inputFrame;
    bool m_supportReturn = false;
    double m_scale = 1;
    double m_baseSize = 15;
    QPointF m_startPos;
    bool m_mouseMove = false;
    bool m_ended = false;
};

} // namespace mindmap
