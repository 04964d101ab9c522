// The change list: the packed parameters of every kind, the weights and the queue's lines.
#include <gtest/gtest.h>

#include "native/ChangeList.h"
#include "script/CommaText.h"
#include "tests/support/ScriptBuilder.h"

namespace tovrin {
namespace {

using native::PackChangeParameters;
using test::ScriptBuilder;

// One row of the table below: kind names the statement, prefix is handed to PackChangeParameters
// ahead of the statement's fields, and packed is the expected result.
struct PackCase {
  const char* kind;
  std::vector<std::string> parameters;  // the statement's, 1..n
  std::vector<std::string> prefix;
  std::vector<std::string> packed;
};

TEST(ChangeList, EveryKindPacksItsFieldsInTheirForms) {
  TVariableManager vars;
  vars.SetValue("DIR", "C:\\\\App\\\\");  // doubled backslashes, collapsed in paths only
  vars.SetValue("V", "val");
  vars.SetValue("ALLUSERS", "TRUE");
  // The rows fix each kind's packing: Install Files drops its first two fields and the eighth,
  // "skip", after the prefix; Edit INI File joins folder and file with a backslash and moves the
  // mode "1" last; Copy/Move Local Files moves the new name last and turns "x|TRUE" into its text
  // after the bar, or into FALSE when there is no bar; Create ODBC DSN expands [V] as well as $V$.
  const PackCase cases[] = {
      {"Write Registry",
       {"10", "4", "Software\\$V$", "$V$", "$DIR$", "FALSE", "EXPANDSTRING"},
       {},
       {"TRUE", "2", "Software\\val", "val", "C:\\\\App\\\\", "EXPANDSTRING"}},
      {"Write Registry",
       {"0", "1", "K", "N", "D", "TRUE", "FALSE"},
       {},
       {"FALSE", "1", "K", "N", "D", "STRING"}},
      {"Write Registry",
       {"0", "0", "K", "N", "7", "FALSE", "-1"},
       {},
       {"FALSE", "0", "K", "N", "7", "INTEGER"}},
      {"Install Files",
       {"x", "y", "$DIR$bin", "1", "2", "3", "4", "skip", "9", "10", "11", "12"},
       {"0A1B2C3D"},
       {"0A1B2C3D", "C:\\App\\bin", "1", "2", "3", "4", "9", "10", "11", "12"}},
      {"Create Folder", {"$DIR$data"}, {}, {"C:\\App\\data"}},
      {"Install Assembly", {"", "TRUE", "$DIR$"}, {"H"}, {"H", "C:\\App\\", "TRUE"}},
      {"Install Service",
       {"", "$DIR$", "", "", "", "", "16", "FALSE", "", "", "2", "1", "$V$", "pw", "-x $V$"},
       {"H", "svc", "Service", "desc", "more", "a$NULL$b"},
       {"H", "svc", "Service", "desc", "more", "a$NULL$b", "C:\\App\\", "16", "FALSE", "2", "1",
        "val", "pw", "-x val"}},
      {"Control Service",
       {"svc", "$DIR$", "1", "TRUE"},
       {"svc"},
       {"svc", "C:\\App\\", "1", "TRUE"}},
      {"Delete Files", {"$DIR$", "*.$V$", "TRUE", "FALSE"}, {}, {"C:\\App\\", "*.val"}},
      {"Set Environment",
       {"PATH", "$DIR$", "1", "2", "TRUE", "FALSE"},
       {},
       {"PATH", "C:\\\\App\\\\", "1", "2", "TRUE", "FALSE"}},
      {"Edit INI File",
       {"$DIR$conf", "app.ini", "1", "Sect", "Key", "$V$"},
       {},
       {"C:\\App\\conf\\app.ini", "Sect", "Key", "val", "1"}},
      {"Create ODBC DSN",
       {"dsn", "drv", "TRUE", "Path=[V]"},
       {},
       {"dsn", "drv", "TRUE", "Path=val"}},
      {"Copy/Move Local Files",
       {"$DIR$in", "*.txt", "$DIR$out", "new.txt", "TRUE", "x|TRUE"},
       {},
       {"C:\\App\\in", "*.txt", "C:\\App\\out", "TRUE", "TRUE", "new.txt"}},
      {"Copy/Move Local Files",
       {"a", "*", "b", "", "FALSE", "no bar"},
       {},
       {"a", "*", "b", "FALSE", "FALSE", ""}},
      {"Create Shortcut",
       {"", "", "", "", "", "", "$DIR$app.ico|TRUE", "0|AppId", "1|pins"},
       {"Name", "Desc", "F", "T", "A", "W"},
       {"Name", "Desc", "F", "T", "A", "W", "C:\\App\\app.ico", "0", "1"}},
      {"Create File Type",
       {"", "", "", "", "", ".a,.b", "open,\"x %1\""},
       {"c", "p", "d", "i", "0"},
       {"c", "p", "d", "i", "0", ".a,.b", "open,\"x %1\""}},
      {"Install ODBC Driver",
       {"Drv $V$", "", "", "$DIR$odbc", "", "Setup=[V].dll"},
       {"H"},
       {"H", "Drv val", "C:\\App\\odbc", "Setup=val.dll"}},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each row gets a fresh script holding only its own statement.
    ScriptBuilder b;
    b.Add(c.kind, c.parameters);
    const CompiledScript script = b.Build();
    EXPECT_EQ(PackChangeParameters(c.kind, script, vars, 0, c.prefix), c.packed);
  }
  const CompiledScript none = ScriptBuilder().Add("Comment", {"x"}).Build();
  // ROLLBACK packs to nothing, even with a prefix given.
  EXPECT_TRUE(PackChangeParameters("ROLLBACK", none, vars, 0, {"H"}).empty());
}

TEST(ChangeList, WeightsAndTheQueueLines) {
  // Expected weight per kind; Install Files, Install ODBC Driver and Advertised Shortcut weigh 0.
  const std::pair<const char*, uint64_t> weights[] = {
      {"Write Registry", 512},      {"Install Files", 0},       {"Create Folder", 1024},
      {"Control Service", 2097152}, {"Delete Files", 102400},   {"Edit INI File", 10240},
      {"Create ODBC DSN", 5120},    {"Create Shortcut", 10240}, {"Create File Type", 5120},
      {"Set Environment", 1024},    {"Install ODBC Driver", 0}, {"Advertised Shortcut", 0},
  };
  for (const auto& [kind, weight] : weights)
    EXPECT_EQ(native::ChangeWeight(kind), weight) << kind;
  EXPECT_EQ(native::DeferredKinds().size(), 14u);
  // Advertised Shortcut has a weight in the table above but is not among the deferred kinds.
  EXPECT_FALSE(native::IsDeferredKind("Advertised Shortcut")) << "the native engine has no such";

  native::ChangeSpool spool;
  // Each appended change becomes four queue lines: kind, statement number, packed comma text and
  // bitness text, as the expected lines show; "C:\A B" comes out quoted in the comma text because
  // of its space.
  spool.Append({"Create Folder", 3, ToCommaText({"C:\\A B"}), Bitness::X64});
  spool.Append({"Write Registry", 7, "", Bitness::Win32});
  EXPECT_EQ(spool.lines(), (std::vector<std::string>{"Create Folder", "3", "\"C:\\A B\"", "x64",
                                                     "Write Registry", "7", "", "Win32"}));
  // At reads a change back by its position in the spool, with the statement number and packed text
  // it was appended with.
  EXPECT_EQ(spool.At(1).statement, 7u);
  EXPECT_EQ(FromCommaText(spool.At(0).packed), std::vector<std::string>{"C:\\A B"});
}

}  // namespace
}  // namespace tovrin
