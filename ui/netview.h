#pragma once
// The network information the cards show, and the texts of the cards and adapter rows.
// Pure; the loaders gather the inputs off the UI thread, the window applies the texts.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/types.h"

namespace ui {

struct netState {
  std::string host;
  std::string ip;
  std::string mac;
  std::string ifname;
  std::string gw;
  std::string gwVendor;
  std::vector<std::string> dns;
  std::string pubIP;
  std::string pubSub;
  bool pubBusy = false;
  bool pubErr = false;
  bool loaded = false;
};

// Fills the adapter part of a netState: the card adapter (first with a gateway, else the
// first listed), the gateway's vendor from the ARP rows (last match wins; `vendorOf` maps
// a MAC to its short vendor name) and the host name.
netState buildNetState(const std::vector<engine::Iface>& ifaces,
                       const std::vector<engine::ArpEntry>& arp, const std::string& host,
                       const std::function<std::string(const engine::ArpEntry&)>& vendorOf);

// The public-IP card's sub-line for an answer: provider · city, country, else "via " source.
std::string publicSubLine(const engine::PublicInfo& p);

struct CardTexts {
  std::string pubVal, pubSub;
  bool pubMuted = false;
  bool adaptersShown = false;  // the other three cards are painted only once loaded
  std::string pcVal, pcSub, gwVal, gwSub, dnsVal, dnsSub;
};
CardTexts cardTexts(const netState& s);

std::string ifaceCheckText(const engine::Iface& f);
std::string ifaceDetail(const engine::Iface& f);
// "  %d/%d · %s IPs" over the selected adapters.
std::string ifSumText(const std::vector<engine::Iface>& ifaces,
                      const std::map<std::string, bool>& selected);
bool anySelected(const std::vector<engine::Iface>& ifaces,
                 const std::map<std::string, bool>& selected);
// "AA:BB:CC:DD:EE:FF"
std::string macUpper(const engine::ArpEntry& e);

}  // namespace ui
