// SPDX-License-Identifier: AGPL-3.0-or-later
// The peer frame reader, announcements, pairing codes, multipart parameters and QR codes.
#include <sharing/Multipart.h>
#include <sharing/PeerFrame.h>
#include <sharing/QrCode.h>
#include <sharing/SharingToken.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Pins the byte and text formats the sharing code exchanges, feeding each parser hand-built input
// and comparing exact output. The stream tests share one idea: the same bytes must give the same
// result however they are split, so a case holds a list of pieces or cut offsets and a helper
// replays them into a new parser. Each case carries a name that is streamed into its checks, so a
// failure in a loop can be traced. The frame builder spells out the wire form by hand,
// independently of the encoder, and adds the closing zero as a sized byte array because a plain
// "\0" literal would append nothing.
QByteArray frame(const char *tag, const QByteArray &payload)
{
    return QByteArray(tag) + payload + QByteArrayLiteral("CORVANELLE") + QByteArray(1, '\0');
}

struct FrameCase
{
    const char *name;
    // One entry for each call of feed(), in order; the reader must carry unfinished bytes from one
    // to the next.
    QList<QByteArray> chunks;
    QStringList expected; // "tag:payload" of each frame, in order
    // How many frames the reader should count as thrown away. An unfinished frame is not one of
    // them: it is still waiting.
    int dropped;
};

} // namespace

TEST(PeerFrameReader, CutsTheStreamAtEachFrameEnd)
{
    const QByteArray announce = frame("QL0", "IP:10.0.0.2|desk|2.1");
    const QByteArray message = frame("QL1", R"({"message":"share_notebooks"})");
    // Ten bytes of payload over the limit, so the frame is too long even before its tag and end
    // mark are added.
    const QByteArray oversize = frame("QL1", QByteArray(PeerFrame::kMaxFrame + 10, 'x'));
    // The cuts are chosen for where they fall. The end mark is 11 bytes, ten letters and a zero,
    // so holding back the last 3 bytes leaves "LE" and the zero for the second read. Each dropped
    // frame with a good one behind it also shows that the reader finds its place again.
    const QList<FrameCase> cases = {
        {"one frame in one read", {announce}, {"QL0:IP:10.0.0.2|desk|2.1"}, 0},
        {"one frame over three reads", {announce.left(4), announce.mid(4, 9), announce.mid(13)},
         {"QL0:IP:10.0.0.2|desk|2.1"}, 0},
        {"two frames in one read keep both", {announce + message},
         {"QL0:IP:10.0.0.2|desk|2.1", R"(QL1:{"message":"share_notebooks"})"}, 0},
        {"a frame end split across reads", {message.left(message.size() - 3), message.right(3)},
         {R"(QL1:{"message":"share_notebooks"})"}, 0},
        {"extra zero bytes between frames", {announce + QByteArray(5, '\0') + message + QByteArray(3, '\0')},
         {"QL0:IP:10.0.0.2|desk|2.1", R"(QL1:{"message":"share_notebooks"})"}, 0},
        {"text that is not UTF-8 is dropped, the next frame read", {frame("QL1", "\xff\xfe\x80") + message},
         {R"(QL1:{"message":"share_notebooks"})"}, 1},
        {"an unknown tag is dropped", {frame("QX9", "hello") + announce}, {"QL0:IP:10.0.0.2|desk|2.1"}, 1},
        {"an oversize frame is dropped whole", {oversize.left(700000), oversize.mid(700000), message},
         {R"(QL1:{"message":"share_notebooks"})"}, 1},
        {"a short text is not a frame", {QByteArray("QL"), QByteArray("CORVANELLE") + QByteArray(1, '\0')}, {}, 1},
        {"an unfinished frame waits", {announce.left(announce.size() - 1)}, {}, 0},
    };
    for (const FrameCase &c : cases) {
        // A new reader for each case, since both its buffer and its drop count outlive a feed()
        // call.
        PeerFrame::Reader reader;
        QStringList got;
        for (const QByteArray &chunk : c.chunks)
            for (const PeerFrame::Frame &f : reader.feed(chunk))
                got << f.tag + QLatin1Char(':') + f.payload;
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(reader.dropped(), c.dropped) << c.name;
        // The buffer may hold one frame of the greatest size and a few bytes more, so what a peer
        // sends can't make it grow without end.
        EXPECT_LE(reader.buffered(), PeerFrame::kMaxFrame + 16) << c.name;
    }
}

