/*
 * Builds the widgets that stand for a form's file controls: drive, folder, file and filter lists
 * and the shell tree, list and combo. Each widget keeps its control's model properties (Drive,
 * Directory, FileName, Mask, Filter, Path) as the truth: Refresh rebuilds or reselects from them,
 * and a user's choice writes them back and reports an event through Tell. Each Refresh raises
 * quiet_ while it changes the widget, so its own changes do not flow back into the model. The
 * shell tree and the folder browser dialog share FolderTree, which lists a folder's subfolders
 * only when its item is first opened.
 */
#include "dialogs/qt/FileWidgets.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "formats/Text.h"
#include "formats/WinPath.h"

namespace tovrin::dialogs::qt {
namespace {

// Item data roles sit above Qt::UserRole so they never clash with the roles Qt itself uses.
constexpr int kPathRole = Qt::UserRole + 11;    // the full path an item stands for
constexpr int kFilledRole = Qt::UserRole + 12;  // a folder item whose folders are listed
constexpr int kFolderRole = Qt::UserRole + 13;  // an item of a list that is a folder
// The filter used when a control's Filter is empty: one pair of a description and a pattern.
constexpr const char* kAllFiles = "All files (*.*)|*.*";

// Texts cross between std::string and QString as UTF-8 in both directions.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) {
  return text.toStdString();
}

QIcon StandardIcon(QStyle::StandardPixmap pixmap) {
  return QApplication::style()->standardIcon(pixmap);
}

// RamDisk and any other type not named here get the hard disk icon.
QIcon DriveIcon(FileSystem& files, std::string_view root) {
  switch (files.GetDriveType(root)) {
    case DriveType::Remote:
      return StandardIcon(QStyle::SP_DriveNetIcon);
    case DriveType::CdRom:
      return StandardIcon(QStyle::SP_DriveCDIcon);
    case DriveType::Removable:
      return StandardIcon(QStyle::SP_DriveFDIcon);
    default:
      return StandardIcon(QStyle::SP_DriveHDIcon);
  }
}

const char* DriveKindName(FileSystem& files, std::string_view root) {
  switch (files.GetDriveType(root)) {
    case DriveType::Removable:
      return "Removable Disk";
    case DriveType::Remote:
      return "Network Drive";
    case DriveType::CdRom:
      return "CD Drive";
    case DriveType::RamDisk:
      return "RAM Disk";
    default:
      return "Local Disk";
  }
}

// The folders or the files of a folder, by name ignoring case, as the shell orders them. Hidden
// and system files stay out of sight, as they do in the designed controls; folders all show,
// so that a path through a hidden one can still be opened.
std::vector<FileInfo> Entries(FileSystem& files, const std::string& folder, bool folders) {
  // An empty folder name or a failed search gives an empty list, so a missing folder shows as
  // empty rather than as an error.
  std::vector<FileInfo> found;
  if (folder.empty() ||
      files.FindFiles(winpath::AddTrailingBackslash(folder) + "*", found) != kErrorSuccess) {
    return {};
  }
  std::erase_if(found, [&](const FileInfo& f) {
    if (f.IsDirectory() != folders) return true;
    return !folders && (f.attributes & (kAttrHidden | kAttrSystem)) != 0;
  });
  // Stable, so names equal ignoring case keep the order FindFiles returned them in.
  std::stable_sort(found.begin(), found.end(), [](const FileInfo& a, const FileInfo& b) {
    return CompareIgnoreCase(a.name, b.name) < 0;
  });
  return found;
}

// Compares the text only, ignoring case; callers pass paths already made full by Normal.
bool SamePath(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(a, b);
}

// ---------------------------------------------------------------------------------------------

class DriveCombo : public QComboBox, public FileControl {
 public:
  DriveCombo(Control& c, FileSystem* files, QWidget* parent)
      : QComboBox(parent), FileControl(c, files) {
    if (files_) {
      for (const std::string& root : MachineDrives(*files_)) {
        // Items read like "c: [Local Disk]", and each carries the bare lowercase letter as its
        // data, the same form Refresh searches for.
        const std::string letter = AsciiLower(root.substr(0, 1));
        addItem(DriveIcon(*files_, root), Q(letter + ": [" + DriveKindName(*files_, root) + "]"),
                Q(letter));
      }
    }
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
      // Index -1 comes from clearing the combo, and quiet_ from Refresh; neither is a user's
      // choice.
      if (quiet_ || index < 0) return;
      control_.Set("Drive", S(itemData(index).toString()));
      Tell({"OnChange"});
    });
  }
  void Refresh() override {
    quiet_ = true;
    // A Drive with no matching item, an empty one included, gives index -1 and leaves nothing
    // selected.
    const int index = findData(Q(AsciiLower(control_.Get("Drive").substr(0, 1))));
    if (currentIndex() != index) setCurrentIndex(index);
    quiet_ = false;
  }

 protected:
  void Assign(const std::string& value) override {
    // Only the letter is kept, lowercased: "D:\Setup" becomes "d".
    control_.Set("Drive", AsciiLower(value.substr(0, 1)));
  }
};

