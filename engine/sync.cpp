#include "engine/sync.h"

namespace engine {

bool Semaphore::acquire(const Ctx& ctx) {
  std::unique_lock<std::mutex> lk(mu_);
  if (ctx && ctx->done()) return false;
  if (!waitReady(cv_, lk, ctx, [&] { return free_ > 0; })) return false;
  --free_;
  return true;
}

bool Semaphore::tryAcquire() {
  std::lock_guard<std::mutex> lk(mu_);
  if (free_ <= 0) return false;
  --free_;
  return true;
}

void Semaphore::release() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    ++free_;
  }
  cv_.notify_one();
}

int64_t Semaphore::available() const {
  std::lock_guard<std::mutex> lk(mu_);
  return free_;
}

}  // namespace engine
