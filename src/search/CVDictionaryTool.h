// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <widgets/HotwordTextView.h>

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QlModelTool;

// One title of a dictionary note, with the colour index of the dictionary it came from.
struct LinkTitle
{
    QString noteid;
    QString title; // as stored: not yet lower-cased or split
    int index = 0;
};

// What a dictionary is built from, read from the database on the tool's thread.
struct TitleLinkSource
{
    QList<LinkTitle> titles;
    QStringList additionalTitles;
};

// A built dictionary with its companion maps: lower-case title or plural → colour index,
// and plural → the singular it was formed from.
struct TitleLinkDictionary
{
    HotwordDictionaryHandle trie;
    QVariantMap titleIndexMap;
    QVariantMap pluralMap;
};

// Title links: the titles of chosen notes as a trie, and the scan of any text for those
// titles, web addresses and hashtags. Stateless; the caller keeps what it builds.
class CVDictionaryTool
{
public:
    // Reads the titles of the dictionary notebooks' visible notes (records {"topicid",
    // "index", "selfDictionary", "dictNotesInfo"}) through the model tool of this thread.
    static TitleLinkSource readTitles(const QVariantList &topics,
                                      const QVariantList &additionalTitles, QlModelTool *tool);
    // Normalises the titles and builds the trie; touches no database, so it runs on any thread.
    static TitleLinkDictionary build(const TitleLinkSource &source);
    // Both steps on this thread. No records: no dictionary.
    static TitleLinkDictionary buildDictionaryFromTopics(const std::optional<QVariantList> &topics,
                                                         const QVariantList &additionalTitles,
                                                         QlModelTool *tool);

    // A trie of the distinct non-empty titles (used as they are).
    static std::shared_ptr<const HotwordDictionary> buildDictionary(const QStringList &titles);

    // The hot words of `text`, in the order found, ranges in `text`. None for a null or empty
    // dictionary.
    static std::optional<HotWordList> determineHotwordsOfText(const QString &text,
                                                              const HotwordDictionary *dictionary,
                                                              bool enableHashtag = true);

    // The English plural of a lower-case word or phrase (its last word).
    static QString englishPlural(const QString &singular);

    // Makes the widgets scan with this tool.
    static void install();
};
