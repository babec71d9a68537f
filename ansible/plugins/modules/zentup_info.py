#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: zentup_info
short_description: Query one barcode scanner's Information, Health and Statistics with zentup
version_added: "1.0.0"
description:
  - Queries one scanner, reached through a zentup interface profile and an optional port, by running
    the installed C(zentup), and returns its Information, Health and Statistics from the run's JSON
    report, with the identity and outcome from the run's record in zentup's run history.
  - The run writes its logs and reports with C(-l) into a folder of its own for the scanner (profile
    and port) under C(devices/) in I(logs_folder), which the module creates.
  - A run that finds the scanner in use by another zentup run or program (code 136) is tried again
    after I(busy_delay) seconds, up to I(busy_retries) times.
  - Never reports a change.
author:
  - zentup developers (@orbelan)
requirements:
  - zentup installed on the host (the Debian package C(zentup))
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - orbelan.zentup.zentup_common
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  platform:
    platforms: posix
seealso:
  - module: orbelan.zentup.zentup_update
"""

EXAMPLES = r"""
- name: Query the handheld on the first serial port
  orbelan.zentup.zentup_info:
    profile: RS232Scanner
    port: /dev/ttyS0
  register: handheld

- name: Show its revision and temperature
  ansible.builtin.debug:
    msg: "{{ handheld.firmware_revision }}, {{ handheld.health.Temperature | default('?') }} degrees"
"""

RETURN = r"""
model:
  description: The TopModelNumber.
  returned: success
  type: str
  sample: HQ7312345678
serial:
  description: The serial number.
  returned: success
  type: str
  sample: 21347B0419
firmware_revision:
  description: The firmware revision.
  returned: success
  type: str
  sample: "4712"
application_id:
  description: The application ROM file ID.
  returned: success
  type: str
  sample: HQ73APP-0412
information:
  description: The Information fields of the report, by name.
  returned: success
  type: dict
  sample: {"FirmwareRevision": "4712", "SerialNumber": "21347B0419", "TopModelNumber": "HQ7312345678"}
health:
  description: The Health fields of the report, by name.
  returned: success
  type: dict
  sample: {"Temperature": "34"}
statistics:
  description: The Statistics fields of the report, by name.
  returned: success
  type: dict
  sample: {"GoodReads": "48211"}
attached:
  description: The attached devices' reports, each with C(information), C(health) and C(statistics).
  returned: success
  type: list
  elements: dict
report_time:
  description: When zentup wrote the report.
  returned: success
  type: str
device:
  description: The device the run used.
  returned: when the run had a history record
  type: str
code:
  description: The run's code before the legacy mapping.
  returned: when the run ended
  type: int
message:
  description: The run's closing message.
  returned: when the run ended
  type: str
attempts:
  description: How many times zentup ran (more than 1 after code 136).
  returned: always
  type: int
record:
  description: The run's history record (docs/history.schema.json of zentup).
  returned: when there was one
  type: dict
  contains:
    time:
      description: When the run ended (local time with milliseconds and offset).
      type: str
    started:
      description: When the run began.
      type: str
    pid:
      description: The process id.
      type: int
    commandLine:
      description: The arguments, the program first.
      type: list
      elements: str
    profile:
      description: The interface profile.
      type: str
    device:
      description: The device path or port the run used.
      type: str
    payload:
      description: Empty for a query.
      type: str
    code:
      description: The run's code before the legacy mapping.
      type: int
    status:
      description: The exit status the caller saw.
      type: int
    message:
      description: The closing line's message.
      type: str
    before:
      description: The scanner's C(modelNumber), C(serialNumber), C(firmwareRevision) and
        C(applicationId), where it gave them.
      type: dict
device_folder:
  description: The scanner's folder of logs and reports.
  returned: always
  type: str
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_runs as zr


def main():
    module = AnsibleModule(argument_spec=dict(zr.COMMON_ARGUMENT_SPEC), supports_check_mode=True)
    p = module.params
    logs_folder = p["logs_folder"] or zr.DEFAULT_LOGS_FOLDER
    folder = zr.device_folder(logs_folder, p["profile"], p["port"])
    result = dict(changed=False, attempts=0, device_folder=folder)
    if p["busy_retries"] < 0 or p["busy_delay"] < 0:
        module.fail_json(msg="busy_retries and busy_delay cannot be negative", **result)
    executable = zr.find_executable(module, p["executable"])
    if executable is None:
        module.fail_json(msg="zentup (%s) was not found on the host" % p["executable"], **result)
    try:
        zr.make_device_folder(logs_folder, folder)
    except OSError as error:
        module.fail_json(msg="cannot make the device folder %s: %s" % (folder, error), **result)
    arguments = zr.zentup_arguments(p["profile"], p["port"], os.path.join(folder, "orblog.txt"))
    runs = zr.run_until_free(executable, arguments, logs_folder, p["busy_retries"], p["busy_delay"],
                             zr.zentup_environment(p["logs_folder"] is not None, logs_folder))
    run = runs[-1]
    result["attempts"] = len(runs)
    if run.record is not None:
        result["record"] = run.record
        result["device"] = run.record.get("device", "")
    record = run.outcome_record
    if record is None:
        module.fail_json(msg="zentup was killed by signal %d" % run.killed_by, **result)
    result["code"] = record.get("code")
    result["message"] = (record.get("message") or "").strip()
    if record.get("code") != 0:
        module.fail_json(msg="zentup ended with code %s: %s" % (record.get("code"), zr.one_line(record.get("message"))),
                         **result)

    report = zr.read_report(folder, p["profile"])
    if report is None:
        module.fail_json(msg="zentup wrote no JSON report %s" % os.path.join(folder, p["profile"] + ".json"), **result)
    information = report["information"]
    identity = record.get("before") or {}
    result.update(
        model=identity.get("modelNumber", information.get("TopModelNumber", "")),
        serial=identity.get("serialNumber", information.get("SerialNumber", "")),
        firmware_revision=identity.get("firmwareRevision", information.get("FirmwareRevision", "")),
        application_id=identity.get("applicationId", information.get("ApplicationROMFileID", "")),
        information=information,
        health=report["health"],
        statistics=report["statistics"],
        report_time=report["time"],
        attached=[],
    )
    for number in range(1, int(report.get("attached") or 0) + 1):
        attached = zr.read_report(folder, "%sAttached%d" % (p["profile"], number))
        if attached is not None:
            result["attached"].append(dict((part, attached[part]) for part in ("information", "health", "statistics")))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
