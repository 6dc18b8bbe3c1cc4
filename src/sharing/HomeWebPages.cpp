// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HomeWebPages.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>

#include <QCoreApplication>
#include <QFile>
#include <QUrlQuery>

namespace HomeWebPages {

namespace {

// Builds the library's web pages as HTML strings and reads their clicked links back into Link
// values. homePage() and friendsPage() each assemble a list, then pass it to fillTemplate() with a
// template read from the resources and the inlined style sheet. fillTemplate() escapes nothing, so
// text is escaped before it gets there. The link formats written by the page builders must stay in
// step with parseLink(). No state is kept between calls.
QString escapedText(const QString &text)
{
    // The apostrophe is replaced after toHtmlEscaped(), otherwise the ampersand of "&#39;" would
    // itself be escaped.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

QString homeResource(const QString &name)
{
    QFile file(QStringLiteral(":/sharing/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The style sheet travels inside the page (the view reads no resource of ours by address).
QString inlineStyle()
{
    QFile file(QStringLiteral(":/sharing/style.css"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("data:text/css;base64,") + QString::fromLatin1(file.readAll().toBase64());
}

} // namespace

Link parseLink(const QUrl &url)
{
    Link link;
    if (url.scheme() != QLatin1String("quillon") || url.host() != QLatin1String("quillon"))
        return link;
    // Kept encoded, so an escaped slash in an identity is not mistaken for a path separator. Book
    // hands its value on still encoded, while Friend decodes its own.
    const QString path = url.path(QUrl::FullyEncoded);
    const auto after = [&](const char *prefix) { return path.mid(qsizetype(qstrlen(prefix))); };
    if (path.startsWith(QLatin1String("/book/"))) {
        link.kind = Link::Book;
        link.value = after("/book/");
    } else if (path.startsWith(QLatin1String("/friend/"))) {
        link.kind = Link::Friend;
        link.value = QUrl::fromPercentEncoding(after("/friend/").toUtf8());
    } else if (path == QLatin1String("/friendsindex")) {
        link.kind = Link::FriendsIndex;
    } else if (path == QLatin1String("/homeindex")) {
        link.kind = Link::HomeIndex;
    } else if (path == QLatin1String("/booksview")) {
        link.kind = Link::BooksView;
    } else if (path == QLatin1String("/localsearch")) {
        link.kind = Link::LocalSearch;
        // This is the whole query string, names included: "?a=b" gives "a=b".
        link.value = QUrlQuery(url).toString(QUrl::FullyDecoded);
    }
    return link;
}

QString fillTemplate(const QString &text, const QHash<QString, QString> &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        // On an unknown key the closing "%" is tried again as an opening one. In "50% of %Key%"
        // the first pair encloses " of ", so "50% of " is copied and the scan resumes at the "%"
        // before Key, which is then found.
        auto it = values.constFind(text.mid(open + 1, close - open - 1));
        if (it == values.constEnd()) {
            out += QStringView(text).mid(i, close - i);
            i = close;
            continue;
        }
        out += QStringView(text).mid(i, open - i);
        // The value goes straight to the output and is not scanned, so a title containing
        // "%BookList%" stays plain text.
        out += *it;
        i = close + 1;
    }
    return out;
}

QString homePage(QlModelTool *tool, bool shelf, const QString &userName,
                 const std::function<QString(QlBook *)> &coverUrl)
{
    const QList<QlBook *> books = tool ? tool->getBooks() : QList<QlBook *>();
    // Caps the covers only; BookCount below uses the full size, so 25 documents give 10 covers on
    // the home page and a count of 25.
    const int max = shelf ? 1000 : 10;
    QString list = QStringLiteral("<div class=\"mod\"><div class=\"sub-list\"><ul class=\"list-s clearfix\">");
    for (int i = 0; i < books.size() && i < max; ++i) {
        QlBook *book = books.at(i);
        // One arg() call with three strings substitutes them together, so a "%2" inside an encoded
        // identity or a title is not taken for a placeholder.
        list += QStringLiteral("<li><a href=\"quillon://quillon/book/%1\" class=\"cover\"><img width=\"70\" "
                               "title=\"%2\" alt=\"%2\" src=\"%3\"></a></li>")
                    .arg(escapedText(QString::fromUtf8(QUrl::toPercentEncoding(book->md5real()))),
                         escapedText(tool->getBookTitle(book)),
                         escapedText(coverUrl ? coverUrl(book) : QString()));
    }
    list += QStringLiteral("</ul></div></div>");
    return fillTemplate(
        homeResource(shelf ? QStringLiteral("booksview.html") : QStringLiteral("quillon_home.html")),
        {{QStringLiteral("HomeLink"), QStringLiteral("quillon://quillon/homeindex")},
         {QStringLiteral("BooksViewLink"), QStringLiteral("quillon://quillon/booksview")},
         {QStringLiteral("LocalSearchLink"), QStringLiteral("quillon://quillon/localsearch")},
         {QStringLiteral("StyleLink"), inlineStyle()},
         {QStringLiteral("BookList"), list},
         {QStringLiteral("BookCount"),
          QCoreApplication::translate("HomeWebPages", "%n document(s)", "", int(books.size()))},
         {QStringLiteral("BookHomeUser"), escapedText(userName)},
         {QStringLiteral("NotebookList"), QString()}});
}

QString friendsPage(const QStringList &services)
{
    QString rows;
    // The link carries the row's position, so the third name gets "friend/2"; it is meaningful
    // only against a list in the same order. The number is filled in before the name, so a "%1" in
    // a name is left alone.
    for (int i = 0; i < services.size(); ++i)
        rows += QStringLiteral("<tr><td><a href=\"quillon://quillon/friend/%1\">%2</a></td></tr>"
                               "<tr><td><hr></td></tr>")
                    .arg(i)
                    .arg(escapedText(services.at(i)));
    return fillTemplate(homeResource(QStringLiteral("friendsindex.html")),
                        {{QStringLiteral("Bonjours"), rows}, {QStringLiteral("StyleLink"), inlineStyle()}});
}

} // namespace HomeWebPages
