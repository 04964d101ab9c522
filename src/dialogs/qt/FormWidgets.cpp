/*
 * Builds and keeps a Qt window for a designed form. FormWindow walks the control model once,
 * making one widget per control in Build, recording each pair in entries_, and wiring user signals
 * in Connect so that each change is written into the model before it is passed to FormEvents as
 * the control's events. Refresh runs the other way, model to widget, with each widget's signals
 * blocked so that drawing is not reported as a user's change. Helpers in the anonymous namespace
 * read the designer's property strings: colours, fonts, alignment, pictures, bevels and shapes.
 * File and shell controls come from FileWidgets and report through their own callback, and
 * CheckReadToEnd marks text views that need no scrolling as read.
 */
#include "dialogs/qt/FormWidgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>

#include "dialogs/qt/FileWidgets.h"
#include "dialogs/qt/HtmlView.h"
#include "dialogs/qt/PaintedWidgets.h"
#include "formats/Text.h"
#include "formats/WinPath.h"

namespace tovrin::dialogs::qt {
namespace {

// The top-level window: its close box and Escape ask the host instead of closing, as the
// designed dialogs route both through their Cancel button.
class FormDialog : public QDialog {
 public:
  // Runs for both Escape, through reject, and the close box. The dialog itself never closes here,
  // so the host decides; with a null callback both do nothing.
  std::function<void()> onClose;
  // The glass band: the margins of the form that are glass, or the whole form as a sheet.
  bool glass = false;
  // When set, the whole rect is glass and glassMargins are not read.
  bool sheetOfGlass = false;
  // Widths of the glass band at each edge; the rect with these removed is the form's middle, which
  // is not glass.
  QMargins glassMargins;

 protected:
  // A point is on glass when glass is on and either the whole form is glass or the point lies
  // outside the inner rect. For example, with a top margin of 40, any point at y below 40 counts.
  bool OnGlass(QPoint at) const {
    return glass && (sheetOfGlass || !rect().marginsRemoved(glassMargins).contains(at));
  }
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    if (!glass) return;
    QPainter painter(this);
    if (sheetOfGlass) {
      PaintGlass(painter, rect());
      return;
    }
    // The band is painted as four strips around the inner rect: full-width top and bottom strips,
    // then left and right strips only as tall as the inner rect, so each corner is painted once.
    const QRect inner = rect().marginsRemoved(glassMargins);
    PaintGlass(painter, QRect(0, 0, width(), inner.top()));
    // QRect's bottom() and right() are the last pixel inside, so the strips below and to the right
    // start one past them.
    PaintGlass(painter, QRect(0, inner.bottom() + 1, width(), height() - inner.bottom() - 1));
    PaintGlass(painter, QRect(0, inner.top(), inner.left(), inner.height()));
    PaintGlass(painter,
               QRect(inner.right() + 1, inner.top(), width() - inner.right() - 1, inner.height()));
  }
  // The glass band moves the window, as its title bar does.
  void mousePressEvent(QMouseEvent* event) override {
    // Only a left press on glass, with a native window handle, starts a system move. Any other
    // press goes to QDialog as usual.
    if (event->button() == Qt::LeftButton && OnGlass(event->position().toPoint()) &&
        windowHandle()) {
      windowHandle()->startSystemMove();
      return;
    }
    QDialog::mousePressEvent(event);
  }
  // Escape lands here. Not calling QDialog::reject keeps the dialog open until the host acts on
  // onClose.
  void reject() override {
    if (onClose) onClose();
  }
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps the window open; what happens next is up to onClose.
    event->ignore();
    if (onClose) onClose();
  }
};

// Labels and images: a click on them is a button's click when their Tag gives them a role.
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Build sets this to run the control's OnClick event.
  std::function<void()> onClick;

 protected:
  // Fires only on a left-button release that ends inside the label, so pressing and then dragging
  // off the label cancels the click.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (onClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
      onClick();
  }
};

// Panels, bevels, shapes and the controls drawn as frames for now: painted by a function.
class PaintFrame : public QFrame {
 public:
  using QFrame::QFrame;
  // Draws inside the widget rect after the frame's own border is painted. When it is null, only
  // the frame shows.
  std::function<void(QPainter&, const QRect&)> paint;
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (!paint) return;
    QPainter painter(this);
    paint(painter, rect());
  }
  // Same rule as ClickLabel: only a left release inside the frame counts as a click.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    if (onClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
      onClick();
  }
};

// The feature tree opens its menu when the user releases the mouse on a node's icon, or with the
// context-menu key on the selected node.
class FeatureTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  std::function<void(QTreeWidgetItem*, QPoint)> onMenu;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QTreeWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(at);
    if (!item || !onMenu) return;
    // The hit area runs from the item's left edge across the icon width plus 4 pixels, so a
    // release on the text opens no menu.
    const QRect cell = visualItemRect(item);
    if (at.x() >= cell.left() && at.x() < cell.left() + iconSize().width() + 4)
      onMenu(item, viewport()->mapToGlobal(at));
  }
  // The context-menu key opens the menu at the current item's bottom-right corner, not at the
  // mouse. With no current item or no callback, nothing happens.
  void contextMenuEvent(QContextMenuEvent* event) override {
    QTreeWidgetItem* item = currentItem();
    if (!item || !onMenu) return;
    event->accept();
    onMenu(item, viewport()->mapToGlobal(visualItemRect(item).bottomRight()));
  }
};

// Item data role that holds the model's TreeNode pointer as a quintptr. ItemOf, RefreshTree,
// Connect and the feature menu all read it back.
constexpr int kNodeRole = Qt::UserRole + 1;

// Converts by explicit length, so a string_view without a terminating null is read correctly.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Whatever ToInt32 cannot read gives the fallback.
int Int(const Control& c, std::string_view property, int fallback = 0) {
  return ToInt32(c.Get(property)).value_or(fallback);
}

// Reads the control's own properties list directly, without going through Get, and compares names
// without regard to case.
bool Stated(const Control& c, std::string_view property) {
  return std::any_of(c.properties().begin(), c.properties().end(),
                     [&](const Property& p) { return AsciiEqualsIgnoreCase(p.name, property); });
}

bool Has(const Control& c, std::string_view property) {
  bool has = false;
  c.Get(property, &has);
  return has;
}

// An absent or empty value gives the fallback. Any other value is true only when it is exactly
// "True", so "true" reads as false.
bool IsTrue(const Control& c, std::string_view property, bool fallback) {
  bool has = false;
  const std::string value = c.Get(property, &has);
  return has && !value.empty() ? value == "True" : fallback;
}

// Labels show "&x" as an underlined x and "&&" as "&"; a QLabel without a buddy shows them as
// written.
QString WithoutAccelerators(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An '&' followed by any character is dropped and that character is kept, so "&Next" gives
    // "Next" and "&&" gives "&". A lone '&' at the end is kept.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return Q(out);
}

// Lines of a memo: the model keeps CR LF, the widget LF.
QString MemoText(const Control& c) {
  // Every CR is dropped wherever it stands, not only before an LF.
  const std::string text = c.Text();
  std::string out;
  for (char ch : text)
    if (ch != '\r') out += ch;
  return Q(out);
}

// The controls drawn as text views: memos (QPlainTextEdit), and rich edits (QTextEdit, whose full
// text layout draws an RTF document formatted).
bool IsTextView(const Control& c) {
  return c.Is(Kind::Memo) || c.Is(Kind::RichEdit);
}

