#include "engine/publicip.h"

#include <arpa/inet.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "engine/fingerprint_curl.h"
#include "oui/oui.h"

namespace engine {

namespace publicip_internal {

namespace {

using namespace std::chrono_literals;

constexpr auto kExchangeLimit = 6s;
constexpr size_t kBodyCap = 65536;
constexpr long kMaxRedirects = 10;

struct Body {
  std::string bytes;
  std::string error;  // empty on success
};

// One GET request: status 200 and its body (at most kBodyCap bytes), or an error.
Body getBody(const Ctx& ctx, const std::string& url, const Transport& t) {
  Body out;
  CURL* h = curl_easy_init();
  if (!h) {
    out.error = "curl_easy_init failed";
    return out;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "User-Agent: Zarvik/1.0");
  headers = curl_slist_append(headers, "Accept: application/json, text/plain");
  curl_slist* connectTo = nullptr;
  for (const auto& c : t.connectTo) connectTo = curl_slist_append(connectTo, c.c_str());

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Certificates are verified (libcurl's default) against the system roots; a proxy is
  // taken only from the environment (libcurl reads https_proxy, all_proxy, no_proxy).
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!t.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, t.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);

  curlx::RunOptions opt;
  opt.limits.deadline = std::chrono::steady_clock::now() + kExchangeLimit;
  opt.bodyCap = kBodyCap;
  // A failed answer's body is not read; redirects are left to libcurl to follow.
  opt.skipBody = [](const curlx::Response& r) {
    return r.status != 200 && (r.status < 300 || r.status > 399);
  };
  curlx::Outcome o = curlx::run(ctx, h, opt);
  curl_easy_cleanup(h);
  curl_slist_free_all(headers);
  curl_slist_free_all(connectTo);

  if (o.fail != curlx::Fail::None) {
    out.error = o.error.empty() ? "request failed" : o.error;
    return out;
  }
  if (o.resp.status != 200) {
    out.error = o.resp.statusLine.empty() ? std::to_string(o.resp.status) : o.resp.statusLine;
    return out;
  }
  out.bytes = std::move(o.resp.body);
  if (o.resp.bodyError) out.error = "body read failed";
  return out;
}

}  // namespace

const std::vector<Service>& defaultServices() {
  static const std::vector<Service> services = {
      {"https://ipinfo.io/json", true},
      {"https://api.ipify.org", false},
      {"https://ifconfig.me/ip", false},
      {"https://icanhazip.com", false},
      {"https://checkip.amazonaws.com", false},
  };
  return services;
}

bool decodeGeo(std::string_view body, geoReply* out) {
  *out = geoReply{};
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded()) return false;
  if (j.is_null()) return true;  // "null" decodes to nothing, without error
  if (!j.is_object()) return false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string* field = nullptr;
    if (base::equalFold(it.key(), "ip")) field = &out->IP;
    else if (base::equalFold(it.key(), "city")) field = &out->City;
    else if (base::equalFold(it.key(), "country")) field = &out->Country;
    else if (base::equalFold(it.key(), "org")) field = &out->Org;
    if (!field) continue;
    if (it.value().is_null()) continue;  // a null leaves the field as it is
    if (!it.value().is_string()) return false;
    *field = it.value().get<std::string>();
  }
  return true;
}

std::string ispFromOrg(const std::string& org) {
  // Only an autonomous-system number is stripped: "AS" and digits, then a blank.
  if (org.size() < 4 || org.compare(0, 2, "AS") != 0) return org;
  size_t i = 2;
  while (i < org.size() && org[i] >= '0' && org[i] <= '9') ++i;
  if (i == 2 || i >= org.size() || org[i] != ' ') return org;
  return org.substr(i + 1);
}

bool isIPAddress(const std::string& s) {
  // inet_pton reads a C string: an embedded NUL would end the check early and let any bytes
  // after it pass, so the text is first limited to the characters an address text can hold.
  // A zone ("%eth0") is no public address either.
  if (s.empty() || s.size() > 45) return false;  // longest IPv6 text: IPv4-mapped, 45 chars
  if (s.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos) return false;
  unsigned char buf[16];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

std::string sourceLabel(const Service& s) {
  if (s.json) {
    std::string host;
    if (curlx::urlParts(s.url, nullptr, &host)) return host;
  }
  const std::string prefix = "https://";
  if (s.url.rfind(prefix, 0) == 0) return s.url.substr(prefix.size());
  return s.url;
}

std::string trimAnswer(std::string_view s) { return std::string(base::trimSpace(s)); }

base::Result<PublicInfo> fetchPublicIPWith(const Ctx& ctx, const std::vector<Service>& services,
                                           const Transport& transport) {
  curlx::globalInit();
  // The services are asked strictly one after the other.
  for (const Service& svc : services) {
    Body b = getBody(ctx, svc.url, transport);
    if (!b.error.empty()) continue;
    if (svc.json) {
      geoReply g;
      if (!decodeGeo(b.bytes, &g) || !isIPAddress(g.IP)) continue;
      PublicInfo info;
      info.IP = g.IP;
      info.ISP = ispFromOrg(g.Org);
      info.City = g.City;
      info.Country = g.Country;
      info.Source = sourceLabel(svc);
      return {info, {}};
    }
    std::string ip = trimAnswer(b.bytes);
    if (!isIPAddress(ip)) continue;
    PublicInfo info;
    info.IP = ip;
    info.Source = sourceLabel(svc);
    return {info, {}};
  }
  return base::Result<PublicInfo>::fail(kPublicIPError);
}

}  // namespace publicip_internal

base::Result<PublicInfo> fetchPublicIP(const Ctx& ctx) {
  return publicip_internal::fetchPublicIPWith(ctx, publicip_internal::defaultServices(), {});
}

std::string lookupVendor(const std::string& mac) { return oui::LookupMAC(mac); }

std::pair<Ctx, CancelFunc> contextTimeout(std::chrono::steady_clock::duration d) {
  return Context::withTimeout(Context::background(), d);
}

}  // namespace engine