// The folders from the root down to the current one, each open, and the current one's folders
// below it: a double click or Enter on one makes it the current folder.
class DirectoryList : public QTreeWidget, public FileControl {
 public:
  DirectoryList(Control& c, FileSystem* files, QWidget* parent)
      : QTreeWidget(parent), FileControl(c, files) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The user cannot fold items: the tree's shape is set entirely by Refresh.
    setItemsExpandable(false);
    setIndentation(12);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
      if (quiet_ || !item) return;
      const std::string folder = S(item->data(0, kPathRole).toString());
      // Activating the folder already shown changes nothing; any other sets Directory, and the
      // next Refresh rebuilds around it.
      if (SamePath(folder, shown_)) return;
      control_.Set("Directory", folder);
      Tell({"OnChange"});
    });
  }
  void Refresh() override {
    if (!files_) return;
    const std::string directory = control_.Get("Directory");
    const std::string folder =
        Normal(directory.empty() ? files_->GetCurrentDirectory() : directory);
    // Rebuilt only when the normalized folder differs from the one shown, compared ignoring case.
    if (built_ && SamePath(folder, shown_)) return;
    built_ = true;
    shown_ = folder;
    quiet_ = true;
    clear();
    std::string root;
    std::vector<std::string> parts;
    // A path that cannot be split leaves the list empty.
    if (winpath::Split(folder, root, parts)) {
      const QIcon open = StandardIcon(QStyle::SP_DirOpenIcon);
      std::string path = winpath::AddTrailingBackslash(root);
      // The root item comes first, then one nested item per path part, each path combined from the
      // one above it.
      auto* current = new QTreeWidgetItem(this, QStringList(Q(path)));
      current->setData(0, kPathRole, Q(path));
      current->setIcon(0, open);
      for (const std::string& part : parts) {
        path = winpath::Combine(path, part);
        current = new QTreeWidgetItem(current, QStringList(Q(part)));
        current->setData(0, kPathRole, Q(path));
        current->setIcon(0, open);
      }
      const QIcon closed = StandardIcon(QStyle::SP_DirClosedIcon);
      // The current folder's own subfolders hang below its item with the closed folder icon.
      for (const FileInfo& child : Entries(*files_, folder, true)) {
        auto* item = new QTreeWidgetItem(current, QStringList(Q(child.name)));
        item->setData(0, kPathRole, Q(winpath::Combine(folder, child.name)));
        item->setIcon(0, closed);
      }
      expandAll();
      setCurrentItem(current);
      scrollToItem(current);
    }
    quiet_ = false;
  }

 protected:
  void Assign(const std::string& value) override { control_.Set("Directory", value); }

 private:
  bool built_ = false;
  std::string shown_;
};

