#!/usr/bin/python
# -*- coding: utf-8 -*-
# The module runs prtool-cli provision on the shop's PC and reads its JSON
# report; every printer protocol stays in prtool-cli.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: provision
short_description: Bring a shop's receipt printers to a provisioning plan
description:
  - Runs C(prtool-cli provision) on the managed host with a plan file that is already
    there, and returns the printers of its JSON report.
  - The report of the previous run, kept at C(report), is the baseline of the next
    run (C(--baseline)), so a printer whose plan did not change is sent nothing and
    the task is C(ok), not C(changed).
  - The task is C(changed) when a step of some printer sent something to it, and
    fails when a printer failed or was stopped, with a message that names each such
    printer, its step and the reason.
  - A plan or command-line error (exit status 2) fails with prtool-cli's message;
    no printer was reached then.
version_added: "1.21.0"
author:
  - prtool developers
options:
  plan:
    description:
      - The plan file (TOML) on the managed host; see C(man prtool-cli).
    type: path
    required: true
  report:
    description:
      - Where the report is written on the managed host (C(--report)).
      - When the file is already there it is the baseline of this run (C(--baseline)).
      - Rows of printers not run this time (C(only)) are kept in it.
    type: path
    required: true
  jobs:
    description:
      - How many printers are provisioned at a time (C(--jobs), 1..64).
    type: int
  only:
    description:
      - Run only these printers of the plan, by name (one C(--only) each).
    type: list
    elements: str
    default: []
  force:
    description:
      - Send every step again, whatever the baseline says (C(--force)).
    type: bool
    default: false
  prtool_cli:
    description:
      - The prtool-cli program, a path or a name looked up on the PATH of the host.
    type: str
    default: prtool-cli
attributes:
  check_mode:
    description:
      - Runs C(prtool-cli provision --dry-run) (with the baseline), which reads every
        printer and writes nothing to it; the report at C(report) is left as it was.
      - The task is C(changed) when a printer would change.
    support: full
  diff_mode:
    description:
      - Shows per printer the steps that would change (check mode) or that sent
        something, with prtool-cli's message for each.
    support: full
notes:
  - The environment of the task reaches prtool-cli, for example
    C(PRTOOL_NETCFG_BROADCAST) for the network search.
seealso:
  - module: prtool.printers.printer_facts
"""

EXAMPLES = r"""
- name: Provision the shop's printers
  prtool.printers.provision:
    plan: /var/lib/prtool/plan/plan.toml
    report: /var/lib/prtool/report.json

- name: Only the kitchen printer, everything sent again
  prtool.printers.provision:
    plan: /var/lib/prtool/plan/plan.toml
    report: /var/lib/prtool/report.json
    only: [kitchen]
    force: true
    jobs: 1
"""

RETURN = r"""
printers:
  description: The report's printers, one entry per printer that was run, as prtool-cli wrote them.
  returned: when prtool-cli wrote a report
  type: list
  elements: dict
  sample:
    - name: till-1
      address: "127.0.0.1:6201"
      mac: null
      family: null
      result: ok
      changed: true
      steps:
        - {step: setup, result: ok, seconds: 1.2, message: "code-page 0 -> 16", fingerprint: "9f2c..."}
failed_printers:
  description: The printers that failed or were stopped, each with its step and reason.
  returned: always
  type: list
  elements: dict
  sample:
    - {name: kitchen, result: failed, step: setup, reason: "The printer did not answer for ..."}
report:
  description: The report file written on the managed host; null in check mode.
  returned: always
  type: str
baseline:
  description: The report used as the baseline of this run; null when there was none.
  returned: always
  type: str
dry_run:
  description: Whether the run was a dry run (check mode).
  returned: always
  type: bool
rc:
  description: The exit status of prtool-cli (0 every printer ok, 1 a printer failed, 2 plan error, 130 stopped).
  returned: always
  type: int
cmd:
  description: The command that was run.
  returned: always
  type: list
  elements: str
stderr:
  description: What prtool-cli wrote on standard error (its per-printer lines and messages).
  returned: always
  type: str