// Model to a memo or rich edit (QPlainTextEdit or QTextEdit, which name their options alike).
template <typename View>
void RefreshTextView(const Control& c, View* view) {
  // RTF text in a rich edit is rendered as a formatted document. Any other text, including RTF in
  // a memo, is shown as plain text.
  if (c.Is(Kind::RichEdit) && IsRtf(c.Text())) {
    // Read again only when the model's text changed: the widget's plain text is the document's,
    // never the model's.
    const QString source = Q(c.Text());
    // The RTF source last rendered is cached on the widget in its tovrinRtf property, because the
    // document's plain text cannot be compared with the model's RTF.
    if (view->property("tovrinRtf").toString() != source) {
      RtfToDocument(c.Text(), *view->document());
      // The widget's cursor went along with the text written: a new text is shown from its top.
      view->moveCursor(QTextCursor::Start);
      view->setProperty("tovrinRtf", source);
    }
  } else {
    // Clearing the cache means a later switch back to RTF renders the document afresh.
    view->setProperty("tovrinRtf", QString());
    const QString text = MemoText(c);
    // The text is set only when it differs, which keeps the user's cursor and scroll position
    // across refreshes.
    if (view->toPlainText() != text) view->setPlainText(text);
  }
  // Read-only only for the exact value "True". The textChanged handler in ConnectTextView skips
  // read-only views.
  view->setReadOnly(c.Get("ReadOnly") == "True");
  // Word wrap is on when the property is absent or empty.
  const bool wrap = IsTrue(c, "WordWrap", true);
  view->setLineWrapMode(wrap ? View::WidgetWidth : View::NoWrap);
  const std::string bars = c.Get("ScrollBars");
  // A text that fits shows no scroll bar, whatever the design asks: a disabled bar beside a
  // licence that is all there reads as if there were more.
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With wrapping on there is nothing to scroll sideways, so the horizontal bar is off. Without
  // wrapping, ssHorizontal or ssBoth force the bar on, and any other value shows it as needed.
  view->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff
                                     : bars == "ssHorizontal" || bars == "ssBoth"
                                         ? Qt::ScrollBarAlwaysOn
                                         : Qt::ScrollBarAsNeeded);
}

// A user's typing goes into the model as CR LF lines; scrolling to the end reads a watched text.
template <typename View>
void ConnectTextView(View* view, std::function<void(const std::string&)> typed,
                     std::function<void()> atEnd) {
  // Each LF becomes CR LF, the reverse of MemoText; the text goes out as UTF-8. A read-only view
  // reports nothing.
  QObject::connect(view, &View::textChanged, view, [view, typed] {
    if (view->isReadOnly()) return;
    std::string text;
    for (char ch : view->toPlainText().toStdString()) {
      if (ch == '\n') text += '\r';
      text += ch;
    }
    typed(text);
  });
  QScrollBar* bar = view->verticalScrollBar();
  // A text that needs no scrolling is read once it is shown (CheckReadToEnd).
  QObject::connect(bar, &QScrollBar::valueChanged, view, [bar, atEnd](int value) {
    // A bar whose maximum is 0 has nothing to scroll and is left to CheckReadToEnd. Otherwise only
    // reaching the maximum counts, so atEnd can run again each time the user scrolls back to the
    // end.
    if (bar->maximum() == 0 || value < bar->maximum()) return;
    atEnd();
  });
}

