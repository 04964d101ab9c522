#include "dialogs/qt/HtmlView.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "dialogs/DialogRuntime.h"
#include "dialogs/qt/FormWidgets.h"
#include "formats/Text.h"
#include "formats/WinPath.h"

namespace tovrin::dialogs::qt {
namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A page's text: in the charset its byte order mark or meta tag names, else UTF-8 when it reads
// as such, else code page 1252, in which pages written on Windows without a charset are.
QString DecodePage(const std::string& bytes) {
  const QByteArrayView data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
  if (decoder.isValid()) {
    QString text = decoder.decode(data);
    if (!decoder.hasError()) return text;
  }
  QStringDecoder ansi("windows-1252");
  if (ansi.isValid()) return ansi.decode(data);
  return QString::fromLatin1(data);
}

enum class PageKind { Html, Text, Picture, None };

PageKind KindOfPage(std::string_view file) {
  const std::string_view extension = winpath::Extension(file);
  for (const char* html : {".htm", ".html", ".shtml", ".xhtml", ".hta"}) {
    if (AsciiEqualsIgnoreCase(extension, html)) return PageKind::Html;
  }
  for (const char* picture : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".ico"}) {
    if (AsciiEqualsIgnoreCase(extension, picture)) return PageKind::Picture;
  }
  if (AsciiEqualsIgnoreCase(extension, ".txt")) return PageKind::Text;
  return PageKind::None;
}

}  // namespace

std::optional<MetaRefresh> FindMetaRefresh(const QString& html) {
  static const QRegularExpression kMeta(QStringLiteral("<meta\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kRefresh(
      QStringLiteral("http-equiv\\s*=\\s*[\"']?\\s*refresh\\b"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kContent(
      QStringLiteral("\\bcontent\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kUrl(QStringLiteral("^url\\s*=\\s*"),
                                       QRegularExpression::CaseInsensitiveOption);
  for (auto it = kMeta.globalMatch(html); it.hasNext();) {
    const QString tag = it.next().captured(0);
    if (!kRefresh.match(tag).hasMatch()) continue;
    const QRegularExpressionMatch content = kContent.match(tag);
    if (!content.hasMatch()) continue;
    QString value = content.captured(1) + content.captured(2) + content.captured(3);
    // "5; url=next.htm": the delay, then the URL, perhaps quoted.
    const qsizetype split = value.indexOf(QRegularExpression(QStringLiteral("[;,]")));
    MetaRefresh refresh;
    refresh.delay = static_cast<int>(value.left(split).trimmed().toDouble());
    if (split >= 0) {
      QString url = value.mid(split + 1).trimmed();
      url.remove(kUrl);
      if (url.size() >= 2 && (url.front() == u'\'' || url.front() == u'"') &&
          url.back() == url.front()) {
        url = url.mid(1, url.size() - 2);
      }
      refresh.url = url.trimmed();
    }
    return refresh;
  }
  return std::nullopt;
}

HtmlView::HtmlView(FormWindow& window, FormEvents& events, Control& control, FileSystem* files,
                   QWidget* parent)
    : QTextBrowser(parent), window_(window), events_(events), control_(control), files_(files) {
  // Links are the runtime's first: it opens some itself and leaves the others to the viewer.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // The link as the page wrote it (a Windows path stays one); from the keyboard, as Qt read it.
    const QString href = hrefAtMouse_.isEmpty() ? url.toString() : hrefAtMouse_;
    hrefAtMouse_.clear();
    Clicked(href);
  });
}

void HtmlView::mouseReleaseEvent(QMouseEvent* event) {
  hrefAtMouse_ = anchorAt(event->position().toPoint());
  QTextBrowser::mouseReleaseEvent(event);
  hrefAtMouse_.clear();
}

void HtmlView::Refresh() {
  const std::string& file = control_.loadedFile;
  if (!file.empty()) {
    if (!winpath::Equals(file, shownFile_)) Load(file);
    return;
  }
  const QString caption = Q(control_.Get("Caption"));
  if (shownCaption_ == caption) return;
  shownFile_.clear();
  folder_.clear();
  shownCaption_ = caption;
  if (Qt::mightBeRichText(caption)) {
    setHtml(caption);
  } else {
    setPlainText(caption);
  }
}

void HtmlView::Load(const std::string& file) {
  shownFile_ = file;
  shownCaption_.reset();
  folder_ = winpath::Parent(file);
  std::string bytes;
  if (!files_ || files_->ReadFile(file, bytes) != kErrorSuccess) {
    clear();
    return;
  }
  std::optional<MetaRefresh> refresh;
  switch (KindOfPage(file)) {
    case PageKind::Html: {
      const QString html = DecodePage(bytes);
      setHtml(html);
      refresh = FindMetaRefresh(html);
      break;
    }
    case PageKind::Text:
      setPlainText(DecodePage(bytes));
      break;
    case PageKind::Picture:
      setHtml(QStringLiteral("<img src=\"%1\">").arg(Q(winpath::FileName(file)).toHtmlEscaped()));
      break;
    case PageKind::None:
      clear();
      break;
  }
  if (!fragment_.isEmpty()) scrollToAnchor(fragment_);
  fragment_.clear();
  if (!refresh) return;
  // Reported once the page is up: while the dialog is still being prepared the runtime takes
  // no events.
  QTimer::singleShot(0, this, [this, file, refresh = *refresh] {
    if (winpath::Equals(shownFile_, file)) Refreshed(refresh);
  });
}

QVariant HtmlView::loadResource(int type, const QUrl& name) {
  const std::string file = HtmlLinkFile(folder_, name.toString().toStdString());
  std::string bytes;
  if (file.empty() || !files_ || files_->ReadFile(file, bytes) != kErrorSuccess) return {};
  if (type == QTextDocument::StyleSheetResource) return DecodePage(bytes);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void HtmlView::Clicked(const QString& href) {
  control_.link = href.toStdString();
  events_.Act(window_.form(), control_, {"OnHotSpotClick"});
  if (control_.link.empty()) return;  // the runtime handled it
  // Left to the viewer: a place in this page, or another page of the machine. Web addresses go
  // nowhere: there is no browser here.
  const QString left = Q(control_.link);
  const qsizetype hash = left.indexOf(u'#');
  const QString fragment = hash >= 0 ? left.mid(hash + 1) : QString();
  if (hash == 0) {
    scrollToAnchor(fragment);
    return;
  }
  const std::string file = HtmlLinkFile(folder_, control_.link);
  if (file.empty() || KindOfPage(file) == PageKind::None || !files_ || !files_->FileExists(file))
    return;
  fragment_ = fragment;
  control_.loadedFile = file;
  window_.Refresh();
}

void HtmlView::Refreshed(const MetaRefresh& refresh) {
  control_.refreshDelay = refresh.delay;
  control_.refreshTarget = refresh.url.toStdString();
  events_.Act(window_.form(), control_, {"OnMetaRefresh"});
  if (control_.refreshTarget.empty()) return;
  // The runtime took the refresh: after the delay, the target replaces the page, unless the
  // user went to another one meanwhile, and the dialog takes the new page's title.
  const std::string target = control_.refreshTarget;
  const std::string page = window_.form().metaPage;
  const std::chrono::seconds delay(std::clamp(refresh.delay, 0, 2000000));  // a timer's range
  QTimer::singleShot(delay, this, [this, target, page] {
    if (!winpath::Equals(control_.loadedFile, page)) return;
    control_.loadedFile = target;
    Refresh();
    window_.form().root->Set("Caption", documentTitle().toStdString());
    window_.Refresh();
  });
}

}  // namespace tovrin::dialogs::qt
