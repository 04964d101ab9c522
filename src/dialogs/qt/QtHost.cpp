/*
 * Runs the runtime's dialogs as Qt windows, or plays them from an answers file when nobody can
 * answer them. QtHost forwards to Impl. Impl owns the application when it had to start one, the
 * event loop, a FormWindow for each form keyed by window id, and a held exception. As the
 * FormEvents of every window, Impl passes user actions to the runtime and then redraws the form
 * from the model. Exceptions from handlers are kept through Qt's signal dispatch and thrown again
 * by the host call that ran them. A 100 ms timer redraws the current dialog, and message boxes
 * asked for from worker threads are made on the main thread.
 */
#include "dialogs/qt/QtHost.h"

#include "dialogs/qt/HeldException.h"
#include "dialogs/qt/LauncherProgress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <clocale>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "dialogs/HeadlessHost.h"
#include "dialogs/qt/FileWidgets.h"
#include "dialogs/qt/FormWidgets.h"
#include "dialogs/qt/QtEventLoop.h"
#include "dialogs/qt/StartupWindows.h"
#include "formats/Text.h"
#include "script/EngineError.h"

namespace tovrin::dialogs {
namespace {

// The length is passed explicitly, so the view does not need to end in a NUL.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The buttons of a box, in the order Windows shows them, with what each answers.
const std::vector<std::pair<QMessageBox::StandardButton, MessageResult>>& ButtonsOf(
    MessageButtons buttons) {
  using B = QMessageBox;
  using R = MessageResult;
  static const std::map<MessageButtons, std::vector<std::pair<B::StandardButton, R>>> kSets = {
      {MessageButtons::Ok, {{B::Ok, R::Ok}}},
      {MessageButtons::OkCancel, {{B::Ok, R::Ok}, {B::Cancel, R::Cancel}}},
      {MessageButtons::AbortRetryIgnore,
       {{B::Abort, R::Abort}, {B::Retry, R::Retry}, {B::Ignore, R::Ignore}}},
      {MessageButtons::YesNoCancel, {{B::Yes, R::Yes}, {B::No, R::No}, {B::Cancel, R::Cancel}}},
      {MessageButtons::YesNo, {{B::Yes, R::Yes}, {B::No, R::No}}},
      {MessageButtons::RetryCancel, {{B::Retry, R::Retry}, {B::Cancel, R::Cancel}}},
      {MessageButtons::YesNoCancelToAll,
       {{B::Yes, R::Yes},
        {B::No, R::No},
        {B::Cancel, R::Cancel},
        {B::NoToAll, R::NoToAll},
        {B::YesToAll, R::YesToAll}}},
  };
  // at() throws std::out_of_range for a button set that is missing from the table.
  return kSets.at(buttons);
}

// A click where a user clicks: on the middle of the widget.
void ClickOn(QWidget* widget) {
  // The middle of the widget in its own coordinates; an 80×24 widget gives (40, 12).
  const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
  const QPointF global = widget->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // sendEvent delivers at once, so the widget's handlers have run before ClickOn returns. The
  // release reports no buttons held, as a real release does.
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

}  // namespace

struct QtHost::Impl : qt::FormEvents {
  explicit Impl(QtHostOptions o) : options(std::move(o)) {
    // Messages go to standard error when no stream is given.
    if (!options.out) options.out = &std::cerr;
    if (!QCoreApplication::instance()) {
      // Qt takes the C library's locale from the environment; the engine formats and reads
      // numbers in the C locale, so it gets that back.
      const std::string locale = std::setlocale(LC_ALL, nullptr);
      // These are static because QApplication keeps references to argc and argv for as long as it
      // lives.
      static int argc = 1;
      static char name[] = "tovrin-engine";
      static char* argv[] = {name, nullptr};
      // The handler is installed before the application starts, so messages during startup are
      // filtered too. The handler it replaces is kept, to be forwarded to and restored later.
      previousHandler = qInstallMessageHandler(&Impl::QtMessage);
      app = std::make_unique<QApplication>(argc, argv);
      std::setlocale(LC_ALL, locale.c_str());
    }
    // An existing non-widget application cannot hold the dialog windows.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      throw EngineError("The Qt host needs a widget application.");
    }
    loop = std::make_unique<QtEventLoop>();
    // The runtime changes a shown dialog's model without telling the host (progress refreshes
    // from the workers' reports): the shown dialog is drawn again from it now and then.
    refresh = std::make_unique<QTimer>();
    refresh->setInterval(100);
    QObject::connect(refresh.get(), &QTimer::timeout, refresh.get(), [this] {
      // Only the runtime's current form is redrawn, and only while its window is visible. The same
      // tick pictures the form once its bar is half full.
      if (HostForm* form = runtime ? runtime->CurrentForm() : nullptr) {
        if (qt::FormWindow* w = WindowOf(*form); w && w->window()->isVisible()) {
          w->Refresh();
          ShootProgress(*form, *w, 50);
        }
      }
    });
    refresh->start();
  }
  ~Impl() override {
    // The timer goes first so that it cannot fire on windows being destroyed, and the windows go
    // before the loop. The message handler is restored only when this host installed it.
    refresh.reset();
    windows.clear();
    loop.reset();
    if (app) qInstallMessageHandler(previousHandler);
  }

