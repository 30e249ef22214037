#pragma once
// Shared pieces of the fuzz targets.
//
// Each target file defines its entry with FUZZ_TARGET(name) { ... } over (data, size). Built
// with ZARVIK_LIBFUZZER (clang, -fsanitize=fuzzer) the entry is the program's
// LLVMFuzzerTestOneInput; otherwise it registers itself under its name, and the corpus test
// (corpus_test.cpp) runs every committed input of tests/fuzz/corpus/<name>/ through it.
// A broken invariant aborts with a message, which both libFuzzer and the test report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

inline std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> targets;
  return targets;
}

struct Registration {
  Registration(const char* name, Entry e) { registry()[name] = e; }
};

[[noreturn]] inline void fail(const char* cond, const char* file, int line, std::string_view why) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s (%.*s)\n", file, line, cond,
               static_cast<int>(why.size()), why.data());
  std::abort();
}

// The input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces of s between the separator bytes 0x1E (record separator); so one input carries
// several fields while each field may hold any other byte.
inline std::vector<std::string_view> fields(std::string_view s, std::size_t atLeast) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = s.find('\x1e', from);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(from));
      break;
    }
    out.push_back(s.substr(from, at - from));
    from = at + 1;
  }
  while (out.size() < atLeast) out.emplace_back();
  return out;
}

}  // namespace fuzz

#define FUZZ_CHECK(cond, why)                                    \
  do {                                                           \
    if (!(cond)) ::fuzz::fail(#cond, __FILE__, __LINE__, (why)); \
  } while (0)

#ifdef ZARVIK_LIBFUZZER
#define FUZZ_TARGET(name)                                                                   \
  static int fuzzOne(const std::uint8_t* data, std::size_t size);                           \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {       \
    return fuzzOne(data, size);                                                             \
  }                                                                                         \
  static int fuzzOne(const std::uint8_t* data, std::size_t size)
#else
#define FUZZ_TARGET(name)                                                          \
  static int fuzzOne(const std::uint8_t* data, std::size_t size);                  \
  [[maybe_unused]] static const ::fuzz::Registration registered_##name(#name, fuzzOne); \
  static int fuzzOne(const std::uint8_t* data, std::size_t size)
#endif
