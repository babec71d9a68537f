#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: zentup_metrics
short_description: Write the scanners' state as Prometheus metrics for node_exporter's textfile collector
version_added: "2.1.0"
description:
  - Writes what M(orbelan.zentup.zentup_facts) found out about a host's scanners (its
    C(zentup_discovered_scanners)) as a file in Prometheus' text format, in the folder that
    node_exporter's textfile collector reads (C(--collector.textfile.directory)).
  - Every scanner has an info series, C(zentup_scanner_info), whose labels carry its identity and
    firmware, and series of its last query, its laser status, temperature and counters, labelled
    with C(profile), C(port) and C(serial_number). The collection's README lists every series.
  - A value that is missing or not a number leaves its series out; no value is made up. Label
    values that are unknown (null) are empty. The samples carry no timestamps (node_exporter
    refuses them); C(zentup_scanner_last_query_timestamp_seconds) says when the query ended.
  - Two entries with the same C(profile), C(port) and C(serial_number) would be the same series,
    which makes node_exporter refuse the whole file; only the first of them is written, with a
    warning.
  - The file is written under a temporary name in the same folder that does not end in C(.prom)
    (C(<file_name>.tmp.<random>), created anew, never through a link), synced to disk with mode
    C(0644), and renamed over the file, so that the collector reads either the old file or the new
    one, never a part. A link at the file's name is replaced, not followed.
  - Reports a change only when the file's content (or its mode, or its kind) differs from what it
    would write; an unchanged file is not written again.
author:
  - zentup developers (@orbelan)
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: Reports whether the file would change; nothing is written.
  diff_mode:
    support: full
    details: The file's text before and after.
  platform:
    platforms: posix
