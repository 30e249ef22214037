#include "ui/sound.h"

#include "tests/support/task_limit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ui {
namespace {

using std::chrono::nanoseconds;

int16_t sampleAt(const std::vector<uint8_t>& pcm, size_t i) {
  return static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
}
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Reference values from an independent implementation of the same formula (double precision,
// the C library's sin and exp): sample counts per note, CRC-32 of the PCM bytes, the extreme
// samples and a few samples across both notes (first sample of each note is 0: fade-in).
TEST(Synth, CuesMatchReference) {
  struct Sample {
    size_t at;
    int16_t value;
  };
  struct Case {
    const char* name;
    size_t first, second;
    uint32_t crc;
    int16_t max;
    size_t maxAt;
    int16_t min;
    size_t minAt;
    std::vector<Sample> samples;
  } cases[] = {
      {"new", 3307, 14112, 0x00357ccc, 5273, 187, -5260, 208,
       {{0, 0}, {1, 18}, {100, 2275}, {176, 4776}, {1000, -3963}, {3306, 21}, {3307, 0}, {3807, -4040}, {17418, -1}}},
      {"back", 2646, 9702, 0xfc061494, 5226, 193, -5209, 313,
       {{0, 0}, {1, 14}, {100, -2519}, {176, 3984}, {1000, -4086}, {2645, 13}, {2646, 0}, {3146, 4319}, {12347, 2}}},
      {"offline", 7056, 18522, 0x4c897037, 7839, 179, -7789, 272,
       {{0, 0}, {1, 2}, {100, -2629}, {176, 7764}, {1000, -4158}, {7055, -3}, {7056, 0}, {7556, -1302}, {25577, 3}}},
  };
  ASSERT_EQ(sounds.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& notes = sounds.at(c.name);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(synth({notes[0]}).size(), 2 * c.first);
    EXPECT_EQ(synth({notes[1]}).size(), 2 * c.second);
    const auto pcm = synth(notes);
    ASSERT_EQ(pcm.size(), 2 * (c.first + c.second));
    EXPECT_EQ(crc32(0, pcm.data(), static_cast<uInt>(pcm.size())), c.crc);
    int16_t mx = 0, mn = 0;
    size_t mxAt = 0, mnAt = 0;
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      const int16_t s = sampleAt(pcm, i);
      if (s > mx) mx = s, mxAt = i;
      if (s < mn) mn = s, mnAt = i;
    }
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(mxAt, c.maxAt);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mnAt, c.minAt);
    for (const auto& s : c.samples) EXPECT_EQ(sampleAt(pcm, s.at), s.value) << "sample " << s.at;
  }
}

TEST(Synth, ShortNoteGetsBothFades) {
  // 200 samples: the middle samples are faded in and out at once, the ends are silent.
  const auto pcm = synth({{440, 200.0 / kSampleRate + 1e-9, 0, "sine"}});
  ASSERT_EQ(pcm.size(), 400u);
  EXPECT_EQ(sampleAt(pcm, 0), 0);
  const double t = 100.0 / kSampleRate, p = 440 * (2 * 3.141592653589793) * t;
  const double e = (100.0 / 176) * (100.0 / 176);
  EXPECT_EQ(sampleAt(pcm, 100), static_cast<int16_t>((std::sin(p) + 0.25 * std::sin(2 * p)) * e * 0.22 * 32767));
  EXPECT_TRUE(synth({}).empty());
}

TEST(Wav, HeaderFields) {
  struct Case {
    const char* name;
    uint32_t dataBytes;
  } cases[] = {{"new", 34838}, {"back", 24696}, {"offline", 51156}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pcm = synth(sounds.at(c.name));
    const auto wav = wavBytes(pcm);
    ASSERT_EQ(wav.size(), 44 + size_t(c.dataBytes));
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), c.dataBytes + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1);
    EXPECT_EQ(le16(wav, 22), 1);
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 28), 88200u);
    EXPECT_EQ(le16(wav, 32), 2);
    EXPECT_EQ(le16(wav, 34), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32(wav, 40), c.dataBytes);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), wav.begin() + 44));
  }
  EXPECT_EQ(wavBytes({}).size(), 44u);
}

