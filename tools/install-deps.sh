#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-tidy clang-format libgtest-dev libgmock-dev libbenchmark-dev
          unixodbc unixodbc-dev odbcinst nettle-dev python3-pyodbc binutils nlohmann-json3-dev
          # cpack's Debian package: dpkg-shlibdeps (dpkg-dev) and file find its dependencies
          dpkg-dev file
          # the clients the suite drives through unixODBC
          python3-pandas python3-sqlalchemy libdbd-odbc-perl php-cli php-odbc r-cran-rodbc
          libreoffice-base libreoffice-base-drivers python3-uno libreoffice-script-provider-python)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
