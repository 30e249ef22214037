#pragma once
// Texts and states of the progress panel computed from one progress record, and the number
// formats it uses. Pure; the window applies the result to its widgets.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/types.h"

namespace ui {

// Decimal text with an apostrophe between groups of three digits (negative: no separators).
std::string fmtInt(long long n);
// "m:ss" or "h:mm:ss" rounded to whole seconds; "–" below zero.
std::string fmtClock(double sec);

enum class DotColor { Accent, Warn, Faint };
enum class ButtonChange { None, Running, Idle };

struct ProgressView {
  double fraction = 0;          // bar value before the countdown override
  std::string percent;          // "35%", "3.5%"
  DotColor dot = DotColor::Faint;
  bool pausing = false;         // bar full in the "ok" colour
  std::string eta;
  long long rate = 0;
  std::optional<std::string> addresses;  // unset: the label keeps its text
  std::optional<std::string> rateText;
  std::optional<std::string> found;
  std::string phase;
  ButtonChange button = ButtonChange::None;
};

ProgressView progressView(const engine::Progress& p);

// The adapters a scan run takes: the first selected address of each network, in list order.
std::vector<engine::Iface> chooseIfaces(const std::vector<engine::Iface>& ifaces,
                                        const std::map<std::string, bool>& selected);

}  // namespace ui
