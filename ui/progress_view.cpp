#include "ui/progress_view.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace ui {

std::string fmtInt(long long n) {
  std::string digits = std::to_string(n);
  if (n < 0) return digits;
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    size_t right = digits.size() - i;
    if (i > 0 && right % 3 == 0) out += '\'';
    out += digits[i];
  }
  return out;
}

std::string fmtClock(double sec) {
  if (sec < 0) return "–";
  long long s = static_cast<long long>(sec + 0.5);
  char buf[48];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

namespace {
// Whole percent (or tenths below 10 %) from integers, so 29 of 100 reads 29% and not the
// 28% a truncated floating-point product would give.
std::string percentText(long long done, long long total) {
  if (total <= 0 || done <= 0) return "0%";
  if (done >= total) return "100%";
  if (done * 10 < total) {
    long long tenths = (done * 2000 + total) / (2 * total);  // rounded to the nearest tenth
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
  }
  return std::to_string(done * 100 / total) + "%";
}
}  // namespace

ProgressView progressView(const engine::Progress& p) {
  ProgressView v;
  if (p.Total > 0) v.fraction = std::min(1.0, static_cast<double>(p.Done) / p.Total);
  v.percent = percentText(p.Done, p.Total);
  v.dot = p.Running ? DotColor::Accent : p.Cancelled ? DotColor::Warn : DotColor::Faint;
  v.pausing = p.Pausing;

  char buf[160];
  if (p.Running && p.Pausing) {
    std::snprintf(buf, sizeof buf, "Pause %llds", static_cast<long long>(p.PauseLeft));
    v.eta = buf;
  } else if (p.Running && p.Done >= p.Total && p.Fingerpr > 0) {
    v.eta = "erkenne …";
  } else if (p.Running && p.ETA >= 0) {
    v.eta = fmtClock(p.ETA);
  } else if (p.Running) {
    v.eta = "…";
  } else if (p.Cancelled) {
    v.eta = "gestoppt";
  } else {
    v.eta = "–";
  }

  if (p.Running)
    v.rate = p.Rate > 0 ? static_cast<long long>(p.Rate + 0.5) : 0;
  else
    v.rate = p.Elapsed > 0 ? static_cast<long long>(p.Done / p.Elapsed + 0.5) : 0;

  if (p.Total > 0) v.addresses = fmtInt(p.Done) + "/" + fmtInt(p.Total);
  if (v.rate > 0) v.rateText = fmtInt(v.rate) + "/s";
  if (p.Total > 0 || p.Alive > 0) {
    std::snprintf(buf, sizeof buf, "ON %lld NEU %lld OFF %lld", static_cast<long long>(p.Online),
                  static_cast<long long>(p.New), static_cast<long long>(p.Offline));
    v.found = buf;
  }
  if (p.Running) {
    v.phase = "Runde " + std::to_string(p.Round) + " · " + p.Phase;
  } else {
    std::snprintf(buf, sizeof buf, "gestoppt nach %lld Runden · %lld online, %lld offline",
                  static_cast<long long>(p.Round), static_cast<long long>(p.Online),
                  static_cast<long long>(p.Offline));
    v.phase = buf;
  }
  v.button = p.Running ? ButtonChange::Running : p.Cancelled ? ButtonChange::Idle : ButtonChange::None;
  return v;
}

std::vector<engine::Iface> chooseIfaces(const std::vector<engine::Iface>& ifaces,
                                        const std::map<std::string, bool>& selected) {
  std::vector<engine::Iface> out;
  std::set<std::string> networks;
  for (const auto& f : ifaces) {
    auto it = selected.find(f.ID);
    if (it == selected.end() || !it->second) continue;
    if (!networks.insert(f.Network).second) continue;
    out.push_back(f);
  }
  return out;
}

}  // namespace ui
