#!/bin/sh
# Installs the Debian packages needed to build, run and test KXConfig,
# and with --bench also what the benchmarks, the fuzz targets and the
# sanitizer build need: clang with its sanitizer and libFuzzer runtimes,
# mbpoll (a libmodbus command-line client the request benchmark compares
# with) and GNU time. Does nothing when everything is already present.
# While another package manager holds the package lock it waits, at most
# KX_LOCK_WAIT seconds (600 unless set).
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
# sudo passes no environment on: the setting goes with the command.
APT="$SUDO env DEBIAN_FRONTEND=noninteractive apt-get"

# Another package manager (a fresh Debian runs its unattended upgrades at
# boot) may hold apt's or dpkg's lock for a while: wait for it, and say so.
LOCK_WAIT=${KX_LOCK_WAIT:-600}

update_lists() {
    waited=0
    while :; do
        if out=$($APT update -q 2>&1); then
            printf '%s\n' "$out"
            return 0
        fi
        case "$out" in
        *"Could not get lock"*) ;;
        *)
            printf '%s\n' "$out" >&2
            return 1
            ;;
        esac
        if [ "$waited" -ge "$LOCK_WAIT" ]; then
            printf '%s\n' "$out" >&2
            echo "Another package manager still holds the lock after $LOCK_WAIT s: run this again once it has finished." >&2
            return 1
        fi
        if [ "$waited" -eq 0 ]; then
            echo "Another package manager holds the lock: waiting for it (at most $LOCK_WAIT s)..."
        fi
        sleep 5
        waited=$((waited + 5))
    done
}

update_lists
# apt waits for dpkg's lock itself, and says so while it waits.
# shellcheck disable=SC2086
$APT -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y -q --no-install-recommends $missing
