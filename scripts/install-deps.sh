#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: quick when
# everything is present; runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libwxgtk3.2-dev wx3.2-i18n libglu1-mesa-dev libx11-dev
  libboost-dev libhidapi-dev libeigen3-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  xvfb xauth x11-utils openbox fonts-wqy-microhei
  clang python3 python3-ezdxf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
