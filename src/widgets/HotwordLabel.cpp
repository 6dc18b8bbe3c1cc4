// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HotwordLabel.h"

#include "QlWidgetHost.h"

#include <platform/text/RichText.h>
#include <platform/text/TextAttributes.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTextDocument>

#include <limits>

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
    m_attrHandle = base;
    m_attrHandle.insert(TextAttribute::ForegroundColor, QColor(Qt::red));
    m_attrHashtag = base;
    m_attrHashtag.insert(TextAttribute::ForegroundColor, host->defaultMaskStrokeColor());
    m_attrLink = labelFont();
    m_attrLink.insert(TextAttribute::ForegroundColor, host->defaultURLLinkColor());
    m_attrLink.insert(TextAttribute::UnderlineStyle, int(LineStyle::Thick));
    m_scrollable = true;
    setValidProtocols({QStringLiteral("http"), QStringLiteral("https")});
}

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
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_detectionBlock);
}

QVariantMap HotwordLabel::completed(const QVariantMap &attributes) const
{
    QVariantMap out = attributes;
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
    const QVariantMap set = completed(attributes);
    switch (kind) {
    case HotWordEntry::Handle:
        m_attrHandle = set;
        break;
    case HotWordEntry::Hashtag:
        m_attrHashtag = set;
        break;
    case HotWordEntry::Link:
    case HotWordEntry::TitleWord:
        m_attrLink = set;
        break;
    default:
        break;
    }
    determineHotWords();
}

QVariantMap HotwordLabel::attributesForHotWord(int kind) const
{
    switch (kind) {
    case HotWordEntry::Handle:
        return m_attrHandle;
    case HotWordEntry::Hashtag:
        return m_attrHashtag;
    case HotWordEntry::Link:
    case HotWordEntry::TitleWord:
        return m_attrLink;
    default:
        return {};
    }
}

QVariantMap HotwordLabel::attributesLinkForColorIndex(int index) const
{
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
    m_attrText = labelFont();
    m_attrText.insert(TextAttribute::ForegroundColor, colour);
}

void HotwordLabel::setTextAlignment(Qt::Alignment alignment)
{
    setAlignment(alignment);
}

void HotwordLabel::determineHotWords()
{
    if (!m_hasText)
        return;
    if (!m_labelMode) {
        if (m_dictionary) {
            m_list = HotwordDictionaryTool::shared()->determineHotwordsOfText(
                m_cleanText, *m_dictionary, m_enableHashtag);
        } else {
            // Scanned on the shown text itself, so ranges stay valid whatever the direction.
            HotWordList list = HotwordScanner::hashtags(m_cleanText);
            list += HotwordScanner::links(m_cleanText, m_protocols);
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
            if (e.range.location < 0 || e.range.end() > textLength)
                continue; // past the text: skipped, not clipped
            any = true;
            if (e.kind == HotWordEntry::TitleWord) {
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
    if (m_cleanAttributedText || any) {
        m_displayed = out;
        setTextFormat(Qt::RichText);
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
    doc.setDocumentMargin(0);
    doc.setTextWidth(width);
    return doc.size();
}

std::optional<HotWordEntry> HotwordLabel::getTouchedHotword(QPointF location) const
{
    const int index = charIndexAtLocation(location);
    if (index < 0 || !m_list)
        return std::nullopt;
    for (const HotWordEntry &e : *m_list)
        if (index >= e.range.location && index < e.range.end())
            return e;
    return std::nullopt;
}

void HotwordLabel::copy()
{
    const TextRange r = m_selectableRange;
    const QString part = m_cleanText.mid(r.location, r.length);
    QGuiApplication::clipboard()->setText(r.length > 0 ? part : QString());
    if (m_displayed && r.length > 0 && r.end() <= m_displayed->length())
        m_displayed->removeAttribute(TextAttribute::BackgroundColor, r);
}
