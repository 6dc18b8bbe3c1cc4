// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteTitleBackView.h"

#include <QApplication>
#include "MapBoardHost.h"
#include "MindMapCanvas.h"
#include "MindMapScrollView.h"

#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/StyledTextEditor.h>

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <cmath>

namespace mindmap {

namespace {

// The box behind the editor: its colour at 70 % with the label area in full colour, and the
// thin border of a new comment row.
class EditBox final : public QWidget
{
public:
    EditBox(QWidget *parent) : QWidget(parent) {}
    QColor color;
    QRectF labelArea; // box coordinates; empty: none
    QColor borderColor;
    double radius = 10;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fills below are plain rectangles; this clip is what gives them the rounded corners.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius, radius);
        p.setClipPath(clip);
        QColor soft = color;
        soft.setAlphaF(0.7f);
        p.fillRect(rect(), soft);
        // The label area is set once, when the box opens, so height gained by typing lies below it
        // and shows only the 70 % fill.
        if (!labelArea.isEmpty())
            p.fillRect(labelArea, color);
        if (borderColor.isValid()) {
            // A pen is centred on its path, so the half-pixel inset keeps the whole 1-wide line
            // inside the widget.
            p.setPen(QPen(borderColor, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
    }
};

// Mixes 4 % opaque black into the colour: a channel of 1.0 becomes 0.96, an alpha of 0.5 becomes
// 0.52, and an opaque colour stays opaque.
QColor blendOverBlack(const QColor &c)
{
    QColor out;
    out.setRgbF(float(c.redF() * 0.96), float(c.greenF() * 0.96), float(c.blueF() * 0.96),
                float(c.alphaF() * 0.96 + 0.04));
    return out;
}

} // namespace

NoteTitleBackView::NoteTitleBackView(MindMapCanvas *canvas, NodePtr node, QWidget *parent)
    : QWidget(parent), m_canvas(canvas), m_node(std::move(node))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(tr("Editing area"));
}

// The editor is destroyed with the child widgets, after this class's own members are gone. Taking
// the filter off first keeps events sent during that teardown away from eventFilter().
NoteTitleBackView::~NoteTitleBackView()
{
    if (m_textView)
        m_textView->removeEventFilter(this);
}

AttributedString NoteTitleBackView::scaleFonts(const AttributedString &text, double factor,
                                               double baseSize)
{
    AttributedString out = text;
    for (const AttributeRun &run : text.runs()) {
        const QVariant size = run.attributes.value(TextAttribute::FontSize);
        // A run without a size counts as baseSize, so the base must be in the same units as the
        // text passed in: open() gives the stored size, storedText() the shown one.
        const double s = size.isValid() ? size.toDouble() : baseSize;
        // Sizes are kept to 1/1000 point so a round trip gives back what was stored.
        out.addAttribute(TextAttribute::FontSize, std::round(s * factor * 1000) / 1000,
                         run.range);
    }
    return out;
}

// Picks the text and colours for the label first, then builds the box and the editor, fills it in
// shown sizes, and connects the signals last. The box must have its frame before the editor is
// sized, because the editor takes the box's size.
void NoteTitleBackView::open(const QRectF &labelRect, int subIndex, int caret)
{
    MindMapCanvas *canvas = m_canvas;
    MindMapNote *n = m_node.get();
    QlBookNote *note = n->note();
    const MapEnvironment &env = n->environment();
    const double zoom = canvas->zoomScale();
    m_subIndex = subIndex <= 0 ? 1 : subIndex;
    m_caret = caret;
    m_scale = zoom * 2.5 * n->fontScale();
    const NodeLabel label = n->labelOfSubIndex(m_subIndex);
    QFont font = label.valid ? label.font : MapEnvironment::font(env.commentFontName, 40);
    font.setBold(label.valid ? label.font.bold() : true);
    // Takes the node's scale out of the label font, giving the stored size. With a 40 point label
    // and font scale 1 this is 16; at zoom 0.5 m_scale is 1.25, so the editor shows 20 points,
    // which is the label's 40 at that zoom.
    m_baseSize = font.pointSizeF() / (n->fontScale() * 2.5);

    MindMapScrollView *sv = canvas->parentScrollView();
    QWidget *mapView = sv ? static_cast<QWidget *>(sv) : canvas->parentWidget();
    // Goes through global coordinates because the map view and this view need not share a parent.
    // selectionDidChange() keeps the caret inside this rectangle, which is taken once per open().
    m_inputFrame = QRectF(mapFromGlobal(mapView->mapToGlobal(QPoint(0, 0))), QSizeF(mapView->size()));

    const QVariantList comments = note ? note->comments() : QVariantList();
    // Sub-index 1 is the title, 2 the excerpt, and 3 onwards the comments. n3 is the first index
    // past the last comment: with two comments, 3 and 4 exist and 5 stands for a new row.
    const int n3 = int(comments.size()) + 3;
    const QColor excerptColor = env.theme == QLatin1String("Gray") ? QColor(Qt::black)
                                                                   : env.textColor;
    AttributedString content;
    bool emphasis = false;
    if (m_subIndex == 1) {
        content = AttributedString(note ? note->notetitle() : QString());
    } else if (m_subIndex == 2 && note) {
        QFont f = font;
        // The content is built in stored sizes, since scaleFonts() multiplies it by m_scale once
        // further down; the label's own size here would be scaled twice.
        f.setPointSizeF(m_baseSize);
        AttributedString rich = note->highlight_text_rtf();
        content = QlNoteMarkup::highlightTextAttribute(note->highlight_text(), f, 0, nullptr,
                                                       excerptColor,
                                                       rich.length() ? &rich : nullptr);
        m_caret = canvas->correctLabelClickIndex(content.string(), caret);
        emphasis = true;
    } else if (m_subIndex < n3) {
        // With no note, index 2 also lands here, as n3 is then 3: value(-1) yields an empty map
        // and the content stays empty, as it does for a type not handled below.
        const QVariantMap c = comments.value(m_subIndex - 3).toMap();
        const QString type = c.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("TextNote")) {
            content = AttributedString(c.value(QStringLiteral("text")).toString());
        } else if (type == QLatin1String("HtmlNote")) {
            if (auto r = Rtf::read(c.value(QStringLiteral("rtf")).toByteArray()))
                content = *r;
        } else if (type == QLatin1String("LinkNote")) {
            QFont f = font;
            f.setPointSizeF(m_baseSize);
            AttributedString rich;
            if (auto r = Rtf::read(c.value(QStringLiteral("rtf")).toByteArray()))
                rich = *r;
            content = QlNoteMarkup::highlightTextAttribute(
                c.value(QStringLiteral("q_htext")).toString(), f, 0, nullptr, excerptColor,
                rich.length() ? &rich : nullptr);
            m_caret = canvas->correctLabelClickIndex(content.string(), caret);
            emphasis = true;
        }
    }
    // Return makes a new line everywhere but in the title, where eventFilter() lets it end the
    // edit.
    m_supportReturn = m_subIndex != 1;

