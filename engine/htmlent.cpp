#include "engine/htmlent.h"

#include <algorithm>

namespace engine {

const char* lookupHtmlEntity(std::string_view name) {
  const HtmlEntity* begin = kHtmlEntities;
  const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
  const HtmlEntity* it = std::lower_bound(
      begin, end, name, [](const HtmlEntity& e, std::string_view n) { return std::string_view(e.name) < n; });
  if (it != end && std::string_view(it->name) == name) return it->value;
  return nullptr;
}

}  // namespace engine
