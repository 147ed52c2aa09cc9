// Movie files: the movie library's operations over FFmpeg. A movie is opened by content (a
// ".bik" name may hold any container FFmpeg reads), its frames are decoded one by one on the
// calling thread, and its first sound track plays through the sound layer's streaming voice.
// Nothing here includes a third-party header.
#pragma once
#include <cstdint>

// An open movie. Made by VidOpen, released by VidClose.
struct VidMovie;

// Surface types a frame can be copied in; only kVidSurfaceBgrx (bytes B, G, R, x: the
// X8R8G8B8 texture format) is produced.
constexpr uint32_t kVidSurfaceBgrx = 3;
// Flags of VidCopyToBufferRect beside the surface type in the low byte.
constexpr uint32_t kVidCopyOption = 0x80000;
constexpr uint32_t kVidCopyAll = 0x80000000u;

// Largest accepted side of a movie frame.
constexpr int kVidMaxSide = 4096;
// Longest stretch of sound (in seconds) the layer keeps waiting for room in the stream.
constexpr int kVidMaxWaitingSoundSeconds = 2;
// Sound rates (Hz) a movie's sound may have; a track outside them plays silent.
constexpr int kVidMinSoundRate = 4000;
constexpr int kVidMaxSoundRate = 192000;

// Opens the movie at ResolvePath(path) and readies its video decoder and, when the sound
// device is open, its first sound track (44.1 kHz 16-bit stereo into the streaming voice at
// g_mastervolume). The current frame is 1. Sound at a rate outside kVidMinSoundRate to
// kVidMaxSoundRate plays silent, with a log line. Null, with a log line naming the path and the
// reason, for a file that cannot be opened or read, without a video stream, with a frame of
// zero size or larger than kVidMaxSide on a side, or whose decoder cannot start.
VidMovie* VidOpen(const char* path);
// Stops its sound and frees everything. Null is ignored.
void VidClose(VidMovie* movie);

int VidWidth(const VidMovie* movie);
int VidHeight(const VidMovie* movie);
// Frames of the movie: from the stream, else duration x frame rate. Reaching the end of the
// file earlier makes the current frame the count.
int VidFrameCount(const VidMovie* movie);
// 1-based number of the frame the next VidDoFrame decodes.
int VidCurrentFrame(const VidMovie* movie);
// Share of the picture the last decode changed: always 100 (every frame is copied whole).
int VidFrameChangePercent(const VidMovie* movie);

// Decodes the current frame. False when no frame came (end of file, or a decode error, logged
// once): the movie then ends as at its last frame.
bool VidDoFrame(VidMovie* movie);
// Moves on to the next frame (never past the count).
void VidNextFrame(VidMovie* movie);
// True when the clock is already past the frame after the current one: the caller moves on
// and decodes again.
bool VidShouldSkip(VidMovie* movie);
// True while it is not yet time for the current frame (the previous picture stays). Also
// feeds waiting sound to the stream.
bool VidWait(VidMovie* movie);

// Copies the rectangle (srcX, srcY, srcW, srcH) of the last decoded frame, clipped to the
// frame and to the destination (pitch bytes a row, destHeight rows), to (destX, destY) of
// dest, in the surface type in the low byte of flags. False (logged) for another surface type
// or when nothing was decoded yet.
bool VidCopyToBufferRect(VidMovie* movie, void* dest, int pitch, int destHeight, int destX, int destY, int srcX,
                         int srcY, int srcW, int srcH, uint32_t flags);

// Milliseconds of movie time (the sound's played frames, or the tick count).
uint64_t VidClockMs(const VidMovie* movie);
// True when the movie's sound goes to the stream.
bool VidHasSound(const VidMovie* movie);
