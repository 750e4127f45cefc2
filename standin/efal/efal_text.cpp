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

namespace {

// Whether the null-terminated text at address holds exactly text; reads it
// no further than its first character that differs.
bool SameText(const char16_t* address, const std::u16string& text) {
  const char16_t* t = text.c_str();
  for (size_t i = 0; i <= text.size(); ++i)
    if (address[i] != t[i]) return false;
  return true;
}

}  // namespace

Variable* Session::FindVariable(const char16_t* name) {
  const size_t mask = recent.size() - 1;
  size_t slot = static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (recent[slot].address != nullptr && recent[slot].address != name) slot = (slot + 1) & mask;
  RecentName& r = recent[slot];
  if (r.address == name && SameText(name, r.text)) return r.variable;
  auto it = variables.find(std::u16string_view(name));
  if (it == variables.end()) return nullptr;
  if (r.address == nullptr) {
    // Half full at most, so that a search ends soon at an empty slot.
    if (recentCount == recent.size() / 2) {
      ForgetRecentNames();
      return FindVariable(name);
    }
    ++recentCount;
  }
  r.address = name;
  r.text = name;
  r.variable = it->second.get();
  return r.variable;
}

void Session::ForgetRecentNames() {
  for (RecentName& r : recent) r = RecentName();
  recentCount = 0;
}

}  // namespace efal_standin
