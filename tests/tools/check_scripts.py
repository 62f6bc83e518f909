#!/usr/bin/env python3
"""Checks the scripts' own knobs and early refusals, with stand-ins for cmake, ctest and the
package tools on PATH that only record how they were called: ZUBO_JOBS reaches the demo's build
and is documented in both --help texts, a ZUBO_JOBS that is not a number of jobs is refused by both
scripts before anything runs, and scripts/demo names a build folder that does not exist, or lacks
the tools, before it installs anything.

Usage: check_scripts.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

STAND_INS = ["cmake", "ctest", "sudo", "apt-get", "dpkg", "dpkg-query"]


def make_stand_ins(folder, record):
    os.makedirs(folder)
    for name in STAND_INS:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            # dpkg-query finds nothing installed, so a setup that runs goes on to install.
            status = 1 if name == "dpkg-query" else 0
            f.write(f'#!/bin/sh\necho "{name} $*" >>"{record}"\nexit {status}\n')
        os.chmod(path, 0o755)


def run(args, env, timeout=60):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def recorded(record):
    if not os.path.exists(record):
        return ""
    with open(record) as f:
        return f.read()


def main():
    source = sys.argv[1]
    demo = os.path.join(source, "scripts", "demo")
    test = os.path.join(source, "scripts", "test")
    problems = []
    with tempfile.TemporaryDirectory() as work:
        record = os.path.join(work, "calls")
        stand_ins = os.path.join(work, "bin")
        make_stand_ins(stand_ins, record)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("ZUBO_") and k != "ASAN_OPTIONS"}
        env["PATH"] = stand_ins + os.pathsep + env.get("PATH", "")
        env["TMPDIR"] = work

        def check(name, args, extra, status, says, calls=None):
            if os.path.exists(record):
                os.remove(record)
            result = run(args, dict(env, **extra))
            if result.returncode != status:
                problems.append(f"{name}: exit {result.returncode}, expected {status}: "
                                f"{result.stderr.strip()[-300:]}")
            if says not in result.stderr:
                problems.append(f"{name}: stderr lacks {says!r}: {result.stderr.strip()[-300:]}")
            made = recorded(record)
            if calls is None and made:
                problems.append(f"{name}: ran {made.strip()!r} before refusing")
            if calls is not None and calls not in made:
                problems.append(f"{name}: no call {calls!r} among {made.strip()!r}")
            return result

        # Documented in both --help texts.
        for script in (demo, test):
            helped = run([script, "--help"], env)
            if helped.returncode != 0 or "ZUBO_JOBS" not in helped.stdout:
                problems.append(f"{os.path.basename(script)} --help: exit {helped.returncode}, "
                                "no ZUBO_JOBS")

        # The demo's build runs with as many jobs as the knob says, and with every core unset.
        build = os.path.join(work, "build")
        cores = run(["nproc"], env).stdout.strip()
        for extra, jobs in (({"ZUBO_JOBS": "3"}, "3"), ({}, cores)):
            check(f"demo --build with ZUBO_JOBS={extra.get('ZUBO_JOBS', '(unset)')}",
                  [demo, "--no-setup", "--build", "--build-dir", build], extra, 1,
                  "zubo-provider-sim is missing", calls=f"cmake --build {build} -j {jobs} ")

        # A knob that is not a number of jobs is refused before anything runs. (scripts/test is
        # given an unknown stage too, so that nothing could be built even if it took the knob.)
        for jobs in ("x", "0", "2x"):
            check(f"demo with ZUBO_JOBS={jobs!r}", [demo, "--ci", "--build-dir", build],
                  {"ZUBO_JOBS": jobs}, 2, "demo: ZUBO_JOBS must be a number of jobs")
            check(f"test with ZUBO_JOBS={jobs!r}", [test],
                  {"ZUBO_JOBS": jobs, "ZUBO_STAGES": "nosuchstage"}, 2,
                  "test: ZUBO_JOBS must be a number of jobs")

        # A build folder given that does not exist, or holds no tools, is named before scripts/setup
        # installs anything (the setup is not skipped here).
        missing = os.path.join(work, "no-such-build")
        result = check("demo --build-dir (missing folder)", [demo, "--build-dir", missing], {}, 2,
                       f"demo: the build folder {missing} does not exist")
        if "installing" in result.stdout:
            problems.append("demo --build-dir (missing folder): said it installs")
        empty = os.path.join(work, "empty-build")
        os.makedirs(empty)
        check("demo --build-dir (no tools)", [demo, "--build-dir", empty], {}, 1,
              f"demo: {empty}/tools/zubo-provider-sim is missing")
        left = [name for name in os.listdir(work) if name.startswith("zubo-demo.")]
        if left:
            problems.append(f"the demo left {left} behind")

    for problem in problems:
        print(problem)
    print(f"scripts: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
