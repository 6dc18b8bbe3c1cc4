// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnnotTextBackView.h"

#include "PDFPageView.h"

#include <platform/foundation/UserDefaults.h>
#include <platform/text/RichText.h>
#include <platform/text/TextAttributes.h>
#include <widgets/QlWidgetHost.h>

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace {

// Runs the text box editor between two sets of units: strings that enter and leave hold page
// units, while the text document holds sizes scaled for the screen. The constructor styles the
// view from the remembered attributes, setUpContainer() places it, setText() loads the text and
// picks a selection, and gaining focus applies that selection. Typing then leads to
// textViewDidChange(), which stores the caret's attributes and refits the box. Escape, a lost
// focus and a release on the backdrop all lead to endEditing(), where m_ended lets only the first
// through.
const QString kAttributesKey = QStringLiteral("quillon_textbox_attributes");
constexpr double kDefaultFontSize = 14;

// The text view ends editing when it loses the focus to something else in the window (not
// when the window itself is left or a popup opens over it).
class AnnotTextView final : public QTextEdit
{
public:
    explicit AnnotTextView(AnnotTextBackView *owner, QWidget *parent)
        : QTextEdit(parent)
        , m_owner(owner)
    {
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QTextEdit::focusInEvent(event);
        // Follows the base handler, so the selection set here is the one that stands after Qt's
        // own focus handling.
        m_owner->textViewDidBeginEditing();
    }
    // Escape ends the box as a click beside it does: what was typed is kept.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            m_owner->endEditing();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QTextEdit::focusOutEvent(event);
        // Ending waits for the event loop, so the view is not hidden in the middle of a focus
        // change. The timer is bound to m_owner and is dropped if that is destroyed first. Hiding
        // the editor can itself take the focus away and queue another call, which m_ended turns
        // into nothing.
        if (event->reason() != Qt::ActiveWindowFocusReason
            && event->reason() != Qt::PopupFocusReason)
            QTimer::singleShot(0, m_owner, [o = QPointer<AnnotTextBackView>(m_owner)] {
                if (o)
                    o->endEditing();
            });
    }

private:
    AnnotTextBackView *m_owner;
};

// Font sizes of every run multiplied by factor; runs without a size get base x factor.
AttributedString scaledSizes(const AttributedString &text, double factor, double base)
{
    AttributedString out = text;
    // Walks the runs of the input while writing to the copy, so added attributes cannot disturb
    // the loop.
    for (const AttributeRun &run : text.runs()) {
        const QVariant size = run.attributes.value(TextAttribute::FontSize);
        const double s = size.isValid() ? size.toDouble() : base;
        double scaled = s * factor;
        // Back in page units sizes are kept to hundredths, so a round trip gives them back.
        if (factor < 1)
            scaled = std::round(scaled * 100) / 100;
        out.addAttribute(TextAttribute::FontSize, scaled, run.range);
    }
    return out;
}

} // namespace

// A scale that is zero, negative, infinite or NaN becomes 1, because text() divides by it.
AnnotTextBackView::AnnotTextBackView(PDFPageView *editor, QWidget *root, double scale)
    : QWidget(root)
    , m_editor(editor)
    , m_scale(scale > 0 && std::isfinite(scale) ? scale : 1)
{
    setObjectName(QStringLiteral("AnnotTextBackView"));
    setAccessibleName(tr("Text box editor"));
    setAttribute(Qt::WA_NoSystemBackground);
    if (root)
        setGeometry(root->rect());
    m_containerView = new QWidget(this);
    m_textView = new AnnotTextView(this, m_containerView);
    m_textView->setAccessibleName(tr("Text box text"));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->document()->setDocumentMargin(0);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QColor back = QlWidgetHost::shared()->defaultHighlightBlendColor();
    back.setAlphaF(0.9);
    QPalette pal = m_textView->palette();
    pal.setColor(QPalette::Base, back);
    m_textView->setPalette(pal);
    m_textView->setAutoFillBackground(true);

    // The text view's font and colour: the remembered typing attributes, else the system
    // font of size 14 and the theme's text colour. Sizes shown at the page's zoom.
    const QVariantMap typing = rememberedAttributes();
    QFont font = m_textView->font();
    if (typing.contains(TextAttribute::FontFamily))
        font.setFamily(typing.value(TextAttribute::FontFamily).toString());
    const double size = typing.value(TextAttribute::FontSize, kDefaultFontSize).toDouble();
    // Rounded to whole pixels and kept at 1 or more, as QFont takes no pixel size of zero: 14 at
    // scale 1.25 is 17.5, shown as 18.
    font.setPixelSize(qMax(1, int(std::lround(size * m_scale))));
    m_textView->document()->setDefaultFont(font);
    m_textView->setFont(font);
    QColor colour = typing.value(TextAttribute::ForegroundColor).value<QColor>();
    if (!colour.isValid())
        colour = QlWidgetHost::shared()->defaultTextColor();
    m_textView->setTextColor(colour);
    pal.setColor(QPalette::Text, colour);
    m_textView->setPalette(pal);

    connect(m_textView, &QTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            textViewDidChange();
    });
}

