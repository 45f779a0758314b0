// The user's part of the Windows registry (HKEY_CURRENT_USER), as far as the install needs
// it: one key opened for reading or writing, and its string and number values.
//
// A RegistryKey belongs to one thread at a time; the functions share no state. The system's
// headers stay in registry_win.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "util/error.h"

namespace pultwacht {

class RegistryKey {
 public:
  // Opens `path` below HKEY_CURRENT_USER for reading values; nothing when it is not there
  // or cannot be opened.
  static std::optional<RegistryKey> openForReading(const std::string& path);
  // Opens `path` for reading and writing values, creating it and its parents when missing.
  // Failure: "HKEY_CURRENT_USER\<path>: <text>".
  static Expected<RegistryKey> openForWriting(const std::string& path);

  RegistryKey(RegistryKey&& other) noexcept : key_(other.key_), path_(std::move(other.path_)) {
    other.key_ = nullptr;
  }
  RegistryKey& operator=(RegistryKey&&) = delete;
  RegistryKey(const RegistryKey&) = delete;
  ~RegistryKey();

  // The value `name` when it is a string (REG_SZ or REG_EXPAND_SZ, not expanded) of at most
  // 32,767 characters; nothing otherwise.
  std::optional<std::string> text(const std::string& name) const;
  Status setText(const std::string& name, const std::string& value);
  Status setNumber(const std::string& name, uint32_t value);  // REG_DWORD
  // Success also when the value was not there.
  Status removeValue(const std::string& name);

 private:
  RegistryKey(void* key, std::string path) : key_(key), path_(std::move(path)) {}
  Status failed(long code) const;

  void* key_;  // the HKEY, kept out of this header so that it needs no system header
  std::string path_;
};

// Removes the key `path` below HKEY_CURRENT_USER with its values (it must have no subkeys).
// Success also when it was not there.
Status removeRegistryKey(const std::string& path);

}  // namespace pultwacht