  // Standard error is part of the engine's interface (its last line may be the exit code):
  // the notes of Qt's offscreen platform about what it cannot do stay off it.
  static void QtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only messages below critical level that start with these two prefixes are dropped; all
    // others are forwarded.
    if (type != QtCriticalMsg && type != QtFatalMsg &&
        (text.startsWith("This plugin does not support") ||
         text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
      return;
    }
    if (previousHandler) previousHandler(type, context, text);
  }
  // It is static so that the plain function pointer given to Qt can reach it without an instance.
  static inline QtMessageHandler previousHandler = nullptr;

  // Nobody can see or answer a window: an unattended run, or a platform without a screen.
  bool NoUser() const {
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
  }
  // The form must still be registered under its key at this same address. Events that arrive for a
  // form the runtime has dropped are ignored.
  bool Alive(const HostForm& form) const { return runtime && runtime->FindForm(form.key) == &form; }
  qt::FormWindow* WindowOf(const HostForm& form) const {
    const auto it = windows.find(form.window);
    return it == windows.end() ? nullptr : it->second.get();
  }
  // An exception of a signal's handler, for the host's own caller.
  template <typename F>
  void Guard(F&& f) {
    // The failure is held instead of being thrown through Qt's signal dispatch; Rethrow raises it
    // in the host call that is running.
    failure.Run(std::forward<F>(f));
  }
  void Rethrow() { failure.Rethrow(); }
  void Redraw(const HostForm& form) {
    if (qt::FormWindow* w = WindowOf(form)) w->Refresh();
  }

  // FormEvents: a user's action reaches the runtime, then the dialog is drawn from the model
  // the handlers and rules changed.
  void Act(HostForm& form, Control& control,
           std::initializer_list<std::string_view> events) override {
    if (!Alive(form)) return;
    Guard([&] {
      for (std::string_view event : events)
        runtime->Fire(form, control, event);
    });
    // Redraw runs after Guard returns, so model changes made before a handler failed are still
    // drawn.
    Redraw(form);
  }
  void ScrolledToEnd(HostForm& form, Control& control) override {
    if (!Alive(form)) return;
    Guard([&] { runtime->ScrolledToEnd(form, control); });
    Redraw(form);
  }
  void FeatureMenu(HostForm& form, Control& tree, TreeNode& node, FeatureMenuItem item) override {
    if (!Alive(form)) return;
    Guard([&] { runtime->FeatureMenu(form, tree, node, item); });
    Redraw(form);
  }
  void CloseRequested(HostForm& form) override {
    // The close box is the Cancel button, when the dialog has one a user could press.
    qt::FormWindow* w = WindowOf(form);
    if (!Alive(form) || !w) return;
    for (Control* c : AllControls(*form.root)) {
      // The enabled control with Tag 3 is taken as Cancel, and only the first visible one is
      // pressed. When no such control exists, the close request does nothing.
      if (!c->IsButtonLike() || c->Tag() != 3 || !c->Enabled()) continue;
      QWidget* widget = w->Widget(*c);
      if (!widget || !widget->isVisible()) continue;
      // A real button is clicked so that it emits its signals; any other widget gets a synthetic
      // mouse press and release.
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->click();
      } else {
        ClickOn(widget);
      }
      return;
    }
  }

