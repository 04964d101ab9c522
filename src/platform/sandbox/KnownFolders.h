// Where a Windows machine of a given version keeps its well-known folders.
#pragma once

#include <string>

#include "platform/SystemInfo.h"
#include "platform/sandbox/Profile.h"

namespace tovrin::sandbox {

// The folder's path on a machine with this profile, as a process of the given bitness sees it
// (only the program-files folders differ). "" where the machine has no such folder.
std::string KnownFolderFor(const MachineProfile& profile, KnownFolder folder, bool process64Bit);

// Every known folder, for making a new machine's skeleton.
inline constexpr KnownFolder kAllKnownFolders[] = {
    KnownFolder::Windows,        KnownFolder::System,          KnownFolder::SystemX86,
    KnownFolder::ProgramFiles,   KnownFolder::ProgramFilesX64, KnownFolder::ProgramFilesX86,
    KnownFolder::CommonFiles,    KnownFolder::CommonFilesX64,  KnownFolder::CommonFilesX86,
    KnownFolder::ProgramData,    KnownFolder::Fonts,           KnownFolder::UserProfile,
    KnownFolder::Public,         KnownFolder::Desktop,         KnownFolder::CommonDesktop,
    KnownFolder::Documents,      KnownFolder::CommonDocuments, KnownFolder::Downloads,
    KnownFolder::Music,          KnownFolder::Pictures,        KnownFolder::Videos,
    KnownFolder::Favorites,      KnownFolder::AppData,         KnownFolder::LocalAppData,
    KnownFolder::StartMenu,      KnownFolder::CommonStartMenu, KnownFolder::Programs,
    KnownFolder::CommonPrograms, KnownFolder::Startup,         KnownFolder::CommonStartup,
    KnownFolder::SendTo,         KnownFolder::Templates,       KnownFolder::CommonTemplates,
    KnownFolder::Recent,         KnownFolder::QuickLaunch,     KnownFolder::Temp,
    KnownFolder::WindowsTemp,
};

}  // namespace tovrin::sandbox
