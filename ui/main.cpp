// The program's entry: the one place that wires the concrete platform parts together. Reads no
// command line, environment switch or setting; every run starts the same way.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "engine/clock.h"
#include "engine/scanner.h"
#include "oui/oui.h"
#include "platform/linux/neigh.h"
#include "platform/linux/netinfo.h"
#include "platform/linux/netops_linux.h"
#include "platform/linux/privileges.h"
#include "toolkit/app.h"
#include "ui/sound.h"
#include "ui/theme.h"
#include "ui/ui.h"

int main() {
  // Program initialisation: the tables of the other units are built by their own static
  // initialisers; the metadata is registered here, first thing, because the order of static
  // initialisation across libraries is not fixed and the toolkit's store must exist. Sound cues
  // are switched on last.
  ui::registerMetadata();
  ui::soundOn.store(true);

  // Running out of descriptors would read as closed ports.
  plat::raiseFileLimit();

  oui::Preload();
  auto created = tk::App::create(std::string(ui::kAppID));
  if (!created.ok()) {
    std::fprintf(stderr, "zarvik: %s\n", created.err.text.c_str());
    return 1;
  }
  std::shared_ptr<tk::App> app = created.value;
  app->Settings().SetTheme(ui::zarTheme());
  app->SetIcon(ui::appIcon());
  tk::Window* win = app->NewWindow("Zarvik");

  std::unique_ptr<ui::UI> u = ui::newUI(app.get(), win, [](std::function<void()> onChange) {
    return ui::adaptEngine(engine::NewScanner(std::move(onChange), engine::systemNetOps(), engine::systemClock()));
  });
  u->sys.listInterfaces = [] { return plat::listInterfaces(); };
  u->sys.arpTable = [] { return plat::arpTable(); };
  u->sys.hostName = [] { return plat::hostName(); };
  u->sys.arpMechanism = plat::arpMechanism();

  win->SetContent(u->build());
  win->Resize({1380, 880});
  win->CenterOnScreen();
  ui::UI* self = u.get();
  win->SetOnClosed([self] { self->sc->Stop(); });
  u->start();
  win->ShowAndRun();

  // The window is closed: end at once. Engine tasks, loaders and the refresh task may still
  // run; nothing waits for them and no destructor runs under them.
  std::fflush(nullptr);
  _exit(0);
}
