#!/bin/sh
# Installs what the benchmarks, the fuzz targets and the sanitizer build
# need on top of scripts/install-deps.sh: clang with its sanitizer and
# libFuzzer runtimes, mbpoll (a libmodbus command-line client the request
# benchmark compares with) and GNU time. Does nothing when all is there.
set -e

PACKAGES="clang libclang-rt-14-dev mbpoll time"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
