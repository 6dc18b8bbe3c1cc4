// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HotwordLabel.h"

#include "HotwordTextStorage.h"
#include "QlWidgetHost.h"

#include <platform/text/RichText.h>
#include <platform/text/TextAttributes.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <limits>

// Shows text in a QLabel with its hot words (hashtags, links or dictionary entries) styled, and
// finds the one at a given position. Setters for the text, protocols, direction and attributes
// store their value and call determineHotWords(), which refreshes m_list and ends in updateText().
// That method lays the attributes over the text and hands the label HTML or plain text. The ranges
// in m_list are character positions in m_cleanText, and styling, hit testing and copying all rely
// on that one string.
HotwordLabel::HotwordLabel(QWidget *parent)
    : HotwordLabel(parent, false)
{}

HotwordLabel::HotwordLabel(QWidget *parent, bool labelMode)
    : QLabel(parent)
    , m_labelMode(labelMode)
{
    setupLabel();
}

HotwordLabel::~HotwordLabel() = default;

QVariantMap HotwordLabel::labelFont() const
{
    // A font sized in pixels reports a point size of -1, so the host's base size stands in for it.
    const double size =
        font().pointSizeF() > 0 ? font().pointSizeF() : QlWidgetHost::shared()->baseFontSize();
    QVariantMap f = hotwordBaseFontAttributes(size);
    if (!font().family().isEmpty())
        f.insert(TextAttribute::FontFamily, font().family());
    return f;
}

void HotwordLabel::setupLabel()
{
    QlWidgetHost *host = QlWidgetHost::shared();
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setWordWrap(true);
    m_leftToRight = true;
    m_textSelectable = true;
    m_selectionColor = QColor::fromRgbF(0.9, 0.9, 0.9, 1.0);
    m_textColor = palette().color(QPalette::WindowText);
    const QVariantMap base = hotwordBaseFontAttributes(host->baseFontSize());
    m_attrText = labelFont();
    m_attrText.insert(TextAttribute::ForegroundColor, m_textColor);
    // Handles and hashtags start from the host's base font, while plain text and links follow the
    // label's own font.
    m_attrHandle = base;
    m_attrHandle.insert(TextAttribute::ForegroundColor, QColor(Qt::red));
    m_attrHashtag = base;
    m_attrHashtag.insert(TextAttribute::ForegroundColor, host->defaultMaskStrokeColor());
    m_attrLink = labelFont();
    m_attrLink.insert(TextAttribute::ForegroundColor, host->defaultURLLinkColor());
    m_attrLink.insert(TextAttribute::UnderlineStyle, int(LineStyle::Thick));
    m_scrollable = true;
    // This also calls determineHotWords(), which returns early as long as no text has been set;
    // the attribute sets above are ready by then in any case.
    setValidProtocols({QStringLiteral("http"), QStringLiteral("https")});
}

// QLabel::setText() is not virtual, so a call through a QLabel pointer bypasses the scan. The
// attributed text is dropped because updateText() would otherwise prefer it to the new string.
void HotwordLabel::setText(const QString &text)
{
    m_cleanText = text;
    m_hasText = true;
    m_cleanAttributedText.reset();
    determineHotWords();
}

void HotwordLabel::setAttributedText(const AttributedString &text)
{
    m_cleanText = text.string();
    m_hasText = true;
    m_cleanAttributedText = text;
    determineHotWords();
}

void HotwordLabel::setValidProtocols(const QStringList &protocols)
{
    m_protocols = protocols;
    determineHotWords();
}

void HotwordLabel::setLeftToRight(bool on)
{
    m_leftToRight = on;
    determineHotWords();
}

void HotwordLabel::setDetectionBlock(DetectionBlock block)
{
    m_detectionBlock = std::move(block);
    // Tests the member, since `block` has been moved from. Without a block, mouse events pass to
    // whatever lies beneath the label.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_detectionBlock);
}

QVariantMap HotwordLabel::completed(const QVariantMap &attributes) const
{
    QVariantMap out = attributes;
    // The label's font is filled in only if both family and size are missing; a set that names
    // just one of them is left as given.
    if (!out.contains(TextAttribute::FontFamily) && !out.contains(TextAttribute::FontSize))
        out.insert(labelFont());
    if (!out.contains(TextAttribute::ForegroundColor))
        out.insert(TextAttribute::ForegroundColor, m_textColor);
    return out;
}

