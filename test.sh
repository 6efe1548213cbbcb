#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, writes the stock game data and runs every test
# under a virtual X display with Mesa's software renderer: each test alone
# (label "single") and each test program whole in one process (label "whole").
# Then builds the fuzz harnesses with clang and runs each briefly from its seeds.
# A failed test runs once more: under load the leak checker's tracer can crash
# at a child program's exit, which says nothing about the program.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh" "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_TESTS=ON
"$root/scripts/setup.sh" "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_FUZZ=ON -DZQ_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe SDL_AUDIODRIVER=dummy
status=0
(cd "$root/build/test" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --repeat until-pass:2 -j"$(nproc)" "$@") || status=1
(cd "$root/build/fuzz" && ctest --output-on-failure --repeat until-pass:2 -j"$(nproc)" "$@") || status=1
exit $status
