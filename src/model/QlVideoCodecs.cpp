// SPDX-License-Identifier: AGPL-3.0-or-later
// The clip cutting and decoding of video and audio excerpts over the FFmpeg libraries and LAME,
// built as a module of its own: the program loads it, and the codec libraries with it, on the
// first clip rather than at every start.
#include "QlVideoCodecs.h"
#include "QlVideoExcerpt.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTransform>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

// Cuts a range of a media file into a clip of its own, and reads pictures, sound, length and tags
// from media files. cutClip picks the path: a file with a picture stream goes through copyRange,
// where PictureRecoder re-encodes the pictures and the sound packets pass through, while a file
// without one is decoded by convertAACToLPCM and encoded by PCMtoMp3. Times are seconds from the
// start of the file's timeline, so timelineStart is added or subtracted wherever they meet stream
// timestamps. No file stays open between calls, and the caller reaches the functions through the
// table returned at the end.
Q_LOGGING_CATEGORY(lcVideoExcerpt, "model.video")

namespace QlVideoCodecs {

using namespace QlVideoExcerpt;

namespace {

// The decoder and the MP3 encoder share this format, and the raw samples passed between them carry
// no header, so both sides must use the same constants. One frame is 2 channels of 2 bytes, 4
// bytes, so a second of sound takes 176,400 bytes.
constexpr int PcmRate = 44100;
constexpr int PcmChannels = 2;

// The deleters below let unique_ptr own the C objects of the libraries, so that early returns
// release them. Several of the free functions want the address of a pointer and null it; here that
// is the deleter's own parameter.
struct InputCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputCloser
{
    void operator()(AVFormatContext *c) const
    {
        // Freeing an output context does not close its file, so the file is closed first. Formats
        // flagged AVFMT_NOFILE have no file here to close.
        if (c && c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

struct CodecFree
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct SwrFree
{
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct SwsFree
{
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct LameClose
{
    void operator()(lame_global_flags *g) const { lame_close(g); }
};

Input openInput(const QString &path)
{
    // Damaged or foreign files are expected here; their failures are reported as results.
    static std::once_flag quiet;
    // The log level holds for the whole process, so setting it once is enough; call_once also
    // covers first calls from several threads.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // On failure avformat_open_input frees the context and leaves the pointer null, so there is
    // nothing to release on this return.
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0)
        return nullptr;
    Input input(raw);
    // Some containers tell little in their header. This reads ahead to fill in the codec
    // parameters, frame rates and duration that the callers rely on.
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

// Cover art in a tagged sound file is also listed as a video stream. Leaving it out makes such a
// file count as sound, so cutClip turns it into MP3 rather than a film of one still.
bool isPicture(const AVStream *s)
{
    return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int pictureStream(AVFormatContext *input)
{
    // The first picture stream wins; in copyRange further picture streams are neither recoded nor
    // copied.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (isPicture(input->streams[i]))
            return int(i);
    return -1;
}

// Where the file's timeline begins: times of excerpts count from there, as players show them.
double timelineStart(const AVFormatContext *input)
{
    // start_time is in microseconds (AV_TIME_BASE is 1,000,000): 1,400,000 gives 1.4, and second
    // 10 of an excerpt is then stream time 11.4. A file that states no start counts from 0.
    return input->start_time != AV_NOPTS_VALUE ? double(input->start_time) / AV_TIME_BASE : 0.0;
}

QString ffError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The largest picture a clip carries; bigger pictures are scaled down to fit, keeping their shape.
constexpr int MaxClipWidth = 640;
constexpr int MaxClipHeight = 480;

// The clip picture size for a source picture: fitted into the limit, never enlarged, even sides
// (the 4:2:0 encoders need them).
void fitClipSize(int width, int height, int &outWidth, int &outHeight)
{
    // The smaller ratio decides, so both sides fit. 1920x1080 gives min(0.333, 0.444) and becomes
    // 640x360; 1080x1920 gives 0.25 and becomes 270x480; 320x240 keeps its size because the scale
    // is capped at 1. Both source sides must be above zero, which PictureRecoder::open checks
    // first.
    double scale = std::min(1.0, std::min(double(MaxClipWidth) / width,
                                          double(MaxClipHeight) / height));
    // Clearing the lowest bit rounds down to an even number, so 213 becomes 212. The floor of 2
    // keeps a very flat or narrow picture from shrinking to a side of 0.
    outWidth = std::max(2, int(std::lround(width * scale)) & ~1);
    outHeight = std::max(2, int(std::lround(height * scale)) & ~1);
}

// Decodes the picture stream, scales it to the clip size and encodes it again (H.264 when the
// FFmpeg build has an encoder for it, else MPEG-4 part 2); frames outside the range are dropped,
// so the clip's pictures start exactly at the start rather than at a key frame before it.
class PictureRecoder
{
public:
    // Adds a stream to the output, so it has to run before the header is written. `origin` is the
    // timeline start of the file and `start` the first wanted second counted from there;
    // encodeFrame subtracts both. The two stream pointers kept here belong to their format
    // contexts, which must outlive the recoder's work.
    Result<void> open(AVStream *in, AVFormatContext *out, double origin, double start)
    {
        m_in = in;
        m_origin = origin;
        m_start = start;
        const AVCodec *decoder = avcodec_find_decoder(in->codecpar->codec_id);
        if (!decoder)
            return Error(QStringLiteral("no decoder for the pictures"), CannotEncode);
        m_decoder.reset(avcodec_alloc_context3(decoder));
        if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), in->codecpar) < 0 ||
            avcodec_open2(m_decoder.get(), decoder, nullptr) < 0)
            return Error(QStringLiteral("cannot decode the pictures"), CannotEncode);

        const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!encoder)
            encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!encoder)
            return Error(QStringLiteral("no picture encoder"), CannotEncode);
        m_encoder.reset(avcodec_alloc_context3(encoder));
        if (!m_encoder)
            return Error(QStringLiteral("no picture encoder"), CannotEncode);
        if (in->codecpar->width <= 0 || in->codecpar->height <= 0)
            return Error(QStringLiteral("the pictures have no size"), CannotEncode);
        int width = 0;
        int height = 0;
        fitClipSize(in->codecpar->width, in->codecpar->height, width, height);
        AVRational rate = in->avg_frame_rate;
        // An unknown rate comes as 0/0, and some files state a tick rate such as 90000 instead of
        // a frame rate. Both cases fall back to 25 frames a second, since the rate fixes the
        // clip's time grid and is used as a divisor later.
        if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 240)
            rate = AVRational{25, 1};
        m_rate = rate;
        m_encoder->width = width;
        m_encoder->height = height;
        m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, so a timestamp in the encoder is simply a frame number: at 25/1
        // the time base is 1/25 and frame 50 lies at 2 seconds.
        m_encoder->time_base = av_inv_q(rate);
        m_encoder->framerate = rate;
        m_encoder->sample_aspect_ratio = AVRational{1, 1};
        // A key frame at least every 12 frames, about half a second at 25 frames a second, keeps
        // seeking in a short clip quick at the price of some size.
        m_encoder->gop_size = 12;
        m_encoder->bit_rate = 1'200'000;
        // MP4 keeps the codec's setup data in the file header rather than in the packets. The flag
        // must be set before the encoder is opened, because opening is what produces that data.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(m_encoder->priv_data, "preset", "veryfast", 0); // only the H.264 encoder has it
        if (avcodec_open2(m_encoder.get(), encoder, nullptr) < 0)
            return Error(QStringLiteral("cannot encode the pictures"), CannotEncode);

        m_stream = avformat_new_stream(out, nullptr);
        if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_encoder.get()) < 0)
            return Error(QStringLiteral("cannot add a stream"), CannotWrite);
        // Only a wish: writing the header may replace the stream's time base. That is why drain
        // reads it again for each packet instead of assuming that it equals the encoder's.
        m_stream->time_base = m_encoder->time_base;
        m_stream->avg_frame_rate = rate;
        m_frame.reset(av_frame_alloc());
        m_scaled.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_frame || !m_scaled || !m_packet)
            return Error(QStringLiteral("out of memory"), CannotEncode);
        // This frame is the target of every scaling step. Its format and size must be set before
        // av_frame_get_buffer, which works out the planes from them.
        m_scaled->format = AV_PIX_FMT_YUV420P;
        m_scaled->width = width;
        m_scaled->height = height;
        if (av_frame_get_buffer(m_scaled.get(), 0) < 0)
            return Error(QStringLiteral("out of memory"), CannotEncode);
        return {};
    }

    // The stream's number in the output, for the caller's stream map; -1 until open has added the
    // stream.
    int outputIndex() const { return m_stream ? m_stream->index : -1; }

    // Feeds one packet of the source (nullptr at the end) and writes what the encoder gives.
    Result<void> feed(AVFormatContext *out, const AVPacket *packet, double end)
    {
        // A null packet switches the decoder to draining, after which it hands out the frames it
        // held back for reordering. Feeding more packets after that is not possible.
        int rc = avcodec_send_packet(m_decoder.get(), packet);
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF && packet)
            return {}; // a damaged packet: skip it
        // One packet may give no frame, one or several, so frames are taken until the decoder has
        // no more. Emptying it here also leaves it ready to accept the next packet.
        while (avcodec_receive_frame(m_decoder.get(), m_frame.get()) >= 0) {
            Result<void> done = encodeFrame(out, end);
            av_frame_unref(m_frame.get());
            if (!done)
                return done;
        }
        return {};
    }

    // Flushes the encoder into the output.
    Result<void> finish(AVFormatContext *out)
    {
        // A null frame tells the encoder that no more pictures follow, and it releases those it
        // still holds. Call it once, after the last feed and before the trailer is written.
        avcodec_send_frame(m_encoder.get(), nullptr);
        return drain(out);
    }

