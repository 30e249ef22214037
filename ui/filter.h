#pragma once
// Which devices the list shows and in which order: filter keys, free-text search, sort keys
// with their sort values, the comparator, the count line and the empty-list texts.
// Pure functions over device copies; the window wires them to its widgets.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/types.h"

namespace ui {

struct FilterOption {
  const char* key;
  const char* label;
};
struct SortOption {
  const char* key;
  const char* label;
};
extern const std::vector<FilterOption> filterOptions;  // in the order of the filter select
extern const std::vector<SortOption> sortOptions;      // in the order of the sort select

struct sortVal {
  std::string text;
  int64_t num = 0;
  bool missing = false;
};

bool passesFilter(std::string_view filter, const engine::Device& d);
// The lower-cased text a query is searched in.
std::string searchText(const engine::Device& d);
// Filter test, then (for a non-empty, already lower-cased query) the search.
bool visible(std::string_view filter, std::string_view query, const engine::Device& d);

sortVal sortValue(std::string_view key, const engine::Device& d);
bool sortLess(std::string_view key, bool desc, const engine::Device& a, const engine::Device& b);
// Label of a sort key; "" when the key is not in the table.
std::string sortName(std::string_view key);

struct FilterResult {
  std::vector<engine::Device> shown;
  int64_t web = 0;     // over all devices
  int64_t remote = 0;  // over all devices
};
// Filters, searches and stably sorts `all`.
FilterResult applyFilter(const std::vector<engine::Device>& all, std::string_view filter,
                         std::string_view query, std::string_view sortKey, bool sortDesc);
// "  %d/%d · %d web · %d remote", or "" when there are no devices at all.
std::string countText(size_t shown, size_t all, int64_t web, int64_t remote);
// Title and subtitle of the overlay over an empty list.
std::pair<std::string, std::string> emptyTexts(bool anyDevices, std::string_view filter,
                                               std::string_view query, bool running);

}  // namespace ui
