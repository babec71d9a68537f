# The facts module against the stand-in zentup: the device listing, the scanners it finds and
# those listed by hand, the profiles tried in order, the queries side by side, and a listing that
# fails.

import json
import os
import signal
import threading

import pytest

from ansible_collections.orbelan.zentup.plugins.module_utils import zentup_discovery, zentup_runs
from ansible_collections.orbelan.zentup.plugins.modules import zentup_facts

KEYS = {"port", "profile", "kind", "discovered", "usb", "query_ok", "query_code", "query_message", "queried_at",
        "model", "serial_number", "revision", "application_rom_file_id", "health", "statistics"}


def usb_device(product_id, serial, interfaces, product="7300q LT"):
    return {"vendorId": "5E7A", "productId": product_id, "serialNumber": serial, "manufacturer": "Orbelan",
            "product": product, "models": [product], "interfaces": interfaces}


def hid(port, role, usage, number, profiles):
    return {"port": port, "connection": "hid", "role": role, "usage": usage, "interfaceNumber": number,
            "kinds": ["USB-OEM"] if profiles else [], "profiles": profiles}


def serial(port, role, number, kinds, profiles):
    return {"port": port, "connection": "serial", "role": role, "listedName": "usb-Orbelan_" + port[5:],
            "description": None, "interfaceNumber": number, "kinds": kinds, "profiles": profiles}


VIRTUAL = ["USB/COM", "SC-COM"]
# A USB-OEM handheld with its flash interface, a scanner on a USB virtual COM port that also has a
# ServicePort, a ServicePort scanner, and a device left in its download mode (the flash
# interface alone).
LISTING = {
    "schemaVersion": 1,
    "vendorIds": ["5E7A", "03F0"],
    "scanners": [
        usb_device("7A73", "21347B0419", [hid("/dev/hidraw0", "flash", "A000", 1, []),
                                          hid("/dev/hidraw1", "scanner", "4B00", 0, ["HandheldUsb"])]),
        usb_device("7A73", "21347B0420", [
            serial("/dev/ttyACM2", "service-port", 2, ["SERVICEPORT"], ["ServicePort"]),
            serial("/dev/ttyACM0", "virtual-port", 0, VIRTUAL, ["UsbComScanner", "SingleCableCom"])]),
        usb_device("7F55", None, [serial("/dev/ttyACM1", "service-port", 0, ["SERVICEPORT"], ["ServicePort"])],
                   product="Portside-55 SP"),
        usb_device("7F90", "19221F0077", [hid("/dev/hidraw2", "flash", "A000", 0, [])], product="Flatbed-90i"),
    ],
    "otherSerialPorts": [
        {"port": "/dev/ttyUSB0", "listedName": "usb-Kestrel_Cables_K232_7E11A9-if00-port0", "description": None,
         "usb": {"vendorId": "7E11", "productId": "0232", "serialNumber": "7E11A9", "manufacturer": None,
                 "product": None}},
    ],
}
PROFILES = {"RS232Scanner": "RS-232", "UsbComScanner": "USB/COM", "SingleCableCom": "SC-COM",
            "HandheldUsb": "USB-OEM", "ServicePort": "SERVICEPORT"}


def identity(model, serial_number, revision, application):
    return {"modelNumber": model, "serialNumber": serial_number, "firmwareRevision": revision,
            "applicationId": application}


def answer(model, serial_number, revision, application, temperature="34", laser="OK"):
    health = {"Temperature": temperature, "PowerOnHours": "1520", "LaserStatus": laser, "WatchdogResets": "0"}
    statistics = {"PowerCycles": "412", "GoodReads": "48211", "KeyPresses": "310", "UptimeMinutes": "91200"}
    return {"code": 0, "message": " (Success)", "before": identity(model, serial_number, revision, application),
            "report": {"Information": {"TopModelNumber": model, "SerialNumber": serial_number,
                                       "FirmwareRevision": revision, "ApplicationROMFileID": application},
                       "Health": health, "Statistics": statistics}}


HANDHELD = answer("HQ7312345678", "21347B0419", "4712", "HQ73APP-0412")
USB_COM = answer("HQ7312345679", "21347B0420", "4713", "HQ73APP-0413", laser="Degraded")
SERVICE_PORT = answer("PS5500000001", "55A0000001", "0207", "PS55APP-0207", temperature="61")
TILL = answer("HQ7312345680", "21347B0421", "4712", "HQ73APP-0412")
NO_ANSWER = {"code": 104, "message": "Failed to open endpoint."}
BUSY = {"code": 136, "message": "Device /dev/ttyS0 is in use by another program"}
KILLED = {"code": 0, "signal": int(signal.SIGKILL)}