private:
    Result<void> encodeFrame(AVFormatContext *out, double end)
    {
        const int64_t ts = m_frame->best_effort_timestamp;
        // Without a timestamp the frame cannot be placed in the range, so it is skipped without an
        // error.
        if (ts == AV_NOPTS_VALUE)
            return {};
        // Seconds from the start of the clip. With a time base of 1/1000, a timestamp of 13,900,
        // an origin of 1.4 and a start of 12, the frame lies at 0.5.
        const double at = ts * av_q2d(m_in->time_base) - m_origin - m_start;
        // Half a frame of slack before the start keeps the picture that belongs to frame 0 despite
        // rounding: at 25 frames a second a frame at -0.01 stays and one at -0.04 goes. The end is
        // exclusive and has no slack.
        if (at < -0.5 / av_q2d(m_rate) || at + m_start >= end)
            return {};
        // Rounds to the clip's frame grid: 0.5 seconds at 25 frames a second is 12.5 and becomes
        // frame 13. The slack above can give a small negative time, and the clamp guards against a
        // negative frame number.
        int64_t pts = std::max<int64_t>(0, std::llround(at * av_q2d(m_rate)));
        // The encoder needs rising timestamps. Frames at 1.00 and 1.01 seconds both land on frame
        // 25, and the second is left out.
        if (pts <= m_lastPts)
            return {}; // two source frames in one clip frame: keep the first
        m_lastPts = pts;

        const auto format = AVPixelFormat(m_frame->format);
        // sws_getCachedContext either returns the context it was given or frees it and makes a new
        // one, so the unique_ptr must give up ownership first. Asking for each frame also copes
        // with a source whose picture size or format changes midway.
        m_sws.reset(sws_getCachedContext(m_sws.release(), m_frame->width, m_frame->height, format,
                                         m_scaled->width, m_scaled->height, AV_PIX_FMT_YUV420P,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr));
        // The encoder may still hold a reference to the buffer of the previous picture. Making the
        // frame writable gives it a fresh buffer in that case, so the scaler does not paint over a
        // picture waiting to be encoded.
        if (!m_sws || av_frame_make_writable(m_scaled.get()) < 0)
            return Error(QStringLiteral("cannot scale the pictures"), CannotEncode);
        sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, m_frame->height,
                  m_scaled->data, m_scaled->linesize);
        m_scaled->pts = pts;
        if (avcodec_send_frame(m_encoder.get(), m_scaled.get()) < 0)
            return Error(QStringLiteral("cannot encode the pictures"), CannotEncode);
        return drain(out);
    }

    Result<void> drain(AVFormatContext *out)
    {
        int rc = 0;
        // Ends when the encoder wants more input or is fully flushed. An encoder may hold pictures
        // back, so a call that writes nothing is normal.
        while ((rc = avcodec_receive_packet(m_encoder.get(), m_packet.get())) >= 0) {
            // The encoder counts in frames and the stream in its own ticks. With a stream base of
            // 1/12800, frame 25 at 25 frames a second becomes 12,800.
            av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            rc = av_interleaved_write_frame(out, m_packet.get());
            av_packet_unref(m_packet.get());
            if (rc < 0)
                return Error(ffError(rc), CannotWrite);
        }
        return {};
    }

    AVStream *m_in = nullptr;
    AVStream *m_stream = nullptr;
    double m_origin = 0;
    double m_start = 0;
    AVRational m_rate{25, 1};
    // Starts below zero so that frame 0 passes the check for rising numbers.
    int64_t m_lastPts = -1;
    std::unique_ptr<AVCodecContext, CodecFree> m_decoder;
    std::unique_ptr<AVCodecContext, CodecFree> m_encoder;
    std::unique_ptr<SwsContext, SwsFree> m_sws;
    std::unique_ptr<AVFrame, FrameFree> m_frame;
    std::unique_ptr<AVFrame, FrameFree> m_scaled;
    std::unique_ptr<AVPacket, PacketFree> m_packet;
};

