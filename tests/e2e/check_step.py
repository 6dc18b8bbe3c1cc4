# SPDX-License-Identifier: AGPL-3.0-or-later
"""One step's verdict from a journey's results: passes, fails (with the step's name and
reason) or is skipped (exit 77) with the reason the loop gave."""
import json
import sys

path, wanted = sys.argv[1], int(sys.argv[2])
try:
    with open(path, encoding="utf-8") as f:
        records = [json.loads(line) for line in f if line.strip()]
except OSError as e:
    print(f"step {wanted}: the journey left no results ({e})")
    sys.exit(1)
for r in records:
    if r["step"] == wanted:
        print(f"step {r['step']} '{r['name']}' ({r['title']}): {r['status']}"
              + (f": {r['reason']}" if r["reason"] else ""))
        sys.exit({"pass": 0, "skip": 77}.get(r["status"], 1))
print(f"step {wanted}: the journey stopped before recording it (see the log of its run test)")
sys.exit(1)
