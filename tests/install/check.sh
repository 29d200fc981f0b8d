#!/usr/bin/env bash
# check.sh BUILD-FOLDER LIBDIR: installs the build, moves it, and runs the README's client, built
# in both ways. Checks that each installed header compiles by itself, and that a peer finds the
# schema and the wire's document.
set -euxo pipefail
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

client=$work/source
cp -r "$here/client" "$client"
sed -n '/^```cpp$/,/^```$/{/^```/!p}' "$here/../../README.md" >"$client/Client.cpp"

prefix="$work/moved prefix"
"$CMAKE" --install "$1" --prefix "$work/first" >/dev/null
mv "$work/first" "$prefix"
libdir=$prefix/$2
for file in schema/morlex.toml docs/wire-format.md; do
  cmp "$here/../../$file" "$prefix/share/hwmorlex/$(basename "$file")"
done
# Only what the public headers reach is installed, so a header that includes one left out fails.
(cd "$prefix/include" && find . -name '*.h' -print0 |
  xargs -0 -P4 -I{} "$CXX" $CXXFLAGS -std=c++20 -fsyntax-only -I. -x c++ {})
readelf -d "$libdir/libHwMorlex.so" | grep 'SONAME.*\[libHwMorlex\.so\.0\]'

"$CMAKE" -S "$client" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix"
"$CMAKE" --build "$work/build"
"$work/build/client"
"$work/build/generic"

# pkg-config quotes its output for a shell.
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs hwmorlex)
for program in Client Generic; do
  eval '"$CXX" $CXXFLAGS -std=c++20 "$client/$program.cpp" -o "$work/$program"' "$flags"
  LD_LIBRARY_PATH=$libdir "$work/$program"
done
