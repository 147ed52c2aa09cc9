// The movie writer over libavformat and libavcodec.
#include "movieenc/movieenc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace movieenc {
namespace {

// A seekable output in memory (the AVI muxer goes back to fill in its header).
struct MemoryOut {
  std::string bytes;
  int64_t position = 0;
};

int WritePacket(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<MemoryOut*>(opaque);
  if (m->position + size > (int64_t)m->bytes.size()) m->bytes.resize((size_t)(m->position + size));
  memcpy(&m->bytes[(size_t)m->position], buf, (size_t)size);
  m->position += size;
  return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<MemoryOut*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return (int64_t)m->bytes.size();
  int64_t to = offset;
  if (whence == SEEK_CUR) to = m->position + offset;
  if (whence == SEEK_END) to = (int64_t)m->bytes.size() + offset;
  if (to < 0) return -1;
  m->position = to;
  return to;
}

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
  ~Encoder() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  bool Drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
};

}  // namespace

std::string EncodeMovie(const MovieDesc& d, std::string* error) {
  av_log_set_level(AV_LOG_QUIET);
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::string();
  };
  Encoder e;
  if (avformat_alloc_output_context2(&e.format, nullptr, "avi", nullptr) < 0 || !e.format) return fail("no avi muxer");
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
    e.video->max_b_frames = 0;
    e.video->thread_count = 1;
    e.video->flags |= AV_CODEC_FLAG_BITEXACT;
    if (d.codec == Codec::Mpeg4) {
      e.video->flags |= AV_CODEC_FLAG_QSCALE;
      e.video->global_quality = FF_QP2LAMBDA * d.quality;
    }
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.video, codec, nullptr) < 0) return fail("video encoder cannot start");
    e.videoStream = avformat_new_stream(e.format, nullptr);
    e.videoStream->time_base = e.video->time_base;
    avcodec_parameters_from_context(e.videoStream->codecpar, e.video);
  }
  if (!d.pcm.empty()) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    e.audio = avcodec_alloc_context3(codec);
    e.audio->sample_rate = d.sampleRate;
    e.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&e.audio->ch_layout, d.channels);
    e.audio->time_base = AVRational{1, d.sampleRate};
    e.audio->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(e.audio, codec, nullptr) < 0) return fail("sound encoder cannot start");
    e.audioStream = avformat_new_stream(e.format, nullptr);
    e.audioStream->time_base = e.audio->time_base;
    avcodec_parameters_from_context(e.audioStream->codecpar, e.audio);
  }
  if (!e.video && !e.audio) return fail("nothing to write");

  const int ioSize = 65536;
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(ioSize));
  e.io = avio_alloc_context(ioBuffer, ioSize, 1, &e.out, nullptr, WritePacket, Seek);
  e.format->pb = e.io;
  if (avformat_write_header(e.format, nullptr) < 0) return fail("header cannot be written");

  // Sound in pieces of one video frame, interleaved with the pictures.
  const int channels = std::max(d.channels, 1);
  const int64_t soundFrames = (int64_t)d.pcm.size() / channels;
  const int samplesPerFrame = std::max(1, d.sampleRate / std::max(d.fps, 1));
  int64_t soundDone = 0;
  std::vector<uint8_t> rgb((size_t)d.width * d.height * 3);
  const int steps = e.video ? d.frames : (int)((soundFrames + samplesPerFrame - 1) / samplesPerFrame);
  for (int n = 0; n < steps; ++n) {
    if (e.video) {
      std::fill(rgb.begin(), rgb.end(), 0);
      d.draw(n, rgb.data());
      av_frame_unref(e.frame);
      e.frame->format = e.video->pix_fmt;
      e.frame->width = d.width;
      e.frame->height = d.height;
      if (av_frame_get_buffer(e.frame, 0) < 0) return fail("no frame memory");
      e.sws = sws_getCachedContext(e.sws, d.width, d.height, AV_PIX_FMT_RGB24, d.width, d.height, e.video->pix_fmt,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
      const uint8_t* src[1] = {rgb.data()};
      const int srcStride[1] = {d.width * 3};
      sws_scale(e.sws, src, srcStride, 0, d.height, e.frame->data, e.frame->linesize);
      e.frame->pts = n;
      if (avcodec_send_frame(e.video, e.frame) < 0 || !e.Drain(e.video, e.videoStream)) return fail("video encoding");
    }
    if (e.audio && soundDone < soundFrames) {
      const int count = (int)std::min<int64_t>(samplesPerFrame, soundFrames - soundDone);
      av_frame_unref(e.frame);
      e.frame->format = AV_SAMPLE_FMT_S16;
      e.frame->nb_samples = count;
      e.frame->sample_rate = d.sampleRate;
      av_channel_layout_copy(&e.frame->ch_layout, &e.audio->ch_layout);
      if (av_frame_get_buffer(e.frame, 0) < 0) return fail("no sound memory");
      memcpy(e.frame->data[0], d.pcm.data() + soundDone * channels, (size_t)count * channels * 2);
      e.frame->pts = soundDone;
      soundDone += count;
      if (avcodec_send_frame(e.audio, e.frame) < 0 || !e.Drain(e.audio, e.audioStream)) return fail("sound encoding");
    }
  }
  if (e.video) {
    avcodec_send_frame(e.video, nullptr);
    if (!e.Drain(e.video, e.videoStream)) return fail("video encoding");
  }
  if (e.audio) {
    avcodec_send_frame(e.audio, nullptr);
    if (!e.Drain(e.audio, e.audioStream)) return fail("sound encoding");
  }
  if (av_write_trailer(e.format) < 0) return fail("trailer");
  avio_flush(e.io);
  return e.out.bytes;
}

}  // namespace movieenc