# The runs of each scanner ("<profile> <port>"): the USB/COM port does not answer its first
# profile, the till's scanner is in use once, the second RS-232 port has nothing behind it.
RUNS = {
    "HandheldUsb ": [HANDHELD],
    "UsbComScanner /dev/ttyACM0": [NO_ANSWER],
    "SingleCableCom /dev/ttyACM0": [USB_COM],
    "ServicePort /dev/ttyACM1": [SERVICE_PORT],
    "RS232Scanner /dev/ttyS0": [BUSY, TILL],
    "RS232Scanner /dev/ttyS1": [NO_ANSWER],
}
HAND_LIST = [{"profile": "RS232Scanner", "port": "/dev/ttyS0", "target_revision": "4713", "model": "HQ73"},
             {"profile": "RS232Scanner", "port": "/dev/ttyS1"}]


@pytest.fixture
def host(tmp_path, monkeypatch):
    """The host's properties (where zentup finds them) and a device tree named in the
    environment, as Ansible's environment keyword gives it."""
    configuration = tmp_path / "configuration"
    configuration.mkdir()
    (configuration / "properties.json").write_text(json.dumps(
        {"Profiles": {name: {"Interface": kind} for name, kind in PROFILES.items()}}))
    monkeypatch.setenv("ZENTUP_CONFIG_FOLDER", str(configuration))
    monkeypatch.setenv("ZENTUP_SYSFS_ROOT", str(tmp_path / "sys"))
    return tmp_path


def scanners_of(result):
    facts = result["ansible_facts"]["zentup_discovered_scanners"]
    assert all(set(fact) == KEYS for fact in facts), "exactly the keys of an entry"
    return facts


def values(fact, *names):
    return tuple(fact[name] for name in names)


@pytest.mark.parametrize("check_mode", [False, True], ids=["run", "check mode"])
def test_found_and_hand_listed_scanners_are_queried(host, zentup, run_module, check_mode):
    zentup.play(listing=LISTING, scanners=RUNS)
    result = run_module(zentup_facts, check_mode=check_mode, scanners=HAND_LIST)
    assert result["changed"] is False and not result.get("failed")
    assert result["devices"] == LISTING
    facts = scanners_of(result)
    assert [values(fact, "profile", "port", "kind", "discovered") for fact in facts] == [
        ("RS232Scanner", "/dev/ttyS0", "RS-232", False),
        ("RS232Scanner", "/dev/ttyS1", "RS-232", False),
        ("HandheldUsb", None, "USB-OEM", True),
        ("SingleCableCom", "/dev/ttyACM0", "SC-COM", True),
        ("ServicePort", "/dev/ttyACM1", "SERVICEPORT", True),
        (None, None, None, True),
    ]
    till, missing, handheld, usb_com, service_port, download_mode = facts
    assert values(till, "query_ok", "query_code", "query_message", "usb") == (True, 0, None, None)
    assert values(till, "model", "serial_number", "revision", "application_rom_file_id") == (
        "HQ7312345680", "21347B0421", "4712", "HQ73APP-0412")
    assert till["health"] == TILL["report"]["Health"] and till["statistics"] == TILL["report"]["Statistics"]
    assert values(missing, "query_ok", "query_code", "query_message", "model", "serial_number") == (
        False, 104, "Failed to open endpoint.", None, None)
    assert (missing["health"], missing["statistics"]) == ({}, {})
    assert handheld["usb"] == {"vendor_id": "5E7A", "product_id": "7A73", "serial_number": "21347B0419"}
    assert (usb_com["query_ok"], usb_com["health"]["LaserStatus"]) == (True, "Degraded")
    assert (service_port["serial_number"], service_port["health"]["Temperature"]) == ("55A0000001", "61")
    assert values(download_mode, "query_ok", "query_code", "query_message", "serial_number") == (
        False, None, zentup_discovery.NO_PROFILE_MESSAGE, "19221F0077")
    assert all(isinstance(fact["queried_at"], int) for fact in facts[:5]) and download_mode["queried_at"] is None
    assert result["found_scanners"] == [{"profile": "HandheldUsb"}, {"profile": "SingleCableCom", "port": "/dev/ttyACM0"},
                                        {"profile": "ServicePort", "port": "/dev/ttyACM1"}]

    calls = zentup.calls()
    assert calls[0]["arguments"] == ["--list-devices", "--json"]
    assert sorted(" ".join(call["arguments"][:4]) for call in calls[1:]) == sorted(
        ["-a HandheldUsb -l " + os.path.join(zentup_runs.device_folder(zentup.logs, "HandheldUsb", None), "orblog.txt"),
         "-a UsbComScanner -c /dev/ttyACM0", "-a SingleCableCom -c /dev/ttyACM0", "-a ServicePort -c /dev/ttyACM1"]
        + ["-a RS232Scanner -c /dev/ttyS0"] * 2 + ["-a RS232Scanner -c /dev/ttyS1"])
    folders = {os.path.dirname(call["arguments"][call["arguments"].index("-l") + 1]) for call in calls[1:]}
    assert len(folders) == 6 and all(os.path.dirname(folder) == os.path.join(zentup.logs, "devices")
                                     for folder in folders), "a folder of its own for each profile and port"
    assert all(call["environment"]["ZENTUP_SYSFS_ROOT"] == str(host / "sys") for call in calls)
    assert all(call["environment"]["ZENTUP_DATA_FOLDER"] == zentup.logs for call in calls)


