// The file-save dialog and the safe creation of the chosen file: the name is one entry of the
// chosen folder (never a path), and a symbolic link at that name is not followed.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "toolkit/app.h"
#include "toolkit/dialogs.h"
#include "toolkit/layout.h"
#include "toolkit/scroll.h"
#include "toolkit/theme.h"

namespace tk {

// ---------------------------------------------------------------- files

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

base::Error FileWriter::Write(std::string_view bytes) {
  if (fd_ < 0) return base::Error("Die Datei ist bereits geschlossen.");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error(std::string("Schreiben fehlgeschlagen: ") + std::strerror(errno));
    }
    bytes.remove_prefix(size_t(n));
  }
  return {};
}

base::Error FileWriter::Close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0 && errno != EINTR) return base::Error(std::string("Schließen fehlgeschlagen: ") + std::strerror(errno));
  return {};
}

base::Error checkFileName(std::string_view name) {
  if (name.empty()) return base::Error("Bitte einen Dateinamen eingeben.");
  if (name == "." || name == "..") return base::Error("\"" + std::string(name) + "\" ist kein gültiger Dateiname.");
  if (name.find('/') != std::string_view::npos) return base::Error("Ein Dateiname darf kein \"/\" enthalten.");
  if (name.find('\0') != std::string_view::npos) return base::Error("Ein Dateiname darf kein Nullzeichen enthalten.");
  return {};
}

namespace {

int openFolder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

std::string cannotCreate(const std::string& name, int err) {
  std::string why = err == ELOOP ? "ist eine symbolische Verknüpfung" : std::strerror(err);
  return "Die Datei \"" + name + "\" kann nicht angelegt werden: " + why;
}

}  // namespace

bool fileExistsIn(const std::string& folder, const std::string& name) {
  if (checkFileName(name)) return false;
  int dfd = openFolder(folder);
  if (dfd < 0) return false;
  struct stat st {};
  bool exists = ::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(dfd);
  return exists;
}

base::Result<FileWriterPtr> createFileIn(const std::string& folder, const std::string& name) {
  using R = base::Result<FileWriterPtr>;
  if (base::Error e = checkFileName(name)) return R::fail(e.text);
  int dfd = openFolder(folder);
  if (dfd < 0) return R::fail("Der Ordner \"" + folder + "\" kann nicht geöffnet werden: " + std::strerror(errno));
  // O_NONBLOCK: a FIFO without reader fails instead of blocking the window.
  int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0666);
  int err = errno;
  ::close(dfd);
  if (fd < 0) return R::fail(cannotCreate(name, err));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return R::fail("Die Datei \"" + name + "\" kann nicht angelegt werden: keine gewöhnliche Datei");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string path = folder == "/" ? "/" + name : folder + "/" + name;
  return {std::make_unique<FileWriter>(fd, path), {}};
}

// ---------------------------------------------------------------- dialog

