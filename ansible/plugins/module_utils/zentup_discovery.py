# -*- coding: utf-8 -*-
# Finding a host's scanners with zentup's device listing (zentup --list-devices --json) and
# querying each of them, a few side by side, for the module zentup_facts.
#
# The listing names every USB device of a scanner vendor with its interfaces: each interface has a
# role (scanner, flash, other, virtual-port, service-port), its port and the names of the profiles
# that fit it. A scanner is queried through its interface of role scanner, else its virtual port,
# else its service port (the first of them that has profiles), trying those profiles in order
# until one query ends with code 0. RS-232 scanners sit behind ports that tell nothing of what is
# attached: they are listed by hand, and a scanner listed by hand that the listing also finds is
# one scanner, queried as the hand list says.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_runs as zr

LISTING_ARGUMENTS = ("--list-devices", "--json")
# The listing reads the device tree and opens no device node; it ends in a moment.
LISTING_TIMEOUT_SECONDS = 120
# The roles through which a scanner is queried, the first one that has profiles.
QUERY_ROLES = ("scanner", "virtual-port", "service-port")
NO_PROFILE_MESSAGE = "no interface of the scanner has a profile that fits it"


class ListingError(Exception):
    """The listing could not be had; the text says why."""


def list_devices(executable, environment=None, runner=subprocess.run):
    """The host's device listing as zentup gives it. Raises ListingError when zentup cannot run,
    ends with another status than 0, or writes no listing."""
    command = [executable] + list(LISTING_ARGUMENTS)
    env = dict(os.environ)
    env.update(environment or {})
    try:
        process = runner(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env, timeout=LISTING_TIMEOUT_SECONDS)
    except OSError as error:
        raise ListingError("%s could not run: %s" % (" ".join(command), error))
    except subprocess.TimeoutExpired:
        raise ListingError("%s did not end within %d s" % (" ".join(command), LISTING_TIMEOUT_SECONDS))
    stdout = process.stdout.decode("utf-8", "replace")
    stderr = process.stderr.decode("utf-8", "replace")
    if process.returncode != 0:
        said = zr.one_line(stderr) or zr.one_line(stdout) or "(nothing on standard error)"
        raise ListingError("%s ended with status %d (discovery needs a zentup that knows --list-devices): %s" % (
            " ".join(command), process.returncode, said[:500]))
    try:
        listing = json.loads(stdout)
    except ValueError as error:
        raise ListingError("%s wrote no JSON listing (%s); its output began: %s" % (
            " ".join(command), error, zr.one_line(stdout)[:200] or "(nothing)"))
    if not isinstance(listing, dict) or not isinstance(listing.get("scanners"), list):
        raise ListingError("%s wrote a listing without its list of scanners" % " ".join(command))
    return listing


def query_interface(scanner):
    """The interface a listed scanner is queried through, or None when none has profiles."""
    interfaces = [interface for interface in scanner.get("interfaces") or [] if isinstance(interface, dict)]
    for role in QUERY_ROLES:
        for interface in interfaces:
            if interface.get("role") == role and interface.get("profiles"):
                return interface
    return None


class Target(object):
    """A scanner to query: the profiles to try in order, the port (None for a USB-OEM scanner,
    which zentup finds by its usage), its USB identity, whether the listing found it, and the
    interface kinds the listing gave."""

    def __init__(self, profiles, port, usb=None, discovered=False, kinds=(), note=None):
        self.profiles = list(profiles)
        self.port = port or None
        self.usb = usb
        self.discovered = discovered
        self.kinds = list(kinds)
        self.note = note  # why it cannot be queried at all


def listed_target(scanner):
    """The Target of a scanner of the listing."""
    usb = {"vendor_id": scanner.get("vendorId"), "product_id": scanner.get("productId"),
           "serial_number": scanner.get("serialNumber")}
    interface = query_interface(scanner)
    if interface is None:
        return Target([], None, usb, True, note=NO_PROFILE_MESSAGE)
    port = interface.get("port") if interface.get("connection") == "serial" else None
    return Target([str(profile) for profile in interface["profiles"]], port, usb, True, interface.get("kinds") or [])


def same_port(one, other):
    """Whether two port names lead to one device (a by-id link and its device path, say)."""
    if one == other:
        return True
    return os.path.realpath(one) == os.path.realpath(other)


def names(hand, target):
    """Whether a scanner listed by hand is this found one: the same port, or, for an entry without
    a port, a profile of the found interface (zentup then takes the first such scanner)."""
    if target.note is not None:
        return False
    if hand.get("port"):
        return target.port is not None and same_port(hand["port"], target.port)
    return hand["profile"] in target.profiles


def targets(listing, hand_list):
    """The scanners to query: those listed by hand, in their order, each joined with the found
    scanner it names (its profile and port as given, its USB identity found), then the other
    found scanners in the listing's order."""
    found = [listed_target(scanner) for scanner in (listing or {}).get("scanners") or []
             if isinstance(scanner, dict)]
    chosen = []
    for hand in hand_list:
        match = next((target for target in found if names(hand, target)), None)
        if match is not None:
            found.remove(match)
            chosen.append(Target([hand["profile"]], hand.get("port"), match.usb, True, match.kinds))
        else:
            chosen.append(Target([hand["profile"]], hand.get("port")))
    return chosen + found


