// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorText.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextDocument>

namespace EditorText {

namespace {

const QRegularExpression &re(const char *pattern, bool caseless)
{
    // Each pattern is compiled once; the set of patterns is fixed.
    static thread_local QHash<QString, QRegularExpression> cache;
    const QString key = QString::fromLatin1(pattern) + (caseless ? u'i' : u'c');
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, QRegularExpression(QString::fromLatin1(pattern),
                                                  caseless ? QRegularExpression::CaseInsensitiveOption
                                                           : QRegularExpression::NoPatternOption));
    return *it;
}

} // namespace

bool testHtmlPlain(const QString &text)
{
    QString s = text;
    s.remove(re(R"(<\s*br\s*\/?\s*>)", true));
    s.remove(re(R"(<\s*\/?p\s*\/?\s*>)", true));
    return !re(R"(<[^>]*>)", false).match(s).hasMatch();
}

QString htmlToPlainText(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QString out = doc.toPlainText();
    out.replace(QChar::LineSeparator, u'\n');
    out.replace(QChar::ParagraphSeparator, u'\n');
    out.replace(QChar::Nbsp, u' ');
    return out.trimmed();
}

QString processPlainText(const QString &html)
{
    QString s = html;
    s.replace(re(R"(<\s*br\s*\/\s*>)", true), QStringLiteral("<br></br>"));
    s.replace(re(R"(<\s*\/?p\s*\/\s*>)", true), QStringLiteral("<p></p>"));
    s.replace(re(R"(<\s*ol\s*>)", true), QStringLiteral("<br></br><ol>"));
    s.replace(re(R"(<\s*ul\s*>)", true), QStringLiteral("<br></br><ul>"));
    return htmlToPlainText(s);
}

QString getENMLText(const QString &text)
{
    QString s = text.isNull() ? QString() : text;
    const bool plain = testHtmlPlain(s);
    if (plain)
        s.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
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
