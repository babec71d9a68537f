# The audit end to end on this machine, with the package the roll-out's tests installed: zentup
# finds each host's scanner on a USB virtual COM port in a device tree of the host's own (a
# sysfs tree and a serial-device list that name the virtual scanner's pseudo-terminal, given to
# zentup in zentup_environment), the inventory lists an RS-232 scanner by hand, and the audit
# writes its inventory report.
#
# The stores: Westpier (a handheld found on its virtual port, and an RS-232 handheld listed by
# hand), Oakbridge (a flatbed found on its virtual port, its laser degraded, and an RS-232
# scanner listed by hand that is not there) and Gorse Lane (a host that cannot be reached).

import csv
import json
import os
import re
import socket

import pytest

import fleet_support as fs

pytestmark = pytest.mark.skipif(not fs.WORK or not fs.DEB, reason="run by scripts/test-fleet")

FLATBED = os.path.join(fs.SOURCE, "tools", "virtual-scanner", "scanners", "fixed-flatbed-90i.json")
CALLBACKS = fs.CALLBACK + ",orbelan.zentup.fleet_audit"
ABSENT_PORT = "/dev/zentup-audit-absent"


class AuditScanner(fs.Scanner):
    """A virtual scanner of a description, on a link kind, its laser status given (the health
    field L: 0 OK, 1 Degraded)."""

    def __init__(self, host, index, link, description=fs.DESCRIPTION, product_id="7A73", product="7300q LT",
                 laser="0"):
        super().__init__(host, index, "ordinary")
        self.link, self.description, self.laser = link, description, laser
        self.product_id, self.product = product_id, product

    def start(self, refusing=None):
        with open(self.description) as handle:
            description = json.load(handle)
        scanner = description["scanner"]
        scanner["serialNumber"] = self.serial
        scanner["health"] = ["L" + self.laser if field.startswith("L") else field for field in scanner["health"]]
        folder = os.path.join(fs.WORK, "scanners")
        os.makedirs(folder, exist_ok=True)
        name = "audit-%s-%d" % (self.host, self.index)
        path = os.path.join(folder, name + ".json")
        with open(path, "w") as handle:
            json.dump(description, handle)
        output = os.path.join(folder, name + ".txt")
        with open(output, "w") as handle:
            self.process = fs.start([fs.VIRTUAL_SCANNER, "--description", path, "--link", self.link], handle)
        self.port = fs.printed(output, "device: ", self.process)


def write(path, text):
    with open(path, "w") as handle:
        handle.write(text + "\n")


def device_tree(host, scanners):
    """A host's device tree: each scanner a USB device of vendor 5E7A whose interface owns the
    scanner's pseudo-terminal, listed in the serial-device list as a USB virtual COM port.
    Returns the environment that names it to zentup."""
    root = os.path.join(fs.WORK, "trees", host)
    sysfs, by_id = os.path.join(root, "sys"), os.path.join(root, "by-id")
    os.makedirs(by_id, exist_ok=True)
    for number, scanner in enumerate(scanners, start=2):
        usb_port = "1-%d" % number
        device = os.path.join("devices", "pci0000:00", "usb1", usb_port)
        interface = os.path.join(device, usb_port + ":1.0")
        os.makedirs(os.path.join(sysfs, interface))
        for name, value in (("uevent", "DEVTYPE=usb_device"), ("idVendor", fs.VENDOR_ID.lower()),
                            ("idProduct", scanner.product_id.lower()), ("serial", scanner.serial),
                            ("manufacturer", "Orbelan"), ("product", scanner.product)):
            write(os.path.join(sysfs, device, name), value)
        write(os.path.join(sysfs, interface, "uevent"), "DEVTYPE=usb_interface")
        write(os.path.join(sysfs, interface, "bInterfaceNumber"), "00")
        tty = os.path.join(sysfs, "class", "tty", scanner.port[len("/dev/"):].replace("/", "!"))
        os.makedirs(tty)
        os.symlink(os.path.join("..", "..", "..", interface), os.path.join(tty, "device"))
        os.symlink(scanner.port, os.path.join(by_id, "usb-Orbelan_%s_orbelan_usbcom_%s-if00" % (
            scanner.product.replace(" ", "_"), scanner.serial)))
    return {"ZENTUP_SYSFS_ROOT": sysfs, "ZENTUP_SERIAL_BY_ID": by_id}


