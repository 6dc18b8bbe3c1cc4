// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The picture a share shows its participants: the notebook's cover at left and its mind map at
// right, each 240 × 320 on a transparent 480 × 320 canvas, as PNG bytes.

#include <QByteArray>
#include <QString>

#include <memory>

class QlModelTool;

namespace mindmap {
struct MapEnvironment;
}

namespace cloudsync {

QByteArray shareThumbnailPng(const QString &topicId, const std::shared_ptr<QlModelTool> &tool,
                             const mindmap::MapEnvironment &env);

} // namespace cloudsync
