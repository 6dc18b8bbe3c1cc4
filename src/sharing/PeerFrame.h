// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Frames of the peer stream: a three-letter tag ("QL0" announcement, "QL1" user message), UTF-8
// text, the trailer "CORVANELLE" and one zero byte. There is no length field, so a reader cuts
// the stream at each trailer-and-zero; a frame is bounded so a peer cannot grow the buffer
// without end.
namespace PeerFrame {

inline constexpr char kAnnouncementTag[] = "QL0";
inline constexpr char kUserMessageTag[] = "QL1";
inline constexpr qsizetype kMaxFrame = 1024 * 1024;
inline const QString kProtocolVersion = QStringLiteral("2.1");

struct Frame
{
    QString tag;     // "QL0" or "QL1"
    QString payload; // text between the tag and the trailer
};

// The bytes of one frame.
QByteArray encode(const char *tag, const QString &payload);
// A user message: the map plus "message" = kind, compact JSON. Empty when it cannot be encoded.
QByteArray encodeUserMessage(const QString &kind, const QVariantMap &info);

// Collects frames from stream chunks. Every frame ends at "CORVANELLE\0", so two frames in
// one read are two frames. A frame without a known tag, with text that is not UTF-8, or longer
// than kMaxFrame is dropped; extra zero bytes between frames are skipped.
class Reader
{
public:
    // Appends a chunk and answers the complete frames it finished, in order.
    QList<Frame> feed(const QByteArray &chunk);
    // Frames dropped so far (bad tag, not UTF-8, too long).
    int dropped() const { return m_dropped; }
    qsizetype buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_skippingOversize = false;
    int m_dropped = 0;
};

// The announcement payload "IP:<address>|<name>|<version>" and the fields this program adds
// after them (older readers take the first three): the HTTP port of the sender's sharing
// server, the sender's own pairing code (for fetches from it), and the code the sender was
// given for the receiver (proof of pairing on a first connection; empty otherwise).
struct Announcement
{
    QString address;
    QString name;
    QString version; // empty: none announced
    int httpPort = 0;
    QString token;
    QString yourToken;

    QString payload() const;
    // Nothing when the payload does not begin with "IP:".
    static std::optional<Announcement> parse(const QString &payload);
};

// Whether a peer's announced version, read as a number, is at least 2.1 (none counts as older).
bool versionTakesManyNotebooks(const QString &version);

} // namespace PeerFrame
