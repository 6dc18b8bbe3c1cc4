// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Text of outline rows: the 10,240-character cut applied before any text is measured or drawn,
// the two measures that row heights are made of, and a laid-out text that a row draws, hit
// tests and asks for character rectangles. Everything goes through QTextLayout, so the height
// a row is given before it exists is the height its text takes when drawn. Main thread only
// (Qt's text classes).

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QTextLayout;

namespace rowtext {

inline constexpr int kDisplayLimit = 10240;
// Plain text is never measured taller than this.
inline constexpr double kMaxPlainHeight = 1000;

// The first 10,240 characters (an attributed text keeps their attributes); shorter text as it is.
QString validateTextForDisplay(const QString &text);
AttributedString validateTextForDisplay(const AttributedString &text);

// Line feeds as the line separators QTextLayout breaks at (one unit each: indices stay).
QString withLineSeparators(QString text);

// Plain text in a font at a width: {width, 0} for an empty string; otherwise the trimmed, cut
// text wrapped at words, at most 1000 high.
QSizeF heightFromString(const QString &text, const QFont &font, double width);
// Attributed text at a width (runs carry their own font; others take `base`): the laid-out
// height h becomes 2 × ceil(h / 2) + 4.
QSizeF boundingHeightForWidth(double width, const AttributedString &text, const QFont &base);

// The attributes of plain text in a font and colour (the row's default label attributes).
QVariantMap defaultAttributes(const QFont &font, const QColor &color);

// The font a run's attributes ask for, over a base font.
QFont fontOfAttributes(const QVariantMap &attributes, const QFont &base);

// A text laid out at a width, as a row label shows it. Attributed runs keep their fonts,
// colours, underlines and backgrounds; plain text takes the font and colour given.
class Text
{
public:
    Text();
    ~Text();
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    void setPlain(const QString &text, const QFont &font, const QColor &color);
    void setAttributed(const AttributedString &text, const QFont &font, const QColor &color);
    // One line ending in "…" when it does not fit (folded lines).
    void setSingleLine(bool on) { m_singleLine = on; m_laidOutWidth = -1; }

    bool isAttributed() const { return m_attributed; }
    const AttributedString &attributed() const { return m_text; }
    QString string() const { return m_text.string(); }
    QFont font() const { return m_font; }
    QColor color() const { return m_color; }

    // Lays out at the width when not already laid out there; answers the text's height.
    // Laying out changes nothing that shows, so it may happen while drawing.
    double layout(double width) const;
    double height() const { return m_height; }
    // Draws the text laid out at the width.
    void draw(QPainter &p, const QPointF &topLeft, double width) const;
    // The insertion point nearest to a point in the text's coordinates (a point past the
    // middle of a character counts for the next one); -1 for an empty text.
    int charIndexAt(const QPointF &point) const;
    // One rectangle per character, in the text's coordinates; an empty rectangle for a
    // character that is not laid out (past the one line of a single-line text).
    QList<QRectF> charRects() const;
    // Search marks: every background of the text is cleared, then the ranges get the colour.
    void markRanges(const QList<TextRange> &ranges, const QColor &color);

private:
    void build(double width) const;
    AttributedString m_text;
    QFont m_font;
    QColor m_color;
    bool m_attributed = false;
    bool m_singleLine = false;
    mutable double m_laidOutWidth = -1;
    mutable double m_height = 0;
    mutable std::unique_ptr<QTextLayout> m_layout;
};

} // namespace rowtext
