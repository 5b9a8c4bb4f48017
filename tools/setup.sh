#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -eu

# With --trainer (make test, and before training a network) also the network trainer's Python packages.
packages="g++ cmake make libgtest-dev libgaviotatb-dev gaviotatb libfathom-dev clang libclang-rt-14-dev valgrind"
if [ "${1:-}" = "--trainer" ]; then
  packages="$packages python3 python3-torch python3-numpy python3-matplotlib"
fi
missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  apt_get="apt-get"
elif command -v sudo >/dev/null 2>&1; then
  apt_get="sudo apt-get"
else
  echo "Missing packages:$missing (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$apt_get update -qq
# shellcheck disable=SC2086
$apt_get install -y -qq $missing
