// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The desktop's search over the library: the session-bus search provider interface of the
// desktop shell ("org.gnome.Shell.SearchProvider2" at /com/ambrex/Corvanelle/SearchProvider,
// under the application's bus name). It answers from the application's search index (tags,
// notes, notebooks, documents, hashtags) while "quillon_enablespotlight" is on, and nothing
// while it is off; results are opened by their checked identifiers through the library home's
// routing. The caller of every method is outside input. Main thread only.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class HashtagSearchIndex;

class DesktopSearchProvider final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    // `index` nullptr: the application's index. `open` gets a valid identifier, `search` the
    // terms of a search to continue in the application.
    DesktopSearchProvider(HashtagSearchIndex *index, std::function<void(const QString &)> open,
                          std::function<void(const QString &)> search, QObject *parent = nullptr);

    // Puts the provider on the session bus; false where there is no bus or the path is taken.
    bool registerOnSessionBus();
    static QString objectPath() { return QStringLiteral("/com/ambrex/Corvanelle/SearchProvider"); }
    static constexpr int kLimit = 20;

public Q_SLOTS:
    QStringList GetInitialResultSet(const QStringList &terms);
    QStringList GetSubsearchResultSet(const QStringList &previousResults, const QStringList &terms);
    QList<QVariantMap> GetResultMetas(const QStringList &identifiers);
    void ActivateResult(const QString &identifier, const QStringList &terms, uint timestamp);
    void LaunchSearch(const QStringList &terms, uint timestamp);

private:
    bool enabled() const;
    HashtagSearchIndex *index() const;

    HashtagSearchIndex *m_index;
    std::function<void(const QString &)> m_open;
    std::function<void(const QString &)> m_search;
};