// The files of a folder that match the control's Mask ("*.txt;*.ini"); choosing one makes it
// the FileName.
class FileList : public QListWidget, public FileControl {
 public:
  FileList(Control& c, FileSystem* files, QWidget* parent)
      : QListWidget(parent), FileControl(c, files) {
    connect(this, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item, QListWidgetItem*) {
              if (quiet_ || !item) return;
              // The chosen name is joined to the folder shown, not to the model's Directory, which
              // may differ until the next Refresh.
              control_.Set("FileName", winpath::Combine(shown_, S(item->text())));
              Tell({"OnChange"});
            });
  }
  void Refresh() override {
    if (!files_) return;
    std::string directory = control_.Get("Directory");
    const std::string file = control_.Get("FileName");
    const std::string fileFolder = file.empty() ? "" : winpath::Parent(Normal(file));
    std::string folder = shown_;
    // The first build or a changed Directory lists that Directory; a FileName changed to a file in
    // another existing folder moves the list there instead.
    if (!built_ || directory != lastDirectory_) {
      folder = Normal(directory.empty() ? files_->GetCurrentDirectory() : directory);
    } else if (file != lastFile_ && !fileFolder.empty() && files_->DirectoryExists(fileFolder)) {
      // A file named in another folder moves the list there, and the model's Directory with it,
      // as the designed control does.
      folder = fileFolder;
      control_.Set("Directory", folder);
      // Recording the written Directory keeps the next Refresh from taking its own write for a new
      // Directory.
      directory = folder;
    }
    lastDirectory_ = directory;
    lastFile_ = file;
    std::string mask = control_.Get("Mask");
    if (mask.empty()) mask = "*.*";
    quiet_ = true;
    // Rebuilt only when the folder or the mask changed; otherwise only the selection below is
    // updated.
    if (!built_ || !SamePath(folder, shown_) || mask != shownMask_) {
      built_ = true;
      shown_ = folder;
      shownMask_ = mask;
      clear();
      const QIcon icon = StandardIcon(QStyle::SP_FileIcon);
      for (const FileInfo& entry : Entries(*files_, folder, false)) {
        // The mask splits at ';', each pattern trimmed and empty ones skipped: "*.txt; *.ini"
        // takes "setup.ini" through its second pattern.
        const bool matches = std::ranges::any_of(SplitView(mask, ';'), [&](std::string_view p) {
          p = TrimBlanks(p);
          return !p.empty() && winpath::MatchWildcard(p, entry.name);
        });
        if (matches) addItem(new QListWidgetItem(icon, Q(entry.name)));
      }
    }
    QListWidgetItem* chosen = nullptr;
    // FileName selects its item only when its folder is the one shown, matched by name ignoring
    // case; otherwise the selection is cleared.
    if (!file.empty() && SamePath(fileFolder, shown_)) {
      const QString name = Q(winpath::FileName(Normal(file)));
      for (int i = 0; i < count() && !chosen; ++i) {
        if (item(i)->text().compare(name, Qt::CaseInsensitive) == 0) chosen = item(i);
      }
    }
    // Still quiet, so selecting the item does not write FileName back.
    if (currentItem() != chosen) setCurrentItem(chosen);
    if (chosen) scrollToItem(chosen);
    quiet_ = false;
  }

 protected:
  void Assign(const std::string& value) override { control_.Set("FileName", value); }

 private:
  bool built_ = false;
  std::string shown_;
  std::string shownMask_;
  std::string lastDirectory_;
  std::string lastFile_;
};

// The descriptions of the Filter's pairs ("Text files (*.txt)|*.txt|..."); the runtime binds
// nothing to it.
class FilterCombo : public QComboBox, public FileControl {
 public:
  FilterCombo(Control& c, FileSystem* files, QWidget* parent)
      : QComboBox(parent), FileControl(c, files) {}
  void Refresh() override {
    std::string filter = control_.Get("Filter");
    if (filter.empty()) filter = kAllFiles;
    // Rebuilt only when the Filter text changes.
    if (built_ && filter == shown_) return;
    built_ = true;
    shown_ = filter;
    quiet_ = true;
    clear();
    // The form's own entries: they need no machine.
    const std::vector<std::string> parts = SplitText(filter, "|");
    // "Text files (*.txt)|*.txt|All|*.*" gives two items, the pattern as each one's data; a
    // description without its pattern gets "*.*".
    for (size_t i = 0; i < parts.size(); i += 2)
      addItem(Q(parts[i]), Q(i + 1 < parts.size() ? parts[i + 1] : "*.*"));
    // The first entry is always the one selected after a rebuild.
    setCurrentIndex(count() > 0 ? 0 : -1);
    quiet_ = false;
  }

 protected:
  // Nothing to store: Choose on a filter combo only refreshes and reports OnChange.
  void Assign(const std::string&) override {}

 private:
  bool built_ = false;
  std::string shown_;
};

class ShellTree : public FolderTree, public FileControl {
 public:
  ShellTree(Control& c, FileSystem* files, QWidget* parent)
      : FolderTree(files, parent), FileControl(c, files) {
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
              if (quiet_ || !item) return;
              // The item's full path, as FolderTree stores it, becomes Path.
              control_.Set("Path", FolderOf(item));
              Tell({"OnChange"});
            });
  }
  void Refresh() override {
    const std::string path = control_.Get("Path");
    // Nothing is done while Path is unchanged since the last Refresh.
    if (!files_ || (built_ && path == lastPath_)) return;
    built_ = true;
    lastPath_ = path;
    // An empty Path, or one naming the folder already selected, leaves the tree as it is.
    if (path.empty() || SamePath(Normal(path), CurrentFolder())) return;
    quiet_ = true;
    // Select may stop at the deepest folder it finds; quiet_ keeps that partial selection from
    // becoming the Path.
    Select(path);
    quiet_ = false;
  }

 protected:
  void Assign(const std::string& value) override { control_.Set("Path", value); }

 private:
  bool built_ = false;
  std::string lastPath_;
};