AnnotTextBackView::~AnnotTextBackView() = default;

void AnnotTextBackView::setUpContainer(const QRectF &frame)
{
    m_containerView->setGeometry(frame.toRect());
    m_textView->setGeometry(m_containerView->rect());
    m_containerView->show();
}

// Sizes on screen are pixels of the page at its zoom: a point of the page is one unit.
void AnnotTextBackView::setText(const AttributedString &text)
{
    // Loading the document emits textChanged. Without this flag the load would count as typing,
    // overwrite the remembered attributes and resize the box.
    m_settingText = true;
    const double base = rememberedAttributes().value(TextAttribute::FontSize, kDefaultFontSize)
                            .toDouble();
    QTextDocument *doc = m_textView->document();
    const QFont font = doc->defaultFont();
    // The document takes points, so the factor turns page units into pixels and those into points.
    // At scale 2 and 96 dpi it is 2 × 72 / 96 = 1.5: size 14 goes in as 21 points, which is 28
    // pixels.
    toTextDocument(scaledSizes(text, m_scale * 72.0 / logicalDpiY(), base), doc);
    // text() takes the size of runs without one from this font's pixel size, so the font set in
    // pixels by the constructor must still be in place after the load.
    doc->setDefaultFont(font);
    doc->setDocumentMargin(0);
    m_settingText = false;
    const int length = text.length();
    // The placeholder gives {0, 8}, so the first key typed replaces it; a text of 5 characters
    // gives {5, 0}, a caret at its end.
    m_selectedRange = text.string() == placeholderText() ? TextRange{0, length}
                                                         : TextRange{length, 0};
    QTextCursor cursor = m_textView->textCursor();
    cursor.setPosition(m_selectedRange.location);
    cursor.setPosition(m_selectedRange.end(), QTextCursor::KeepAnchor);
    m_textView->setTextCursor(cursor);
}

AttributedString AnnotTextBackView::text() const
{
    const AttributedString shown = fromTextDocument(*m_textView->document());
    // Reverses the scaling of setText(). At scale 2 and 96 dpi a default font of 28 pixels is 21
    // points, and the factor 96 / 144 brings that back to 14.
    const double base = m_textView->document()->defaultFont().pixelSize() * 72.0 / logicalDpiY();
    return scaledSizes(shown, logicalDpiY() / (72.0 * m_scale), base);
}

