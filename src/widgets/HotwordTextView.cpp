// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HotwordTextView.h"
#include <platform/foundation/ProviderSlot.h>

#include "QlWidgetHost.h"

#include <platform/text/TextAttributes.h>

#include <QColor>
#include <QFontDatabase>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Finds hashtags and links in plain text, or hands the search to a dictionary tool, and gives the
// hits their own attributes in an attributed string. A text view scans after setText(), a new
// protocol list or a completed attribute set, and keeps the result in m_list until
// getAttributedString() applies it. The scanner functions depend on their arguments alone, while
// the installed tool is shared by the whole process and looked up at each scan.
const QString kNotWordChars = QStringLiteral("!@#$%^&*()-={[]}|;:',<>.?/");

// The last character class is narrower than the one before it, so closing punctuation such as a
// full stop or comma stays outside the link.
const QRegularExpression &linkPattern()
{
    // Compiled once; an invalid pattern would simply find no links.
    static const QRegularExpression re(
        QStringLiteral("(https?|ftp|file)://[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|]"));
    return re;
}

class StandInDictionaryTool final : public HotwordDictionaryTool
{
public:
    std::optional<HotWordList> determineHotwordsOfText(const QString &text,
                                                       const HotwordDictionaryHandle &dictionary,
                                                       bool enableHashtag) override
    {
        if (!dictionary || dictionary->isEmpty())
            return std::nullopt;
        HotWordList out = enableHashtag ? HotwordScanner::hashtags(text) : HotWordList{};
        const HotWordList found =
            HotwordScanner::links(text, {QStringLiteral("http"), QStringLiteral("https")});
        for (HotWordEntry e : found) {
            e.protocol.clear(); // the dictionary tool gives no protocol
            out.append(e);
        }
        // Hashtags were collected before links, so the sort restores text order: a tag at 9 then
        // follows a link at 2.
        std::sort(out.begin(), out.end(), [](const HotWordEntry &a, const HotWordEntry &b) {
            return a.range.location < b.range.location;
        });
        return out;
    }
};

std::unique_ptr<HotwordDictionaryTool> &installedTool()
{
    static std::unique_ptr<HotwordDictionaryTool> tool;
    return tool;
}

} // namespace

QVariantMap HotWordEntry::toVariantMap() const
{
    QVariantMap m{
        {QStringLiteral("hotWord"), kind},
        {QStringLiteral("range"), QVariantMap{{QStringLiteral("location"), range.location},
                                              {QStringLiteral("length"), range.length}}}};
    if (kind == Link && !protocol.isEmpty())
        m.insert(QStringLiteral("protocol"), protocol);
    return m;
}

bool HotwordScanner::isWordCharacter(QChar c)
{
    // The colon is also in kNotWordChars, so this test has to come first, or a tag such as "#a:b"
    // would end at the colon.
    if (c == QLatin1Char('_') || c == QLatin1Char(':'))
        return true;
    if (kNotWordChars.contains(c))
        return false;
    return c.isLetterOrNumber() || c.isMark();
}

HotWordList HotwordScanner::hashtags(const QString &text)
{
    HotWordList out;
    const int n = int(text.size());
    for (int p = 0; p < n; ++p) {
        if (text.at(p) != QLatin1Char('#'))
            continue;
        // An earlier "#" counts as replaced, so it is never a word character.
        if (p > 0 && isWordCharacter(text.at(p - 1)))
            continue;
        int end = p + 1;
        while (end < n && isWordCharacter(text.at(end)))
            ++end;
        // In "##a" the first "#" reaches only length 1 and is dropped, while the second gives
        // {1,2}.
        if (end - p >= 2)
            out.append(HotWordEntry{HotWordEntry::Hashtag, TextRange{p, end - p}, {}});
    }
    return out;
}

HotWordList HotwordScanner::links(const QString &text, const QStringList &protocols)
{
    HotWordList out;
    const QRegularExpression &re = linkPattern();
    if (!re.isValid())
        return out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString whole = m.captured(0);
        const QString protocol = whole.left(whole.indexOf(QLatin1String("://")));
        // The pattern also accepts ftp and file; those are dropped unless the caller lists them,
        // in lower case.
        if (!protocols.contains(protocol.toLower()))
            continue;
        out.append(HotWordEntry{HotWordEntry::Link,
                                TextRange{int(m.capturedStart(0)), int(m.capturedLength(0))},
                                protocol});
    }
    return out;
}

// Ask again for each scan instead of keeping the pointer, because install() destroys the tool it
// replaces.
HotwordDictionaryTool *HotwordDictionaryTool::shared()
{
    static StandInDictionaryTool standIn;
    return installedTool() ? installedTool().get() : &standIn;
}

