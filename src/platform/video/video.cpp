// The movie layer over libavformat, libavcodec, libswscale and libswresample.
#include "platform/video/video.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "platform/system/log.h"
#include "platform/video/avlib.h"

// Bytes past the picture the converter may touch (beside the spare row).
constexpr size_t kVidScaleMargin = 256;

namespace {
// Video packets read ahead while the sound needs feeding; beyond this the sound is given up
// as the clock and the tick count takes over.
constexpr size_t kMaxQueuedVideoPackets = 256;
constexpr int kMaxWaitingFrames = kVidMaxWaitingSoundSeconds * kSndMixRate;
// Sound kept queued in the stream ahead of the mixer before more is read from the file.
constexpr int kSoundLowWater = kSndMixRate / 4;
// Converted sound frames one call of the converter gives at most: a long sound frame (or one
// at a low rate) is converted in slices, so no buffer grows with what a packet claims.
constexpr int kConvertSlice = std::min(kSoundLowWater, kMaxWaitingFrames);

bool PlausibleSoundRate(int rate) { return rate >= kVidMinSoundRate && rate <= kVidMaxSoundRate; }

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(code, text, sizeof text);
  return text;
}

void QuietFfmpeg() {
  static bool done = false;
  if (!done) {
    Av().av_log_set_level(AV_LOG_QUIET);
    done = true;
  }
}
}  // namespace

struct VidMovie {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* audioFrame = nullptr;
  int videoStream = -1;
  int audioStream = -1;
  int width = 0, height = 0;
  int frameCount = 0;
  int current = 1;
  double fps = 25.0;
  bool ended = false;         // no further frame: the count is the current frame
  bool videoFlushed = false;  // the decoder was told the end of the file
  bool fileEnded = false;     // av_read_frame found the end (or an error)
  bool decoded = false;       // pixels holds a frame
  bool errorLogged = false;
  std::vector<uint8_t> pixels;  // the last frame, B G R x, width * 4 bytes a row
  std::deque<AVPacket*> videoPackets;
  // Sound.
  bool sound = false;       // the stream carries this movie's sound
  bool soundDone = false;   // every sample of the track went to the stream
  bool soundClockOff = false;
  bool dropLogged = false;
  bool soundChangeLogged = false;
  // What the converter is set up for; a sound frame of another layout, format or rate sets it up again.
  AVChannelLayout swrLayout{};
  int swrFormat = -1, swrRate = 0;
  std::vector<int16_t> waiting;  // converted frames the stream could not take yet
  uint64_t startTick = 0;
  uint64_t soundEndMs = 0, soundEndTick = 0;

  ~VidMovie() {
    for (AVPacket* p : videoPackets) Av().av_packet_free(&p);
    if (sound) SndStreamClose();
    Av().sws_freeContext(sws);
    Av().swr_free(&swr);
    Av().av_channel_layout_uninit(&swrLayout);
    Av().avcodec_free_context(&video);
    Av().avcodec_free_context(&audio);
    Av().avformat_close_input(&format);
    Av().av_packet_free(&packet);
    Av().av_frame_free(&frame);
    Av().av_frame_free(&audioFrame);
  }

  void LogDecodeError(const char* what) {
    if (errorLogged) return;
    errorLogged = true;
    LogDebug("Movie %s: %s, the movie ends here", path.c_str(), what);
  }

  // Pushes what waits to the stream.
  void FeedStream() {
    if (!sound || waiting.empty()) return;
    const int frames = (int)(waiting.size() / 2);
    const int taken = SndStreamPush(waiting.data(), frames);
    waiting.erase(waiting.begin(), waiting.begin() + (ptrdiff_t)taken * 2);
  }

  void QueueSound(const int16_t* data, int frames) {
    const int room = kMaxWaitingFrames - (int)(waiting.size() / 2);
    if (frames > room) {
      if (!dropLogged) {
        LogDebug("Movie %s: more than %d s of sound waiting, the rest is dropped", path.c_str(),
                 kVidMaxWaitingSoundSeconds);
        dropLogged = true;
      }
      frames = std::max(room, 0);
    }
    waiting.insert(waiting.end(), data, data + (size_t)frames * 2);
  }

