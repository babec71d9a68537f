#!/usr/bin/python3
# wait_for_record.py HISTORY_FOLDER DEVICE CODE SINCE_BYTES
# Waits until zentup's run history holds a record of DEVICE with CODE written after the first
# SINCE_BYTES bytes of history.jsonl (at most ten minutes), then ends. Run under flock(1) on a
# scanner's port, it holds the port until a zentup run was refused there.

import json
import os
import sys
import time


def found(folder, device, code, since):
    try:
        with open(os.path.join(folder, "history.jsonl"), "rb") as history:
            history.seek(since)
            lines = history.read().splitlines()
    except OSError:
        return False
    for line in lines:
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if record.get("device") == device and record.get("code") == code:
            return True
    return False


def main():
    folder, device, code, since = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    deadline = time.monotonic() + 600
    while not found(folder, device, code, since):
        if time.monotonic() > deadline:
            sys.exit("no record of %s with code %d" % (device, code))
        time.sleep(0.1)


if __name__ == "__main__":
    main()
