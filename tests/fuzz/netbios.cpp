// NetBIOS node-status answers: the whole input is one received datagram. The same bytes, split
// at 0x1E, are also the names of a reverse-DNS answer.
#include <algorithm>

#include "base/text.h"
#include "engine/names.h"
#include "engine/netbios.h"
#include "tests/fuzz/fuzz.h"

namespace {

void checkName(const std::string& name, std::size_t fieldSize) {
  FUZZ_CHECK(base::validUtf8(name), "a name is well-formed UTF-8");
  FUZZ_CHECK(base::runeCount(name) <= fieldSize, "one character per byte of the field at most");
  for (char32_t c : base::decodeUtf8(name)) FUZZ_CHECK(c >= 0x20 && c != 0x7F, "no control characters");
  FUZZ_CHECK(name.empty() || name.back() != ' ', "no trailing blanks");
}

}  // namespace

FUZZ_TARGET(netbios) {
  const std::string_view answer = fuzz::text(data, size);
  const std::string name = engine::parseNodeStatus(answer);
  checkName(name, 15);
  FUZZ_CHECK(answer.size() >= 57 + 18 || name.empty(), "a name needs one whole entry");
  // The name field reader alone, over fields of any length.
  checkName(engine::netbiosNameText(answer), answer.size());

  // The first usable reverse-DNS name: one of the names without its trailing dot, never empty
  // and never a name under in-addr.arpa, in any letter case.
  std::vector<std::string> names;
  for (std::string_view f : fuzz::fields(answer, 1)) names.emplace_back(f);
  const std::string dns = engine::pickDnsName(names);
  if (!dns.empty()) {
    const bool given = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return n == dns || n == dns + "."; });
    FUZZ_CHECK(given, "the name is one of the answer's");
    std::string lower = dns;  // ASCII letters only, as DNS compares names
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    FUZZ_CHECK(lower.size() < 13 || lower.compare(lower.size() - 13, 13, ".in-addr.arpa") != 0,
               "no reverse-lookup name");
  }
  return 0;
}
