#include "support/under_wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zentup::test {

// Wine's ntdll exports its version; Windows' does not.
bool underWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace zentup::test
