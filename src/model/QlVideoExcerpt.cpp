// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlVideoExcerpt.h"

#include "QlDocIdentity.h"
#include "QlStorePaths.h"
#include "QlVideoCodecs.h"

#include <platform/foundation/Modules.h>

#include <QSet>
#include <QStringList>

#include <cmath>

namespace QlVideoExcerpt {

namespace {

// The codec module, loaded once on first use; nullptr when it is not there.
const QlVideoCodecTable *codecs()
{
    // The static is initialised once, even when several threads make the first call together. A
    // failed load is kept as well: later calls get the same nullptr and do not try again.
    static const QlVideoCodecTable *const table =
        loadModuleTable<QlVideoCodecTable>(QStringLiteral("corvanelle_media_codecs"), "corvanelle_video_codecs");
    return table;
}

} // namespace

bool isTimePosition(const QString &position)
{
    return position.startsWith(QLatin1String(PositionMarker));
}

// "DA3DAVIV|120|0.25" gives 30 seconds. Fields after the third are ignored.
std::optional<double> timeOfPosition(const QString &position)
{
    const QStringList fields = position.split(QLatin1Char('|'));
    if (fields.size() < 3 || fields.first() != QLatin1String(PositionMarker))
        return std::nullopt;
    bool okDuration = false;
    bool okFraction = false;
    const double duration = fields.at(1).toDouble(&okDuration);
    const double fraction = fields.at(2).toDouble(&okFraction);
    if (!okDuration || !okFraction || !std::isfinite(duration * fraction))
        return std::nullopt;
    return duration * fraction;
}

// The extension comes without its dot: "MP3" matches, ".mp3" does not.
bool isSoundOnlyExtension(const QString &extension)
{
    const QString ext = extension.toLower();
    return ext == QLatin1String("mp3") || ext == QLatin1String("m4a");
}

QString clipFilePath(const QString &identity, double start, double end,
                     const QString &documentExtension)
{
    // One private folder per process: clips serve later cuts of the same range while it runs.
    const QString folder = QlStorePaths::processTempFolder(QStringLiteral("Clips"));
    if (folder.isEmpty())
        return {};
    // Seventeen significant digits tell any two doubles apart, so ranges that differ only slightly
    // still get separate files. All three values go in through one arg() call, so a "%2" inside
    // the identity stays plain text.
    const QString key =
        QStringLiteral("%1_%2_%3")
            .arg(identity, QString::number(start, 'g', 17), QString::number(end, 'g', 17));
    const QString ext =
        isSoundOnlyExtension(documentExtension) ? QStringLiteral("mp3") : QStringLiteral("mp4");
    return folder + QLatin1Char('/') + QlDocIdentity::dataMD5(key.toUtf8()) + QLatin1Char('.') + ext;
}


// Without the module the answer is false, the same as for a file that has no pictures.
bool hasPictureStream(const QString &path)
{
    const QlVideoCodecTable *c = codecs();
    return c && c->hasPictureStream(path);
}

std::optional<QSize> pictureSize(const QString &path)
{
    const QlVideoCodecTable *c = codecs();
    return c ? c->pictureSize(path) : std::nullopt;
}

QImage frameAtTime(const QString &path, double seconds)
{
    const QlVideoCodecTable *c = codecs();
    return c ? c->frameAtTime(path, seconds) : QImage();
}

std::optional<double> mediaDurationSeconds(const QString &path)
{
    const QlVideoCodecTable *c = codecs();
    return c ? c->mediaDurationSeconds(path) : std::nullopt;
}

MediaFacts mediaFacts(const QString &path)
{
    const QlVideoCodecTable *c = codecs();
    // A default MediaFacts has readable false, so a missing module looks like a file that cannot
    // be read.
    return c ? c->mediaFacts(path) : MediaFacts();
}

QByteArray convertAACToLPCM(const QString &path, double start, double end)
{
    const QlVideoCodecTable *c = codecs();
    return c ? c->convertAACToLPCM(path, start, end) : QByteArray();
}

QByteArray PCMtoMp3(const QByteArray &pcm)
{
    const QlVideoCodecTable *c = codecs();
    return c ? c->PCMtoMp3(pcm) : QByteArray();
}

Result<void> cutClip(const QString &source, double start, double end, const QString &output)
{
    const QlVideoCodecTable *c = codecs();
    // A missing module shares its code with a file that has no media; only the text tells them
    // apart.
    if (!c)
        return Error(QStringLiteral("media codecs are not available"), CannotOpen);
    return c->cutClip(source, start, end, output);
}

namespace {
QSet<QString> &pendingCuts()
{
    // The set has no lock, so both callers below must stay on one thread.
    static QSet<QString> pending;
    return pending;
}
} // namespace

// Marks are not counted: after two calls with true, one call with false clears the note.
void setCutPending(const QString &noteid, bool pending)
{
    if (noteid.isEmpty())
        return;
    if (pending)
        pendingCuts().insert(noteid);
    else
        pendingCuts().remove(noteid);
}

bool isCutPending(const QString &noteid)
{
    return pendingCuts().contains(noteid);
}

} // namespace QlVideoExcerpt
