// The HTML viewer of the wizard pages, drawn with Qt's own HTML support: pages of the machine
// (the control's loaded file), their pictures and style sheets read through the machine's file
// system, links and meta refreshes reported to the runtime as the designed viewer's events. It
// shows what a licence or welcome page needs, not the web: it fetches nothing from a network.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/Control.h"
#include "platform/FileSystem.h"

namespace tovrin::dialogs::qt {

class FormEvents;
class FormWindow;

// A page's <meta http-equiv="refresh" content="N; url=...">: its delay in seconds and its URL
// (empty when it reloads itself).
struct MetaRefresh {
  int delay = 0;
  QString url;
};
std::optional<MetaRefresh> FindMetaRefresh(const QString& html);

class HtmlView : public QTextBrowser {
 public:
  HtmlView(FormWindow& window, FormEvents& events, Control& control, FileSystem* files,
           QWidget* parent);

  // Model to widget: the page the control names (its loaded file), or its caption as the page
  // when it names none. A page is read again only when the control names another one.
  void Refresh();

 protected:
  // Pictures and style sheets of the page, from the machine: never the host's files.
  QVariant loadResource(int type, const QUrl& name) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Load(const std::string& file);
  void Clicked(const QString& href);
  void Refreshed(const MetaRefresh& refresh);

  FormWindow& window_;
  FormEvents& events_;
  Control& control_;
  FileSystem* files_;
  std::string shownFile_;                // the page shown, a Windows path
  std::optional<QString> shownCaption_;  // the caption shown instead of a page
  std::string folder_;   // the shown page's folder, which its relative names start from
  QString hrefAtMouse_;  // the link under the mouse, as the page wrote it
  QString fragment_;     // the place in the next page to scroll to
};

}  // namespace tovrin::dialogs::qt
