#pragma once
// The network lab for live tests (tests/lab/lab.sh): namespaces joined by a bridge, with
// a scanner namespace, a router, DNS and device peers on 192.0.2.0/24.
//
//   class MyLive : public lab::LabTest {};           // one lab per test suite
//   TEST_F(MyLive, Something) {
//     auto r = lab().inScanner([&] { return plat::hostName(); });
//     ASSERT_TRUE(r.ok()) << r.err.text;
//   }
//
// Code for the scanner side runs in a child process that has joined the scanner's network
// namespace (and sees the scanner's resolv.conf), optionally without privileges; its
// result comes back as text. Live tests skip with a message when not run as root.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"

namespace lab {

struct RunOptions {
  // Give up all privileges (user and group nobody, no capabilities) before running.
  bool unprivileged = false;
  // When set, written to the namespace's net.ipv4.ping_group_range first (and the old
  // value restored once the child has ended).
  std::string pingGroupRange;
  // The child is killed after this long.
  std::chrono::milliseconds limit{30000};
};

class Lab {
 public:
  // Builds a lab (extra: number of additional responders). Fails when not root or when
  // lab.sh fails; the error text says why.
  static base::Result<std::shared_ptr<Lab>> up(int extra = 0);
  ~Lab();  // tears the lab down
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // A value printed by lab.sh up, such as "LAB_SCANNER_IP"; "" when unknown.
  std::string get(const std::string& key) const;
  const std::string& id() const { return id_; }

  // Runs fn in a child process inside the named namespace (the scanner by default) and
  // returns the text fn returned; an error when the child failed or ran past the limit.
  base::Result<std::string> inNamespace(const std::string& ns, const std::function<std::string()>& fn,
                                        const RunOptions& opt = {}) const;
  base::Result<std::string> inScanner(const std::function<std::string()>& fn,
                                      const RunOptions& opt = {}) const {
    return inNamespace(get("LAB_SCANNER_NS"), fn, opt);
  }

 private:
  Lab() = default;
  base::Result<std::string> runChild(const std::string& ns, const std::function<std::string()>& fn,
                                     const RunOptions& opt) const;
  std::string id_;
  std::map<std::string, std::string> env_;
};

// GoogleTest fixture: one lab per test suite; tests skip with a message when the lab
// cannot be built (not root, tools missing). A suite that needs extra responders
// declares `static void SetUpTestSuite() { startLab(N); }`.
class LabTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startLab(0); }
  static void TearDownTestSuite();
  static void startLab(int extra);
  void SetUp() override;
  static Lab& lab() { return *lab_; }

 private:
  static inline std::shared_ptr<Lab> lab_;
  static inline std::string why_;
};

}  // namespace lab