// The designer's colours: names, system colours and $00BBGGRR numbers.
std::optional<QColor> ColorOf(std::string_view text) {
  // Named colours are looked up first, ignoring case. Their values are RGB, as QColor::fromRgb
  // reads them.
  static const std::pair<const char*, QRgb> kNamed[] = {
      {"clBlack", 0x000000},      {"clMaroon", 0x800000},        {"clGreen", 0x008000},
      {"clOlive", 0x808000},      {"clNavy", 0x000080},          {"clPurple", 0x800080},
      {"clTeal", 0x008080},       {"clGray", 0x808080},          {"clSilver", 0xC0C0C0},
      {"clRed", 0xFF0000},        {"clLime", 0x00FF00},          {"clYellow", 0xFFFF00},
      {"clBlue", 0x0000FF},       {"clFuchsia", 0xFF00FF},       {"clAqua", 0x00FFFF},
      {"clWhite", 0xFFFFFF},      {"clMoneyGreen", 0xC0DCC0},    {"clSkyBlue", 0xA6CAF0},
      {"clCream", 0xFFFBF0},      {"clMedGray", 0xA4A0A0},       {"clWindow", 0xFFFFFF},
      {"clWindowText", 0x000000}, {"clBtnFace", 0xF0F0F0},       {"clBtnText", 0x000000},
      {"clHighlight", 0x0078D7},  {"clHighlightText", 0xFFFFFF}, {"clInfoBk", 0xFFFFE1},
      {"clGrayText", 0x6D6D6D},   {"clBtnShadow", 0xA0A0A0},     {"clBtnHighlight", 0xFFFFFF},
  };
  for (const auto& [name, rgb] : kNamed) {
    if (AsciiEqualsIgnoreCase(name, text)) return QColor::fromRgb(rgb);
  }
  std::optional<int64_t> value;
  // A '$' prefix means hex. Any character that is not a hex digit gives no colour.
  if (!text.empty() && text[0] == '$') {
    int64_t v = 0;
    for (char ch : text.substr(1)) {
      const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                 : -1;
      if (digit < 0) return std::nullopt;
      v = v * 16 + digit;
    }
    value = v;
  } else {
    // Anything else is a decimal number as ToInt64 reads it. A name that is neither in the table
    // nor a number gives no colour.
    value = ToInt64(text);
  }
  if (!value) return std::nullopt;
  // Only the low 32 bits are kept. A value with the top bit set is read as a system colour index;
  // for example, $8000000F takes the index 15 branch.
  const uint32_t bits = static_cast<uint32_t>(*value);
  if (bits & 0x80000000u) {
    // A system colour by its index.
    switch (bits & 0xFF) {
      case 5:
      case 14:
      case 20:
        return QColor(Qt::white);
      case 8:
      case 18:
        return QColor(Qt::black);
      case 13:
        return QColor::fromRgb(0x0078D7);
      case 15:
        return QColor::fromRgb(0xF0F0F0);
      default:
        return std::nullopt;
    }
  }
  // Otherwise the low byte is red, the next byte green and the next blue, so $0000FF is red and
  // $FF0000 is blue. Bits 24 to 30 are ignored.
  return QColor(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
}

// The form always has its own font. Any other control has one when ParentFont is "False" or when
// any of the Font properties is written in its file.
bool OwnFont(const Control& c) {
  if (c.kind() == Kind::Form || c.Get("ParentFont") == "False") return true;
  // Assigning a font at design time turns ParentFont off, even when the file does not say so.
  for (const char* p : {"Font.Name", "Font.Height", "Font.Size", "Font.Style", "Font.Color"}) {
    if (Stated(c, p)) return true;
  }
  return false;
}

// The passed-in font is the parent's. The family and size change only when the control states
// them, but bold, italic, underline and strike-out are always set from Font.Style, so an absent
// style clears any of these the parent had.
QFont FontOf(const Control& c, QFont font) {
  // The Windows interface fonts are not on every host: the host's interface font stands in.
  static const char* const kInterfaceFonts[] = {"MS Sans Serif", "Microsoft Sans Serif",
                                                "MS Shell Dlg",  "MS Shell Dlg 2",
                                                "Tahoma",        "Segoe UI"};
  const std::string name = c.Get("Font.Name");
  if (!name.empty() &&
      std::none_of(std::begin(kInterfaceFonts), std::end(kInterfaceFonts),
                   [&](const char* f) { return AsciiEqualsIgnoreCase(f, name); })) {
    // The known Windows interface faces keep the passed-in family; only other names replace it.
    font.setFamily(Q(name));
  }
  if (Stated(c, "Font.Size")) {
    // Font.Size wins over Font.Height when present. The size is at least 1 point, and 8 when it
    // cannot be read.
    font.setPointSize(std::max(1, Int(c, "Font.Size", 8)));
  } else {
    // A negative height is the character height in pixels; a positive one includes the
    // internal leading.
    const int height = Int(c, "Font.Height", -11);
    // The default height of -11 gives 11 pixels. A positive 15 gives 15*4/5 = 12 pixels, taking a
    // fifth off as leading. Either way the size is at least 1 pixel.
    font.setPixelSize(std::max(1, height < 0 ? -height : height * 4 / 5));
  }
  const std::string style = c.Get("Font.Style");
  // Styles are matched as substrings, so a set such as "[fsBold,fsItalic]" sets both.
  font.setBold(style.find("fsBold") != std::string::npos);
  font.setItalic(style.find("fsItalic") != std::string::npos);
  font.setUnderline(style.find("fsUnderline") != std::string::npos);
  font.setStrikeOut(style.find("fsStrikeOut") != std::string::npos);
  return font;
}

// Where an aligned control stands (alTop, alBottom, alLeft, alRight, alClient): its parent's
// client area is handed out in that order, each kind in the children's order, every visible
// aligned sibling taking its strip from what the earlier ones left. designed: where the form
// puts the control; an unaligned control stays there.
QRect AlignedGeometry(const Control& c, const QRect& designed) {
  // The kinds in the order in which they take space.
  static const char* const kOrder[] = {"alTop", "alBottom", "alLeft", "alRight", "alClient"};
  const std::string align = c.Get("Align");
  const Control* parent = c.parent();
  if (!parent || align == "alNone" || align.empty()) return designed;
  // A form's size is its client size, falling back to the outer Width and Height when either
  // client dimension is unset or not positive.
  int width = Int(*parent, parent->kind() == Kind::Form ? "ClientWidth" : "Width");
  int height = Int(*parent, parent->kind() == Kind::Form ? "ClientHeight" : "Height");
  if (parent->kind() == Kind::Form && (width <= 0 || height <= 0)) {
    width = Int(*parent, "Width");
    height = Int(*parent, "Height");
  }
  // Negative sizes become an empty area.
  QRect free(0, 0, std::max(0, width), std::max(0, height));
  for (const char* kind : kOrder) {
    for (const auto& sibling : parent->children()) {
      if (sibling->Get("Align") != kind || sibling->Get("Visible") == "False") continue;
      // A sibling's strip is clamped to what is left, so strips never overlap, even when together
      // they would overflow the parent.
      const int w = std::min(free.width(), std::max(0, Int(*sibling, "Width")));
      const int h = std::min(free.height(), std::max(0, Int(*sibling, "Height")));
      QRect r;
      // For example, in a 400x300 parent an alTop of height 40 gets (0,0,400,40) and leaves
      // (0,40,400,260). An alBottom of height 50 then gets y = 299+1-50 = 250.
      if (std::string_view(kind) == "alTop") {
        r = QRect(free.left(), free.top(), free.width(), h);
        free.setTop(free.top() + h);
      } else if (std::string_view(kind) == "alBottom") {
        r = QRect(free.left(), free.bottom() + 1 - h, free.width(), h);
        free.setBottom(free.bottom() - h);
      } else if (std::string_view(kind) == "alLeft") {
        r = QRect(free.left(), free.top(), w, free.height());
        free.setLeft(free.left() + w);
      } else if (std::string_view(kind) == "alRight") {
        r = QRect(free.right() + 1 - w, free.top(), w, free.height());
        free.setRight(free.right() - w);
      } else {
        // alClient takes all that is left and does not reduce it.
        r = free;
      }
      // Earlier siblings are laid out only to use up space; the walk stops at the control itself.
      if (sibling.get() == &c) return r;
    }
  }
  return designed;  // hidden, or an alignment the designer does not have
}

// The graphic controls of the designer draw on their parent, beneath its windowed controls.
bool IsGraphic(const Control& c) {
  // RefreshControl does not test these kinds; LowerGraphics uses them to push these widgets
  // beneath their windowed siblings.
  return c.Is(Kind::Label) || c.Is(Kind::Image) || c.Is(Kind::Bevel) || c.Is(Kind::Shape) ||
         c.Is(Kind::SpeedButton) || c.Is(Kind::Gauge) || c.Is(Kind::GlowLabel);
}

// A raised bevel puts the light colour first, on the outer or top-left line, and the dark colour
// second. A lowered bevel swaps them.
void PaintBevel(const Control& c, QPainter& painter, const QRect& r, const QPalette& palette) {
  const bool raised = c.Get("Style") == "bsRaised";
  const QColor dark = palette.color(QPalette::Dark);
  const QColor light = palette.color(QPalette::Light);
  const QColor first = raised ? light : dark;
  const QColor second = raised ? dark : light;
  // An absent or empty Shape means bsBox.
  const std::string shape = Has(c, "Shape") && !c.Get("Shape").empty() ? c.Get("Shape") : "bsBox";
  const auto line = [&](QPoint a, QPoint b, QPoint step) {
    painter.setPen(first);
    painter.drawLine(a, b);
    painter.setPen(second);
    painter.drawLine(a + step, b + step);
  };
  if (shape == "bsTopLine") {
    line(r.topLeft(), r.topRight(), {0, 1});
  } else if (shape == "bsBottomLine") {
    // Bottom and right lines start one pixel in, so the second line, offset by one step, still
    // lands inside r.
    line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), {0, 1});
  } else if (shape == "bsLeftLine") {
    line(r.topLeft(), r.bottomLeft(), {1, 0});
  } else if (shape == "bsRightLine") {
    line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), {1, 0});
  } else if (shape != "bsSpacer") {
    painter.setPen(first);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    if (shape == "bsFrame") {
      painter.setPen(second);
      painter.drawRect(r.adjusted(1, 1, -2, -2));
    }
  }
}

void PaintShape(const Control& c, QPainter& painter, const QRect& r) {
  painter.setRenderHint(QPainter::Antialiasing);
  // Colours that cannot be read fall back to a white brush and a black pen. bsClear leaves the
  // inside unfilled.
  const QColor brush = ColorOf(c.Get("Brush.Color")).value_or(QColor(Qt::white));
  const QColor pen = ColorOf(c.Get("Pen.Color")).value_or(QColor(Qt::black));
  painter.setBrush(c.Get("Brush.Style") == "bsClear" ? QBrush(Qt::NoBrush) : QBrush(brush));
  painter.setPen(pen);
  const std::string shape = c.Get("Shape");
  // The box is one pixel smaller so that the pen's right and bottom edges fall inside the widget.
  QRect box = r.adjusted(0, 0, -1, -1);
  if (shape == "stSquare" || shape == "stRoundSquare" || shape == "stCircle") {
    // Square kinds use the shorter side, centred in the box. For example, a 100x60 widget gives a
    // 99x59 box and a centred 59-pixel square.
    const int side = std::min(box.width(), box.height());
    box = QRect(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  }
  if (shape == "stEllipse" || shape == "stCircle") {
    painter.drawEllipse(box);
  } else if (shape == "stRoundRect" || shape == "stRoundSquare") {
    // Corners are rounded with a radius of a quarter of the shorter side.
    const int radius = std::min(box.width(), box.height()) / 4;
    painter.drawRoundedRect(box, radius, radius);
  } else {
    // Any other shape draws a plain rectangle.
    painter.drawRect(box);
  }
}

// The icons of the feature tree: selected, or left out.
QPixmap NodeIcon(bool selected) {
  // A 16x16 transparent pixmap holding a box: a green tick for a selected feature, a red cross for
  // one left out.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0x60, 0x60, 0x60));
  painter.setBrush(Qt::white);
  painter.drawRect(1, 2, 13, 12);
  if (selected) {
    painter.setPen(QPen(QColor(0x10, 0x80, 0x30), 2));
    painter.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
  } else {
    painter.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
    painter.drawLine(4, 5, 11, 12);
    painter.drawLine(11, 5, 4, 12);
  }
  return pixmap;
}

// Lists every node depth-first in display order. Children are pushed in reverse so the first is
// popped first, giving each parent, then its subtree, then its next sibling. RefreshTree compares
// this list with the one it last drew.
std::vector<const TreeNode*> NodesOf(const Control& tree) {
  std::vector<const TreeNode*> all;
  std::vector<const TreeNode*> stack;
  for (auto it = tree.nodes.rbegin(); it != tree.nodes.rend(); ++it)
    stack.push_back(it->get());
  while (!stack.empty()) {
    const TreeNode* n = stack.back();
    stack.pop_back();
    all.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
      stack.push_back(it->get());
  }
  return all;
}

std::vector<std::string> Items(const Control& c) {
  return c.GetLines("Items.Strings");
}

// Compares counts and then texts in order. Refresh rebuilds a list only when this is false, which
// keeps its selection and scroll position otherwise.
bool SameItems(const QListWidget* list, const std::vector<std::string>& items) {
  if (list->count() != static_cast<int>(items.size())) return false;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() != Q(items[static_cast<size_t>(i)])) return false;
  }
  return true;
}

}  // namespace

