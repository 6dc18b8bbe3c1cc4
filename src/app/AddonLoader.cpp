// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AddonLoader.h"

#include "DocumentHooks.h"

#include <QStandardPaths>

AddonLoader::~AddonLoader() = default;
QlRootDocumentOpening::~QlRootDocumentOpening() = default;
QlStudyBoardReview::~QlStudyBoardReview() = default;
QlDocumentPaneDocuments::~QlDocumentPaneDocuments() = default;

QlDocumentPaneOpening::~QlDocumentPaneOpening() = default;

namespace {

// Until the add-on subsystem exists no add-on may run.
class NoAddons final : public AddonLoader
{
public:
    void loadExtensions(UIKitBridgeAppDelegate *) override {}
    bool mayLoad(const QString &) const override { return false; }
    bool loadExtension(UIKitBridgeAppDelegate *, const QString &) override { return false; }
    void unloadExtension(UIKitBridgeAppDelegate *, const QString &) override {}
    QStringList loadedPaths(UIKitBridgeAppDelegate *) const override { return {}; }
    void switchExtension(UIKitBridgeAppDelegate *, const QString &, bool) override {}
    void openAddon(UIKitBridgeAppDelegate *, const QString &) override {}
};

std::unique_ptr<AddonLoader> &slot()
{
    static std::unique_ptr<AddonLoader> loader = std::make_unique<NoAddons>();
    return loader;
}

} // namespace

QString AddonLoader::addonFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Corvanelle Extensions");
}

AddonLoader &AddonLoader::instance()
{
    return *slot();
}

void AddonLoader::setInstance(std::unique_ptr<AddonLoader> loader)
{
    slot() = loader ? std::move(loader) : std::make_unique<NoAddons>();
}