  // Sets the converter up for sound of this layout, format and rate (to the stream's stereo
  // at the mix rate); false when it cannot be, and the converter is gone.
  bool SetUpConverter(const AVChannelLayout& given, int format, int rate) {
    AVChannelLayout layout{};
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || Av().av_channel_layout_check(&given) == 0)
      Av().av_channel_layout_default(&layout, given.nb_channels);
    else if (Av().av_channel_layout_copy(&layout, &given) < 0)
      return false;
    if (swr && swrFormat == format && swrRate == rate && Av().av_channel_layout_compare(&swrLayout, &layout) == 0) {
      Av().av_channel_layout_uninit(&layout);
      return true;
    }
    Av().swr_free(&swr);
    Av().av_channel_layout_uninit(&swrLayout);
    swrLayout = layout;
    swrFormat = format;
    swrRate = rate;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (layout.nb_channels <= 0 || !PlausibleSoundRate(rate) || format < 0 ||
        Av().swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kSndMixRate, &layout, (AVSampleFormat)format, rate, 0,
                            nullptr) < 0 ||
        Av().swr_init(swr) < 0) {
      Av().swr_free(&swr);
      return false;
    }
    return true;
  }

  // Converts the converter's output for in (null: what it still holds) and queues it, in
  // slices of at most kConvertSlice converted frames.
  void Convert(const uint8_t** in, int inSamples) {
    if (in && inSamples <= 0) return;
    const auto format = (AVSampleFormat)swrFormat;
    const bool planar = Av().av_sample_fmt_is_planar(format) != 0;
    const int planes = in ? (planar ? swrLayout.nb_channels : 1) : 0;
    const size_t stride = (size_t)Av().av_get_bytes_per_sample(format) * (planar ? 1 : (size_t)swrLayout.nb_channels);
    // Input frames whose output fits a slice (the converter holds a few more back).
    const int sliceIn = std::max(1, (int)((int64_t)kConvertSlice * swrRate / kSndMixRate) - 64);
    std::vector<const uint8_t*> at((size_t)planes);
    std::vector<int16_t> buffer;
    int done = 0;
    for (;;) {
      const int n = in ? std::min(sliceIn, inSamples - done) : 0;
      for (int p = 0; p < planes; ++p) at[(size_t)p] = in[p] + (size_t)done * stride;
      const int out = Av().swr_get_out_samples(swr, n);
      if (out <= 0) break;
      buffer.resize((size_t)out * 2);
      uint8_t* outPlanes[1] = {(uint8_t*)buffer.data()};
      const int got = Av().swr_convert(swr, outPlanes, out, in ? at.data() : nullptr, n);
      if (got > 0) QueueSound(buffer.data(), got);
      done += n;
      if (in ? done >= inSamples : got <= 0) break;
    }
  }

  void DecodeSoundPacket(const AVPacket* p) {
    if (!sound || !audio) return;
    if (Av().avcodec_send_packet(audio, p) < 0) return;  // a bad sound packet only loses its sound
    for (;;) {
      const int r = Av().avcodec_receive_frame(audio, audioFrame);
      if (r < 0) break;
      const AVFrame* f = audioFrame;
      // The layout, format or rate may change from frame to frame (MPEG sound switches between
      // stereo and mono): what the converter still holds goes out first.
      const bool same = swr && f->format == swrFormat && f->sample_rate == swrRate &&
                        Av().av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0;
      if (!same && swr) Convert(nullptr, 0);
      if (same || SetUpConverter(f->ch_layout, f->format, f->sample_rate)) {
        Convert((const uint8_t**)f->extended_data, f->nb_samples);
      } else if (!soundChangeLogged) {
        soundChangeLogged = true;
        LogDebug("Movie %s: sound of %d channels at %d Hz cannot be converted, it is dropped", path.c_str(),
                 f->ch_layout.nb_channels, f->sample_rate);
      }
      Av().av_frame_unref(audioFrame);
    }
    if (!p && swr) Convert(nullptr, 0);  // the end of the track: the converter's tail
  }

  void SoundEnded() {
    if (soundDone) return;
    soundDone = true;
    if (sound && audio) {
      Av().avcodec_send_packet(audio, nullptr);
      DecodeSoundPacket(nullptr);
    }
  }

  // Reads one packet: video packets go to the queue, sound is decoded. False at the end.
  bool ReadPacket() {
    if (fileEnded) return false;
    const int r = Av().av_read_frame(format, packet);
    if (r < 0) {
      fileEnded = true;
      if (r != AVERROR_EOF) LogDecodeError(("read error: " + AvError(r)).c_str());
      SoundEnded();
      return false;
    }
    if (packet->stream_index == videoStream) {
      videoPackets.push_back(Av().av_packet_clone(packet));
    } else if (packet->stream_index == audioStream) {
      DecodeSoundPacket(packet);
    }
    Av().av_packet_unref(packet);
    return true;
  }

  // Keeps the stream fed: reads ahead while the sound runs low.
  void FillSound() {
    if (!sound || soundClockOff) return;
    FeedStream();
    while (!fileEnded && waiting.empty() && SndStreamQueued() < kSoundLowWater) {
      if (videoPackets.size() >= kMaxQueuedVideoPackets) {
        soundClockOff = true;  // the file's sound lags too far behind its pictures
        break;
      }
      if (!ReadPacket()) break;
      FeedStream();
    }
  }

  uint64_t ClockMs() const {
    const uint64_t tick = SysTickMs();
    if (!sound || soundClockOff || SysTickSourceInjected()) return tick - startTick;
    const uint64_t played = SndStreamPlayedFrames() * 1000 / kSndMixRate;
    if (soundDone && waiting.empty() && SndStreamQueued() == 0) {
      // The sound is over: the tick count goes on from where it ended.
      auto* self = const_cast<VidMovie*>(this);
      if (self->soundEndTick == 0) {
        self->soundEndTick = tick ? tick : 1;
        self->soundEndMs = played;
      }
      return soundEndMs + (tick - soundEndTick);
    }
    return played;
  }

  // Due time of frame n (1-based) in ms.
  double DueMs(int n) const { return (n - 1) * 1000.0 / fps; }
};