def closed_port():
    """A loopback port nothing listens on: its host is unreachable."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Stores:
    def __init__(self):
        self.found = {"westpier-till1": AuditScanner("westpier-till1", 0, "USB/COM"),
                      "oakbridge-till1": AuditScanner("oakbridge-till1", 0, "USB/COM", FLATBED, "7F90", "Flatbed-90i",
                                                      laser="1")}
        self.by_hand = AuditScanner("westpier-till1", 1, "RS-232")
        self.environment = {}

    def scanners(self):
        return list(self.found.values()) + [self.by_hand]

    def inventory(self):
        for host, scanner in self.found.items():
            self.environment[host] = device_tree(host, [scanner])
        hosts = {
            "westpier-till1": {"zentup_scanners": [{"profile": "RS232Scanner", "port": self.by_hand.port}]},
            "oakbridge-till1": {"zentup_scanners": [{"profile": "RS232Scanner", "port": ABSENT_PORT}]},
        }
        children = {}
        for group, store, host in (("store_westpier", "Westpier", "westpier-till1"),
                                   ("store_oakbridge", "Oakbridge", "oakbridge-till1")):
            children[group] = {"vars": {"zentup_store": store}, "hosts": {host: dict(
                hosts[host], zentup_environment=self.environment[host],
                zentup_payload_folder="/var/cache/zentup/payloads/" + host)}}
        children["store_gorse"] = {"vars": {"zentup_store": "Gorse Lane"}, "hosts": {"gorse-till1": {
            "ansible_connection": "ssh", "ansible_host": "127.0.0.1", "ansible_port": closed_port(),
            "ansible_user": "root", "ansible_ssh_retries": 0}}}
        path = os.path.join(fs.WORK, "audit-inventory.yml")
        with open(path, "w") as handle:
            json.dump({"stores": {"vars": {"ansible_connection": "local", "ansible_python_interpreter": "/usr/bin/python3",
                                           "zentup_busy_delay": 1, "zentup_target_revision": "4713",
                                           "zentup_payload": fs.PAYLOAD},
                                  "children": children}}, handle, indent=1)
        return path


def result_of(step):
    """The module's result in an ad-hoc command's output."""
    return json.loads(step.output[step.output.index("=>") + 2:])


@pytest.fixture(scope="module")
def stores(installation):
    stores = Stores()
    try:
        for scanner in stores.scanners():
            scanner.start()
        inventory = stores.inventory()
        everyone = stores.scanners()
        reports = os.path.join(fs.WORK, "reports")
        hand_list = json.dumps({"scanners": [{"profile": "RS232Scanner", "port": stores.by_hand.port}]})
        stores.facts = fs.run_command("facts", ["ansible", "westpier-till1", "-m", "orbelan.zentup.zentup_facts",
                                                "-a", hand_list], inventory, everyone, os.path.join(reports, "facts"),
                                      environment=stores.environment["westpier-till1"])
        stores.audit = fs.run_command("audit", fs.playbook_command("audit", os.path.join(reports, "audit")), inventory,
                                      everyone, os.path.join(reports, "audit"),
                                      environment={"ANSIBLE_CALLBACKS_ENABLED": CALLBACKS})
        # The roll-out's plan with discovery, in check mode, on the store whose scanners answer.
        stores.rollout = fs.run_command("rollout-discovery", fs.playbook_command(
            "rollout", os.path.join(reports, "rollout-discovery"), "--check", "--limit", "store_westpier",
            "-e", "zentup_discover_scanners=true"), inventory, everyone, os.path.join(reports, "rollout-discovery"))
        yield stores
    finally:
        for scanner in stores.scanners():
            scanner.stop()


def test_the_facts_name_the_found_and_the_hand_listed_scanners(stores):
    step = stores.facts
    assert step.status == 0, step.output[-3000:]
    result = result_of(step)
    assert result["changed"] is False
    found, by_hand = stores.found["westpier-till1"], stores.by_hand
    hand, usb_com = result["ansible_facts"]["zentup_discovered_scanners"]
    assert (hand["profile"], hand["port"], hand["kind"], hand["discovered"], hand["usb"]) == (
        "RS232Scanner", by_hand.port, "RS-232", False, None)
    assert (usb_com["profile"], usb_com["port"], usb_com["kind"], usb_com["discovered"]) == (
        "UsbComScanner", found.port, "USB/COM", True)
    assert usb_com["usb"] == {"vendor_id": "5E7A", "product_id": "7A73", "serial_number": found.serial}
    for fact, scanner in ((hand, by_hand), (usb_com, found)):
        assert (fact["query_ok"], fact["query_code"], fact["query_message"]) == (True, 0, None)
        assert (fact["model"], fact["serial_number"], fact["revision"], fact["application_rom_file_id"]) == (
            "HQ7312345678", scanner.serial, "4712", "HQ73APP-0412")
        assert fact["health"] == {"Temperature": "34", "PowerOnHours": "1520", "LaserStatus": "OK",
                                  "WatchdogResets": "0"}
        assert fact["statistics"]["GoodReads"] == "48211"
    assert [scanner["serialNumber"] for scanner in result["devices"]["scanners"]] == [found.serial]
    queries = [record for record in step.history if record["profile"]]
    assert sorted(record["device"] for record in queries) == sorted([by_hand.port, found.port]), "a query each"
    assert [record["commandLine"][1:] for record in step.history if not record["profile"]] == [
        ["--list-devices", "--json"]], "and the listing once"


def test_the_audit_changes_nothing_and_goes_on_past_an_unreachable_host(stores):
    step = stores.audit
    assert step.status == 4, step.output[-3000:]
    assert step.recap["gorse-till1"]["unreachable"] == 1
    assert all(step.recap[host]["changed"] == 0 and step.recap[host]["failed"] == 0
               for host in ("westpier-till1", "oakbridge-till1"))
    assert fs.updates(step.history) == [] and not any(record.get("payload") for record in step.history)


def test_the_inventory_report_marks_the_problems_and_counts_the_models(stores):
    step = stores.audit
    with open(os.path.join(step.report, "inventory-report.csv"), newline="") as handle:
        rows = {(row["host"], row["port"]): row for row in csv.DictReader(handle)}
    westpier, oakbridge = stores.found["westpier-till1"], stores.found["oakbridge-till1"]
    assert set(rows) == {("westpier-till1", stores.by_hand.port), ("westpier-till1", westpier.port),
                         ("oakbridge-till1", ABSENT_PORT), ("oakbridge-till1", oakbridge.port), ("gorse-till1", "")}
    well = rows[("westpier-till1", westpier.port)]
    assert (well["store"], well["profile"], well["kind"], well["found"], well["model"], well["serial"], well["revision"],
            well["laser_status"], well["query"], well["problems"]) == (
        "Westpier", "UsbComScanner", "USB/COM", "discovered", "HQ7312345678", westpier.serial, "4712", "OK", "answered",
        "")
    degraded = rows[("oakbridge-till1", oakbridge.port)]
    assert (degraded["model"], degraded["revision"], degraded["laser_status"], degraded["problems"]) == (
        "FB9005302100", "3306", "Degraded", "laser Degraded")
    absent = rows[("oakbridge-till1", ABSENT_PORT)]
    assert (absent["found"], absent["query"], absent["problems"]) == (
        "listed by hand", "no_answer", "listed by hand, not found or not answering")
    assert rows[("gorse-till1", "")]["query"] == "unreachable"

    with open(os.path.join(step.report, "inventory-report.html")) as handle:
        page = handle.read()
    models = page[page.index('id="by-model"'):page.index('id="by-revision"')]
    assert dict((name, int(count)) for count, name in re.findall(
        r'class="count tally model"><b>(\d+)</b><span>([^<]*)</span>', models)) == {
        "HQ7312345678": 2, "FB9005302100": 1, "unknown": 1}
    row = re.search(r'<tr class="failed">\n<td>Oakbridge</td><td>oakbridge-till1</td><td>%s</td>.*' % re.escape(
        oakbridge.port), page)
    assert row and '<td class="bad">Degraded</td>' in row.group(0)
    assert page.count('<tr class="failed">') == 3, "the degraded, the absent and the unreachable"
    assert len([name for name in os.listdir(step.report) if name.startswith("inventory-report-")]) == 2


def test_the_rollout_plans_the_scanners_it_finds(stores):
    step = stores.rollout
    assert step.status == 0, step.output[-3000:]
    rows = step.rows()
    found = stores.found["westpier-till1"]
    assert {port: row["result"] for (host, port), row in rows.items()} == {
        stores.by_hand.port: "would_update", found.port: "would_update"}
    assert rows[("westpier-till1", found.port)]["profile"] == "UsbComScanner"
    dry_runs = [record for record in step.history if record.get("dryRun")]
    assert sorted(record["device"] for record in dry_runs) == sorted([stores.by_hand.port, found.port])
    assert fs.updates(step.history) == []
