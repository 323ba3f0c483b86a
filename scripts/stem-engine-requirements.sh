#!/usr/bin/env bash
# Makes the stem engine's verified lists from the package indexes, on a machine that reaches them:
#   stems/engine_requirements.txt        every package, pinned, with the SHA-256 of each archive
#                                        ("#@ <file> <sha256>" lines and "--hash" options)
#   stems/engine_build_requirements.txt  the build back-end of the packages that have no wheel
#   stems/engine_dependencies.txt        each package's dependencies as its metadata names them
# For each Python (3.11, 3.12 and 3.13 unless PYTHONS says otherwise) it downloads, one package at
# a time and without dependencies, the wheel for CPython on Linux x86_64 or, where the package has
# none, its source archive (pip download --no-deps --python-version --platform --abi
# --implementation), reads the archive's own metadata for its dependencies (markers evaluated for
# that Python on Linux), and goes on until nothing is missing. The first Python fixes each
# package's version; the others must find the same one. The direct requirements and their pins
# are those of stems/engine_requirements.in.
#
# Review the result before committing it: the digests are those of what was downloaded here, and
# the committed lists take a digest only where independent public sources confirm it (see the
# comments in stems/engine_requirements.txt). Model digests (stems/engine_models.txt) are the
# publisher's, never computed from a download.
#
# Options (environment): PYTHONS="3.11 3.12"; INDEXES="<index> <extra index>…" (default: the
# PyTorch CPU index and PyPI); OUT=<folder> to write the three files there instead of stems/;
# PIP="python3 -m pip" (any pip 22 or later); BACKEND="setuptools wheel" (the build back-end's
# packages); IN=<file> instead of stems/engine_requirements.in.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${OUT:-$ROOT/stems}"
PYTHONS="${PYTHONS:-3.11 3.12 3.13}"
INDEXES="${INDEXES:-https://download.pytorch.org/whl/cpu https://pypi.org/simple}"
PIP="${PIP:-python3 -m pip}"
BACKEND="${BACKEND:-setuptools wheel}"
IN="${IN:-$ROOT/stems/engine_requirements.in}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$OUT"

python3 - "$IN" "$OUT" "$TMP" "$PYTHONS" "$INDEXES" "$PIP" "$BACKEND" <<'PY'
import hashlib, os, re, shlex, subprocess, sys, tarfile, zipfile
from email.parser import Parser

source, out, tmp, pythons, indexes, pip, backend = sys.argv[1:8]
pythons = pythons.split()
indexes = indexes.split()
pip = shlex.split(pip)
try:
    from packaging.requirements import Requirement
except ImportError:
    from pip._vendor.packaging.requirements import Requirement

def norm(name):
    return re.sub(r"[-_.]+", "-", name).lower()

PLATFORMS = ["manylinux_2_17_x86_64", "manylinux2014_x86_64", "manylinux_2_28_x86_64", "manylinux_2_31_x86_64",
             "manylinux1_x86_64", "manylinux2010_x86_64", "linux_x86_64"]

def download(requirement, py, folder, binary):
    """One archive of `requirement` for CPython `py` on Linux x86_64 into `folder`; its file name or None."""
    os.makedirs(folder, exist_ok=True)
    before = set(os.listdir(folder))
    cmd = pip + ["download", "--isolated", "--no-deps", "--disable-pip-version-check", "-d", folder,
                 "--python-version", py, "--implementation", "cp", "--abi", "cp" + py.replace(".", ""),
                 "--abi", "abi3", "--abi", "none"]
    for p in PLATFORMS:
        cmd += ["--platform", p]
    # A source archive's metadata is made with the back-end pip runs in (setuptools on most machines):
    # build isolation would fetch an unpinned one.
    cmd += ["--only-binary=:all:"] if binary else ["--no-binary=:all:", "--no-build-isolation"]
    cmd += ["--index-url", indexes[0]] + sum((["--extra-index-url", i] for i in indexes[1:]), []) + [requirement]
    if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    new = sorted(set(os.listdir(folder)) - before)
    return new[0] if new else None

