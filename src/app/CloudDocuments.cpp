// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudDocuments.h"
#include <platform/foundation/ProviderSlot.h>

#include <QLoggingCategory>
#include <QTimer>

namespace {

CloudDocuments *g_installed = nullptr;

} // namespace

CloudDocuments::~CloudDocuments()
{
    if (g_installed == this)
        g_installed = nullptr;
}

CloudDocuments &CloudDocuments::instance()
{
    static CloudDocuments standIn;
    return g_installed ? *g_installed : standIn;
}

void CloudDocuments::install(CloudDocuments *documents)
{
    g_installed = documents;
}

PROVIDER_SLOT("CloudDocuments", [] { return !g_installed; });

bool CloudDocuments::available() const
{
    return false;
}

bool CloudDocuments::containsBook(QlBook *) const
{
    return false;
}

bool CloudDocuments::isWritingBook(QlBook *) const
{
    return false;
}

bool CloudDocuments::isBooksSynced(QlTopic *) const
{
    return false;
}

void CloudDocuments::syncBook(QlBook *) {}

void CloudDocuments::syncAllBook(QlTopic *, bool) {}

void CloudDocuments::cloudModeSwitchOfBook(QlBook *, bool on, std::function<void(bool)> settle)
{
    // Not available: the switch goes back where it was.
    if (settle)
        QTimer::singleShot(0, [settle, on] { settle(!on); });
}

void CloudDocuments::forceUpdateFileInCloud(const QString &) {}

void CloudDocuments::updateExistBookWithNewBook(const QString &, const QString &) {}

void CloudDocuments::removeLocalCacheOfBook(QlBook *) {}

bool CloudDocuments::renameInCloud(const QString &, const QString &)
{
    return false;
}

void CloudDocuments::checkDownload(const QString &) {}

void CloudDocuments::updateFiles() {}
