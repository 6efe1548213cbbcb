#!/usr/bin/env bash
# Installs what is missing, builds optimised, writes the stock game data and
# starts the simulator. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DZQ_SANITIZE=OFF -DZQ_TESTS=OFF
exec "$root/build/release/game/zq" "$@"
