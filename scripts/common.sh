# What the scripts share. Sourcing this moves to the top of the project.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_packages=(g++ cmake ninja-build pkgconf python3 python3-jinja2 libgtest-dev libgmock-dev)
bench_packages=(libbenchmark-dev libsigc++-3.0-dev libprotobuf-dev protobuf-compiler valgrind)

# The fuzzer's compiler and runtime: the release's own clang, which is 14 on Debian 12 and 19 on 13.
fuzz_packages=(clang libclang-rt-dev llvm)

# The options with which `need` runs apt-get, and which it tells a user without root to use.
apt_update=(apt-get update -qq)
apt_install=(env DEBIAN_FRONTEND=noninteractive apt-get install -qq --no-install-recommends)

# need PACKAGE...: installs those of the Debian packages that are missing, one line per step. The
# output of apt-get shows only if it fails.
need() {
  if ! command -v apt-get >/dev/null; then
    echo "There is no apt-get here. Going on as if the likes of these were installed: $*" >&2
    return
  fi

  local package missing=() as_root=()
  for package; do
    dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null | grep -x installed >/dev/null ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
      echo "Packages are missing. As root, run:" >&2
      echo "  ${apt_update[*]} && ${apt_install[*]} ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Updating the package lists with apt-get ..." >&2
  quietly "${as_root[@]}" "${apt_update[@]}"
  echo "Installing the missing packages with apt-get: ${missing[*]} ..." >&2
  quietly "${as_root[@]}" "${apt_install[@]}" "${missing[@]}"
}

# quietly COMMAND...: shows the command's output only if it fails.
quietly() {
  local output
  output=$("$@" 2>&1) || {
    echo "$output" >&2
    return 1
  }
}

# build_target TARGET [PRESET]: brings one target up to date, by default in the release build.
build_target() {
  local preset=${2:-release}
  echo "Building $1 in build/$preset ..." >&2
  quietly cmake --preset "$preset"
  quietly cmake --build --preset "$preset" --target "$1"
}
