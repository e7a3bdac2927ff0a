#!/bin/sh
# Installs the Debian packages needed to build, run and test KXConfig,
# and with --bench also what the benchmarks, the fuzz targets and the
# sanitizer build need: clang with its sanitizer and libFuzzer runtimes,
# mbpoll (a libmodbus command-line client the request benchmark compares
# with) and GNU time. Does nothing when everything is already present.
set -e

PACKAGES="build-essential cmake pkg-config \
qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5serialbus5-dev \
libqt5charts5-dev libqt5svg5-dev \
libmodbus-dev socat fonts-dejavu-core fonts-liberation poppler-utils ccache qttranslations5-l10n"

if [ "$1" = "--bench" ]; then
    PACKAGES="$PACKAGES clang libclang-rt-14-dev mbpoll time"
fi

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
