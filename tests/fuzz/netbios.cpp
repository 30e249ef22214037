// NetBIOS node-status answers: the whole input is one received datagram.
#include "base/text.h"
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
  return 0;
}
