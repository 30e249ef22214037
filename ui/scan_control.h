#pragma once
// The refresh task of the window.
namespace ui {

class UI;

// Every 200 ms: when the engine changed something since the last tick (the dirty flag, read
// and cleared atomically), posts one refresh to the UI thread without waiting for it. Runs for
// the life of the process. At each tick it also starts again an adapter loader that the system
// refused a thread.
[[noreturn]] void refreshTicker(UI* u);

}  // namespace ui