TEST(PeerFrameReader, EncodedUserMessagesRoundTripAndTheKindWins)
{
    // The map has a "message" entry of its own, which must lose to the kind given as first
    // argument. The share name carries a non-ASCII letter and a bar, the separator of
    // announcements, to show that neither is altered here.
    const QByteArray bytes = PeerFrame::encodeUserMessage(
        QStringLiteral("share_notebooks"),
        {{QStringLiteral("message"), QStringLiteral("other")},
         {QStringLiteral("sharename"), QStringLiteral("Bücher | 2")},
         {QStringLiteral("notebooks"), QStringList{QStringLiteral("A")}}});
    ASSERT_TRUE(bytes.startsWith("QL1{"));
    ASSERT_TRUE(bytes.endsWith(QByteArray("CORVANELLE") + QByteArray(1, '\0')));
    PeerFrame::Reader reader;
    const QList<PeerFrame::Frame> frames = reader.feed(bytes);
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(frames[0].payload.toUtf8()).object();
    EXPECT_EQ(o.value("message").toString(), QStringLiteral("share_notebooks"));
    EXPECT_EQ(o.value("sharename").toString(), QStringLiteral("Bücher | 2"));
    EXPECT_FALSE(frames[0].payload.contains(QLatin1Char('\n'))); // compact
}

TEST(PeerAnnouncement, OlderReadersSeeThreeFieldsAndExtrasRoundTrip)
{
    PeerFrame::Announcement a;
    a.address = QStringLiteral("192.168.1.7");
    a.name = QStringLiteral("desk");
    a.version = QStringLiteral("2.1");
    a.httpPort = 8080;
    // The two codes differ so that a parser which swapped them would fail below.
    a.token = QString(32, QLatin1Char('a'));
    a.yourToken = QString(32, QLatin1Char('b'));
    const QString payload = a.payload();
    // The bar after the version matters: the extras come behind it, so a reader that takes only
    // the first three fields finds them in their usual places.
    EXPECT_TRUE(payload.startsWith(QStringLiteral("IP:192.168.1.7|desk|2.1|")));
    const auto back = PeerFrame::Announcement::parse(payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->httpPort, 8080);
    EXPECT_EQ(back->token, a.token);
    EXPECT_EQ(back->yourToken, a.yourToken);

    // The last bar leaves the version empty. That is still a valid announcement, with 0 standing
    // for no HTTP port; only text without the expected form, like "HELLO" below, gives no result.
    const auto old = PeerFrame::Announcement::parse(QStringLiteral("IP:10.0.0.1|tablet|"));
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->version.isEmpty());
    EXPECT_EQ(old->httpPort, 0);
    EXPECT_FALSE(PeerFrame::Announcement::parse(QStringLiteral("HELLO")));

    // 2.1 is the lowest version accepted. "3" has no minor part and still counts as newer, while
    // an empty or non-numeric version counts as too old.
    const struct { const char *version; bool many; } versions[] = {
        {"2.1", true}, {"2.2", true}, {"3", true}, {"2.0", false}, {"", false}, {"x", false}};
    for (const auto &v : versions)
        EXPECT_EQ(PeerFrame::versionTakesManyNotebooks(QString::fromLatin1(v.version)), v.many) << v.version;
}

