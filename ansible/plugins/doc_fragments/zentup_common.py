# -*- coding: utf-8 -*-
# The options every module of the collection takes: how it reaches one scanner through zentup,
# and where zentup keeps its logs. Their argument spec is COMMON_ARGUMENT_SPEC in
# plugins/module_utils/zentup_runs.py.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  profile:
    description: The interface profile (C(zentup -a)), one of those C(zentup -N) lists.
    type: str
    required: true
  port:
    description:
      - The port (C(zentup -c)), a device path such as C(/dev/ttyUSB0) or a port number.
      - Left out for profiles that find their scanner themselves (USB-OEM, virtual ports).
    type: str
  busy_retries:
    description: How many more times to run zentup while the scanner is in use (code 136).
    type: int
    default: 3
  busy_delay:
    description: Seconds to wait before each of those runs.
    type: float
    default: 10
  logs_folder:
    description:
      - zentup's logs folder, which holds the run history; the device folders are made in it, and
        the folder itself with its parents when it is missing.
      - When given, zentup runs with it as its data folder (C(ZENTUP_DATA_FOLDER)).
      - C(/var/log/zentup), the Debian package's data folder, when left out.
    type: path
  executable:
    description: The zentup program.
    type: path
    default: zentup
notes:
  - Needs the rights zentup needs for the scanner and its data folder (the groups C(dialout) and
    C(plugdev), or root).
"""
