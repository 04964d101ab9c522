/*
 * Gives a property value's inspector text: set elements joined as "[a,b]" without spaces, lists
 * and collections as "(...)", other kinds their stored text.
 */
#include "dialogs/FormModel.h"

namespace tovrin::dialogs {

std::string PropertyValue::InspectorText() const {
  switch (kind) {
    case Kind::Set: {
      std::string text = "[";
      for (size_t i = 0; i < elements.size(); ++i)
        text += (i ? "," : "") + elements[i];
      return text + "]";
    }
    case Kind::List:
    case Kind::Collection:
      return "(...)";
    default:
      return text;
  }
}

}  // namespace tovrin::dialogs
