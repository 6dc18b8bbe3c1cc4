// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The entry points of the local recognition module (Tesseract and the libraries it brings),
// which TesseractEngines loads on first use, so a start does not map them. Both sides are
// built from one tree with one compiler, so the Qt types cross as they are; the version
// guards a stale module.

#include <QByteArray>
#include <QString>

class QImage;

struct LocalEngineTable
{
    static constexpr int Version = 1;
    int version;
    // An engine reading the language data `data` ("chi_sim+eng") from `folder`; nullptr when
    // the data cannot be loaded. One recognition at a time on an engine.
    void *(*openEngine)(const QString &folder, const QString &data);
    void (*closeEngine)(void *engine);
    // The service-shaped answer's "words_result" lines for a grey picture of at least 3 by 3
    // pixels, read upright or, when surer, turned by quarters (boxes in the picture's pixels).
    QByteArray (*recognize)(void *engine, const QImage &grey, bool location);
};

extern "C" {
// The module's one export.
const LocalEngineTable *corvanelle_local_engine();
}
