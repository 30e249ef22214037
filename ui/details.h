#pragma once
// The device details dialog, built apart from showing it so that its content can be checked.
#include <memory>

#include "engine/types.h"
#include "toolkit/dialogs.h"

namespace ui {

class UI;

// The dialog for a copy of the device: heading (category tile and type text), the form of
// known values in a scroll container and one button per open port plus "IP"; titled with the
// address, dismissed with "Schliessen", over the main window. Not shown yet.
std::shared_ptr<tk::CustomDialog> detailsDialog(UI& u, const engine::Device& d);

}  // namespace ui
