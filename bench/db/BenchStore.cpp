// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BenchStore.h"

#include <db/DBContainer.h>
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace benchdb {

// Turns a path into an open store for the database benchmarks. openMainStore and privateTool both
// go through openStore, which runs ensureApplication first, so callers need no set-up call of
// their own. A failed open or save prints its error to stderr and aborts, so a benchmark never
// goes on with half-made data.
void ensureApplication()
{
    // These are static because QCoreApplication keeps a reference to argc and uses argv for as
    // long as the application object lives.
    static int argc = 1;
    static char name[] = "bench_db";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    QlModelTool::registerWithModel();
}

std::shared_ptr<store::Store> openStore(const QString &path)
{
    ensureApplication();
    auto opened = store::Store::open(path, QlDataModel::managedObjectModel());
    if (!opened) {
        std::fprintf(stderr, "store: %s\n", qPrintable(opened.error().message));
        std::abort();
    }
    return opened.value();
}

std::shared_ptr<store::Store> openMainStore(const QString &path)
{
    std::shared_ptr<store::Store> store = openStore(path);
    QlModelTool::setMainStore(store);
    return store;
}

std::shared_ptr<QlModelTool> privateTool(const QString &path)
{
    auto tool = std::make_shared<QlModelTool>();
    tool->setDbContainer(std::make_shared<DBContainer>(openStore(path)));
    return tool;
}

void saveAndReset(store::Context *context)
{
    if (Result<void> saved = context->save(); !saved) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.error().message));
        std::abort();
    }
    context->reset();
}

} // namespace benchdb
