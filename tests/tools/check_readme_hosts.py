#!/usr/bin/env python3
"""Builds and runs the README's two hosts as the README says: the code it shows must be the code
of tests/tools/ReadmeHostByName.cpp and ReadmeHostLinked.cpp (between their README markers),
and each is built with the README's build line for its route (the stage's compiler and sanitizer
flags in place of g++) and run with its run line against the provider simulator; the host it builds must land in the
build folder, not in the checkout.

Usage: check_readme_hosts.py SOURCE_DIR BUILD_DIR CXX "CXXFLAGS" "EMULATOR" SIM_EXE
"""
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

ROUTES = [("by name", "ReadmeHostByName.cpp"), ("linked", "ReadmeHostLinked.cpp")]


def section(text, heading):
    """The text under a heading, up to the next heading of the same or a higher level (a line
    in a code block is never a heading)."""
    level = len(heading.split(" ")[0])
    lines = text[text.index(heading + "\n") + len(heading) + 1:].splitlines(keepends=True)
    kept = []
    fenced = False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
        heading_level = len(line) - len(line.lstrip("#"))
        if not fenced and 0 < heading_level <= level and line[heading_level:].startswith(" "):
            break
        kept.append(line)
    return "".join(kept)


def blocks(text, language):
    return re.findall(r"^```%s\n(.*?)^```" % language, text, re.M | re.S)


def shown_in_host(path):
    with open(path) as f:
        host = f.read()
    match = re.search(r"// README begin\n(.*?)\n *// README end", host, re.S)
    return textwrap.dedent(match.group(1)).strip() if match else None


def wait_for(path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(path) as f:
            if text in f.read():
                return True
        time.sleep(0.05)
    return False


def run_route(name, script, host, args, problems):
    source, build, cxx, flags, emulator, sim = args
    patience = 300 if emulator else 60
    with tempfile.TemporaryDirectory(prefix="zubo-readme-host.") as work:
        # The README's lines run from the repository's root, with the build in $B.
        for entry in ("include", "platform"):
            os.symlink(os.path.join(source, entry), os.path.join(work, entry))
        # $B is a folder of its own whose entries lead to the stage's build, so that what the
        # README puts in $B stays here.
        b = re.search(r"^B=(\S+)$", script, re.M).group(1)
        os.makedirs(os.path.join(work, b))
        for entry in os.listdir(build):
            os.symlink(os.path.join(build, entry), os.path.join(work, b, entry))
        with open(host) as f, open(os.path.join(work, "my_host.cpp"), "w") as out:
            out.write(f.read())
        registry = os.path.join(work, "binder")
        os.mkdir(registry, 0o700)
        env = dict(os.environ, ZUBO_BINDER_DIR=registry)

        lines = script.replace("\\\n", " ").splitlines()
        lines = [re.sub(r"^g\+\+ ", '"$ZUBO_CXX" $ZUBO_CXXFLAGS ', line) for line in lines]
        lines = [line if "$ZUBO_CXX" in line else line.replace("$B/my_host", "$ZUBO_RUN $B/my_host")
                 for line in lines]
        env.update(ZUBO_CXX=cxx, ZUBO_CXXFLAGS=flags, ZUBO_RUN=emulator)

        with open(os.path.join(work, "sim.out"), "w") as out:
            provider = subprocess.Popen(shlex.split(emulator) + [sim], stdout=out,
                                        stderr=subprocess.STDOUT, env=env)
        try:
            if not wait_for(os.path.join(work, "sim.out"), "zubo-provider-sim: ready", patience):
                problems.append(f"{name}: the provider simulator did not start")
                return
            run = subprocess.run(["bash", "-ec", "\n".join(lines)], cwd=work, env=env,
                                 capture_output=True, text=True, timeout=patience)
        finally:
            provider.send_signal(signal.SIGTERM)
            provider.wait(patience)
        if run.returncode != 0 or "reply: 3 bytes, registered: 1" not in run.stdout:
            problems.append(f"{name}: exit {run.returncode}\n{run.stdout}{run.stderr}")
        # The checkout's root is the working folder: nothing may land there that git would see.
        if os.path.exists(os.path.join(work, "my_host")):
            problems.append(f"{name}: the build line writes my_host into the checkout")


def main():
    args = sys.argv[1:7]
    source = args[0]
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    problems = []
    code = blocks(section(readme, "## Using the library"), "cpp")
    builds = blocks(section(readme, "### A host of your own on Linux"), "sh")
    if len(code) != len(ROUTES) or len(builds) != len(ROUTES):
        problems.append(f"README.md: {len(code)} host code blocks and {len(builds)} build "
                        f"blocks, expected {len(ROUTES)} of each (by name, linked)")
    for (name, file), shown, script in zip(ROUTES, code, builds):
        host = os.path.join(source, "tests", "tools", file)
        if shown_in_host(host) != shown.strip():
            problems.append(f"README.md: the {name} host code is not the code of {file}")
        if not script.startswith(f"# {name}:"):
            problems.append(f"README.md: the {name} build block does not start '# {name}:'")
            continue
        run_route(name, script, host, args, problems)
    for problem in problems:
        print(problem)
    print(f"README hosts: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
