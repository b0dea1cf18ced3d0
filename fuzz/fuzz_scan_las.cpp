// Fuzz target: arbitrary bytes after "LASF", so every input reaches the LAS
// reader (or its LAZ refusal). The checks are those of fuzz_scan_check.h.
#include <cstdint>
#include <string>

#include "fuzz_scan_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_quiet_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::check_scan(std::string("LASF") + std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
