#include "ui/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <system_error>

namespace ui {

const std::map<std::string, std::vector<Note>, std::less<>> sounds = {
    {"new", {{1046.5, 0.075, 4, "square"}, {1568, 0.32, 9, "square"}}},
    {"back", {{784, 0.06, 4, "square"}, {1174.7, 0.22, 11, "square"}}},
    {"offline", {{293.7, 0.16, 3, "sine"}, {174.6, 0.42, 5, "sine"}}},
};

std::vector<uint8_t> synth(const std::vector<Note>& notes) {
  constexpr int kFade = 176;  // samples of fade-in and fade-out (4 ms) against clicks
  std::vector<uint8_t> out;
  for (const Note& n : notes) {
    const int count = static_cast<int>(n.dur * kSampleRate);
    const double omega = n.freq * (2 * std::numbers::pi);
    const bool square = n.wave == "square";
    out.reserve(out.size() + 2 * static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kSampleRate;  // time restarts with each note
      const double p = omega * t;
      const double v = square ? 0.8 * (std::sin(p) + std::sin(3 * p) / 3 + std::sin(5 * p) / 5 + std::sin(7 * p) / 7)
                              : std::sin(p) + 0.25 * std::sin(2 * p);
      double e = std::exp(-n.decay * t);
      if (i < kFade) e *= static_cast<double>(i) / kFade;
      if (count - i < kFade) e *= static_cast<double>(count - i) / kFade;
      const auto s = static_cast<int16_t>(v * e * 0.22 * 32767);  // |s| stays below 10,000
      const auto u = static_cast<uint16_t>(s);
      out.push_back(static_cast<uint8_t>(u & 0xff));
      out.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  return out;
}

std::vector<uint8_t> wavBytes(const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> out(44 + pcm.size());
  auto text = [&](size_t at, const char* s) { std::memcpy(out.data() + at, s, 4); };
  auto u32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  auto u16 = [&](size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v & 0xff);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto len = static_cast<uint32_t>(pcm.size());
  text(0, "RIFF");
  u32(4, len + 36);
  text(8, "WAVE");
  text(12, "fmt ");
  u32(16, 16);  // format chunk size
  u16(20, 1);   // PCM
  u16(22, 1);   // mono
  u32(24, kSampleRate);
  u32(28, kSampleRate * 2);  // bytes per second
  u16(32, 2);                // bytes per frame
  u16(34, 16);               // bits per sample
  text(36, "data");
  u32(40, len);
  if (!pcm.empty()) std::memcpy(out.data() + 44, pcm.data(), pcm.size());
  return out;
}

std::chrono::nanoseconds cueSpacing(size_t samples) {
  const double seconds = static_cast<double>(samples) / kSampleRate;
  return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9)) + kCueGap;
}

SoundPlayer::SoundPlayer(std::atomic<bool>& on, SinkFactory makeSink, Sleep sleep)
    : on_(on), makeSink_(std::move(makeSink)), sleep_(std::move(sleep)) {}

SoundPlayer::~SoundPlayer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SoundPlayer::playEvent(std::string_view name) {
  if (!on_.load()) return false;
  std::call_once(once_, [this] { prepare(); });
  {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) {
      // The system refused the sound task before (a task limit): this cue is dropped, a later
      // one tries again.
      try {
        thread_ = std::thread([this] { worker(); });
      } catch (const std::system_error&) {
        return false;
      }
      started_.store(true);
    }
    if (queue_.size() >= kQueueCapacity) return false;
    queue_.emplace_back(name);
  }
  cv_.notify_all();
  return true;
}

bool SoundPlayer::started() const { return started_.load(); }

void SoundPlayer::waitIdle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

// Runs once, on the thread of the first cue: the clips are complete before the task that reads
// them starts, so the cache needs no lock.
void SoundPlayer::prepare() {
  for (const auto& [name, notes] : sounds) cache_.emplace(name, synth(notes));
  sink_ = makeSink_ ? makeSink_() : nullptr;
}

void SoundPlayer::worker() {
  for (;;) {
    std::string name;
    {
      std::unique_lock lock(mu_);
      busy_ = false;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (stopping_) return;
      name = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    auto clip = cache_.find(name);
    if (clip == cache_.end() || !on_.load()) continue;  // unknown cue, or sound switched off meanwhile
    playPCM(clip->second);
    // The wait is the same whether or not the sink could play: cues keep their rhythm.
    pause(cueSpacing(clip->second.size() / 2));
  }
}

void SoundPlayer::playPCM(const std::vector<uint8_t>& pcm) {
  lastWav_ = std::make_shared<const std::vector<uint8_t>>(wavBytes(pcm));
  if (sink_) sink_->play(lastWav_);
}

void SoundPlayer::pause(std::chrono::nanoseconds d) {
  if (sleep_) {
    sleep_(d);
    return;
  }
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, d, [this] { return stopping_; });
}

std::atomic<bool> soundOn{true};

void playEvent(std::string_view name) {
  if (!soundOn.load()) return;
  // Made on first use and never destroyed: the process ends with the sound task still waiting.
  static SoundPlayer* const player =
      new SoundPlayer(soundOn, [] { return std::unique_ptr<AudioSink>(std::make_unique<PulseSink>()); });
  player->playEvent(name);
}

}  // namespace ui