# the runs of the handheld -> what its entry says of the query
FAILED_QUERIES = [
    ("no answer", [NO_ANSWER], (False, 104, "Failed to open endpoint.")),
    ("in use after every retry", [BUSY, BUSY], (False, 136, BUSY["message"])),
    ("killed", [KILLED], (False, None, "zentup was killed by signal 9")),
    ("in use, then free", [BUSY, HANDHELD], (True, 0, None)),
]


@pytest.mark.parametrize("name,runs,expected", FAILED_QUERIES, ids=[case[0] for case in FAILED_QUERIES])
def test_a_query_that_fails_is_an_entry_not_a_failure(host, zentup, run_module, name, runs, expected):
    listing = dict(LISTING, scanners=LISTING["scanners"][:1])
    zentup.play(listing=listing, scanners={"HandheldUsb ": runs})
    result = run_module(zentup_facts, busy_retries=1)
    assert not result.get("failed") and result["changed"] is False
    (fact,) = scanners_of(result)
    assert values(fact, "query_ok", "query_code", "query_message") == expected
    assert fact["serial_number"] == "21347B0419", "the USB device's, or the scanner's own"


def test_every_profile_failing_reports_the_first_one_tried(host, zentup, run_module):
    listing = dict(LISTING, scanners=LISTING["scanners"][1:2])
    zentup.play(listing=listing, scanners={"UsbComScanner /dev/ttyACM0": [NO_ANSWER],
                                           "SingleCableCom /dev/ttyACM0": [dict(NO_ANSWER, code=102)]})
    (fact,) = scanners_of(run_module(zentup_facts))
    assert values(fact, "profile", "kind", "query_ok", "query_code") == ("UsbComScanner", "USB/COM", False, 104)
    assert len(zentup.calls()) == 3


def test_a_hand_listed_scanner_that_the_listing_finds_is_one_scanner(host, zentup, run_module, tmp_path):
    by_id = tmp_path / "by-id"
    by_id.mkdir()
    link = by_id / "usb-Orbelan_orbelan_usbcom_21347B0420-if00"
    os.symlink("/dev/ttyACM0", str(link))
    zentup.play(listing=LISTING, scanners=dict(RUNS, **{"UsbComScanner " + str(link): [USB_COM]}))
    hand_list = [{"profile": "HandheldUsb"}, {"profile": "UsbComScanner", "port": str(link)}]
    result = run_module(zentup_facts, scanners=hand_list)
    facts = scanners_of(result)
    assert [values(fact, "profile", "port", "discovered") for fact in facts] == [
        ("HandheldUsb", None, True), ("UsbComScanner", str(link), True), ("ServicePort", "/dev/ttyACM1", True),
        (None, None, True)]
    assert facts[1]["usb"]["serial_number"] == "21347B0420"
    assert result["found_scanners"] == [{"profile": "ServicePort", "port": "/dev/ttyACM1"}]
    assert not any("/dev/ttyACM0" in call["arguments"] for call in zentup.calls()), "asked as the hand list says"


def test_without_queries_the_entries_carry_what_the_listing_says(host, zentup, run_module):
    zentup.play(listing=LISTING)
    result = run_module(zentup_facts, query=False, scanners=HAND_LIST[:1])
    facts = scanners_of(result)
    assert [values(fact, "profile", "port", "kind", "serial_number") for fact in facts] == [
        ("RS232Scanner", "/dev/ttyS0", "RS-232", None),
        ("HandheldUsb", None, "USB-OEM", "21347B0419"),
        ("UsbComScanner", "/dev/ttyACM0", "USB/COM", "21347B0420"),
        ("ServicePort", "/dev/ttyACM1", "SERVICEPORT", None),
        (None, None, None, "19221F0077"),
    ]
    for fact in facts:
        assert values(fact, "query_ok", "query_code", "queried_at", "model", "revision", "health") == (
            False, None, None, None, None, {})
    assert [call["arguments"] for call in zentup.calls()] == [["--list-devices", "--json"]], "the listing alone"
    assert result["found_scanners"] == [{"profile": "HandheldUsb"}, {"profile": "UsbComScanner", "port": "/dev/ttyACM0"},
                                        {"profile": "ServicePort", "port": "/dev/ttyACM1"}]


