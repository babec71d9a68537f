#!/usr/bin/env python3
"""Checks the JSON Schema of the .json report and validates the manual's example against it.

Usage: check_report_example.py SCHEMA MANUAL
"""
import json
import sys

import jsonschema

from manual_example import json_block_after


def manual_example(path):
    return json.loads(json_block_after(path, "### The JSON report"))


def main():
    schema_path, manual_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    jsonschema.Draft202012Validator(schema).validate(manual_example(manual_path))
    print("The manual's example matches", schema_path)


if __name__ == "__main__":
    main()