    // Colours of the box and the text.
    QColor boxColor = blendOverBlack(env.highlightBlendColor);
    QColor textColor = excerptColor;
    const QColor bg = n->backgroundColor();
    // An unset, fully transparent or white background counts as no colour of its own, and the box
    // then keeps the theme's colour.
    const bool plainBackground = !bg.isValid() || bg.alpha() == 0 || bg == QColor(Qt::white);
    if (m_subIndex == 1 && !n->flags().questionMode && !plainBackground) {
        boxColor = blendOverBlack(n->titleColor());
        if (!n->groupMode()) {
            // Weighted brightness of the background, from 0 to 1. Pure red (0.299) and pure blue
            // (0.114) fall under the limit and switch the text colour; pure green (0.587) does
            // not. Group nodes keep the excerpt colour whatever their background.
            const double lum = 0.299 * bg.redF() + 0.587 * bg.greenF() + 0.114 * bg.blueF();
            if (lum < 0.55)
                textColor = env.highlightBlendColor;
        }
    }

    auto *box = new EditBox(this);
    m_box = box;
    const QRectF boxRect = canvas->canvasRectToWidget(labelRect, this);
    m_boxFrame = boxRect;
    placeBox();
    box->radius = zoom * 10;
    box->color = boxColor;
    // An existing label is covered in full colour so its drawn text does not show through the
    // editor; a new row has nothing beneath to cover and gets the soft fill with a border.
    if (m_subIndex < n3)
        box->labelArea = QRectF(QPointF(), boxRect.size());
    else
        box->borderColor = env.maskStrokeColor;

    m_textView = new StyledTextEditor(box);
    m_textView->setAccessibleName(tr("Node text"));
    m_textView->setFrameStyle(QFrame::NoFrame);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setAutoFillBackground(false);
    m_textView->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // The document's default margin would shift the text away from where the label draws it.
    m_textView->document()->setDocumentMargin(0);
    m_textView->setAcceptRichText(m_subIndex != 1);
    m_textView->setEmphasisMode(emphasis);
    QPalette pal = m_textView->palette();
    pal.setColor(QPalette::Text, textColor);
    m_textView->setPalette(pal);
    QFont shown = font;
    shown.setPointSizeF(m_baseSize * m_scale);
    m_textView->setFont(shown);
    m_textView->document()->setDefaultFont(shown);
    toTextDocument(scaleFonts(content, m_scale, m_baseSize), m_textView->document());
    if (m_subIndex >= n3) {
        // The insets of a new row follow its height: a box 50 high gets 25 left and right, 10
        // above and below.
        const double h = boxRect.height();
        QTextFrameFormat inset = m_textView->document()->rootFrame()->frameFormat();
        inset.setLeftMargin(h / 2);
        inset.setRightMargin(h / 2);
        inset.setTopMargin(h / 5);
        inset.setBottomMargin(h / 5);
        m_textView->document()->rootFrame()->setFrameFormat(inset);
    }
    m_textView->setGeometry(QRect(QPoint(), box->size()));
    m_textView->installEventFilter(this);
    QTextCursor cursor(m_textView->document());
    // characterCount() includes the closing paragraph separator, so the last valid position is one
    // less: 3 for "abc", 0 for an empty document.
    cursor.setPosition(std::clamp(m_caret, 0, int(m_textView->document()->characterCount()) - 1));
    m_textView->setTextCursor(cursor);