void HotwordDictionaryTool::install(std::unique_ptr<HotwordDictionaryTool> tool)
{
    installedTool() = std::move(tool);
}

PROVIDER_SLOT("HotwordDictionaryTool", [] { return !installedTool(); });

// The pointer leads into the caller's own map, so writing through it changes that set, and a
// change for titles changes links as well.
QVariantMap *hotwordAttributesForKind(int kind, QVariantMap &handle, QVariantMap &hashtag,
                                      QVariantMap &link)
{
    switch (kind) {
    case HotWordEntry::Handle:
        return &handle;
    case HotWordEntry::Hashtag:
        return &hashtag;
    case HotWordEntry::Link:
    case HotWordEntry::TitleWord:
        return &link;
    default:
        return nullptr;
    }
}

QVariantMap hotwordBaseFontAttributes(double size)
{
    // Looked up once per process, so the first call needs the GUI application to exist, and a font
    // added later goes unnoticed.
    static const bool hasHelvetica =
        QFontDatabase::families().contains(QStringLiteral("Helvetica Neue"));
    const QString family = hasHelvetica
                               ? QStringLiteral("Helvetica Neue")
                               : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return {{TextAttribute::FontFamily, family}, {TextAttribute::FontSize, size}};
}

HotwordTextView::HotwordTextView()
{
    m_attrText = hotwordBaseFontAttributes(QlWidgetHost::shared()->baseFontSize());
    m_attrText.insert(TextAttribute::ForegroundColor, QColor(Qt::black));
    m_attrHandle = m_attrHashtag = m_attrLink = m_attrText;
    setValidProtocols({QStringLiteral("http"), QStringLiteral("https")});
}

HotwordTextView::~HotwordTextView() = default;

void HotwordTextView::setText(const QString &text)
{
    m_text = m_cleanText = text;
    // Must be set before the scan, which returns early without it. An empty text counts as set
    // and, without a dictionary, gives an empty list instead of none.
    m_hasText = true;
    determineHotWords();
}

void HotwordTextView::setValidProtocols(const QStringList &protocols)
{
    m_protocols = protocols;
    determineHotWords();
}

QVariantMap HotwordTextView::completed(const QVariantMap &attributes) const
{
    QVariantMap out = attributes;
    // The base font goes in only when family and size are both missing, since inserting it would
    // overwrite the one given; a map with just size 20 keeps 20 and gets no family.
    if (!out.contains(TextAttribute::FontFamily) && !out.contains(TextAttribute::FontSize))
        out.insert(hotwordBaseFontAttributes(QlWidgetHost::shared()->baseFontSize()));
    if (!out.contains(TextAttribute::ForegroundColor))
        out.insert(TextAttribute::ForegroundColor, QColor(Qt::black));
    return out;
}

void HotwordTextView::setAttributes(const QVariantMap &attributes)
{
    m_attrText = completed(attributes);
    determineHotWords();
}

void HotwordTextView::setAttributesHotWord(const QVariantMap &attributes, int kind)
{
    if (QVariantMap *set = hotwordAttributesForKind(kind, m_attrHandle, m_attrHashtag, m_attrLink))
        *set = completed(attributes);
    // Runs for an unknown kind too, and once a text is set it replaces a list given through
    // setRangesOfHotWords().
    determineHotWords();
}

QVariantMap HotwordTextView::attributesForHotWord(int kind) const
{
    auto *self = const_cast<HotwordTextView *>(this);
    const QVariantMap *set =
        hotwordAttributesForKind(kind, self->m_attrHandle, self->m_attrHashtag, self->m_attrLink);
    return set ? *set : QVariantMap();
}

void HotwordTextView::determineHotWords()
{
    if (!m_hasText)
        return;
    // The handle alone decides: an empty dictionary still takes this path, and m_protocols is not
    // consulted.
    if (m_dictionary) {
        m_list = HotwordDictionaryTool::shared()->determineHotwordsOfText(m_cleanText,
                                                                          m_dictionary, true);
        return;
    }
    // Tags come first and links after, not in text order. getAttributedString() keeps that order,
    // so the link set is applied last where a link covers a tag.
    HotWordList list = HotwordScanner::hashtags(m_cleanText);
    list += HotwordScanner::links(m_cleanText, m_protocols);
    m_list = list;
}

AttributedString HotwordTextView::getAttributedString() const
{
    // The list may belong to an older, longer text, since setCleanText() does not scan: with ten
    // characters left, an entry {8,5} ends at 13 and is skipped.
    AttributedString out(m_cleanText, m_attrText);
    if (m_list)
        for (const HotWordEntry &e : *m_list)
            if (e.range.end() <= m_cleanText.size())
                out.setAttributes(attributesForHotWord(e.kind), e.range);
    return out;
}
