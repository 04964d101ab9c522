// XML files as the XML commands read and edit them: the input is the file, then (cut at each
// 0x1E byte) an element path and attribute name to read, an XPath query and its output kind, an
// element path, text and attribute list to edit with, and a byte that picks the edit's action,
// format and flags. Whatever the file says, the commands end without a fault; an edit leaves a
// file it cannot take exactly as it was, and what it writes reads back as XML.
#include <pugixml.hpp>

#include "formats/XmlText.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/support/FuzzSupport.h"
#include "interpreter/ScriptRun.h"
#include "script/VariableManager.h"
#include "tests/support/ScriptBuilder.h"

namespace tovrin::fuzz {
namespace {

constexpr const char* kFile = "C:\\FuzzXml\\doc.xml";

// Whether bytes are an XML document the commands can read: decoded as they decode it, parsed.
bool Readable(std::string_view bytes) {
  const XmlEncoding encoding = DetectXmlEncoding(bytes);
  if (!encoding.known) return false;
  const std::string_view body = bytes.substr(encoding.bomSize);
  const std::string text = encoding.codePage == kCodePageUtf8
                               ? std::string(body)
                               : Codec().ToUtf8(body, encoding.codePage);
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(),
                      pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype |
                          pugi::parse_comments | pugi::parse_pi,
                      pugi::encoding_utf8);
  return parsed || parsed.status == pugi::status_no_document_element;
}

class NoUi : public Ui {
 public:
  MessageResult MessageBox(std::string_view, std::string_view, MessageIcon,
                           MessageButtons buttons) override {
    return DefaultButton(buttons);
  }
  void Diagnostic(std::string_view) override {}
};

}  // namespace

void FuzzXml(std::string_view input) {
  const std::vector<std::string_view> parts = SplitInput(input, '\x1E', 9);
  const auto part = [&](size_t i) { return i < parts.size() ? std::string(parts[i]) : ""; };
  sandbox::SandboxPlatform& machine = FuzzMachine();
  EmptyHostFolder(MachineHostPath("C:\\FuzzXml"));
  const std::string before = part(0);
  if (machine.Files().WriteFile(kFile, before) != kErrorSuccess) {
    Fail(__FILE__, __LINE__, "cannot write the file");
  }
  const unsigned char control = parts.size() > 8 && !parts[8].empty() ? parts[8][0] : 0;
  const std::string action = std::to_string(control % 6);  // 5: any other number
  const std::string format = std::to_string((control / 6) % 3);
  const std::string all = (control & 0x40) ? "TRUE" : "FALSE";
  const std::string space = (control & 0x80) ? "TRUE" : "FALSE";

  test::ScriptBuilder builder;
  builder.Add("Get XML File Settings", {"VALUE", kFile, part(1), part(2)});
  builder.Add("Evaluate XPath Query", {kFile, part(3), "FOUND", part(4)});
  builder.Add("Edit XML File", {kFile, "windows-1252", format, part(5), part(6), part(7), action,
                                all, space, "FALSE"});
  const CompiledScript script = builder.Build();
  TVariableManager vars;
  vars.SetSilent(true);
  NoUi ui;
  ScriptServices services(machine, ui);
  services.facts.tempFolder = "C:\\FuzzXml\\";
  const CommandTable commands = BuiltCommands();
  ScriptRun run(script, vars, services, commands);
  run.Run();

  std::string after;
  FUZZ_CHECK(machine.Files().ReadFile(kFile, after) == kErrorSuccess, "the file is gone");
  if (!Readable(before)) FUZZ_CHECK(after == before, "a file that does not parse was changed");
  if (after != before) FUZZ_CHECK(Readable(after), "an edited file does not read back");
}

}  // namespace tovrin::fuzz
