// Desktop services against stand-ins: notifications reach a notification service on a
// private D-Bus session started by the test; opening a URL starts the xdg-open found on
// PATH (a stub script here) with the URL as its one argument, and failures are reported.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "toolkit/app.h"
#include "toolkit/desktop.h"
#include "tests/support/task_limit.h"

namespace {

// A session bus of the test's own (own socket, no activatable services); its address goes
// into DBUS_SESSION_BUS_ADDRESS.
class PrivateBus {
 public:
  std::string start() {
    config_ = ::testing::TempDir() + "/tk2_bus_" + std::to_string(getpid()) + ".conf";
    std::ofstream(config_) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                              // The policy of the standard session bus.
                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "<allow own=\"*\"/></policy></busconfig>\n";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      dup2(fds[1], 3);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string cfg = "--config-file=" + config_;
      execlp("dbus-daemon", "dbus-daemon", cfg.c_str(), "--nofork", "--nopidfile", "--print-address=3",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    close(fds[0]);
    if (address_.empty()) return "dbus-daemon did not start (is the dbus-daemon package installed?)";
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return {};
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!config_.empty()) unlink(config_.c_str());
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string config_;
};

// A notification service: owns org.freedesktop.Notifications and records every Notify.
class NotificationService {
 public:
  struct Note {
    std::string app, summary, body;
  };

  explicit NotificationService(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [&] { return ready_; });
  }
  ~NotificationService() {
    stop_ = true;
    if (ctx_) g_main_context_wakeup(ctx_);
    thread_.join();
  }
  bool ok() const { return ok_; }
  bool waitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return notes_.size() >= n; });
  }
  std::vector<Note> notes() {
    std::lock_guard<std::mutex> lk(mu_);
    return notes_;
  }

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
    auto* s = static_cast<NotificationService*>(self);
    if (std::string(method) != "Notify") {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "no");
      return;
    }
    const gchar *app, *icon, *summary, *body;
    guint32 id;
    gint32 timeout;
    GVariant *actions, *hints;
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &id, &icon, &summary, &body, &actions, &hints, &timeout);
    {
      std::lock_guard<std::mutex> lk(s->mu_);
      s->notes_.push_back({app, summary, body});
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    s->cv_.notify_all();
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", guint32(s->notes_.size())));
  }

  void run(const std::string& address) {
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    GError* err = nullptr;
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
        "</method></interface></node>";
    GDBusNodeInfo* info = conn ? g_dbus_node_info_new_for_xml(xml, &err) : nullptr;
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    guint reg = info ? g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0],
                                                         &vtable, this, nullptr, &err)
                     : 0;
    GVariant* owned = reg ? g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "RequestName",
                                                        g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err)
                          : nullptr;
    if (owned) {
      guint32 rc = 0;
      g_variant_get(owned, "(u)", &rc);
      ok_ = rc == 1;  // primary owner
      g_variant_unref(owned);
    }
    if (err) g_error_free(err);
    {
      std::lock_guard<std::mutex> lk(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    while (!stop_) g_main_context_iteration(ctx_, TRUE);
    if (reg) g_dbus_connection_unregister_object(conn, reg);
    if (info) g_dbus_node_info_unref(info);
    if (conn) g_object_unref(conn);
    g_main_context_pop_thread_default(ctx_);
  }

  std::thread thread_;
  GMainContext* ctx_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::vector<Note> notes_;
};

TEST(Notification, ReachesTheNotificationServiceOfTheSession) {
  PrivateBus bus;
  std::string err = bus.start();
  if (!err.empty()) GTEST_SKIP() << err;
  NotificationService service(bus.address());
  ASSERT_TRUE(service.ok());
  tk::AppMetadata meta;
  meta.Name = "Zarvik";
  tk::setMetadata(meta);
  tk::sendNotification("Zarvik", "Kopiert: ssh 192.0.2.20");
  tk::sendNotification("Zarvik", "Kopiert: 192.0.2.20:5900");
  ASSERT_TRUE(service.waitFor(2, 10000));
  auto notes = service.notes();
  EXPECT_EQ(notes[0].app, "Zarvik");
  EXPECT_EQ(notes[0].summary, "Zarvik");
  EXPECT_EQ(notes[0].body, "Kopiert: ssh 192.0.2.20");
  EXPECT_EQ(notes[1].body, "Kopiert: 192.0.2.20:5900");
}

TEST(Notification, SilentWithoutServiceOrBus) {
  {
    PrivateBus bus;
    std::string err = bus.start();
    if (!err.empty()) GTEST_SKIP() << err;
    tk::sendNotification("Zarvik", "niemand hört zu");  // no service owns the name
    EXPECT_TRUE(tk::flushNotifications(10000));
  }
  // No bus at all: nothing is started, nothing reported.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", ::testing::TempDir().c_str(), 1);
  tk::sendNotification("Zarvik", "ins Leere");
  EXPECT_TRUE(tk::flushNotifications(10000));
}

// ---------------------------------------------------------------- opening URLs

