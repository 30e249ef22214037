// End-to-end tests of the scanner inside the network lab: a scan run over the lab's /24 on
// the real network operations, observed through snapshots, events and phase texts.
//
// The run happens in a child process inside the scanner's namespace; it records what it
// saw as text (snapshots after every judged round, events, phases) and the test checks
// that record. Between rounds the child switches lab links through lab.sh.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scanner.h"
#include "tests/support/phase_trace.h"
#include "oui/oui.h"
#include "platform/linux/netinfo.h"
#include "tests/lab/lab.h"


namespace {

using namespace std::chrono_literals;
using Fields = std::map<std::string, std::string>;

const char* const kRoundStart = "ARP-Cache wird gelesen …";
const char* const kCountdownStart = "Pause – nächste Runde in 5 s";
const char* const kNotCounted = "Netz nicht erreichbar – Runde nicht gewertet";
const char* const kPrivate = "Private MAC (zufällig)";

const std::vector<std::string> kDeviceFields = {
    "IP",      "MAC",    "Vendor",  "Hostname", "Ports",   "Banner",  "Web",
    "Type",    "Category", "Title", "Server",   "Detail",  "URL",     "Iface",
    "Gateway", "Self",   "Probing", "Sources",  "Status",  "SeenRound", "statusRnd",
    "missed",  "nameTried", "FirstSeen", "LastSeen"};
const std::vector<std::string> kProgressFields = {"Round", "Total", "Done", "Alive", "Web",
                                                  "Remote", "Online", "New", "Offline",
                                                  "Pausing", "PauseLeft", "Running", "Cancelled"};

template <typename T>
std::string joined(const std::vector<T>& v) {
  std::ostringstream o;
  for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i];
  return o.str();
}

// One line per record: the tag, then the values in field order, tab-separated.
std::string deviceLine(const engine::Device& d) {
  std::vector<std::string> v = {
      d.IP,       d.MAC,      d.Vendor,   d.Hostname, joined(d.Ports), d.Banner,
      d.Web ? "1" : "0",      d.Type,     d.Category, d.Title,  d.Server, d.Detail, d.URL,
      d.Iface,    d.Gateway ? "1" : "0",  d.Self ? "1" : "0",  d.Probing ? "1" : "0",
      joined(d.Sources),      d.Status,   std::to_string(d.SeenRound),
      std::to_string(d.statusRnd),        std::to_string(d.missed), d.nameTried ? "1" : "0",
      std::to_string(d.FirstSeen),        std::to_string(d.LastSeen)};
  std::string out = "D";
  for (const auto& s : v) {
    out += '\t';
    out += s;
  }
  return out + "\n";
}

std::string progressLine(const engine::Progress& p) {
  std::vector<int64_t> v = {p.Round,  p.Total,  p.Done,    p.Alive,     p.Web,
                            p.Remote, p.Online, p.New,     p.Offline,   p.Pausing,
                            p.PauseLeft, p.Running, p.Cancelled};
  std::string out = "R";
  for (auto x : v) {
    out += '\t';
    out += std::to_string(x);
  }
  out += '\t';
  return out + p.Phase + "\n";
}

Fields toFields(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  Fields f;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) f[names[i]] = values[i];
  return f;
}

// What a scenario saw, per round (1, 2, ...): the table and progress record right after
// the round's judgement, the events raised and the phase texts set during it.
struct Observed {
  std::map<int, std::map<std::string, Fields>> table;  // round -> IP -> fields
  std::map<int, Fields> progress;
  std::map<int, std::vector<std::string>> events;
  std::map<int, std::vector<std::string>> phases;
  Fields last;            // the final progress record after Stop
  std::string lastPhase;  // its phase text
  std::string failure;    // what went wrong in the child, if anything
  std::string text;       // the raw record, for messages
};

Observed parse(const std::string& text) {
  Observed o;
  o.text = text;
  std::istringstream in(text);
  std::string line;
  int round = 0, snap = 0;
  bool final = false;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::istringstream ls(line);
    std::string part;
    while (std::getline(ls, part, '\t')) parts.push_back(part);
    if (parts.empty()) continue;
    const std::string tag = parts[0];
    parts.erase(parts.begin());
    std::string rest = parts.empty() ? "" : parts[0];
    if (tag == "P") {
      if (rest == kRoundStart) ++round;
      o.phases[round].push_back(rest);
    } else if (tag == "E") {
      o.events[round].push_back(rest);
    } else if (tag == "S") {
      snap = std::stoi(rest);
    } else if (tag == "F") {
      final = true;
    } else if (tag == "D") {
      o.table[snap][parts.at(0)] = toFields(kDeviceFields, parts);
    } else if (tag == "R") {
      Fields f = toFields(kProgressFields, parts);
      if (final) {
        o.last = f;
        o.lastPhase = parts.back();
      } else {
        o.progress[snap] = f;
      }
    } else if (tag == "X") {
      o.failure += rest + "; ";
    }
  }
  return o;
}

