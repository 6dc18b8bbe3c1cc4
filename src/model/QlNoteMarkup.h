// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QFont;
class QRegularExpression;

// The inline markup of excerpt text: emphasis spans written between double asterisks
// ("**key words**"), and the text utilities that excerpt and title text share.
//
// All positions and lengths count UTF-16 code units. A span opens with exactly two asterisks
// not preceded by another and not followed by one, holds at least one character (line ends
// and single asterisks included, but not ending in an asterisk) and closes at the first pair
// not followed by a further asterisk. Asterisks outside spans ("***x***", a lone "**") are
// plain text in every rendering.
//
// Pure functions: any thread may call them. The spans are found by a scan that finds what the
// span pattern finds (none in a text that is not well-formed UTF-16), without its matching.
namespace QlNoteMarkup {

// The span pattern, compiled once for the process.
const QRegularExpression &regexForHighlightText();

// The text with every span replaced by its content; not trimmed.
QString highlightTextPlain(const QString &text);
// The content ranges of the spans inside the plain form of the trimmed text, in text order;
// nullopt when the trimmed text holds no "**", an empty list when it holds "**" but no span.
std::optional<QList<TextRange>> highlightTextRanges(const QString &text);

// The trimmed text with its spans rendered: shown spans in the bold-italic face with a dotted
// underline in the mask stroke colour, masked spans (mask != 0 and index not peeped) in the
// base face, blended into the notebook colour or transparent (mask 2). A rich copy takes part
// only when its trimmed text equals the plain form; its own attributes then stay.
AttributedString highlightTextAttribute(const QString &text, const QFont &font, int mask = 0,
                                        const QList<int> *peepIndexList = nullptr,
                                        const QColor &defaultColor = QColor(),
                                        const AttributedString *rtfString = nullptr);

// An HTML fragment: entities escaped, spans as underlined strong text (or up to five "_"
// when masked), line feeds as "<br/>".
QString highlightTextHtml(const QString &text, bool mask = false);
// An HTML fragment with spans as numbered cloze deletions. A given counter numbers the spans
// on from its value and keeps the last number; without one every span is number 1. No two
// colons meet inside a cloze's text (a space goes between them), since the flashcard program
// reads a pair there as the start of the cloze's hint; nor do two closing braces, which would
// end it (the first is written "&#125;", as is a closing brace at the end of a cloze's text).
QString highlightTextAnkicloze(const QString &text, qint64 *counter);
// What a card shows of a text: highlightTextAnkicloze without a counter (cloze) or
// highlightTextHtml unmasked, and whether the text holds a span (highlightTextRanges not
// empty), found in the one pass that renders it.
QString highlightTextCardHtml(const QString &text, bool cloze, bool *emphasised);
// Markup text from rich text whose bold, "Medium" or underlined runs are the emphasis.
QString highlightTextFromAttributedText(const AttributedString &text);
// The plain form of `text` with the spans of `oldMarkup` carried over to where their words
// are found again (a re-recognised excerpt keeps its emphasis).
QString makerangesFrom(const QString &text, const QString &oldMarkup);
// The best place of `sub` (expected near `range`) in `text` at or after `startFrom`, at most
// `maxDist` units on from the expected place; nullopt when there is none.
std::optional<TextRange> findBestMatchRange(const QString &text, TextRange range,
                                            const QString &sub, int startFrom, int maxDist);

// A title is one line: each line break, with the blanks around it, is one blank, so that the
// words on either side stay apart.
QString joinedLines(const QString &text);
// Title text: line breaks joined (joinedLines), trimmed, at most 250 units.
QString makeTitle(const QString &text);
// Trimmed of white space, line ends and punctuation at both ends; line breaks joined.
QString autoTitle(const QString &text);
// Whether recognised text is usable: not empty once trimmed, and free of replacement
// characters, black squares and runs of three "?".
bool validText(const QString &text);
// Escapes the markup and typographic characters that have XHTML entity names.
QString escapeHtml(const QString &text);
// The range-list toggle used for emphasis runs and cloze masks: a range inside a listed one
// cuts it in two (each part trimmed of white space and line breaks); otherwise the listed
// ranges it overlaps, touches, or is kept from by white space and line breaks alone are merged
// into it, each later one compared with the range grown so far. The list given is visited in
// its order and left unchanged; the answer is sorted by location.
QList<TextRange> rangeListXorWithRange(const QString &text, const QList<TextRange> &list,
                                       TextRange range);

// Hashtags of a text, "#" included, distinct and in order of first appearance. A "#" opens a
// tag at the start or after a character that is not a word character (letters, marks, digits,
// "_" and ":"); the tag is the "#" and the word characters after it.
QStringList hashtagsInText(const QString &text);
// Where the hashtags of a text lie, in text order (repeats included).
QList<TextRange> hashtagRangesInText(const QString &text);

// Theme colours of excerpt renderings, for the calling thread's theme.
QColor defaultTextColor();
QColor defaultNotebookColor();
QColor defaultHighlightBlendColor();
QColor defaultMaskStrokeColor();

} // namespace QlNoteMarkup
