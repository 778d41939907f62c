#include "media/SegmentDecoder.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace media::detail {

namespace {

constexpr int kIoBuffer = 32 * 1024;
// Without a frame rate in the stream, pictures are taken as 25 a second.
constexpr double kDefaultFrameSeconds = 0.04;
// A stream that claims larger pictures is refused: each would take
// hundreds of megabytes in the queue of pictures.
constexpr int64_t kMaxPixels = 4096 * 2304;
// The bytes a following segment may be decoded behind; a run of segments
// without key frames stops growing there.
constexpr size_t kMaxLeadBytes = 32u << 20;

std::once_flag g_quiet;

// Whether the bytes begin with the stream's tables (a program association
// table among the first packets, as a muxer writes them at a segment's
// start); a part cut from inside a segment does not, and its demuxer
// would not know its streams.
bool beginsWithTables(const std::string& b)
{
    constexpr size_t kPacket = 188;
    for (size_t at = 0; at < 4 * kPacket && at + kPacket <= b.size(); at += kPacket) {
        if ((unsigned char)b[at] != 0x47)
            return false;
        if ((((unsigned char)b[at + 1] & 0x1f) << 8 | (unsigned char)b[at + 2]) == 0)
            return true;
    }
    return false;
}

// The decoders' own messages would flood the output on damaged media; the
// player reports failures itself.
void quietLibraries()
{
    std::call_once(g_quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

struct Decoder {
    AVCodecContext* ctx = nullptr;
    AVCodecID id = AV_CODEC_ID_NONE;

    ~Decoder() { avcodec_free_context(&ctx); }

    // Ready for the stream's codec; false when there is no decoder for it.
    bool prepare(const AVStream* st)
    {
        if (ctx && id == st->codecpar->codec_id)
            return true;
        avcodec_free_context(&ctx);
        id = st->codecpar->codec_id;
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec)
            return false;
        ctx = avcodec_alloc_context3(codec);
        if (!ctx)
            return false;
        avcodec_parameters_to_context(ctx, st->codecpar);
        ctx->thread_count = 1;
        ctx->pkt_timebase = st->time_base;
        ctx->max_pixels = kMaxPixels;
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            return false;
        }
        return true;
    }
};

} // namespace

struct SegmentDecoder::Impl {
    std::string bytes;      // what is demuxed: a lead, then the segment's own
    std::shared_ptr<ByteFeed> download; // or these, as they come
    size_t offset = 0;
    size_t ownFrom = 0;     // where the segment's own bytes begin
    std::string before;     // the bytes the last segment was decoded from
    bool follows = false;   // the segment comes straight after that one
    bool ownVideo = false;  // a packet of the segment's own video was read
    int64_t ownFirstPts = AV_NOPTS_VALUE;
    bool wantLead = false;  // it begins without a key frame: decode it behind before
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* scratch = av_frame_alloc();
    Decoder video, audio;
    int videoStream = -1;
    AVRational videoBase{1, 90000};
    bool videoPending = false; // the video decoder may have pictures to give
    bool eof = false, drained = false;
    double start = 0;
    int64_t firstPts = AV_NOPTS_VALUE;
    double lastTime = 0;
    SegmentSummary summary;

    ~Impl()
    {
        closeDemuxer();
        av_packet_free(&pkt);
        av_frame_free(&scratch);
    }

    static int read(void* opaque, uint8_t* buf, int size)
    {
        Impl* d = static_cast<Impl*>(opaque);
        if (d->download) {
            size_t got = d->download->read(reinterpret_cast<char*>(buf), (size_t)size, d->offset);
            if (got == 0)
                return AVERROR_EOF;
            d->offset += got;
            return (int)got;
        }
        size_t left = d->bytes.size() - d->offset;
        if (left == 0)
            return AVERROR_EOF;
        size_t n = std::min(left, (size_t)size);
        memcpy(buf, d->bytes.data() + d->offset, n);
        d->offset += n;
        return (int)n;
    }

