#!/usr/bin/env python3
"""Checks the JSON Schema of the .json report and validates the README's example against it.

Usage: check_report_example.py SCHEMA README
"""
import json
import re
import sys

import jsonschema


# The first json block after the section's heading.
def readme_example(path):
    with open(path, encoding="utf-8") as readme:
        text = readme.read()
    section = text.find("### The JSON report")
    match = re.compile(r"^```json\n(.*?)^```", re.MULTILINE | re.DOTALL).search(text, max(section, 0))
    if section < 0 or match is None:
        sys.exit(f"{path}: no json example under \"### The JSON report\"")
    return json.loads(match.group(1))


def main():
    schema_path, readme_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    jsonschema.Draft202012Validator(schema).validate(readme_example(readme_path))
    print("README example matches", schema_path)


if __name__ == "__main__":
    main()