// An MPEG-4 clip of the range: the pictures re-encoded at the clip size, the sound copied
// unchanged.
Result<void> copyRange(AVFormatContext *input, double start, double end, const QString &output)
{
    AVFormatContext *rawOut = nullptr;
    const QByteArray outName = QFile::encodeName(output);
    // The format is named outright because it cannot be told from the file name: cutClip passes a
    // name ending in ".part".
    if (avformat_alloc_output_context2(&rawOut, nullptr, "mp4", outName.constData()) < 0)
        return Error(QStringLiteral("no MPEG-4 writer"), CannotWrite);
    Output out(rawOut);

    const double origin = timelineStart(input);
    const int picture = pictureStream(input);
    PictureRecoder pictures;
    // Maps each input stream to its output stream; -1 marks a stream the clip does not carry,
    // whose packets are skipped.
    std::vector<int> map(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream *in = input->streams[i];
        if (int(i) == picture) {
            Result<void> opened = pictures.open(in, out.get(), origin, start);
            if (!opened)
                return opened;
            map[i] = pictures.outputIndex();
            continue;
        }
        if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // Only a definite yes (1) is accepted. Sound in a codec that MP4 cannot hold is left out,
        // and the clip is still made from the other streams.
        if (avformat_query_codec(out->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        AVStream *copy = avformat_new_stream(out.get(), nullptr);
        if (!copy || avcodec_parameters_copy(copy->codecpar, in->codecpar) < 0)
            return Error(QStringLiteral("cannot add a stream"), CannotWrite);
        // The tag comes from the source's container and may mean nothing in MP4; zero lets the
        // writer choose its own.
        copy->codecpar->codec_tag = 0;
        copy->time_base = in->time_base;
        map[i] = copy->index;
    }
    // Checked before the file is opened, so this failure creates no output file.
    if (out->nb_streams == 0)
        return Error(QStringLiteral("no stream the clip can carry"), NoStreams);

    int rc = avio_open(&out->pb, outName.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return Error(ffError(rc), CannotWrite);
    out->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    rc = avformat_write_header(out.get(), nullptr);
    if (rc < 0)
        return Error(ffError(rc), CannotWrite);

    // With stream -1 the seek counts in microseconds: start 12.5 and origin 1.4 give 13,900,000.
    // The wanted time is also the upper limit, so reading begins at or before it, and the decoder
    // gets the key frame that the first wanted picture depends on. What comes too early is dropped
    // further down.
    const int64_t startTs = int64_t((start + origin) * AV_TIME_BASE);
    avformat_seek_file(input, -1, INT64_MIN, startTs, startTs, AVSEEK_FLAG_BACKWARD);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    // Indexed by input stream and used for copied sound only; the recoder numbers the pictures
    // itself.
    std::vector<int64_t> firstDts(input->nb_streams, AV_NOPTS_VALUE);
    std::vector<int64_t> lastDts(input->nb_streams, AV_NOPTS_VALUE);
    std::vector<bool> finished(input->nb_streams, false);
    while (av_read_frame(input, packet.get()) >= 0) {
        const int index = packet->stream_index;
        // Packets of streams that are not carried, or that have already passed the end, are
        // released unread.
        if (index < 0 || unsigned(index) >= map.size() || map[index] < 0 || finished[index]) {
            av_packet_unref(packet.get());
            continue;
        }
        AVStream *in = input->streams[index];
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // Pictures are decoded past the end until one lies beyond it, since frames come out of
        // order; the recoder drops those past the end.
        if (ts != AV_NOPTS_VALUE && ts * av_q2d(in->time_base) - origin >= end &&
            (index != picture || (packet->flags & AV_PKT_FLAG_KEY))) {
            finished[index] = true;
            av_packet_unref(packet.get());
            // Streams are interleaved, so one may pass the end while another still has packets
            // inside the range. Reading stops once each carried stream is finished; streams mapped
            // to -1 do not hold it up.
            bool all = true;
            for (unsigned i = 0; i < map.size(); ++i)
                all = all && (map[i] < 0 || finished[i]);
            if (all)
                break;
            continue;
        }
        if (index == picture) {
            Result<void> fed = pictures.feed(out.get(), packet.get(), end);
            av_packet_unref(packet.get());
            if (!fed)
                return fed;
            continue;
        }
        // Sound before the start is dropped.
        if (ts != AV_NOPTS_VALUE &&
            (ts + packet->duration) * av_q2d(in->time_base) - origin <= start) {
            av_packet_unref(packet.get());
            continue;
        }
        // Shifts the sound so that the first packet kept in each stream has time 0, matching
        // pictures whose frame 0 is the start of the range. Sound is kept in whole packets, so the
        // first one may begin slightly before the start.
        if (firstDts[index] == AV_NOPTS_VALUE)
            firstDts[index] = packet->dts != AV_NOPTS_VALUE ? packet->dts : ts;
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= firstDts[index];
        if (packet->dts != AV_NOPTS_VALUE) {
            packet->dts -= firstDts[index];
            // The writer rejects decoding times that do not rise. If a source repeats 2048, the
            // second packet gets 2049, and a display time that now lies before its decoding time
            // is lifted to it.
            if (lastDts[index] != AV_NOPTS_VALUE && packet->dts <= lastDts[index])
                packet->dts = lastDts[index] + 1;
            lastDts[index] = packet->dts;
            if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts)
                packet->pts = packet->dts;
        }
        AVStream *copy = out->streams[map[index]];
        // The corrections above are in the source's time base, so converting to the output's must
        // come after them.
        av_packet_rescale_ts(packet.get(), in->time_base, copy->time_base);
        packet->stream_index = copy->index;
        packet->pos = -1;
        rc = av_interleaved_write_frame(out.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0)
            return Error(ffError(rc), CannotWrite);
    }
    // The order matters: first the decoder gives up its delayed frames, which go into the encoder,
    // then the encoder is flushed, and only then may the trailer close the file.
    if (picture >= 0) {
        Result<void> flushed = pictures.feed(out.get(), nullptr, end);
        if (flushed)
            flushed = pictures.finish(out.get());
        if (!flushed)
            return flushed;
    }
    // Writes the index without which an MP4 file cannot be played. The file itself is closed when
    // `out` goes out of scope, before cutClip renames it.
    rc = av_write_trailer(out.get());
    if (rc < 0)
        return Error(ffError(rc), CannotWrite);
    return {};
}

} // namespace

// False also when the file cannot be opened, so false alone does not show that it is a sound file.
bool hasPictureStream(const QString &path)
{
    Input input = openInput(path);
    return input && pictureStream(input.get()) >= 0;
}

// The size as stored in the stream, before any turn by a display matrix. For a clip stored
// sideways, frameAtTime returns a picture with the sides exchanged.
std::optional<QSize> pictureSize(const QString &path)
{
    Input input = openInput(path);
    const int index = input ? pictureStream(input.get()) : -1;
    if (index < 0)
        return std::nullopt;
    const AVCodecParameters *p = input->streams[index]->codecpar;
    return QSize(p->width, p->height);
}

QlVideoExcerpt::MediaFacts mediaFacts(const QString &path)
{
    QlVideoExcerpt::MediaFacts facts;
    Input input = openInput(path);
    if (!input)
        return facts;
    // Readable here means that the length is known. A file that opens but states no duration still
    // gets its title, picture flag and cover filled in.
    facts.readable = input->duration != AV_NOPTS_VALUE;
    facts.pictures = pictureStream(input.get()) >= 0;
    if (const AVDictionaryEntry *title = av_dict_get(input->metadata, "title", nullptr, 0);
        title && title->value)
        facts.title = QString::fromUtf8(title->value).trimmed();
    // A cover is looked for only when there is no picture stream. The first attached image that Qt
    // can decode is taken; broken ones are passed over.
    for (unsigned i = 0; i < input->nb_streams && !facts.pictures; ++i) {
        const AVStream *s = input->streams[i];
        // The picture a tagged file carries is one packet of encoded image bytes.
        if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0)
            continue;
        QImage image;
        if (image.loadFromData(s->attached_pic.data, s->attached_pic.size) && !image.isNull()) {
            facts.cover = image;
            break;
        }
    }
    return facts;
}

