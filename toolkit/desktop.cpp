// Desktop services: clipboard (GLFW), notifications (GDBus, on a worker thread), opening a
// URL (xdg-open through posix_spawnp, no shell).
#include "toolkit/desktop.h"

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/thread.h"
#include "toolkit/app.h"

extern char** environ;

namespace tk {

// ---------------------------------------------------------------- clipboard

namespace {
std::string& localClipboard() {
  static std::string text;
  return text;
}
}  // namespace

void setClipboardText(const std::string& text) {
  if (App::current()) {
    glfwSetClipboardString(nullptr, text.c_str());
    return;
  }
  localClipboard() = text;
}

std::string clipboardText() {
  if (App::current()) {
    const char* s = glfwGetClipboardString(nullptr);
    return s ? s : "";
  }
  return localClipboard();
}

// ---------------------------------------------------------------- notifications

namespace {

struct Note {
  std::string app, title, body;
};

struct NoteQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Note> queue;
  int pending = 0;  // queued or being sent
  bool started = false;
};

NoteQueue& notes() {
  static NoteQueue* q = new NoteQueue;  // lives until the process ends
  return *q;
}

// Whether a session bus can be reached without starting one (GLib would otherwise try to
// launch a bus through X11).
bool sessionBusConfigured() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (!rt || !*rt) return false;
  struct stat st {};
  return ::stat((std::string(rt) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void deliver(const Note& n) {
  if (!sessionBusConfigured()) return;
  GError* err = nullptr;
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!conn) {
    if (err) g_error_free(err);
    return;
  }
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* args = g_variant_new("(susssasa{sv}i)", n.app.c_str(), guint32(0), "", n.title.c_str(),
                                 n.body.c_str(), &actions, &hints, gint32(-1));
  GVariant* reply = g_dbus_connection_call_sync(conn, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (reply) g_variant_unref(reply);
  if (err) g_error_free(err);
  g_object_unref(conn);
}

void worker() {
  NoteQueue& q = notes();
  for (;;) {
    Note n;
    {
      std::unique_lock<std::mutex> lk(q.mu);
      q.cv.wait(lk, [&] { return !q.queue.empty(); });
      n = std::move(q.queue.front());
      q.queue.pop_front();
    }
    deliver(n);
    {
      std::lock_guard<std::mutex> lk(q.mu);
      --q.pending;
    }
    q.cv.notify_all();
  }
}

}  // namespace

void sendNotification(const std::string& title, const std::string& body) {
  AppMetadata meta = metadata();
  std::string app = !meta.Name.empty() ? meta.Name : App::current() ? App::current()->UniqueID() : "";
  NoteQueue& q = notes();
  {
    std::lock_guard<std::mutex> lk(q.mu);
    if (!q.started) {
      // No thread to be had: this note is dropped, the next one tries again.
      if (base::startDetached(worker)) return;
      q.started = true;
    }
    q.queue.push_back({app, title, body});
    ++q.pending;
  }
  q.cv.notify_all();
}

bool flushNotifications(int timeoutMs) {
  NoteQueue& q = notes();
  std::unique_lock<std::mutex> lk(q.mu);
  return q.cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return q.pending == 0; });
}

// ---------------------------------------------------------------- URLs

base::Result<std::string> parseURL(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return base::Result<std::string>::fail("keine gültige Adresse: kein Schema");
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return base::Result<std::string>::fail("keine gültige Adresse: Schema");
  }
  for (size_t i = colon + 1; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}')
      return base::Result<std::string>::fail("keine gültige Adresse: unerlaubtes Zeichen");
  }
  if (colon + 1 >= text.size()) return base::Result<std::string>::fail("keine gültige Adresse: leer");
  return {text, {}};
}

namespace {

// Starts xdg-open with the URL. A launcher that fails does so at once; one that is still
// running after a second has handed the URL on. Runs on the launcher's own thread, which
// reaps the launcher after reporting.
void launch(const std::string& url, const std::function<void(base::Error)>& report) {
  std::string arg = url;
  char prog[] = "xdg-open";
  char* argv[] = {prog, arg.data(), nullptr};
  // The launcher reads nothing and inherits none of the program's other descriptors
  // (sockets, event descriptors).
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return report(base::Error(std::string("xdg-open konnte nicht gestartet werden: ") + std::strerror(rc)));
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  for (;;) {
    int status = 0;
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return report({});
      if (WIFEXITED(status)) return report(base::Error("xdg-open endete mit Status " + std::to_string(WEXITSTATUS(status))));
      return report(base::Error("xdg-open wurde beendet"));
    }
    if (w < 0 && errno != EINTR) return report({});  // reaped elsewhere: nothing to report
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  report({});
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void openURL(const std::string& url, std::function<void(base::Error)> done) {
  auto report = [done = std::move(done)](base::Error err) {
    runOnUIThread([done, err = std::move(err)] {
      if (done) done(err);
    });
  };
  auto parsed = parseURL(url);
  if (!parsed.ok()) return report(parsed.err);
  // Waiting for the launcher takes up to a second: never on the UI thread.
  if (auto refused = base::startDetached([arg = parsed.value, report] { launch(arg, report); }))
    report(base::Error("xdg-open konnte nicht gestartet werden: " + refused.text));
}

}  // namespace tk
