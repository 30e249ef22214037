#pragma once
// Desktop services: clipboard text, desktop notifications, opening a URL in the default
// browser. Call on the UI thread.
#include <functional>
#include <string>

#include "base/error.h"

namespace tk {

// The clipboard's text. Inside a running application this is the system clipboard (GLFW);
// without one (tests without a display) a process-local clipboard.
void setClipboardText(const std::string& text);
std::string clipboardText();

// Sends a desktop notification (org.freedesktop.Notifications.Notify on the session bus,
// application name from the registered metadata). Returns at once; the call runs on a
// background thread and any failure (no bus, no notification service, no thread to be had) is
// silent.
void sendNotification(const std::string& title, const std::string& body);
// Test support: waits until every notification queued so far has been handed to the bus (or
// failed), at most timeoutMs.
bool flushNotifications(int timeoutMs);

// Parses a URL in the form of RFC 3986: a scheme (a letter, then letters, digits, "+", "-",
// "."), ":", and a rest without control characters, blanks or characters outside ASCII.
// Returns the URL unchanged or an error.
base::Result<std::string> parseURL(const std::string& text);

// Opens the URL with xdg-open, started directly (no shell) with the URL as its one argument.
// Returns at once: a background thread starts the launcher and waits for it, and `done` then
// runs on the UI thread (runOnUIThread) with the outcome, never before openURL returns. The
// outcome is an error when the URL does not parse, no thread or no xdg-open can be started,
// or xdg-open ends within about a second with a non-zero status; a launcher still running
// after that second has handed the URL on.
void openURL(const std::string& url, std::function<void(base::Error)> done);

}  // namespace tk
