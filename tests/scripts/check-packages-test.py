#!/usr/bin/python3
"""scripts/check-packages against copies of scripts/setup, each with one package left out of its list.

A package the build, the tests or the scripts need, left out, must fail the check with the package
named beside a file that needs it: a header the compiler read, a program a test starts, a Python
module a tool imports, the formatter a script calls. The full list passes.

Usage: check-packages-test.py SOURCE_DIR BUILD_DIR
"""

import os
import re
import subprocess
import sys
import tempfile

# (package left out, a file the report must name as needing it)
CASES = [
    (None, None),
    ("libdnnl-dev", "/usr/lib/x86_64-linux-gnu/libdnnl.so"),
    ("libbenchmark-dev", "benchmark"),
    ("nlohmann-json3-dev", "/usr/include/nlohmann/"),
    ("lighttpd", "/usr/sbin/lighttpd"),
    ("python3-numpy", "numpy"),
    ("clang-format-14", "clang-format-14"),
    ("desktop-file-utils", "desktop-file-validate"),
]


def main():
    source, build = sys.argv[1:3]
    setup = open(os.path.join(source, "scripts", "setup")).read()
    block = re.search(r"^packages=\(.*?^\)", setup, re.S | re.M)
    with tempfile.TemporaryDirectory() as folder:
        runs = []
        for package, needs in CASES:
            text = setup
            if package:
                listed = block.group(0)
                trimmed = re.sub(r"(?<=\s)" + re.escape(package) + r"(?=\s)", "", listed)
                assert trimmed != listed, f"{package} is not in scripts/setup's list"
                text = setup.replace(listed, trimmed)
            copy = os.path.join(folder, f"setup-without-{package}")
            with open(copy, "w") as f:
                f.write(text)
            # The cases run side by side: each reads the whole build and dpkg's file lists.
            runs.append((package, needs, subprocess.Popen(
                ["/usr/bin/python3", os.path.join(source, "scripts", "check-packages"), "--setup", copy, build],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)))
        failures = []
        for package, needs, run in runs:
            output = run.communicate()[0]
            if package is None:
                if run.returncode != 0:
                    failures.append(f"the full list fails:\n{output}")
                continue
            line = next((l for l in output.splitlines() if f"does not install {package}, " in l), None)
            if run.returncode == 0 or line is None:
                failures.append(f"without {package} the check does not name it:\n{output}")
            elif needs not in line:
                failures.append(f"without {package} the check does not name {needs} as needing it: {line}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
