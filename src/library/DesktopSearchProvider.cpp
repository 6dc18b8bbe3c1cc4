// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DesktopSearchProvider.h"

#include "SearchItemId.h"

#include <app/AppDelegate.h>
#include <db/HashtagIndex.h>
#include <platform/foundation/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusMetaType>

namespace {

// Terms are typed by a person into the desktop's search field: bounded before they reach the
// index (which takes them as bound values).
QString searchText(const QStringList &terms)
{
    // At most 16 terms of 100 characters, so the joined text never passes 1615 characters, its 15
    // spaces included. simplified() also trims and collapses white space, so terms made only of
    // blanks give an empty text, which the callers treat as no search.
    QStringList kept;
    for (const QString &term : terms.mid(0, 16))
        kept << term.left(100);
    return kept.join(QLatin1Char(' ')).simplified();
}

} // namespace

DesktopSearchProvider::DesktopSearchProvider(HashtagSearchIndex *index, std::function<void(const QString &)> open,
                                             std::function<void(const QString &)> search, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_open(std::move(open))
    , m_search(std::move(search))
{
    // D-Bus can only marshal the list of maps that GetResultMetas() returns once its type is
    // registered, so this comes before the object can be put on the bus.
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

bool DesktopSearchProvider::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // This exports the slots under the object path only; it does not claim a bus name.
    return bus.isConnected() && bus.registerObject(objectPath(), this, QDBusConnection::ExportAllSlots);
}

// Read again on each call, so a changed setting counts from the next request. Without an
// application object, or before it has its defaults, the standard ones answer.
bool DesktopSearchProvider::enabled() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
    return d->boolForKey(QStringLiteral("quillon_enablespotlight"));
}

// Resolved on each use, not in the constructor, so a provider made with a null index asks for the
// default one only when a search needs it.
HashtagSearchIndex *DesktopSearchProvider::index() const
{
    return m_index ? m_index : HashtagSearchIndex::defaultIndex();
}

QStringList DesktopSearchProvider::GetInitialResultSet(const QStringList &terms)
{
    const QString text = searchText(terms);
    if (!enabled() || text.isEmpty())
        return {};
    QStringList out;
    // Twice the limit is asked for, 40 for 20, so that identifiers dropped by the check below can
    // be made up from the rest. The index's order is kept.
    for (const QString &id : index()->search(text, kLimit * 2)) {
        // Only what the routing can open is offered.
        if (SearchItemId::parse(id).isValid() && out.size() < kLimit)
            out << id;
    }
    return out;
}

QStringList DesktopSearchProvider::GetSubsearchResultSet(const QStringList &, const QStringList &terms)
{
    // The index answers a longer text quickly; narrowing the earlier list would miss nothing
    // either, but could not rank.
    return GetInitialResultSet(terms);
}

QList<QVariantMap> DesktopSearchProvider::GetResultMetas(const QStringList &identifiers)
{
    QList<QVariantMap> metas;
    if (!enabled())
        return metas;
    QStringList valid;
    // Identifiers come from the caller, so no more than 100 are looked at and malformed ones never
    // reach the index.
    for (const QString &id : identifiers.mid(0, kLimit * 5)) {
        if (SearchItemId::parse(id).isValid())
            valid << id;
    }
    for (const HashtagItem &item : index()->items(valid)) {
        // A note's title may span lines (title, excerpt, comment): its first line names it.
        const QStringList lines = item.title.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A title "Plan", line break, "first draft" gives the name "Plan" and a description ending
        // in " — first draft", with the added part cut at 200 characters. A title of one line
        // leaves the description as the index has it.
        metas << QVariantMap{{QStringLiteral("id"), item.identifier},
                             {QStringLiteral("name"), lines.value(0, item.title).trimmed()},
                             {QStringLiteral("description"),
                              lines.size() > 1 ? item.contentDescription + QStringLiteral(" — ")
                                                     + lines.mid(1).join(QLatin1Char(' ')).left(200)
                                               : item.contentDescription},
                             {QStringLiteral("gicon"), QStringLiteral("corvanelle")}};
    }
    return metas;
}

// The identifier is checked again because nothing ties this call to an earlier result set. An
// empty callback is skipped, as calling an empty std::function throws.
void DesktopSearchProvider::ActivateResult(const QString &identifier, const QStringList &, uint)
{
    if (enabled() && SearchItemId::parse(identifier).isValid() && m_open)
        m_open(identifier);
}

void DesktopSearchProvider::LaunchSearch(const QStringList &terms, uint)
{
    const QString text = searchText(terms);
    if (!text.isEmpty() && m_search)
        m_search(text);
}