// The captions keep their '&' accelerators for QMenu. FeatureMenuFor puts a separator before the
// third entry.
const std::vector<FeatureMenuEntry>& FeatureMenuEntries() {
  static const std::vector<FeatureMenuEntry> entries = {
      {"Will be &installed on local hard drive", FeatureMenuItem::InstallComponentOnly},
      {"&Entire feature will be installed on local hard drive",
       FeatureMenuItem::InstallWithSubComponents},
      {"Entire feature will be &unavailable", FeatureMenuItem::EntireFeatureUnavailable},
  };
  return entries;
}

// Tries several layouts of the designer's picture bytes in turn and returns the first that Qt
// loads. When none loads, the pixmap is null.
QPixmap PictureFromFormData(std::string_view data) {
  QPixmap pixmap;
  if (data.empty()) return pixmap;
  // The designer writes the picture's class name first: a length byte and the name.
  const auto load = [&](std::string_view bytes) {
    return pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                               static_cast<uint>(bytes.size()));
  };
  // The first byte is the class name's length; for example, a first byte of 7 puts the image at
  // offset 8.
  const size_t nameLength = static_cast<unsigned char>(data[0]);
  // This is skipped when the stated name would run past the data, since the bytes then cannot have
  // this layout.
  if (nameLength + 1 <= data.size()) {
    std::string_view image = data.substr(1 + nameLength);
    // Bitmaps and JPEG pictures carry their size before the image.
    if (load(image) || (image.size() > 4 && load(image.substr(4)))) return pixmap;
  }
  // A bitmap property (a button's glyph) has no class name: its size, then the bitmap.
  if (data.size() > 4 && load(data.substr(4))) return pixmap;
  // Last, the bytes are tried as a whole image file.
  load(data);
  return pixmap;
}

// ---------------------------------------------------------------------------------------------

FormWindow::FormWindow(HostForm& form, FormEvents& events, FileSystem* files)
    : form_(form),
      events_(events),
      files_(files),
      selectedIcon_(NodeIcon(true)),
      leftOutIcon_(NodeIcon(false)) {
  // The dialog is kept as a FormDialog so that its glass fields can be set below. Its close
  // requests reach the host through CloseRequested.
  auto dialog = std::make_unique<FormDialog>();
  dialog->onClose = [this] { events_.CloseRequested(form_); };
  window_ = std::move(dialog);
  Control& root = *form_.root;
  window_->setObjectName(Q(root.name()));
  window_->setFont(FontOf(root, window_->font()));
  // The form's colour is applied only when the file states it and it reads as a colour.
  if (const auto color = ColorOf(root.Get("Color")); color && Stated(root, "Color")) {
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, *color);
    window_->setPalette(palette);
  }
  if (root.Get("GlassFrame.Enabled") == "True") {
    auto* dialog = static_cast<FormDialog*>(window_.get());
    dialog->glass = true;
    dialog->sheetOfGlass = root.Get("GlassFrame.SheetOfGlass") == "True";
    // Negative glass margins become 0.
    dialog->glassMargins = QMargins(
        std::max(0, Int(root, "GlassFrame.Left")), std::max(0, Int(root, "GlassFrame.Top")),
        std::max(0, Int(root, "GlassFrame.Right")), std::max(0, Int(root, "GlassFrame.Bottom")));
  }
  // Widgets are built depth-first. The form's own graphic children are then lowered, and a first
  // Refresh draws everything from the model.
  for (const auto& child : root.children())
    Build(*child, window_.get());
  LowerGraphics(root);
  Refresh();
}

QWidget* FormWindow::BuildUpDown(Control& c, QWidget* parent) {
  // Two arrows that step Position between Min and Max and show it in the associated edit, typed
  // there as a user types, so that the edit's binding writes its variable.
  auto* box = new QWidget(parent);
  const bool horizontal = c.Get("Orientation") == "udHorizontal";
  QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(box));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const auto step = [this, &c](int direction) {
    const int min = Int(c, "Min", 0);
    // A Max below Min is raised to Min, so the range is never empty.
    const int max = std::max(min, Int(c, "Max", 100));
    int position = Int(c, "Position", 0) + direction * std::max(1, Int(c, "Increment", 1));
    // With Wrap on, stepping past either end jumps to the other. For example, with Min 0, Max 10,
    // Increment 3 and Position 9, an up step gives 12, which wraps to 0; without Wrap it is
    // clamped to 10.
    if (c.Get("Wrap") == "True" && (position > max || position < min)) {
      position = position > max ? min : max;
    }
    position = std::clamp(position, min, max);
    c.Set("Position", std::to_string(position));
    // The associate is looked up by name on each step. Selecting all and inserting, instead of
    // calling setText, fires the edit's textChanged, so its own binding writes the model. A
    // disabled edit is left alone.
    if (Control* buddy = FindControl(*form_.root, c.Get("Associate"))) {
      if (auto* edit = qobject_cast<QLineEdit*>(Widget(*buddy)); edit && edit->isEnabled()) {
        edit->selectAll();
        edit->insert(QString::number(position));
      }
    }
  };
  // Vertical arrows: up adds and down subtracts. Horizontal arrows: left subtracts and right adds.
  // The first pair is placed first in the layout.
  const std::pair<int, Qt::ArrowType> arrows[] = {
      horizontal ? std::pair{-1, Qt::LeftArrow} : std::pair{1, Qt::UpArrow},
      horizontal ? std::pair{1, Qt::RightArrow} : std::pair{-1, Qt::DownArrow}};
  for (const auto& [direction, arrow] : arrows) {
    auto* button = new QToolButton(box);
    button->setArrowType(arrow);
    // While the button is held, auto-repeat sends clicked over and over, and each click is one
    // step.
    button->setAutoRepeat(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QObject::connect(button, &QToolButton::clicked, button, [step, d = direction] { step(d); });
    layout->addWidget(button);
  }
  return box;
}

FormWindow::~FormWindow() {
  // Widgets going away may still signal (a tree losing its current item): no one listens now.
  for (const Entry& e : entries_)
    e.widget->blockSignals(true);
  // Clearing onClose means that a close arriving during teardown reaches no host.
  static_cast<FormDialog*>(window_.get())->onClose = nullptr;
}

// A linear search over entries_; null for a control that has no widget in this window.
QWidget* FormWindow::Widget(const Control& control) const {
  for (const Entry& e : entries_) {
    if (e.control == &control) return e.widget;
  }
  return nullptr;
}