TEST(Wav, CueSpacing) {
  EXPECT_EQ(cueSpacing(17419), nanoseconds(454988662));
  EXPECT_EQ(cueSpacing(12348), nanoseconds(340000000));
  EXPECT_EQ(cueSpacing(25578), nanoseconds(640000000));
  EXPECT_EQ(cueSpacing(0), nanoseconds(60000000));
}

// Records every image it is given.
struct FakeSink : AudioSink {
  std::mutex mu;
  std::vector<WavImage> images;
  void play(WavImage wav) override {
    std::lock_guard lock(mu);
    images.push_back(std::move(wav));
  }
  size_t count() {
    std::lock_guard lock(mu);
    return images.size();
  }
};

// Stands in for the wait between clips: records the wait and holds the sound task until opened.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int held = 0;
  std::vector<nanoseconds> waits;
  void sleep(nanoseconds d) {
    std::unique_lock lock(mu);
    waits.push_back(d);
    ++held;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    --held;
  }
  void waitHeld() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return held > 0; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

struct PlayerFixture : ::testing::Test {
  std::atomic<bool> on{true};
  FakeSink* sink = nullptr;
  int sinksMade = 0;
  std::thread::id madeOn;
  Gate gate;
  std::unique_ptr<SoundPlayer> player = std::make_unique<SoundPlayer>(
      on,
      [this] {
        ++sinksMade;
        madeOn = std::this_thread::get_id();
        auto s = std::make_unique<FakeSink>();
        sink = s.get();
        return std::unique_ptr<AudioSink>(std::move(s));
      },
      [this](nanoseconds d) { gate.sleep(d); });
  void TearDown() override {
    gate.release();
    player.reset();
  }
};

TEST_F(PlayerFixture, SoundOffDoesNothing) {
  on = false;
  EXPECT_FALSE(player->playEvent("new"));
  EXPECT_FALSE(player->started());
  EXPECT_EQ(sinksMade, 0);
  on = true;
  EXPECT_TRUE(player->playEvent("back"));
  EXPECT_TRUE(player->started());
  EXPECT_EQ(sinksMade, 1);
  EXPECT_EQ(madeOn, std::this_thread::get_id());  // the first cue sets up on the caller's thread
  gate.waitHeld();
  ASSERT_EQ(sink->count(), 1u);
  EXPECT_EQ(*sink->images[0], wavBytes(synth(sounds.at("back"))));
}

TEST_F(PlayerFixture, SixWaitingAtMostOthersDropped) {
  ASSERT_TRUE(player->playEvent("new"));
  gate.waitHeld();  // the first cue is playing and the task is held: the queue is empty
  int queued = 0;
  for (int i = 0; i < 20; ++i) queued += player->playEvent("new");
  EXPECT_EQ(queued, 6);
  gate.release();
  player->waitIdle();
  EXPECT_EQ(sink->count(), 7u);
  ASSERT_EQ(gate.waits.size(), 7u);
  for (auto w : gate.waits) EXPECT_EQ(w, cueSpacing(17419));
}

TEST_F(PlayerFixture, SwitchingOffSkipsQueuedCues) {
  ASSERT_TRUE(player->playEvent("offline"));
  gate.waitHeld();
  for (const char* name : {"new", "back", "offline"}) EXPECT_TRUE(player->playEvent(name));
  on = false;
  gate.release();
  player->waitIdle();
  EXPECT_EQ(sink->count(), 1u);
  EXPECT_EQ(gate.waits.size(), 1u);
  // On again: plays at once from the cached clips, no second synthesis or sink.
  on = true;
  EXPECT_TRUE(player->playEvent("new"));
  player->waitIdle();
  EXPECT_EQ(sink->count(), 2u);
  EXPECT_EQ(sinksMade, 1);
  EXPECT_EQ(gate.waits.back(), cueSpacing(17419));
}

