// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaDevices.h"

#include "SpeechSynthesizer.h"
#include "VoiceRecorder.h"

#include <platform/foundation/Modules.h>

#include <QLoggingCategory>
#include <QString>

#include <memory>

Q_LOGGING_CATEGORY(lcMediaDevicesModule, "corvanelle.mediadevices", QtInfoMsg)

namespace {

// The module's table, looked for once; nullptr when it cannot be loaded.
const MediaDevicesTable *devices()
{
    static const MediaDevicesTable *table = [] {
        // Every symbol it takes from the program is bound as it loads: a module built for
        // another program is refused here rather than failing at its first call.
        const auto *t = loadModuleTable<MediaDevicesTable>(QStringLiteral("corvanelle_media_devices"),
                                                           "corvanelle_media_devices", true);
        if (!t)
            qCWarning(lcMediaDevicesModule) << "speech and voice recording are not available";
        return t;
    }();
    return table;
}

} // namespace

void installMediaDevices()
{
    SpeechSynthesizer::setMaker([]() -> std::unique_ptr<SpeechSynthesizer> {
        const MediaDevicesTable *table = devices();
        return std::unique_ptr<SpeechSynthesizer>(table ? table->makeSynthesizer() : nullptr);
    });
    VoiceRecorder::setMaker([]() -> std::unique_ptr<VoiceRecorder> {
        const MediaDevicesTable *table = devices();
        return std::unique_ptr<VoiceRecorder>(table ? table->makeRecorder() : nullptr);
    });
}
