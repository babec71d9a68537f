# -*- coding: utf-8 -*-
# The fleet report of a roll-out, written at the end of every run of the playbook, also when it
# stops early (a missing payload, an unreachable canary, the failure limit).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
name: fleet_report
type: aggregate
short_description: Write the fleet report of a zentup roll-out, whatever happens
version_added: "2.0.0"
description:
  - Collects what the roll-out's plan and update said of every scanner, and when the playbook ends
    (also when it stops early) writes the run's own report, C(fleet-report-<start>.csv) and
    C(fleet-report-<start>.html) named by the run's start, and the same as C(fleet-report.csv) and
    C(fleet-report.html), the latest run's report, into I(zentup_report_folder) (C(fleet-report/) in
    the folder the command was started in).
  - Acts only on plays that set C(zentup_fleet_report) (the collection's roll-out playbook does).
  - A row for every scanner of the hosts in the run's scope, a row for a host that lists no scanners,
    and the scope at the top (C(fleet), or partial under C(--limit)).
requirements:
  - enabled in ansible.cfg (C(callbacks_enabled = orbelan.zentup.fleet_report) in C([defaults])) or
    with C(ANSIBLE_CALLBACKS_ENABLED=orbelan.zentup.fleet_report)
"""

import datetime
import os

from ansible import context
from ansible.plugins.callback import CallbackBase
from ansible.template import Templar
from ansible_collections.orbelan.zentup.plugins.module_utils import fleet_report as fr


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "orbelan.zentup.fleet_report"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.started = datetime.datetime.now()
        self.active = False
        self.phase = None
        self.hosts = []
        self.plan = {}
        self.update = {}
        self.unreachable = {}
        self.discovery_failed = {}
        self.stopped = ""
        self.scope = "fleet"
        self.extra = {}
        self.payload = ""

    # What the playbook is doing.
    def v2_playbook_on_start(self, playbook):
        self.started = datetime.datetime.now()

    def v2_playbook_on_play_start(self, play):
        phase = (play.vars or {}).get("zentup_fleet_report")
        self.phase = phase
        if not phase:
            return
        variables = play.get_variable_manager()
        self.extra = dict(variables.extra_vars)
        if not self.active:
            self.active = True
            self.learn_hosts(play, variables)

    def learn_hosts(self, play, variables):
        """The hosts in the run's scope, in inventory order, with their store and scanners."""
        inventory = variables._inventory
        hosts = inventory.get_hosts(play.hosts)
        everyone = inventory.get_hosts(play.hosts, ignore_limits=True)
        subset = context.CLIARGS.get("subset")
        if len(hosts) < len(everyone) or subset:
            self.scope = "partial: --limit %s (%d of %d hosts)" % (subset or "", len(hosts), len(everyone))
        for host in hosts:
            known = variables.get_vars(play=play, host=host)
            templar = Templar(loader=play._loader, variables=known)

            def value(name, fallback, known=known, templar=templar):
                try:
                    return templar.template(known[name]) if name in known else fallback
                except Exception:  # a value that cannot be worked out leaves the row without it
                    return fallback

            self.payload = self.payload or str(value("zentup_payload", ""))
            groups = [group for group in known.get("group_names", []) if group != "stores"]
            scanners = value("zentup_scanners", [])
            self.hosts.append({
                "name": host.get_name(),
                "store": value("zentup_store", groups[0] if groups else ""),
                "target": value("zentup_target_revision", ""),
                "scanners": [scanner for scanner in scanners if isinstance(scanner, dict)]
                if isinstance(scanners, list) else [],
            })

    # The results of the plan and the update, scanner by scanner.
    def keep(self, result):
        if not self.active:
            return
        phase = result._task.vars.get("zentup_report_phase") if result._task.vars else None
        data = result._result
        host = result._host.get_name()
        if data.get("unreachable"):
            self.unreachable[host] = phase or self.phase
            return
        if phase not in ("plan", "update"):
            return
        if "profile" not in data:
            # A look at a job that failed before the module's result came back: the scanner is
            # the job's loop item.
            scanner = ((data.get("item") or {}).get("item") or {}) if isinstance(data.get("item"), dict) else {}
            if "profile" not in scanner:
                return
            data = {"profile": scanner.get("profile"), "port": scanner.get("port"), "outcome": "error",
                    "failed": True, "msg": data.get("msg", "the update's job could not be followed")}
        key = fr.scanner_key(host, data.get("profile"), data.get("port"))
        (self.plan if phase == "plan" else self.update)[key] = data

    def v2_runner_on_ok(self, result):
        """With zentup_discover_scanners the plan adds the scanners zentup found to a host's list:
        its rows follow that list."""
        if not self.active or not result._task.vars or result._task.vars.get("zentup_report_phase") != "discovery":
            return
        scanners = (result._result.get("ansible_facts") or {}).get("zentup_scanners")
        if isinstance(scanners, list):
            for host in self.hosts:
                if host["name"] == result._host.get_name():
                    host["scanners"] = [scanner for scanner in scanners if isinstance(scanner, dict)]

    def v2_runner_item_on_ok(self, result):
        self.keep(result)

    def v2_runner_item_on_failed(self, result):
        self.keep(result)

    def v2_runner_on_unreachable(self, result):
        if self.active:
            self.unreachable.setdefault(result._host.get_name(), self.phase)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if not self.active or ignore_errors or self.stopped:
            return
        task = result._task
        if task.vars and task.vars.get("zentup_report_phase") == "discovery":
            self.discovery_failed[result._host.get_name()] = fr.one_line(result._result.get("msg", "failed"))
            return
        if task.vars and task.vars.get("zentup_report_phase"):
            return
        name = task.name or task.get_name()  # without the role's name in front
        if name.startswith(("Fail the host", "Update the scanners")):
            return
        message = fr.one_line(result._result.get("msg", "failed"))
        if task.run_once or self.phase == "plan":
            self.stopped = "The roll-out stopped at \"%s\": %s" % (name, message)

    def v2_playbook_on_stats(self, stats):
        if not self.active:
            return
        if not self.stopped and self.planned_not_reached():
            failed = sorted(host for host, summary in stats.processed.items()
                            if stats.summarize(host).get("failures") or stats.summarize(host).get("unreachable"))
            self.stopped = "The roll-out stopped before every planned host was reached (failed: %s)" % (
                ", ".join(failed) or "none")
        try:
            self.write()
        except (OSError, ValueError) as error:
            self._display.warning("orbelan.zentup.fleet_report: the fleet report was not written: %s" % error)

    def planned_not_reached(self):
        hosts = {key[0] for key, result in self.plan.items() if result.get("outcome") == "would_update"}
        reached = {key[0] for key in self.update} | set(self.unreachable)
        return bool(hosts - reached)

    # The files.
    def folder(self):
        return fr.report_folder(self.extra)

    def write(self):
        written = datetime.datetime.now()
        run = {
            "hosts": self.hosts, "plan": self.plan, "update": self.update, "unreachable": self.unreachable,
            "discovery_failed": self.discovery_failed, "stopped": self.stopped, "scope": self.scope, "check_mode": bool(context.CLIARGS.get("check")),
            "payload": os.path.basename(str(self.extra.get("zentup_payload") or self.payload)),
            "target": self.extra.get("zentup_target_revision") or self.common_target(),
            "started": self.started.strftime("%Y-%m-%d %H:%M:%S"), "written": written.strftime("%Y-%m-%d %H:%M:%S"),
        }
        rows = fr.report_rows(run)
        path = fr.write_report(self.folder(), "fleet-report", self.started,
                               {".csv": fr.csv_text(rows), ".html": fr.html_text(rows, run)})
        self._display.display("Fleet report: %s.html (%d rows, scope %s)" % (path, len(rows), self.scope))

    def common_target(self):
        targets = {host["target"] for host in self.hosts if host.get("target")}
        return targets.pop() if len(targets) == 1 else ""
