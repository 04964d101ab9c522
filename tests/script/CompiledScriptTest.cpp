/*
 * Checks the reader and writer of the compiled script text. The text has thirteen sections, each a
 * run of CRLF lines closed by a line holding only "$", parsed into a CompiledScript whose lookups
 * are then tested. Sections builds a valid two-statement text whose parts a test can replace one
 * at a time to hit a single rule. Further tests cover scrambled web media passwords, decoding in
 * the script's own code page, damage reports naming the section, the round trip through
 * WriteCompiledScript, the checksum seal, and loading a script appended to an executable.
 */
#include "script/CompiledScript.h"

#include <gtest/gtest.h>

#include "platform/sandbox/IconvTextCodec.h"
#include "script/EngineError.h"
#include "tests/support/ScriptBuilder.h"
#include "tests/support/TestMachine.h"

namespace tovrin {
namespace {

// One codec serves the whole file. Text is still decoded in the code page named by the script's
// own code page section, as TextIsDecodedFromItsCodePage shows.
sandbox::IconvTextCodec& Codec() {
  static sandbox::IconvTextCodec codec(1252, 437);
  return codec;
}

// A script text with two statements, written out section by section so that each test can
// spoil one part of it.
struct Sections {
  std::string names = "Set Variable\r\nEnd\r\n";
  std::string ids = "{A}\r\n{B}\r\n";
  std::string store = "{a}\r\nNAME\r\nvalue\r\n";
  // One line per statement, blank when enabled and "C" when disabled, so the second statement,
  // End, is the disabled one.
  std::string disabled = "\r\nC\r\n";
  std::string identity = "{PRODUCT}\r\nAcme\r\nMyPlugin\r\n";
  std::string uninstall = "Pub\r\nContact\r\nHelp\r\nUpdate\r\nComments\r\n1.0\r\n";
  std::string media = "\r\nOFFLINE\\\r\n";
  // The build mode comes first, then name and size pairs: KUVO-PREDEF-COMPONENT with 0 and Main
  // with 1234. Size lookups ignore case.
  std::string sizes = "2\r\nKUVO-PREDEF-COMPONENT\r\n0\r\nMain\r\n1234\r\n";
  std::string revision = "{REVISION}\r\nweb1\r\nbin\\a.dll\r\nsys\r\n";
  std::string language = "TRUE\r\nEnglish\r\n54C2DC31\r\n1\r\n";
  std::string compileTime = "CACHESOURCES\r\nTRUE\r\nSWID\r\nregid.example\r\n";
  // The code page comes first, then one file*line position per statement. SourceFileName(0)
  // expects "setup" without folder or extension, and SourceLineNumber(1) expects the stored 4
  // reported as 5.
  std::string codePage = "1252\r\nC:\\src\\setup.tvs*3\r\nC:\\src\\setup.tvs*4\r\n";
  std::string progress = "5000\r\n54C2DC31\r\nNEWHEADER\r\nfile.txt\r\nsub\r\n";