// Returns the first picture at or after the wanted time, or the last one decoded when the file
// ends earlier. An empty image stands for failure. Negative times count as 0.
QImage frameAtTime(const QString &path, double seconds)
{
    Input input = openInput(path);
    const int index = input ? pictureStream(input.get()) : -1;
    if (index < 0)
        return {};
    AVStream *stream = input->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecFree> codec(decoder ? avcodec_alloc_context3(decoder)
                                                             : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0
        || avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};
    const double origin = timelineStart(input.get());
    const double target = origin + std::max(0.0, seconds);
    // This seek names a stream, so the time is given in that stream's own ticks, unlike the
    // microseconds used in copyRange.
    const int64_t seekTo = std::llround(target / av_q2d(stream->time_base));
    // Seeks to the key picture before the wanted time, then decodes up to it.
    av_seek_frame(input.get(), index, seekTo, AVSEEK_FLAG_BACKWARD);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> kept(av_frame_alloc());
    if (!packet || !frame || !kept)
        return {};
    bool have = false;
    bool reached = false;
    auto takeFrames = [&] {
        while (!reached && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            // av_frame_move_ref overwrites its target without releasing it, so the picture kept
            // before must be dropped first.
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), frame.get());
            have = true;
            const int64_t ts = kept->best_effort_timestamp;
            // The millisecond of tolerance absorbs rounding. With pictures at 2.00 and 2.04,
            // asking for 2.0005 gives the one at 2.00, while 2.01 gives the one at 2.04.
            if (ts != AV_NOPTS_VALUE && ts * av_q2d(stream->time_base) >= target - 1e-3)
                reached = true;
        }
    };
    while (!reached && av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            takeFrames();
        av_packet_unref(packet.get());
    }
    if (!reached) {
        avcodec_send_packet(codec.get(), nullptr); // drain: the file may end before the time
        takeFrames();
    }
    if (!have || kept->width <= 0 || kept->height <= 0)
        return {};
    QImage image(kept->width, kept->height, QImage::Format_RGB32);
    // Format_RGB32 holds each pixel as one 32-bit number, which on a little-endian machine lies in
    // memory as blue, green, red, alpha, hence BGRA. The size stays the same; only the pixel
    // format is converted.
    std::unique_ptr<SwsContext, SwsFree> sws(
        sws_getContext(kept->width, kept->height, AVPixelFormat(kept->format), kept->width,
                       kept->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws || image.isNull())
        return {};
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    // Qt pads image rows to 4 bytes and reports the row length, which the scaler needs to step
    // from row to row.
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), kept->data, kept->linesize, 0, kept->height, dst, dstStride);
    // A phone clip stores its pictures sideways with a display matrix saying how to turn them.
    if (const uint8_t *matrix =
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // FFmpeg reports the angle counterclockwise, while QTransform turns clockwise on a y-down
        // image, so the sign is flipped and the result brought into 0 to 359. An angle of -90
        // gives 90, and 90 gives 270. Angles that are not quarter turns leave the picture as it
        // is.
        const double angle = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        const int turn = ((int(std::lround(-angle)) % 360) + 360) % 360;
        if (turn == 90 || turn == 180 || turn == 270)
            image = image.transformed(QTransform().rotate(turn));
    }
    return image;
}

