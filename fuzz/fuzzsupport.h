#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: the input as text, its parts and lines, scratch files, and the stop
// of a round trip that came back different.
namespace veltrane::fuzz {

// Once per process: the locale the tests pin, so dates and the blacklist's order are reproducible.
void setUp();

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each line that holds nothing but "%%" (ended by LF or CR LF); always `count`
// parts, the missing ones empty and the last one taking whatever follows.
std::vector<std::string_view> parts(std::string_view input, size_t count);

// Lines ended by LF, without it and one CR before it.
std::vector<std::string> lines(std::string_view input);

// A file of this name in the process's own scratch folder, holding the bytes.
QString scratchFile(const QString& name, std::string_view bytes);
// The scratch folder itself; emptied of nothing, its files are overwritten by each input.
QString scratchFolder();

// Ends the run with a report, so that libFuzzer keeps the input as a crash.
[[noreturn]] void roundTripFailed(const char* what, const std::string& expected, const std::string& actual);

} // namespace veltrane::fuzz

// Each target's initialiser; libFuzzer calls it once before the first input.
#define VELTRANE_FUZZ_SETUP()                                                                                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                                               \
        veltrane::fuzz::setUp();                                                                                       \
        return 0;                                                                                                      \
    }
