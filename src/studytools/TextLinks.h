// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Text links on the study board: the rules behind switching them per notebook, marking the hot
// words of a text in the theme's link colours, and what a click on a hot word opens. The board
// commands that use them are in TextLinkCommands.cpp.

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>

class HotwordDictionary;
class QlUIZizidozevuController;
class ViewController;

namespace textlinks {

// The notebook options after switching text links: "enableTextLinks" flipped. Switching on a
// notebook that has no dictionary at all ("selfDictionary" false, no "dictNotesInfo" and no
// "dicTopics") makes its own notes the dictionary again.
QVariantMap toggledOptions(const QVariantMap &options);

// The colours hot words are drawn in.
struct LinkColours
{
    QColor hashtag;
    QColor webAddress;
    std::array<QColor, 4> titles;
    // The current theme's.
    static LinkColours current();
};

// The title colour of a dictionary's colour index: 0 to 3, any other index as 0.
int titleColourSlot(int index);

// The records found in `text` (hot-word records {"hotWord", "range"}) marked on a copy of it:
// {"attributeString": AttributedString, "rangeList": the records}. Empty without records.
QVariantMap markHotwords(const AttributedString &text, const QVariantList &records,
                         const QVariantMap &titleIndexMap, const LinkColours &colours);

// The hot words of `text` found in `dictionary` (hashtags only when asked), marked as
// markHotwords does; empty without a dictionary or without hot words.
QVariantMap processHotwords(const HotwordDictionary *dictionary, const AttributedString &text,
                            bool enableHashtag, const QVariantMap &titleIndexMap,
                            const LinkColours &colours);

// What a click on a hot word does.
enum class ClickAction {
    Popover,      // the hot-word view (hashtag, web page, title link no add-on takes)
    AddonOrPopover, // a title link: an add-on's view first, else the hot-word view
    AskThenOpen,  // an address of another scheme: shown to the user, opened after a yes
    AppLink,      // our own "corvanelle3app:" link: the shell's app-link handling
    Ignore,       // nothing to open (no text, or an address that does not parse)
};

struct HotwordClick
{
    ClickAction action = ClickAction::Ignore;
    // The word the view opens with: a plural title link's singular.
    QString word;
    int kind = 0;
    QSize popoverSize;
    QUrl url; // AskThenOpen and AppLink
};

// `string` and `kind` as "OpenHotword" gives them; `pluralMap` maps lower-case plurals to
// their singular titles. Web addresses open in the board only with an http or https scheme
// (in any case); the rest leave the application only after the user agreed.
HotwordClick hotwordClick(const QString &string, int kind, const QVariantMap &pluralMap);

// The view a hot-word click shows: the notes of a hashtag or title, or a web page. It comes
// with the in-app browser; until a maker is installed the view says it is not available.
using HotWordViewMaker =
    std::function<ViewController *(const QString &word, int kind, QObject *board)>;
void setHotWordViewMaker(HotWordViewMaker maker);
ViewController *makeHotWordView(const QString &word, int kind, QObject *board);

// Outline rows and maps find the board of their window among the boards remembered here (the
// shell knows only the boards of its scenes).
void rememberBoard(QlUIZizidozevuController *board);

} // namespace textlinks

// Makes page views, outline rows and mind maps find their window board's hot words;
// installStudyTools() calls it.
void installTextLinkHosts();