VidMovie* VidOpen(const char* path) {
  if (!path) return nullptr;
  // FFmpeg is loaded with the first movie (AvLibrary logs why it could not be, once).
  if (!AvLibrary()) {
    LogDebug("Movie %s cannot be played: FFmpeg's libraries are not loaded", path);
    return nullptr;
  }
  QuietFfmpeg();
  auto movie = new VidMovie;
  movie->path = path;
  auto fail = [&](const std::string& reason) -> VidMovie* {
    LogDebug("Movie %s cannot be played: %s", path, reason.c_str());
    delete movie;
    return nullptr;
  };
  const std::string resolved = ResolvePath(path);
  if (!SysFileExists(resolved)) return fail("no such file");
  if (SysIsDirectory(resolved)) return fail("a folder");
  int r = Av().avformat_open_input(&movie->format, resolved.c_str(), nullptr, nullptr);
  if (r < 0) return fail("unknown format (" + AvError(r) + ")");
  r = Av().avformat_find_stream_info(movie->format, nullptr);
  if (r < 0) return fail("no stream information (" + AvError(r) + ")");
  const AVCodec* videoCodec = nullptr;
  movie->videoStream = Av().av_find_best_stream(movie->format, AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
  if (movie->videoStream < 0 || !videoCodec) return fail("no video stream");
  AVStream* vs = movie->format->streams[movie->videoStream];
  const int w = vs->codecpar->width, h = vs->codecpar->height;
  if (w <= 0 || h <= 0 || w > kVidMaxSide || h > kVidMaxSide)
    return fail("frame size " + std::to_string(w) + " x " + std::to_string(h) + " not accepted");
  movie->width = w;
  movie->height = h;

  movie->video = Av().avcodec_alloc_context3(videoCodec);
  if (!movie->video || Av().avcodec_parameters_to_context(movie->video, vs->codecpar) < 0)
    return fail("video decoder cannot be set up");
  movie->video->thread_count = 1;  // everything on the calling thread
  r = Av().avcodec_open2(movie->video, videoCodec, nullptr);
  if (r < 0) return fail("video decoder cannot start (" + AvError(r) + ")");

  AVRational rate = vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) movie->fps = av_q2d(rate);
  if (!(movie->fps > 0.5 && movie->fps < 1000.0)) movie->fps = 25.0;
  int64_t count = vs->nb_frames;
  if (count <= 0) {
    double seconds = 0.0;
    if (vs->duration > 0 && vs->time_base.den > 0) seconds = vs->duration * av_q2d(vs->time_base);
    else if (movie->format->duration > 0) seconds = movie->format->duration / (double)AV_TIME_BASE;
    count = (int64_t)std::llround(seconds * movie->fps);
  }
  movie->frameCount = count > 0 && count < INT_MAX ? (int)count : INT_MAX;

  movie->packet = Av().av_packet_alloc();
  movie->frame = Av().av_frame_alloc();
  movie->audioFrame = Av().av_frame_alloc();
  if (!movie->packet || !movie->frame || !movie->audioFrame) return fail("out of memory");
  // The picture converter's vector code may store past the end of the last row (up to a
  // whole row of its block size for widths it does not divide): one spare row and a margin
  // keep those stores inside the buffer. Only w x h x 4 bytes are ever read.
  movie->pixels.assign((size_t)w * (h + 1) * 4 + kVidScaleMargin, 0);

  // The first sound track, when there is a device to hear it.
  const AVCodec* audioCodec = nullptr;
  const int as = Av().av_find_best_stream(movie->format, AVMEDIA_TYPE_AUDIO, -1, movie->videoStream, &audioCodec, 0);
  if (as == AVERROR_DECODER_NOT_FOUND) {
    LogDebug("Movie %s: its sound has no decoder, it plays silent", path);
  } else if (as >= 0 && audioCodec && SndDeviceOpen() &&
             !PlausibleSoundRate(movie->format->streams[as]->codecpar->sample_rate)) {
    LogDebug("Movie %s: its sound rate of %d Hz is outside %d to %d Hz, it plays silent", path,
             movie->format->streams[as]->codecpar->sample_rate, kVidMinSoundRate, kVidMaxSoundRate);
  } else if (as >= 0 && audioCodec && SndDeviceOpen()) {
    AVCodecContext* a = Av().avcodec_alloc_context3(audioCodec);
    if (a && Av().avcodec_parameters_to_context(a, movie->format->streams[as]->codecpar) >= 0 &&
        (a->thread_count = 1, Av().avcodec_open2(a, audioCodec, nullptr) >= 0) && a->sample_rate > 0 &&
        a->ch_layout.nb_channels > 0 && movie->SetUpConverter(a->ch_layout, a->sample_fmt, a->sample_rate)) {
      movie->audio = a;
      movie->audioStream = as;
      movie->sound = true;
      SndStreamOpen();
    } else {
      LogDebug("Movie %s: its sound cannot be decoded, it plays silent", path);
      Av().avcodec_free_context(&a);
      Av().swr_free(&movie->swr);
    }
  }
  movie->startTick = SysTickMs();
  return movie;
}

