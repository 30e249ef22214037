#pragma once
// CSV export of the device table through the file-save dialog.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/types.h"
#include "toolkit/dialogs.h"

namespace ui {

class UI;

// Writes the whole CSV document with `write` and then closes with `close`. The first failure
// is the result, a failing close included (a file whose last bytes may not have reached the
// disk is not a saved file); close runs on every path.
base::Error writeCSV(const std::vector<engine::Device>& devices,
                     const std::function<base::Error(std::string_view)>& write,
                     const std::function<base::Error()>& close);

// The writer step of the file-save dialog: nothing when the dialog reports an error or no
// writer (the user cancelled); otherwise writes the file and hands a failure to `report`.
void csvWriterStep(const std::vector<engine::Device>& devices, tk::FileWriterPtr writer, base::Error dialogErr,
                   const std::function<void(const base::Error&)>& report);

// The file-save dialog for a copy of the devices, with the proposed file name and size, over the
// main window; not shown yet. Saving writes the copy and reports a failure in an error dialog.
std::shared_ptr<tk::FileSaveDialog> csvDialog(UI& u, std::vector<engine::Device> devices);

}  // namespace ui