def interface_kind(properties, profile, kinds):
    """The profile's Interface from the host's properties; else the interface's kind when it has
    only one; else None."""
    profiles = properties.get("Profiles")
    entry = profiles.get(profile) if isinstance(profiles, dict) and profile else None
    if isinstance(entry, dict) and isinstance(entry.get("Interface"), str) and entry["Interface"]:
        return entry["Interface"]
    return kinds[0] if len(kinds) == 1 else None


def known(value):
    """A value the scanner gave, or None for an empty or missing one."""
    return value if isinstance(value, str) and value != "" else None


class Answer(object):
    """What one query of one profile gave."""

    def __init__(self, profile, code=None, message=None, queried_at=None, record=None, report=None):
        self.profile = profile
        self.code = code
        self.message = message
        self.queried_at = queried_at
        self.record = record or {}
        self.report = report

    @property
    def ok(self):
        return self.code == zr.CODE_SUCCESS


class Querier(object):
    """Runs the queries of one module run: zentup, its logs folder, the busy retries."""

    def __init__(self, executable, logs_folder, busy_retries, busy_delay, environment, sleep=time.sleep):
        self.executable = executable
        self.logs_folder = logs_folder
        self.busy_retries = busy_retries
        self.busy_delay = busy_delay
        self.environment = environment
        self.sleep = sleep

    def ask(self, profile, port):
        """One profile's query, in the scanner's own folder under devices/, tried again while
        the scanner is in use (136)."""
        folder = zr.device_folder(self.logs_folder, profile, port)
        try:
            zr.make_device_folder(self.logs_folder, folder)
        except OSError as error:
            return Answer(profile, message="cannot make the device folder %s: %s" % (folder, error))
        arguments = zr.zentup_arguments(profile, port, os.path.join(folder, "orblog.txt"))
        runs = zr.run_until_free(self.executable, arguments, self.logs_folder, self.busy_retries, self.busy_delay,
                                 self.environment, sleep=self.sleep)
        ended = int(time.time())
        run = runs[-1]
        record = run.outcome_record
        if record is None:
            return Answer(profile, message="zentup was killed by signal %d" % run.killed_by, queried_at=ended)
        code = record.get("code")
        if code == zr.CODE_SUCCESS:
            return Answer(profile, code, None, ended, record, zr.read_report(folder, profile))
        return Answer(profile, code, (record.get("message") or "").strip() or None, ended, record)

    def query(self, target):
        """The first answer with code 0 of the target's profiles, else the first profile's."""
        first = None
        for profile in target.profiles:
            answer = self.ask(profile, target.port)
            if answer.ok:
                return answer
            first = first or answer
        return first


def entry(target, answer, properties):
    """The scanner's entry of the facts (zentup_discovered_scanners)."""
    profile = answer.profile if answer is not None else (target.profiles[0] if target.profiles else None)
    usb_serial = (target.usb or {}).get("serial_number")
    information, health, statistics = {}, {}, {}
    if answer is not None and answer.report is not None:
        information, health, statistics = answer.report["information"], answer.report["health"], \
            answer.report["statistics"]
    identity = (answer.record.get("before") or {}) if answer is not None else {}
    message = target.note if target.note is not None else (answer.message if answer is not None else None)
    return {
        "port": target.port,
        "profile": profile,
        "kind": interface_kind(properties, profile, target.kinds) if profile else None,
        "discovered": target.discovered,
        "usb": dict(target.usb) if target.usb is not None else None,
        "query_ok": answer is not None and answer.ok,
        "query_code": answer.code if answer is not None else None,
        "query_message": message,
        "queried_at": answer.queried_at if answer is not None else None,
        "model": known(identity.get("modelNumber")) or known(information.get("TopModelNumber")),
        "serial_number": known(identity.get("serialNumber")) or known(information.get("SerialNumber"))
        or known(usb_serial),
        "revision": known(identity.get("firmwareRevision")) or known(information.get("FirmwareRevision")),
        "application_rom_file_id": known(identity.get("applicationId"))
        or known(information.get("ApplicationROMFileID")),
        "health": dict(health),
        "statistics": dict(statistics),
    }


def query_all(chosen, querier, parallel):
    """Each target's answer (None for one that is not queried), in the targets' order, up to
    `parallel` queries at once, each in a thread of its own."""
    wanted = [target for target in chosen if target.profiles]
    answers = {}
    if wanted:
        with ThreadPoolExecutor(max_workers=min(parallel, len(wanted))) as pool:
            for target, answer in zip(wanted, pool.map(querier.query, wanted)):
                answers[id(target)] = answer
    return [answers.get(id(target)) for target in chosen]


def rollout_entry(fact):
    """A found scanner in the form of the roll-out's zentup_scanners: its profile, and its port
    when it has one."""
    scanner = {"profile": fact["profile"]}
    if fact["port"]:
        scanner["port"] = fact["port"]
    return scanner
