#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need.
# Idempotent and quick when everything is present: apt runs only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev mold
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libsqlite3-dev libpng-dev zlib1g-dev rapidjson-dev
  imagemagick procps clang-format
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libudev-dev libxxhash-dev
  libcairo2-dev libpixman-1-dev libfreetype-dev libfontconfig-dev libjpeg62-turbo-dev
  fonts-dejavu-core fonts-liberation2
  cups cups-daemon cups-client libcups2-dev cups-ipp-utils libpappl-dev cups-filters curl
  qtbase5-dev libqt5svg5-dev qttools5-dev-tools
  xvfb xauth trayer xdotool x11-utils libreoffice-writer-nogui
  samba pkexec
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing Debian packages and not root; run as root or install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Packages that bring daemons (samba's nmbd, cups) must not start them on this machine:
  # the tests start their own, in private roots and network namespaces, and nothing here
  # may talk to the machine's real network. Debian's policy-rc.d keeps them stopped.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
