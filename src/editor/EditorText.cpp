// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorText.h"

#include <model/QlBookNote.h>

namespace EditorText {

// Escapes a text by a chain of whole-string replacements, each working on the result of the one
// before, so their order matters.
QString getENMLText(const QString &text)
{
    QString s = text.isNull() ? QString() : text;
    const bool plain = QlBookNote::testHtmlPlain(s);
    // Turned into line feeds first, the break tags escape the escaping below and return
    // afterwards.
    if (plain)
        s.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
    // Ampersands go first, or those of the new entities would be escaped too.
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    s.remove(u'\r');
    s.replace(u'\n', plain ? QStringLiteral("<br/>") : QString());
    s.replace(u'\\', QStringLiteral("\\\\"));
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace EditorText
