# The collection importable as ansible_collections.orbelan.zentup, as Ansible lays it out, and the
# modules run as Ansible runs them (arguments in, one exit with a result out) against the stand-in
# zentup of fake_zentup.py.

import json
import os
import sys
import tempfile

import pytest

COLLECTION = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAKE_ZENTUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_zentup.py")

_root = tempfile.mkdtemp(prefix="zentup-collection-")
os.makedirs(os.path.join(_root, "ansible_collections", "orbelan"))
os.symlink(COLLECTION, os.path.join(_root, "ansible_collections", "orbelan", "zentup"))
sys.path.insert(0, _root)


def pytest_unconfigure(config):
    os.unlink(os.path.join(_root, "ansible_collections", "orbelan", "zentup"))
    os.removedirs(os.path.join(_root, "ansible_collections", "orbelan"))


from ansible.module_utils import basic  # noqa: E402
from ansible.module_utils.common.text.converters import to_bytes  # noqa: E402


class ModuleEnded(Exception):
    def __init__(self, result):
        super().__init__(result)
        self.result = result


def _exit_json(self, **result):
    result.setdefault("changed", False)
    raise ModuleEnded(result)


def _fail_json(self, **result):
    result["failed"] = True
    raise ModuleEnded(result)


class Zentup:
    """A logs folder and the stand-in zentup's scenario: play(runs) sets the runs to come,
    calls() gives the command lines of those that ran."""

    def __init__(self, folder):
        self.logs = str(folder / "logs")
        os.mkdir(self.logs)
        self.scenario = str(folder / "scenario.json")

    def play(self, runs=(), history=True, **more):
        """more: the scenario's "listing", "listing_output" or "scanners" (fake_zentup.py)."""
        with open(self.scenario, "w") as handle:
            json.dump(dict(more, history=self.logs, runs=list(runs)), handle)
        if os.path.exists(self.scenario + ".calls"):
            os.unlink(self.scenario + ".calls")

    def calls(self):
        if not os.path.exists(self.scenario + ".calls"):
            return []
        with open(self.scenario + ".calls") as handle:
            return [json.loads(line) for line in handle if line.strip()]


@pytest.fixture
def zentup(tmp_path, monkeypatch):
    fake = Zentup(tmp_path)
    monkeypatch.setenv("FAKE_ZENTUP_SCENARIO", fake.scenario)
    return fake


@pytest.fixture
def run_module(monkeypatch, zentup):
    """Runs a module's main() with the arguments (the stand-in as zentup, its logs folder) and
    returns the result it ended with."""

    def run(module, check_mode=False, diff=False, **arguments):
        arguments = dict(arguments)
        arguments.setdefault("executable", FAKE_ZENTUP)
        arguments.setdefault("logs_folder", zentup.logs)
        arguments.setdefault("busy_delay", 0)
        arguments["_ansible_check_mode"] = check_mode
        arguments["_ansible_diff"] = diff
        arguments["_ansible_remote_tmp"] = zentup.logs
        arguments["_ansible_keep_remote_files"] = False
        monkeypatch.setattr(basic, "_ANSIBLE_ARGS", to_bytes(json.dumps({"ANSIBLE_MODULE_ARGS": arguments})))
        monkeypatch.setattr(basic.AnsibleModule, "exit_json", _exit_json)
        monkeypatch.setattr(basic.AnsibleModule, "fail_json", _fail_json)
        with pytest.raises(ModuleEnded) as ended:
            module.main()
        return ended.value.result

    return run
