#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The notification check against a small tree: it finds names through helpers, constants,
lists and tables, and reports exactly the faults the tree holds."""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture")

run = subprocess.run([sys.executable, os.path.join(HERE, "check_notifications.py"),
                      os.path.join(FIXTURE, "src"), "--allowed",
                      os.path.join(FIXTURE, "allowed.txt")],
                     capture_output=True, text=True)
faults = sorted(re.sub(r":\d+", "", line.split(" (")[0]) for line in run.stdout.splitlines()
                if not line[0].isdigit())
expected = sorted([
    "posted, never observed: Unheard",
    "observed, never posted: Forgotten",
    'key never set: src/Observer.cpp reads "pos" of Tapped, posted with [\'location\']',
])
if run.returncode != 1 or faults != expected:
    print(run.stdout, run.stderr)
    print("expected:", expected)
    print("found:   ", faults)
    sys.exit(1)
print("the check finds the fixture's faults and no others")
