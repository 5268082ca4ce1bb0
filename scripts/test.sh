#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds with the sanitizers
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -f /usr/include/vterm.h ] || need+=(libvterm-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
command -v clang++ >/dev/null || need+=(clang)
command -v setfacl >/dev/null || need+=(acl)
command -v setfattr >/dev/null || need+=(attr)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi

build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -DPLISSED_TESTS=ON -DPLISSED_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)")

# The unit tests once more in an optimized build, where faults the Debug
# build hides (one definition broken across test files, say) show.
opt=${OPT_BUILD_DIR:-build-opt}
cmake -S . -B "$opt" -DPLISSED_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$opt" -j"$(nproc)" --target unit_tests
"$opt/unit_tests" --gtest_brief=1

fuzz=${FUZZ_BUILD_DIR:-build-fuzz}
CXX=clang++ cmake -S . -B "$fuzz" -DPLISSED_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$fuzz" -j"$(nproc)"
(cd "$fuzz" && ctest --output-on-failure -j"$(nproc)")
