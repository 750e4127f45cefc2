// Variable names of our EFAL library.
#include "standin/efal/standin_efal.h"

namespace efal_standin {

namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

std::u16string_view VariableKey(std::u16string_view name) {
  if (!name.empty() && name.front() == u'@') name.remove_prefix(1);
  return name;
}

size_t VariableHash::operator()(std::u16string_view name) const {
  size_t h = 1469598103934665603ull;
  for (char16_t c : VariableKey(name)) h = (h ^ LowerAscii(c)) * 1099511628211ull;
  return h;
}

bool VariableEqual::operator()(std::u16string_view a, std::u16string_view b) const {
  return SameName(VariableKey(a), VariableKey(b));
}

}  // namespace efal_standin
