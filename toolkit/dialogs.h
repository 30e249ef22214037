#pragma once
// Dialogs, modal over a window: the window's content is dimmed and takes no input while a
// dialog is shown (the dialog lies on the window's overlay stack). A dialog has a title, its
// content and a row of buttons; Resize asks for a size, which is kept inside the window.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "toolkit/object.h"
#include "toolkit/widgets.h"

namespace tk {

class Window;

// Keys: Escape dismisses a dialog as its cancel or dismiss button does; Return presses its
// default button, if it has one (a focused button or an entry with a submit handler takes
// Return itself).
class Dialog : public std::enable_shared_from_this<Dialog> {
 public:
  virtual ~Dialog();
  void Show();
  void Hide();
  bool Shown() const { return shown_; }
  // The button that Return presses (one of the dialog's own; a disabled one is not pressed).
  void SetDefaultButton(ButtonPtr button) { default_ = std::move(button); }
  // Asks for a size in DIU; the dialog never gets less than its minimum size nor more than
  // the window leaves.
  void Resize(Extent size);
  void SetOnClosed(std::function<void()> fn) { onClosed_ = std::move(fn); }
  // The object on the overlay stack (for tests).
  const ObjectPtr& Root() const { return root_; }

 protected:
  Dialog(std::string title, ObjectPtr content, Window* parent);
  // Buttons along the bottom edge, centred, in the order given.
  void setButtons(std::vector<ButtonPtr> buttons);
  // Replaces the content between the title and the buttons.
  void setContent(ObjectPtr content);
  // Runs at the end of Show.
  virtual void onShown() {}
  // What Escape does: the dismiss or cancel button's action (by default Hide).
  virtual void dismiss() { Hide(); }
  // The parent window, or null once it is gone (a dialog may outlive its window).
  Window* parent() const { return parent_.lock().get(); }

 private:
  friend class DialogLayout;
  friend class DialogRoot;
  bool keyPressed(const KeyEvent& ev);

  std::weak_ptr<Window> parent_;
  ButtonPtr default_;
  std::string title_;
  ObjectPtr content_;
  ObjectPtr root_;
  ObjectPtr titleObj_;
  std::shared_ptr<class Container> buttonRow_;
  std::shared_ptr<class Container> body_;
  std::shared_ptr<class DialogRoot> rootKeys_;  // root_ itself, as the key handler
  std::shared_ptr<Dialog> keepAlive_;  // a shown dialog stays alive until it is hidden
  Extent wanted_;
  bool shown_ = false;
  std::function<void()> onClosed_;
};

// A dialog with one dismiss button.
class CustomDialog : public Dialog {
 public:
  CustomDialog(std::string title, std::string dismiss, ObjectPtr content, Window* parent);
  const ButtonPtr& DismissButton() const { return dismiss_; }

 private:
  ButtonPtr dismiss_;
};
std::shared_ptr<CustomDialog> newCustomDialog(std::string title, std::string dismiss, ObjectPtr content,
                                              Window* parent);

// Information: title, message (wrapped) and "OK". Shown at once.
std::shared_ptr<CustomDialog> showInformation(std::string title, std::string message, Window* parent);
// Error: the title "Fehler", the error text and "OK". Shown at once.
std::shared_ptr<CustomDialog> showError(const base::Error& err, Window* parent);

// A two-button question ("confirm" and "Abbrechen"); the callback gets true on confirm.
std::shared_ptr<Dialog> showConfirm(std::string title, std::string message, std::string confirm,
                                    std::function<void(bool)> callback, Window* parent);

// A file created by the save dialog, open for writing. Write and Close report failures;
// the destructor closes a file that is still open (ignoring errors).
class FileWriter {
 public:
  FileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  base::Error Write(std::string_view bytes);
  base::Error Close();
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};
using FileWriterPtr = std::unique_ptr<FileWriter>;

// A name the user typed for a file in the chosen folder: not empty, not "." or "..", and
// without "/" or NUL (a name never reaches another folder). The error text is shown as is.
base::Error checkFileName(std::string_view name);
// Creates (or truncates) the file name inside folder without following a symbolic link at
// the name; the folder itself is opened as given.
base::Result<FileWriterPtr> createFileIn(const std::string& folder, const std::string& name);
// Whether an entry of that name exists in the folder (a symbolic link counts, unfollowed).
bool fileExistsIn(const std::string& folder, const std::string& name);

// The file-save dialog: the current folder (starting in the user's home), its sub-folders
// and files (tapping a folder enters it, ".." goes up, tapping a file takes its name), the
// name entry and "Abbrechen" / "Speichern". Saving over an existing file asks first. A file
// that cannot be created is shown as an error over the dialog, which stays open. The callback
// gets the writer, or no writer when the user cancelled.
class FileSaveDialog : public Dialog {
 public:
  using Callback = std::function<void(FileWriterPtr, base::Error)>;
  FileSaveDialog(Callback callback, Window* parent);

  void SetFileName(const std::string& name);
  void SetLocation(const std::string& folder);
  const std::string& Location() const { return folder_; }
  // Folder entries as listed (directories first, then files; "..", unless at "/").
  struct Item {
    std::string name;
    bool dir = false;
  };
  const std::vector<Item>& Items() const { return items_; }
  const EntryPtr& NameEntry() const { return nameEntry_; }
  const ButtonPtr& SaveButton() const { return save_; }
  const ButtonPtr& CancelButton() const { return cancel_; }
  // Opens the item at this index of Items() as a tap does.
  void Activate(int index);
  // The save button's action.
  void Save();

 private:
  void load();
  void finish(FileWriterPtr writer);
  void onShown() override;
  void dismiss() override { finish(nullptr); }

  Callback callback_;
  std::string folder_;
  std::vector<Item> items_;
  EntryPtr nameEntry_;
  RichTextPtr pathLabel_;
  std::shared_ptr<class List> list_;
  ButtonPtr save_, cancel_;
  bool done_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
std::shared_ptr<FileSaveDialog> newFileSave(FileSaveDialog::Callback callback, Window* parent);

}  // namespace tk
