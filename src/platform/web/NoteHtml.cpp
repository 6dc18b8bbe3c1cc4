// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteHtml.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace NoteHtml {

// Works in a fixed order: whole elements with their contents, then leftover tags, then event
// attributes and script addresses in repeated passes. Whatever no pattern matches stays as
// written.
QString sanitize(const QString &html)
{
    // The back-reference ties an opening tag to a closing tag of the same name, and the lazy match
    // ends at the first one, so text between two scripts survives.
    static const QRegularExpression paired(
        QStringLiteral("<\\s*(script|iframe|object|embed|frameset|frame|applet|noscript)\\b[^>]*>.*?<\\s*/\\s*\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression single(
        QStringLiteral("<\\s*/?\\s*(script|iframe|object|embed|frameset|frame|applet|noscript|base|meta|link)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression events(
        QStringLiteral("\\s+on[a-z]+\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scriptUrls(
        QStringLiteral("(href|src|action|formaction|xlink:href|background)\\s*=\\s*([\"']?)\\s*(javascript|vbscript|data\\s*:\\s*text/html)[^\"'>\\s]*\\2"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    // Has to run before the single-tag pass: if the tags went first, a script's source would stay
    // behind as visible text.
    out.replace(paired, QString());
    out.replace(single, QString());
    // Repeat: removing one attribute may join the pieces of another.
    for (int i = 0; i < 4; ++i) {
        const QString before = out;
        out.replace(events, QString());
        // Keeps the attribute name and replaces its value: href='javascript:go()' becomes
        // href="#", which no longer matches, so the loop can settle.
        out.replace(scriptUrls, QStringLiteral("\\1=\"#\""));
        if (out == before)
            break;
    }
    return out;
}

// A formula may span lines. A single dollar sign, as in "costs $5", does not count, while
// \begin{align*} is enough without its \end.
bool needsMathJax(const QString &text)
{
    static const QRegularExpression tex(
        QStringLiteral("\\$\\$.+?\\$\\$|\\\\\\(.+?\\\\\\)|\\\\\\[.+?\\\\\\]|\\\\begin\\{[a-zA-Z*]+\\}"),
        QRegularExpression::DotMatchesEverythingOption);
    return tex.match(text).hasMatch();
}

QString richNoteTemplate(const QString &bodyHtml, bool withMathJax)
{
    // The flow-root display keeps the margins of the note's first and last blocks inside #content,
    // so the height the bridge measures includes them.
    QString head = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<style>html,body{margin:0;padding:0;background:transparent;}"
        "body{font-family:sans-serif;font-size:16px;overflow:hidden;word-wrap:break-word;}"
        "#content{display:flow-root;}img{max-width:100%;}</style>"
        "<script src=\"/qwebchannel.js\"></script>");
    if (withMathJax) {
        // The configuration block stands before the MathJax script because MathJax reads it while
        // starting up.
        head += QStringLiteral(
            "<script type=\"text/x-mathjax-config\">MathJax.Hub.Config({tex2jax:{inlineMath:"
            "[['\\\\(','\\\\)']],displayMath:[['$$','$$'],['\\\\[','\\\\]']]},"
            "showMathMenu:false,messageStyle:'none'});</script>"
            "<script src=\"/mathjax/MathJax.js?config=TeX-AMS_HTML\"></script>");
    }
    // The bridge: report the laid-out height once, after formulas are typeset.
    const QString bridge = QStringLiteral(
        "<script>(function(){"
        "function report(){new QWebChannel(qt.webChannelTransport,function(ch){"
        "ch.objects.bridge.call('RenderView/FinishLoading',"
        "{height:Math.ceil(document.getElementById('content').getBoundingClientRect().height)});});}"
        "window.addEventListener('load',function(){"
        "if(window.MathJax&&MathJax.Hub){MathJax.Hub.Queue(report);}else{report();}});"
        "})();</script>");
    return head + QStringLiteral("</head><body><div id=\"content\">") + bodyHtml +
           QStringLiteral("</div>") + bridge + QStringLiteral("</body></html>");
}

QString resolveInFolder(const QString &folder, const QString &urlPath)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || urlPath.contains(QChar(0)))
        return {};
    // Resolves dot segments as text first: "a/../b.html" becomes "/b.html". A ".." still left
    // after cleaning is refused below.
    const QString cleaned = QDir::cleanPath(QStringLiteral("/") + urlPath);
    if (cleaned.contains(QStringLiteral("/../")) || cleaned.endsWith(QStringLiteral("/..")))
        return {};
    const QString candidate = QFileInfo(root + cleaned).canonicalFilePath();
    // Both paths are canonical, so a link leading out shows its real target here. The added slash
    // matters: with root /tmp/n, the file /tmp/n2/a.html would pass a bare prefix test.
    if (candidate.isEmpty() || !candidate.startsWith(root + QLatin1Char('/')) ||
        !QFileInfo(candidate).isFile())
        return {};
    return candidate;
}

} // namespace NoteHtml