// A folder's folders and files. Choosing a file makes it the Path (OnChange); opening a folder,
// with a double click or Enter, or going up with Backspace, browses there (OnFolderChanged).
class ShellList : public QListWidget, public FileControl {
 public:
  ShellList(Control& c, FileSystem* files, QWidget* parent)
      : QListWidget(parent), FileControl(c, files) {
    connect(this, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item, QListWidgetItem*) {
              // A folder chosen is no change of the control: only opening it is.
              if (quiet_ || !item || item->data(kFolderRole).toBool()) return;
              control_.Set("Path", S(item->data(kPathRole).toString()));
              Tell({"OnChange"});
            });
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
      if (quiet_ || !item || !item->data(kFolderRole).toBool()) return;
      Enter(S(item->data(kPathRole).toString()));
    });
  }
  void Refresh() override {
    const std::string path = control_.Get("Path");
    // Nothing is done while Path is unchanged since the last Refresh.
    if (!files_ || (built_ && path == lastPath_)) return;
    lastPath_ = path;
    const std::string full = path.empty() ? "" : Normal(path);
    const bool isFolder = !full.empty() && files_->DirectoryExists(full);
    // A Path naming an existing folder lists that folder with nothing selected; any other lists
    // its parent: "C:\Data\a.txt" lists C:\Data and selects a.txt.
    const std::string folder = isFolder ? full : full.empty() ? "" : winpath::Parent(full);
    quiet_ = true;
    if (!built_ || !SamePath(folder, shown_)) {
      built_ = true;
      shown_ = folder;
      clear();
      // Folders first, then files, each group sorted by name; every item carries its full path and
      // whether it is a folder.
      for (const bool folders : {true, false}) {
        const QIcon icon = StandardIcon(folders ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
        for (const FileInfo& entry : Entries(*files_, folder, folders)) {
          auto* item = new QListWidgetItem(icon, Q(entry.name), this);
          item->setData(kPathRole, Q(winpath::Combine(folder, entry.name)));
          item->setData(kFolderRole, folders);
        }
      }
    }
    QListWidgetItem* chosen = nullptr;
    // Searched only for a file path; a folder path selects nothing.
    for (int i = 0; i < count() && !isFolder && !full.empty() && !chosen; ++i) {
      if (SamePath(S(item(i)->data(kPathRole).toString()), full)) chosen = item(i);
    }
    if (currentItem() != chosen) setCurrentItem(chosen);
    if (chosen) scrollToItem(chosen);
    quiet_ = false;
  }

 protected:
  void Assign(const std::string& value) override { control_.Set("Path", value); }
  void keyPressEvent(QKeyEvent* event) override {
    // Backspace goes up one folder unless nothing is shown or the folder shown is a root; every
    // other key keeps the list's own handling.
    if (event->key() == Qt::Key_Backspace && !shown_.empty() && !winpath::IsRoot(shown_)) {
      Enter(winpath::Parent(shown_));
      return;
    }
    QListWidget::keyPressEvent(event);
  }

 private:
  void Enter(const std::string& folder) {
    // The next Refresh sees a folder Path and lists it.
    control_.Set("Path", folder);
    Tell({"OnFolderChanged"});
  }

  bool built_ = false;
  std::string shown_;
  std::string lastPath_;
};