// Runs a scan over the lab adapter in the calling process (the child in the scanner's
// namespace) for `rounds` judged rounds. After the judgement of round r (at the start of
// its countdown) the table is recorded and between(r) runs. Then the run is stopped.
std::string scenario(const std::string& scannerIp, int rounds,
                     const std::function<std::string(int)>& between) {
  std::ostringstream out;
  std::mutex mu;
  std::condition_variable cv;
  int judged = 0;
  std::string log;

  auto list = plat::listInterfaces();
  if (!list.ok()) return "X\tlistInterfaces: " + list.err.text + "\n";
  std::vector<engine::Iface> adapters;
  for (const auto& f : list.value)
    if (f.IP == scannerIp) adapters.push_back(f);
  if (adapters.size() != 1) return "X\tno lab adapter\n";
  oui::Preload();

  auto scanner = engine::NewScanner(nullptr);
  engine::ScannerTestPeer::tracePhases(*scanner, [&](const std::string& text) {
    std::lock_guard<std::mutex> lk(mu);
    log += "P\t" + text + "\n";
    if (text == kCountdownStart) {
      ++judged;
      cv.notify_all();
    }
  });
  scanner->SetEventHandler([&](const std::string& e) {
    std::lock_guard<std::mutex> lk(mu);
    log += "E\t" + e + "\n";
  });
  if (!scanner->Start(adapters)) return "X\tStart refused\n";

  for (int r = 1; r <= rounds; ++r) {
    {
      std::unique_lock<std::mutex> lk(mu);
      if (!cv.wait_for(lk, 90s, [&] { return judged >= r; })) {  // a guard against a hang
        out << "X\tround " << r << " was not judged in time\n";
        break;
      }
    }
    // The table as judged, with a progress record published after the judgement (at the next
    // tick; after the pause of 5 s none shows it any more).
    auto [devices, progress] = scanner->Snapshot();
    for (auto until = std::chrono::steady_clock::now() + 5s;
         !(progress.Pausing && progress.Round == r) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      std::tie(devices, progress) = scanner->Snapshot();
    }
    out << "S\t" << r << "\n";
    for (const auto& d : devices) out << deviceLine(d);
    out << progressLine(progress);
    if (std::string failed = between(r); !failed.empty()) {
      out << "X\t" << failed << "\n";
      break;
    }
  }
  scanner->Stop();
  auto until = std::chrono::steady_clock::now() + 60s;  // a guard against a hang
  engine::Progress last;
  while (std::chrono::steady_clock::now() < until) {
    last = scanner->Snapshot().second;
    if (last.Cancelled) break;
    std::this_thread::sleep_for(20ms);
  }
  if (!last.Cancelled) out << "X\tthe run did not end after Stop\n";
  out << "F\n" << progressLine(last);
  scanner.reset();  // waits for every task of the scanner
  std::lock_guard<std::mutex> lk(mu);
  return log + out.str();
}

class ScannerE2E : public lab::LabTest {
 protected:
  // Runs the scenario in the scanner's namespace and parses its record.
  Observed observe(int rounds, const std::function<std::string(int)>& between,
                   std::chrono::milliseconds limit) {
    lab::RunOptions opt;
    opt.limit = limit;
    const std::string ip = lab().get("LAB_SCANNER_IP");
    auto r = lab().inScanner([&] { return scenario(ip, rounds, between); }, opt);
    Observed o;
    if (!r.ok()) {
      o.failure = r.err.text;
      return o;
    }
    return parse(r.value);
  }

  // Sets the switch port of a lab namespace up or down; "" or what failed.
  std::string setLink(const std::string& role, const char* state) const {
    std::string cmd = std::string(ZARVIK_E2E_LAB_SCRIPT) + " link " + lab().id() + " " + role +
                      " " + state;
    return std::system(cmd.c_str()) == 0 ? "" : "lab.sh link " + role + " " + state + " failed";
  }

  static std::string localHostName() {
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    return buf;
  }
};

// A status column of the table after round r: "IP=Status" for every device.
std::string statuses(const Observed& o, int r) {
  std::string out;
  auto it = o.table.find(r);
  if (it == o.table.end()) return "(no table)";
  for (const auto& [ip, f] : it->second) out += ip + "=" + f.at("Status") + " ";
  return out;
}

int count(const std::vector<std::string>& v, const std::string& s) {
  return int(std::count(v.begin(), v.end(), s));
}