namespace {

std::string homeFolder() {
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return h;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return "/";
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& folder) {
  size_t slash = folder.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return folder.substr(0, slash);
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

FileSaveDialog::FileSaveDialog(Callback callback, Window* parent)
    : Dialog("Datei speichern", nullptr, parent), callback_(std::move(callback)) {
  // The folder path, the folder list and the name row.
  pathLabel_ = newRichTextOne("", "foreground", "helperText", false, true);
  list_ = newList([this] { return int(items_.size()); },
                  [] { return ObjectPtr(newRichTextOne("", "foreground", "text", false, false)); },
                  [this](int i, const ObjectPtr& o) {
                    if (i < 0 || i >= int(items_.size())) return;
                    auto rt = std::static_pointer_cast<RichText>(o);
                    const Item& it = items_[size_t(i)];
                    rt->Segments[0].text = it.dir ? it.name + "/" : it.name;
                    rt->Segments[0].style.colorName = it.dir ? "foreground" : "placeholder";
                    rt->Segments[0].style.textStyle.bold = it.dir;
                    rt->Refresh();
                  });
  list_->OnSelected = [this](int i) {
    list_->UnselectAll();
    Activate(i);
  };
  nameEntry_ = newEntry();
  nameEntry_->OnSubmitted = [this](const std::string&) { Save(); };
  auto nameLabel = newRichTextOne("Dateiname:", "foreground", "text", false, false);
  nameLabel->Trunc = Truncation::Off;
  auto nameRow = newBorder(nullptr, nullptr, nameLabel, nullptr, nameEntry_);
  auto frame = newRectangle(Rgba{0, 0, 0, 0});
  frame->strokeColor = appTheme()->Color("inputBorder", currentVariant());
  frame->strokeWidth = 1;
  frame->cornerRadius = 4;
  setContent(newBorder(pathLabel_, nameRow, nullptr, nullptr,
                       newStack(frame, newCustomPadded(1, 1, 1, 1, list_))));
  cancel_ = newButton("Abbrechen", [this] { finish(nullptr); });
  save_ = newButton("Speichern", [this] { Save(); });
  save_->SetImportance(Importance::High);
  setButtons({cancel_, save_});
  SetDefaultButton(save_);
  folder_ = homeFolder();
  load();
}

std::shared_ptr<FileSaveDialog> newFileSave(FileSaveDialog::Callback callback, Window* parent) {
  return std::make_shared<FileSaveDialog>(std::move(callback), parent);
}

void FileSaveDialog::onShown() {
  if (Window* win = parent()) win->Focus(nameEntry_);
}

void FileSaveDialog::SetFileName(const std::string& name) { nameEntry_->SetText(name); }

void FileSaveDialog::SetLocation(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || !isFolder(folder)) return;
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  folder_ = f;
  load();
}

void FileSaveDialog::load() {
  items_.clear();
  if (folder_ != "/") items_.push_back({"..", true});
  std::vector<Item> dirs, files;
  int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = dfd >= 0 ? ::fdopendir(dfd) : nullptr) {
    while (struct dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden entries, "." and ".."
      struct stat st {};
      bool isDir = ::fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      (isDir ? dirs : files).push_back({name, isDir});
    }
    ::closedir(dir);
  } else if (dfd >= 0) {
    ::close(dfd);
  }
  auto byName = [](const Item& a, const Item& b) {
    std::string la = lowered(a.name), lb = lowered(b.name);
    return la != lb ? la < lb : a.name < b.name;
  };
  std::sort(dirs.begin(), dirs.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  items_.insert(items_.end(), dirs.begin(), dirs.end());
  items_.insert(items_.end(), files.begin(), files.end());
  pathLabel_->Segments[0].text = folder_;
  pathLabel_->Refresh();
  list_->ScrollToTop();
  list_->Refresh();
}

void FileSaveDialog::Activate(int index) {
  if (index < 0 || index >= int(items_.size())) return;
  Item it = items_[size_t(index)];
  if (it.name == "..") {
    folder_ = parentOf(folder_);
    load();
  } else if (it.dir) {
    folder_ = folder_ == "/" ? "/" + it.name : folder_ + "/" + it.name;
    load();
  } else {
    SetFileName(it.name);
  }
}

void FileSaveDialog::Save() {
  if (done_) return;
  std::string name = nameEntry_->GetText();
  if (base::Error e = checkFileName(name)) {
    showError(e, parent());
    return;
  }
  auto create = [this, name] {
    auto r = createFileIn(folder_, name);
    if (!r.ok()) {
      showError(r.err, parent());  // the save dialog stays open for another name
      return;
    }
    finish(std::move(r.value));
  };
  if (fileExistsIn(folder_, name)) {
    std::weak_ptr<bool> alive = alive_;
    showConfirm("Datei ersetzen?", "\"" + name + "\" existiert bereits in " + folder_ + ". Ersetzen?", "Ersetzen",
                [alive, create](bool yes) {
                  if (yes && alive.lock()) create();
                },
                parent());
    return;
  }
  create();
}

void FileSaveDialog::finish(FileWriterPtr writer) {
  if (done_) return;
  done_ = true;
  Hide();
  auto cb = std::move(callback_);
  if (cb) cb(std::move(writer), {});
}

}  // namespace tk
