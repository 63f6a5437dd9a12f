#!/usr/bin/python
# -*- coding: utf-8 -*-
# Facts from prtool-cli's JSON output: the network search and the settings of
# named printers. The module only runs prtool-cli and reads what it prints.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: printer_facts
short_description: The shop's receipt printers and their settings, as facts
description:
  - Runs C(prtool-cli net search --json) on the managed host and sets the printers
    that answered as the fact C(prtool_network_printers).
  - For each printer that C(printers) names, runs C(prtool-cli setup get --json) on
    its connection and sets its settings as C(prtool_printer_setup[NAME]).
  - Reads only; nothing is written to any printer.
version_added: "1.21.0"
author:
  - prtool developers
options:
  search:
    description:
      - Search the network (or the USB cable, see C(via)) for printers.
    type: bool
    default: true
  via:
    description:
      - How the search goes; C(auto) as the network setting dialog decides (a USB
        printer of the network models when one is plugged in, else the network).
    type: str
    choices: [udp, usb, auto]
    default: udp
  printers:
    description:
      - Printers whose settings are read, each by a name and prtool-cli's connection
        options.
    type: list
    elements: dict
    default: []
    suboptions:
      name:
        description: The name the facts use.
        type: str
        required: true
      device:
        description: The device name (C(--device)), for example C(PALDO-100 E-II).
        type: str
      port:
        description: The port (C(--port)), for example C(/dev/ttyUSB0) or C(USB).
        type: str
      ip:
        description: A network printer's address (C(--ip)).
        type: str
      tcp_port:
        description: A network printer's data port (C(--tcp-port)).
        type: int
      model:
        description: The model index 1..7 (C(--model)).
        type: int
  prtool_cli:
    description:
      - The prtool-cli program, a path or a name looked up on the PATH of the host.
    type: str
    default: prtool-cli
attributes:
  check_mode:
    description: Reads only; runs the same in check mode.
    support: full
  diff_mode:
    description: Nothing changes, so there is no diff.
    support: none
  facts:
    description: Sets C(prtool_network_printers) and C(prtool_printer_setup).
    support: full
notes:
  - The environment of the task reaches prtool-cli, for example
    C(PRTOOL_NETCFG_BROADCAST) for the search.
seealso:
  - module: prtool.printers.provision
"""

EXAMPLES = r"""
- name: Find the shop's network printers and read the kitchen printer's settings
  prtool.printers.printer_facts:
    printers:
      - name: kitchen
        device: PALDO-100 E-II
        ip: 192.168.10.41
        tcp_port: 9100

- name: The kitchen printer's code page
  ansible.builtin.debug:
    msg: "{{ prtool_printer_setup['kitchen'].settings['code-page'] }}"
"""

RETURN = r"""
ansible_facts:
  description: The facts set.
  returned: always
  type: dict
  contains:
    prtool_network_printers:
      description:
        - The rows of C(net search --json), in the order the printers answered; empty
          without C(search).
        - Each has C(ip), C(dhcp), C(port), C(subnet), C(gateway), C(mac), C(family)
          (C(PALDO-100) or C(TAMRO)) and C(shared_mac) (another printer answered with
          the same MAC).
      type: list
      elements: dict
      sample:
        - {ip: 192.168.10.41, dhcp: false, port: 9100, subnet: 255.255.255.0, gateway: 192.168.10.1,
           mac: "00:1D:9A:01:02:03", family: PALDO-100, shared_mac: false}
    prtool_printer_setup:
      description:
        - Per name of C(printers), the model index and the settings C(setup get --json)
          read, each value the text C(prtool-cli setup set) takes back.
      type: dict
      sample: {kitchen: {model: 7, settings: {code-page: "16", left-margin: "8"}}}
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule


def find_cli(module):
    cli = module.params["prtool_cli"]
    if os.sep in cli:
        if not os.access(cli, os.X_OK):
            module.fail_json(msg="prtool-cli is not at %s" % cli)
        return cli
    return module.get_bin_path(cli, required=True)


def run_json(module, cmd):
    """The document a command printed; (None, reason) when it failed."""
    rc, out, err = module.run_command(cmd)
    if rc != 0:
        return None, "exit %d: %s" % (rc, err.strip().splitlines()[-1] if err.strip() else "no message")
    try:
        return json.loads(out), None
    except ValueError as e:
        return None, "no JSON on standard output (%s)" % e


def main():
    module = AnsibleModule(
        argument_spec=dict(
            search=dict(type="bool", default=True),
            via=dict(type="str", choices=["udp", "usb", "auto"], default="udp"),
            printers=dict(
                type="list",
                elements="dict",
                default=[],
                options=dict(
                    name=dict(type="str", required=True),
                    device=dict(type="str"),
                    port=dict(type="str"),
                    ip=dict(type="str"),
                    tcp_port=dict(type="int"),
                    model=dict(type="int"),
                ),
            ),
            prtool_cli=dict(type="str", default="prtool-cli"),
        ),
        supports_check_mode=True,
    )
    cli = find_cli(module)
    facts = dict(prtool_network_printers=[], prtool_printer_setup={})
    if module.params["search"]:
        cmd = [cli]
        if module.params["via"] != "auto":
            cmd += ["--via", module.params["via"]]
        doc, why = run_json(module, cmd + ["net", "search", "--json"])
        if doc is None:
            module.fail_json(msg="net search failed: %s" % why, ansible_facts=facts)
        facts["prtool_network_printers"] = doc.get("printers", [])

    failed = []
    for printer in module.params["printers"]:
        cmd = [cli]
        for option, key in (("--device", "device"), ("--port", "port"), ("--ip", "ip"), ("--tcp-port", "tcp_port"), ("--model", "model")):
            if printer.get(key) is not None:
                cmd += [option, str(printer[key])]
        doc, why = run_json(module, cmd + ["setup", "get", "--json"])
        if doc is None:
            failed.append("%s: %s" % (printer["name"], why))
            continue
        facts["prtool_printer_setup"][printer["name"]] = dict(model=doc.get("model"), settings=doc.get("settings", {}))
    if failed:
        module.fail_json(msg="setup get failed for %s" % "; ".join(failed), ansible_facts=facts)
    module.exit_json(changed=False, ansible_facts=facts)


if __name__ == "__main__":
    main()
