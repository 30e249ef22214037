#pragma once
// Where the sound cues go: an audio sink takes a RIFF/WAVE image (16-bit mono, 44,100 Hz) and
// plays it asynchronously. `play` returns at once and never reports a failure; a sink that cannot
// play stays silent and plays no fallback sound.
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui {

// The silence between two cues.
inline constexpr std::chrono::milliseconds kCueGap{60};

using WavImage = std::shared_ptr<const std::vector<uint8_t>>;

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Starts playing the image and returns at once. The sink keeps the image alive while it plays.
  virtual void play(WavImage wav) = 0;
};

// One playback stream to a sound server: signed 16-bit little-endian mono PCM at 44,100 Hz.
class PcmStream {
 public:
  virtual ~PcmStream() = default;
  // Hands the samples to the server; blocks until they are buffered. False: the stream broke.
  virtual bool write(const uint8_t* pcm, size_t len) = 0;
  // Blocks until everything written has been played. False: the stream broke.
  virtual bool drain() = 0;
};
// Opens a stream; nullptr when no server answers.
using StreamOpener = std::function<std::unique_ptr<PcmStream>()>;
// The PulseAudio simple API's playback stream ("" = the user's default server).
StreamOpener pulseOpener(std::string server);

// Plays through the PulseAudio simple API (PipeWire answers it too). Playback runs on a thread of
// the sink's own, so neither the caller nor the cue timing ever waits for the sound server, even
// one that accepts a connection and then hangs. The thread starts with the first image; an image
// for which the system refuses it is dropped. Images play in the order given, one after the
// other, each no earlier than the previous one's length plus `kCueGap` after that one's start,
// also when the sink runs late (its first connection takes time); up to six wait behind the one
// playing, further ones are dropped, so a stuck server never builds up a backlog.
//
// Connection policy: the sink opens one stream at the first image and keeps it for its life, so
// a cue costs no connection time. A stream that breaks is opened again at once for the same
// image (the server may have restarted since the last cue); when a connection cannot be made,
// the images of the next 30 seconds are dropped without another attempt, then the next image
// tries again. Nothing is printed: a desktop without a sound server simply has no cues.
class PulseSink : public AudioSink {
 public:
  static constexpr size_t kQueueCapacity = 6;

  // `server` empty: the user's default server; otherwise a PulseAudio server string.
  explicit PulseSink(std::string server = {});
  // Through another stream opener (tests).
  explicit PulseSink(StreamOpener open);
  ~PulseSink() override;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  void play(WavImage wav) override;

  struct Stats {
    int attempts = 0;  // connection attempts
    int failures = 0;  // failed connections or writes
    int played = 0;    // images written and drained
    int dropped = 0;   // images skipped: queue full, no thread, or inside the retry pause
  };
  Stats stats() const;
  // Blocks until no image is pending or playing (tests).
  void waitIdle();

 private:
  void run();
  // Plays one image on the sink's stream, connecting when needed; true when it was played.
  bool playNow(const std::vector<uint8_t>& wav);
  bool writeAll(const uint8_t* pcm, size_t len);

  const StreamOpener open_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<WavImage> queue_;
  std::unique_ptr<PcmStream> stream_;  // only the sink's thread touches it
  std::chrono::steady_clock::time_point retryAt_{};
  std::chrono::steady_clock::time_point quietUntil_{};  // only the sink's thread touches both
  bool busy_ = false;
  bool stopping_ = false;
  Stats stats_;
  std::thread thread_;
};

}  // namespace ui
