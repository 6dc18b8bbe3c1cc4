// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentNotebooks.h"

#include "QlModelTool.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/FetchRequest.h>

#include <QSet>

#include <algorithm>

// Finds the notebooks tied to a document and retitles the document's nodes in them.
// documentNotebooks gathers candidates from the book's own topics and from those that refer to it,
// then keeps the ones a single query shows to hold notes of the document. retitleDocumentNodes
// starts from the same two sources but follows the node id in each topic's options; it calls no
// savedb itself.
DocumentNotebooks documentNotebooks(QlModelTool &tool, const QString &md5)
{
    DocumentNotebooks out;
    if (md5.size() < 32)
        return out;
    QStringList own, refs;
    QSet<QString> seen;
    for (QlTopic *t : tool.getTopicsOfBook(md5))
        if (!t->isFlashcardDeck() && !seen.contains(t->topicid())) {
            seen.insert(t->topicid());
            own << t->topicid();
        }
    // The set is shared with the loop above, so a notebook found both ways is listed only under
    // topics.
    for (QlTopic *t : tool.getRefTopicsOfBook(md5.left(32)))
        if (!t->isFlashcardDeck() && !seen.contains(t->topicid())) {
            // The list holds identities joined by "|": the text match alone may hit a part.
            const QStringList listed = QlModelTool::mindlinksToArray(t->booklist());
            const bool lists = std::any_of(listed.begin(), listed.end(), [&](const QString &m) {
                return m == md5 || QlDocIdentity::isEqualToMd5(m, md5);
            });
            if (!lists)
                continue;
            seen.insert(t->topicid());
            refs << t->topicid();
        }
    if (seen.isEmpty())
        return out;
    store::FetchRequest request(QStringLiteral("BookNote"));
    const QStringList ids(seen.begin(), seen.end());
    request.setPredicateFormat(QlModelTool::md5FormatStringMd5(QStringLiteral("bookmd5"), md5)
                                   + QStringLiteral(" and topicid in %@"),
                               {QVariant(QVariantList(ids.begin(), ids.end()))});
    // Grouping gives one row per notebook: 500 notes of the document in one notebook still come
    // back as a single topicid.
    request.setPropertiesToFetch({QStringLiteral("topicid")});
    request.setPropertiesToGroupBy({QStringLiteral("topicid")});
    QSet<QString> holding;
    for (const QVariantMap &row : tool.fetchRows(request))
        holding.insert(row.value(QStringLiteral("topicid")).toString());
    // Walks the lists rather than the set, which has no order, so the result keeps the order in
    // which the topics were fetched.
    for (const QString &id : std::as_const(own))
        if (holding.contains(id))
            out.topics << id;
    for (const QString &id : std::as_const(refs))
        if (holding.contains(id))
            out.refTopics << id;
    return out;
}

// Returns the ids of the topics whose node took the new title. The tool must already know the new
// title, since it is read from there; formerTitle is the one it replaces.
QStringList retitleDocumentNodes(QlModelTool &tool, const QString &md5, const QString &formerTitle)
{
    QStringList changed;
    const QString title = tool.getBookMd5Title(md5);
    if (md5.isEmpty() || title.isEmpty() || title == formerTitle)
        return changed;
    const QString shortMd5 = QlDocIdentity::shortIdentity(md5);
    QList<QlTopic *> topics = tool.getTopicsOfBook(md5);
    topics += tool.getRefTopicsOfBook(shortMd5);
    QSet<QString> seen;
    for (QlTopic *topic : std::as_const(topics)) {
        if (!topic || topic->isDeleted() || seen.contains(topic->topicid()))
            continue;
        // Marked before the checks below, so a topic returned by both queries is handled once.
        seen.insert(topic->topicid());
        const QVariantMap options = topic->options();
        // The node may be filed under the full identity or the short one; the full one is tried
        // first.
        QString noteid = QlTopic::documentNodeId(options, md5);
        if (noteid.isEmpty())
            noteid = QlTopic::documentNodeId(options, shortMd5);
        QlBookNote *node = noteid.isEmpty() ? nullptr : tool.getNoteFromId(noteid);
        if (!node || node->isDeleted() || node->topicid() != topic->topicid())
            continue;
        // Only an empty title or the former one is replaced. With "Scan" becoming "Physics", nodes
        // titled "" or "Scan" turn into "Physics", while one titled "My summary" keeps its text.
        const QString now = node->notetitle();
        if (!now.isEmpty() && now != formerTitle)
            continue;
        node->setNotetitle(title);
        tool.setTopicDirty(topic->topicid());
        changed << topic->topicid();
    }
    return changed;
}