QWidget* FormWindow::Build(Control& c, QWidget* parent) {
  // Makes the widget for one control by its kind, styles it, records it, wires it, and then builds
  // its children into it. Kinds not listed become a PaintFrame.
  QWidget* w = nullptr;
  // File and shell kinds are checked first, before any of the kind tests below.
  if (IsFileControl(c)) {
    w = CreateFileControl(c, files_, parent);
  } else if (c.Is(Kind::Label) || c.Is(Kind::StaticText) || c.Is(Kind::GlowLabel) ||
             c.Is(Kind::Image) || c.Is(Kind::AeroPngImage)) {
    auto* label = new ClickLabel(parent);
    label->onClick = [this, &c] { events_.Act(form_, c, {"OnClick"}); };
    if (c.Is(Kind::Image) || c.Is(Kind::AeroPngImage)) {
      label->setPixmap(Picture(c));
      // The loaded file's name is cached on the label, so RefreshControl reloads the picture only
      // when the name changes.
      label->setProperty("tovrinFile", Q(c.loadedFile));
    }
    // The glow size defaults to 10.
    if (c.Is(Kind::GlowLabel)) AddGlow(label, Int(c, "GlowSize", 10));
    w = label;
  } else if (c.Is(Kind::Edit) || c.Is(Kind::MaskEdit)) {
    w = new QLineEdit(parent);
  } else if (c.Is(Kind::RichEdit)) {
    auto* rich = new QTextEdit(parent);
    rich->setTabChangesFocus(true);
    rich->setAcceptRichText(false);  // what a user types or pastes is the model's plain text
    w = rich;
  } else if (c.Is(Kind::Memo)) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setTabChangesFocus(true);
    w = memo;
  } else if (c.Is(Kind::AeroBackButton)) {
    w = new BackArrowButton(parent);
  } else if (c.Is(Kind::Button) || c.Is(Kind::AeroPngButton) || c.Is(Kind::RzBmpButton) ||
             c.Is(Kind::SpeedButton)) {
    auto* button = new QPushButton(parent);
    // Only a speed button can be flat, and only when Flat is "True".
    button->setFlat(c.Is(Kind::SpeedButton) && IsTrue(c, "Flat", false));
    // A button's picture (a glyph, a PNG) stands beside its caption.
    if (const QPixmap glyph = Picture(c); !glyph.isNull()) {
      button->setIcon(glyph);
      button->setIconSize(glyph.size());
    }
    w = button;
  } else if (c.Is(Kind::UpDown)) {
    w = BuildUpDown(c, parent);
  } else if (c.Is(Kind::CheckBox)) {
    w = new QCheckBox(parent);
  } else if (c.Is(Kind::RadioButton)) {
    w = new QRadioButton(parent);
  } else if (c.Is(Kind::ListBox) || c.Is(Kind::CheckListBox)) {
    w = new QListWidget(parent);
  } else if (c.Is(Kind::ComboBox)) {
    w = new QComboBox(parent);
  } else if (c.Is(Kind::GroupBox)) {
    w = new QGroupBox(parent);
  } else if (c.Is(Kind::ProgressBar) || c.Is(Kind::Gauge)) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(c.Is(Kind::Gauge));
    bar->setAlignment(Qt::AlignCenter);
    w = bar;
  } else if (c.Is(Kind::TrackBar)) {
    w = new QSlider(c.Get("Orientation") == "trVertical" ? Qt::Vertical : Qt::Horizontal, parent);
  } else if (c.Is(Kind::TreeView)) {
    auto* tree = new FeatureTree(parent);
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->onMenu = [this, &c](QTreeWidgetItem* item, QPoint at) {
      // The item's stored pointer names the node. The menu opens only for a tree whose Tag is 1,
      // the same test RefreshTree uses for feature icons.
      auto* node = reinterpret_cast<TreeNode*>(item->data(0, kNodeRole).value<quintptr>());
      if (!node || c.Tag() != 1) return;
      std::unique_ptr<QMenu> menu = FeatureMenuFor(c, *node);
      // exec blocks until the menu closes, so this unique_ptr can own the menu and free it on
      // return.
      menu->exec(at);
    };
    w = tree;
  } else if (c.Is(Kind::HtmlViewer)) {
    w = new HtmlView(*this, events_, c, files_, parent);
  } else if (c.Is(Kind::PageControl)) {
    w = new QTabWidget(parent);
  } else if (c.Is(Kind::TabSheet)) {
    // A sheet is created without a parent so that addTab can take it. Outside a tab widget it is
    // simply parented.
    w = new QWidget();
    if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
      tabs->addTab(w, Q(c.Get("Caption")));
      // tovrinPage tells RefreshControl to leave the sheet's geometry and visibility to the tab
      // widget.
      w->setProperty("tovrinPage", true);
    } else {
      w->setParent(parent);
    }
  } else {
    auto* frame = new PaintFrame(parent);
    if (c.Is(Kind::Panel)) {
      const std::string bevel = c.Get("BevelOuter");
      if (bevel != "bvNone") {
        // Any BevelOuter other than bvNone draws a panel frame: sunken for bvLowered, raised
        // otherwise.
        frame->setFrameStyle(QFrame::Panel |
                             (bevel == "bvLowered" ? QFrame::Sunken : QFrame::Raised));
      }
      // These lambdas capture c by reference and read the model on each paint, so the update()
      // that Refresh calls shows the new caption.
      frame->paint = [&c, frame](QPainter& painter, const QRect& r) {
        const std::string caption = c.Get("Caption");
        if (caption.empty()) return;
        painter.setPen(frame->palette().color(QPalette::WindowText));
        painter.drawText(r, Qt::AlignCenter, WithoutAccelerators(caption));
      };
    } else if (c.Is(Kind::Bevel)) {
      frame->paint = [&c, frame](QPainter& painter, const QRect& r) {
        PaintBevel(c, painter, r, frame->palette());
      };
    } else if (c.Is(Kind::Shape)) {
      frame->paint = [&c](QPainter& painter, const QRect& r) { PaintShape(c, painter, r); };
      frame->onClick = [this, &c] { events_.Act(form_, c, {"OnMouseUp"}); };
    } else if (c.Is(Kind::FlashFrame)) {
      // No movie player here: the frame names its movie, or says which one to add.
      frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      frame->paint = [&c, frame](QPainter& painter, const QRect& r) {
        // A loaded movie is shown by its file name; otherwise the Caption is shown.
        const std::string text =
            c.loadedFile.empty() ? c.Get("Caption") : std::string(winpath::FileName(c.loadedFile));
        painter.setPen(frame->palette().color(QPalette::WindowText));
        painter.drawText(r.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, Q(text));
      };
    } else if (c.Is(Kind::FormShape) || c.Is(Kind::VistaGlass)) {
      // Components that shape the window or give it glass: nothing of their own to draw.
      frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // An animation draws nothing while it has no clip it can play.
    w = frame;
  }
  w->setObjectName(Q(c.name()));
  // The parent widget's font is the base, so the control's stated font properties apply on top of
  // what it inherits.
  if (OwnFont(c)) w->setFont(FontOf(c, parent->font()));
  if (Stated(c, "Font.Color")) {
    if (const auto color = ColorOf(c.Get("Font.Color"))) {
      QPalette palette = w->palette();
      // A stated font colour goes to all three text roles, so labels, edits and buttons all show
      // it.
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, *color);
      w->setPalette(palette);
    }
  }
  // A colour the file states fills the control; the designer's default face shows the parent.
  if (const auto color = ColorOf(c.Get("Color"));
      color && Stated(c, "Color") && !c.Is(Kind::Label) && !c.Is(Kind::Image)) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, *color);
    // Window and Base both take the colour, so frames and text fields fill alike.
    palette.setColor(QPalette::Base, *color);
    w->setPalette(palette);
    // A child widget paints its Window colour only with auto-fill on.
    w->setAutoFillBackground(true);
  }
  // The entry is recorded before the children are built, so entries_ lists parents before children
  // and Refresh draws them in that order.
  entries_.push_back({&c, w});
  Connect(c, w);
  for (const auto& child : c.children())
    Build(*child, w);
  // Lowering happens after all children exist, so each graphic child ends beneath every windowed
  // sibling.
  LowerGraphics(c);
  return w;
}

