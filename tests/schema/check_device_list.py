#!/usr/bin/env python3
"""Checks the JSON Schema of zentup --list-devices --json and validates documents against it:
the manual's example, and each file given after it.

Usage: check_device_list.py SCHEMA MANUAL [DOCUMENT...]
"""
import json
import sys

import jsonschema

from manual_example import json_block_after

SECTION = "### Finding the scanners on a machine"


# The first json block after the section's heading.
def manual_example(path):
    return json.loads(json_block_after(path, SECTION))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as handle:
        schema = json.load(handle)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    documents = [("the manual's example", manual_example(sys.argv[2]))]
    for path in sys.argv[3:]:
        with open(path, encoding="utf-8") as handle:
            documents.append((path, json.load(handle)))
    failed = False
    for name, document in documents:
        for error in validator.iter_errors(document):
            print(f"{name}: {error.json_path}: {error.message}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