    // Connected only now, so that filling the document and placing the caret above do not run the
    // handlers on a half-built view.
    connect(m_textView, &QTextEdit::textChanged, this, [this] { textDidChange(); });
    connect(m_textView, &QTextEdit::cursorPositionChanged, this,
            [this] { selectionDidChange(); });
    connect(m_textView, &StyledTextEditor::editingEnded, this, [this] { endEditing(); });
    show();
    raise();
}

void NoteTitleBackView::followLabel(const QRectF &rect)
{
    if (!m_box || m_ended)
        return;
    const QRectF g = m_boxFrame;
    // The height is left out of the comparison because typing may have made the box taller than
    // its label.
    if (qFuzzyCompare(rect.x(), g.x()) && qFuzzyCompare(rect.y(), g.y()) &&
        qFuzzyCompare(rect.width(), g.width()))
        return;
    // The box keeps its own aspect, including height gained by typing: a box of 200 x 60 followed
    // to a width of 100 becomes 30 high. An empty or non-finite result is dropped below and the
    // last good frame stays.
    const double h = g.width() > 0 ? rect.width() * g.height() / g.width() : 0;
    const QRectF next(rect.topLeft(), QSizeF(rect.width(), h));
    if (next.isEmpty() || !std::isfinite(next.x()) || !std::isfinite(next.y()) ||
        !std::isfinite(next.width()) || !std::isfinite(h))
        return;
    m_boxFrame = next;
    placeBox();
    m_textView->resize(m_box->width(), std::max(m_textView->height(), m_box->height()));
}

void NoteTitleBackView::textDidChange()
{
    if (m_ended)
        return;
    QTextDocument *doc = m_textView->document();
    // The wrap width has to be set before the size is read, since the height depends on where the
    // lines break.
    doc->setTextWidth(m_textView->viewport()->width());
    const double fit = doc->size().height();
    const int w = m_textView->width();
    // Carries the height from the editor's whole-pixel width over to the unrounded frame: a frame
    // 200.4 wide, an editor 200 wide and text 90 high give 90.18, rounded up to 91. An editor
    // without width gives 0, which leaves the frame's height alone.
    const int e = w > 0 ? int(std::ceil(m_boxFrame.width() * fit / w)) : 0;
    // The box grows with the text and never shrinks while editing.
    m_boxFrame.setHeight(std::max(m_boxFrame.height(), double(e)));
    placeBox();
    // The spare 120 leaves room for further lines, so the editor has no reason to scroll its text
    // inside the box; the box clips the surplus.
    m_textView->resize(m_textView->width(), int(fit) + 120);
    m_textView->verticalScrollBar()->setValue(0);
    // The caret is checked again now that the box and the editor have their new sizes.
    selectionDidChange();
}

// Keeps the caret in the visible map by scrolling the map and shifting the box by the same amount,
// so the box stays over its label. With the visible bottom at 600 and the caret's at 580, d is 30:
// the content offset grows by 30 and the box goes up 30. A caret above the top gives a negative d
// and moves both the other way.
void NoteTitleBackView::selectionDidChange()
{
    if (m_ended || !m_box)
        return;
    // The caret rectangle is measured in the shown (already scaled) text.
    const QRect caret = m_textView->cursorRect();
    const QRectF c(QPointF(m_textView->viewport()->mapTo(this, caret.topLeft())),
                   QSizeF(caret.size()));
    double d = 0;
    if (c.bottom() + 50 > m_inputFrame.bottom())
        d = c.bottom() + 50 - m_inputFrame.bottom();
    else if (c.top() < m_inputFrame.top())
        d = c.top() - m_inputFrame.top();
    if (d == 0)
        return;
    if (MindMapCanvas *canvas = m_canvas)
        if (MindMapScrollView *sv = canvas->parentScrollView()) {
            auto *inner = sv->innerScrollView();
            inner->setContentOffset(inner->contentOffset() + QPointF(0, d));
        }
    m_boxFrame.translate(0, -d);
    placeBox();
}