// The drives, and below the drive of the current folder the folders down to it, indented.
class ShellCombo : public QComboBox, public FileControl {
 public:
  ShellCombo(Control& c, FileSystem* files, QWidget* parent)
      : QComboBox(parent), FileControl(c, files) {
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (quiet_ || index < 0) return;
      control_.Set("Path", S(itemData(index).toString()));
      Tell({"OnChange"});
    });
  }
  void Refresh() override {
    const std::string path = control_.Get("Path");
    // Any change of Path rebuilds the whole combo.
    if (!files_ || (built_ && path == lastPath_)) return;
    built_ = true;
    lastPath_ = path;
    quiet_ = true;
    clear();
    std::string root;
    std::vector<std::string> parts;
    // An empty or unsplittable Path leaves only the drives, with nothing selected.
    const bool hasPath = !path.empty() && winpath::Split(Normal(path), root, parts);
    int current = -1;
    const QIcon folderIcon = StandardIcon(QStyle::SP_DirIcon);
    for (const std::string& drive : MachineDrives(*files_)) {
      addItem(DriveIcon(*files_, drive), Q(DriveTitle(*files_, drive)), Q(drive));
      // Only the drive holding Path gets the folders leading down to it.
      if (!hasPath || !SamePath(drive, winpath::AddTrailingBackslash(root))) continue;
      current = count() - 1;
      std::string folder = drive;
      int depth = 1;
      for (const std::string& part : parts) {
        folder = winpath::Combine(folder, part);
        // Three spaces per level: the first folder is indented 3, the next 6; current ends on the
        // deepest folder, or on the drive when the path has no folders.
        addItem(folderIcon, QString(depth++ * 3, QChar(' ')) + Q(part), Q(folder));
        current = count() - 1;
      }
    }
    setCurrentIndex(current);
    quiet_ = false;
  }

 protected:
  void Assign(const std::string& value) override { control_.Set("Path", value); }

 private:
  bool built_ = false;
  std::string lastPath_;
};

}  // namespace

std::vector<std::string> MachineDrives(FileSystem& files) {
  std::vector<std::string> drives;
  // Every letter is probed; a letter is kept unless its type is NoRoot or Unknown, as a root like
  // "C:\".
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    const DriveType type = files.GetDriveType(root);
    if (type != DriveType::NoRoot && type != DriveType::Unknown) drives.push_back(root);
  }
  return drives;
}

std::string DriveTitle(FileSystem& files, std::string_view root) {
  // "C:\" on a local disk gives "Local Disk (C:)".
  return std::string(DriveKindName(files, root)) + " (" + AsciiUpper(root.substr(0, 1)) + ":)";
}

// ---------------------------------------------------------------------------------------------

