#!/usr/bin/env python3
"""Checks the JSON Schema of the run history and validates records against it: the manual's
example (one line, as in the file), and each line of the history files given after it.

Usage: check_history_example.py SCHEMA MANUAL [HISTORY_FILE...]
"""
import json
import sys

import jsonschema

from manual_example import json_block_after

SECTION = "### The run history"


# The first json block after the section's heading: one record on one line.
def manual_example(path):
    lines = json_block_after(path, SECTION).splitlines()
    if len(lines) != 1:
        sys.exit(f"{path}: the example under \"{SECTION}\" is not one line but {len(lines)}")
    return json.loads(lines[0])


def history_records(path):
    with open(path, "rb") as history:
        data = history.read()
    if data and not data.endswith(b"\n"):
        sys.exit(f"{path}: the last record does not end with a line feed")
    return [json.loads(line.decode("utf-8")) for line in data.splitlines()]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    schema_path, manual_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    validator.validate(manual_example(manual_path))
    print("The manual's example matches", schema_path)
    for path in sys.argv[3:]:
        records = history_records(path)
        for record in records:
            validator.validate(record)
        print(f"{path}: {len(records)} records match", schema_path)


if __name__ == "__main__":
    main()
