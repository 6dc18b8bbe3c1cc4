// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Record keys and small helpers the model's source files share: one spelling of each.

#include "QlBookNote.h"

#include <model/QlModelToolApi.h>

#include <QString>
#include <QVariant>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace modelkeys {

inline const QString kType = QStringLiteral("type");
inline const QString kText = QStringLiteral("text");
inline const QString kRtf = QStringLiteral("rtf");
inline const QString kPaint = QStringLiteral("paint");
inline const QString kNoteid = QStringLiteral("noteid");
inline const QString kTopicid = QStringLiteral("topicid");
inline const QString kThumbnail = QStringLiteral("thumbnail");
inline const QString kQText = QStringLiteral("q_htext");
inline const QString kQPic = QStringLiteral("q_hpic");
inline const QString kTextNote = QStringLiteral("TextNote");
inline const QString kLinkNote = QStringLiteral("LinkNote");
inline const QString kPaintNote = QStringLiteral("PaintNote");
inline const QString kHtmlNote = QStringLiteral("HtmlNote");

inline bool isString(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

inline bool isSet(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// The little-endian 32-bit float at p.
inline float readFloat(const char *p)
{
    const quint32 bits = qFromLittleEndian<quint32>(p);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The model tool of the note's store, if one is registered for it.
inline std::shared_ptr<QlModelToolApi> toolOf(QlBookNote *note)
{
    return QlModelToolApi::forContext(note->context());
}

} // namespace modelkeys
