# What the scripts share. Sourcing this moves to the top of the project.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_packages=(g++ cmake ninja-build pkgconf python3 python3-jinja2 libgtest-dev libgmock-dev)
bench_packages=(libbenchmark-dev libsigc++-3.0-dev libprotobuf-dev protobuf-compiler valgrind)

# need PACKAGE...: installs those of the Debian packages that are missing, and says so first.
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
      echo "Packages are missing. As root, run: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Installing the missing packages with apt-get: ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -qq --no-install-recommends "${missing[@]}" >&2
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
