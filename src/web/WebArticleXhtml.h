// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Article HTML from the web as the body of an XHTML content document: parsed leniently
// (libxml2's HTML parser, no network), then written back with the streaming XML writer, so
// the result is well-formed whatever the page was. Only plain text structure passes: scripts,
// styles, frames, forms, embedded objects and event or style attributes are dropped, other
// unknown elements give up their tag and keep their text. Links keep web addresses only
// (resolved against the page), and on a page of this computer the addresses of its files that
// are there; a link without one keeps its words as plain text. Pictures keep only those the
// caller stored in the package.

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

namespace webarticle {

// The http(s) addresses of the pictures of the HTML, resolved against `base`, each once, in
// document order; for a page on this computer (a file: `base`) the pictures of its folder too.
QList<QUrl> pictureAddresses(const QString &html, const QUrl &base);

// The body's content as XHTML markup (no html or body element). `pictures` maps a picture's
// resolved address (QUrl::toString()) to its path relative to the content document; a
// picture not in it is replaced by its alternative text.
QString toXhtmlBody(const QString &html, const QUrl &base, const QHash<QString, QString> &pictures);

} // namespace webarticle
