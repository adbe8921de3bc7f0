#pragma once
// A harness defines its entry with TM_FUZZ_ENTRY(name). Built alone for
// libFuzzer it is LLVMFuzzerTestOneInput; in the replay test (TM_FUZZ_REPLAY)
// every harness keeps its own name so that all of them link into one binary.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#ifdef TM_FUZZ_REPLAY
#define TM_FUZZ_ENTRY(name) int name(const uint8_t* data, size_t size)
// The replay driver reports the input that broke a rule.
#define TM_FUZZ_CHECK(cond)                                                                                            \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            throw std::logic_error("rule broken: " #cond);                                                             \
    } while (0)
#else
#define TM_FUZZ_ENTRY(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#define TM_FUZZ_CHECK(cond)                                                                                            \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            __builtin_trap();                                                                                          \
    } while (0)
#endif
