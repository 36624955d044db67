// The few pieces of a C and C++ run-time library the driver's C++ (the
// board model, its profile parser, std::string, std::map, std::function)
// needs, over the kernel's own services: the image links no C run-time
// library and imports nothing but the kernel (ntoskrnl.exe, hal.dll).
#pragma once

namespace genport_nt {

// The image's global constructors, in the order the C run-time library
// would run them. Once per load of the image, before anything else.
void RunConstructors();

// The destructors registered with atexit (the function-local statics of
// the board model's profile parser), last first. At unload, after
// everything else; the image can then be loaded again.
void RunExitHandlers();

// Memory the C++ code allocates comes from the paged pool under this tag;
// every call of the driver's C++ runs at PASSIVE_LEVEL.
inline constexpr unsigned long kPoolTag = 0x50477643;  // "CvGP", as pool tools show it

}  // namespace genport_nt
