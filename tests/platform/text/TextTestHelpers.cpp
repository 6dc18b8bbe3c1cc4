// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextTestHelpers.h"

#include <platform/text/AttributedString.h>

#include <QColor>

#include <ostream>

namespace texttest {

// Turns attributed strings and plain QStrings into readable text for tests, cutting the characters
// of each run out of the whole string by the run's range.
QString describe(const AttributedString &text)
{
    QString out;
    for (const AttributeRun &run : text.runs()) {
        out += u'[' + text.string().mid(run.range.location, run.range.length) + u'|';
        QStringList parts;
        for (auto it = run.attributes.cbegin(); it != run.attributes.cend(); ++it) {
            const QVariant &v = it.value();
            // Colours print alpha first, so opaque red reads #ffff0000; a value with no string
            // conversion leaves nothing after the equals sign.
            const QString value = v.metaType().id() == QMetaType::QColor
                                      ? v.value<QColor>().name(QColor::HexArgb)
                                      : v.toString();
            parts << it.key() + u'=' + value;
        }
        out += parts.join(u',') + u']';
    }
    return out;
}

} // namespace texttest

void PrintTo(const AttributedString &text, std::ostream *os)
{
    *os << texttest::describe(text).toStdString();
}

// The quotes make an empty string or trailing spaces visible.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
