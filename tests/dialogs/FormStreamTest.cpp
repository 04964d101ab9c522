/*
 * Tests the form reader and writers. A wizard form that uses every kind of text value is read,
 * then written as binary (with and without the header) and as text, and each result must read back
 * to an equal model. The values are then checked kind by kind against their inspector text.
 * Further tests cover the binary writer's limit on class-name length, binary value types this
 * writer never produces, and cut, corrupted or deeply nested input that must end in FormError
 * rather than a crash. The last test checks that only registered control classes build a dialog.
 */
#include "dialogs/FormStream.h"

#include <gtest/gtest.h>

#include "dialogs/Control.h"
#include "platform/sandbox/IconvTextCodec.h"

namespace tovrin::dialogs {
namespace {

// A wizard form with a value of every kind the text form has.
constexpr const char* kWizard = R"(object Welcome: TForm
  Left = -12
  Caption = 'Welcome to '#13#10'the ''Acme'' Setup'
  ClientWidth = 497
  Scale = 1.5
  Big = 123456789012
  Hex = $FF
  Color = clBtnFace
  Font.Style = [fsBold, fsItalic]
  Empty = []
  Visible = True
  Enabled = false
  Picture = nil
  Umlaut = 'Grüße €'
  Long = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +
    'bbb'
  Data = {
    0001FF7F
    80}
  Columns = <
    item
      Width = 10
      Title = 'One'
    end
    item [3]
    end>
  object Label1: TLabel
    Caption = 'Install $TITLE$'
  end
  object Memo1: TMemo
    Lines.Strings = (
      'first'
      ''
      'third')
  end
  object Panel1: TPanel
    object Button1: TButton
      Tag = 1
      OnClick = Button1Click
    end
  end
  inherited Base: TPanel [2]
  end
end
)";

class FormStreamTest : public ::testing::Test {
 public:
  // One codec shared by every test, passed to each read and binary write, so that strings are
  // converted the same way in both directions.
  sandbox::IconvTextCodec codec_{1252, 437};
};

TEST_F(FormStreamTest, TextAndBinaryGiveTheSameModel) {
  const FormObject text = ReadForm(kWizard, codec_, "Welcome.dfm");
  // Both binary layouts are tried. With the header the stream starts with two marker bytes;
  // without it, it starts directly with the "TP" signature.
  for (bool header : {true, false}) {
    const std::string binary = WriteBinaryForm(text, codec_, header);
    EXPECT_EQ(binary.substr(0, 2), header ? std::string("\xFF\x0A") : std::string("TP"));
    // Round trip: reading the binary output must rebuild exactly the model that was read from
    // text, so no value kind may be lost or changed by the binary writer.
    EXPECT_EQ(ReadForm(binary, codec_, "Welcome.dfm"), text) << "header " << header;
  }
  // The text writer must also round-trip, which covers quoting, the #13#10 escapes and the split
  // long string.
  EXPECT_EQ(ReadForm(WriteTextForm(text), codec_, "again.dfm"), text);
  // What the values read as.
  const auto value = [&](const std::string& name) {
    for (const Property& p : text.properties) {
      if (p.name == name) return p.value;
    }
    return PropertyValue{};
  };
  using K = PropertyValue::Kind;
  // Each row holds a property name, the kind it must read as, and its inspector text. For example,
  // Hex = $FF reads as the integer 255, and the quoted string joined to #13#10 becomes one string
  // with a CR LF inside.
  const std::tuple<const char*, K, const char*> cases[] = {
      {"Left", K::Integer, "-12"},
      {"Caption", K::String, "Welcome to \r\nthe 'Acme' Setup"},
      {"Scale", K::Float, "1.5"},
      {"Big", K::Integer, "123456789012"},
      {"Hex", K::Integer, "255"},
      {"Color", K::Identifier, "clBtnFace"},
      {"Font.Style", K::Set, "[fsBold,fsItalic]"},
      {"Empty", K::Set, "[]"},
      {"Visible", K::Boolean, "True"},
      {"Enabled", K::Boolean, "False"},
      {"Picture", K::Nil, "nil"},
      {"Umlaut", K::String, "Grüße €"},
      {"Data", K::Binary, std::string("\x00\x01\xFF\x7F\x80", 5).c_str()},
  };
  for (const auto& [name, kind, shown] : cases) {
    const PropertyValue v = value(name);
    EXPECT_EQ(v.kind, kind) << name;
    // Data holds raw bytes, so its inspector text is not compared; its bytes are compared exactly
    // below.
    if (std::string(name) != "Data") {
      EXPECT_EQ(v.InspectorText(), shown) << name;
    }
  }
  EXPECT_EQ(value("Data").text, std::string("\x00\x01\xFF\x7F\x80", 5));
  // More than 255 characters, so the value cannot fit a one-byte length. The "abbb" tail shows
  // that the two quoted parts joined by + were concatenated with nothing between them.
  EXPECT_GT(value("Long").text.size(), 255u);
  EXPECT_EQ(value("Long").text.substr(value("Long").text.size() - 4), "abbb");
  ASSERT_EQ(value("Columns").collection.size(), 2u);
  // The second collection item was written as "item [3]", so its index must survive the reading.
  EXPECT_TRUE(value("Columns").collection[1].hasIndex);
  // The four children, in order, are Label1, Memo1, Panel1 and the inherited Base, which carries
  // the position [2].
  ASSERT_EQ(text.children.size(), 4u);
  EXPECT_TRUE(text.children[3].inherited);
  EXPECT_EQ(text.children[3].childPosition, 2);
  // Button1 inside Panel1: its second property, OnClick, keeps the handler name as its text.
  EXPECT_EQ(text.children[2].children[0].properties[1].value.text, "Button1Click");
}

// A class name's length byte comes where flags may stand (0xF0 and up): a name of 240 characters
// or more cannot be compiled, and one of 239 comes back as it went.
TEST_F(FormStreamTest, AClassNameTheBinaryFormCannotHoldIsRefused) {
  // 239 is the longest class name allowed, and 240 and 255 are on the refused side of the limit.
  for (const size_t length : {239u, 240u, 255u}) {
    // "T" plus length-1 copies of 'x' gives a class name of exactly length characters. For
    // example, 239 gives "T" followed by 238 x's.
    const std::string text = "object F: T" + std::string(length - 1, 'x') + "\nend\n";
    const FormObject form = ReadForm(text, codec_, "long.dfm");
    if (length < 240) {
      EXPECT_EQ(ReadForm(WriteBinaryForm(form, codec_, true), codec_, "long.dfm"), form);
    } else {
      EXPECT_THROW(WriteBinaryForm(form, codec_, true), FormError) << length;
    }
  }
}

TEST_F(FormStreamTest, BinaryValueTypesOfOtherWriters) {
  // Values a form may hold that our writer does not produce: singles, doubles, currency,
  // dates, long and UTF-8 strings, 16-bit and 64-bit integers.
  std::string s = "TPF0";
  const auto shortString = [&](std::string_view t) {
    s += static_cast<char>(t.size());
    s += t;
  };
  shortString("TForm");
  shortString("F");
  shortString("A");
  // 0x1234 is 4660, the first expected text below.
  s += "\x03\x34\x12";  // int16 0x1234
  shortString("B");
  s += std::string("\x0F\x00\x00\xC0\x3F", 5);  // single 1.5
  shortString("C");
  s += std::string("\x15\x00\x00\x00\x00\x00\x00\x04\x40", 9);  // double 2.5
  shortString("D");
  s += std::string("\x10\x50\xC3\x00\x00\x00\x00\x00\x00", 9);  // currency 5
  shortString("E");
  s += std::string("\x0C\x03\x00\x00\x00", 5) + "abc";  // long string
  shortString("G");
  s += std::string("\x14\x02\x00\x00\x00", 5) + "\xC3\xA9";  // UTF-8 "é"
  shortString("H");
  s += std::string("\x12\x01\x00\x00\x00\xE9\x00", 7);  // wide "é"
  shortString("I");
  s += std::string("\x06\x01\xE9", 3);  // ANSI "é"
  // One zero byte ends the form's property list and the other ends its list of children.
  s += std::string("\x00\x00", 2);
  const FormObject f = ReadBinaryForm(s, codec_, "x.dfm");
  const char* expected[] = {"4660", "1.5", "2.5", "5", "abc", "é", "é", "é"};
  ASSERT_EQ(f.properties.size(), 8u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(f.properties[i].value.text, expected[i]) << f.properties[i].name;
}

TEST_F(FormStreamTest, DamagedFormsAreRefusedWithoutACrash) {
  const std::string good = WriteBinaryForm(ReadForm(kWizard, codec_, "w"), codec_, true);
  // Every strict prefix of a valid stream, the empty one included, must be refused with FormError.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_THROW(ReadForm(good.substr(0, cut), codec_, "cut.dfm"), FormError) << cut;
  }
  std::string huge =
      WriteBinaryForm(ReadForm("object F: TForm\n  D = {00}\nend\n", codec_, "h"), codec_, false);
  const size_t at = huge.find('\x0A');  // vaBinary
  ASSERT_NE(at, std::string::npos);
  // The four bytes after the binary value's marker are overwritten with a very large value. The
  // reader must refuse this rather than read past the end of the stream.
  huge.replace(at + 1, 4, "\xFF\xFF\xFF\x7F");
  EXPECT_THROW(ReadForm(huge, codec_, "huge.dfm"), FormError);
  std::string badType =
      WriteBinaryForm(ReadForm("object F: TForm\n  A = 1\nend\n", codec_, "t"), codec_, false);
  // The byte found first is replaced with one that no value type uses.
  badType[badType.find('\x02')] = '\x63';
  EXPECT_THROW(ReadForm(badType, codec_, "type.dfm"), FormError);
  std::string deep = "TPF0";
  for (int i = 0; i < 100000; ++i)
    deep += "\x05TForm\x01X\x00";
  EXPECT_THROW(ReadForm(deep, codec_, "deep.dfm"), FormError);

  // Each bad text is paired with a fragment of the error message. The "t.dfm:N:" prefix shows that
  // the file name and line number are reported.
  const std::pair<const char*, const char*> texts[] = {
      {"object F: TForm\n  A = 'open\nend\n", "t.dfm:2: a string has no closing quote"},
      {"object F: TForm\n  A = 1\n", "t.dfm:3: \"end\" expected"},
      {"object F: TForm\n  A = [a b]\nend\n", "t.dfm:2: \",\" or \"]\" expected in a set"},
      {"object F: TForm\n  A = {0G}\nend\n", "t.dfm:2: a hexadecimal digit was expected"},
      {"object F: TForm\nend\nend\n", "t.dfm:3: text after the last \"end\""},
      {"object F: TForm\n  A = 99999999999999999999\nend\n", "is not a number"},
  };
  for (const auto& [text, message] : texts) {
    try {
      ReadForm(text, codec_, "t.dfm");
      ADD_FAILURE() << text;
    } catch (const FormError& e) {
      // The message is matched as a substring, so the last case checks only the wording and not
      // the location.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  // 100000 opening parentheses that are never closed must be refused rather than recursed into
  // without limit.
  std::string nested = "object F: TForm\n  A = ";
  for (int i = 0; i < 100000; ++i)
    nested += "(";
  EXPECT_THROW(ReadForm(nested, codec_, "n.dfm"), FormError);
}

TEST_F(FormStreamTest, OnlyRegisteredControlsMakeADialog) {
  // Every class used in the wizard is registered, while TWebBrowser is not, so only the second
  // form is refused.
  EXPECT_NO_THROW(BuildControl(ReadForm(kWizard, codec_, "w.dfm")));
  EXPECT_THROW(BuildControl(ReadForm("object F: TForm\n  object X: TWebBrowser\n  end\nend\n",
                                     codec_, "x.dfm")),
               FormError);
}

}  // namespace
}  // namespace tovrin::dialogs
