// The movie writer over libavformat and libavcodec.
#include "movieenc/movieenc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace movieenc {
namespace {

// A seekable output in memory (the AVI muxer goes back to fill in its header).
struct MemoryOut {
  std::string bytes;
  int64_t position = 0;
};

// Overwrites in place and grows the string only when the write ends past it: with 100 bytes held,
// 4 bytes at position 4 replace bytes 4 to 7 and the size stays 100. After a seek past the end,
// resize fills the gap with zeros.
int WritePacket(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<MemoryOut*>(opaque);
  if (m->position + size > (int64_t)m->bytes.size()) m->bytes.resize((size_t)(m->position + size));
  memcpy(&m->bytes[(size_t)m->position], buf, (size_t)size);
  m->position += size;
  return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<MemoryOut*>(opaque);
  // AVSEEK_FORCE is a flag that can be combined with whence, so it is removed before the
  // comparisons. AVSEEK_SIZE only asks for the length and must not move the position.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return (int64_t)m->bytes.size();
  int64_t to = offset;
  if (whence == SEEK_CUR) to = m->position + offset;
  if (whence == SEEK_END) to = (int64_t)m->bytes.size() + offset;
  if (to < 0) return -1;
  m->position = to;
  return to;
}

// Owns the libav objects of one movie; the two streams belong to format. Every pointer starts as
// null, so the destructor can clean up after a return at any stage. Pictures and sound share the
// one packet and the one frame, so each use must finish before the next begins.
struct Encoder {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  MemoryOut out;
  int64_t partFirstPts = AV_NOPTS_VALUE;  // of the current sound part, in the stream's time base

  // A sound encoder for one part (the one before is closed).
  bool OpenSound(SoundCodec kind, const SoundPart& p) {
    // Frees the encoder of the previous part and does nothing on the first call. The audio stream
    // is not made anew: later parts continue in the one set up from the first part.
    avcodec_free_context(&audio);
    partFirstPts = AV_NOPTS_VALUE;
    const AVCodecID id = kind == SoundCodec::Mp2       ? AV_CODEC_ID_MP2
                         : kind == SoundCodec::WavPack ? AV_CODEC_ID_WAVPACK
                                                       : AV_CODEC_ID_PCM_S16LE;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return false;
    audio = avcodec_alloc_context3(codec);
    audio->sample_rate = p.sampleRate;
    // The WavPack encoder takes one plane per channel; the other two take interleaved samples.
    const bool planar = kind == SoundCodec::WavPack;
    audio->sample_fmt = p.bits > 16 ? (planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32)
                                    : (planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16);
    audio->bits_per_raw_sample = p.bits;
    // 64 kbit/s for each channel, so stereo gets 128000.
    if (kind == SoundCodec::Mp2) audio->bit_rate = 64000 * std::max(p.channels, 1);
    av_channel_layout_default(&audio->ch_layout, std::max(p.channels, 1));
    audio->time_base = AVRational{1, p.sampleRate};
    audio->flags |= AV_CODEC_FLAG_BITEXACT;
    return avcodec_open2(audio, codec, nullptr) >= 0;
  }

  ~Encoder() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) avformat_free_context(format);
    if (io) {
      // Neither avformat_free_context nor avio_context_free releases this buffer. It is reached
      // through io because libavformat may have replaced the one first allocated.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Writes what the encoder has; startSeconds moves the packets after the sound before them.
  bool Drain(AVCodecContext* codec, AVStream* stream, double startSeconds = 0.0) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both end the
      // loop as success.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // Encoder timestamps count in the codec's time base, while the muxer may have chosen another
      // one for the stream when the header was written.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      if (startSeconds > 0.0) {
        // The part's first packet (which an encoder's padding may put before 0) goes to its start.
        if (partFirstPts == AV_NOPTS_VALUE) partFirstPts = packet->pts != AV_NOPTS_VALUE ? packet->pts : 0;
        // The start is rounded up to whole stream ticks, and the 1e-6 stops a tiny floating-point
        // excess from adding a tick. With a start of 1.5 s, a time base of 1/1000 and a first pts
        // of -10, the shift is 1510 and that packet lands on 1500.
        const int64_t shift = (int64_t)std::ceil(startSeconds / av_q2d(stream->time_base) - 1e-6) - partFirstPts;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
      }
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves it blank, ready for the next receive.
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
};

}  // namespace

