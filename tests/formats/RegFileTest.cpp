/*
 * Tests the registry file reader and writer against the registry of a TestMachine. Export writes
 * the regedit format, either as text or as UTF-16LE bytes behind the FF FE mark, and importing a
 * file and then exporting its keys gives the same text back. Import takes UTF-16LE, UTF-8 and
 * REGEDIT4 files, deletes keys and values marked with a minus, and reports faults by line. A file
 * with a syntax fault writes nothing, while a write the registry refuses stops the import after
 * what came before it.
 */
#include "formats/RegFile.h"

#include <gtest/gtest.h>

#include "formats/Text.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

using test::TestMachine;

class RegFileTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT keeps the test going when an export fails, returning whatever text
  // was left.
  std::string Export(RegRoot root, const std::string& path, RegView view = RegView::View64) {
    std::string text;
    EXPECT_EQ(ExportRegText(reg_, root, path, view, text), kErrorSuccess);
    return text;
  }
  // Passes the machine's codec, which the REGEDIT4 test relies on for ANSI text; error receives
  // the message whether or not the import succeeded.
  bool Import(const std::string& bytes, std::string* error = nullptr,
              RegView view = RegView::View64) {
    std::string message;
    const bool ok = ImportRegFile(reg_, bytes, view, machine_.platform().Codec(), message);
    if (error) *error = message;
    return ok;
  }

  // machine_ must stay declared before reg_, since members are initialised in declaration order
  // and reg_ is bound to the machine's registry.
  TestMachine machine_{{true, ProcessorArchitecture::X64, nullptr, nullptr}};
  Registry& reg_ = machine_.reg();
};

TEST_F(RegFileTest, ExportWritesTheRegeditFormat) {
  const std::string key = "SOFTWARE\\Fmt";
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, key, "", RegValue::String("d\"q\\")), 0u);
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, key, "Dw", RegValue::Dword(0xAB)), 0u);
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, key, "Q", RegValue::Qword(1)), 0u);
  ASSERT_EQ(
      reg_.WriteValue(RegRoot::LocalMachine, key, "Bin", RegValue::Binary(std::string(30, 'x'))),
      0u);
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, key + "\\Sub", "Two Lines",
                            RegValue::String("a\r\nb")),
            0u);
  // Read from the expectation: the default value is written as @, a quote and a backslash each get
  // a backslash, a dword is eight lowercase hex digits, and a qword is its eight bytes low first
  // under hex(b). The 30 bytes of Bin break after 22, the last 8 going on a line indented by two
  // spaces after a trailing backslash.
  const std::string expected =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fmt]\r\n"
      "@=\"d\\\"q\\\\\"\r\n"
      "\"Dw\"=dword:000000ab\r\n"
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"Bin\"=hex:78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,\\\r\n"
      "  78,78,78,78,78,78,78,78\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fmt\\Sub]\r\n"
      // A string with a line break cannot stand in quotes: its bytes are written instead.
      "\"Two Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
      "\r\n";
  EXPECT_EQ(Export(RegRoot::LocalMachine, key), expected);
  std::string bytes;
  ASSERT_EQ(ExportRegFile(reg_, RegRoot::LocalMachine, key, RegView::View64, bytes), 0u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Utf16LeBytesToUtf8(bytes.substr(2)), expected);
  std::string text;
  EXPECT_EQ(ExportRegText(reg_, RegRoot::LocalMachine, "SOFTWARE\\Nope", RegView::View64, text),
            kErrorFileNotFound);
  // A value name with a line break has no form in a registry file: the export refuses it
  // rather than write a file that cannot be read back.
  ASSERT_EQ(reg_.WriteValue(RegRoot::LocalMachine, key, "Two\nLines", RegValue::Dword(1)), 0u);
  EXPECT_EQ(ExportRegText(reg_, RegRoot::LocalMachine, key, RegView::View64, text),
            kErrorInvalidData);
}

