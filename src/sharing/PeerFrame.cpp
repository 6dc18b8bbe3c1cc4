// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PeerFrame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace PeerFrame {

namespace {
// The zero is added separately because the literal's size leaves out its terminator. feed()
// searches for all 11 bytes, so the word alone inside a payload ends nothing.
const QByteArray kFrameEnd = QByteArrayLiteral("CORVANELLE") + QByteArray(1, '\0');
constexpr qsizetype kTagSize = 3;
constexpr qsizetype kTrailerSize = 10;
} // namespace

QByteArray encode(const char *tag, const QString &payload)
{
    QByteArray bytes(tag);
    bytes += payload.toUtf8();
    bytes += kFrameEnd;
    return bytes;
}

QByteArray encodeUserMessage(const QString &kind, const QVariantMap &info)
{
    QVariantMap message = info;
    message.insert(QStringLiteral("message"), kind);
    const QJsonObject object = QJsonObject::fromVariantMap(message);
    if (object.isEmpty())
        return {};
    // Compact JSON escapes control characters, so the text cannot contain the zero byte that
    // completes a frame end.
    return encode(kUserMessageTag,
                  QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QList<Frame> Reader::feed(const QByteArray &chunk)
{
    QList<Frame> frames;
    m_buffer += chunk;
    for (;;) {
        // Zero bytes between frames are padding.
        qsizetype start = 0;
        while (start < m_buffer.size() && m_buffer.at(start) == '\0')
            ++start;
        if (start)
            m_buffer.remove(0, start);
        const qsizetype end = m_buffer.indexOf(kFrameEnd);
        if (end < 0) {
            if (m_buffer.size() > kMaxFrame) {
                // Too long: drop what is there and everything up to the next frame end.
                if (!m_skippingOversize)
                    ++m_dropped;
                m_skippingOversize = true;
                // The last 10 bytes stay because they may begin a frame end whose remainder comes
                // with the next chunk.
                m_buffer = m_buffer.right(kFrameEnd.size() - 1);
            }
            return frames;
        }
        const QByteArray raw = m_buffer.left(end);
        m_buffer.remove(0, end + kFrameEnd.size());
        // This is the tail of a frame already counted as dropped; reading resumes after its end.
        if (m_skippingOversize) {
            m_skippingOversize = false;
            continue;
        }
        // The limit covers the whole frame: 1048576 - 11 leaves 1048565 bytes for tag and text. It
        // also catches a long frame whose end was already in the buffer, which the check above
        // does not see.
        if (raw.size() + kTrailerSize + 1 > kMaxFrame || raw.size() < kTagSize) {
            ++m_dropped;
            continue;
        }
        const QByteArray tag = raw.left(kTagSize);
        if (tag != kAnnouncementTag && tag != kUserMessageTag) {
            ++m_dropped;
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString payload = decoder.decode(raw.mid(kTagSize));
        if (decoder.hasError()) {
            ++m_dropped;
            continue;
        }
        frames.append({QString::fromLatin1(tag), payload});
    }
}

QString Announcement::payload() const
{
    return QStringLiteral("IP:%1|%2|%3|%4|%5|%6")
        .arg(address, name, version)
        .arg(httpPort)
        .arg(token, yourToken);
}

// Fields are taken by position and a missing one reads as empty: "IP:a|Desk|2.1" gives port 0 and
// two empty codes. A port that is not a number also becomes 0.
std::optional<Announcement> Announcement::parse(const QString &payload)
{
    if (!payload.startsWith(QLatin1String("IP:")))
        return std::nullopt;
    const QStringList fields = payload.mid(3).split(QLatin1Char('|'));
    Announcement a;
    a.address = fields.value(0);
    a.name = fields.value(1);
    a.version = fields.value(2);
    a.httpPort = fields.value(3).toInt();
    if (a.httpPort < 0 || a.httpPort > 65535)
        a.httpPort = 0;
    a.token = fields.value(4);
    a.yourToken = fields.value(5);
    return a;
}

// "2.10" reads as 2.1 and passes; "2.1.3" is not a number and counts as older.
bool versionTakesManyNotebooks(const QString &version)
{
    bool ok = false;
    const double v = version.toDouble(&ok);
    return ok && v >= 2.1 - 1e-9;
}

} // namespace PeerFrame