// Sets up the muxer and encoders, writes the header, alternates pictures with their sound, flushes
// the encoders and returns the bytes collected in memory. Any failure returns an empty string and,
// when error is not null, a short reason there.
std::string EncodeMovie(const MovieDesc& d, std::string* error) {
  // This level is global to the process, so libav stays quiet after the function returns.
  av_log_set_level(AV_LOG_QUIET);
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::string();
  };
  Encoder e;
  if (avformat_alloc_output_context2(&e.format, nullptr, d.container, nullptr) < 0 || !e.format) return fail("no muxer");
  e.format->flags |= AVFMT_FLAG_BITEXACT;
  e.packet = av_packet_alloc();
  e.frame = av_frame_alloc();

  if (d.draw) {
    const AVCodec* codec = avcodec_find_encoder(d.codec == Codec::Raw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_MPEG4);
    if (!codec) return fail("no video encoder");
    e.video = avcodec_alloc_context3(codec);
    e.video->width = d.width;
    e.video->height = d.height;
    e.video->time_base = AVRational{1, d.fps};
    e.video->framerate = AVRational{d.fps, 1};
    e.video->pix_fmt = d.codec == Codec::Raw ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
    e.video->gop_size = 12;
    // Without B-frames the packets leave in picture order.
    e.video->max_b_frames = 0;
    e.video->thread_count = 1;
    e.video->flags |= AV_CODEC_FLAG_BITEXACT;
    if (d.codec == Codec::Mpeg4) {
      // Selects a fixed quantiser instead of a target bit rate; global_quality is in lambda units,
      // hence the factor.
      e.video->flags |= AV_CODEC_FLAG_QSCALE;
      e.video->global_quality = FF_QP2LAMBDA * d.quality;
    }
    // Has to be set before the encoder opens, since that is when it produces the global header
    // copied into the stream's parameters below.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.video, codec, nullptr) < 0) return fail("video encoder cannot start");
    e.videoStream = avformat_new_stream(e.format, nullptr);
    e.videoStream->time_base = e.video->time_base;
    avcodec_parameters_from_context(e.videoStream->codecpar, e.video);
  }
  // The sound parts in order: the description's own sound first.
  std::vector<SoundPart> parts;
  // Empty parts are skipped, so parts[0] always has samples, and its format becomes that of the
  // audio stream.
  if (!d.pcm.empty()) parts.push_back(SoundPart{d.pcm, d.sampleRate, d.channels, 16});
  for (const SoundPart& p : d.moreSound)
    if (!p.pcm.empty()) parts.push_back(p);
  if (!parts.empty()) {
    if (!e.OpenSound(d.soundCodec, parts[0])) return fail("sound encoder cannot start");
    e.audioStream = avformat_new_stream(e.format, nullptr);
    e.audioStream->time_base = e.audio->time_base;
    avcodec_parameters_from_context(e.audioStream->codecpar, e.audio);
  }
  if (!e.video && !e.audio) return fail("nothing to write");

  const int ioSize = 65536;
  // Must come from av_malloc because libavformat may free or replace it.
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(ioSize));
  e.io = avio_alloc_context(ioBuffer, ioSize, 1, &e.out, nullptr, WritePacket, Seek);
  e.format->pb = e.io;
  // Every stream has to exist by now, and the stream time bases may change here.
  if (avformat_write_header(e.format, nullptr) < 0) return fail("header cannot be written");

  // Sound in pieces of one video frame (or the encoder's frame size), interleaved with the
  // pictures: each step writes the sound up to the end of its picture.
  size_t part = 0;
  int64_t partDone = 0;     // sample frames of the current part taken
  int64_t partWritten = 0;  // and written, with the padding of the last frame
  double partStart = 0.0;   // seconds of sound before the current part
  // Writes sound until its end reaches `until` seconds or no part is left, crossing from part to
  // part if needed. False means that encoding, muxing or opening an encoder failed.
  auto writeSoundUpTo = [&](double until) -> bool {
    while (part < parts.size()) {
      const SoundPart& p = parts[part];
      const int channels = std::max(p.channels, 1);
      // Counts sample frames, not values: 2000 values in stereo are 1000.
      const int64_t total = (int64_t)p.pcm.size() / channels;
      if (partStart + (double)partWritten / p.sampleRate >= until) return true;
      if (partDone < total) {
        // An encoder that accepts any frame length gets one picture's worth, 44100 / 25 = 1764
        // samples. Others need exactly frame_size each time, so their last frame is filled up with
        // silence.
        const bool variable = e.audio->frame_size <= 0 || (e.audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        const int chunk = variable ? std::max(1, p.sampleRate / std::max(d.fps, 1)) : e.audio->frame_size;
        const int count = (int)std::min<int64_t>(chunk, total - partDone);
        av_frame_unref(e.frame);
        e.frame->format = e.audio->sample_fmt;
        e.frame->nb_samples = variable ? count : chunk;
        e.frame->sample_rate = p.sampleRate;
        av_channel_layout_copy(&e.frame->ch_layout, &e.audio->ch_layout);
        if (av_frame_get_buffer(e.frame, 0) < 0) return false;
        // Sample i of channel c, widened to 32 bits when the part is coded wider.
        const int16_t* from = p.pcm.data() + partDone * channels;
        const bool wide = av_get_bytes_per_sample(e.audio->sample_fmt) == 4;
        const bool planar = av_sample_fmt_is_planar(e.audio->sample_fmt);
        for (int i = 0; i < e.frame->nb_samples; ++i)
          for (int c = 0; c < channels; ++c) {
            const int16_t v = i < count ? from[(size_t)i * channels + c] : 0;
            const size_t at = planar ? (size_t)i : (size_t)i * channels + c;
            uint8_t* plane = e.frame->extended_data[planar ? c : 0];
            // Shifting as unsigned avoids a left shift of a negative number: -1 becomes
            // 0xFFFF0000, which is -65536.
            if (wide) reinterpret_cast<int32_t*>(plane)[at] = (int32_t)((uint32_t)(uint16_t)v << 16);
            else reinterpret_cast<int16_t*>(plane)[at] = v;
          }
        // The time base is one sample, so the position serves as the timestamp. It restarts at 0
        // with each part, and Drain moves the packets by partStart.
        e.frame->pts = partDone;
        partDone += count;
        partWritten += e.frame->nb_samples;
        if (avcodec_send_frame(e.audio, e.frame) < 0 || !e.Drain(e.audio, e.audioStream, partStart)) return false;
        continue;
      }
      // The part is written: flush its encoder and start the next one's.
      avcodec_send_frame(e.audio, nullptr);
      if (!e.Drain(e.audio, e.audioStream, partStart)) return false;
      // Counts the padding too, so the next part cannot overlap it: 1000 samples sent as one frame
      // of 1152 at 48000 Hz advance the start by 0.024 s.
      partStart += (double)partWritten / p.sampleRate;
      partDone = partWritten = 0;
      if (++part < parts.size() && !e.OpenSound(d.soundCodec, parts[part])) return false;
    }
    return true;
  };
  std::vector<uint8_t> rgb((size_t)d.width * d.height * 3);
  const int steps = e.video ? d.frames : 0;
  for (int n = 0; n < steps; ++n) {
    if (e.video) {
      // Each picture starts black, so whatever draw leaves untouched does not show the picture
      // before.
      std::fill(rgb.begin(), rgb.end(), 0);
      d.draw(n, rgb.data());
      // The encoder may still hold a reference to the last picture's buffer, so a new one is
      // requested instead of overwriting it.
      av_frame_unref(e.frame);
      e.frame->format = e.video->pix_fmt;
      e.frame->width = d.width;
      e.frame->height = d.height;
      if (av_frame_get_buffer(e.frame, 0) < 0) return fail("no frame memory");
      // Reuses the context while the parameters stay the same. Raw video passes through here too,
      // to go from RGB to BGR order.
      e.sws = sws_getCachedContext(e.sws, d.width, d.height, AV_PIX_FMT_RGB24, d.width, d.height, e.video->pix_fmt,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
      const uint8_t* src[1] = {rgb.data()};
      const int srcStride[1] = {d.width * 3};
      sws_scale(e.sws, src, srcStride, 0, d.height, e.frame->data, e.frame->linesize);
      e.frame->pts = n;
      if (avcodec_send_frame(e.video, e.frame) < 0 || !e.Drain(e.video, e.videoStream)) return fail("video encoding");
    }
    // Picture n ends at (n + 1) / fps: at 25 fps the first step writes sound up to 0.04 s.
    if (e.audio && !writeSoundUpTo((n + 1.0) / std::max(d.fps, 1))) return fail("sound encoding");
  }
  // An infinite limit writes all the sound that outlasts the pictures, or the whole of it when
  // there is no video.
  if (e.audio && !writeSoundUpTo(HUGE_VAL)) return fail("sound encoding");
  if (e.video) {
    avcodec_send_frame(e.video, nullptr);
    if (!e.Drain(e.video, e.videoStream)) return fail("video encoding");
  }
  // Comes after both encoders are flushed, since no packet may follow the trailer.
  if (av_write_trailer(e.format) < 0) return fail("trailer");
  // Pushes what is still in the I/O buffer into e.out before its bytes are copied.
  avio_flush(e.io);
  return e.out.bytes;
}

}  // namespace movieenc
