"""Runs the generator as the build does, on small schemas."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

GENERATE = pathlib.Path(__file__).resolve().parents[2] / "tools" / "generate.py"

SCHEMA = """
namespace = "Demo"

[[enum]]
name = "Mode"
doc = ""
enumerators = [{{ name = "on", doc = "" }}]

[[entity]]
name = "Port"
doc = ""
attributes = [{{ name = "first", kind = "textMap", doc = "" }}, {attributes}]

[[entity]]
name = "Cell"
doc = ""
attributes = []
"""


def attribute(keys, name="x"):
    return f'{{ name = "{name}", doc = "", {keys} }}'


def scalar(keys, name="x"):
    return attribute(f'kind = "scalar", {keys}', name)


class Generator(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.output = self.folder / "output"
        (self.folder / "Entity.txt.jinja").write_text(
            "{% for a in entity.attributes %}{{ a.name }}={{ a.id }} {% endfor %}"
        )

    def generate(self, attributes, *options):
        schema = self.folder / "schema.toml"
        schema.write_text(SCHEMA.format(attributes=attributes))
        command = [sys.executable, GENERATE, schema, self.folder, self.output, *options]
        return subprocess.run(command, capture_output=True, text=True)

    def test_wrong_schema_is_refused_with_the_type_the_attribute_and_the_fault(self):
        cases = [
            (attribute('kind = "list"'), "Port.x: the kind must be one of scalar, "),
            (attribute('kind = "scalar"'), "Port.x: 'type' is missing"),
            (scalar('type = "u32", defualt = 1'), "Port.x: 'defualt' does not belong here"),
            (scalar('type = "u32"', "2x"), "Port.2x: the name is not an identifier"),
            (scalar('type = "u32"', "first"), "Port.first: declared twice"),
            (
                scalar('type = "u32"', "mutationCount"),
                "Port.mutationCount: every entity has a member of that name already",
            ),
            (
                attribute('kind = "backPointer", type = "Cell"') + ", " + scalar('type = "u32"', "y"),
                "Port.x: a back-pointer must be the last attribute",
            ),
            (scalar('type = "Cell"'), "Port.x: 'Cell' is not a scalar type"),
            (scalar('type = "U1", default = 2'), "Port.x: 2 is not a value of U1"),
            (scalar('type = "Mode", default = "off"'), "Port.x: 'off' is not a value of Mode"),
            (scalar('type = "U1", inc = true'), "Port.x: only a u32 can have 'inc'"),
            (attribute('kind = "owned", type = "Mode"'), "Port.x: 'Mode' is not an entity type"),
            (attribute('kind = "owned", type = "Cell"'), "Port.x: Cell must be declared before"),
            (
                ", ".join(scalar('type = "U1"', f"x{i}") for i in range(31)),
                "Port.x30: a type has 31 attributes at most",
            ),
            ("{ name = ", "schema.toml: error: Invalid value (at line 12"),
        ]
        for attributes, message in cases:
            with self.subTest(message):
                result = self.generate(attributes)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertFalse(self.output.exists())

    def test_type_may_have_as_many_attributes_as_documented(self):
        result = self.generate(", ".join(scalar('type = "U1"', f"x{i}") for i in range(30)))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("x29=288 ", (self.output / "Port.txt").read_text())

    def test_new_attribute_gets_the_next_id_and_rewrites_only_its_own_type(self):
        listed = self.generate("", "--list").stdout.splitlines()
        self.generate("")
        self.assertCountEqual(listed, map(str, self.output.iterdir()))
        written = (self.output / "Cell.txt").stat().st_mtime_ns

        self.generate(scalar('type = "u32"'))
        self.assertIn("first=258 x=259", (self.output / "Port.txt").read_text())
        self.assertEqual((self.output / "Cell.txt").stat().st_mtime_ns, written)


if __name__ == "__main__":
    unittest.main()