void HotwordLabel::setAttributes(const QVariantMap &attributes)
{
    m_attrText = completed(attributes);
    determineHotWords();
}

void HotwordLabel::setAttributesHotWord(const QVariantMap &attributes, int kind)
{
    // A kind without a set of its own yields null: nothing is stored, though the text is scanned
    // again.
    if (QVariantMap *set = hotwordAttributesForKind(kind, m_attrHandle, m_attrHashtag, m_attrLink))
        *set = completed(attributes);
    determineHotWords();
}

QVariantMap HotwordLabel::attributesForHotWord(int kind) const
{
    // The lookup helper hands out a modifiable pointer, hence the cast; the set is only read and
    // copied here.
    auto *self = const_cast<HotwordLabel *>(this);
    const QVariantMap *set =
        hotwordAttributesForKind(kind, self->m_attrHandle, self->m_attrHashtag, self->m_attrLink);
    return set ? *set : QVariantMap();
}

QVariantMap HotwordLabel::attributesLinkForColorIndex(int index) const
{
    // An index outside 0 to 3 falls back to colour 0, so 5 and -1 both give the first one.
    const QColor c = QlWidgetHost::shared()->titleLinkColor((index >= 0 && index < 4) ? index : 0);
    QVariantMap set = labelFont();
    set.insert(TextAttribute::ForegroundColor, c);
    set.insert(TextAttribute::UnderlineColor, c);
    set.insert(TextAttribute::UnderlineStyle, int(LineStyle::Thick));
    return set;
}

void HotwordLabel::setTextColor(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
    m_textColor = colour;
    // Starts again from the label's font, so attributes given earlier to setAttributes() are
    // replaced. No scan follows; m_attrText is next read when updateText() runs.
    m_attrText = labelFont();
    m_attrText.insert(TextAttribute::ForegroundColor, colour);
}

void HotwordLabel::setTextAlignment(Qt::Alignment alignment)
{
    setAlignment(alignment);
    if (m_textView)
        m_textView->setAlignment(alignment);
}

void HotwordLabel::sizeToFit()
{
    int height = 0;
    if (m_textView) {
        QTextDocument *doc = m_textView->document();
        // The width must be set before the height is asked for, as wrapping decides the height. A
        // document 57.2 high in a view 4 taller than its viewport gives 58 + 4 = 62.
        doc->setTextWidth(m_textView->viewport()->width());
        const int frame = m_textView->height() - m_textView->viewport()->height();
        height = int(std::ceil(doc->size().height())) + std::max(0, frame);
        m_textView->resize(m_textView->width(), height);
    }
    setGeometry(x(), y(), width(), height);
}

void HotwordLabel::determineHotWords()
{
    if (!m_hasText)
        return;
    // Fresh storage and layout for every scan; the old ones go with their owner.
    delete m_textStorage;
    delete m_layoutManager;
    m_textStorage = new HotwordTextStorage(this);
    m_layoutManager = new QTextDocument(this);
    // In label mode nothing is scanned and m_list stays as it was; updateText() still runs.
    if (!m_labelMode) {
        if (m_dictionary) {
            m_list = HotwordDictionaryTool::shared()->determineHotwordsOfText(
                m_cleanText, m_dictionary, m_enableHashtag);
        } else {
            // Scanned on the shown text itself, so ranges stay valid whatever the direction.
            HotWordList list = HotwordScanner::hashtags(m_cleanText);
            list += HotwordScanner::links(m_cleanText, m_protocols);
            // Hashtags come before links, so where two ranges overlap, hotWordAtCharacterIndex()
            // answers with the hashtag.
            m_list = list;
        }
    }
    updateText();
}

