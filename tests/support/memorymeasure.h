#pragma once

namespace veltrane::test {

// AddressSanitizer adds shadow memory and keeps freed blocks in quarantine, so under it the peak
// resident size of a test says nothing about what the code itself holds: the memory ceilings are
// checked in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool residentSizeTellsUsage = false;
#else
inline constexpr bool residentSizeTellsUsage = true;
#endif

} // namespace veltrane::test
