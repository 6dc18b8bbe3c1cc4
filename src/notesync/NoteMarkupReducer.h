// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

// The note service refuses a whole note when one piece of its markup breaks the service's rules
// (an element or attribute it does not allow, a script, a class). Pieces that come as HTML
// (excerpt HTML, rich-text comments, linked notes) are reduced to what the rules allow before
// they are written: allowed elements keep their allowed attributes, other elements give up
// their tags but keep their text, scripts, styles, forms and embedded objects go with their
// content, links and pictures keep only web, mail and our own addresses. The answer is
// well-formed XML, ready for XmlStreamWriter::writeRaw.
QString reduceToNoteMarkup(const QString &html);

// Text without the characters XML 1.0 cannot carry (controls other than tab, line feed and
// carriage return, lone surrogates, U+FFFE/U+FFFF).
QString withoutXmlInvalidCharacters(const QString &text);
