#pragma once
// Read-only access to keys under HKEY_LOCAL_MACHINE: the configuration folder setting, the
// version values, the serial device list and the USB device tree. The key is closed when the
// object goes (or when another key is opened).

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentup::platform {

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Closes any key held, then opens `subkey` of HKEY_LOCAL_MACHINE with KEY_READ.
  bool open(const std::string& subkey);
  bool isOpen() const { return key_ != nullptr; }
  void close();

  // The value's bytes up to the first NUL, whatever its registry type; `fallback` when no
  // key is open, or the value is missing, larger than 260 bytes or unreadable.
  std::string readString(const std::string& name, const std::string& fallback) const;
  // A 4-byte value read as it is; none when missing or of another size.
  std::optional<std::uint32_t> readDword(const std::string& name) const;
  // The names of the subkeys in the registry's order, in the system's ANSI code page;
  // names that cannot be read are skipped.
  std::vector<std::string> subKeyNames() const;
  // The values as (name, data up to the first NUL) in index order; values that cannot be
  // read are skipped.
  std::vector<std::pair<std::string, std::string>> stringValues() const;

 private:
  HKEY key_ = nullptr;
};

// The system's ANSI text of a UTF-16 text.
std::string narrowFromWide(const wchar_t* text, int length);
// The UTF-16 text of a text in the system's ANSI code page.
std::wstring wideFromNarrow(const std::string& text);

}  // namespace zentup::platform