def test_without_discovery_only_the_hand_list_is_asked(host, zentup, run_module):
    zentup.play(scanners=RUNS)
    result = run_module(zentup_facts, discover=False, scanners=HAND_LIST)
    assert result["devices"] is None and result["found_scanners"] == []
    assert [fact["query_ok"] for fact in scanners_of(result)] == [True, False]
    assert all(call["arguments"][0] == "-a" for call in zentup.calls())


class Gate(object):
    """Lets the queries through once `limit` of them run side by side (or every one has started),
    and notes the most that ran at once."""

    def __init__(self, limit, total):
        self.limit, self.total = limit, total
        self.condition = threading.Condition()
        self.running = self.started = self.most = 0

    def around(self, run):
        def gated(*arguments, **options):
            with self.condition:
                self.running += 1
                self.started += 1
                self.most = max(self.most, self.running)
                self.condition.notify_all()
                # A guard against a pool that never runs `limit` queries at once, not a measure.
                assert self.condition.wait_for(lambda: self.running >= self.limit or self.started == self.total,
                                               timeout=60), "fewer queries side by side than allowed"
            try:
                return run(*arguments, **options)
            finally:
                with self.condition:
                    self.running -= 1
                    self.condition.notify_all()
        return gated


# parallel (None: the default), the scanners found -> the most queries at once
PARALLEL = [(1, 3, 1), (2, 5, 2), (None, 6, 4), (4, 2, 2)]


@pytest.mark.parametrize("parallel,count,most", PARALLEL, ids=["one", "two of five", "default", "fewer scanners"])
def test_queries_run_side_by_side_up_to_the_limit(host, zentup, run_module, monkeypatch, parallel, count, most):
    ports = ["/dev/ttyACM%d" % number for number in range(count)]
    listing = dict(LISTING, scanners=[usb_device("7A73", "SN%02d" % number, [
        serial(port, "virtual-port", 0, ["USB/COM"], ["UsbComScanner"])]) for number, port in enumerate(ports)])
    zentup.play(listing=listing, scanners={"UsbComScanner " + port: [HANDHELD] for port in ports})
    gate = Gate(most, count)
    monkeypatch.setattr(zentup_runs, "run_until_free", gate.around(zentup_runs.run_until_free))
    options = {} if parallel is None else {"parallel": parallel}
    facts = scanners_of(run_module(zentup_facts, **options))
    assert [fact["query_ok"] for fact in facts] == [True] * count
    assert (gate.most, gate.started) == (most, count)


# what zentup does when asked for its listing -> the module's message
LISTINGS = [
    ("an old zentup", {"stderr": "Unknown option --list-devices\nExiting with code 1 (Error: Invalid arguments)\n",
                       "status": 1}, "ended with status 1 (discovery needs a zentup that knows --list-devices): "
                                     "Unknown option --list-devices"),
    ("not JSON", {"stdout": "Scanners: none\n"}, "wrote no JSON listing"),
    ("no list of scanners", {"stdout": '{"schemaVersion": 1}'}, "without its list of scanners"),
]


@pytest.mark.parametrize("name,output,message", LISTINGS, ids=[case[0] for case in LISTINGS])
def test_a_failed_listing_fails_the_module(host, zentup, run_module, name, output, message):
    zentup.play(listing_output=output)
    result = run_module(zentup_facts, scanners=HAND_LIST)
    assert result["failed"] and result["changed"] is False
    assert result["msg"].startswith("the device listing failed: ") and message in result["msg"]
    assert len(zentup.calls()) == 1, "no scanner asked"


@pytest.mark.parametrize("options,message", [
    ({"executable": "no-such-zentup"}, "zentup (no-such-zentup) was not found on the host"),
    ({"parallel": 0}, "parallel must be 1 or more"),
], ids=["zentup missing", "parallel"])
def test_early_failures(host, zentup, run_module, options, message):
    zentup.play()
    result = run_module(zentup_facts, **options)
    assert result["failed"] and result["msg"] == message
    assert result["ansible_facts"] == {"zentup_discovered_scanners": []}
