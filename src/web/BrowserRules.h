// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The in-app browser's decisions that depend on nothing but their inputs: what a typed text
// loads, which navigations are allowed and what they teach about the translators' target
// languages, where the floating panel sits, how research modes map to the quick-search row,
// and the names downloaded and printed files get.

#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

namespace browserrules {

// Text typed or handed over: "http://" in front when it has no scheme, a local file's address
// for a path from the root (one starting with "/"); empty text: no address.
QUrl addressFromText(const QString &text);

// The hosts of the translation pages (the same settings the research commands use).
struct TranslatorHosts
{
    QString main;       // the default web translator
    QString mainChina;  // its host for the Chinese market
    QString second;
    QString third;
};

enum class NavigationKind { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Other, Redirect };

struct NavigationVerdict
{
    bool allow = false;
    bool googleInChina = false;
    // A preference learnt from a script navigation on a translator's page.
    QString prefKey;   // "quillon_translatepref" or "quillon_translatepref_cn"
    QString prefValue;
    // A clicked link that is no PDF or EPUB file is shown in the location field.
    bool showInLocationField = false;
};

// http and https load; about:blank and every other scheme (our own links included) are
// refused, except a page on this computer that the user asked for: typed or chosen (and then
// reloaded or gone back to), or a link the user clicked on such a page (`clickedOnLocalPage`:
// the page shown is itself local and the user's click led to this address, which the browser
// knows from the link under the click). A page's own move to a local file (a script, a
// redirect, a form, a script's move right after a click elsewhere) is refused. `storedPref` is the
// stored "quillon_translatepref", so an unchanged value is not written again.
NavigationVerdict decideNavigation(const QUrl &url, NavigationKind kind, const TranslatorHosts &hosts,
                                   const QString &storedPref, bool clickedOnLocalPage = false);

// Whether the last path component of a name or address has the extension pdf or epub (any case).
bool isDocumentName(const QString &nameOrPath);

// The floating panel: 320 wide, 70 below the top of the superview, to its bottom; its left
// edge the stored one (else the right edge), kept inside.
QRectF floatingFrame(const QRectF &superBounds, std::optional<double> storedLeft);

// The quick-search row: segment → research mode, and the segment a mode selects (-1: none).
int researchModeForSegment(int segment);
int segmentForResearchMode(int mode);

// The name a linked file is downloaded under: the suggested name's stem, "_", the MD5 of the
// address and its extension, percent escapes decoded, made safe; empty unless pdf or epub.
QString downloadFileName(const QString &suggestedName, const QUrl &address);
// The name a printed page gets: its title ("/" → "_"), "_" and the MD5 of its address, ".pdf".
QString printedFileName(const QString &title, const QUrl &address);
// The name the link document of an online video gets: the page's title ("/" → "_"), made safe,
// with ".cvvlink"; the host when the title is empty. It becomes the document's title, so it
// carries no digest: the same video is known by the link's identity instead.
QString videoLinkFileName(const QString &title, const QUrl &address);

// The MD5 of an address's bytes, 32 lower-case hexadecimal characters.
QString addressDigest(const QUrl &address);

} // namespace browserrules