    // The reader can go back to any byte it read (they are all still
    // here): without that the transport-stream demuxer keeps its own copy
    // of what it reads in a buffer of up to 5 MB, to go back to the start
    // after looking for the stream tables.
    static int64_t seek(void* opaque, int64_t to, int whence)
    {
        Impl* d = static_cast<Impl*>(opaque);
        whence &= ~AVSEEK_FORCE;
        // A download's length is not known until it has ended.
        int64_t size = d->download ? -1 : (int64_t)d->bytes.size();
        if (whence == AVSEEK_SIZE)
            return size >= 0 ? size : AVERROR(ENOSYS);
        if (whence == SEEK_CUR)
            to += (int64_t)d->offset;
        else if (whence == SEEK_END)
            to = size >= 0 ? size + to : -1;
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        if (to < 0 || (size >= 0 && to > size))
            return AVERROR(EINVAL);
        d->offset = (size_t)to;
        return to;
    }

    bool openDemuxer()
    {
        offset = 0;
        auto* buf = static_cast<unsigned char*>(av_malloc(kIoBuffer));
        io = buf ? avio_alloc_context(buf, kIoBuffer, 0, this, &Impl::read, nullptr, &Impl::seek) : nullptr;
        if (!io) {
            av_free(buf);
            return false;
        }
        fmt = avformat_alloc_context();
        if (!fmt)
            return false;
        fmt->pb = io;
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&fmt, "", av_find_input_format("mpegts"), nullptr) < 0) {
            fmt = nullptr; // freed by the failed open
            return false;
        }
        return true;
    }

    void closeDemuxer()
    {
        if (fmt)
            avformat_close_input(&fmt);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    void flushDecoders()
    {
        if (video.ctx)
            avcodec_flush_buffers(video.ctx);
        if (audio.ctx)
            avcodec_flush_buffers(audio.ctx);
        videoStream = -1;
        videoPending = false;
        eof = drained = false;
        firstPts = AV_NOPTS_VALUE;
        ownVideo = false;
        ownFirstPts = AV_NOPTS_VALUE;
        summary = SegmentSummary();
    }

    // Puts the bytes of the segment before in front of this one's, so that
    // its streams are known and its first pictures find the pictures they
    // are predicted from.
    void putLeadInFront()
    {
        std::string all = std::move(before);
        before.clear();
        ownFrom = all.size();
        all += bytes;
        bytes = std::move(all);
    }

    // Starts the segment again behind the lead.
    bool reopenBehindLead()
    {
        wantLead = false;
        closeDemuxer();
        putLeadInFront();
        flushDecoders();
        lastTime = start;
        return openDemuxer();
    }

    double frameSeconds() const
    {
        if (video.ctx && video.ctx->framerate.num > 0 && video.ctx->framerate.den > 0)
            return av_q2d(av_inv_q(video.ctx->framerate));
        return kDefaultFrameSeconds;
    }

    void drainAudio()
    {
        while (audio.ctx && avcodec_receive_frame(audio.ctx, scratch) == 0) {
            summary.audioFrames++;
            av_frame_unref(scratch);
        }
    }

    // Takes a picture from the video decoder when it has one.
    bool receiveVideo(DecodedFrame* out)
    {
        if (!video.ctx)
            return false;
        FramePtr f;
        int64_t pts;
        for (;;) {
            f.reset(av_frame_alloc());
            if (!f || avcodec_receive_frame(video.ctx, f.get()) != 0)
                return false;
            pts = f->best_effort_timestamp;
            // Pictures of the lead belong to the segment before.
            bool lead = ownFrom > 0 && (!ownVideo || (pts != AV_NOPTS_VALUE && ownFirstPts != AV_NOPTS_VALUE &&
                                                     pts < ownFirstPts));
            if (!lead)
                break;
        }
        double step = frameSeconds();
        double t;
        if (pts == AV_NOPTS_VALUE) {
            t = summary.videoFrames == 0 ? start : lastTime + step;
        } else {
            if (firstPts == AV_NOPTS_VALUE)
                firstPts = pts;
            t = start + (double)(pts - firstPts) * av_q2d(videoBase);
        }
        lastTime = t;
        summary.videoFrames++;
        out->time = t;
        out->duration = step;
        out->frame = std::move(f);
        return true;
    }

    void feed()
    {
        int r = av_read_frame(fmt, pkt);
        if (r < 0) {
            eof = true;
            return;
        }
        const AVStream* st = fmt->streams[pkt->stream_index];
        AVMediaType type = st->codecpar->codec_type;
        bool own = pkt->pos < 0 || (uint64_t)pkt->pos >= ownFrom;
        if (type == AVMEDIA_TYPE_VIDEO && (videoStream < 0 || videoStream == pkt->stream_index)) {
            if (own && !ownVideo) {
                ownVideo = true;
                ownFirstPts = pkt->pts;
                if (!(pkt->flags & AV_PKT_FLAG_KEY) && ownFrom == 0 && follows && !before.empty()) {
                    wantLead = true;
                    av_packet_unref(pkt);
                    return;
                }
            }
            summary.hasVideo |= own;
            if (video.prepare(st)) {
                videoStream = pkt->stream_index;
                videoBase = st->time_base;
                if (avcodec_send_packet(video.ctx, pkt) < 0 && own)
                    summary.errors++;
                videoPending = true;
            } else if (own) {
                summary.errors++;
            }
        } else if (type == AVMEDIA_TYPE_AUDIO && own) {
            summary.hasAudio = true;
            if (audio.prepare(st)) {
                if (avcodec_send_packet(audio.ctx, pkt) < 0)
                    summary.errors++;
                drainAudio();
            } else {
                summary.errors++;
            }
        }
        av_packet_unref(pkt);
    }
};

