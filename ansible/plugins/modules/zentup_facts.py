#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: zentup_facts
short_description: Find a host's barcode scanners with zentup and query each of them
version_added: "2.1.0"
description:
  - Lists the host's devices with C(zentup --list-devices --json) (USB devices of the scanner vendor
    ids, read from the device tree without opening a device node) and queries every scanner found,
    and every scanner listed by hand in I(scanners), by running the installed C(zentup).
  - A found scanner is queried through its interface of role C(scanner) (USB-OEM, found by its usage
    without C(-c)), else its USB virtual COM port, else its ServicePort, the first of them that
    has fitting profiles; those profiles are tried in order until one query ends with code 0.
  - RS-232 scanners sit behind serial ports that tell nothing of what is attached, and cannot be
    found; list them in I(scanners). A scanner listed by hand that the listing also finds (the
    same port, or a fitting profile for an entry without a port) is one scanner, queried as the
    hand list says.
  - Up to I(parallel) scanners are queried at once. Each run writes its logs and reports with C(-l)
    into a folder of its own for the scanner (profile and port) under C(devices/) in I(logs_folder).
    A run that finds the scanner in use (code 136) is tried again after I(busy_delay) seconds, up to
    I(busy_retries) times.
  - A scanner that does not answer is an entry with C(query_ok) false, not a failure of the module.
    A listing that fails (zentup missing, a zentup without C(--list-devices), another exit status
    than 0, no JSON) fails the module.
  - zentup runs with the module's environment (Ansible's C(environment) keyword), so that
    C(ZENTUP_SYSFS_ROOT), C(ZENTUP_SERIAL_BY_ID) and C(ZENTUP_CONFIG_FOLDER) reach it.
  - Never reports a change; check mode runs it whole.
author:
  - zentup developers (@orbelan)
requirements:
  - zentup installed on the host (the Debian package C(zentup)); for I(discover) zentup 1.0.30 or later
    (C(--list-devices))
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - ansible.builtin.action_common_attributes.facts
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  facts:
    support: full
  platform:
    platforms: posix
options:
  discover:
    description: Find the scanners with zentup's device listing. With C(false) only I(scanners) are asked.
    type: bool
    default: true
  query:
    description:
      - Query each scanner. With C(false) the entries carry what the listing and the hand list say
        (the first fitting profile, the port, the USB identity) and C(query_ok) is false.
    type: bool
    default: true
  scanners:
    description:
      - Scanners listed by hand, such as RS-232 scanners, which cannot be found. The roll-out's
        C(zentup_scanners) can be given as they stand.
    type: list
    elements: dict
    default: []
    suboptions:
      profile:
        description: The interface profile (C(zentup -a)).
        type: str
        required: true
      port:
        description: The port (C(zentup -c)); left out for profiles that find their scanner themselves.
        type: str
      target_revision:
        description: The roll-out's target revision of the scanner; not used here.
        type: str
      model:
        description: The roll-out's model check of the scanner; not used here.
        type: str
  parallel:
    description: How many scanners are queried at once.
    type: int
    default: 4
  busy_retries:
    description: How many more times to run zentup while a scanner is in use (code 136).
    type: int
    default: 3
  busy_delay:
    description: Seconds to wait before each of those runs.
    type: float
    default: 10
  logs_folder:
    description:
      - zentup's logs folder, which holds the run history; the device folders are made in it, and
        the folder itself with its parents when it is missing.
      - When given, zentup runs with it as its data folder (C(ZENTUP_DATA_FOLDER)).
      - C(/var/log/zentup), the Debian package's data folder, when left out.
    type: path
  executable:
    description: The zentup program.
    type: path
    default: zentup
notes:
  - Needs the rights zentup needs for the scanners and its data folder (the groups C(dialout) and
    C(plugdev), or root).
seealso:
  - module: orbelan.zentup.zentup_info
"""

EXAMPLES = r"""
- name: Find and query the host's scanners, and the RS-232 scanner of the till
  orbelan.zentup.zentup_facts:
    scanners:
      - profile: RS232Scanner
        port: /dev/ttyS0

- name: Show each scanner's model and revision
  ansible.builtin.debug:
    msg: "{{ item['port'] or item['profile'] }}: {{ item['model'] }} at {{ item['revision'] }}"
  loop: "{{ ansible_facts['zentup_discovered_scanners'] }}"

- name: Only list what is attached, without asking the scanners
  orbelan.zentup.zentup_facts:
    query: false
  register: attached

- name: Query the scanners of a test bench's device tree
  orbelan.zentup.zentup_facts:
  environment:
    ZENTUP_SYSFS_ROOT: /srv/bench/sys
    ZENTUP_SERIAL_BY_ID: /srv/bench/by-id