  void Screenshot(const HostForm& form, qt::FormWindow& w, const QString& suffix = {});
  void SaveShot(QWidget* window, const QString& name);
  // The picture of a dialog that shows progress, once it has come to percent of its bar.
  void ShootProgress(const HostForm& form, qt::FormWindow& w, int percent);
  bool Play(HostForm& form, bool required);
  void Perform(HostForm& form, qt::FormWindow& w, const AnswerAction& action);
  MessageResult ShowBox(std::string_view text, std::string_view title, MessageIcon icon,
                        MessageButtons buttons, std::optional<MessageResult> answer);
  std::string Where(size_t line) const {
    return AnswerPlace(options.answers ? &*options.answers : nullptr, line);
  }

  QtHostOptions options;
  std::unique_ptr<QApplication> app;  // when the host started the toolkit
  std::unique_ptr<QtEventLoop> loop;
  std::unique_ptr<QTimer> refresh;
  DialogRuntime* runtime = nullptr;
  std::map<uint64_t, std::unique_ptr<qt::FormWindow>> windows;
  // CreateWindow adds 0x10 before using the value, so the first id is 0x10020 and the next is
  // 0x10030.
  uint64_t nextWindow = 0x10010;
  qt::HeldException failure;
  int shots = 0;
  // Keyed by address, so each dialog is pictured at most once for its progress.
  std::set<const HostForm*> progressShot;  // dialogs whose progress was pictured
  std::unique_ptr<qt::StartupWindows> startup;
  // The main thread and worker threads both write to out, so each write holds this lock.
  std::mutex outMutex;
};

void QtHost::Impl::ShootProgress(const HostForm& form, qt::FormWindow& w, int percent) {
  // Only dialogs that do not wait are pictured, only when a screenshot folder is set, and only
  // once each.
  if (options.screenshotFolder.empty() || !form.notModal || progressShot.count(&form)) return;
  for (const QProgressBar* bar : w.window()->findChildren<QProgressBar*>()) {
    const int range = bar->maximum() - bar->minimum();
    if (range <= 0 || !bar->isVisible() || bar->value() <= bar->minimum()) continue;
    // The product is taken in 64 bits to avoid overflow. For a bar from 0 to 200 at percent 50: a
    // value of 100 gives 10000 ≥ 10000 and is pictured, while 99 is not. At percent 1 with a range
    // of 1000, a value of 10 is needed.
    if (static_cast<int64_t>(bar->value() - bar->minimum()) * 100 < int64_t{percent} * range) {
      continue;
    }
    progressShot.insert(&form);
    Screenshot(form, w, "-progress");
    return;
  }
}

void QtHost::Impl::Screenshot(const HostForm& form, qt::FormWindow& w, const QString& suffix) {
  if (options.screenshotFolder.empty()) return;
  SaveShot(w.window(), Q(DialogName(form)) + suffix);
}

void QtHost::Impl::SaveShot(QWidget* window, const QString& name) {
  const QString folder = Q(options.screenshotFolder);
  ++shots;
  // The counter goes up even when saving fails, and is padded to two digits: the third picture of
  // Welcome is "03-Welcome.png".
  const QString file =
      QDir(folder).filePath(QString("%1-%2.png").arg(shots, 2, 10, QChar('0')).arg(name));
  // The folder is created when needed; a failure is reported on out and not thrown.
  if (!QDir().mkpath(folder) || !window->grab().save(file, "PNG")) {
    std::lock_guard lock(outMutex);
    *options.out << "tovrin-engine: cannot save the picture " << file.toStdString() << std::endl;
  }
}