TEST_F(ScannerE2E, OneRoundFindsEveryPeerWithWhatItOffers) {
  Observed o = observe(1, [](int) { return std::string(); }, 180s);
  ASSERT_EQ(o.failure, "") << o.text;
  ASSERT_EQ(o.table.count(1), 1u) << o.text;
  const auto& t = o.table.at(1);

  // Exactly the lab's hosts on the /24: router, scanner, device, quiet host, DNS. The
  // host behind the router and the empty address are not entered.
  std::vector<std::string> ips;
  for (const auto& [ip, f] : t) ips.push_back(ip);
  EXPECT_EQ(joined(ips), "192.0.2.1,192.0.2.10,192.0.2.20,192.0.2.30,192.0.2.53");

  // Per host: the fields that the probe, the name lookup and the fingerprint fill.
  struct Want {
    std::string ip, mac, vendor, host, ports, sources, type, category, gateway, self, status;
  };
  const std::string svcVendor = oui::Lookup(std::array<uint8_t, 6>{0x44, 0x47, 0xcc, 0, 0, 0x20});
  const std::string gwVendor = oui::Lookup(std::array<uint8_t, 6>{0x98, 0x9b, 0xcb, 0, 0, 1});
  ASSERT_NE(svcVendor, "");
  ASSERT_NE(svcVendor, kPrivate);
  ASSERT_NE(gwVendor, "");
  const std::vector<Want> wants = {
      {"192.0.2.1", "98:9b:cb:00:00:01", gwVendor, "router.lab.test", "", "ARP,Ping",
       "Gateway / Router", "router", "1", "0", "new"},
      {"192.0.2.10", "02:00:00:00:00:10", kPrivate, localHostName(), "", "", "Dieser PC",
       "self", "0", "1", "online"},
      {"192.0.2.20", "44:47:cc:00:00:20", svcVendor, "kamera.lab.test", "22,23,80,443,5900",
       "ARP,Ping,TCP", "*", "*", "0", "0", "new"},
      {"192.0.2.30", "02:00:00:00:00:30", kPrivate, "STILLERPC", "", "ARP", "", "", "0", "0",
       "new"},
      {"192.0.2.53", "02:00:00:00:00:53", kPrivate, "", "", "ARP,Ping", "", "", "0", "0", "new"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.ip);
    auto it = t.find(w.ip);
    ASSERT_NE(it, t.end());
    const Fields& f = it->second;
    EXPECT_EQ(f.at("MAC"), w.mac);
    EXPECT_EQ(f.at("Vendor"), w.vendor);
    EXPECT_EQ(f.at("Hostname"), w.host);
    EXPECT_EQ(f.at("Ports"), w.ports);
    EXPECT_EQ(f.at("Sources"), w.sources);
    if (w.type != "*") {
      EXPECT_EQ(f.at("Type"), w.type);
    }
    if (w.category != "*") {
      EXPECT_EQ(f.at("Category"), w.category);
    }
    EXPECT_EQ(f.at("Gateway"), w.gateway);
    EXPECT_EQ(f.at("Self"), w.self);
    EXPECT_EQ(f.at("Status"), w.status);
    EXPECT_EQ(f.at("Iface"), "lan0");
    EXPECT_EQ(f.at("SeenRound"), "1");
    EXPECT_EQ(f.at("Probing"), "0");  // the round waited for its fingerprints
    EXPECT_EQ(f.at("Web"), w.ports.find("80") != std::string::npos ? "1" : "0");
    EXPECT_LE(std::stoll(f.at("FirstSeen")), std::stoll(f.at("LastSeen")));
  }

  // The device with services: banners of the remote-access ports and the web page.
  const Fields& svc = t.at("192.0.2.20");
  EXPECT_EQ(svc.at("Banner"),
            "SSH: OpenSSH_9.2p1 Debian-2+deb12u3 | Telnet: Lab-Kamera login: | "
            "VNC: RFB 003.008");
  EXPECT_EQ(svc.at("Title"), "Lab IP Camera");
  EXPECT_EQ(svc.at("Server"), "lab-httpd/1.0");
  EXPECT_NE(svc.at("URL").find("192.0.2.20"), std::string::npos) << svc.at("URL");
  EXPECT_NE(svc.at("Type"), "");

  // Events and counts of the round; phases in their order.
  EXPECT_EQ(joined(o.events[1]), "new,new,new,new");
  const Fields& p = o.progress.at(1);
  EXPECT_EQ(p.at("Round"), "1");
  EXPECT_EQ(p.at("Alive"), "5");
  EXPECT_EQ(p.at("Online"), "5");
  EXPECT_EQ(p.at("New"), "4");
  EXPECT_EQ(p.at("Offline"), "0");
  EXPECT_EQ(p.at("Web"), "1");
  EXPECT_EQ(p.at("Remote"), "1");
  EXPECT_EQ(p.at("Done"), p.at("Total"));
  // 254 planned addresses, then the near block's silent addresses once more.
  EXPECT_GT(std::stoi(p.at("Total")), 254);
  std::vector<std::string> phases = o.phases[1];
  phases.erase(std::unique(phases.begin(), phases.end()), phases.end());
  EXPECT_EQ(joined(phases),
            "ARP-Cache wird gelesen …,Bekannte Geräte werden geprüft …,"
            "Nahe Adressbereiche werden gescannt …,Nachscan der nahen Bereiche …,"
            "Geräteerkennung wird abgeschlossen …,Pause – nächste Runde in 5 s,Gestoppt");

  // Stop during the countdown ends the run; the table stays as it was.
  EXPECT_EQ(o.lastPhase, "Gestoppt");
  EXPECT_EQ(o.last.at("Running"), "0");
  EXPECT_EQ(o.last.at("Cancelled"), "1");
  EXPECT_EQ(o.last.at("Alive"), "5");
}

