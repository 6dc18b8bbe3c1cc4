// SPDX-License-Identifier: AGPL-3.0-or-later
// The activity feed (entries the sync code writes when notes change elsewhere; review records
// share the entity) and the device identity string.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// An exact match on both the time and the notebook. The request names no sort order, so when
// several records share the pair, which one comes back is not fixed. Null means that there is no
// context or no match.
store::Record *QlModelTool::getActivityTopicid(const QDateTime &time, const QString &topicid)
{
    if (!managedObjectContext())
        return nullptr;
    store::FetchRequest request = dbquery::request(
        QStringLiteral("Activity"), QStringLiteral("time = %@ and topicid = %@"), {time, topicid});
    request.setFetchLimit(1);
    const QList<store::Record *> found = fetchRecords(request);
    return found.isEmpty() ? nullptr : found.first();
}

// One page of the feed, newest first: offset 20 with maxCount 10 asks for the 21st to the 30th
// newest entry. With onlyNew, entries that have a visited value are left out before the paging, so
// offsets count unseen entries only.
QList<store::Record *> QlModelTool::searchActivitiesOffsetMaxcntOnlyNew(const QString &topicid,
                                                                        int offset, int maxCount,
                                                                        bool onlyNew)
{
    if (!managedObjectContext())
        return {};
    store::FetchRequest request;
    const QString unseen = onlyNew ? QStringLiteral(" and visited = nil") : QString();
    // Only a null id selects the feed across notebooks. An empty string that is not null is looked
    // up like an id.
    if (!topicid.isNull()) {
        request = dbquery::request(QStringLiteral("Activity"),
                                   QStringLiteral("topicid = %@") + unseen, {topicid});
    } else {
        // Notebooks whose main document is still in the library and that are not archived.
        store::FetchRequest books(QStringLiteral("Book"));
        books.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
        const QList<QVariantMap> bookRows = fetchRows(books);
        // A notebook may name its document by either identity, so the values of both columns go
        // into one list to match against.
        const QStringList docs = dbquery::column(bookRows, QStringLiteral("md5")) +
                                 dbquery::column(bookRows, QStringLiteral("md5long"));
        store::FetchRequest topics = dbquery::request(
            QStringLiteral("Topic"), QStringLiteral("localbookmd5 in %@ and historydate = nil"),
            {dbquery::listValue(docs)});
        topics.setPropertiesToFetch({QStringLiteral("topicid")});
        const QStringList ids = dbquery::column(fetchRows(topics), QStringLiteral("topicid"));
        request =
            dbquery::request(QStringLiteral("Activity"), QStringLiteral("topicid in %@") + unseen,
                             {dbquery::listValue(ids)});
    }
    // Offset and limit cut into this order; without it successive pages could repeat or miss
    // entries.
    request.setSortDescriptors({{QStringLiteral("time"), false}});
    // Negative values are raised to 0 before they reach the request.
    request.setFetchOffset(qMax(0, offset));
    request.setFetchLimit(qMax(0, maxCount));
    return fetchRecords(request);
}

bool QlModelTool::isHideHighlightsOfTopic(const QString &)
{
    return false;
}

QVariantMap QlModelTool::interfaces()
{
    // Ethernet-type links (ARPHRD_ETHER, type 1, which Wi-Fi devices report too) and their
    // hardware addresses, as the kernel lists them.
    QVariantMap result;
    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        QFile type(net.filePath(name + QStringLiteral("/type")));
        QFile address(net.filePath(name + QStringLiteral("/address")));
        if (!type.open(QIODevice::ReadOnly) || !address.open(QIODevice::ReadOnly))
            continue;
        if (type.readAll().trimmed() != "1")
            continue;
        const QString mac = QString::fromLatin1(address.readAll().trimmed()).toLower();
        // Six two-digit groups and five separators make 6 * 2 + 5 = 17 characters; an empty
        // address or one of another length is left out.
        if (mac.size() == 17)
            result.insert(name, mac);
    }
    return result;
}

// The application name followed by the hardware addresses, joined without separators. The text
// follows the interfaces present at the moment of the call, so it differs once one is added or
// removed; with none it is the name alone.
QString QlModelTool::uniqueDeviceString()
{
    QString text = QCoreApplication::applicationName();
    const QVariantMap all = interfaces();
    QStringList names = all.keys();
    // The map's keys come sorted by case, with "Wlan0" before "eth0"; this order ignores case and
    // puts "eth0" first. The order decides the resulting string, so changing it changes the
    // identity.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const QString &name : names)
        text += all.value(name).toString();
    return text;
}
