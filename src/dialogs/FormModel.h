// A dialog form as its file describes it: a tree of objects (the form, then its controls), each
// with a class, a name and its properties in the order the file gives them. Both forms of a
// dialog file, the binary stream and the text an author writes, read into this model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::dialogs {

struct Property;

// One property value. Every kind has a text form, the one a property inspector shows, which
// dialog rules read and assign.
struct PropertyValue {
  enum class Kind {
    Integer,     // text: decimal ("-12")
    Float,       // text: the shortest decimal that reads back to the same extended value
    String,      // text: the string (UTF-8)
    Identifier,  // text: the identifier (an enumeration value, an event handler, a colour name)
    Boolean,     // text: "True" or "False"
    Nil,         // text: "nil"
    Set,         // elements; text: "[a,b]"
    List,        // items
    Binary,      // text: the raw bytes
    Collection,  // collection items
  };
  Kind kind = Kind::Nil;
  std::string text;
  std::vector<std::string> elements;  // Set
  std::vector<PropertyValue> items;   // List
  struct CollectionItem {
    bool hasIndex = false;  // an item written with its order value ("item [3]" / leading int)
    int64_t index = 0;
    std::vector<Property> properties;
    bool operator==(const CollectionItem&) const = default;
  };
  std::vector<CollectionItem> collection;  // Collection

  // The property inspector's text of the value (sets as "[a,b]", lists and collections as
  // "(...)").
  std::string InspectorText() const;
  bool operator==(const PropertyValue&) const = default;
};

struct Property {
  std::string name;  // possibly dotted: "Font.Name", "Lines.Strings"
  PropertyValue value;
  bool operator==(const Property&) const = default;
};

struct FormObject {
  std::string className;  // "TForm", "TButton", ...
  std::string name;       // may be empty for an unnamed object
  bool inherited = false;
  bool isInline = false;
  int64_t childPosition = -1;  // an explicit position among the parent's children, or -1
  std::vector<Property> properties;
  std::vector<FormObject> children;
  bool operator==(const FormObject&) const = default;
};

}  // namespace tovrin::dialogs