void FormWindow::LowerGraphics(const Control& parent) {
  // Later children are on top, as in the designer; its graphic controls are drawn on the
  // parent itself, beneath every windowed control, in their own order.
  for (auto it = parent.children().rbegin(); it != parent.children().rend(); ++it) {
    // Walking the children from last to first and lowering each puts the first graphic child at
    // the bottom. For example, graphics A then B end with A under B, and both under every windowed
    // control.
    if (!IsGraphic(**it)) continue;
    if (QWidget* g = Widget(**it)) g->lower();
  }
}

void FormWindow::Connect(Control& c, QWidget* w) {
  if (FileControl* fileControl = FileControlOf(w)) {
    // File controls write the model themselves and report the events to run; this callback only
    // passes them on.
    fileControl->report = [this, &c](std::initializer_list<std::string_view> events) {
      events_.Act(form_, c, events);
    };
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // Every change to the edit's text, whether typed or inserted by an up-down, is written as Text
    // and reported as OnChange. Refresh's setText does not report, because signals are blocked
    // there.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this, &c](const QString& text) {
      c.Set("Text", text.toStdString());
      events_.Act(form_, c, {"OnChange"});
    });
  } else if (IsTextView(c)) {
    const auto typed = [this, &c](const std::string& text) {
      c.SetText(text);
      events_.Act(form_, c, {"OnChange"});
    };
    const auto atEnd = [this, &c] {
      c.readToEnd = true;
      events_.ScrolledToEnd(form_, c);
    };
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) ConnectTextView(memo, typed, atEnd);
    // At most one of these casts succeeds, so the view is connected once.
    if (auto* rich = qobject_cast<QTextEdit*>(w)) ConnectTextView(rich, typed, atEnd);
  } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
    // toggled fires on every change, so both checking and unchecking run OnClick.
    QObject::connect(check, &QCheckBox::toggled, check, [this, &c](bool on) {
      c.Set("Checked", on ? "True" : "False");
      events_.Act(form_, c, {"OnClick"});
    });
  } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    // The one that went off is told by the model, as the designer's radio buttons are.
    QObject::connect(radio, &QRadioButton::toggled, radio, [this, &c](bool on) {
      // Only the button that turned on reports. CheckRadioButton updates the model before its
      // OnClick runs.
      if (!on) return;
      CheckRadioButton(c);
      events_.Act(form_, c, {"OnClick"});
    });
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    QObject::connect(button, &QPushButton::clicked, button,
                     [this, &c] { events_.Act(form_, c, {"OnClick"}); });
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    if (c.Is(Kind::CheckListBox)) {
      // A check change writes the clicked row's state, first growing checked to the list's length
      // so that the row is in range, and makes that row the ItemIndex.
      QObject::connect(list, &QListWidget::itemChanged, list,
                       [this, &c, list](QListWidgetItem* item) {
                         const int row = list->row(item);
                         c.checked.resize(static_cast<size_t>(list->count()), false);
                         c.checked[static_cast<size_t>(row)] = item->checkState() == Qt::Checked;
                         c.Set("ItemIndex", std::to_string(row));
                         events_.Act(form_, c, {"OnClick", "OnClickCheck"});
                       });
    }
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [this, &c, list] {
      // The whole selection is rebuilt from the widget each time, and ItemIndex becomes the
      // current row, or -1 when there is none.
      c.selected.assign(static_cast<size_t>(list->count()), false);
      for (int i = 0; i < list->count(); ++i)
        c.selected[static_cast<size_t>(i)] = list->item(i)->isSelected();
      c.Set("ItemIndex", std::to_string(list->currentRow()));
      events_.Act(form_, c, {"OnClick"});
    });
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this, &c, combo](int index) {
      // An index of -1, meaning no item, is not reported.
      if (index < 0) return;
      c.Set("ItemIndex", std::to_string(index));
      c.Set("Text", combo->itemText(index).toStdString());
      events_.Act(form_, c, {"OnClick", "OnChange"});
    });
    // editTextChanged also fires after an item is picked. Text was just set to that item, so the
    // comparison below drops the repeat.
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [this, &c](const QString& text) {
      const std::string value = text.toStdString();
      if (value == c.Get("Text")) return;  // a chosen item, told already
      c.Set("Text", value);
      events_.Act(form_, c, {"OnChange"});
    });
  } else if (auto* slider = qobject_cast<QSlider*>(w)) {
    QObject::connect(slider, &QSlider::valueChanged, slider, [this, &c](int value) {
      c.Set("Position", std::to_string(value));
      events_.Act(form_, c, {"OnChange"});
    });
  } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                     [this, &c](QTreeWidgetItem* item, QTreeWidgetItem*) {
                       // A null item, as when the tree is cleared, leaves the model's selection as
                       // it was.
                       if (!item) return;
                       c.selectedNode =
                           reinterpret_cast<TreeNode*>(item->data(0, kNodeRole).value<quintptr>());
                       events_.Act(form_, c, {"OnChange"});
                     });
  }
}

std::unique_ptr<QMenu> FormWindow::FeatureMenuFor(Control& tree, TreeNode& node) {
  // The menu is parented to the tree widget. Each action carries its FeatureMenuItem to
  // events_.FeatureMenu, and a separator goes before the entry at index 2.
  auto menu = std::make_unique<QMenu>(Widget(tree));
  const auto& entries = FeatureMenuEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == 2) menu->addSeparator();
    QAction* action = menu->addAction(Q(entries[i].caption));
    const FeatureMenuItem item = entries[i].item;
    QObject::connect(action, &QAction::triggered, menu.get(),
                     [this, &tree, &node, item] { events_.FeatureMenu(form_, tree, node, item); });
  }
  return menu;
}

// Walks every item of the tree and compares its stored node pointer. The result is null when the
// tree has no widget or no item holds the node; a null node finds nothing, since each item built
// by RefreshTree stores a node.
QTreeWidgetItem* FormWindow::ItemOf(const Control& tree, const TreeNode* node) const {
  auto* widget = qobject_cast<QTreeWidget*>(Widget(tree));
  if (!widget) return nullptr;
  for (QTreeWidgetItemIterator it(widget); *it; ++it) {
    if (reinterpret_cast<const TreeNode*>((*it)->data(0, kNodeRole).value<quintptr>()) == node)
      return *it;
  }
  return nullptr;
}

QPixmap FormWindow::Picture(const Control& c) {
  // A file loaded for the control wins when the file system can read it and Qt can decode it.
  // Otherwise the picture properties are tried in turn, and an empty pixmap results when none
  // loads.
  if (!c.loadedFile.empty() && files_) {
    std::string bytes;
    QPixmap pixmap;
    if (files_->ReadFile(c.loadedFile, bytes) == kErrorSuccess &&
        pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<uint>(bytes.size()))) {
      return pixmap;
    }
  }
  // Images keep their picture in Picture, PNG images and buttons in their own properties.
  for (const char* property : {"Picture.Data", "PngImage.Data", "Glyph.Data"}) {
    QPixmap pixmap = PictureFromFormData(c.Get(property));
    if (!pixmap.isNull()) return pixmap;
  }
  return {};
}

void FormWindow::Refresh() {
  // The form's own title and size come first, then each recorded control in build order.
  Control& root = *form_.root;
  {
    const QString title = Q(root.Get("Caption"));
    if (window_->windowTitle() != title) window_->setWindowTitle(title);
    int width = Int(root, "ClientWidth");
    int height = Int(root, "ClientHeight");
    // The client size falls back to Width and Height when either is unset or not positive, as in
    // AlignedGeometry.
    if (width <= 0 || height <= 0) {
      width = Int(root, "Width");
      height = Int(root, "Height");
    }
    const std::string border = root.Get("BorderStyle");
    // Sizeable forms lift any earlier fixed size before resizing. Any other border style is fixed,
    // and setFixedSize is called again only when the size or the fixedness differs.
    if (border == "bsSizeable" || border == "bsSizeToolWin") {
      window_->setMinimumSize(0, 0);
      window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      if (window_->size() != QSize(width, height)) window_->resize(width, height);
    } else if (window_->size() != QSize(width, height) ||
               window_->minimumSize() != window_->maximumSize()) {
      window_->setFixedSize(width, height);
    }
  }
  for (const Entry& e : entries_) {
    // Blocking signals during the update keeps model-to-widget writes from coming back through
    // Connect as a user's changes.
    const QSignalBlocker block(e.widget);
    // Replacing a text moves its scroll bar, which is no reading.
    std::optional<QSignalBlocker> blockBar;
    // The view's own blocker does not cover its scroll bar, which is a separate object, so a
    // second blocker is needed.
    if (auto* view = qobject_cast<QAbstractScrollArea*>(e.widget); view && IsTextView(*e.control))
      blockBar.emplace(view->verticalScrollBar());
    RefreshControl(*e.control, e.widget);
  }
}

