#!/usr/bin/env python3
"""Joins the schema to the hand-written C++ by rendering every template under a source folder.

A template `<folder>/X.jinja` becomes `<folder>/X` in the output folder. If X begins with `Entity`
or `Enum`, it is rendered once for each such type, whose name takes the place of that word.
"""

import argparse
import pathlib
import sys

import jinja2

sys.dont_write_bytecode = True
from schema import Schema, SchemaError  # noqa: E402

BANNER = "// Generated from the schema and {template}. Do not edit.\n"


def outputs(schema, sources):
    """Yields each output's path, its template's path and what the template is given."""
    for template in sorted(path.relative_to(sources) for path in sources.rglob("*.jinja")):
        name = template.stem
        for word, types in ("Entity", schema.entities), ("Enum", schema.enums):
            if name.startswith(word):
                for each in types:
                    path = template.with_name(each.name + name.removeprefix(word))
                    yield path, template, {word.lower(): each}
                break
        else:
            yield template.with_name(name), template, {}


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so that the build does not compile it again."""
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("schema", type=pathlib.Path)
    parser.add_argument("sources", type=pathlib.Path, help="the folder that holds the templates")
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--list", action="store_true", help="name the outputs, and write nothing")
    arguments = parser.parse_args()

    try:
        schema = Schema(arguments.schema)
    except SchemaError as error:
        sys.exit(f"{arguments.schema}: error: {error}")

    environment = jinja2.Environment(
        loader=jinja2.FileSystemLoader(arguments.sources),
        undefined=jinja2.StrictUndefined,
        trim_blocks=True,
        lstrip_blocks=True,
        keep_trailing_newline=True,
    )
    for path, template, context in outputs(schema, arguments.sources):
        if arguments.list:
            print(arguments.output / path)
            continue
        text = environment.get_template(template.as_posix()).render(schema=schema, **context)
        write_if_changed(arguments.output / path, BANNER.format(template=template.name) + text)


if __name__ == "__main__":
    main()
