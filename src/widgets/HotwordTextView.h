// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/text/AttributedString.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// One hot word found in a text. Kinds: 0 handle, 1 hashtag (the range includes the "#"),
// 2 web link, 3 a note title found by the title dictionary. `protocol` is the link's text in
// front of "://" as written, for links from the link scan only. Ranges count UTF-16 units.
struct HotWordEntry
{
    enum Kind { Handle = 0, Hashtag = 1, Link = 2, TitleWord = 3 };
    int kind = Hashtag;
    TextRange range;
    QString protocol;

    bool operator==(const HotWordEntry &) const = default;
    // As a dictionary: {"hotWord": kind, "range": {"location", "length"}, "protocol"?}.
    QVariantMap toVariantMap() const;
};
using HotWordList = QList<HotWordEntry>;

// The scanning rules the hot-word text view and label share.
namespace HotwordScanner {
// Hashtags: a "#" not preceded by a word character, followed by one or more word characters
// (letters, marks and digits of any script, plus "_" and ":").
HotWordList hashtags(const QString &text);
// Web links matching the class-wide link pattern whose lower-cased protocol is in `protocols`.
HotWordList links(const QString &text, const QStringList &protocols);
bool isWordCharacter(QChar c);
} // namespace HotwordScanner

// A built title dictionary: a character trie of note titles keyed by single UTF-16 units.
// Immutable once built, so one handle is shared by every view and thread that scans with it;
// its layout belongs to the tool that built it.
class HotwordDictionary
{
public:
    virtual ~HotwordDictionary() = default;
    virtual bool isEmpty() const = 0;
};
using HotwordDictionaryHandle = std::shared_ptr<const HotwordDictionary>;

// Finds hot words with a title dictionary. The search subsystem installs the real tool at
// start-up; until then a stand-in answers hashtags (when asked) and links, no titles.
class HotwordDictionaryTool
{
public:
    virtual ~HotwordDictionaryTool() = default;
    static HotwordDictionaryTool *shared();
    // Null: back to the stand-in.
    static void install(std::unique_ptr<HotwordDictionaryTool> tool);

    // None when the dictionary is null or has no entries; otherwise the entries in text order,
    // with ranges in `text` itself.
    virtual std::optional<HotWordList> determineHotwordsOfText(
        const QString &text, const HotwordDictionaryHandle &dictionary, bool enableHashtag) = 0;
};

// The base font of hot-word texts: "HelveticaNeue" at `size` points, or the system font of
// that size when it is not installed, as attribute-map entries.
QVariantMap hotwordBaseFontAttributes(double size);
// The attribute set a hot-word kind draws with: handles, hashtags, and links with title words
// sharing one. Null for other kinds.
QVariantMap *hotwordAttributesForKind(int kind, QVariantMap &handle, QVariantMap &hashtag,
                                      QVariantMap &link);

// Finds the hot words of a plain text and builds an attributed string giving each kind its
// own attributes. Not a widget; main thread (it reads the base font size of the shell).
class HotwordTextView
{
public:
    HotwordTextView();
    ~HotwordTextView();

    QString text() const { return m_text; }
    // Stores the text and scans it.
    void setText(const QString &text);
    QString cleanText() const { return m_cleanText; }
    void setCleanText(const QString &text) { m_cleanText = text; }

    QStringList validProtocols() const { return m_protocols; }
    // Lower-case protocols accepted for links; re-scans.
    void setValidProtocols(const QStringList &protocols);
    // Null by default; a set dictionary, even an empty one, replaces the own scan.
    HotwordDictionaryHandle hotwordsDictionary() const { return m_dictionary; }
    // Stored only: the next setText uses it.
    void setHotwordsDictionary(HotwordDictionaryHandle dictionary)
    {
        m_dictionary = std::move(dictionary);
    }

    // The entries of the last scan; none before the first scan and after a scan with an empty
    // title dictionary.
    std::optional<HotWordList> hotWordsList() const { return m_list; }
    std::optional<HotWordList> rangesOfHotWords() const { return m_list; }
    void setRangesOfHotWords(std::optional<HotWordList> list) { m_list = std::move(list); }

    // Completes a missing font and foreground colour, stores and re-scans.
    void setAttributes(const QVariantMap &attributes);
    void setAttributesHotWord(const QVariantMap &attributes, int kind);
    // Kinds 2 and 3 share the link set; an unknown kind answers an empty map.
    QVariantMap attributesForHotWord(int kind) const;
    QVariantMap attributesText() const { return m_attrText; }
    QVariantMap attributesHandle() const { return m_attrHandle; }
    QVariantMap attributesHashtag() const { return m_attrHashtag; }
    QVariantMap attributesLink() const { return m_attrLink; }
    void setAttributesText(const QVariantMap &a) { m_attrText = a; }
    void setAttributesHandle(const QVariantMap &a) { m_attrHandle = a; }
    void setAttributesHashtag(const QVariantMap &a) { m_attrHashtag = a; }
    void setAttributesLink(const QVariantMap &a) { m_attrLink = a; }

    // The clean text with the ordinary set, then each entry's set over its range in order.
    AttributedString getAttributedString() const;

    void determineHotWords();

private:
    QVariantMap completed(const QVariantMap &attributes) const;

    QString m_text;
    QString m_cleanText;
    bool m_hasText = false;
    QStringList m_protocols;
    HotwordDictionaryHandle m_dictionary;
    std::optional<HotWordList> m_list;
    QVariantMap m_attrText;
    QVariantMap m_attrHandle;
    QVariantMap m_attrHashtag;
    QVariantMap m_attrLink;
};