void HotwordLabel::updateText()
{
    AttributedString out =
        m_cleanAttributedText ? *m_cleanAttributedText : AttributedString(m_cleanText, m_attrText);
    const int textLength = int(m_cleanText.size());
    bool any = false;
    if (m_list) {
        for (const HotWordEntry &e : *m_list) {
            // In a text of 10 characters a range at 7 of length 3 ends at 10 and is kept; one at 8
            // of length 3 ends at 11 and is skipped.
            if (e.range.location < 0 || e.range.end() > textLength)
                continue; // past the text: skipped, not clipped
            any = true;
            if (e.kind == HotWordEntry::TitleWord) {
                // The word is looked up in lower case, so the keys of m_titleIndexMap must be
                // lower case to match; an unknown word gets colour 0.
                const QString key = m_cleanText.mid(e.range.location, e.range.length).toLower();
                out.setAttributes(
                    attributesLinkForColorIndex(m_titleIndexMap.value(key, 0).toInt()), e.range);
            } else {
                out.setAttributes(attributesForHotWord(e.kind), e.range);
            }
        }
    }
    QFont f = font();
    if (f.pointSizeF() <= 0)
        f.setPointSizeF(QlWidgetHost::shared()->baseFontSize());
    setFont(f);
    // Plain text is set explicitly, so that characters such as "<b>" in the text show as typed
    // instead of being read as markup. m_displayed holds the styled version only in the rich case;
    // measuring depends on that.
    if (m_cleanAttributedText || any) {
        m_displayed = out;
        setTextFormat(Qt::RichText);
        // The qualified call is essential: this class's own setText() would scan again and recurse
        // without end.
        QLabel::setText(toHtml(out));
    } else {
        m_displayed.reset();
        setTextFormat(Qt::PlainText);
        QLabel::setText(m_cleanText);
    }
}

QSizeF HotwordLabel::suggestedFrameSizeToFitEntireStringConstraintedToWidth(double width) const
{
    if (m_cleanText.isEmpty())
        return {};
    QTextDocument doc;
    doc.setDefaultFont(font());
    if (m_displayed)
        toTextDocument(*m_displayed, &doc);
    else
        doc.setPlainText(m_cleanText);
    // A QTextDocument has a margin of its own by default, which would narrow the lines and add to
    // the height.
    doc.setDocumentMargin(0);
    doc.setTextWidth(width);
    return doc.size();
}

std::optional<HotWordEntry> HotwordLabel::getTouchedHotword(QPointF location) const
{
    return hotWordAtCharacterIndex(m_list, charIndexAtLocation(location));
}

std::optional<HotWordEntry>
HotwordLabel::hotWordAtCharacterIndex(const std::optional<HotWordList> &list, int index)
{
    if (index < 0 || !list)
        return std::nullopt;
    for (const HotWordEntry &e : *list)
        if (index >= e.range.location && index < e.range.end())
            return e;
    return std::nullopt;
}

void HotwordLabel::copy()
{
    const TextRange r = m_selectableRange;
    const QString part = m_cleanText.mid(r.location, r.length);
    // With nothing selected the clipboard is still written, with an empty text.
    QGuiApplication::clipboard()->setText(r.length > 0 ? part : QString());
    // The range is checked against each copy separately, because their lengths can differ from
    // that of m_cleanText. Removing the background attribute takes the selection mark off the
    // copied part.
    if (m_displayed && r.length > 0 && r.end() <= m_displayed->length())
        m_displayed->removeAttribute(TextAttribute::BackgroundColor, r);
    if (m_textStorage && r.length > 0 &&
        r.end() <= int(m_textStorage->attributedString().length()))
        m_textStorage->removeAttribute(TextAttribute::BackgroundColor, r);
}

HotwordTextStorage *HotwordLabel::textStorage() const
{
    return m_textStorage;
}

// The next scan deletes the object set here, so it must come from new and must not be deleted
// elsewhere as well.
void HotwordLabel::setTextStorage(HotwordTextStorage *storage)
{
    m_textStorage = storage;
}

QTextDocument *HotwordLabel::layoutManager() const
{
    return m_layoutManager;
}

void HotwordLabel::setLayoutManager(QTextDocument *layout)
{
    m_layoutManager = layout;
}

QTextEdit *HotwordLabel::textView() const
{
    return m_textView;
}

// The label keeps just the pointer and does not take the view as a child; setTextAlignment() and
// sizeToFit() act on it from now on.
void HotwordLabel::setTextView(QTextEdit *view)
{
    m_textView = view;
}
