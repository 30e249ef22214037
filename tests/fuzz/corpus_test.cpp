// Runs every committed input of tests/fuzz/corpus/<target>/ (the hand-made seeds and every
// input a fuzzing run found a fault with) through its target's entry, built with the
// regular compiler. A broken invariant aborts the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz.h"

namespace {

namespace fs = std::filesystem;

const char* const kTargets[] = {"oui",      "netbios", "banner", "web", "uri",
                                "publicip", "classify", "text",  "csv", "netlink"};

class FuzzCorpus : public testing::TestWithParam<const char*> {};

TEST_P(FuzzCorpus, EveryInputKeepsTheInvariants) {
  const std::string name = GetParam();
  auto it = fuzz::registry().find(name);
  ASSERT_NE(it, fuzz::registry().end()) << "no target " << name;
  const fs::path dir = fs::path("tests/fuzz/corpus") / name;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  EXPECT_FALSE(files.empty());
  for (const fs::path& p : files) {
    std::fprintf(stderr, "input %s\n", p.c_str());  // names the input when a check aborts
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    it->second(bytes.data(), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
