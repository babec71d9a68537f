"""The operator's manual's JSON examples (docs/manual.md), which the schema checks validate."""
import re
import sys

JSON_BLOCK = re.compile(r"^```json\n(.*?)^```", re.MULTILINE | re.DOTALL)


# The text of the first json block after a section's heading; ends the check when there is none.
def json_block_after(path, section):
    with open(path, encoding="utf-8") as manual:
        text = manual.read()
    start = text.find(section)
    match = JSON_BLOCK.search(text, max(start, 0))
    if start < 0 or match is None:
        sys.exit(f"{path}: no json example under \"{section}\"")
    return match.group(1)
