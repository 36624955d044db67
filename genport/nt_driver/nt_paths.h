// Paths and texts of the kernel driver: plain C++ without any system call,
// so the Windows test program checks them too.
//
// The driver's texts are UTF-8 (the board model's messages and paths);
// the kernel's are UTF-16. A path goes through both ways unchanged: an
// unpaired surrogate of a UTF-16 name becomes the three-byte sequence of
// its code unit and comes back as it was.
#pragma once

#include <string>
#include <string_view>

namespace genport_nt {

// The board profile the driver reads, beside its image.
inline constexpr std::string_view kProfileFile = "GenPort.profile";

std::string Utf8FromUtf16(std::wstring_view text);
// Bytes that are no UTF-8 become U+FFFD.
std::wstring Utf16FromUtf8(std::string_view text);

// The profile's path beside the image the service key names (its
// ImagePath value) in the form the driver shows it: a drive path ("C:\dir\"),
// a UNC path ("\\server\share\"), a kernel path ("\SystemRoot\..."), or a
// relative one (the kernel takes it from \SystemRoot). The object-manager
// prefixes the service control manager may store ("\??\C:\...",
// "\??\UNC\...") and surrounding quotes are taken off.
std::string ProfileBesideImage(std::string_view imagePath);

// The kernel's object name for a path of that form: "\??\C:\..." for a drive
// path, "\??\UNC\server\..." for a UNC path, "\??\..." for "\\?\..." and
// "\\.\...", a path from the root as it is, and a relative path under
// "\SystemRoot\".
std::wstring KernelPathOf(std::string_view path);

}  // namespace genport_nt
