# Every unity batch parsed the same standard, JSON, SQLite and ICU headers again (the test
# batches the test framework's too) before reaching a line of its own: seconds of each batch's
# compile. They are parsed once per build instead: the core libraries, the tool and the fuzz
# targets share one precompiled header, the test programs another with the test framework
# on top, the benchmark programs a third with the benchmark library on top (a fifth of their
# build, which CI pays on every run). Each file still includes what it uses, so a build with
# QUIB_PCH off compiles the same; only third-party headers that seldom change are here, so
# editing the tree's own headers never rebuilds them.
option(QUIB_PCH "Precompile the third-party headers the sources include everywhere" ON)

if(QUIB_PCH)
  set(QUIB_PCH_HEADERS
      <algorithm> <array> <chrono> <cstddef> <cstdint> <filesystem> <fstream> <functional>
      <limits> <map> <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view>
      <unordered_map> <utility> <variant> <vector> <nlohmann/json.hpp> <sqlite3.h>
      <unicode/unistr.h>)

  # A shared header serves only targets built with its owner's options (definitions aside):
  # the fault shim, built without the sanitizers, keeps to its own, and so do the programs
  # that make the benchmarks' fixtures, which link no benchmark library for the header's
  # registration of its streams to call.
  get_property(QUIB_PCH_TARGETS DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  target_precompile_headers(quib_support PRIVATE ${QUIB_PCH_HEADERS})
  # The test framework's definitions reach only test programs, so they get their own.
  set(QUIB_PCH_TEST_OWNER)
  set(QUIB_PCH_BENCH_OWNER)
  foreach(target IN LISTS QUIB_PCH_TARGETS)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR target STREQUAL "quib_support")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(target MATCHES "^quib_tests_")
      if(NOT QUIB_PCH_TEST_OWNER)
        set(QUIB_PCH_TEST_OWNER ${target})
        target_precompile_headers(${target} PRIVATE ${QUIB_PCH_HEADERS} <gtest/gtest.h>
                                  <gmock/gmock.h>)
      else()
        target_precompile_headers(${target} REUSE_FROM ${QUIB_PCH_TEST_OWNER})
      endif()
    elseif(target MATCHES "^bench_" AND "benchmark::benchmark_main" IN_LIST links)
      if(NOT QUIB_PCH_BENCH_OWNER)
        set(QUIB_PCH_BENCH_OWNER ${target})
        target_precompile_headers(${target} PRIVATE ${QUIB_PCH_HEADERS} <benchmark/benchmark.h>)
      else()
        target_precompile_headers(${target} REUSE_FROM ${QUIB_PCH_BENCH_OWNER})
      endif()
    elseif(target MATCHES "^(quib_[a-z]+|quib-cli|fuzz_.*)$" AND NOT target STREQUAL "quib_fault_shim")
      target_precompile_headers(${target} REUSE_FROM quib_support)
    endif()
  endforeach()
endif()
