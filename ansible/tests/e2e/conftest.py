# The package installed once for every end-to-end test of the fleet: by the role, twice, as an
# operator would (the second run must change nothing). The suite's script removes it at its end.

import json
import os

import pytest

import fleet_support as fs


@pytest.fixture(scope="session")
def installation():
    """The two runs of the install playbook, on one host of an inventory of this machine."""
    if not fs.WORK or not fs.DEB:
        pytest.skip("run by scripts/test-fleet")
    inventory = os.path.join(fs.WORK, "install-inventory.yml")
    with open(inventory, "w") as handle:
        json.dump({"stores": {"hosts": {"harbor-till1": {"ansible_connection": "local",
                                                         "ansible_python_interpreter": "/usr/bin/python3"}}}},
                  handle)
    # The package path relative to the folder the command starts in, as the README shows it.
    deb = os.path.relpath(fs.DEB, fs.SOURCE)
    arguments = ["-e", "zentup_install_deb=" + deb, "-e", "zentup_install_vendor_id=" + fs.VENDOR_ID]
    steps = []
    for step in ("install", "install-again"):
        steps.append(fs.run_command(step, ["ansible-playbook", "orbelan.zentup.install"] + arguments, inventory, [],
                                    os.path.join(fs.WORK, "reports", step), cwd=fs.SOURCE))
    return steps