TEST_F(PlayerFixture, UnknownNameIsQueuedThenSkipped) {
  gate.release();
  EXPECT_TRUE(player->playEvent("gone"));
  EXPECT_TRUE(player->playEvent(""));
  player->waitIdle();
  EXPECT_EQ(sinksMade, 1);
  EXPECT_EQ(sink->count(), 0u);
  EXPECT_TRUE(gate.waits.empty());
  EXPECT_TRUE(player->playEvent("offline"));
  player->waitIdle();
  ASSERT_EQ(sink->count(), 1u);
  EXPECT_EQ(le32(*sink->images[0], 40), 51156u);
  EXPECT_EQ(gate.waits, std::vector<nanoseconds>{cueSpacing(25578)});
}

TEST_F(PlayerFixture, ConcurrentFirstCallsStartOnce) {
  gate.release();
  std::vector<std::thread> callers;
  std::atomic<int> queued{0};
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      queued += player->playEvent("back");
      // A caller returns only after the clips exist and the task runs.
      EXPECT_TRUE(player->started());
    });
  for (auto& t : callers) t.join();
  player->waitIdle();
  EXPECT_EQ(sinksMade, 1);
  EXPECT_EQ(queued.load(), 4);
  EXPECT_EQ(sink->count(), 4u);
}

// Writes each image to its own file, as a stand-in for a device.
struct FileSink : AudioSink {
  std::filesystem::path dir;
  int n = 0;
  explicit FileSink(std::filesystem::path d) : dir(std::move(d)) {}
  void play(WavImage wav) override {
    std::ofstream out(dir / ("cue-" + std::to_string(n++) + ".wav"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(wav->data()), static_cast<std::streamsize>(wav->size()));
  }
};

TEST(SoundPlayer, PlaysIntoFileSinkWithRealWaits) {
  const auto dir = std::filesystem::temp_directory_path() / ("zarvik-sound-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::atomic<bool> on{true};
  {
    SoundPlayer player(on, [&] { return std::unique_ptr<AudioSink>(std::make_unique<FileSink>(dir)); });
    player.playEvent("back");
    player.playEvent("new");
    player.waitIdle();
  }
  struct Want {
    const char* file;
    const char* cue;
  } wants[] = {{"cue-0.wav", "back"}, {"cue-1.wav", "new"}};
  for (const auto& w : wants) {
    std::ifstream in(dir / w.file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u) << w.file;
    EXPECT_EQ(le32(bytes, 40) + 44, bytes.size());
    EXPECT_EQ(bytes, wavBytes(synth(sounds.at(w.cue)))) << w.file;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "cue-2.wav"));
  std::filesystem::remove_all(dir);
}

// A sound server stand-in behind the stream interface: opening a stream takes `connectTime`,
// a written clip plays in real time (drain returns once it has played), and every write is
// recorded with its time. `failWrite` breaks the stream at that write (counted from 0);
// `hold` keeps drain waiting until released, like a server that hangs.
struct RecordingServer {
  using Clock = std::chrono::steady_clock;
  struct Played {
    Clock::time_point start, end;
    std::vector<uint8_t> pcm;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::chrono::milliseconds connectTime{0};
  std::atomic<int> connecting{0};  // streams asked for, counted before the connection time
  int opens = 0;
  int writes = 0;
  int failWrite = -1;
  bool hold = false;
  std::vector<Played> played;

