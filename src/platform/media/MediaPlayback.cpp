// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaPlayback.h"

#include <platform/foundation/Modules.h>

#include <QElapsedTimer>
#include <QLoggingCategory>

// Forwards playback calls through a table of function pointers held by a separately loaded module.
// The three public functions share one cached lookup, so whichever runs first bears the load time.
Q_LOGGING_CATEGORY(lcMediaPlaybackModule, "corvanelle.mediaplayback", QtInfoMsg)

namespace {

// The module's table, looked for once; nullptr when it cannot be loaded.
const MediaPlaybackTable *framework()
{
    // Initialised once, even when the load fails: the null is kept, so later calls neither try
    // again nor repeat the warning.
    static const MediaPlaybackTable *table = [] {
        QElapsedTimer timer;
        timer.start();
        const auto *t = loadModuleTable<MediaPlaybackTable>(
            QStringLiteral("corvanelle_media_playback"), "corvanelle_media_playback", true);
        if (t)
            qCInfo(lcMediaPlaybackModule) << "media playback loaded in" << timer.elapsed() << "ms";
        else
            qCWarning(lcMediaPlaybackModule)
                << "nothing can be played: the media framework is not available";
        return t;
    }();
    return table;
}

} // namespace

namespace MediaFramework {

std::unique_ptr<MediaPlayback> makePlayback(bool sound, bool pictures, QObject *parent)
{
    const MediaPlaybackTable *table = framework();
    // The caller owns the result; parent adopts only the Qt player inside it.
    return std::unique_ptr<MediaPlayback>(table ? table->makePlayback(sound, pictures, parent)
                                                : nullptr);
}

std::unique_ptr<PcmOutput> startPcm(const QByteArray &samples, int sampleRate, int channels)
{
    const MediaPlaybackTable *table = framework();
    // Null can also come from the module itself, as when the device refuses the format.
    return std::unique_ptr<PcmOutput>(table ? table->startPcm(samples, sampleRate, channels)
                                            : nullptr);
}

bool hasSoundOutput()
{
    const MediaPlaybackTable *table = framework();
    // Only the table is cached: the default output is looked up afresh on each call.
    return table && table->hasSoundOutput();
}

} // namespace MediaFramework