// Length in seconds, 90,500,000 giving 90.5; no value when the file cannot be opened or states no
// duration.
std::optional<double> mediaDurationSeconds(const QString &path)
{
    Input input = openInput(path);
    if (!input || input->duration == AV_NOPTS_VALUE)
        return std::nullopt;
    return double(input->duration) / AV_TIME_BASE;
}

// Decodes the range to interleaved 16-bit stereo at PcmRate, whatever sound codec the file uses. A
// negative `end` means up to the end of the file. A null array stands for failure and an empty one
// for a range without sound; cutClip depends on that difference.
QByteArray convertAACToLPCM(const QString &path, double start, double end)
{
    Input input = openInput(path);
    if (!input)
        return {};
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    AVStream *stream = input->streams[index];
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};

    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, PcmChannels);
    SwrContext *rawSwr = nullptr;
    // The resampler takes its input side from the opened decoder, so the codec has to be open
    // before this point.
    if (swr_alloc_set_opts2(&rawSwr, &stereo, AV_SAMPLE_FMT_S16, PcmRate, &codec->ch_layout,
                            codec->sample_fmt, codec->sample_rate, 0, nullptr) < 0)
        return {};
    std::unique_ptr<SwrContext, SwrFree> swr(rawSwr);
    if (swr_init(swr.get()) < 0)
        return {};

    const double origin = timelineStart(input.get());
    if (start > 0) {
        const int64_t ts = int64_t((start + origin) * AV_TIME_BASE);
        avformat_seek_file(input.get(), -1, INT64_MIN, ts, ts, AVSEEK_FLAG_BACKWARD);
    }
    // Range limits as sample numbers on the output side: a start of 1.5 seconds is sample 66,150.
    // Cutting on samples makes the edges exact, though decoding begins at whole packets.
    const int64_t firstSample = int64_t(std::llround(start * PcmRate));
    const int64_t lastSample = end < 0 ? INT64_MAX : int64_t(std::llround(end * PcmRate));

    QByteArray pcm;
    std::vector<int16_t> buffer;
    int64_t outPosition = -1; // output sample index of the next converted sample
    auto append = [&](int count) {
        // Keeps only the samples of the range.
        for (int s = 0; s < count; ++s, ++outPosition) {
            // The start is included and the end is not, so adjoining ranges share no sample.
            if (outPosition < firstSample || outPosition >= lastSample)
                continue;
            pcm.append(reinterpret_cast<const char *>(&buffer[size_t(s) * PcmChannels]),
                       int(sizeof(int16_t) * PcmChannels));
        }
    };
    auto convert = [&](const AVFrame *frame) {
        // The position is taken from a frame's timestamp and afterwards counted on by the samples
        // produced. If the first frame after the seek lies at 1.2 seconds, it becomes 52,920, and
        // with a start of 1.5 the next 13,230 samples are dropped.
        if (outPosition < 0) {
            const int64_t pts = frame && frame->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? frame->best_effort_timestamp
                                    : 0;
            outPosition =
                int64_t(std::llround((pts * av_q2d(stream->time_base) - origin) * PcmRate));
        }
        const int inSamples = frame ? frame->nb_samples : 0;
        // An upper bound that includes samples the resampler still holds from earlier calls. The
        // buffer is sized by it, while only the number really made is appended.
        const int capacity = swr_get_out_samples(swr.get(), inSamples);
        if (capacity <= 0)
            return true;
        buffer.resize(size_t(capacity) * PcmChannels);
        uint8_t *out[] = {reinterpret_cast<uint8_t *>(buffer.data())};
        const int made = swr_convert(
            swr.get(), out, capacity,
            frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inSamples);
        if (made < 0)
            return false;
        append(made);
        return true;
    };

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    bool reading = true;
    while (reading) {
        int rc = av_read_frame(input.get(), packet.get());
        if (rc < 0) {
            reading = false;
            // The null packet makes the decoder release its last frames, which the loop below
            // still collects although reading has ended.
            avcodec_send_packet(codec.get(), nullptr); // drain
        } else if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        } else {
            rc = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                continue; // a damaged packet: skip it
        }
        while ((rc = avcodec_receive_frame(codec.get(), frame.get())) >= 0) {
            const bool ok = convert(frame.get());
            av_frame_unref(frame.get());
            if (!ok)
                return {};
        }
        // Nothing after the end of the range is wanted, so the rest of the file is not decoded.
        if (outPosition >= lastSample)
            break;
    }
    if (outPosition < lastSample && !convert(nullptr)) // what the resampler still holds
        return {};
    if (pcm.isNull())
        pcm = QByteArray(""); // an empty range is still a result
    return pcm;
}

