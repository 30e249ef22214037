#pragma once
// TCP connects to the probe ports of one address and the banner reads of the
// remote-access ports among them.
#include <chrono>
#include <cstdint>

#include "engine/context.h"
#include "engine/probe_api.h"

namespace plat {

// Connects to the five probe ports of `ip` at once, from `source` (0: let the system choose),
// each connect bounded by `limit` and by `ctx`; reads the banners of the open remote-access
// ports (each read bounded only by its own deadline, not by `ctx`). Returns when every port
// is decided and every banner read has ended. Runs on the calling thread.
engine::PortScan scanPorts(const engine::Ctx& ctx, uint32_t ip, uint32_t source,
                           std::chrono::milliseconds limit);

}  // namespace plat