TEST(SharingToken, CodesAreFreshHexAndCompareExactly)
{
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString t = SharingToken::make();
        EXPECT_TRUE(SharingToken::isWellFormed(t)) << t.toStdString();
        seen.insert(t);
    }
    // A set drops duplicates, so a size of 50 means that no code came up twice.
    EXPECT_EQ(seen.size(), 50);
    const QString t = SharingToken::make();
    EXPECT_TRUE(SharingToken::matches(t, t));
    // One character short, then one too many: a shared beginning must not count as a match.
    EXPECT_FALSE(SharingToken::matches(t.left(31), t));
    EXPECT_FALSE(SharingToken::matches(t + QLatin1Char('0'), t));
    EXPECT_FALSE(SharingToken::matches(QString(), t));
    EXPECT_FALSE(SharingToken::matches(QString(), QString())); // off: nothing matches
    QString flipped = t;
    // Changes only the last of the 32 characters, and always to a different one: '0' becomes '1',
    // anything else becomes '0'. A comparison that stops early would miss it.
    flipped[31] = flipped[31] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_FALSE(SharingToken::matches(flipped, t));
    // The masked form may show the first four characters but not the rest of the code.
    EXPECT_FALSE(SharingToken::masked(t).contains(t.mid(4)));
}

TEST(MultipartBoundary, ParametersAreParsedAsHttpDoes)
{
    // An empty boundary stands for "none usable": another media type, no parameter, or a parameter
    // without a value. In the quoted case the ';' belongs to the value and must not end it.
    const struct { const char *header; const char *boundary; } cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data;boundary=abc", "abc"}, // no space after ';'
        {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b;c\"", "a b;c"},
        {"multipart/form-data ; boundary = xyz", "xyz"},
        {"multipart/mixed; boundary=abc", ""},
        {"multipart/form-data", ""},
        {"multipart/form-data; boundary=", ""},
        {"text/plain; boundary=abc", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Multipart::boundaryOf(c.header), QByteArray(c.boundary)) << c.header;
    EXPECT_EQ(Multipart::parameter("form-data; name=\"files[]\"; filename=\"Book one.pdf\"", "filename"),
              QStringLiteral("Book one.pdf"));
    // The extended form comes back raw, with its charset prefix and %20 still in place; decoding
    // is not part of this call.
    EXPECT_EQ(Multipart::parameter("attachment; filename*=UTF-8''a%20b.pdf", "filename*"),
              QStringLiteral("UTF-8''a%20b.pdf"));
}

namespace {

// What a stream parse handed over: each part as "<disposition>=<data>", joined by "|".
struct StreamedParts
{
    QByteArray parts;
    // Starts true and is only ever and-ed, so one refused piece marks the whole parse as refused.
    bool ok = true;
    bool done = false;
};

// The cuts are ascending offsets into the body, not lengths. Each is clamped to the body's size
// and the rest goes in after the loop, so {7} on a 7-byte body feeds all of it and then an empty
// piece.
StreamedParts parseInPieces(const QByteArray &boundary, const QByteArray &body, const QList<qsizetype> &cuts)
{
    StreamedParts out;
    QByteArray current;
    // A part reaches the result only when its end callback runs, so one that was cut off never
    // shows. The callbacks hold references to locals declared before the parser, which therefore
    // outlive it.
    Multipart::StreamParser parser(boundary, {[&](const QHash<QByteArray, QByteArray> &h) {
                                                  current = h.value("content-disposition") + '=';
                                                  return true;
                                              },
                                              [&](const char *d, qsizetype n) {
                                                  current.append(d, n);
                                                  return true;
                                              },
                                              [&] { out.parts += (out.parts.isEmpty() ? "" : "|") + current; }});
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        cut = std::min(cut, body.size());
        out.ok &= parser.feed(body.constData() + at, cut - at);
        at = cut;
    }
    out.ok &= parser.feed(body.constData() + at, body.size() - at);
    out.done = parser.isDone();
    return out;
}

} // namespace

