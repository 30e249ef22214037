#pragma once
// Stand-in declarations for engine/banner.h until the port-scan helpers land: replace the
// include of this file by engine/banner.h and delete it once they are in the tree.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

std::string formatBanners(const std::map<int64_t, std::string>& banners);
bool hasWebPort(const std::vector<int64_t>& ports);
bool hasRemotePort(const std::vector<int64_t>& ports);

}  // namespace engine