TEST_F(RegFileTest, ImportThenExportGivesBackTheSameKeysAndValues) {
  const std::string file =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme Ünïcode]\r\n"
      "@=\"Défault\"\r\n"
      "\"Naïve name\"=\"välue with \\\"quotes\\\" and \\\\ backslash\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "\"Big\"=hex(b):ff,ee,dd,cc,bb,aa,99,88\r\n"
      "\"Path\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,e9,00,00,00\r\n"
      "\"List\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,f6,00,00,00,00,00\r\n"
      "\"Blob\"=hex:00,01,02,fe,ff\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme Ünïcode\\Child]\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Acme Ünïcode]\r\n"
      "\"Bits\"=\"32\"\r\n"
      "\r\n";
  std::string error;
  ASSERT_TRUE(Import("\xFF\xFE" + Utf8ToUtf16LeBytes(file), &error)) << error;
  RegValue v;
  ASSERT_EQ(
      reg_.ReadValue(RegRoot::LocalMachine, "SOFTWARE\\Acme Ünïcode", "List", v, RegView::View64),
      0u);
  EXPECT_EQ(v.AsMultiString(), (std::vector<std::string>{"one", "twö"}));
  // A key written under WOW6432Node in the file is read through View32 at the path without it.
  ASSERT_EQ(
      reg_.ReadValue(RegRoot::LocalMachine, "SOFTWARE\\Acme Ünïcode", "Bits", v, RegView::View32),
      0u);
  EXPECT_EQ(v.AsString(), "32");
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  // key64 is the file from after the header up to the WOW6432Node section, so exporting the 64-bit
  // key must give its own values plus its Child key, and nothing of the 32-bit copy.
  const std::string key64 =
      file.substr(header.size(), file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW") - header.size());
  EXPECT_EQ(Export(RegRoot::LocalMachine, "SOFTWARE\\Acme Ünïcode"), header + key64);
  // Exporting the WOW6432Node path in the 64-bit view gives that section back as it stood in the
  // file.
  EXPECT_EQ(Export(RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Acme Ünïcode"),
            header + file.substr(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW")));
}

TEST_F(RegFileTest, ImportDeletesWhatTheFileStrikesOut) {
  ASSERT_EQ(reg_.WriteValue(RegRoot::CurrentUser, "Software\\Old\\Deep", "x", RegValue::Dword(1)),
            0u);
  ASSERT_EQ(reg_.WriteValue(RegRoot::CurrentUser, "Software\\Keep", "gone", RegValue::Dword(1)),
            0u);
  // The file has a UTF-8 mark, LF endings and no blank line after the header. A minus before a key
  // removes it along with its subkeys, "name"=- removes a value, and removing what never existed
  // is no fault. Comment lines are skipped, and a trailing backslash joins a hex list to the next
  // line.
  ASSERT_TRUE(
      Import("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
             "[-HKEY_CURRENT_USER\\Software\\Old]\n"
             "[-HKEY_CURRENT_USER\\Software\\NeverWas]\n"
             "[HKEY_CURRENT_USER\\Software\\Keep]\n"
             "\"gone\"=-\n"
             "\"never\"=-\n"
             "; a comment\n"
             "\"new\"=\"yes\"\n"
             "\"wrapped\"=hex:01,02,\\\n"
             "  03\n"));
  EXPECT_FALSE(reg_.KeyExists(RegRoot::CurrentUser, "Software\\Old"));
  RegValue v;
  EXPECT_EQ(reg_.ReadValue(RegRoot::CurrentUser, "Software\\Keep", "gone", v), kErrorFileNotFound);
  EXPECT_EQ(reg_.ReadValue(RegRoot::CurrentUser, "Software\\Keep", "new", v), kErrorSuccess);
  ASSERT_EQ(reg_.ReadValue(RegRoot::CurrentUser, "Software\\Keep", "wrapped", v), kErrorSuccess);
  EXPECT_EQ(v, RegValue::Binary("\x01\x02\x03"));
}

// REGEDIT4 text is read as single bytes in the ANSI code page, both in quoted strings and in
// hex(2) data, which the test expects back as café and as an expandable string.
TEST_F(RegFileTest, Regedit4FilesAreReadInTheAnsiCodePage) {
  ASSERT_TRUE(
      Import("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Old Format]\r\n"
             "\"Name\"=\"caf\xE9\"\r\n"
             "\"Path\"=hex(2):43,3a,5c,e9,00\r\n"));
  RegValue v;
  ASSERT_EQ(reg_.ReadValue(RegRoot::CurrentUser, "Software\\Old Format", "Name", v), 0u);
  EXPECT_EQ(v.AsString(), "café");
  ASSERT_EQ(reg_.ReadValue(RegRoot::CurrentUser, "Software\\Old Format", "Path", v), 0u);
  EXPECT_EQ(v, RegValue::String("C:\\é", kRegExpandSz));
}

TEST_F(RegFileTest, AFaultyFileChangesNothingAndNamesTheLine) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::string h = "Windows Registry Editor Version 5.00\n";
  // The check on Software\T after the loop shows that a syntax fault after a key line still leaves
  // that key unwritten, so faults are found before anything is written. The dword case has nine
  // digits, one more than eight.
  const Case cases[] = {
      {"Not a registry file\n", "line 1: not a registry file"},
      {"", "not a registry file: it is empty"},
      {h + "\"v\"=\"x\"\n", "line 2: a value before any key"},
      {h + "[HKEY_NOWHERE\\x]\n", "line 2: unknown root key"},
      {h + "[HKEY_CURRENT_USER\\Software\\T\n", "line 2: a key line must end"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=dword:xyz\n", "line 3: dword: needs hex"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=dword:123456789\n",
       "line 3: dword: needs 1 to 8"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=hex:zz\n", "line 3: \"zz\" is not a hex byte"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=hex(q):00\n", "line 3: hex(type)"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=\"open\n", "line 3: a string value"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=3\n", "line 3: unknown data"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\nv=1\n", "line 3: expected a key"},
      {h + "[HKEY_CURRENT_USER\\Software\\T]\n\"v\"\n", "line 3: expected \"=\""},
      // Bytes that are no UTF-8 in a file that is: an export could not write their name back.
      {"\xEF\xBB\xBF" + h + "[HKEY_CURRENT_USER\\Software\\T]\n[HKEY_CURRENT_USER\\K\x9B\x97]\n",
       "line 3: the text is not UTF-8"},
      {h + "[HKEY_LOCAL_MACHINE\\NEWHIVE]\n",
       "cannot write HKEY_LOCAL_MACHINE\\NEWHIVE: Access is denied."},
      {h + "[-HKEY_CLASSES_ROOT]\n", "cannot write HKEY_CLASSES_ROOT: Access is denied."},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Import(c.body, &error)) << c.body;
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
  EXPECT_FALSE(reg_.KeyExists(RegRoot::CurrentUser, "Software\\T"));
  // The refused deletion of HKEY_CLASSES_ROOT leaves the root in place.
  EXPECT_TRUE(reg_.KeyExists(RegRoot::ClassesRoot, ""));
  // A write the registry refuses stops the import there; what came before it stays, as
  // regedit leaves it.
  std::string error;
  EXPECT_FALSE(Import(h + "[HKEY_CURRENT_USER\\Software\\Before]\n[HKEY_LOCAL_MACHINE\\X]\n"
                          "[HKEY_CURRENT_USER\\Software\\After]\n",
                      &error));
  EXPECT_NE(error.find("HKEY_LOCAL_MACHINE\\X"), std::string::npos) << error;
  EXPECT_TRUE(reg_.KeyExists(RegRoot::CurrentUser, "Software\\Before"));
  EXPECT_FALSE(reg_.KeyExists(RegRoot::CurrentUser, "Software\\After"));
}

}  // namespace
}  // namespace tovrin