TEST(MultipartStream, PartsComeOutWhateverThePiecesAre)
{
    // The data holds what looks like the start of a delimiter, and a whole line that is not one.
    const QByteArray body = "preamble\r\n--XyZ\r\nContent-Disposition: a\r\n\r\none\r\n--Xy\r\n--XyA\r\n"
                            "--XyZ  \r\nContent-Disposition: b\r\n\r\n\r\n--XyZ--\r\nepilogue";
    // The line break before a delimiter belongs to the delimiter, so "--XyA" ends without one. The
    // second part has a blank line and then the closing delimiter at once, which gives empty data
    // after "b=".
    const QByteArray expected = "a=one\r\n--Xy\r\n--XyA|b=";
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < body.size(); ++i)
        everyByte << i;
    // The look-alike cuts stop after "--" and after "--Xy", where the parser can't yet tell data
    // from delimiter and must hold the bytes back.
    const struct { const char *name; QList<qsizetype> cuts; } pieces[] = {
        {"whole", {}},
        {"byte by byte", everyByte},
        {"cut inside the delimiter", {body.indexOf("--XyZ  ") + 3}},
        {"cut inside the look-alike", {body.indexOf("--Xy\r") + 2, body.indexOf("--XyA") + 4}},
        {"cut between CR and LF of the head", {body.indexOf("a\r\n\r\n") + 2}},
    };
    for (const auto &p : pieces) {
        const StreamedParts got = parseInPieces("XyZ", body, p.cuts);
        EXPECT_TRUE(got.ok) << p.name;
        EXPECT_TRUE(got.done) << p.name;
        EXPECT_EQ(got.parts, expected) << p.name;
    }
}

TEST(MultipartStream, MalformedBodiesAreRefused)
{
    // The two results are separate: a body that just stops is not refused but never becomes done,
    // so a caller has to check both. "--bQQ" is refused because the full delimiter is followed by
    // other text, unlike "--XyA" above, which only shares its beginning.
    const struct { const char *name; QByteArray body; bool ok; bool done; } cases[] = {
        {"no closing delimiter", "--b\r\nX: y\r\n\r\ndata", true, false},
        {"garbage after a delimiter", "--b\r\nX: y\r\n\r\ndata\r\n--bQQ\r\n", false, false},
        {"a head over 16 KiB", "--b\r\nX: " + QByteArray(17 * 1024, 'a'), false, false},
        {"no delimiter at all", QByteArray(1000, 'z'), true, false},
        {"an empty form", "--b--\r\n", true, true},
    };
    for (const auto &c : cases) {
        const StreamedParts got = parseInPieces("b", c.body, {7});
        EXPECT_EQ(got.ok, c.ok) << c.name;
        EXPECT_EQ(got.done, c.done) << c.name;
    }
}

TEST(QrCodeImage, EncodesThePairingAddressWithAQuietZone)
{
    const QString url = QStringLiteral("http://192.168.1.7:8080/?t=") + SharingToken::make();
    const auto grid = QrCode::modules(url);
    // 21 modules a side is the smallest QR code; stopping here also keeps the indexing below in
    // range.
    ASSERT_GE(grid.size(), 21);
    // Finder pattern: the top-left 7×7 square has a dark border.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(grid[0][i]);
        EXPECT_TRUE(grid[i][0]);
    }
    const QImage img = QrCode::image(url, 4);
    ASSERT_FALSE(img.isNull());
    // Four light modules on each side make the 8, and each module is 4 pixels wide: a grid of 21
    // would give (21 + 8) * 4 = 116.
    EXPECT_EQ(img.width(), (grid.size() + 8) * 4);
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white));
    // The margin is 4 * 4 = 16 pixels, so this point lies in the first module, the dark corner of
    // the finder pattern.
    EXPECT_EQ(img.pixelColor(16 + 1, 16 + 1), QColor(Qt::black));
}
