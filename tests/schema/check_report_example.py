#!/usr/bin/env python3
"""Checks the JSON Schema of the .json report and validates the README's example against it.

Usage: check_report_example.py SCHEMA README
"""
import json
import sys

import jsonschema

from readme_example import json_block_after


def readme_example(path):
    return json.loads(json_block_after(path, "### The JSON report"))


def main():
    schema_path, readme_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    jsonschema.Draft202012Validator(schema).validate(readme_example(readme_path))
    print("README example matches", schema_path)


if __name__ == "__main__":
    main()
