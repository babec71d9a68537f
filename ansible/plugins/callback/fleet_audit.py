# -*- coding: utf-8 -*-
# The inventory report of an audit, written at the end of every run of the audit playbook, also
# when hosts fail or are unreachable.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
name: fleet_audit
type: aggregate
short_description: Write the inventory report of a zentup audit, whatever happens
version_added: "2.1.0"
description:
  - Collects the scanners that the module C(orbelan.zentup.zentup_facts) found and queried on every
    host of the audit (C(playbooks/audit.yml)), and when the playbook ends (also when hosts failed or
    were unreachable) writes the run's own report, C(inventory-report-<start>.csv) and
    C(inventory-report-<start>.html) named by the run's start, and the same as
    C(inventory-report.csv) and C(inventory-report.html), the latest run's report, into
    I(zentup_report_folder) (C(fleet-report/) in the folder the command was started in), as the
    fleet report does.
  - Acts only on plays that set C(zentup_audit_report) (the collection's audit playbook does), and
    only on the results of tasks that set C(zentup_report_phase) to C(audit).
  - A row per scanner (store, host, port, profile, kind, model, serial number, revision,
    application ROM file ID, laser status, temperature, power-on hours, good reads, the query's
    outcome), a row for a host without scanners, one whose listing failed and one that was
    unreachable; the counts by model and by revision at the top; marked as problems a laser
    status other than OK, a temperature above C(zentup_audit_max_temperature) (50 by default) and a
    scanner that did not answer, above all one listed by hand.
requirements:
  - enabled in ansible.cfg (C(callbacks_enabled = orbelan.zentup.fleet_report, orbelan.zentup.fleet_audit)
    in C([defaults])) or with C(ANSIBLE_CALLBACKS_ENABLED)
"""

import datetime

from ansible import context
from ansible.plugins.callback import CallbackBase
from ansible.template import Templar
from ansible_collections.orbelan.zentup.plugins.module_utils import fleet_audit as fa
from ansible_collections.orbelan.zentup.plugins.module_utils import fleet_report as fr

PHASE = "audit"


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "orbelan.zentup.fleet_audit"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.started = datetime.datetime.now()
        self.active = False
        self.hosts = []
        self.facts = {}
        self.failed = {}
        self.unreachable = {}
        self.stopped = ""
        self.scope = "fleet"
        self.extra = {}

    def v2_playbook_on_start(self, playbook):
        self.started = datetime.datetime.now()

    def v2_playbook_on_play_start(self, play):
        if not (play.vars or {}).get("zentup_audit_report"):
            return
        variables = play.get_variable_manager()
        self.extra = dict(variables.extra_vars)
        if not self.active:
            self.active = True
            self.learn_hosts(play, variables)

    def learn_hosts(self, play, variables):
        """The hosts in the run's scope, in inventory order, with their store and temperature
        limit."""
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

            groups = [group for group in known.get("group_names", []) if group != "stores"]
            self.hosts.append({
                "name": host.get_name(),
                "store": value("zentup_store", groups[0] if groups else ""),
                "max_temperature": value("zentup_audit_max_temperature", fa.DEFAULT_MAX_TEMPERATURE),
            })

    @staticmethod
    def phase(result):
        task_vars = result._task.vars or {}
        return task_vars.get("zentup_report_phase")

    def v2_runner_on_ok(self, result):
        if not self.active or self.phase(result) != PHASE:
            return
        facts = (result._result.get("ansible_facts") or {}).get("zentup_discovered_scanners")
        self.facts[result._host.get_name()] = facts if isinstance(facts, list) else []

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if not self.active:
            return
        message = fr.one_line(result._result.get("msg", "failed"))
        if self.phase(result) == PHASE:
            self.failed[result._host.get_name()] = message
        elif not ignore_errors and not self.stopped and result._task.run_once:
            task = result._task
            self.stopped = "The audit stopped at \"%s\": %s" % (task.name or task.get_name(), message)

    def v2_runner_on_unreachable(self, result):
        if self.active:
            self.unreachable.setdefault(result._host.get_name(), fr.one_line(result._result.get("msg", "")))

    def v2_playbook_on_stats(self, stats):
        if not self.active:
            return
        try:
            self.write()
        except (OSError, ValueError) as error:
            self._display.warning("orbelan.zentup.fleet_audit: the inventory report was not written: %s" % error)

    def common_limit(self):
        limits = {str(host["max_temperature"]) for host in self.hosts}
        return limits.pop() if len(limits) == 1 else "(per host)"

    def write(self):
        written = datetime.datetime.now()
        run = {
            "hosts": self.hosts, "facts": self.facts, "failed": self.failed, "unreachable": self.unreachable,
            "stopped": self.stopped, "scope": self.scope, "max_temperature": self.common_limit(),
            "started": self.started.strftime("%Y-%m-%d %H:%M:%S"), "written": written.strftime("%Y-%m-%d %H:%M:%S"),
        }
        rows = fa.report_rows(run)
        path = fr.write_report(fr.report_folder(self.extra), "inventory-report", self.started,
                               {".csv": fa.csv_text(rows), ".html": fa.html_text(rows, run)})
        self._display.display("Inventory report: %s.html (%d rows, scope %s)" % (path, len(rows), self.scope))