SegmentDecoder::SegmentDecoder() : m_impl(std::make_unique<Impl>())
{
    quietLibraries();
}

SegmentDecoder::~SegmentDecoder() = default;

bool SegmentDecoder::open(std::string bytes, double start, bool follows)
{
    close();
    Impl& d = *m_impl;
    if (!follows)
        d.before.clear();
    d.follows = follows;
    d.bytes = std::move(bytes);
    d.ownFrom = 0;
    d.start = start;
    d.lastTime = start;
    if (follows && !d.before.empty() && !beginsWithTables(d.bytes))
        d.putLeadInFront();
    return d.openDemuxer();
}

bool SegmentDecoder::open(std::shared_ptr<ByteFeed> feed, double start)
{
    close();
    Impl& d = *m_impl;
    d.before.clear();
    d.follows = false;
    d.bytes.clear();
    d.download = std::move(feed);
    d.ownFrom = 0;
    d.start = start;
    d.lastTime = start;
    return d.openDemuxer();
}

SegmentDecoder::Step SegmentDecoder::step(DecodedFrame* out)
{
    Impl& d = *m_impl;
    for (;;) {
        if (d.videoPending) {
            if (d.receiveVideo(out))
                return Step::Frame;
            d.videoPending = false;
        }
        if (!d.fmt || d.drained)
            return Step::End;
        if (d.eof) {
            // The decoders give up what they still hold for this segment.
            d.drained = true;
            if (d.video.ctx) {
                avcodec_send_packet(d.video.ctx, nullptr);
                d.videoPending = true;
            }
            if (d.audio.ctx) {
                avcodec_send_packet(d.audio.ctx, nullptr);
                d.drainAudio();
            }
            continue;
        }
        d.feed();
        if (d.wantLead && !d.reopenBehindLead())
            return Step::End;
    }
}

const SegmentSummary& SegmentDecoder::summary() const
{
    return m_impl->summary;
}

void SegmentDecoder::close()
{
    Impl& d = *m_impl;
    d.closeDemuxer();
    if (d.download) {
        d.bytes = d.download->contents(); // all of it, once it came whole
        d.download.reset();
    }
    // Kept for a following segment that begins without a key frame.
    if (!d.bytes.empty())
        d.before = d.bytes.size() <= kMaxLeadBytes ? std::move(d.bytes) : std::string();
    d.bytes.clear();
    d.offset = 0;
    d.wantLead = false;
    // Ready for the next segment: drained decoders take packets again.
    d.flushDecoders();
}

} // namespace media::detail
