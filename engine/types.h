#pragma once
// The records the engine shares with the user interface.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// One usable IPv4 address of one active adapter (an adapter with two addresses gives two).
struct Iface {
  std::string ID;           // adapter identifier + "|" + dotted address; key of the selection
  std::string Name;         // friendly name
  std::string Description;
  std::string MAC;          // lower-case hex bytes joined by ":", empty when none
  std::string IP;           // dotted address
  int64_t Prefix = 0;       // on-link prefix length (24 when reported as 0 or > 32)
  std::string Network;      // network address + "/" + effective prefix (at least 16)
  std::string Gateway;      // first IPv4 gateway other than 0.0.0.0, or empty
  std::vector<std::string> DNS;
  int64_t Hosts = 0;        // lastHost - firstHost + 1
  bool Limited = false;     // prefix shorter than 16, range cut to the /16 around the address
  bool Virtual = false;
  bool Default = false;     // pre-selected by the user interface
  uint32_t ifIndex = 0;
  uint32_t ip4 = 0;
  uint32_t firstHost = 0;
  uint32_t lastHost = 0;
};

// One usable row of the system ARP (neighbour) cache.
struct ArpEntry {
  std::array<uint8_t, 4> IP{};
  std::array<uint8_t, 6> MAC{};
};

// One discovered host.
struct Device {
  std::string IP;
  uint32_t IPNum = 0;
  std::string MAC;
  std::string Vendor;
  std::string Hostname;
  std::vector<int64_t> Ports;
  std::string Banner;
  bool Web = false;
  std::string Type;
  std::string Category;
  std::string Title;
  std::string Server;
  std::string Detail;
  std::string URL;
  std::string Iface;
  bool Gateway = false;
  bool Self = false;
  bool Probing = false;
  std::vector<std::string> Sources;
  int64_t FirstSeen = 0;
  int64_t LastSeen = 0;
  std::string Status;
  int64_t SeenRound = 0;
  int64_t statusRnd = 0;
  int64_t missed = 0;
  bool nameTried = false;
};

// The scan progress record.
struct Progress {
  bool Running = false;
  std::string Phase;
  int64_t Total = 0;
  int64_t Done = 0;
  double Percent = 0;
  double Rate = 0;
  double ETA = 0;
  double Elapsed = 0;
  int64_t Alive = 0;
  int64_t Web = 0;
  int64_t Remote = 0;
  int64_t Fingerpr = 0;
  int64_t Round = 0;
  bool Pausing = false;
  int64_t PauseLeft = 0;
  int64_t Online = 0;
  int64_t New = 0;
  int64_t Offline = 0;
  bool Finished = false;
  bool Cancelled = false;
};

// The public-IP answer.
struct PublicInfo {
  std::string IP;
  std::string ISP;
  std::string City;
  std::string Country;
  std::string Source;
};

}  // namespace engine