options:
  scanners:
    description:
      - The scanner entries, as M(orbelan.zentup.zentup_facts) returns them in
        C(ansible_facts.zentup_discovered_scanners).
      - The module reads C(profile), C(port), C(model), C(serial_number), C(revision),
        C(application_rom_file_id), C(query_ok), C(queried_at), C(health) (C(Temperature),
        C(PowerOnHours), C(LaserStatus), C(WatchdogResets)) and C(statistics) (C(PowerCycles),
        C(GoodReads), C(KeyPresses)) of each; the other keys are ignored.
      - An empty list writes a file without series, so that the scanners of an earlier run vanish.
    type: list
    elements: dict
    required: true
  textfile_dir:
    description:
      - The folder of node_exporter's textfile collector, such as
        C(/var/lib/prometheus/node-exporter) (Debian's package C(prometheus-node-exporter)).
      - It must exist and be a folder, not a link to one.
    type: path
    required: true
  file_name:
    description:
      - The file's name in I(textfile_dir). It must end in C(.prom), the only files the collector
        reads, and be a name, not a path.
    type: str
    default: zentup.prom
notes:
  - node_exporter reads every C(*.prom) file of the folder, also those whose names begin with a dot;
    the module's temporary file never ends in C(.prom).
seealso:
  - module: orbelan.zentup.zentup_facts
"""

EXAMPLES = r"""
- name: Find and query the host's scanners
  orbelan.zentup.zentup_facts:
    discover: true
    query: true

- name: Write their metrics for node_exporter
  orbelan.zentup.zentup_metrics:
    scanners: "{{ zentup_discovered_scanners }}"
    textfile_dir: /var/lib/prometheus/node-exporter
"""

RETURN = r"""
path:
  description: The file the module writes (or would write, in check mode).
  returned: always
  type: str
  sample: /var/lib/prometheus/node-exporter/zentup.prom
scanners:
  description: How many scanners the file holds.
  returned: success
  type: int
  sample: 3
series:
  description: How many series (sample lines) the file holds.
  returned: success
  type: int
  sample: 31
skipped:
  description: The C(profile), C(port) and C(serial_number) of the entries left out because an
    earlier entry had the same.
  returned: success
  type: list
  elements: dict
  sample: [{"profile": "RS232Scanner", "port": "/dev/ttyS0", "serial_number": ""}]
"""

import binascii
import decimal
import errno
import os
import re
import stat

from ansible.module_utils.basic import AnsibleModule

FILE_MODE = 0o644

# The labels that tell the scanners of a host apart, on every series of a scanner.
IDENTITY_LABELS = ("profile", "port", "serial_number")
# The info series' further labels, each from the entry's key of the same name.
INFO_LABELS = ("model", "revision", "application_rom_file_id")
# The laser's states as zentup names them (LaserStatus of the Health report).
LASER_STATES = ("OK", "Degraded", "Failed")

GAUGE = "gauge"
COUNTER = "counter"

# A decimal number as zentup writes one (no exponent, no NaN or infinity).
_NUMBER = re.compile(r"^[+-]?[0-9]+(\.[0-9]+)?$")


class Family(object):
    """A metric family: its name, type and help text, and how a scanner entry gives its samples
    (a list of (extra labels, value))."""

    def __init__(self, name, kind, help_text, samples):
        self.name = name
        self.kind = kind
        self.help_text = help_text
        self.samples = samples


def number(value):
    """The value as a Decimal, or None when it is missing or not a finite number."""
    if value is None or isinstance(value, bool):
        return None
    if isinstance(value, int):
        return decimal.Decimal(value)
    if isinstance(value, float):
        return decimal.Decimal(repr(value)) if value == value and abs(value) != float("inf") else None
    if isinstance(value, str) and _NUMBER.match(value.strip()):
        return decimal.Decimal(value.strip())
    return None


def count(value):
    """A counter's value: a number that is not negative, else None."""
    value = number(value)
    return value if value is not None and value >= 0 else None


def format_number(value):
    if value == value.to_integral_value():
        return str(int(value))
    return format(value.normalize(), "f")


def label_text(value):
    """An entry's value as a label's text: empty when unknown."""
    if value is None or isinstance(value, (dict, list)):
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return value if isinstance(value, str) else str(value)


def escape_label(text):
    return text.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n")


def escape_help(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def _part(entry, name):
    part = entry.get(name)
    return part if isinstance(part, dict) else {}


def _one(value):
    return [((), value)] if value is not None else []


def _info(entry):
    return [(tuple((label, label_text(entry.get(label))) for label in INFO_LABELS), decimal.Decimal(1))]


def _query_success(entry):
    ok = entry.get("query_ok")
    return _one(decimal.Decimal(1 if ok else 0) if isinstance(ok, bool) else None)


def _laser(entry):
    """The laser's state set: a series for each of zentup's states, 1 for the scanner's and 0 for
    the others; a state zentup does not name is a series of its own with 1."""
    status = _part(entry, "health").get("LaserStatus")
    if not isinstance(status, str) or not status.strip():
        return []
    status = status.strip()
    states = list(LASER_STATES) + ([status] if status not in LASER_STATES else [])
    return [((("status", state),), decimal.Decimal(1 if state == status else 0)) for state in states]


def _hours_as_seconds(value):
    value = count(value)
    return value * 3600 if value is not None else None


FAMILIES = (
    Family("zentup_scanner_info", GAUGE,
           "1 for each scanner; the labels carry its model, serial number and firmware.", _info),
    Family("zentup_scanner_last_query_success", GAUGE,
           "Whether zentup's last query of the scanner succeeded (1) or failed (0).", _query_success),
    Family("zentup_scanner_last_query_timestamp_seconds", GAUGE,
           "When zentup's last query of the scanner ended, in seconds since the epoch.",
           lambda entry: _one(count(entry.get("queried_at")))),
    Family("zentup_scanner_laser_status", GAUGE,
           "The scanner's laser status: 1 for the status it reports, 0 for the others.", _laser),
    Family("zentup_scanner_temperature_celsius", GAUGE,
           "The scanner's temperature in degrees Celsius.",
           lambda entry: _one(number(_part(entry, "health").get("Temperature")))),
    Family("zentup_scanner_power_on_seconds_total", COUNTER,
           "The time the scanner has been powered on over its life, in seconds (its power-on hours).",
           lambda entry: _one(_hours_as_seconds(_part(entry, "health").get("PowerOnHours")))),
    Family("zentup_scanner_watchdog_resets_total", COUNTER,
           "The scanner's watchdog resets over its life.",
           lambda entry: _one(count(_part(entry, "health").get("WatchdogResets")))),
    Family("zentup_scanner_power_cycles_total", COUNTER,
           "The scanner's power cycles over its life.",
           lambda entry: _one(count(_part(entry, "statistics").get("PowerCycles")))),
    Family("zentup_scanner_good_reads_total", COUNTER,
           "The scanner's good reads (barcodes decoded) over its life.",
           lambda entry: _one(count(_part(entry, "statistics").get("GoodReads")))),
    Family("zentup_scanner_key_presses_total", COUNTER,
           "The scanner's trigger and key presses over its life.",
           lambda entry: _one(count(_part(entry, "statistics").get("KeyPresses")))),
)


def identity(entry):
    return tuple((label, label_text(entry.get(label))) for label in IDENTITY_LABELS)


def render(scanners):
    """The file's text for the scanner entries, the number of scanners and series in it, and the
    identities of the entries left out as repeats of an earlier one."""
    written, skipped, seen = [], [], set()
    for entry in scanners:
        key = identity(entry)
        if key in seen:
            skipped.append(dict(key))
            continue
        seen.add(key)
        written.append((key, entry))
    lines, series = [], 0
    for family in FAMILIES:
        samples = []
        for key, entry in written:
            for labels, value in family.samples(entry):
                text = ",".join('%s="%s"' % (name, escape_label(value)) for name, value in key + tuple(labels))
                samples.append("%s{%s} %s" % (family.name, text, format_number(value)))
        if samples:
            lines.append("# HELP %s %s" % (family.name, escape_help(family.help_text)))
            lines.append("# TYPE %s %s" % (family.name, family.kind))
            lines.extend(samples)
            series += len(samples)
    text = "".join(line + "\n" for line in lines)
    return text, len(written), series, skipped


class FolderError(Exception):
    pass


def open_folder(path):
    """A descriptor of the folder PATH, refused when it is missing, a link or no folder."""
    try:
        before = os.lstat(path)
    except OSError as error:
        if error.errno == errno.ENOENT:
            raise FolderError("textfile_dir %s does not exist" % path)
        raise FolderError("textfile_dir %s cannot be read: %s" % (path, error.strerror))
    if stat.S_ISLNK(before.st_mode):
        raise FolderError("textfile_dir %s is a link; give the folder itself" % path)
    if not stat.S_ISDIR(before.st_mode):
        raise FolderError("textfile_dir %s is not a folder" % path)
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as error:
        raise FolderError("textfile_dir %s cannot be opened: %s" % (path, error.strerror))
    after = os.fstat(descriptor)
    if (after.st_dev, after.st_ino) != (before.st_dev, before.st_ino):
        os.close(descriptor)
        raise FolderError("textfile_dir %s was replaced while it was opened" % path)
    return descriptor


def read_current(folder, name):
    """(what is at NAME in the folder: None, "file", "link", "folder" or "other"; the file's bytes
    when it is a regular file; its mode bits)."""
    try:
        status = os.stat(name, dir_fd=folder, follow_symlinks=False)
    except OSError as error:
        if error.errno == errno.ENOENT:
            return None, None, None
        raise
    if stat.S_ISLNK(status.st_mode):
        return "link", None, None
    if stat.S_ISDIR(status.st_mode):
        return "folder", None, None
    if not stat.S_ISREG(status.st_mode):
        return "other", None, None
    # Never through a link, and never blocking on something that turned into a pipe meanwhile.
    descriptor = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
    try:
        status = os.fstat(descriptor)
        if not stat.S_ISREG(status.st_mode):
            return "other", None, None
        chunks = []
        while True:
            chunk = os.read(descriptor, 65536)
            if not chunk:
                break
            chunks.append(chunk)
    finally:
        os.close(descriptor)
    return "file", b"".join(chunks), stat.S_IMODE(status.st_mode)


def write_file(folder, name, content):
    """Writes CONTENT to NAME in the folder through a new temporary file renamed over it."""
    descriptor = temporary = None
    for attempt in range(100):
        temporary = "%s.tmp.%s" % (name, binascii.hexlify(os.urandom(8)).decode("ascii"))
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                 0o600, dir_fd=folder)
            break
        except OSError as error:
            if error.errno != errno.EEXIST:
                raise
    if descriptor is None:
        raise OSError(errno.EEXIST, "no free temporary name for %s" % name)
    try:
        try:
            os.fchmod(descriptor, FILE_MODE)
            view = memoryview(content)
            while view:
                view = view[os.write(descriptor, view):]
            os.fsync(descriptor)
        finally:
            os.close(descriptor)
        os.rename(temporary, name, src_dir_fd=folder, dst_dir_fd=folder)
    except BaseException:
        try:
            os.unlink(temporary, dir_fd=folder)
        except OSError:
            pass
        raise
    # The rename itself on disk.
    os.fsync(folder)


def check_file_name(name):
    if not name or "/" in name or "\0" in name or name in (".", ".."):
        return "file_name %r must be a file's name, not a path" % name
    if not name.endswith(".prom") or name == ".prom":
        return "file_name %r must end in .prom: node_exporter reads no other file" % name
    return None


def main():
    module = AnsibleModule(
        argument_spec=dict(
            scanners=dict(type="list", elements="dict", required=True),
            textfile_dir=dict(type="path", required=True),
            file_name=dict(type="str", default="zentup.prom"),
        ),
        supports_check_mode=True,
    )
    p = module.params
    folder_path = p["textfile_dir"]
    if len(folder_path) > 1:
        folder_path = folder_path.rstrip("/") or "/"
    path = os.path.join(folder_path, p["file_name"])
    result = dict(changed=False, path=path)
    problem = check_file_name(p["file_name"])
    if problem:
        module.fail_json(msg=problem, **result)

    text, scanners, series, skipped = render(p["scanners"])
    content = text.encode("utf-8", "replace")
    result.update(scanners=scanners, series=series, skipped=skipped)
    for repeat in skipped:
        module.warn("left out a second scanner entry with profile %r, port %r and serial number %r: "
                    "its series would repeat the first one's" % tuple(repeat[label] for label in IDENTITY_LABELS))

    try:
        folder = open_folder(folder_path)
    except FolderError as error:
        module.fail_json(msg=str(error), **result)
    try:
        try:
            kind, current, mode = read_current(folder, p["file_name"])
        except OSError as error:
            module.fail_json(msg="cannot read %s: %s" % (path, error.strerror), **result)
        if kind == "folder":
            module.fail_json(msg="%s is a folder, not a file the module may replace" % path, **result)
        result["changed"] = not (kind == "file" and current == content and mode == FILE_MODE)
        if module._diff:
            result["diff"] = dict(before=(current or b"").decode("utf-8", "replace"), after=text,
                                  before_header=path, after_header=path)
        if result["changed"] and not module.check_mode:
            try:
                write_file(folder, p["file_name"], content)
            except OSError as error:
                module.fail_json(msg="cannot write %s: %s" % (path, error.strerror or error), **result)
    finally:
        os.close(folder)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
