// CSV export: the header button's action, the file-save dialog and the writer step.
#include "ui/export.h"

#include <ctime>
#include <string>
#include <utility>

#include "ui/csv.h"
#include "ui/ui.h"

namespace ui {

base::Error writeCSV(const std::vector<engine::Device>& devices,
                     const std::function<base::Error(std::string_view)>& write,
                     const std::function<base::Error()>& close) {
  // The document is built in memory (the buffer) and written in one piece.
  const std::string doc = csvDocument(devices);
  base::Error err = write(doc);
  base::Error closeErr = close();
  if (err) return err;
  return closeErr;
}

void csvWriterStep(const std::vector<engine::Device>& devices, tk::FileWriterPtr writer, base::Error dialogErr,
                   const std::function<void(const base::Error&)>& report) {
  if (dialogErr || !writer) return;
  tk::FileWriter* w = writer.get();
  base::Error err = writeCSV(
      devices, [w](std::string_view bytes) { return w->Write(bytes); }, [w] { return w->Close(); });
  if (err && report) report(err);
}

std::shared_ptr<tk::FileSaveDialog> csvDialog(UI& u, std::vector<engine::Device> devices) {
  tk::Window* win = u.win;
  auto dlg = tk::newFileSave(
      [devices = std::move(devices), win](tk::FileWriterPtr writer, base::Error err) {
        csvWriterStep(devices, std::move(writer), std::move(err),
                      [win](const base::Error& e) { tk::showError(e, win); });
      },
      win);
  dlg->SetFileName(csvFileName(std::time(nullptr)));
  dlg->Resize({820, 560});
  return dlg;
}

void UI::exportCSV() {
  if (all.empty()) {
    desk->showInformation("CSV-Export", "Noch keine Geräte zum Exportieren.", win);
    return;
  }
  // A copy: devices found while the dialog is open are not in the file.
  csvDialog(*this, all)->Show();
}

}  // namespace ui