  struct Stream : PcmStream {
    RecordingServer* srv;
    bool broken = false;
    explicit Stream(RecordingServer* s) : srv(s) {}
    bool write(const uint8_t* pcm, size_t len) override {
      std::lock_guard lock(srv->mu);
      if (broken || srv->writes++ == srv->failWrite) return !(broken = true);
      srv->played.push_back({Clock::now(), {}, std::vector<uint8_t>(pcm, pcm + len)});
      return true;
    }
    bool drain() override {
      std::unique_lock lock(srv->mu);
      if (broken) return false;
      srv->cv.wait(lock, [this] { return !srv->hold; });
      auto& p = srv->played.back();
      const auto length = nanoseconds(static_cast<int64_t>(p.pcm.size() / 2 * 1e9 / kSampleRate));
      lock.unlock();
      std::this_thread::sleep_for(length);
      lock.lock();
      p.end = Clock::now();
      return true;
    }
  };
  StreamOpener opener() {
    return [this]() -> std::unique_ptr<PcmStream> {
      ++connecting;
      std::this_thread::sleep_for(connectTime);
      std::lock_guard lock(mu);
      ++opens;
      return std::make_unique<Stream>(this);
    };
  }
  void release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
};

// A burst of cues through the player and the PulseAudio sink on a slow server: the player's
// queue keeps six after the one playing, the sink plays every one of them over one connection,
// and between two cues there are 60 ms of silence, not the connection time. The connection
// takes 2 s, so that a sink that connected again for a cue would leave a gap of 2 s at least.
TEST(PulseSink, BurstKeepsEveryQueuedCueAndTheGap) {
  RecordingServer srv;
  srv.connectTime = std::chrono::milliseconds(2000);
  std::atomic<bool> on{true};
  PulseSink* sink = nullptr;
  {
    SoundPlayer player(on, [&] {
      auto s = std::make_unique<PulseSink>(srv.opener());
      sink = s.get();
      return std::unique_ptr<AudioSink>(std::move(s));
    });
    int queued = player.playEvent("new");
    // The first cue is playing once the sink connects for it; the limit only guards against a
    // hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (srv.connecting.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(srv.connecting.load(), 1);
    for (int i = 0; i < 20; ++i) queued += player.playEvent("new");
    EXPECT_EQ(queued, 7);
    player.waitIdle();
    sink->waitIdle();
  }
  const auto pcm = synth(sounds.at("new"));
  std::lock_guard lock(srv.mu);
  EXPECT_EQ(srv.opens, 1);
  ASSERT_EQ(srv.played.size(), 7u);
  // The silence after a cue: from the end of its samples (start plus length) to the next start.
  const auto length = nanoseconds(static_cast<int64_t>(pcm.size() / 2 * 1e9 / kSampleRate));
  for (size_t i = 0; i < srv.played.size(); ++i) {
    EXPECT_EQ(srv.played[i].pcm, pcm) << "cue " << i;
    if (i == 0) continue;
    EXPECT_GE(srv.played[i].start, srv.played[i - 1].end) << "cue " << i;  // one after the other
    // The sink reads its clock just before the write that records a start here, so on a busy
    // machine a recorded start can lie a little after the sink's own; hence the slack below 60 ms.
    // A missing gap (about 0) is still far below. Above, the right gap of 60 ms (at most 69 ms in
    // 180 gaps of 30 runs of the sanitizer build on 2 cores kept busy by 2 more loops) and the
    // 2 s at least of a connection made again for the cue. The bound lies halfway on a
    // logarithmic scale (near 346 ms, about 6 times either): a busy machine adds milliseconds to
    // the gap, and a linear halfway (1030 ms) would let a sink pass that waits most of a second
    // per cue.
    const auto gap = srv.played[i].start - (srv.played[i - 1].start + length);
    EXPECT_GE(gap, std::chrono::milliseconds(60 - 10)) << "cue " << i;
    EXPECT_LT(gap, std::chrono::milliseconds(350)) << "cue " << i;
  }
}

// A stream that breaks is opened again for the same cue; nothing is lost.
TEST(PulseSink, BrokenStreamReconnects) {
  RecordingServer srv;
  srv.failWrite = 1;
  PulseSink sink(srv.opener());
  const auto image = std::make_shared<const std::vector<uint8_t>>(wavBytes(synth(sounds.at("back"))));
  for (int i = 0; i < 3; ++i) {
    sink.play(image);
    sink.waitIdle();
  }
  const auto st = sink.stats();
  EXPECT_EQ(st.played, 3);
  EXPECT_EQ(st.failures, 1);
  EXPECT_EQ(st.dropped, 0);
  std::lock_guard lock(srv.mu);
  EXPECT_EQ(srv.opens, 2);
  EXPECT_EQ(srv.played.size(), 3u);
}

// A server that hangs builds no backlog: six images wait behind the one playing, more are dropped.
TEST(PulseSink, HangingServerKeepsSixWaiting) {
  RecordingServer srv;
  srv.hold = true;
  PulseSink sink(srv.opener());
  const auto image = std::make_shared<const std::vector<uint8_t>>(wavBytes(synth(sounds.at("back"))));
  sink.play(image);
  for (;;) {  // until the first image is being played
    std::lock_guard lock(srv.mu);
    if (!srv.played.empty()) break;
  }
  for (int i = 0; i < 10; ++i) sink.play(image);
  EXPECT_EQ(sink.stats().dropped, 4);
  srv.release();
  sink.waitIdle();
  EXPECT_EQ(sink.stats().played, 7);
  std::lock_guard lock(srv.mu);
  EXPECT_EQ(srv.played.size(), 7u);
}

// Under a task limit (in a child process): a cue for which the sound task gets no thread is
// dropped, and so is an image for which the sink's thread is refused; nothing ends the program,
// and once threads are free again the next cue plays.
TEST(SoundUnderTaskLimit, RefusedTasksDropTheCue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        using testsupport::childFails;
        std::atomic<bool> on{true};
        FakeSink* sink = nullptr;
        SoundPlayer player(on, [&] {
          auto s = std::make_unique<FakeSink>();
          sink = s.get();
          return std::unique_ptr<AudioSink>(std::move(s));
        });
        RecordingServer srv;
        PulseSink pulse(srv.opener());
        const auto image = std::make_shared<const std::vector<uint8_t>>(wavBytes(synth(sounds.at("back"))));
        if (!testsupport::refuseThreads()) childFails(2, "task limit not in force");
        if (player.playEvent("new")) childFails(3, "cue queued without a sound task");
        pulse.play(image);
        if (pulse.stats().dropped != 1) childFails(4, "image not dropped without a thread");
        testsupport::allowThreads();
        if (!player.playEvent("back")) childFails(5, "cue not queued once threads are free");
        player.waitIdle();
        if (!sink || sink->count() != 1 || *sink->images[0] != *image) childFails(6, "cue not played");
        pulse.play(image);
        pulse.waitIdle();
        if (pulse.stats().played != 1) childFails(7, "image not played");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PulseSink, UnreachableServerIsSilentAndPausesRetries) {
  // A socket path that does not exist: the connection fails at once, without any network.
  PulseSink sink("unix:/nonexistent-zarvik-test/native");
  const auto image = std::make_shared<const std::vector<uint8_t>>(wavBytes(synth(sounds.at("back"))));
  for (int i = 0; i < 3; ++i) {
    sink.play(image);
    sink.waitIdle();
  }
  const auto st = sink.stats();
  EXPECT_EQ(st.attempts, 1);
  EXPECT_EQ(st.failures, 1);
  EXPECT_EQ(st.played, 0);
  EXPECT_EQ(st.dropped, 2);
}

TEST(PulseSink, IgnoresImagesOfAnotherFormat) {
  PulseSink sink("unix:/nonexistent-zarvik-test/native");
  auto bad = wavBytes(synth(sounds.at("new")));
  bad[24] = 0x22;  // 22,050 Hz: not what the cues are
  sink.play(std::make_shared<const std::vector<uint8_t>>(bad));
  sink.play(std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(10, 0)));
  sink.waitIdle();
  EXPECT_EQ(sink.stats().attempts, 0);
}

}  // namespace
}  // namespace ui
