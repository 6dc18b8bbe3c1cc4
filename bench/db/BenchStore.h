// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class QlModelTool;
namespace store {
class Context;
class Store;
}

// What every database benchmark sets up first: the application object, the data model, and a
// store file in the benchmark's temporary folder. A store that cannot be opened ends the run
// with the reason.
namespace benchdb {

// The application object and the model tool's registration, once per process.
void ensureApplication();
std::shared_ptr<store::Store> openStore(const QString &path);
// A store installed as the model tool's main store (the process-wide tool works on it).
std::shared_ptr<store::Store> openMainStore(const QString &path);
// A tool of its own over the store, leaving the main store alone.
std::shared_ptr<QlModelTool> privateTool(const QString &path);
// Saves the context, ending the run when the save fails, and forgets its records (set-up
// saves in batches so the set-up itself stays small).
void saveAndReset(store::Context *context);

} // namespace benchdb