def metadata(path):
    """The Requires-Dist lines of an archive's own metadata."""
    text = ""
    if path.endswith(".whl"):
        with zipfile.ZipFile(path) as z:
            for n in z.namelist():
                if n.endswith(".dist-info/METADATA"):
                    text = z.read(n).decode("utf-8", "replace")
        return Parser().parsestr(text).get_all("Requires-Dist") or []
    with tarfile.open(path) as t:
        names = t.getnames()
        pkg = [n for n in names if n.count("/") == 1 and n.endswith("/PKG-INFO")]
        if pkg:
            reqs = Parser().parsestr(t.extractfile(pkg[0]).read().decode("utf-8", "replace")).get_all("Requires-Dist")
            if reqs:
                return reqs
        # Older setuptools archives keep the dependencies in <name>.egg-info/requires.txt only.
        for n in names:
            if n.endswith(".egg-info/requires.txt"):
                reqs = []
                for line in t.extractfile(n).read().decode("utf-8", "replace").splitlines():
                    line = line.strip()
                    if line.startswith("["):
                        break  # extras and markers sections: not needed without extras
                    if line:
                        reqs.append(line)
                return reqs
    return []

def dependencies(path, py):
    env = {"python_version": py, "python_full_version": py + ".0", "sys_platform": "linux",
           "platform_system": "Linux", "platform_machine": "x86_64", "os_name": "posix",
           "implementation_name": "cpython", "platform_python_implementation": "CPython", "extra": ""}
    out = []
    for line in metadata(path):
        r = Requirement(line)
        if r.marker is None or r.marker.evaluate(env):
            out.append(norm(r.name))
    return out

roots = []
for line in open(source):
    line = line.split("#")[0].strip()
    if line and not line.startswith("-"):
        roots.append(line)

pins = {}        # name -> version
archives = {}    # name -> {file: sha256}
deps = {}        # name -> {dependency: first python minor that needs it}
source_only = set()

def resolve(specs, py, record_deps):
    queue = list(specs)
    seen = set()
    folder = os.path.join(tmp, py)
    while queue:
        requirement = queue.pop(0)
        name = norm(Requirement(requirement).name)
        if name in seen:
            continue
        seen.add(name)
        want = requirement if name not in pins else name + "==" + pins[name]
        f = download(want, py, folder, True)
        if f is None:
            f = download(want, py, folder, False)
            if f is None:
                sys.exit("no archive of %s for Python %s" % (want, py))
            source_only.add(name)
        path = os.path.join(folder, f)
        version = f[len(f.split("-")[0]) + 1:].split("-")[0] if f.endswith(".whl") else f.rsplit("-", 1)[1].rsplit(".tar", 1)[0].rsplit(".zip", 1)[0]
        version = version.replace("%2B", "+")
        if pins.setdefault(name, version) != version:
            sys.exit("%s: %s for Python %s, %s for the first Python" % (name, version, py, pins[name]))
        archives.setdefault(name, {})[f.replace("%2B", "+")] = hashlib.sha256(open(path, "rb").read()).hexdigest()
        d = dependencies(path, py)
        if record_deps:
            mine = deps.setdefault(name, {})
            for dep in d:
                mine.setdefault(dep, py)
        queue.extend(d)

for py in pythons:
    resolve(roots, py, True)
main = dict(archives)
archives.clear()
for py in pythons:
    resolve(backend.split(), py, True)
build = dict(archives)

def write_list(path, lists, header):
    with open(path + ".tmp", "w") as f:
        f.write(header)
        for name in sorted(lists):
            f.write("\n")
            for file, sha in sorted(lists[name].items()):
                f.write("#@ %s %s\n" % (file, sha))
            f.write("%s==%s" % (name, pins[name]))
            for sha in sorted(set(lists[name].values())):
                f.write(" \\\n    --hash=sha256:%s" % sha)
            f.write("\n")
    os.replace(path + ".tmp", path)

write_list(os.path.join(out, "engine_requirements.txt"), main,
           "# The stem engine's Python packages, made by scripts/stem-engine-requirements.sh for CPython %s\n"
           "# on Linux x86_64. Built from source (no wheel): %s.\n" % (", ".join(pythons), ", ".join(sorted(source_only)) or "none"))
write_list(os.path.join(out, "engine_build_requirements.txt"), build,
           "# The build back-end of the engine's source-only packages, made by scripts/stem-engine-requirements.sh.\n")
first = min(pythons, key=lambda v: int(v.split(".")[1]))
with open(os.path.join(out, "engine_dependencies.txt.tmp"), "w") as f:
    f.write("# Dependencies as each package's metadata names them, made by scripts/stem-engine-requirements.sh.\n")
    for name in sorted(deps):
        items = []
        for dep, py in sorted(deps[name].items()):
            items.append(dep if py == first else dep + "@" + py + "+")
        f.write(name + ":" + "".join(" " + i for i in items) + "\n")
os.replace(os.path.join(out, "engine_dependencies.txt.tmp"), os.path.join(out, "engine_dependencies.txt"))
print("written: " + out)
PY