bool QtHost::Impl::Play(HostForm& form, bool required) {
  // The order and the errors are the headless host's, so that one answers file serves both.
  if (!options.answers) return false;
  Answers& answers = *options.answers;
  const std::string name = DialogName(form);
  // Whether a missing entry for this dialog is an error depends on required, through
  // TakeDialogAnswer; a null result means there is nothing to play.
  const DialogAnswer* next = TakeDialogAnswer(answers, name, required);
  if (!next) return false;
  qt::FormWindow* w = WindowOf(form);
  if (!w) throw EngineError("The dialog " + name + " has no window.");
  for (const AnswerAction& action : next->actions) {
    // Each action needs the dialog still open: a modal one whose resultCode is still -1, or one
    // that does not wait.
    RequireStillOpen(answers, name, action, form.resultCode == -1 || form.notModal);
    Perform(form, *w, action);
    // A failure in a handler stops the actions that remain.
    Rethrow();
  }
  return true;
}

void QtHost::Impl::Perform(HostForm& form, qt::FormWindow& w, const AnswerAction& action) {
  const std::string where = Where(action.line);
  Control* c = FindControl(*form.root, action.control);
  if (!c) {
    throw EngineError(where + "the dialog " + DialogName(form) + " has no control \"" +
                      action.control + "\".");
  }
  QWidget* widget = w.Widget(*c);
  const std::string& verb = action.verb;
  if (verb == "expect") {
    const std::string actual = c->Get(action.property);
    // With "=" the values must be equal; with any other comparison they must differ. The checks
    // below also compare what is drawn for Enabled, the text of a line edit, and the checked state
    // of a checkable button.
    if ((actual == action.arguments[0]) != (action.compare == "=")) {
      throw EngineError(where + "expected " + action.control + "." + action.property + " " +
                        action.compare + " \"" + action.arguments[0] + "\", but it is \"" + actual +
                        "\".");
    }
    // What the user sees must be what the model holds.
    if (widget && AsciiEqualsIgnoreCase(action.property, "Enabled") &&
        widget->isEnabled() != c->Enabled()) {
      throw EngineError(where + action.control + " is drawn " +
                        (widget->isEnabled() ? "enabled" : "disabled") + ", but its Enabled is " +
                        actual + ".");
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget);
        edit && AsciiEqualsIgnoreCase(action.property, "Text") && edit->text() != Q(actual)) {
      throw EngineError(where + action.control + " shows \"" + edit->text().toStdString() +
                        "\", but its Text is \"" + actual + "\".");
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && button->isCheckable() && AsciiEqualsIgnoreCase(action.property, "Checked") &&
        button->isChecked() != (actual == "True")) {
      throw EngineError(where + action.control + " is drawn " +
                        (button->isChecked() ? "checked" : "unchecked") + ", but its Checked is " +
                        actual + ".");
    }
    return;
  }
  // Every verb except expect and scroll needs an enabled control, as a user could not act on it
  // otherwise.
  if (verb != "scroll" && !c->Enabled()) {
    throw EngineError(where + action.control + " is disabled: a user cannot " + verb + " it.");
  }
  // An item is found by a case-insensitive match against the control's items property; its row is
  // the index. An unknown item throws.
  const auto itemIndex = [&](const std::string& item) {
    const std::vector<std::string> items = c->GetLines(c->ItemsProperty());
    for (size_t i = 0; i < items.size(); ++i) {
      if (EqualsIgnoreCase(items[i], item)) return static_cast<int>(i);
    }
    throw EngineError(where + action.control + " has no item \"" + item + "\".");
  };
  auto* list = qobject_cast<QListWidget*>(widget);
  auto* combo = qobject_cast<QComboBox*>(widget);
  auto* tree = qobject_cast<QTreeWidget*>(widget);

  if (verb == "set") {
    const QString value = Q(action.arguments[0]);
    // The text-like kinds refuse a typed value while their ReadOnly is "True".
    if (c->Is(Kind::Edit) || c->Is(Kind::MaskEdit) || c->Is(Kind::ComboBox) || c->Is(Kind::Memo) ||
        c->Is(Kind::RichEdit)) {
      if (c->Get("ReadOnly") == "True")
        throw EngineError(where + action.control + " is read-only.");
    }
    if (c->Is(Kind::DirectoryListBox) || c->Is(Kind::FileListBox) || c->Is(Kind::DriveComboBox) ||
        c->Is(Kind::ShellTree) || c->Is(Kind::ShellList) || c->Is(Kind::ShellCombo)) {
      // Picked on the widget; the model takes the path as the headless host puts it, so that
      // one answers file gives the same variables through either host.
      qt::FileControl* fileControl = qt::FileControlOf(widget);
      if (!fileControl) throw EngineError(where + action.control + " is not drawn.");
      // The path goes to the file widget, which picks it and gives the model the path in the same
      // way as the headless host.
      fileControl->Choose(action.arguments[0]);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setFocus();
      // Everything is selected first, so the inserted value replaces the whole text and does not
      // add to it.
      edit->selectAll();
      edit->insert(value);  // typed over the selection, as a user types
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
      // Carriage returns are removed, so CR LF line ends become single newlines.
      memo->setPlainText(QString(value).remove('\r'));
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget); rich && c->Is(Kind::RichEdit)) {
      rich->setPlainText(QString(value).remove('\r'));
    } else if (combo && combo->isEditable()) {
      combo->setEditText(value);
    } else if (combo) {
      combo->setCurrentIndex(itemIndex(action.arguments[0]));
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
      // A value that is not a 32-bit integer throws.
      const std::optional<int32_t> position = ToInt32(action.arguments[0]);
      if (!position) throw EngineError(where + action.control + " takes a number.");
      slider->setValue(*position);
    } else {
      throw EngineError(where + action.control + " takes no typed value.");
    }
  } else if (verb == "check" || verb == "uncheck") {
    const bool on = verb == "check";
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // A check list needs an item to check. A radio button can only be checked, so "uncheck" on one
    // falls through to the error.
    if (c->Is(Kind::CheckListBox) && list && !action.arguments.empty()) {
      const int i = itemIndex(action.arguments[0]);
      list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    } else if (c->Is(Kind::CheckBox) && button) {
      button->setChecked(on);
    } else if (c->Is(Kind::RadioButton) && button && on) {
      button->setChecked(true);
    } else {
      throw EngineError(where + action.control + " cannot be " + verb + "ed.");
    }
  } else if (verb == "select") {
    const std::string& item = action.arguments[0];
    if (c->Is(Kind::TreeView) && tree) {
      TreeNode* node = FindTreeNode(c->nodes, item);
      QTreeWidgetItem* treeItem = node ? w.ItemOf(*c, node) : nullptr;
      if (!treeItem) throw EngineError(where + action.control + " has no node \"" + item + "\".");
      tree->setCurrentItem(treeItem);
    } else if ((c->Is(Kind::ListBox) || c->Is(Kind::CheckListBox)) && list) {
      const int i = itemIndex(item);
      // In multi-selection, NoUpdate moves the current row without clearing the other selected
      // rows, and the item is then added to the selection.
      if (list->selectionMode() == QAbstractItemView::MultiSelection) {
        list->setCurrentRow(i, QItemSelectionModel::NoUpdate);
        list->item(i)->setSelected(true);
      } else {
        list->setCurrentRow(i);
      }
    } else if (c->Is(Kind::ComboBox) && combo) {
      combo->setCurrentIndex(itemIndex(item));
    } else {
      throw EngineError(where + action.control + " has nothing to select.");
    }
  } else if (verb == "scroll") {
    auto* memo = c->Is(Kind::Memo) || c->Is(Kind::RichEdit)
                     ? qobject_cast<QAbstractScrollArea*>(widget)
                     : nullptr;
    QScrollBar* bar = memo ? memo->verticalScrollBar() : nullptr;
    // A memo with text left below is moved to the bottom. Any other control, or a memo already at
    // the end, is marked as read to the end and reported directly.
    if (bar && bar->maximum() > 0 && bar->value() < bar->maximum()) {
      bar->setValue(bar->maximum());
    } else {
      // Nothing left to scroll: the whole text is in view.
      c->readToEnd = true;
      ScrolledToEnd(form, *c);
    }
  } else if (verb == "feature") {
    if (!c->Is(Kind::TreeView) || !tree) {
      throw EngineError(where + action.control + " is no feature tree.");
    }
    TreeNode* node = FindTreeNode(c->nodes, action.arguments[0]);
    QTreeWidgetItem* treeItem = node ? w.ItemOf(*c, node) : nullptr;
    if (!treeItem) {
      throw EngineError(where + action.control + " has no feature \"" + action.arguments[0] +
                        "\".");
    }
    tree->setCurrentItem(treeItem);
    // Changing the current item can run handlers; their failure is raised before the menu is
    // built.
    Rethrow();
    const std::string& choice = action.arguments[1];
    // "install" and "all" choose their entries; any other word means the feature becomes
    // unavailable.
    const FeatureMenuItem wanted = choice == "install" ? FeatureMenuItem::InstallComponentOnly
                                   : choice == "all"   ? FeatureMenuItem::InstallWithSubComponents
                                                       : FeatureMenuItem::EntireFeatureUnavailable;
    std::unique_ptr<QMenu> menu = w.FeatureMenuFor(*c, *node);
    const auto& entries = qt::FeatureMenuEntries();
    const QList<QAction*> actions = menu->actions();
    // The menu's non-separator actions are matched by position against FeatureMenuEntries(). When
    // no entry matches, nothing is triggered and no error is raised.
    size_t entry = 0;
    for (QAction* menuAction : actions) {
      if (menuAction->isSeparator()) continue;
      if (entry < entries.size() && entries[entry].item == wanted) {
        menuAction->trigger();
        break;
      }
      ++entry;
    }
  } else if (verb == "click") {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->click();
    } else if (widget) {
      ClickOn(widget);
    } else {
      // A control with no widget gets its event fired directly: OnMouseUp for a shape, OnClick for
      // anything else. A verb that matches none of the branches does nothing.
      Act(form, *c, {c->Is(Kind::Shape) ? "OnMouseUp" : "OnClick"});
    }
  }
}