"""

RETURN = r"""
ansible_facts:
  description: The facts the module sets.
  returned: always
  type: dict
  contains:
    zentup_discovered_scanners:
      description:
        - One entry per scanner, those listed by hand first (in their order), then the others found
          (in the listing's order).
      type: list
      elements: dict
      contains:
        port:
          description: The port given to zentup (C(-c)); null for a scanner zentup finds itself.
          type: str
          sample: /dev/ttyACM0
        profile:
          description:
            - The profile that answered; for a query that failed, or without a query, the first one
              tried. Null for a found USB device none of whose interfaces has a fitting profile.
          type: str
          sample: UsbComScanner
        kind:
          description: The profile's C(Interface) (C(RS-232), C(USB/COM), C(USB-OEM), ...); null when unknown.
          type: str
          sample: USB/COM
        discovered:
          description: Whether the listing found the scanner (false for one only listed by hand).
          type: bool
        usb:
          description: C(vendor_id), C(product_id) and C(serial_number) of the USB device; null when the
            listing did not find the scanner.
          type: dict
          sample: {"vendor_id": "5E7A", "product_id": "7A73", "serial_number": "21347B0419"}
        query_ok:
          description: Whether the query ended with code 0 (false without a query).
          type: bool
        query_code:
          description: zentup's code; null when zentup could not run or was not run.
          type: int
        query_message:
          description: zentup's closing message when the query failed (or why the scanner could not be
            asked), else null.
          type: str
        queried_at:
          description: When the query ended (UNIX seconds); null without a query.
          type: int
          sample: 1797000000
        model:
          description: The TopModelNumber; null when unknown.
          type: str
          sample: HQ7312345678
        serial_number:
          description: The serial number the scanner gave, else that of its USB device; null when unknown.
          type: str
          sample: 21347B0419
        revision:
          description: The FirmwareRevision; null when unknown.
          type: str
          sample: "4712"
        application_rom_file_id:
          description: The ApplicationROMFileID; null when unknown.
          type: str
          sample: HQ73APP-0412
        health:
          description: The Health fields of zentup's report by name (C(Temperature), C(PowerOnHours),
            C(LaserStatus), C(WatchdogResets)); empty when unknown.
          type: dict
          sample: {"Temperature": "34", "PowerOnHours": "1520", "LaserStatus": "OK", "WatchdogResets": "0"}
        statistics:
          description: The Statistics fields by name (C(PowerCycles), C(GoodReads), C(KeyPresses),
            C(UptimeMinutes)); empty when unknown.
          type: dict
          sample: {"PowerCycles": "412", "GoodReads": "48211", "KeyPresses": "310", "UptimeMinutes": "91200"}
devices:
  description: The listing as zentup wrote it (C(schemaVersion), C(vendorIds), C(scanners),
    C(otherSerialPorts)); null when I(discover) is false.
  returned: always
  type: dict
found_scanners:
  description:
    - The found scanners that I(scanners) does not name, each as C(profile) and C(port) (no port for a
      scanner zentup finds itself), the form of the roll-out's C(zentup_scanners).
  returned: always
  type: list
  elements: dict
  sample: [{"profile": "UsbComScanner", "port": "/dev/ttyACM0"}]
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_discovery as zd
from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_runs as zr


def argument_spec():
    return dict(
        discover=dict(type="bool", default=True),
        query=dict(type="bool", default=True),
        scanners=dict(type="list", elements="dict", default=[], options=dict(
            profile=dict(type="str", required=True),
            port=dict(type="str"),
            target_revision=dict(type="str"),
            model=dict(type="str"),
        )),
        parallel=dict(type="int", default=4),
        busy_retries=dict(type="int", default=3),
        busy_delay=dict(type="float", default=10),
        logs_folder=dict(type="path"),
        executable=dict(type="path", default="zentup"),
    )


def main():
    module = AnsibleModule(argument_spec=argument_spec(), supports_check_mode=True)
    p = module.params
    result = dict(changed=False, ansible_facts=dict(zentup_discovered_scanners=[]), devices=None, found_scanners=[])
    if p["parallel"] < 1:
        module.fail_json(msg="parallel must be 1 or more", **result)
    if p["busy_retries"] < 0 or p["busy_delay"] < 0:
        module.fail_json(msg="busy_retries and busy_delay cannot be negative", **result)
    hand_list = [dict(profile=scanner["profile"], port=scanner.get("port")) for scanner in p["scanners"]]
    logs_folder = p["logs_folder"] or zr.DEFAULT_LOGS_FOLDER
    environment = zr.zentup_environment(p["logs_folder"] is not None, logs_folder)
    executable = zr.find_executable(module, p["executable"])
    runs_zentup = p["discover"] or (p["query"] and hand_list)
    if executable is None and runs_zentup:
        module.fail_json(msg="zentup (%s) was not found on the host" % p["executable"], **result)

    listing = None
    if p["discover"]:
        try:
            listing = zd.list_devices(executable, environment)
        except zd.ListingError as error:
            module.fail_json(msg="the device listing failed: %s" % error, **result)
        result["devices"] = listing
    chosen = zd.targets(listing, hand_list)
    answers = [None] * len(chosen)
    if p["query"] and chosen:
        querier = zd.Querier(executable, logs_folder, p["busy_retries"], p["busy_delay"], environment)
        answers = zd.query_all(chosen, querier, p["parallel"])
    properties = zr.host_properties(executable, dict(os.environ, **environment)) if executable else {}
    facts = [zd.entry(target, answer, properties) for target, answer in zip(chosen, answers)]
    result["ansible_facts"]["zentup_discovered_scanners"] = facts
    result["found_scanners"] = [zd.rollout_entry(fact) for fact in facts[len(hand_list):] if fact["profile"]]
    module.exit_json(**result)


if __name__ == "__main__":
    main()