class StubPath {
 public:
  // A folder holding an executable xdg-open that records its arguments and ends with status.
  explicit StubPath(const std::string& body) {
    std::string t = ::testing::TempDir() + "/tk2_stub_XXXXXX";
    dir_ = mkdtemp(t.data());
    out_ = dir_ + "/args";
    std::ofstream(dir_ + "/xdg-open") << "#!/bin/sh\n" << body << "\n";
    chmod((dir_ + "/xdg-open").c_str(), 0755);
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
    setenv("STUB_OUT", out_.c_str(), 1);
  }
  ~StubPath() {
    setenv("PATH", oldPath_.c_str(), 1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string args() {
    std::ifstream f(out_);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir_, out_, oldPath_;
};

// Opens the URL and runs the posted closures (the event loop's part) until its outcome has
// come back; "no outcome" when none comes within 10 s.
base::Error openAndWait(const std::string& url) {
  std::optional<base::Error> outcome;
  tk::openURL(url, [&](base::Error e) { outcome = std::move(e); });
  EXPECT_FALSE(outcome) << "the outcome comes later, on the UI thread";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!outcome && std::chrono::steady_clock::now() < end) {
    if (!tk::runPostedNow()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return outcome ? *outcome : base::Error("no outcome");
}

TEST(OpenURL, StartsXdgOpenWithTheExactURL) {
  StubPath stub("printf '%s\\n' \"$#\" \"$1\" > \"$STUB_OUT\"");
  // Characters a shell would act on reach the program untouched.
  const std::string url = "http://192.0.2.1/a?b=1&c=$(id);d='x'#frag";
  EXPECT_FALSE(openAndWait(url));
  EXPECT_EQ(stub.args(), "1\n" + url + "\n");
}

TEST(OpenURL, ReportsFailures) {
  {
    StubPath stub("exit 3");
    base::Error e = openAndWait("https://198.51.100.7/");
    EXPECT_TRUE(e);
    EXPECT_NE(e.text.find("3"), std::string::npos) << e.text;
  }
  {
    StubPath stub("exit 0");
    setenv("PATH", (stub.dir_ + "/nothing-here").c_str(), 1);  // no xdg-open to start
    EXPECT_TRUE(openAndWait("https://198.51.100.7/"));
  }
  {
    StubPath stub("touch \"$STUB_OUT\"");
    EXPECT_TRUE(openAndWait("-h"));  // not a URL: nothing is started
    EXPECT_EQ(stub.args(), "");
  }
  {
    // A launcher that keeps running has handed the URL on.
    StubPath stub("sleep 2; exit 5");
    EXPECT_FALSE(openAndWait("https://198.51.100.7/"));
  }
}

// ---------------------------------------------------------------- child processes

// Some cases need a process of their own: they end the process, or run under a task limit.
// Such a case is a test that runs only in a child (TK2_CHILD names it) and is skipped
// otherwise; its parent test starts this program again for that one test.
bool inChild(const char* name) {
  const char* c = std::getenv("TK2_CHILD");
  return c && std::string(c) == name;
}

struct ChildOutcome {
  int status = -1;     // exit status, -1 when ended by a signal
  std::string output;  // what the child wrote (standard and error output)
};

// Runs RefusedThreads.<name> or PostedClosures.<name> alone in a new process of this program.
// The child does no leak check at its end: it ends with threads still running, or cannot start
// the thread the leak check needs.
ChildOutcome runInChild(const std::string& name) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 13) != "LSAN_OPTIONS=") envText.emplace_back(*e);
  const char* lsan = std::getenv("LSAN_OPTIONS");
  envText.push_back(std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") + "detect_leaks=0");
  envText.push_back("TK2_CHILD=" + name);
  std::vector<char*> envp;
  for (auto& t : envText) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=*." + name;
  char* argv[] = {self.data(), filter.data(), nullptr};
  ChildOutcome out;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    execve(argv[0], argv, envp.data());
    _exit(11);
  }
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) out.output.append(buf, size_t(n));
    else if (errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

// ---------------------------------------------------------------- the UI-thread queue

// Background threads (a browser launcher, loaders) may still post to the UI thread while the
// process ends; the queue stays usable until the very end. The child ends while a thread keeps
// posting: a queue released at exit shows up under AddressSanitizer, whose report fails the
// test (the child's own exit may win the race with the sanitizer's exit status).
TEST(PostedClosures, EndingWhileAThreadPosts) {
  if (!inChild("EndingWhileAThreadPosts")) GTEST_SKIP() << "runs in the child of PostedClosures.PostingWhileTheProcessEnds";
  std::atomic<int> posted{0};
  std::thread([&posted] {
    for (;;) {
      tk::runOnUIThread([] {});
      if (posted.fetch_add(1) % 64 == 63) tk::runPostedNow();
    }
  }).detach();
  while (posted.load() < 1000) std::this_thread::yield();
  std::exit(0);
}

TEST(PostedClosures, PostingWhileTheProcessEnds) {
  ChildOutcome c = runInChild("EndingWhileAThreadPosts");
  EXPECT_EQ(c.output.find("Sanitizer"), std::string::npos) << c.output;
  EXPECT_EQ(c.status, 0) << c.output;
}

// ---------------------------------------------------------------- without threads

// When the system refuses every new thread, the services fail softly: a notification is
// dropped, and opening a URL reports a failure (the caller then copies the address) instead of
// ending the process. The child becomes an unprivileged user without room for another task
// (the task limit does not bind root) once it runs: a program started after the switch would
// be refused as well while any other process of that user runs.
TEST(RefusedThreads, InsideTheLimitedChild) {
  if (!inChild("InsideTheLimitedChild")) GTEST_SKIP() << "runs in the child of RefusedThreads.ServicesFailSoftly";
  ASSERT_EQ(setgroups(0, nullptr), 0);
  ASSERT_TRUE(testsupport::refuseThreads()) << "the task limit does not hold";
  tk::sendNotification("Zarvik", "Kopiert: ssh 192.0.2.20");
  EXPECT_TRUE(tk::flushNotifications(1000));
  base::Error e = openAndWait("https://198.51.100.7/");
  EXPECT_TRUE(e);
  EXPECT_NE(e.text, "no outcome");
}

TEST(RefusedThreads, ServicesFailSoftly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the child as another user";
  ChildOutcome c = runInChild("InsideTheLimitedChild");
  EXPECT_EQ(c.status, 0) << c.output;
}

}  // namespace