MessageResult QtHost::Impl::ShowBox(std::string_view text, std::string_view title, MessageIcon icon,
                                    MessageButtons buttons, std::optional<MessageResult> answer) {
  // The box is owned by the active dialog's window, when there is one, and so it stays above that
  // window.
  QWidget* owner = nullptr;
  if (runtime) {
    if (const auto it = windows.find(runtime->ActiveDialogWindow()); it != windows.end())
      owner = it->second->window();
  }
  QMessageBox box(owner);
  box.setWindowTitle(Q(title));
  box.setText(Q(text));
  box.setIcon(icon == MessageIcon::Error         ? QMessageBox::Critical
              : icon == MessageIcon::Warning     ? QMessageBox::Warning
              : icon == MessageIcon::Question    ? QMessageBox::Question
              : icon == MessageIcon::Information ? QMessageBox::Information
                                                 : QMessageBox::NoIcon);
  const auto& set = ButtonsOf(buttons);
  std::map<QAbstractButton*, MessageResult> results;
  for (const auto& [standard, result] : set)
    results[box.addButton(standard)] = result;
  // The first button in Windows order is the default.
  box.setDefaultButton(set.front().first);
  // Pictured as it comes up, before an answer presses its button.
  if (!options.screenshotFolder.empty()) {
    // A zero-delay timer fires once exec's loop runs, so the picture shows the box as it is drawn.
    // The timer is parented to the box, so it cannot outlive it.
    QTimer::singleShot(0, &box, [this, &box] { SaveShot(&box, "MessageBox"); });
  }
  if (answer) {
    // The answer presses the button once the box is up, as a user would.
    QAbstractButton* press = nullptr;
    for (const auto& [button, result] : results) {
      if (result == *answer) press = button;
    }
    // The click happens inside exec, so the box closes just as it would for a user.
    QTimer::singleShot(0, &box, [press] { press->click(); });
  }
  box.exec();
  const auto it = results.find(box.clickedButton());
  // Closed by Escape or the close box: what Windows answers then.
  if (it == results.end()) {
    for (const auto& [standard, result] : set) {
      if (result == MessageResult::Cancel || result == MessageResult::No) return result;
    }
    return set.front().second;
  }
  return it->second;
}

