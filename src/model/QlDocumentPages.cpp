// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlDocumentPages.h"
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>

namespace {
// Holds one provider for the whole process in a function-local static. The slot is never empty: it
// starts with the plain object, and setInstance() swaps null for a fresh one, so instance() can
// dereference it unchecked.
std::unique_ptr<QlDocumentPages> &pagesSlot()
{
    static std::unique_ptr<QlDocumentPages> pages = std::make_unique<QlDocumentPages>();
    return pages;
}
} // namespace

QlDocumentPages::~QlDocumentPages() = default;

QString QlDocumentPages::textContentsForPageNo(const QString &, quint32)
{
    return {};
}

int QlDocumentPages::pageCount(const QString &)
{
    return 0;
}

QlDocumentPages &QlDocumentPages::instance()
{
    return *pagesSlot();
}

// Destroys the previous provider, so references taken from instance() earlier must not outlive
// this call.
void QlDocumentPages::setInstance(std::unique_ptr<QlDocumentPages> pages)
{
    pagesSlot() = pages ? std::move(pages) : std::make_unique<QlDocumentPages>();
}

PROVIDER_SLOT("QlDocumentPages", [] { const auto &held = *pagesSlot(); return typeid(held) == typeid(QlDocumentPages); });
