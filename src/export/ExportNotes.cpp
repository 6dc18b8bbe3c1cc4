// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportNotes.h"

#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlNoteMarkup.h>

#include <QFont>

#include <QUuid>

namespace {

QString hexRgbAnyParts(const QColor &color, bool lowerCase)
{
    auto part = [](double f) { return int(f * 255); };
    const QString text = QStringLiteral("%1%2%3")
                             .arg(part(color.redF()), 2, 16, QLatin1Char('0'))
                             .arg(part(color.greenF()), 2, 16, QLatin1Char('0'))
                             .arg(part(color.blueF()), 2, 16, QLatin1Char('0'));
    return lowerCase ? text.toLower() : text.toUpper();
}

} // namespace

namespace ExportNotes {

QColor exportColor(QlBookNote *note)
{
    if (!note)
        return QColor(0, 0, 0, 0);
    return QlHighlightStyle::highlightColorForExport(note->highlight_style(), QColor(0, 0, 0, 0));
}

QColor blend(const QColor &a, const QColor &b)
{
    QColor out;
    out.setRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2,
                (a.alphaF() + b.alphaF()) / 2);
    return out;
}

QString hexRgb(const QColor &color, bool lowerCase)
{
    // Written digit by digit: a map or a document asks for two colours a note.
    const char *digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    char16_t text[6];
    int at = 0;
    for (const double f : {color.redF(), color.greenF(), color.blueF()}) {
        const int part = int(f * 255);
        if (part < 0 || part > 255) // not a colour's part: as the number would be written
            return hexRgbAnyParts(color, lowerCase);
        text[at++] = char16_t(digits[part >> 4]);
        text[at++] = char16_t(digits[part & 15]);
    }
    return QString(reinterpret_cast<const QChar *>(text), 6);
}

QString spaced(const QString &text)
{
    QString out = text;
    out.replace(QChar(0x10), QLatin1Char(' '));
    return out;
}

Emphasis emphasisOf(const QString &spacedText)
{
    // Without a "**" the text holds no emphasis, and laying out the attributes of every
    // excerpt and title is skipped.
    if (!spacedText.contains(QLatin1String("**"))) {
        const QString trimmedText = spacedText.trimmed();
        return {trimmedText.isEmpty() ? spacedText : trimmedText, {}};
    }
    QFont font;
    font.setPointSizeF(14);
    Emphasis out{{}, QlNoteMarkup::highlightTextAttribute(spacedText, font)};
    if (out.styled.isEmpty())
        out.plain = QlNoteMarkup::highlightTextPlain(spacedText);
    return out;
}

QString uuidBase64(const QString &uuid)
{
    const QUuid parsed = QUuid::fromString(uuid);
    if (parsed.isNull())
        return {};
    return QString::fromLatin1(parsed.toRfc4122().toBase64());
}

} // namespace ExportNotes