"""

import json
import os
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule

# The steps that send something to the printer when they are "ok".
WRITING_STEPS = ("network", "firmware", "setup", "logos", "logo-set", "test-receipt")


def printer_changed(row, dry_run):
    if dry_run:
        return row.get("result") == "would-change"
    if "changed" in row:
        return bool(row["changed"])
    return any(s.get("step") in WRITING_STEPS and s.get("result") == "ok" for s in row.get("steps", []))


def failure_of(row):
    """The step and reason of a failed or stopped printer."""
    for s in row.get("steps", []):
        if s.get("result") in ("failed", "stopped"):
            reason = s.get("message") or s.get("result")
            if row.get("where"):
                reason = "%s (%s)" % (reason, row["where"])
            return s.get("step"), reason
    return None, row.get("where") or row.get("result")


def diff_text(printers, dry_run):
    lines = []
    for row in printers:
        wanted = "would-change" if dry_run else "ok"
        steps = [s for s in row.get("steps", []) if s.get("result") == wanted and s.get("step") in WRITING_STEPS]
        if not steps:
            lines.append("%s: nothing to change" % row.get("name"))
            continue
        lines.append("%s:" % row.get("name"))
        for s in steps:
            lines.append("  %s: %s" % (s.get("step"), s.get("message") or s.get("result")))
    return "\n".join(lines) + "\n"


def find_cli(module):
    cli = module.params["prtool_cli"]
    if os.sep in cli:
        if not os.access(cli, os.X_OK):
            module.fail_json(msg="prtool-cli is not at %s (give prtool_cli or install the prtool package)" % cli)
        return cli
    return module.get_bin_path(cli, required=True)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            plan=dict(type="path", required=True),
            report=dict(type="path", required=True),
            jobs=dict(type="int"),
            only=dict(type="list", elements="str", default=[]),
            force=dict(type="bool", default=False),
            prtool_cli=dict(type="str", default="prtool-cli"),
        ),
        supports_check_mode=True,
    )
    p = module.params
    dry_run = module.check_mode
    cmd = [find_cli(module), "provision", p["plan"]]
    if p["jobs"] is not None:
        cmd += ["--jobs", str(p["jobs"])]
    for name in p["only"]:
        cmd += ["--only", name]
    if p["force"]:
        cmd.append("--force")
    baseline = p["report"] if os.path.isfile(p["report"]) else None
    if baseline:
        cmd += ["--baseline", baseline]

    scratch = None
    if dry_run:
        # The dry run's report goes elsewhere: the one at report stays the
        # baseline of the next real run.
        scratch = tempfile.mkdtemp(prefix="prtool-dry-run-")
        written = os.path.join(scratch, "report.json")
        cmd += ["--dry-run", "--report", written]
    else:
        written = p["report"]
        cmd += ["--report", written]

    result = dict(cmd=cmd, report=None if dry_run else written, baseline=baseline, dry_run=dry_run, changed=False, failed_printers=[])
    try:
        rc, out, err = module.run_command(cmd)
        result.update(rc=rc, stderr=err)
        if rc == 2:
            module.fail_json(msg="The plan was refused, no printer was reached: %s" % (err.strip() or out.strip()), **result)
        report = None
        if rc in (0, 1, 130):
            try:
                with open(written, "r", encoding="utf-8") as f:
                    report = json.load(f)
            except (OSError, ValueError) as e:
                if rc in (0, 1):
                    module.fail_json(msg="prtool-cli wrote no readable report at %s (%s): %s" % (written, e, err.strip()), **result)
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)

    printers = report.get("printers", []) if report else []
    result["printers"] = printers
    result["changed"] = any(printer_changed(row, dry_run) for row in printers)
    for row in printers:
        if row.get("result") in ("failed", "stopped"):
            step, reason = failure_of(row)
            result["failed_printers"].append(dict(name=row.get("name"), result=row.get("result"), step=step, reason=reason))
    if module._diff:
        result["diff"] = dict(prepared=diff_text(printers, dry_run))

    if rc == 130 or (report and report.get("stopped")):
        module.fail_json(msg="prtool-cli provision was stopped before every printer was done%s" % failed_message(result["failed_printers"], "; "), **result)
    if result["failed_printers"]:
        module.fail_json(msg=failed_message(result["failed_printers"], ""), **result)
    if rc != 0:
        module.fail_json(msg="prtool-cli provision exited with %d: %s" % (rc, err.strip()), **result)
    module.exit_json(**result)


def failed_message(failed, lead):
    if not failed:
        return ""
    parts = ["%s: %s: %s" % (f["name"], f["step"] or f["result"], f["reason"]) for f in failed]
    return "%s%d printer%s failed: %s" % (lead, len(failed), "" if len(failed) == 1 else "s", "; ".join(parts))


if __name__ == "__main__":
    main()
