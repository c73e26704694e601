// How a case stops on a failure of the library: with the error's number, source and
// description, which fails the run (bench_main.cpp).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "core/error.h"

namespace quillon::bench {

inline void StopWith(benchmark::State& state, const std::string& what, const Error& e) {
  const std::string message =
      what + ": error " + std::to_string(e.number()) + " (" + ToUtf8(e.source()) + ") " + ToUtf8(e.description());
  state.SkipWithError(message.c_str());
}

}  // namespace quillon::bench
