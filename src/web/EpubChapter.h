// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the EPUB chapter view computes without a web engine: the chapter file rewritten for
// our page (its own scripts, event attributes, script addresses, frames and objects removed),
// the page template's values, margins and layout, the highlight records sent to the page, the
// joining of selected lines, and the chapter's language. Pure functions: tests call them
// directly.

#include <QJsonArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

class QlBookNote;

namespace EpubChapter {

// The chapter file as the page shows it.
struct Rewritten
{
    QString head;          // the head's markup (links to the book's style sheets kept)
    QString body;          // the body's markup
    bool declaresStyle = false; // the head holds "text/css": the default style sheet stays out
    bool cover = false;    // the file was no text: a generated page showing it as a picture
};
// `fileName` is the file's last path component (the generated cover page shows it).
Rewritten rewrite(const QByteArray &bytes, const QString &fileName);
// The chapter's own scripts and script entry points removed with libxml2's HTML parser:
// <script>, <iframe>, <frame>, <frameset>, <object>, <embed>, <applet>, <base>, refreshing
// <meta>, "on…" attributes and "javascript:"/"vbscript:" addresses. `fragment` is markup
// without <html>; answers the markup of its body (or head) children.
QString sanitizeFragment(const QString &markup, bool headPart);

// Layout of a page.
struct Layout
{
    QSizeF bounds;         // the view's size in points
    double marginPro = 0;  // the chosen margin; 0: automatic
    bool narrowMargins = false; // phone-sized screens (never on the desktop)
    int pageLayout = 1;    // 1: paged in columns, 0: one scrolling column
};
double margin(const Layout &layout);          // before clamping
double clampedMargin(const Layout &layout);   // at least 55
QString viewportText(const Layout &layout);
// The narrowest text a column of a paged chapter holds, in points: about forty characters of
// body text at the default size.
inline constexpr double kMinColumnText = 300;
// The width of one column of a paged chapter `width` × `height` whose text stands `sideMargin`
// in from each side of a column. A page much wider than high shows two columns side by side,
// unless each would leave less than kMinColumnText of text: a short, wide page (a document
// shown beside another) would otherwise set its text in strips of a few words.
double pageColumnWidth(double width, double height, double sideMargin);
QString layoutStyle(const Layout &layout);

// The template's 30 values, in the order its placeholders {{1}}…{{30}} take them.
struct TemplateInput
{
    Layout layout;
    Rewritten chapter;
    QString fullLanguage;  // "zh-Hant", "zh-Hans", "en", …
    double fontSize = 120;
    QString fontName;      // family, optionally "|" and a line-height factor
    QString backgroundColor; // "#RRGGBB"
    QString textColor;       // "#RRGGBB"
    QString defaultStyleSheet;
    QString formatStyleSheet;  // our format sheet with the note style rules
    bool phoneIdiom = false;
};
QStringList templateValues(const TemplateInput &input);
// Replaces {{n}} by values[n-1] in one pass (a value's own text is never read again).
// A "zh-Hant" chapter gets the traditional Heiti family where the template names the
// simplified one.
QString formatTemplate(const QString &templateText, const QStringList &values,
                       const QString &fullLanguage = {});

// Lines of a selection joined: Latin lines with one space, CJK lines with nothing, a line break
// after a sentence end when the average line is longer than 4 characters.
QString correctSelectionText(const QString &text);

// The records sent to the page for the notes of a chapter, in their order; points and notes
// whose positions do not split at "|" are left out. `noteLinks` gives a note's comment
// records (none when empty).
QJsonArray highlightRecords(const QList<QlBookNote *> &notes, bool embeddedComments,
                            const std::function<QJsonArray(QlBookNote *)> &noteLinks = {});
// The same records as JSON text, as the page takes them.
QByteArray highlightRecordsJson(const QList<QlBookNote *> &notes, bool embeddedComments,
                                const std::function<QJsonArray(QlBookNote *)> &noteLinks = {});
// UTF-8 JSON text as a script's string literal, for the page to parse: parsing JSON text is
// far quicker in a fresh page than decoding it from Base64 in script.
QString jsonAsScriptString(const QByteArray &json);

// Colour index of a style (its last character), -1 for the bare prefix; fill type likewise.
int highStyleColorType(const QString &style);
int highStyleFillType(const QString &style);

// The language of a chapter text ("zh-Hant", "zh-Hans", "en", … or empty): the plain text of
// its first 400 characters, or of the first 1000 when that is short.
QString languageForString(const QString &html);

} // namespace EpubChapter
