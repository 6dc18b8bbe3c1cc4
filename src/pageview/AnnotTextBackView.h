// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The in-place editor of a text box: a transparent backdrop over the window's root view with a
// container placed exactly over the box's view on the page, holding a text view that shows the
// box's rich text at the page's zoom. Font sizes stay in page units: the text view shows them
// multiplied by scale() and hands them back divided by it. A release on the backdrop outside the
// box ends editing; the text then goes back to the reader through the page view. Nothing is
// written to the note while typing. Main thread only.

#include <platform/text/AttributedString.h>

#include <QPointer>
#include <QRectF>
#include <QTextEdit>
#include <QVariantMap>
#include <QWidget>

class PDFPageView;

class AnnotTextBackView final : public QWidget
{
    Q_OBJECT
public:
    // The placeholder of a new box: selected whole when the editor opens.
    static QString placeholderText() { return QStringLiteral("TEXT BOX"); }

    AnnotTextBackView(PDFPageView *editor, QWidget *root, double scale);
    ~AnnotTextBackView() override;

    QTextEdit *textView() const { return m_textView; }
    QWidget *containerView() const { return m_containerView; }
    PDFPageView *editor() const { return m_editor; }
    void setEditor(PDFPageView *editor) { m_editor = editor; }
    double scale() const { return m_scale; }
    TextRange selectedRange() const { return m_selectedRange; }
    void setSelectedRange(TextRange range) { m_selectedRange = range; }
    QRectF inputFrame() const { return m_inputFrame; }
    void setInputFrame(const QRectF &frame) { m_inputFrame = frame; }
    // The reader's view of the box on the page; it follows the box's growth.
    QWidget *editingView() const { return m_editingView; }
    void setEditingView(QWidget *view) { m_editingView = view; }

    // Places the container (backdrop coordinates) and shows the text in it (page units).
    void setUpContainer(const QRectF &frame);
    void setText(const AttributedString &text);
    // The text in page units.
    AttributedString text() const;

    // The text view's callbacks.
    void textViewDidBeginEditing();
    void textViewDidChange();
    // Ends editing once: the text goes to the reader when the page is still in a window,
    // then the backdrop leaves the view tree.
    void endEditing();
    bool hasEnded() const { return m_ended; }

    // The typing attributes remembered for the next box: font family and size (page units)
    // and text colour, read strictly typed; anything else counts as absent.
    static QVariantMap rememberedAttributes();
    // A text given to a box from elsewhere (dropped on the page), in the font a typed box opens
    // with where it names none of its own: the remembered typing attributes, else 14 page
    // units in the editor's font.
    static AttributedString inBoxFont(const AttributedString &text);
    static void rememberAttributes(const QVariantMap &attributes);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<PDFPageView> m_editor;
    QPointer<QWidget> m_editingView;
    QTextEdit *m_textView = nullptr;
    QWidget *m_containerView = nullptr;
    double m_scale = 1;
    TextRange m_selectedRange;
    QRectF m_inputFrame;
    bool m_ended = false;
    bool m_settingText = false;
};
