#pragma once
// Content of the device details dialog and of the port actions, as plain data.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/types.h"

namespace ui {

// Local time as "dd.mm. HH:MM:SS".
std::string fmtDayTime(int64_t unixMs);
// The form rows (key, value) of the details dialog; blank values are left out.
std::vector<std::pair<std::string, std::string>> detailRows(const engine::Device& d);
// Label of a port button ("HTTP", "HTTPS", "SSH", "Telnet", "VNC").
std::string portButtonLabel(int64_t port);

// What a port action does: open a URL in the browser, or copy a command and notify.
struct PortAction {
  bool openURL = false;
  std::string text;  // the URL or the copied command
  std::string note;  // notification body for a copied command: "Kopiert: " + command
};
PortAction portAction(const std::string& ip, int64_t port);

}  // namespace ui
