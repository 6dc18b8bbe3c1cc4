// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

namespace mediatest {

namespace {

// Returns what the program writes to standard output, which holds media only when the arguments
// end in "-"; with a file path the result is in that file. The -y lets ffmpeg overwrite an
// existing file without asking.
QByteArray runFfmpeg(const QStringList &args, bool *ok)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                  QStringLiteral("-y")} + args);
    p.waitForFinished(60000);
    *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

// Input arguments only: callers append further inputs first and then the output options, since
// ffmpeg applies options to the file that follows them.
QStringList toneInput(double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
}

// Appends the low bytes of v, most significant first: 1024 in four bytes becomes 00 00 04 00.
void putBe(QByteArray &out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// An MPEG-4 descriptor: tag, length, body. The length is spread over four bytes of seven bits
// each, and the first three carry just the continuation bit, so the body must stay below 128
// bytes. A body of two bytes gets the length 80 80 80 02.
QByteArray descriptor(quint8 tag, const QByteArray &body)
{
    QByteArray d;
    d.append(char(tag));
    d.append("\x80\x80\x80", 3);
    d.append(char(body.size()));
    return d + body;
}

// The size counts the body alone, without the 12 bytes of type and size in front of it.
QByteArray chunk(const char *type, const QByteArray &body)
{
    QByteArray c(type, 4);
    putBe(c, quint64(body.size()), 8);
    return c + body;
}

// AAC packets of an ADTS stream (one channel, 44.1 kHz) in a CAF file.
QByteArray cafFromAdts(const QByteArray &adts)
{
    QList<QByteArray> packets;
    qsizetype i = 0;
    // Seven bytes are the shortest ADTS header; fewer than that left at the end are ignored.
    while (i + 7 <= adts.size()) {
        const auto *b = reinterpret_cast<const uchar *>(adts.constData() + i);
        if (b[0] != 0xff || (b[1] & 0xf0) != 0xf0)
            return {};
        // A set low bit means that no checksum follows; otherwise two more bytes belong to the
        // header.
        const int header = (b[1] & 1) ? 7 : 9;
        // The frame length has 13 bits over three bytes and includes the header. With 0 in the low
        // bits of b[3], b[4] = 46 and b[5] = 96 it is 46 * 8 + 3 = 371, which leaves a packet of
        // 364 bytes after a 7-byte header.
        const int length = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
        // Refuses a frame cut off at the end, and also a length of zero, which would keep the loop
        // from moving on.
        if (length <= header || i + length > adts.size())
            return {};
        packets << adts.mid(i + header, length - header);
        i += length;
    }
    if (packets.isEmpty())
        return {};
    QByteArray desc;
    double rate = 44100;
    quint64 rateBits;
    // CAF stores the rate as a big-endian double, so its bits are copied into an integer that
    // putBe can write.
    memcpy(&rateBits, &rate, 8);
    putBe(desc, rateBits, 8);
    desc.append("aac ", 4);
    putBe(desc, 0, 4);    // flags
    putBe(desc, 0, 4);    // bytes per packet: variable
    putBe(desc, 1024, 4); // frames per packet
    putBe(desc, 1, 4);    // channels
    putBe(desc, 0, 4);    // bits per channel
    // AudioSpecificConfig: AAC LC, 44.1 kHz, one channel.
    const QByteArray config("\x12\x08", 2);
    // The lengths are given here and below because the literals contain zero bytes, at which a
    // plain C string would end.
    QByteArray decoder("\x40\x15\0\0\0", 5);
    putBe(decoder, 0, 8);
    // Built from the inside out, since the length of each descriptor counts the ones nested in it.
    decoder += descriptor(0x05, config);
    QByteArray es("\0\0\0", 3);
    es += descriptor(0x04, decoder) + descriptor(0x06, QByteArray("\x02", 1));
    const QByteArray kuki = QByteArray(4, '\0') + descriptor(0x03, es);
    QByteArray pakt;
    putBe(pakt, quint64(packets.size()), 8);
    // The playable frames are all frames less the 2048 of encoder priming given next: 45 packets
    // make 46080 - 2048 = 44032. The tone therefore has to be long enough for more than two
    // packets.
    putBe(pakt, quint64(packets.size() * 1024 - 2048), 8);
    putBe(pakt, 2048, 4);
    putBe(pakt, 0, 4);
    // The data chunk opens with a four-byte edit count, before the first packet.
    QByteArray data(4, '\0');
    for (const QByteArray &p : packets) {
        quint32 n = quint32(p.size());
        QByteArray ber;
        // Packet sizes are written seven bits to a byte, with the high bit set on all but the
        // last. The low bits come out first, so bytes are put in front: 300 gives 2C, then 82
        // before it, stored as 82 2C.
        ber.prepend(char(n & 0x7f));
        for (n >>= 7; n; n >>= 7)
            ber.prepend(char(0x80 | (n & 0x7f)));
        // Packets vary in size and lie back to back, so the table must list them in the same order
        // as the data.
        pakt += ber;
        data += p;
    }
    QByteArray out("caff\0\x01\0\0", 8);
    // CAF requires the description to be the first chunk after the file header.
    return out + chunk("desc", desc) + chunk("kuki", kuki) + chunk("pakt", pakt)
           + chunk("data", data);
}

} // namespace

bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Both generated inputs are endless, so -t sets the length. A key picture every 15 pictures, half
// a second, keeps seeks short. The width and height must be even for yuv420p, and the ending of
// the path picks the container.
bool makeClip(const QString &path, double seconds, const QString &size)
{
    bool ok = false;
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc2=size=%1:rate=30").arg(size), QStringLiteral("-f"),
               QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-t"),
               QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"),
               QStringLiteral("15"), QStringLiteral("-c:a"), QStringLiteral("aac"),
               QStringLiteral("-shortest"), path},
              &ok);
    return ok;
}

// The realtime deadline and high cpu-used trade picture quality for encoding speed. The path has
// to end in .webm, since the container follows from it.
bool makeWebClip(const QString &path, double seconds, const QString &size)
{
    bool ok = false;
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc2=size=%1:rate=30").arg(size), QStringLiteral("-f"),
               QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-t"),
               QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libvpx"),
               QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-cpu-used"),
               QStringLiteral("8"), QStringLiteral("-b:v"), QStringLiteral("400k"), QStringLiteral("-g"),
               QStringLiteral("15"), QStringLiteral("-c:a"), QStringLiteral("libvorbis"),
               QStringLiteral("-shortest"), path},
              &ok);
    return ok;
}

// Any kind but "caf" becomes the file's ending and so picks the container; apart from "m4a", these
// are encoded as MP3. A failed run gives empty data.
QByteArray makeTone(const QString &kind, double seconds)
{
    bool ok = false;
    QStringList args = toneInput(seconds);
    if (kind == QLatin1String("caf")) {
        // One channel, because cafFromAdts writes a mono, 44.1 kHz description whatever the stream
        // holds.
        args << QStringLiteral("-ac") << QStringLiteral("1") << QStringLiteral("-c:a")
             << QStringLiteral("aac") << QStringLiteral("-f") << QStringLiteral("adts")
             << QStringLiteral("-");
        const QByteArray adts = runFfmpeg(args, &ok);
        return ok ? cafFromAdts(adts) : QByteArray();
    }
    // MPEG-4 files are finished by seeking back: written to a file, not a pipe.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("tone.") + kind);
    args << QStringLiteral("-c:a")
         << (kind == QLatin1String("m4a") ? QStringLiteral("aac") : QStringLiteral("libmp3lame"))
         << out;
    runFfmpeg(args, &ok);
    QFile file(out);
    // The file is read in full before the return, when the temporary folder and the tone in it are
    // removed.
    return ok && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool makeToneFile(const QString &path, double seconds, const QString &title, const QString &cover)
{
    QStringList args = toneInput(seconds);
    // The cover is a second input and so has to precede the output options. Naming a stream with
    // -map turns off the automatic choice, so the tone must be mapped too.
    if (!cover.isEmpty())
        args << QStringLiteral("-i") << cover << QStringLiteral("-map") << QStringLiteral("0:a")
             << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v")
             << QStringLiteral("copy") << QStringLiteral("-disposition:v:0")
             << QStringLiteral("attached_pic") << QStringLiteral("-id3v2_version")
             << QStringLiteral("3");
    // The title is one argument with no shell between, so spaces and quotes in it need no
    // escaping.
    if (!title.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("title=") + title;
    args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << path;
    bool ok = false;
    runFfmpeg(args, &ok);
    return ok;
}

} // namespace mediatest
