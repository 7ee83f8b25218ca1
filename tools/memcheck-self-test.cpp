// Planted into a scratch copy of the package by tools/valgrind.sh
// --self-test, never built from here. When PLANTED_FAULTS is set, it commits
// three faults as the library loads: an invalid read, a jump on an
// uninitialised value and a block lost for good.
#include <cstdlib>

namespace {

char* volatile kept;

struct PlantedFaults {
  PlantedFaults() {
    if (std::getenv("PLANTED_FAULTS") == nullptr) return;
    char* block = static_cast<char*>(std::malloc(16));
    volatile char past_end = block[16];
    (void)past_end;
    int* unset = static_cast<int*>(std::malloc(sizeof(int)));
    if (*unset == 42) kept = block;
    std::free(unset);
    std::free(block);
    kept = static_cast<char*>(std::malloc(1000));
    kept = nullptr;
  }
} planted_faults;

}  // namespace