// Expects samples exactly as convertAACToLPCM delivers them. A null result stands for an encoder
// failure.
QByteArray PCMtoMp3(const QByteArray &pcm)
{
    std::unique_ptr<lame_global_flags, LameClose> lame(lame_init());
    if (!lame)
        return {};
    lame_set_num_channels(lame.get(), PcmChannels);
    lame_set_in_samplerate(lame.get(), PcmRate);
    lame_set_out_samplerate(lame.get(), PcmRate);
    lame_set_VBR(lame.get(), vbr_off); // constant bit rate: every player seeks in it
    // 128 kbit/s, or 16,000 bytes for each second of sound.
    lame_set_brate(lame.get(), 128);
    lame_set_quality(lame.get(), 5);
    if (lame_init_params(lame.get()) < 0)
        return {};

    // The first 1024 frames are left out: decoders start with a priming silence and a click
    // that cards would otherwise play on every answer.
    constexpr qsizetype SkippedBytes = 4096;
    // 4096 bytes are 1024 frames of 4 bytes, about 23 ms. Ten seconds of sound, 1,764,000 bytes,
    // leave 1,759,904 bytes or 439,976 frames. Input no longer than the skipped part leaves 0, and
    // the pointer then stays at the beginning instead of moving past the data.
    const qsizetype usable = std::max<qsizetype>(0, pcm.size() - SkippedBytes);
    const auto *samples = reinterpret_cast<const short *>(pcm.constData() + (usable ? SkippedBytes : 0));
    const int frames = int(usable / qsizetype(sizeof(short) * PcmChannels));
    constexpr int Chunk = 8192;
    // LAME's worst case for one call is 1.25 bytes per frame plus 7200, here 17,440 bytes. Raising
    // Chunk raises the buffer with it.
    std::vector<unsigned char> mp3(size_t(1.25 * Chunk + 7200));
    QByteArray result;
    // Counts in frames, not in single samples, hence the factor for channels in the pointer below.
    // The last round takes what remains: 439,976 frames make 53 full chunks and one of 5,800.
    for (int at = 0; at < frames; at += Chunk) {
        const int count = std::min(Chunk, frames - at);
        const int made = lame_encode_buffer_interleaved(
            lame.get(), const_cast<short *>(samples + size_t(at) * PcmChannels), count, mp3.data(),
            int(mp3.size()));
        if (made < 0)
            return {};
        result.append(reinterpret_cast<const char *>(mp3.data()), made);
    }
    // LAME collects samples until an MP3 frame is full; the flush writes out the last of them,
    // without which the end of the sound would be missing.
    const int tail = lame_encode_flush(lame.get(), mp3.data(), int(mp3.size()));
    if (tail < 0)
        return {};
    result.append(reinterpret_cast<const char *>(mp3.data()), tail);
    return result;
}

