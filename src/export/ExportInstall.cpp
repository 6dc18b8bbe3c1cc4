// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportInstall.h"

#include "ExportOperation.h"
#include "MindMapExport.h"
#include "OutlineExport.h"
#include "WordExport.h"

// Registers a maker for each of three export kinds, so that ExportOperations::make can later build
// the matching operation from a request map.
void installOutlineExporters()
{
    // A key missing from the request reads as an empty string or map; an unknown topic shows up
    // only when the operation runs and looks it up.
    ExportOperations::add(QStringLiteral("Word"), [](const QVariantMap &request) {
        return std::make_shared<WordExportOperation>(request.value(QStringLiteral("topic")).toString(),
                                                     request.value(QStringLiteral("config")).toMap(),
                                                     request.value(QStringLiteral("focusBook")).toString());
    });
    // A request without exportLinks passes true, so links are left out only on an explicit false.
    ExportOperations::add(QStringLiteral("MindManager"), [](const QVariantMap &request) {
        return std::make_shared<MindMapExportOperation>(request.value(QStringLiteral("topic")).toString(),
                                                        request.value(QStringLiteral("config")).toMap(),
                                                        request.value(QStringLiteral("exportLinks"), true).toBool());
    });
    ExportOperations::add(QStringLiteral("OmniOutliner"), [](const QVariantMap &request) {
        return std::make_shared<OutlineExportOperation>(request.value(QStringLiteral("topic")).toString(),
                                                        request.value(QStringLiteral("config")).toMap());
    });
}
