#pragma once
// Where the sound cues go: an audio sink takes a RIFF/WAVE image (16-bit mono, 44,100 Hz) and
// plays it asynchronously. `play` returns at once and never reports a failure; a sink that cannot
// play stays silent and plays no fallback sound.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui {

using WavImage = std::shared_ptr<const std::vector<uint8_t>>;

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Starts playing the image and returns at once. The sink keeps the image alive while it plays.
  virtual void play(WavImage wav) = 0;
};

// Plays through the PulseAudio simple API (PipeWire answers it too). Playback runs on a thread of
// the sink's own, so neither the caller nor the cue timing ever waits for the sound server, even
// one that accepts a connection and then hangs. One image is pending at most: a newer image
// replaces one that has not started yet (like a system "play this sound" call that cuts the
// previous one), so a stuck server never builds up a backlog.
//
// Connection policy: the sink connects for each image and disconnects after it has played, so it
// holds no stream (and keeps no audio device awake) between cues. When a connection fails, the
// images of the next 30 seconds are dropped without another attempt, then the next image tries
// again. Nothing is printed: a desktop without a sound server simply has no cues.
class PulseSink : public AudioSink {
 public:
  // `server` empty: the user's default server; otherwise a PulseAudio server string.
  explicit PulseSink(std::string server = {});
  ~PulseSink() override;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  void play(WavImage wav) override;

  struct Stats {
    int attempts = 0;  // connection attempts
    int failures = 0;  // failed connections or writes
    int played = 0;    // images written and drained
    int dropped = 0;   // images skipped: replaced while pending, or inside the retry pause
  };
  Stats stats() const;
  // Blocks until no image is pending or playing (tests).
  void waitIdle();

 private:
  void run();
  bool playNow(const std::vector<uint8_t>& wav);

  const std::string server_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  WavImage pending_;
  bool busy_ = false;
  bool stopping_ = false;
  Stats stats_;
  std::thread thread_;
};

}  // namespace ui