  // Every section is closed by a "$" line, the last one included; leaving that off is what the
  // damage test reports as ending in section 13.
  std::string Text() const {
    return names + "$\r\n" + ids + "$\r\n" + store + "$\r\n" + disabled + "$\r\n" + identity +
           "$\r\n" + uninstall + "$\r\n" + media + "$\r\n" + sizes + "$\r\n" + revision + "$\r\n" +
           language + "$\r\n" + compileTime + "$\r\n" + codePage + "$\r\n" + progress + "$\r\n";
  }
};

TEST(CompiledScript, ReadsEverySection) {
  const CompiledScript s = ParseCompiledScript(Sections().Text(), Codec());
  EXPECT_EQ(s.statementNames, (std::vector<std::string>{"Set Variable", "End"}));
  EXPECT_TRUE(s.IsDisabled(1));
  EXPECT_FALSE(s.IsDisabled(0));
  EXPECT_EQ(s.productCode, "{PRODUCT}");
  EXPECT_EQ(s.productName, "Acme");
  EXPECT_TRUE(s.IsPlugin("myplugin"));
  EXPECT_EQ(s.uninstallTexts[0], "Pub");
  EXPECT_EQ(s.uninstallTexts[5], "1.0");
  EXPECT_EQ(s.mediaNames[1], "OFFLINE\\");
  EXPECT_EQ(s.buildMode, 2);
  EXPECT_EQ(s.GetComponentSize("main"), 1234);
  EXPECT_EQ(s.GetComponentSize("absent"), 0);
  EXPECT_EQ(s.revisionCode, "{REVISION}");
  EXPECT_EQ(s.webMediaFileMap.size(), 3u);
  EXPECT_TRUE(s.languagePrompt);
  EXPECT_EQ(s.defaultLanguage, "English");
  EXPECT_EQ(s.GetCompileTimeVariable("cachesources"), "TRUE");
  EXPECT_EQ(s.GetCompileTimeVariable("missing"), "");
  EXPECT_EQ(s.codePage, 1252u);
  EXPECT_EQ(s.progressTotal, 5000u);
  EXPECT_EQ(s.componentFiles.size(), 4u);
  EXPECT_EQ(s.SourceFileName(0), "setup");
  EXPECT_EQ(s.SourceLineNumber(1), "5");
}

TEST(CompiledScript, ParametersAreFoundByIdentifierIgnoringCase) {
  Sections sections;
  // Statement {b} has four parameters after its identifier line. A parameter made wholly of a
  // $-enclosed word reads back as a single "$", while a $ word inside text, or a "$" behind a
  // blank, is read as written.
  sections.store =
      "{a}\r\nNAME\r\nvalue\r\n"
      "{b}\r\n$DOLLAR$\r\n$wild_dollar$\r\nsays $DOLLAR$ inside\r\n $\r\n";
  sections.ids = "{A}\r\n{B}\r\n";
  const CompiledScript s = ParseCompiledScript(sections.Text(), Codec());
  struct Case {
    const char* id;
    size_t k;
    const char* expected;
  };
  const Case cases[] = {
      {"{A}", 0, "{a}"},  // parameter 0 is the identifier line as stored
      {"{A}", 1, "NAME"},
      {"{a}", 2, "value"},
      {"{B}", 1, "$"},
      {"{B}", 2, "$"},
      {"{B}", 3, "says $DOLLAR$ inside"},
      {"{B}", 4, " $"},  // a blank before the "$" makes it data, not a section end
      {"{NOT-THERE}", 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.GetParameter(c.id, c.k), c.expected) << c.id << " " << c.k;
  }
  // Index 5 is past {b}'s last parameter and throws, whereas an unknown identifier only gives an
  // empty string.
  EXPECT_THROW(s.GetParameter("{B}", 5), EngineError);
}

TEST(CompiledScript, CommandHeadersAndTheHeaderSweep) {
  Sections sections;
  sections.names = "Write Registry\r\nInstall Files\r\n";
  sections.language = "FALSE\r\nEnglish\r\n54C2DC31\r\n1\r\n";
  const CompiledScript s = ParseCompiledScript(sections.Text(), Codec());
  EXPECT_FALSE(s.languagePrompt);
  // Only statement 1 has a header in the language section. Asking for statement 0's header gives
  // an empty string during the sweep (third argument true) and throws outside it.
  EXPECT_EQ(s.GetCommandHeader(1, false, false), "54C2DC31");
  EXPECT_EQ(s.GetCommandHeader(0, false, true), "");
  try {
    s.GetCommandHeader(0, false, false);
    ADD_FAILURE() << "a missing header outside the sweep must fail";
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "Unable to obtain command headers. Please rebuild your project.");
  }
  // In native mode only the commands that carry files have headers.
  EXPECT_EQ(s.GetCommandHeader(0, true, false), "");
  EXPECT_EQ(s.GetCommandHeader(1, true, false), "54C2DC31");
}

TEST(CompiledScript, WebMediaPasswordsAreUnscrambledWithAnOfflineFallback) {
  // ScramblePassword writes each character as two hexadecimal digits, each XORed with its
  // position. 'A' is 0x41, so '1' at position 0 is unchanged and '4' at position 1 becomes '4' ^
  // 1.
  EXPECT_EQ(UnscramblePassword(ScramblePassword("s3cr3t!")), "s3cr3t!");
  // The low hexadecimal digit comes first, each character XOR its position.
  const std::string stored = ScramblePassword("A");
  EXPECT_EQ(stored, std::string("1") + static_cast<char>('4' ^ 1));
  Sections sections;
  // Name and scrambled-password pairs follow the six uninstall texts. Offline is the fallback for
  // media without an entry or with an empty one. The first password is stored as code page 1252
  // bytes and read back as UTF-8, and names match regardless of case.
  sections.uninstall += "web1\r\n" + ScramblePassword(Codec().FromUtf8("pässword", 1252)) +
                        "\r\nOffline\r\n" + ScramblePassword("fallback") + "\r\nempty\r\n\r\n";
  CompiledScript s = ParseCompiledScript(sections.Text(), Codec());
  EXPECT_EQ(s.GetWebMediaPassword("WEB1", Codec()), "pässword");
  EXPECT_EQ(s.GetWebMediaPassword("other", Codec()), "fallback");
  EXPECT_EQ(s.GetWebMediaPassword("empty", Codec()), "fallback");
  // Cutting the list to its first pair drops the Offline entry, so an unknown medium gets no
  // password at all.
  s.webMediaPasswords.resize(2);
  EXPECT_EQ(s.GetWebMediaPassword("other", Codec()), "");
  // Three characters cannot be pairs of hexadecimal digits, so the text is refused.
  EXPECT_THROW(UnscramblePassword("abc"), EngineError);
}

TEST(CompiledScript, TextIsDecodedFromItsCodePage) {
  Sections sections;
  // The bytes are read in code page 1251 as the section says, not in the codec's 1252, so E9 and
  // 80 come out as й and Ђ.
  sections.store = "{a}\r\nCaf\xE9 \x80\r\n";
  sections.codePage = "1251\r\na*1\r\nb*2\r\n";
  sections.identity = "{P}\r\n\xCF\xF0\xE8\r\n";
  const CompiledScript s = ParseCompiledScript(sections.Text(), Codec());
  EXPECT_EQ(s.productName, "При");
  EXPECT_EQ(s.GetParameter("{a}", 1), "Cafй Ђ");
}

TEST(CompiledScript, ADamagedScriptIsReportedNeverReadPast) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  // Each damaged text changes one thing, and the report must name it: the section the text ends
  // in, the two table lengths, the number that is not one, or the unknown code page.
  Sections unequal;
  unequal.disabled = "\r\n";
  Sections badNumber;
  badNumber.sizes = "two\r\n";
  Sections badCodePage;
  badCodePage.codePage = "424242\r\na*1\r\nb*1\r\n";
  const std::string full = Sections().Text();
  const Case cases[] = {
      {"empty", "", "ends in section 1"},
      {"cut inside section 3", full.substr(0, full.find("value")), "ends in section 3"},
      {"last $ missing", full.substr(0, full.size() - 3), "ends in section 13"},
      {"tables of unequal length", unequal.Text(), "2 statements but 1 disabled flags"},
      {"number line", badNumber.Text(), "the build mode \"two\" is not a number"},
      {"code page", badCodePage.Text(), "code page 424242"},
  };
  for (const Case& c : cases) {
    try {
      ParseCompiledScript(c.text, Codec());
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const DamagedScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(CompiledScript, WhatTheWriterWritesTheReaderReads) {
  test::ScriptBuilder builder;
  // Disabled() marks the Comment added just before it. Set Variable's second parameter is a lone
  // "$", which must come back as "$" instead of ending the section.
  builder.Add("Set Variable", {"A", "$"}).Add("Comment", {"x"}).Disabled().Add("End");
  CompiledScript script = builder.Build();
  script.pluginNames = {"Plug"};
  script.compileTimeVariables = {"TITLE", "Acme Ümlaut"};
  script.webMediaPasswords = {"web", ScramblePassword("pw")};
  // A total above 32 bits shows the progress count is not cut short on its way through the text.
  script.progressTotal = 1ull << 40;
  const CompiledScript back = ParseCompiledScript(WriteCompiledScript(script, Codec()), Codec());
  EXPECT_EQ(back.statementNames, script.statementNames);
  EXPECT_EQ(back.disabledFlags, script.disabledFlags);
  EXPECT_EQ(back.parameterStore(), script.parameterStore());
  EXPECT_EQ(back.Parameter(0, 2), "$");
  EXPECT_EQ(back.compileTimeVariables, script.compileTimeVariables);
  EXPECT_EQ(back.GetWebMediaPassword("web", Codec()), "pw");
  EXPECT_EQ(back.progressTotal, script.progressTotal);
  EXPECT_EQ(back.sourcePositions, script.sourcePositions);
}

// The build seals the script with its checksum; a byte changed anywhere since, in a statement,
// in the checksum or in its name, is refused before any of it is read. A script built before
// scripts were sealed carries none and is read as it always was.
TEST(CompiledScript, ASealedScriptChangedSinceItWasBuiltIsRefused) {
  test::ScriptBuilder builder;
  builder.Add("Set Variable", {"A", "1"}).Add("Terminate with Exit Code", {"3"});
  CompiledScript script = builder.Build();
  script.compileTimeVariables = {"TITLE", "Acme"};
  // WriteSealedScript places a SCRIPTDIGEST entry among the compile-time variables, yet the parser
  // hands back only the script's own variables.
  const std::string sealed = WriteSealedScript(script, Codec());
  EXPECT_NO_THROW(CheckScriptSeal(sealed));
  // A script written without a seal passes the check, as the comment above the test says.
  EXPECT_NO_THROW(CheckScriptSeal(WriteCompiledScript(script, Codec())));
  // The checksum is the build's, not a variable of the author's.
  EXPECT_EQ(ParseCompiledScript(sealed, Codec()).compileTimeVariables, script.compileTimeVariables);

  // 14 is the length of "SCRIPTDIGEST\r\n", so digest is where the checksum's value starts.
  const size_t digest = sealed.find("SCRIPTDIGEST\r\n") + 14;
  const struct {
    const char* what;
    size_t at;
  } flips[] = {
      {"a statement's name", sealed.find("Terminate") + 2},
      {"a parameter", sealed.find("\r\n3\r\n") + 2},
      {"the checksum", digest + 10},
      {"the checksum's name", sealed.find("SCRIPTDIGEST") + 4},
      {"the last byte", sealed.size() - 3},
  };
  for (const auto& flip : flips) {
    SCOPED_TRACE(flip.what);
    std::string damaged = sealed;
    // Flipping the lowest bit changes one byte and keeps the length, so only the seal can tell.
    damaged[flip.at] = static_cast<char>(damaged[flip.at] ^ 0x01);
    try {
      CheckScriptSeal(damaged);
      ADD_FAILURE() << "accepted";
    } catch (const DamagedScriptError& e) {
      EXPECT_NE(std::string(e.what()).find("The setup script is damaged: it is not the script "
                                           "this setup was built with"),
                std::string::npos)
          << e.what();
    }
  }
  // A text cut off 20 bytes into the checksum is refused as damaged too.
  EXPECT_THROW(CheckScriptSeal(sealed.substr(0, digest + 20)), DamagedScriptError) << "cut off";
}

TEST(CompiledScript, LoadsTheTailOfAnExecutableThroughACopyThatIsDeleted) {
  test::TestMachine machine;
  FileSystem& fs = machine.files();
  // The setup file is the running test program's own bytes. With nothing after them, the load
  // returns an empty optional rather than failing.
  const std::string engine = test::ReadHostFile("/proc/self/exe");
  ASSERT_FALSE(engine.empty());
  ASSERT_EQ(fs.CreateDirectories("C:\\Temp"), kErrorSuccess);
  ASSERT_EQ(fs.WriteFile("C:\\setup.exe", engine), kErrorSuccess);
  EXPECT_FALSE(LoadCompiledScript(fs, Codec(), "C:\\setup.exe", "C:\\Temp", 7).has_value());

  test::ScriptBuilder builder;
  builder.Add("Set Variable", {"A", "1"});
  // A script appended to the same bytes is found and parsed. The copy made in C:\Temp, the fourth
  // argument, is expected to be deleted afterwards.
  ASSERT_EQ(fs.WriteFile("C:\\setup.exe", engine + builder.Text(Codec())), kErrorSuccess);
  const auto script = LoadCompiledScript(fs, Codec(), "C:\\setup.exe", "C:\\Temp", 7);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->Parameter(0, 2), "1");
  std::vector<FileInfo> left;
  EXPECT_EQ(fs.FindFiles("C:\\Temp\\*", left), kErrorFileNotFound) << "the copy is gone";

  ASSERT_EQ(fs.WriteFile("C:\\setup.exe", engine + "garbage"), kErrorSuccess);
  // Appended bytes that are not a script throw DamagedScriptError, and a missing executable throws
  // the broader EngineError.
  EXPECT_THROW(LoadCompiledScript(fs, Codec(), "C:\\setup.exe", "C:\\Temp", 7), DamagedScriptError);
  EXPECT_THROW(LoadCompiledScript(fs, Codec(), "C:\\missing.exe", "C:\\Temp", 7), EngineError);
}

}  // namespace
}  // namespace tovrin