Result<void> cutClip(const QString &source, double start, double end, const QString &output)
{
    // An earlier clip of this name goes first, because QFile::rename does not replace an existing
    // file. It also means that after a failed cut no old clip is left to be taken for the new one.
    QFile::remove(output);
    Input input = openInput(source);
    if (!input)
        return Error(QStringLiteral("cannot open %1 as media").arg(source), CannotOpen);
    if (pictureStream(input.get()) >= 0) {
        // Written aside and renamed, so a clip file is never seen half written.
        const QString part = output + QStringLiteral(".part");
        Result<void> copied = copyRange(input.get(), start, end, part);
        if (copied && !QFile::rename(part, output))
            copied = Error(QStringLiteral("cannot write %1").arg(output), CannotWrite);
        if (!copied) {
            // Whatever part had been written is removed, whether the recoding or the renaming
            // failed.
            QFile::remove(part);
            qCWarning(lcVideoExcerpt) << "Export failed:" << copied.error().message;
        }
        return copied;
    }
    // The sound decoder opens the file by its path again, so this handle is closed first.
    input.reset();
    const QByteArray pcm = convertAACToLPCM(source, start, end);
    if (pcm.isNull())
        return Error(QStringLiteral("cannot decode the sound of %1").arg(source), CannotEncode);
    const QByteArray mp3 = PCMtoMp3(pcm);
    if (mp3.isNull())
        return Error(QStringLiteral("cannot encode MP3"), CannotEncode);
    // QSaveFile writes to a temporary file and puts it in place only at commit, which gives sound
    // clips the same all-or-nothing result as the renaming above.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(mp3) != mp3.size() || !file.commit())
        return Error(QStringLiteral("cannot write %1").arg(output), CannotWrite);
    return {};
}

} // namespace QlVideoCodecs

// C linkage keeps the symbol's name plain, so the program can look it up by this string after
// loading the module.
extern "C" Q_DECL_EXPORT const QlVideoCodecTable *corvanelle_video_codecs()
{
    // The entries are matched by position, so their order must follow the fields of
    // QlVideoCodecTable, with the version first. The table is static: the caller must not free it,
    // and its function pointers are valid only while the module stays loaded.
    static const QlVideoCodecTable table{
        QlVideoCodecTable::Version,      &QlVideoCodecs::cutClip,
        &QlVideoCodecs::hasPictureStream, &QlVideoCodecs::pictureSize,
        &QlVideoCodecs::frameAtTime,      &QlVideoCodecs::mediaDurationSeconds,
        &QlVideoCodecs::convertAACToLPCM, &QlVideoCodecs::PCMtoMp3,
        &QlVideoCodecs::mediaFacts,
    };
    return &table;
}
