// The global assembly cache of the machine: strong-named assemblies placed in the folder tree
// of the newest .NET Framework present, each kept while an install reference names it.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace tovrin::services {

// "Name, Version=1.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef", read by parts.
struct AssemblyIdentity {
  std::string name, version, culture, publicKeyToken;
  // Parses a display name; false when it names no strong-named assembly (no version or token).
  static bool Parse(std::string_view displayName, AssemblyIdentity& out);
  std::string DisplayName() const;
};

class AssemblyCache {
 public:
  // view: the registry view the framework is looked up in.
  AssemblyCache(Platform& platform, RegView view) : platform_(platform), view_(view) {}

  // Whether a .NET Framework with a cache is installed.
  bool Available();
  // Installs the file as the assembly displayName under the reference (the product code).
  // force: replaces a copy that is there already. False when there is no framework, the name
  // is not strong or the file cannot be placed.
  bool Install(const std::string& file, std::string_view displayName, std::string_view reference,
               bool force);
  // Whether the assembly is in the cache under the reference.
  bool HasReference(std::string_view displayName, std::string_view reference);
  // Takes the reference back; the assembly leaves the cache with its last reference. False when
  // the assembly or the reference is not there.
  bool Uninstall(std::string_view displayName, std::string_view reference);
  // The folder the assembly lives in (whether or not it is there), empty without a framework.
  std::string AssemblyFolder(const AssemblyIdentity& id);

 private:
  // The newest framework's version folder name ("v4.0.30319", ...), empty when none.
  std::string FrameworkVersion();
  std::string ReferenceKey(const AssemblyIdentity& id) const;

  Platform& platform_;
  RegView view_;
};

// The scheme of opaque-string install references.
inline constexpr std::string_view kOpaqueReferenceScheme = "{2ec93463-b0c3-45e1-8364-327e96aea856}";

}  // namespace tovrin::services