// ---------------------------------------------------------------------------------------------

QtHost::QtHost(QtHostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

QtHost::~QtHost() = default;

void QtHost::Attach(DialogRuntime* runtime) {
  impl_->runtime = runtime;
}

uint64_t QtHost::CreateWindow(HostForm& form) {
  const uint64_t id = impl_->nextWindow += 0x10;
  // The window reports user actions to Impl as its FormEvents.
  impl_->windows[id] = std::make_unique<qt::FormWindow>(form, *impl_, impl_->options.files);
  return id;
}

void QtHost::ShowWindow(HostForm& form) {
  qt::FormWindow* w = impl_->WindowOf(form);
  if (!w) return;
  w->Refresh();
  QDialog* window = w->window();
  // Only a hidden window is placed, so showing it again keeps it where it was moved.
  if (!window->isVisible()) {
    const Control& root = *form.root;
    const std::optional<int32_t> left = ToInt32(root.Get("Left"));
    const std::optional<int32_t> top = ToInt32(root.Get("Top"));
    // The designed place is used only with poDesigned and at least one positive coordinate.
    // Otherwise the window is centred in the primary screen's available area. For 1920×1040 and a
    // 500×400 window, the centre (959, 519) gives (709, 319).
    if (root.Get("Position") == "poDesigned" && left && top && (*left > 0 || *top > 0)) {
      window->move(*left, *top);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
  }
  window->show();
  // Without a user, the window is not raised or given focus.
  if (!impl_->NoUser()) {
    window->raise();
    window->activateWindow();
  }
  // Laid out now, so that what needs no scrolling is known and the picture is complete.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // CheckReadToEnd and the redraw can run handlers, so their failure is raised after the picture.
  w->CheckReadToEnd();
  w->Refresh();
  impl_->Screenshot(form, *w);
  impl_->Rethrow();
  // A dialog that does not wait (a progress dialog) may have answers that check it.
  if (form.notModal) impl_->Play(form, false);
}

void QtHost::RaiseWindow(HostForm& form) {
  qt::FormWindow* w = impl_->WindowOf(form);
  if (!w || impl_->NoUser()) return;
  QDialog* window = w->window();
  // Restored from the taskbar when minimised, as Windows restores a window it activates.
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
}

void QtHost::HideWindow(HostForm& form) {
  if (qt::FormWindow* w = impl_->WindowOf(form)) {
    // A progress dialog that goes away has shown all the progress it will.
    if (w->window()->isVisible()) {
      w->Refresh();
      impl_->ShootProgress(form, *w, 1);
    }
    w->window()->hide();
  }
}

void QtHost::WaitForAnswer(HostForm& form) {
  const std::string name = DialogName(form);
  if (impl_->options.answers) {
    // The answers must exist for this dialog and must close it, by setting resultCode to something
    // other than -1.
    if (!impl_->Play(form, true) || form.resultCode == -1) {
      throw EngineError(impl_->options.answers->fileName + ": the answers for the dialog " + name +
                        " end before it is closed (click its Next, Back or Cancel button).");
    }
    return;
  }
  // Without answers and without a screen, the call fails at once and does not wait forever.
  if (impl_->NoUser()) {
    throw EngineError("The dialog " + name + " waits for an answer, but nobody can see it (Qt " +
                      QGuiApplication::platformName().toStdString() +
                      " platform): run the setup silently (/s), or give it answers "
                      "(TOVRIN_ANSWERS=FILE).");
  }
  // Handlers set resultCode when a closing button is pressed; each round of events also raises any
  // held failure.
  while (form.resultCode == -1) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    impl_->Rethrow();
  }
}

bool QtHost::BrowseForFolder(HostForm& form, std::string& folder) {
  if (impl_->options.answers || impl_->NoUser()) {
    // An unattended run takes the folder from the answers; an empty result counts as cancelled.
    folder = TakeFolderAnswer(impl_->options.answers ? &*impl_->options.answers : nullptr);
    return !folder.empty();
  }
  // Owned by the dialog, without a prompt; it opens where the target folder is.
  qt::FormWindow* w = impl_->WindowOf(form);
  // The browser opens at the form's target folder when it has one, and otherwise at the folder
  // passed in.
  std::string chosen = form.targetDir.empty() ? folder : form.targetDir;
  if (!qt::BrowseFolder(w ? w->window() : nullptr, impl_->options.files, "", chosen)) return false;
  folder = chosen;
  return true;
}

MessageResult QtHost::MessageBox(std::string_view text, std::string_view title, MessageIcon icon,
                                 MessageButtons buttons) {
  // Workers ask through the main thread, which draws every window.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    MessageResult result = MessageResult::Ok;
    impl_->loop->Invoke([&] { result = MessageBox(text, title, icon, buttons); });
    return result;
  }
  // Unattended boxes are written to out, so their text still appears in the log.
  const bool unattended = impl_->options.answers || impl_->NoUser();
  if (unattended) {
    const char* kind = icon == MessageIcon::Error      ? "error"
                       : icon == MessageIcon::Warning  ? "warning"
                       : icon == MessageIcon::Question ? "question"
                                                       : "message";
    std::lock_guard lock(impl_->outMutex);
    *impl_->options.out << "[" << title << "] " << kind << ": " << TerminalText(text) << std::endl;
  }
  if (!impl_->options.answers) {
    // With no answers and no user, the default button is returned and no box is made.
    if (impl_->NoUser()) return DefaultButton(buttons);
    return impl_->ShowBox(text, title, icon, buttons, std::nullopt);
  }
  // The answer is pressed on a real box, so the box is still pictured and closed as a user would
  // close it.
  const MessageResult answer = TakeBoxAnswer(*impl_->options.answers, text, text, buttons);
  return impl_->ShowBox(text, title, icon, buttons, answer);
}