FolderTree::FolderTree(FileSystem* files, QWidget* parent) : QTreeWidget(parent), machine_(files) {
  // One top-level item per drive, each showing an expand mark before anything is known of its
  // folders.
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (machine_) {
    for (const std::string& drive : MachineDrives(*machine_)) {
      auto* item = new QTreeWidgetItem(this, QStringList(Q(DriveTitle(*machine_, drive))));
      item->setData(0, kPathRole, Q(drive));
      item->setIcon(0, DriveIcon(*machine_, drive));
      item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
  }
  // Folders are listed the first time an item opens, not up front.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
}

std::string FolderTree::FolderOf(const QTreeWidgetItem* item) {
  return item ? S(item->data(0, kPathRole).toString()) : std::string();
}

std::string FolderTree::CurrentFolder() const {
  return FolderOf(currentItem());
}

void FolderTree::Fill(QTreeWidgetItem* item) {
  // An item is filled at most once, marked by kFilledRole; later expansions reuse its children.
  if (!machine_ || item->data(0, kFilledRole).toBool()) return;
  item->setData(0, kFilledRole, true);
  const std::string folder = FolderOf(item);
  const QIcon icon = StandardIcon(QStyle::SP_DirIcon);
  for (const FileInfo& entry : Entries(*machine_, folder, true)) {
    auto* child = new QTreeWidgetItem(item, QStringList(Q(entry.name)));
    child->setData(0, kPathRole, Q(winpath::Combine(folder, entry.name)));
    child->setIcon(0, icon);
    // Whether it holds folders is learned when it is opened.
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // Once listed, a folder without subfolders loses its expand mark.
  item->setChildIndicatorPolicy(item->childCount() > 0
                                    ? QTreeWidgetItem::ShowIndicator
                                    : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool FolderTree::Select(const std::string& folder) {
  if (!machine_) return false;
  std::string root;
  std::vector<std::string> parts;
  // FullPath resolves relative names; a path that cannot be split selects nothing.
  if (!winpath::Split(machine_->FullPath(folder), root, parts)) return false;
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < topLevelItemCount() && !item; ++i) {
    if (SamePath(FolderOf(topLevelItem(i)), winpath::AddTrailingBackslash(root)))
      item = topLevelItem(i);
  }
  // A drive with no top-level item leaves the selection unchanged and returns false.
  if (!item) return false;
  bool whole = true;
  for (const std::string& part : parts) {
    // Filled here rather than through the expansion's signal, which a refresh keeps blocked.
    Fill(item);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < item->childCount() && !next; ++i) {
      if (EqualsIgnoreCase(S(item->child(i)->text(0)), part)) next = item->child(i);
    }
    if (!next) {
      whole = false;
      break;
    }
    item->setExpanded(true);
    item = next;
  }
  // When a part is missing, the deepest folder found is selected and false is returned; true only
  // when every part was found.
  setCurrentItem(item);
  scrollToItem(item);
  return whole;
}

// ---------------------------------------------------------------------------------------------

void FileControl::Choose(const std::string& value) {
  // Refresh runs before Tell, so the widget already shows the chosen value when OnChange is
  // reported.
  Assign(value);
  Refresh();
  Tell({"OnChange"});
}

std::string FileControl::Normal(const std::string& path) const {
  // Made full through the FileSystem when there is one, else by winpath; a trailing backslash is
  // dropped, so "C:\Data\" becomes "C:\Data".
  const std::string full = files_ ? files_->FullPath(path) : winpath::FullPath(path);
  return winpath::RemoveTrailingBackslash(full);
}

bool IsFileControl(const Control& c) {
  // The same seven kinds that CreateFileControl builds.
  return c.Is(Kind::FileListBox) || c.Is(Kind::DirectoryListBox) || c.Is(Kind::DriveComboBox) ||
         c.Is(Kind::FilterComboBox) || c.Is(Kind::ShellTree) || c.Is(Kind::ShellList) ||
         c.Is(Kind::ShellCombo);
}

QWidget* CreateFileControl(Control& c, FileSystem* files, QWidget* parent) {
  if (c.Is(Kind::FileListBox)) return new FileList(c, files, parent);
  if (c.Is(Kind::DirectoryListBox)) return new DirectoryList(c, files, parent);
  if (c.Is(Kind::DriveComboBox)) return new DriveCombo(c, files, parent);
  if (c.Is(Kind::FilterComboBox)) return new FilterCombo(c, files, parent);
  if (c.Is(Kind::ShellTree)) return new ShellTree(c, files, parent);
  if (c.Is(Kind::ShellList)) return new ShellList(c, files, parent);
  if (c.Is(Kind::ShellCombo)) return new ShellCombo(c, files, parent);
  // Any other kind gets no widget here.
  return nullptr;
}

FileControl* FileControlOf(QWidget* widget) {
  // Null for a widget not built by CreateFileControl.
  return dynamic_cast<FileControl*>(widget);
}

// ---------------------------------------------------------------------------------------------

FolderBrowser::FolderBrowser(FileSystem* files, std::string_view prompt, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Browse For Folder");
  auto* layout = new QVBoxLayout(this);
  if (!prompt.empty()) {
    auto* label = new QLabel(Q(prompt), this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  tree_ = new FolderTree(files, this);
  tree_->setObjectName("FolderTree");
  layout->addWidget(tree_, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Folder:", this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("FolderEdit");
  row->addWidget(edit_, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Selecting a folder in the tree copies its path into the edit box.
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
            if (item) edit_->setText(Q(FolderTree::FolderOf(item)));
          });
  // The folder may be typed too, one that does not exist yet included.
  connect(edit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { ok_->setEnabled(!text.trimmed().isEmpty()); });
  // OK stays disabled until the edit holds non-blank text; a successful Start fills it through the
  // tree's selection.
  ok_->setEnabled(false);
  resize(380, 440);
}

void FolderBrowser::Start(const std::string& folder) {
  // An empty folder leaves the tree unselected, so OK stays disabled until a folder is picked or
  // typed.
  if (!folder.empty()) tree_->Select(folder);
}

std::string FolderBrowser::folder() const {
  // The trimmed edit text, which may be a typed folder not in the tree.
  return S(edit_->text().trimmed());
}

// folder is both the starting point and the result; it changes only when the dialog is accepted
// with a non-empty folder, and only then is true returned.
bool BrowseFolder(QWidget* owner, FileSystem* files, std::string_view prompt, std::string& folder) {
  FolderBrowser browser(files, prompt, owner);
  browser.Start(folder);
  if (browser.exec() != QDialog::Accepted) return false;
  const std::string chosen = browser.folder();
  if (chosen.empty()) return false;
  folder = chosen;
  return true;
}

}  // namespace tovrin::dialogs::qt
