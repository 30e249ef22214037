#include "ui/sound_sink.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ui {
namespace {

constexpr auto kRetryPause = std::chrono::seconds(30);
constexpr size_t kWavHeader = 44;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

PulseSink::PulseSink(std::string server) : server_(std::move(server)), thread_([this] { run(); }) {}

PulseSink::~PulseSink() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void PulseSink::play(WavImage wav) {
  if (!wav) return;
  {
    std::lock_guard lock(mu_);
    if (pending_) ++stats_.dropped;
    pending_ = std::move(wav);
  }
  cv_.notify_all();
}

PulseSink::Stats PulseSink::stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

void PulseSink::waitIdle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !pending_ && !busy_; });
}

void PulseSink::run() {
  std::chrono::steady_clock::time_point retryAt{};
  for (;;) {
    WavImage wav;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return pending_ || stopping_; });
      if (stopping_) return;
      wav = std::move(pending_);
      pending_.reset();
      busy_ = true;
    }
    bool tried = false, ok = false;
    if (std::chrono::steady_clock::now() >= retryAt) {
      tried = true;
      ok = playNow(*wav);
      if (!ok) retryAt = std::chrono::steady_clock::now() + kRetryPause;
    }
    {
      std::lock_guard lock(mu_);
      if (!tried) ++stats_.dropped;
      busy_ = false;
    }
    cv_.notify_all();
  }
}

// Connects, writes the PCM part of the image, waits until it has played and disconnects.
// Returns false when the server could not be reached or the stream broke.
bool PulseSink::playNow(const std::vector<uint8_t>& wav) {
  // Only the image layout the cues use is accepted: anything else would play as noise.
  if (wav.size() < kWavHeader || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
      std::memcmp(wav.data() + 8, "WAVEfmt ", 8) != 0 || le16(wav.data() + 20) != 1 ||
      le16(wav.data() + 22) != 1 || le32(wav.data() + 24) != 44100 || le16(wav.data() + 34) != 16 ||
      std::memcmp(wav.data() + 36, "data", 4) != 0)
    return true;  // not a connection problem: no retry pause
  const size_t len = std::min<size_t>(le32(wav.data() + 40), wav.size() - kWavHeader) & ~size_t(1);

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = 44100;
  spec.channels = 1;
  int err = 0;
  {
    std::lock_guard lock(mu_);
    ++stats_.attempts;
  }
  pa_simple* s = pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "Zarvik", PA_STREAM_PLAYBACK,
                               nullptr, "Hinweiston", &spec, nullptr, nullptr, &err);
  bool ok = s != nullptr;
  if (ok) ok = pa_simple_write(s, wav.data() + kWavHeader, len, &err) == 0;
  if (ok) ok = pa_simple_drain(s, &err) == 0;
  if (s) pa_simple_free(s);
  std::lock_guard lock(mu_);
  if (ok)
    ++stats_.played;
  else
    ++stats_.failures;
  return ok;
}

}  // namespace ui