void VidClose(VidMovie* movie) { delete movie; }

int VidWidth(const VidMovie* m) { return m ? m->width : 0; }
int VidHeight(const VidMovie* m) { return m ? m->height : 0; }
int VidFrameCount(const VidMovie* m) { return m ? m->frameCount : 0; }
int VidCurrentFrame(const VidMovie* m) { return m ? m->current : 0; }
int VidFrameChangePercent(const VidMovie*) { return 100; }
uint64_t VidClockMs(const VidMovie* m) { return m ? m->ClockMs() : 0; }
bool VidHasSound(const VidMovie* m) { return m && m->sound; }

bool VidDoFrame(VidMovie* m) {
  if (!m || m->ended) return false;
  for (;;) {
    int r = Av().avcodec_receive_frame(m->video, m->frame);
    if (r == 0) break;
    if (r == AVERROR_EOF) {
      m->ended = true;
      return false;
    }
    if (r != AVERROR(EAGAIN)) {
      m->LogDecodeError(("decode error: " + AvError(r)).c_str());
      m->ended = true;
      return false;
    }
    // The decoder wants input: the next video packet, read ahead or from the file.
    while (m->videoPackets.empty() && m->ReadPacket()) {
    }
    if (m->videoPackets.empty()) {
      if (m->videoFlushed) {
        m->ended = true;
        return false;
      }
      m->videoFlushed = true;
      Av().avcodec_send_packet(m->video, nullptr);
      continue;
    }
    AVPacket* p = m->videoPackets.front();
    m->videoPackets.pop_front();
    r = Av().avcodec_send_packet(m->video, p);
    Av().av_packet_free(&p);
    if (r < 0 && r != AVERROR(EAGAIN)) {
      m->LogDecodeError(("decode error: " + AvError(r)).c_str());
      m->ended = true;
      return false;
    }
  }
  // Into the frame buffer, B G R x, scaled to the movie's size should the decoder's differ.
  const AVFrame* f = m->frame;
  bool ok = f->width > 0 && f->height > 0 && f->width <= kVidMaxSide && f->height <= kVidMaxSide;
  if (ok) {
    m->sws = Av().sws_getCachedContext(m->sws, f->width, f->height, (AVPixelFormat)f->format, m->width, m->height,
                                  AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    ok = m->sws != nullptr;
  }
  if (ok) {
    uint8_t* dst[4] = {m->pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {m->width * 4, 0, 0, 0};
    ok = Av().sws_scale(m->sws, f->data, f->linesize, 0, f->height, dst, dstStride) > 0;
  }
  Av().av_frame_unref(m->frame);
  if (!ok) {
    m->LogDecodeError("frame cannot be converted");
    m->ended = true;
    return false;
  }
  m->decoded = true;
  m->FillSound();
  return true;
}

void VidNextFrame(VidMovie* m) {
  if (!m) return;
  if (m->ended) {
    if (m->current < m->frameCount && !m->errorLogged && m->frameCount != INT_MAX)
      LogDebug("Movie %s ends at frame %d of %d", m->path.c_str(), m->current, m->frameCount);
    m->errorLogged = true;
    m->frameCount = m->current;  // the end of the file is the last frame
    return;
  }
  if (m->current < m->frameCount) ++m->current;
}

bool VidShouldSkip(VidMovie* m) {
  if (!m || m->ended || m->current + 1 >= m->frameCount) return false;
  return (double)m->ClockMs() >= m->DueMs(m->current + 1);
}

bool VidWait(VidMovie* m) {
  if (!m) return false;
  m->FillSound();
  if (m->ended) return false;
  return (double)m->ClockMs() < m->DueMs(m->current);
}

bool VidCopyToBufferRect(VidMovie* m, void* dest, int pitch, int destHeight, int destX, int destY, int srcX, int srcY,
                         int srcW, int srcH, uint32_t flags) {
  if (!m || !dest) return false;
  const uint32_t type = flags & 0xFF;
  if (type != kVidSurfaceBgrx) {
    LogDebug("Movie %s: surface type %u is not supported", m->path.c_str(), type);
    return false;
  }
  if (!m->decoded) return false;
  if (pitch <= 0 || destHeight <= 0 || destX < 0 || destY < 0 || srcX < 0 || srcY < 0) return false;
  // Clip to the frame and to the destination.
  int w = std::min(srcW, m->width - srcX);
  int h = std::min(srcH, m->height - srcY);
  w = std::min(w, pitch / 4 - destX);
  h = std::min(h, destHeight - destY);
  if (w <= 0 || h <= 0) return true;
  auto* out = static_cast<uint8_t*>(dest);
  for (int y = 0; y < h; ++y)
    memcpy(out + (size_t)(destY + y) * pitch + (size_t)destX * 4,
           m->pixels.data() + ((size_t)(srcY + y) * m->width + srcX) * 4, (size_t)w * 4);
  return true;
}
