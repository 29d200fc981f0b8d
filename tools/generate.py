#!/usr/bin/env python3
"""Joins the schema to the hand-written C++ by rendering every template under a source folder.

A template `<folder>/X.jinja` becomes `<folder>/X` in the output folder. If X begins with `Entity`
or `Enum`, it is rendered once for each such type, whose name takes the place of that word.
"""

import argparse
import concurrent.futures
import pathlib
import subprocess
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


def formatted(clang_format, source, text):
    """Formats C++ as the hand-written code is. The style file is found from `source`'s folder."""
    if not clang_format or source.suffix not in {".h", ".cpp"}:
        return text
    command = [clang_format, f"--assume-filename={source}"]
    return subprocess.run(command, input=text, capture_output=True, text=True, check=True).stdout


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
    parser.add_argument("--clang-format", help="the clang-format that formats C++ outputs")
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
    rendered = []
    for path, template, context in outputs(schema, arguments.sources):
        if arguments.list:
            print(arguments.output / path)
            continue
        text = environment.get_template(template.as_posix()).render(schema=schema, **context)
        rendered.append((path, BANNER.format(template=template.name) + text))

    def write(item):
        path, text = item
        text = formatted(arguments.clang_format, arguments.sources / path, text)
        write_if_changed(arguments.output / path, text)

    with concurrent.futures.ThreadPoolExecutor() as pool:
        list(pool.map(write, rendered))


if __name__ == "__main__":
    main()