// Rounds the edges, not the width: left 10.4 and width 20.3 end at 30.7, so the box runs from 10
// to 31 and is 21 wide. The size is passed explicitly because QRect's own right and bottom lie one
// pixel inside the edge.
void NoteTitleBackView::placeBox()
{
    const QRectF &f = m_boxFrame;
    const QPoint topLeft(int(std::lround(f.left())), int(std::lround(f.top())));
    const QPoint end(int(std::lround(f.right())), int(std::lround(f.bottom())));
    m_box->setGeometry(QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())));
}

AttributedString NoteTitleBackView::storedText() const
{
    AttributedString shown = fromTextDocument(*m_textView->document());
    // Undoes the scaling of open(). The base is the shown base size, so a run that carries no size
    // comes back as m_baseSize.
    return scaleFonts(shown, m_scale > 0 ? 1 / m_scale : 1, m_baseSize * m_scale);
}

void NoteTitleBackView::endEditing()
{
    if (m_ended)
        return;
    // Set before anything else: the commit, the focus change and hide() can each lead back here or
    // into the text and caret handlers, which all stop at this flag.
    m_ended = true;
    MindMapCanvas *canvas = m_canvas;
    // The commit reads from the editor, so it comes while the editor still exists and before the
    // canvas is told that editing is over.
    if (canvas)
        canvas->setNoteTitle(m_textView, m_node.get(), m_subIndex);
    // An edit ended with the keys (Return, Escape) leaves them with the map: hidden with the
    // focus inside, the editor would hand it to whatever follows in the window (a button of
    // the reader). An edit ended by a click elsewhere leaves the focus where the click put it.
    if (canvas && isAncestorOf(QApplication::focusWidget()))
        canvas->setFocus(Qt::OtherFocusReason);
    hide();
    // Deferred because this often runs inside an event or signal of the editor, which is a
    // descendant of this view.
    deleteLater();
    if (canvas)
        canvas->endEditing();
    m_canvas = nullptr;
}

bool NoteTitleBackView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_textView) {
        if (event->type() == QEvent::FocusIn) {
            // Typing begins: nothing else stays open over the map.
            if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
                menu->dismissAnimated(false);
            if (MindMapCanvas *canvas = m_canvas)
                MapBoardHost::installed()->dismissBookTips(canvas);
        } else if (event->type() == QEvent::FocusOut) {
            auto *fe = static_cast<QFocusEvent *>(event);
            // A popup (the editor's own menu) takes focus without ending the edit.
            if (fe->reason() != Qt::PopupFocusReason && !m_ended)
                QMetaObject::invokeMethod(this, [this] { endEditing(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            const bool ret = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
            // Ctrl+Return ends the edit in every label, also where plain Return makes a new line.
            // Returning true keeps the key from the editor.
            if (ret && (ke->modifiers() & Qt::ControlModifier)) {
                endEditing();
                return true;
            }
            if (ret && !m_supportReturn) {
                endEditing();
                return true;
            }
            // Escape leaves the editor as a click beside it does: what was typed is kept, and
            // a new note left empty goes.
            if (ke->key() == Qt::Key_Escape && ke->modifiers() == Qt::NoModifier) {
                endEditing();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteTitleBackView::mousePressEvent(QMouseEvent *event)
{
    // Kept in canvas units, so the click tolerance below scales with the zoom.
    if (MindMapCanvas *canvas = m_canvas)
        m_startPos = canvas->widgetPointToCanvas(event->position(), this);
    m_mouseMove = false;
    event->accept();
}

void NoteTitleBackView::mouseMoveEvent(QMouseEvent *event)
{
    MindMapCanvas *canvas = m_canvas;
    if (!canvas)
        return;
    const QPointF p = canvas->widgetPointToCanvas(event->position(), this);
    // More than 16 canvas units on either axis makes it a drag, and it stays one even if the
    // pointer comes back.
    if (std::abs(p.x() - m_startPos.x()) > 16 || std::abs(p.y() - m_startPos.y()) > 16)
        m_mouseMove = true;
}

void NoteTitleBackView::mouseReleaseEvent(QMouseEvent *event)
{
    MindMapCanvas *canvas = m_canvas;
    if (!canvas)
        return;
    // Measured again at the release, as the last stretch may come without a move event of its own.
    const QPointF p = canvas->widgetPointToCanvas(event->position(), this);
    if (std::abs(p.x() - m_startPos.x()) > 16 || std::abs(p.y() - m_startPos.y()) > 16)
        m_mouseMove = true;
    if (!m_mouseMove)
        canvas->startEditAtPoint(p);
    // Outside sketch mode both a click and a drag beside the box end this edit; if the click has
    // already ended it, the call does nothing.
    if (!MapBoardHost::installed()->sketchModeInMap(canvas))
        endEditing();
}

} // namespace mindmap