TEST_F(ScannerE2E, PeerGoesOfflineAndComesBackAndACutLinkIsNotCounted) {
  // Round 1 finds everyone. Then the quiet host is cut off: round 2 misses it once. Then
  // the scanner's own link is cut: round 3 reaches nobody and is not counted, so nobody
  // gains a miss. With the link back, round 4 misses the quiet host a second time: it
  // goes offline. With its link back, round 5 finds it again: it is back.
  auto between = [&](int r) -> std::string {
    switch (r) {
      case 1: return setLink("quiet", "down");
      case 2: return setLink("scan", "down");
      case 3: return setLink("scan", "up");
      case 4: return setLink("quiet", "up");
      default: return "";
    }
  };
  Observed o = observe(5, between, 400s);
  // Whatever happened, the links are up again for the next test.
  setLink("scan", "up");
  setLink("quiet", "up");
  ASSERT_EQ(o.failure, "") << o.text;
  for (int r = 1; r <= 5; ++r) ASSERT_EQ(o.table.count(r), 1u) << "round " << r << "\n" << o.text;

  const std::string q = "192.0.2.30";
  EXPECT_EQ(statuses(o, 1),
            "192.0.2.1=new 192.0.2.10=online 192.0.2.20=new 192.0.2.30=new 192.0.2.53=new ");
  // Round 2, counted: the others were seen again and are online; the quiet host missed once
  // and keeps its status.
  EXPECT_EQ(statuses(o, 2),
            "192.0.2.1=online 192.0.2.10=online 192.0.2.20=online 192.0.2.30=new "
            "192.0.2.53=online ");
  EXPECT_EQ(o.table[2][q]["missed"], "1");
  EXPECT_EQ(o.table[2][q]["SeenRound"], "1");

  // Round 3, link cut: judged as not counted, nothing changes (no further miss for anyone).
  EXPECT_EQ(count(o.phases[3], kNotCounted), 1) << joined(o.phases[3]);
  EXPECT_EQ(statuses(o, 3), statuses(o, 2));
  EXPECT_EQ(o.table[3][q]["missed"], "1");
  for (const auto& [ip, f] : o.table[3]) {
    if (f.at("Self") == "1") continue;
    EXPECT_EQ(f.at("missed"), ip == q ? "1" : "0") << ip;
    EXPECT_NE(f.at("SeenRound"), "3") << ip;
  }
  EXPECT_TRUE(o.events[3].empty()) << joined(o.events[3]);

  // Round 4, counted: the second miss takes the quiet host offline (one event).
  EXPECT_EQ(statuses(o, 4),
            "192.0.2.1=online 192.0.2.10=online 192.0.2.20=online 192.0.2.30=offline "
            "192.0.2.53=online ");
  EXPECT_EQ(joined(o.events[4]), "offline");
  EXPECT_EQ(o.progress[4]["Offline"], "1");
  EXPECT_EQ(o.progress[4]["Alive"], "4");

  // Round 5: it answers again and is back.
  EXPECT_EQ(o.table[5][q]["Status"], "back");
  EXPECT_EQ(o.table[5][q]["statusRnd"], "5");
  EXPECT_EQ(o.table[5][q]["missed"], "0");
  EXPECT_EQ(joined(o.events[5]), "back");
  EXPECT_EQ(o.progress[5]["New"], "1");

  // Only round 3 was left uncounted; no round raised other events.
  for (int r : {1, 2, 4, 5}) EXPECT_EQ(count(o.phases[r], kNotCounted), 0) << "round " << r;
  EXPECT_TRUE(o.events[2].empty()) << joined(o.events[2]);
}

}  // namespace