void AnnotTextBackView::textViewDidBeginEditing()
{
    QTextCursor cursor = m_textView->textCursor();
    // characterCount() includes the closing paragraph separator, so the last valid position is one
    // less, and 0 in an empty document. The range is clamped because it can be set from outside or
    // be older than the text.
    cursor.setPosition(qMin(m_selectedRange.location, m_textView->document()->characterCount() - 1));
    cursor.setPosition(qMin(m_selectedRange.end(), m_textView->document()->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    m_textView->setTextCursor(cursor);
}

void AnnotTextBackView::textViewDidChange()
{
    if (!m_editor || m_ended)
        return;
    // The attributes at the caret become the next box's typing attributes.
    const AttributedString t = text();
    const int i = m_textView->textCursor().position();
    if (t.length() > 0 && i >= 0 && i <= t.length()) {
        // A caret before a character takes that character's attributes; at the end it takes the
        // last one's. In a text of 3, caret 1 reads index 1 and caret 3 reads index 2.
        const int at = i < t.length() ? i : i - 1;
        if (at >= 0)
            rememberAttributes(t.attributesAt(at));
    }
    // The box grows or shrinks to its text; the reader's view of it follows.
    m_textView->document()->setTextWidth(m_textView->viewport()->width());
    const double fit = m_textView->document()->size().height();
    const double w = m_textView->width() > 0 ? m_textView->width() : 1;
    // The text view fills the container, so the width ratio is normally 1: a fit of 33.2 gives
    // 39.2, rounded up to 40. The fallback of 1 for w avoids dividing by zero.
    const int h = int(std::ceil((fit + 6) * m_containerView->width() / w));
    m_containerView->resize(m_containerView->width(), h);
    m_textView->setGeometry(m_containerView->rect());
    if (m_editor)
        m_editor->textBoxEditorResized(m_containerView->size());
    // The text stays scrolled to its top.
    m_textView->verticalScrollBar()->setValue(0);
    // Repeated after 200 ms to undo scrolling that happens after this call. The timer is bound to
    // the view, so the plain pointer is not used once the view is gone.
    QTimer::singleShot(200, m_textView, [tv = m_textView] { tv->verticalScrollBar()->setValue(0); });
}

void AnnotTextBackView::endEditing()
{
    if (m_ended)
        return;
    // Set before anything below runs, since the page view's callback and hide() can both lead back
    // here.
    m_ended = true;
    if (m_editingView)
        for (const char *name : {"resizeHandler", "deleteButton"})
            if (QWidget *w = m_editingView->findChild<QWidget *>(QLatin1String(name)))
                w->show();
    // The page view is called while the document still exists, so text() can be read from it.
    // deleteLater() then leaves this object alive until the event handler that called has
    // returned.
    if (m_editor)
        m_editor->textBoxEditingEnded(this);
    hide();
    deleteLater();
}

void AnnotTextBackView::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (m_editor)
        endEditing();
}

QVariantMap AnnotTextBackView::rememberedAttributes()
{
    // Values are checked on reading, as rememberAttributes() stores them unchecked. A size must be
    // a double strictly between 0 and 1000: 14.0 passes, an integer 14 or 1000.0 is dropped and
    // the caller's default applies.
    const QVariantMap stored =
        UserDefaults::standardUserDefaults()->dictionaryForKey(kAttributesKey);
    QVariantMap out;
    const QVariant family = stored.value(TextAttribute::FontFamily);
    if (family.typeId() == QMetaType::QString && !family.toString().isEmpty())
        out.insert(TextAttribute::FontFamily, family);
    const QVariant size = stored.value(TextAttribute::FontSize);
    if (size.typeId() == QMetaType::Double && size.toDouble() > 0 && size.toDouble() < 1000)
        out.insert(TextAttribute::FontSize, size);
    const QVariant colour = stored.value(TextAttribute::ForegroundColor);
    if (colour.typeId() == QMetaType::QColor && colour.value<QColor>().isValid())
        out.insert(TextAttribute::ForegroundColor, colour);
    return out;
}

AttributedString AnnotTextBackView::inBoxFont(const AttributedString &text)
{
    QVariantMap defaults = rememberedAttributes();
    if (!defaults.contains(TextAttribute::FontSize))
        defaults.insert(TextAttribute::FontSize, kDefaultFontSize);
    AttributedString out = text;
    // Fills only the gaps of each run: one that names just size 20 keeps it and gains the
    // remembered family and colour, where there are any.
    for (const AttributeRun &run : text.runs())
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            if (!run.attributes.contains(it.key()))
                out.addAttribute(it.key(), it.value(), run.range);
    return out;
}

void AnnotTextBackView::rememberAttributes(const QVariantMap &attributes)
{
    // Replaces the whole stored dictionary, so a key missing from these attributes is forgotten
    // and not kept from an earlier call.
    QVariantMap kept;
    for (const QString &key :
         {TextAttribute::FontFamily, TextAttribute::FontSize, TextAttribute::ForegroundColor})
        if (attributes.contains(key))
            kept.insert(key, attributes.value(key));
    UserDefaults::standardUserDefaults()->setObjectForKey(kept, kAttributesKey);
}
