// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QlBook;
class QlModelTool;

// The pages of the library's home web view: the home page and the shelf from the shipped
// templates, and the list of nearby devices, with links of our own scheme
// ("quillon://quillon/…"). Every text that came from the user or a peer is escaped.
namespace HomeWebPages {

struct Link
{
    enum Kind { None, Book, Friend, FriendsIndex, HomeIndex, BooksView, LocalSearch };
    Kind kind = None;
    QString value; // Book: the identity as written; Friend: the index text; LocalSearch: the query
};

// What a link of our scheme asks for; None for anything else (other schemes, other hosts).
Link parseLink(const QUrl &url);

// Fills "%Key%" markers in one pass; a marker without a value stays as it is.
QString fillTemplate(const QString &text, const QHash<QString, QString> &values);

// The home page (at most 10 documents) or the shelf (at most 1000): covers link to
// "quillon://quillon/book/<identity>"; `coverUrl` gives each cover's image address.
QString homePage(QlModelTool *tool, bool shelf, const QString &userName,
                 const std::function<QString(QlBook *)> &coverUrl);
// The nearby devices, each linking to "quillon://quillon/friend/<n>".
QString friendsPage(const QStringList &services);

} // namespace HomeWebPages
