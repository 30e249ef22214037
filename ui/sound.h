#pragma once
// Sound cues: short synthesised clips that tell the user, without looking, that a device was
// found ("new"), came back ("back") or went offline ("offline"). The clips are computed once from
// a small table of notes, wrapped as RIFF/WAVE images in memory and played one after the other by
// a sound task through an audio sink.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/sound_sink.h"

namespace ui {

inline constexpr int kSampleRate = 44100;

// One tone of a cue. `wave` "square" is a band-limited square wave (odd harmonics up to the
// seventh); any other value a sine with a quarter-strength second harmonic.
struct Note {
  double freq;   // Hz
  double dur;    // seconds
  double decay;  // rate of the exponential decay, per second
  std::string wave;
};

// Event name -> notes played one after the other.
extern const std::map<std::string, std::vector<Note>, std::less<>> sounds;

// The notes as PCM: signed 16-bit little-endian samples, mono, 44,100 per second, no header.
std::vector<uint8_t> synth(const std::vector<Note>& notes);
// The 44-byte RIFF/WAVE header followed by the PCM bytes.
std::vector<uint8_t> wavBytes(const std::vector<uint8_t>& pcm);
// How long the sound task waits after starting a clip of `samples` samples: the clip's length
// (cut to whole nanoseconds) plus 60 ms, so cues never cut each other off.
std::chrono::nanoseconds cueSpacing(size_t samples);

// The cue player: a switch, a queue of six event names, the clip cache and the sound task.
// The program has one (behind `playEvent` below); tests make their own with a fake sink.
class SoundPlayer {
 public:
  static constexpr size_t kQueueCapacity = 6;
  using SinkFactory = std::function<std::unique_ptr<AudioSink>()>;
  using Sleep = std::function<void(std::chrono::nanoseconds)>;

  // `on` is the sound switch. `makeSink` is called once, when the first cue arrives while sound
  // is on. `sleep` replaces the wait between clips (tests); empty = a real wait.
  SoundPlayer(std::atomic<bool>& on, SinkFactory makeSink, Sleep sleep = {});
  // Stops the sound task (tests; the program's player lives until the process ends).
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Nothing while sound is off. Otherwise the first call synthesises all clips on the calling
  // thread and starts the sound task (concurrent first callers wait for it); then the name is
  // queued without waiting, or dropped when six names are already waiting. Returns whether the
  // name was queued. An unknown name is queued and skipped by the sound task. When the system
  // refuses the sound task a thread, the cue is dropped and the next cue tries again.
  bool playEvent(std::string_view name);

  bool started() const;
  // Blocks until the queue is empty and the sound task is waiting for the next name (tests).
  void waitIdle();

 private:
  void prepare();
  void worker();
  void playPCM(const std::vector<uint8_t>& pcm);
  void pause(std::chrono::nanoseconds d);

  std::atomic<bool>& on_;
  SinkFactory makeSink_;
  Sleep sleep_;
  std::once_flag once_;
  std::atomic<bool> started_{false};
  std::map<std::string, std::vector<uint8_t>, std::less<>> cache_;  // written only in start()
  std::unique_ptr<AudioSink> sink_;
  WavImage lastWav_;  // the image most recently handed to the sink; only the sound task writes it

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The sound switch: on from program start, flipped by the sound button, not saved.
extern std::atomic<bool> soundOn;

// Plays the cue of an event name through the program's player (PulseAudio) and never waits for
// sound output. Called by the engine's tasks ("new", "back", "offline") and by the sound button.
void playEvent(std::string_view name);

}  // namespace ui