namespace {

// How far a control may reach to the right: to the next sibling beside it, else to its
// parent's edge.
int RoomToTheRight(const QWidget& w, const QRect& geometry) {
  const QWidget* parent = w.parentWidget();
  if (!parent) return geometry.width();
  int right = parent->width();
  for (const QObject* child : parent->children()) {
    const auto* sibling = qobject_cast<const QWidget*>(child);
    if (!sibling || sibling == &w || sibling->isHidden()) continue;
    const QRect other = sibling->geometry();
    // A sibling is beside the control when their rows overlap. The nearest such sibling starting
    // further right limits the room to 4 pixels short of its left edge.
    const bool beside = other.top() < geometry.bottom() && other.bottom() > geometry.top();
    if (beside && other.left() > geometry.left()) right = std::min(right, other.left() - 4);
  }
  // A width measured from the control's left edge. With no parent, it is just the current width.
  return right - geometry.left();
}

// The part of a text that fits a box, with an ellipsis where it is cut: one line cut at its
// end, or lines broken at words whose last shown one ends in the ellipsis.
QString Fitted(const QFontMetrics& metrics, const QString& text, const QSize& box, bool wrap) {
  // An empty box leaves the text as it is.
  if (box.width() <= 0 || box.height() <= 0) return text;
  if (!wrap) return metrics.elidedText(text, Qt::ElideRight, box.width());
  const auto fits = [&](const QString& t) {
    // The text is measured in a box of the given width and a very tall height (1 << 20), and it
    // fits when its wrapped height is within the box's height.
    return metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, t).height() <=
           box.height();
  };
  if (fits(text)) return text;
  const QString ellipsis(QChar(0x2026));
  qsizetype low = 0;
  qsizetype high = text.size();
  // Binary search over the number of leading characters: low is the longest length known to fit,
  // starting at 0, and middle rounds up so that the loop ends. For example, with 10 characters of
  // which 6 fit, it tries 5, 8, 6 and 7 and ends at 6.
  while (low < high) {  // the longest start that fits with the ellipsis
    const qsizetype middle = (low + high + 1) / 2;
    // Trailing spaces are trimmed before the ellipsis is added.
    if (fits(text.left(middle).trimmed() + ellipsis)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return text.left(low).trimmed() + ellipsis;
}

}  // namespace

void FormWindow::RefreshControl(Control& c, QWidget* w) {
  const bool enabled = c.Enabled();
  // Like most setters below, this runs only when the value differs, leaving the widget untouched
  // otherwise.
  if (w->isEnabled() != enabled) w->setEnabled(enabled);
  // The designed geometry, from Left, Top, Width and Height, with negative sizes as 0. It may be
  // widened for an auto-sized label and is replaced by the aligned place at the end.
  QRect geometry(Int(c, "Left"), Int(c, "Top"), std::max(0, Int(c, "Width")),
                 std::max(0, Int(c, "Height")));

  if (FileControl* fileControl = FileControlOf(w)) {
    fileControl->Refresh();
  } else if (auto* label = qobject_cast<QLabel*>(w); label && !c.Is(Kind::Image)) {
    const std::string caption = c.Get("Caption");
    // With ShowAccelChar "False", '&' is shown as written; otherwise accelerators are removed.
    const QString text =
        c.Get("ShowAccelChar") == "False" ? Q(caption) : WithoutAccelerators(caption);
    // A static text of a fixed size breaks its lines as Windows' static control does.
    const bool wrap =
        c.Is(Kind::StaticText) ? !IsTrue(c, "AutoSize", true) : IsTrue(c, "WordWrap", false);
    label->setWordWrap(wrap);
    const std::string alignment = c.Get("Alignment");
    const std::string layout = c.Get("Layout");
    // Alignment and Layout map to horizontal and vertical alignment, defaulting to left and top.
    label->setAlignment((alignment == "taCenter"         ? Qt::AlignHCenter
                         : alignment == "taRightJustify" ? Qt::AlignRight
                                                         : Qt::AlignLeft) |
                        (layout == "tlCenter"   ? Qt::AlignVCenter
                         : layout == "tlBottom" ? Qt::AlignBottom
                                                : Qt::AlignTop));
    // An auto-sized label grows to its text, which its expanded variables may have lengthened,
    // but not under the control beside it or out of its parent.
    if (!wrap && IsTrue(c, "AutoSize", true)) {
      const QSize hint = label->fontMetrics().size(0, text);
      // The width grows to the text's single-line width, but no further than the room to the next
      // control or the parent's edge, and never below the designed width. For example, designed
      // 80, text 150 and room 120 give 120.
      const int room = std::max(geometry.width(), RoomToTheRight(*w, geometry));
      geometry.setWidth(std::max(geometry.width(), std::min(hint.width(), room)));
      // The height grows to the text's height and is not capped.
      geometry.setHeight(std::max(geometry.height(), hint.height()));
    }
    // What does not fit ends in an ellipsis; the whole text is the label's tooltip.
    const QString shown = Fitted(label->fontMetrics(), text, geometry.size(), wrap);
    if (label->text() != shown) label->setText(shown);
    // The tooltip is set only when the text was cut; an empty tooltip shows none.
    label->setToolTip(shown == text ? QString() : text);
  } else if (auto* image = qobject_cast<QLabel*>(w)) {
    // The picture is reloaded only when the loaded file changes; pictures taken from form data
    // stay as they were built.
    if (image->property("tovrinFile").toString() != Q(c.loadedFile)) {
      image->setPixmap(Picture(c));
      image->setProperty("tovrinFile", Q(c.loadedFile));
    }
    image->setScaledContents(IsTrue(c, "Stretch", false));
    image->setAlignment(IsTrue(c, "Center", false) ? Qt::AlignCenter
                                                   : Qt::AlignLeft | Qt::AlignTop);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    const QString text = Q(c.Get("Text"));
    if (edit->text() != text) edit->setText(text);
    edit->setReadOnly(c.Get("ReadOnly") == "True");
    const int maxLength = Int(c, "MaxLength");
    // A MaxLength of 0 or less means no stated limit, shown as 32767 characters.
    edit->setMaxLength(maxLength > 0 ? maxLength : 32767);
    const std::string password = c.Get("PasswordChar");
    // An empty PasswordChar or "#0" shows the text. Any other value masks it with Qt's own mask
    // character.
    edit->setEchoMode(password.empty() || password == "#0" ? QLineEdit::Normal
                                                           : QLineEdit::Password);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    RefreshTextView(c, memo);
  } else if (auto* rich = qobject_cast<QTextEdit*>(w); rich && c.Is(Kind::RichEdit)) {
    RefreshTextView(c, rich);
  } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
    const QString text = Q(c.Get("Caption"));
    if (check->text() != text) check->setText(text);
    check->setChecked(c.Get("Checked") == "True");
  } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    const QString text = Q(c.Get("Caption"));
    if (radio->text() != text) radio->setText(text);
    // The model may have every radio button of a group off, which an exclusive group refuses.
    radio->setAutoExclusive(false);
    radio->setChecked(c.Get("Checked") == "True");
    // Exclusivity is restored after setting, so the user's clicks still switch buttons within the
    // group.
    radio->setAutoExclusive(true);
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    const QString text = Q(c.Get("Caption"));
    if (button->text() != text) button->setText(text);
    // "True" makes this the dialog's default button, the one Enter presses.
    button->setDefault(c.Get("Default") == "True");
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    const std::vector<std::string> items = Items(c);
    const bool checks = c.Is(Kind::CheckListBox);
    // Items are rebuilt only when they differ. The loop below sets the check flags, check states
    // and selection again on every refresh.
    if (!SameItems(list, items)) {
      list->clear();
      for (const std::string& item : items)
        list->addItem(Q(item));
    }
    list->setSelectionMode(c.Get("MultiSelect") == "True" ? QAbstractItemView::MultiSelection
                                                          : QAbstractItemView::SingleSelection);
    for (int i = 0; i < list->count(); ++i) {
      const size_t n = static_cast<size_t>(i);
      QListWidgetItem* item = list->item(i);
      if (checks) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // checked and selected may be shorter than the list; missing entries mean unchecked and
        // unselected.
        item->setCheckState(n < c.checked.size() && c.checked[n] ? Qt::Checked : Qt::Unchecked);
      }
      item->setSelected(n < c.selected.size() && c.selected[n]);
    }
    const int index = Int(c, "ItemIndex", -1);
    if (list->currentRow() != index) {
      // NoUpdate moves the current row without changing the selection the loop above set; an
      // ItemIndex of -1 clears the current row.
      list->setCurrentRow(index, QItemSelectionModel::NoUpdate);
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const std::vector<std::string> items = Items(c);
    bool same = combo->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < combo->count(); ++i)
      same = combo->itemText(i) == Q(items[static_cast<size_t>(i)]);
    if (!same) {
      combo->clear();
      for (const std::string& item : items)
        combo->addItem(Q(item));
    }
    // Only csDropDownList is not editable.
    const bool editable = c.Get("Style") != "csDropDownList";
    if (combo->isEditable() != editable) combo->setEditable(editable);
    const int index = Int(c, "ItemIndex", -1);
    // An ItemIndex of -1 clears the choice.
    if (combo->currentIndex() != index) combo->setCurrentIndex(index);
    if (editable) {
      const QString text = Q(c.Get("Text"));
      // Setting the edit text after the index lets Text override the chosen item's caption.
      if (combo->currentText() != text) combo->setEditText(text);
    }
  } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
    const bool gauge = c.Is(Kind::Gauge);
    // A marquee progress bar uses Qt's busy range of 0 to 0. Gauges have no marquee.
    if (!gauge && c.Get("Style") == "pbstMarquee") {
      bar->setRange(0, 0);
    } else {
      const int minimum = Int(c, gauge ? "MinValue" : "Min");
      // Gauges read MinValue, MaxValue and Progress; progress bars read Min, Max and Position. A
      // max below min is raised, and the value is clamped, so Position 150 with Max 100 shows 100.
      const int maximum = std::max(minimum, Int(c, gauge ? "MaxValue" : "Max", 100));
      bar->setRange(minimum, maximum);
      bar->setValue(std::clamp(Int(c, gauge ? "Progress" : "Position"), minimum, maximum));
    }
  } else if (auto* slider = qobject_cast<QSlider*>(w)) {
    // A track bar's Max defaults to 10, and the slider keeps Position within its range.
    slider->setRange(Int(c, "Min"), std::max(Int(c, "Min"), Int(c, "Max", 10)));
    slider->setValue(Int(c, "Position"));
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    const QString title = Q(c.Get("Caption"));
    if (group->title() != title) group->setTitle(title);
  } else if (qobject_cast<QTreeWidget*>(w)) {
    RefreshTree(c, w);
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    // Each sheet's tab text and visibility follow its control, and the sheet whose name equals
    // ActivePage, ignoring case, becomes current. Children without a tab are skipped.
    for (const auto& child : c.children()) {
      QWidget* sheet = Widget(*child);
      const int index = sheet ? tabs->indexOf(sheet) : -1;
      if (index < 0) continue;
      tabs->setTabText(index, Q(child->Get("Caption")));
      tabs->setTabVisible(index, child->Get("TabVisible") != "False");
      if (EqualsIgnoreCase(c.Get("ActivePage"), child->name())) tabs->setCurrentIndex(index);
    }
  } else if (auto* html = dynamic_cast<HtmlView*>(w)) {
    // The HTML view refreshes itself from the model.
    html->Refresh();
  } else {
    w->update();  // painted from the model
  }

  if (w->property("tovrinPage").toBool()) return;  // the page control places and shows them
  // Aligned controls take their strip of the parent; the rest keep their designed or auto-sized
  // rect.
  geometry = AlignedGeometry(c, geometry);
  if (w->geometry() != geometry) w->setGeometry(geometry);
  const bool visible = c.Get("Visible") != "False";
  // isVisibleTo the parent asks about the control's own visibility, not whether the window is
  // shown, so a hidden form does not make each control look hidden.
  if (w->isVisibleTo(w->parentWidget()) != visible) w->setVisible(visible);
}

