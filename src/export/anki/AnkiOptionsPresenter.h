// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Shows the flashcard export's options over a window with Export and Cancel; Export hands the
// options (the menu's `config` with the dialog's template and field mapping) to `confirmed`.

#include <QVariantMap>

#include <functional>

class QWidget;

void showAnkiExportOptions(QWidget *parent, const QVariantMap &config,
                           std::function<void(const QVariantMap &options)> confirmed);
