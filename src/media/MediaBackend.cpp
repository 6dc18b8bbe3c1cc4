// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>

namespace media {

void pinMediaBackend()
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", QByteArray("gstreamer"));
}

} // namespace media
