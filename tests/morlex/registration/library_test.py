"""library_test.py SCHEMA LIBRARY: looks at the built file with the tools that a packager would use."""

import pathlib
import re
import subprocess
import sys
import tempfile
import tomllib
import unittest

LIBRARY = sys.argv.pop()
with open(sys.argv.pop(), "rb") as schema_file:
    SCHEMA = tomllib.load(schema_file)
# The section holds the types in the reverse of their declaration, enumerations first.
TYPES = [t["name"] for t in SCHEMA.get("enum", []) + SCHEMA["entity"]][::-1]


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class Library(unittest.TestCase):
    def test_type_section_has_exactly_these_bytes_even_when_stripped(self):
        expected = b""
        for name in TYPES:
            expected += bytes(-len(expected) % 32) + f"Hardware::Morlex::{name}\0".encode()
        stripped = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory())) / "stripped.so"
        output("strip", "-o", stripped, LIBRARY)

        for path in pathlib.Path(LIBRARY), stripped:
            row = re.search(r"\] \.kiv\.type +(.*)", output("readelf", "-SW", path))
            kind, _, offset, size, _, flags, _, _, alignment = row[1].split()
            self.assertEqual((kind, flags, alignment), ("PROGBITS", "WA", "32"))
            self.assertEqual(path.read_bytes()[int(offset, 16) :][: int(size, 16)], expected)

    def test_getters_are_exported_but_no_type_object_wrapper_or_stream_adapter(self):
        symbols = output("nm", "--dynamic", "--defined-only", "--demangle", LIBRARY)
        self.assertEqual(len(re.findall(r" T Hardware::Morlex::\S*_fwkType\w*\(\)", symbols)), len(TYPES))
        internal = (r".*(?:_Type\b|GenericIf_|ValueIf|ValueType|::Reflection::|::Registration::"
                    r"|Morlex::\w+::KivNboAttrLogSa\b|::AttrLog::|newAdapterOf|newEntityOf).*")
        self.assertEqual(re.findall(internal, symbols), [])


if __name__ == "__main__":
    unittest.main()