bool QtHost::BrowseForFolder(std::string_view prompt, std::string& folder) {
  // An unattended run has nobody to ask.
  if (impl_->options.answers || impl_->NoUser()) return false;
  QWidget* owner = nullptr;
  if (impl_->runtime) {
    if (const auto it = impl_->windows.find(impl_->runtime->ActiveDialogWindow());
        it != impl_->windows.end())
      owner = it->second->window();
  }
  return qt::BrowseFolder(owner, impl_->options.files, prompt, folder);
}

std::string QtHost::UnusedAnswers() const {
  return impl_->options.answers ? dialogs::UnusedAnswers(*impl_->options.answers) : std::string();
}

void QtHost::Diagnostic(std::string_view text) {
  std::lock_guard lock(impl_->outMutex);
  *impl_->options.out << TerminalText(text) << std::endl;
}

EventLoop& QtHost::loop() {
  return *impl_->loop;
}

void QtHost::ShowStartupWindows(std::string_view splashBitmap) {
  impl_->startup = std::make_unique<qt::StartupWindows>(impl_->options.files);
  impl_->startup->Show(splashBitmap);
}

void QtHost::SetStartupProgress(int maximum, int position) {
  if (impl_->startup) impl_->startup->SetProgress(maximum, position);
}

void QtHost::SetStartupLogo(std::string_view pngFile) {
  if (impl_->startup) impl_->startup->SetLogo(pngFile);
}

void QtHost::SetTaskbarProgress(const TaskbarProgress& progress) {
  // The base implementation runs first, then the same state goes to the launcher on Linux
  // desktops.
  Ui::SetTaskbarProgress(progress);
  qt::PublishLauncherProgress(progress);
}

void QtHost::CloseStartupWindows() {
  impl_->startup.reset();
}

QWidget* QtHost::SplashWindow() const {
  return impl_->startup ? impl_->startup->splash() : nullptr;
}

QWidget* QtHost::StartupWindow() const {
  return impl_->startup ? impl_->startup->window() : nullptr;
}

QWidget* QtHost::Window(const HostForm& form) const {
  qt::FormWindow* w = impl_->WindowOf(form);
  return w ? w->window() : nullptr;
}

int QtHost::screenshots() const {
  return impl_->shots;
}

bool QtHost::SavePicture(const HostForm& form, const std::string& file) const {
  qt::FormWindow* w = impl_->WindowOf(form);
  // This works without a screenshot folder and does not add to the count of pictures.
  return w && w->window()->grab().save(Q(file), "PNG");
}

}  // namespace tovrin::dialogs
