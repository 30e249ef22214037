#pragma once
// HTML named character references (the full HTML5 list), sorted by name for binary search.
#include <cstddef>
#include <string_view>

namespace engine {

struct HtmlEntity {
  const char* name;   // without the leading '&'; the regular forms end in ';'
  const char* value;  // UTF-8 text, one or two code points
};

extern const HtmlEntity kHtmlEntities[];
extern const std::size_t kHtmlEntityCount;

// The UTF-8 text of the reference `name` (as in the table, with or without ';'), or nullptr.
const char* lookupHtmlEntity(std::string_view name);

}  // namespace engine
