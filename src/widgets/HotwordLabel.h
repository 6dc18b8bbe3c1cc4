// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "HotwordTextView.h"

#include <QColor>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <optional>

// A multi-line label that finds the hot words of its text (the hot-word scanning rules) and
// shows them in their own colours: hashtags in the theme's mask stroke colour, web links
// underlined in the link colour, dictionary titles underlined in one of four title colours
// chosen per title through `titleIndexMap`. Hosts resolve taps themselves from
// `hotWordsList()` and their own layout. Main thread only.
class HotwordTextStorage;
class QTextDocument;
class QTextEdit;

class HotwordLabel : public QLabel
{
    Q_OBJECT
public:
    using DetectionBlock = std::function<void(int kind, const QString &string,
                                              const QString &protocol, TextRange range)>;

    explicit HotwordLabel(QWidget *parent = nullptr);
    // In label mode the text is shown without scanning (lists of long outlines stay cheap).
    HotwordLabel(QWidget *parent, bool labelMode);
    ~HotwordLabel() override;

    void setupLabel();

    QString text() const { return m_cleanText; }
    void setText(const QString &text);
    std::optional<AttributedString> attributedText() const { return m_cleanAttributedText; }
    void setAttributedText(const AttributedString &text);
    QString cleanText() const { return m_cleanText; }
    void setCleanText(const QString &text) { m_cleanText = text; }
    void setCleanAttributedText(std::optional<AttributedString> t)
    {
        m_cleanAttributedText = std::move(t);
    }

    QStringList validProtocols() const { return m_protocols; }
    void setValidProtocols(const QStringList &protocols);
    bool isLeftToRight() const { return m_leftToRight; }
    void setLeftToRight(bool on);
    bool labelMode() const { return m_labelMode; }

    // Stored only: they take effect at the next text change.
    HotwordDictionaryHandle hotwordsDictionary() const { return m_dictionary; }
    void setHotwordsDictionary(HotwordDictionaryHandle d) { m_dictionary = std::move(d); }
    QVariantMap titleIndexMap() const { return m_titleIndexMap; }
    void setTitleIndexMap(const QVariantMap &map) { m_titleIndexMap = map; }
    bool enableHashtag() const { return m_enableHashtag; }
    void setEnableHashtag(bool on) { m_enableHashtag = on; }

    // Stored for hosts.
    bool textSelectable() const { return m_textSelectable; }
    void setTextSelectable(bool on) { m_textSelectable = on; }
    bool scrollable() const { return m_scrollable; }
    void setScrollable(bool on) { m_scrollable = on; }
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor &c) { m_selectionColor = c; }
    TextRange selectableRange() const { return m_selectableRange; }
    void setSelectableRange(TextRange r) { m_selectableRange = r; }
    DetectionBlock detectionBlock() const { return m_detectionBlock; }
    // Stores the block; input is enabled only while a block is set.
    void setDetectionBlock(DetectionBlock block);

    std::optional<HotWordList> hotWordsList() const { return m_list; }
    std::optional<HotWordList> rangesOfHotWords() const { return m_list; }
    void setRangesOfHotWords(std::optional<HotWordList> list) { m_list = std::move(list); }

    QVariantMap attributes() const { return m_attrText; }
    // Missing font and foreground are filled with the label's own; both re-scan.
    void setAttributes(const QVariantMap &attributes);
    void setAttributesHotWord(const QVariantMap &attributes, int kind);
    QVariantMap attributesForHotWord(int kind) const;
    QVariantMap attributesLinkForColorIndex(int index) const;
    void setAttributesText(const QVariantMap &a) { m_attrText = a; }
    void setAttributesHandle(const QVariantMap &a) { m_attrHandle = a; }
    void setAttributesHashtag(const QVariantMap &a) { m_attrHashtag = a; }
    void setAttributesLink(const QVariantMap &a) { m_attrLink = a; }

    // The platform colour, and the ordinary set becomes that colour in the label font; no re-scan.
    void setTextColor(const QColor &colour);
    void setTextAlignment(Qt::Alignment alignment);

    QSizeF suggestedFrameSizeToFitEntireStringConstraintedToWidth(double width) const;
    // Hosts resolve taps; the label itself handles none and knows no character positions.
    bool tapAtPoint(QPointF) const { return false; }
    int charIndexAtLocation(QPointF) const { return -1; }
    std::optional<HotWordEntry> getTouchedHotword(QPointF location) const;
    // The first entry, in list order, whose range holds the character: what a host that laid
    // the text out itself uses once it knows the character under the pointer.
    static std::optional<HotWordEntry> hotWordAtCharacterIndex(const std::optional<HotWordList> &list,
                                                               int index);

    // Storage and layout, both replaced at every scan (the label puts no text into them; hosts
    // that lay the text out do). The text container and text view are the host's.
    HotwordTextStorage *textStorage() const;
    void setTextStorage(HotwordTextStorage *storage);
    QTextDocument *layoutManager() const;
    void setLayoutManager(QTextDocument *layout);
    QObject *textContainer() const { return m_textContainer; }
    void setTextContainer(QObject *container) { m_textContainer = container; }
    QTextEdit *textView() const;
    void setTextView(QTextEdit *view);
    // The attached text view fits its text and the label takes its height (0 without one).
    void sizeToFit();
    // Copy is the only edit action the label offers.
    static bool canPerformAction(const QString &action) { return action == QLatin1String("copy"); }

    // Puts the selectable part of the text on the clipboard and clears its background colour.
    void copy();

    // What the label shows: the attributed string, or none when it shows plain text.
    std::optional<AttributedString> displayedAttributedText() const { return m_displayed; }

    void determineHotWords();
    void updateText();

private:
    QVariantMap labelFont() const;
    QVariantMap completed(const QVariantMap &attributes) const;

    bool m_labelMode = false;
    TextRange m_selectableRange;
    bool m_leftToRight = true;
    bool m_textSelectable = true;
    bool m_scrollable = true;
    bool m_enableHashtag = false;
    QStringList m_protocols;
    QColor m_selectionColor;
    DetectionBlock m_detectionBlock;
    std::optional<HotWordList> m_list;
    HotwordDictionaryHandle m_dictionary;
    QVariantMap m_titleIndexMap;
    QString m_cleanText;
    bool m_hasText = false;
    std::optional<AttributedString> m_cleanAttributedText;
    std::optional<AttributedString> m_displayed;
    QVariantMap m_attrText;
    QVariantMap m_attrHandle;
    QVariantMap m_attrHashtag;
    QVariantMap m_attrLink;
    QColor m_textColor;
    QPointer<HotwordTextStorage> m_textStorage;
    QPointer<QTextDocument> m_layoutManager;
    QPointer<QObject> m_textContainer;
    QPointer<QTextEdit> m_textView;
};
