// Placeholder until the main window lands.
#include <cstdio>

int main() {
  std::puts("Quillmere");
  return 0;
}