void FormWindow::RefreshTree(Control& c, QWidget* w) {
  auto* tree = static_cast<QTreeWidget*>(w);
  const std::vector<const TreeNode*> nodes = NodesOf(c);
  // shownNodes_ remembers, for each tree control, the node list last drawn. A new tree starts with
  // an empty list, so its first refresh builds the items.
  auto shown = std::find_if(shownNodes_.begin(), shownNodes_.end(),
                            [&](const auto& entry) { return entry.first == &c; });
  if (shown == shownNodes_.end()) {
    shownNodes_.emplace_back(&c, std::vector<const TreeNode*>{});
    shown = shownNodes_.end() - 1;
  }
  const bool features = c.Tag() == 1;
  // Items are rebuilt only when the node pointers differ in identity or order, and each rebuild
  // expands every item.
  if (shown->second != nodes) {
    tree->clear();
    const std::function<void(const TreeNode&, QTreeWidgetItem*)> add =
        [&](const TreeNode& node, QTreeWidgetItem* parent) {
          auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
          // Each item keeps its node's address, so the items stay valid only while those nodes
          // stay at the same addresses.
          item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
          for (const auto& child : node.children)
            add(*child, item);
        };
    for (const auto& node : c.nodes)
      add(*node, nullptr);
    tree->expandAll();
    shown->second = nodes;
  }
  // Texts, and the icons of feature trees, are updated on every refresh without a rebuild: image 1
  // shows the selected icon and any other value the left-out one.
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    const auto* node =
        reinterpret_cast<const TreeNode*>((*it)->data(0, kNodeRole).value<quintptr>());
    const QString text = Q(node->text);
    if ((*it)->text(0) != text) (*it)->setText(0, text);
    if (features) (*it)->setIcon(0, node->image == 1 ? selectedIcon_ : leftOutIcon_);
  }
  // A null selectedNode, or one that no item holds, clears the current item.
  QTreeWidgetItem* current = ItemOf(c, c.selectedNode);
  if (tree->currentItem() != current) tree->setCurrentItem(current);
}

void FormWindow::CheckReadToEnd() {
  // Marks as read each visible text view not yet read whose scroll bar has a maximum of 0, meaning
  // all its text is shown, and reports it. readToEnd keeps it from being reported again.
  for (const Entry& e : entries_) {
    auto* memo = IsTextView(*e.control) ? qobject_cast<QAbstractScrollArea*>(e.widget) : nullptr;
    // isVisibleTo the window checks the view and its parents, so a memo on a hidden tab page is
    // skipped until its page shows.
    if (!memo || e.control->readToEnd || !memo->isVisibleTo(window_.get())) continue;
    if (memo->verticalScrollBar()->maximum() == 0) {
      e.control->readToEnd = true;
      events_.ScrolledToEnd(form_, *e.control);
    }
  }
}

}  // namespace tovrin::dialogs::qt
