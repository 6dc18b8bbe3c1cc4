// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Note HTML as our web views show it: what a shared, synced or imported note may hold is
// reduced to markup and styles (no scripts, no event attributes, no script addresses, no
// frames or redirects), and wrapped in our own page template, whose only scripts are our
// bridge and, for formulas, MathJax served by our scheme. Pure functions, no web engine: any
// thread, any library may include this.

#include <QString>

namespace NoteHtml {

// The scheme our web views load from; its host names one request's folder.
inline const QString kScheme = QStringLiteral("corvanelle-note");
// MathJax's folder on the system (Debian's libjs-mathjax), served under "/mathjax/".
inline const QString kMathJaxFolder = QStringLiteral("/usr/share/javascript/mathjax");
// CKEditor's folder on the system (Debian's ckeditor), served under "/ckeditor/" for the rich
// comment editor.
inline const QString kCKEditorFolder = QStringLiteral("/usr/share/javascript/ckeditor");

// The HTML without <script>, <iframe>, <object>, <embed>, <base>, <meta> and <link> elements,
// "on…" attributes, and "javascript:" / "vbscript:" addresses.
QString sanitize(const QString &html);
// Whether the text holds TeX formulas MathJax would typeset: $$…$$, \(…\), \[…\] or
// \begin{…}.
bool needsMathJax(const QString &text);
// Our page around a note's (sanitized) HTML. The page reports "RenderView/FinishLoading"
// {"height"} over the web channel once laid out (after MathJax when it typesets).
QString richNoteTemplate(const QString &bodyHtml, bool withMathJax);

// The file a request path names inside a folder: the cleaned path must stay inside it (no
// "..", no symbolic link leading out); an empty string otherwise or when it does not exist.
QString resolveInFolder(const QString &folder, const QString &urlPath);

} // namespace NoteHtml
