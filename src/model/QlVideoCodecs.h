// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The entry points of the media codec module (FFmpeg and LAME), which the clip functions of
// QlVideoExcerpt load on first use. Both sides are built from one tree with one compiler, so
// the Qt and standard types cross as they are; the version guards a stale module.

#include <model/QlVideoExcerpt.h>
#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

struct QlVideoCodecTable
{
    static constexpr int Version = 3;
    int version;
    Result<void> (*cutClip)(const QString &source, double start, double end, const QString &output);
    bool (*hasPictureStream)(const QString &path);
    std::optional<QSize> (*pictureSize)(const QString &path);
    QImage (*frameAtTime)(const QString &path, double seconds);
    std::optional<double> (*mediaDurationSeconds)(const QString &path);
    QByteArray (*convertAACToLPCM)(const QString &path, double start, double end);
    QByteArray (*PCMtoMp3)(const QByteArray &pcm);
    QlVideoExcerpt::MediaFacts (*mediaFacts)(const QString &path);
};

extern "C" {
// The module's one export.
const QlVideoCodecTable *corvanelle_video_codecs();
}
