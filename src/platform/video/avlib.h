// FFmpeg's entry points for the movie layer, loaded with the first movie rather than with the
// game: libavformat and libavcodec bring about a hundred more libraries with them, and mapping
// and binding those took most of the time before the game's first line, the stretch in which a
// TERM or an INT still ends the process before the game can take it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

// Each entry point with the library it comes from (an index into the names AvLoad takes:
// 0 libavutil, 1 libswresample, 2 libswscale, 3 libavcodec, 4 libavformat).
#define VM_AV_ENTRY_POINTS(X)          \
  X(0, av_channel_layout_check)        \
  X(0, av_channel_layout_compare)      \
  X(0, av_channel_layout_copy)         \
  X(0, av_channel_layout_default)      \
  X(0, av_channel_layout_uninit)       \
  X(0, av_frame_alloc)                 \
  X(0, av_frame_free)                  \
  X(0, av_frame_unref)                 \
  X(0, av_get_bytes_per_sample)        \
  X(0, av_log_set_level)               \
  X(0, av_sample_fmt_is_planar)        \
  X(0, av_strerror)                    \
  X(1, swr_alloc_set_opts2)            \
  X(1, swr_convert)                    \
  X(1, swr_free)                       \
  X(1, swr_get_out_samples)            \
  X(1, swr_init)                       \
  X(2, sws_freeContext)                \
  X(2, sws_getCachedContext)           \
  X(2, sws_scale)                      \
  X(3, av_packet_alloc)                \
  X(3, av_packet_clone)                \
  X(3, av_packet_free)                 \
  X(3, av_packet_unref)                \
  X(3, avcodec_alloc_context3)         \
  X(3, avcodec_free_context)           \
  X(3, avcodec_open2)                  \
  X(3, avcodec_parameters_to_context)  \
  X(3, avcodec_receive_frame)          \
  X(3, avcodec_send_packet)            \
  X(4, av_find_best_stream)            \
  X(4, av_read_frame)                  \
  X(4, avformat_close_input)           \
  X(4, avformat_find_stream_info)      \
  X(4, avformat_open_input)

struct AvLib {
#define VM_AV_MEMBER(lib, name) decltype(&::name) name = nullptr;
  VM_AV_ENTRY_POINTS(VM_AV_MEMBER)
#undef VM_AV_MEMBER
};

constexpr int kAvLibraryCount = 5;

// The libraries by the names the headers were built for ("libavformat.so.59", ...).
const char* const* AvLibraryNames();

// Opens the libraries by these names and fills the table; false with the reason (the library or
// entry point missing) when one is not there. What it opened stays open.
bool AvLoad(const char* const names[kAvLibraryCount], AvLib* table, std::string* error);

// The table, loaded on the first call; nullptr when FFmpeg cannot be loaded (logged once, and not
// tried again).
const AvLib* AvLibrary();

// The loaded table; only for code that runs once AvLibrary() has given one.
const AvLib& Av();
