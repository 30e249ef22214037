#include "engine/banner.h"

#include <algorithm>
#include <cerrno>

namespace engine {

namespace {

constexpr char32_t kBad = 0xFFFD;

// Decodes one UTF-8 character at the start of s; invalid input (bad lead byte, missing or
// bad continuation, overlong form, surrogate, above U+10FFFF) gives U+FFFD for one byte.
char32_t decodeRune(std::string_view s, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  len = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  char32_t cp, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kBad;
  }
  if (s.size() < n) return kBad;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  len = n;
  return cp;
}

// Unicode white space (the White_Space property).
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Trims white space at both ends of valid UTF-8 text (cleaned text always is).
std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t len;
    if (!isSpace(decodeRune(s, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;  // step back to the lead byte of the last character
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len;
    if (!isSpace(decodeRune(s.substr(start), len))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// Largest prefix of valid UTF-8 text that is at most max bytes long and ends on a
// character boundary.
std::string_view cutAtBoundary(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

}  // namespace

bool readsBanner(int64_t port) { return port == 22 || port == 23 || port == 5900; }

bool bannerComplete(int64_t port, std::string_view received) {
  if (received.size() >= bannerReadMax) return true;
  if (port == 22) return received.find('\n') != std::string_view::npos;
  if (port == 5900) return received.size() >= 12;
  return false;
}

std::string stripTelnetIAC(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b != 0xFF) {
      out.push_back(char(b));
      ++i;
      continue;
    }
    if (i + 1 >= in.size()) break;  // a lone IAC at the end
    const auto cmd = static_cast<unsigned char>(in[i + 1]);
    if (cmd >= 0xFB && cmd <= 0xFE) {  // WILL, WONT, DO, DONT + option
      i += 3;
    } else if (cmd == 0xFA) {  // SB ... IAC SE
      size_t j = i + 2;
      while (j + 1 < in.size() &&
             !(static_cast<unsigned char>(in[j]) == 0xFF && static_cast<unsigned char>(in[j + 1]) == 0xF0))
        ++j;
      i = j + 1 < in.size() ? j + 2 : in.size();
    } else {
      i += 2;
    }
  }
  return out;
}

std::string cleanBanner(int64_t port, std::string_view raw) {
  std::string stripped;
  if (port == 23) {
    stripped = stripTelnetIAC(raw);
    raw = stripped;
  }
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    size_t len;
    const char32_t c = decodeRune(raw.substr(i), len);
    if (c < 0x20 || c == 0x7F || c == kBad) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.append(raw.substr(i, len));
    }
    i += len;
  }
  std::string_view text = trimSpace(out);
  if (port == 22 && text.substr(0, 8) == "SSH-2.0-") text.remove_prefix(8);
  return std::string(cutAtBoundary(text, bannerMaxBytes));
}

std::string formatBanners(const std::map<int64_t, std::string>& banners) {
  static const std::array<std::pair<int64_t, const char*>, 3> labels{
      {{22, "SSH"}, {23, "Telnet"}, {5900, "VNC"}}};
  std::string out;
  for (const auto& [port, label] : labels) {
    auto it = banners.find(port);
    if (it == banners.end()) continue;
    if (!out.empty()) out += " | ";
    out += label;
    out += ": ";
    out += it->second;
  }
  return out;
}

bool hasWebPort(const std::vector<int64_t>& ports) {
  return std::any_of(ports.begin(), ports.end(), [](int64_t p) { return p == 80 || p == 443; });
}

bool hasRemotePort(const std::vector<int64_t>& ports) {
  return std::any_of(ports.begin(), ports.end(), readsBanner);
}

bool isBindErr(ConnectStep step, int err) {
  if (step == ConnectStep::Bind) return true;
  return (step == ConnectStep::Connect || step == ConnectStep::Wait) && err == EADDRNOTAVAIL;
}

}  // namespace engine
