#include "ui/sound_sink.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace ui {
namespace {

constexpr auto kRetryPause = std::chrono::seconds(30);
constexpr size_t kWavHeader = 44;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class PulseStream : public PcmStream {
 public:
  explicit PulseStream(pa_simple* s) : s_(s) {}
  ~PulseStream() override { pa_simple_free(s_); }
  bool write(const uint8_t* pcm, size_t len) override {
    int err = 0;
    return pa_simple_write(s_, pcm, len, &err) == 0;
  }
  bool drain() override {
    int err = 0;
    return pa_simple_drain(s_, &err) == 0;
  }

 private:
  pa_simple* s_;
};

}  // namespace

StreamOpener pulseOpener(std::string server) {
  return [server = std::move(server)]() -> std::unique_ptr<PcmStream> {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 44100;
    spec.channels = 1;
    int err = 0;
    pa_simple* s = pa_simple_new(server.empty() ? nullptr : server.c_str(), "Zarvik", PA_STREAM_PLAYBACK,
                                 nullptr, "Hinweiston", &spec, nullptr, nullptr, &err);
    if (!s) return nullptr;
    return std::make_unique<PulseStream>(s);
  };
}

PulseSink::PulseSink(std::string server) : PulseSink(pulseOpener(std::move(server))) {}

PulseSink::PulseSink(StreamOpener open) : open_(std::move(open)) {}

PulseSink::~PulseSink() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PulseSink::play(WavImage wav) {
  if (!wav) return;
  {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) {
      // Started with the first image. When the system refuses the thread (a task limit), the
      // image is dropped and the next one tries again.
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        ++stats_.dropped;
        return;
      }
    }
    if (queue_.size() >= kQueueCapacity) {
      ++stats_.dropped;
      return;
    }
    queue_.push_back(std::move(wav));
  }
  cv_.notify_all();
}

PulseSink::Stats PulseSink::stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

void PulseSink::waitIdle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void PulseSink::run() {
  for (;;) {
    WavImage wav;
    {
      std::unique_lock lock(mu_);
      busy_ = false;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (stopping_) return;
      wav = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      // A sink that runs late (its connection took time) still keeps the gap between cues.
      if (cv_.wait_until(lock, quietUntil_, [this] { return stopping_; })) return;
    }
    playNow(*wav);
  }
}

// The next image starts no earlier than this one's length plus the gap after its start, the
// rhythm the cue player keeps as well: a sink that is late keeps its lag and never adds to it.
bool PulseSink::writeAll(const uint8_t* pcm, size_t len) {
  const auto start = std::chrono::steady_clock::now();
  if (!stream_->write(pcm, len) || !stream_->drain()) return false;
  const auto length = std::chrono::nanoseconds(static_cast<int64_t>(len / 2 * 1e9 / 44100));
  quietUntil_ = start + length + kCueGap;
  return true;
}

// Writes the PCM part of the image on the sink's stream and waits until it has played; opens
// the stream first when there is none. Returns false when it could not be played.
bool PulseSink::playNow(const std::vector<uint8_t>& wav) {
  // Only the image layout the cues use is accepted: anything else would play as noise.
  if (wav.size() < kWavHeader || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
      std::memcmp(wav.data() + 8, "WAVEfmt ", 8) != 0 || le16(wav.data() + 20) != 1 ||
      le16(wav.data() + 22) != 1 || le32(wav.data() + 24) != 44100 || le16(wav.data() + 34) != 16 ||
      std::memcmp(wav.data() + 36, "data", 4) != 0)
    return false;
  const size_t len = std::min<size_t>(le32(wav.data() + 40), wav.size() - kWavHeader) & ~size_t(1);
  const uint8_t* pcm = wav.data() + kWavHeader;

  auto count = [this](int Stats::*field) {
    std::lock_guard lock(mu_);
    ++(stats_.*field);
  };
  auto connect = [&] {
    count(&Stats::attempts);
    stream_ = open_ ? open_() : nullptr;
    if (stream_) return true;
    count(&Stats::failures);
    retryAt_ = std::chrono::steady_clock::now() + kRetryPause;
    return false;
  };

  bool fresh = false;
  if (!stream_) {
    if (std::chrono::steady_clock::now() < retryAt_) {
      count(&Stats::dropped);
      return false;
    }
    if (!connect()) return false;
    fresh = true;
  }
  if (writeAll(pcm, len)) {
    count(&Stats::played);
    return true;
  }
  count(&Stats::failures);
  stream_.reset();
  if (fresh) {
    // A stream that breaks at once: the server is not usable now.
    retryAt_ = std::chrono::steady_clock::now() + kRetryPause;
    return false;
  }
  // The kept stream broke (a restarted server, say): one new connection for this image.
  if (!connect()) return false;
  if (writeAll(pcm, len)) {
    count(&Stats::played);
    return true;
  }
  count(&Stats::failures);
  stream_.reset();
  retryAt_ = std::chrono::steady_clock::now() + kRetryPause;
  return false;
}

}  // namespace ui
