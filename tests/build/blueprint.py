"""A small reader for Soong's Blueprint files (Android.bp) and checks of the device build files.

No Soong runs here, so this catches what a device build would trip over first: syntax, modules
without names, paths that do not exist, platform stand-in code leaking into the device build,
dependencies on modules that neither this tree nor a stock Android tree defines, and
TEST_MAPPING entries naming modules that do not exist.
"""

import glob
import json
import os
import re


class BlueprintError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")
        self.path = path
        self.line = line


# ---------------------------------------------------------------------------------------------
# Parsing

_TOKEN = re.compile(
    r"""
    (?P<space>[ \t\r\n]+)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*.*?\*/)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<raw_string>`[^`]*`)
  | (?P<int>-?[0-9]+)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<op>\+=|[{}\[\]():,=+])
    """,
    re.VERBOSE | re.DOTALL,
)


class Token:
    def __init__(self, kind, text, line):
        self.kind = kind
        self.text = text
        self.line = line

    def __repr__(self):
        return f"{self.kind}:{self.text}@{self.line}"


def tokenize(text, path="<string>"):
    tokens = []
    pos = 0
    line = 1
    while pos < len(text):
        match = _TOKEN.match(text, pos)
        if not match:
            snippet = text[pos:pos + 20].split("\n")[0]
            raise BlueprintError(path, line, f"unexpected text {snippet!r}")
        kind = match.lastgroup
        value = match.group(kind)
        if kind not in ("space", "line_comment", "block_comment"):
            tokens.append(Token(kind, value, line))
        line += value.count("\n")
        pos = match.end()
    tokens.append(Token("eof", "", line))
    return tokens


class Module:
    def __init__(self, type_name, properties, line):
        self.type = type_name
        self.properties = properties
        self.line = line

    @property
    def name(self):
        return self.properties.get("name")

    def __repr__(self):
        return f"{self.type}({self.name})"


class Variable:
    """A reference to a Blueprint variable, resolved after parsing."""

    def __init__(self, name, line):
        self.name = name
        self.line = line


class _Parser:
    def __init__(self, text, path):
        self.path = path
        self.tokens = tokenize(text, path)
        self.pos = 0
        self.variables = {}

    def peek(self, offset=0):
        return self.tokens[self.pos + offset]

    def take(self):
        token = self.tokens[self.pos]
        self.pos += 1
        return token

    def fail(self, token, message):
        raise BlueprintError(self.path, token.line, message)

    def expect(self, text):
        token = self.take()
        if token.text != text or token.kind not in ("op", "ident"):
            where = "end of file" if token.kind == "eof" else repr(token.text)
            self.fail(token, f"expected {text!r}, found {where}")
        return token

    def parse_file(self):
        modules = []
        while self.peek().kind != "eof":
            token = self.peek()
            if token.kind != "ident":
                self.fail(token, f"expected a module or an assignment, found {token.text!r}")
            following = self.peek(1)
            if following.text in ("=", "+="):
                self.parse_assignment()
            elif following.text == "{":
                modules.append(self.parse_module())
            else:
                self.fail(following, f"expected '{{', '=' or '+=' after {token.text!r}")
        return modules

    def parse_assignment(self):
        name = self.take()
        operator = self.take().text
        value = self.resolve(self.parse_expression())
        if operator == "=":
            if name.text in self.variables:
                self.fail(name, f"variable {name.text!r} is already assigned")
            self.variables[name.text] = value
        else:
            if name.text not in self.variables:
                self.fail(name, f"'+=' to undefined variable {name.text!r}")
            self.variables[name.text] = self.add(name, self.variables[name.text], value)

    def parse_module(self):
        type_token = self.take()
        properties = self.parse_map()
        return Module(type_token.text, properties, type_token.line)

    def parse_map(self):
        opening = self.expect("{")
        properties = {}
        while self.peek().text != "}":
            key = self.take()
            if key.kind != "ident":
                where = "end of file" if key.kind == "eof" else repr(key.text)
                self.fail(key, f"expected a property name or '}}' (for '{{' on line "
                               f"{opening.line}), found {where}")
            if key.text in properties:
                self.fail(key, f"property {key.text!r} given twice")
            self.expect(":")
            properties[key.text] = self.resolve(self.parse_expression())
            if self.peek().text == ",":
                self.take()
            elif self.peek().text != "}":
                self.fail(self.peek(), f"expected ',' or '}}' after property {key.text!r}")
        self.expect("}")
        return properties

    def parse_list(self):
        opening = self.expect("[")
        items = []
        while self.peek().text != "]":
            if self.peek().kind == "eof":
                self.fail(self.peek(), f"'[' on line {opening.line} is never closed")
            items.append(self.resolve(self.parse_expression()))
            if self.peek().text == ",":
                self.take()
            elif self.peek().text != "]":
                self.fail(self.peek(), "expected ',' or ']' in list")
        self.expect("]")
        return items

    def parse_expression(self):
        value = self.parse_operand()
        while self.peek().text == "+":
            plus = self.take()
            value = self.add(plus, self.resolve(value), self.resolve(self.parse_operand()))
        return value

    def parse_operand(self):
        token = self.peek()
        if token.kind == "string":
            self.take()
            return json.loads(token.text)
        if token.kind == "raw_string":
            self.take()
            return token.text[1:-1]
        if token.kind == "int":
            self.take()
            return int(token.text)
        if token.text == "[":
            return self.parse_list()
        if token.text == "{":
            return self.parse_map()
        if token.kind == "ident":
            self.take()
            if token.text in ("true", "false"):
                return token.text == "true"
            return Variable(token.text, token.line)
        where = "end of file" if token.kind == "eof" else repr(token.text)
        self.fail(token, f"expected a value, found {where}")

    def resolve(self, value):
        if isinstance(value, Variable):
            if value.name not in self.variables:
                raise BlueprintError(self.path, value.line, f"undefined variable {value.name!r}")
            return self.variables[value.name]
        return value

    def add(self, token, left, right):
        if type(left) is not type(right) or isinstance(left, (bool, dict)):
            self.fail(token, f"cannot add {type(left).__name__} and {type(right).__name__}")
        return left + right


def parse(text, path="<string>"):
    """Returns the modules of a Blueprint file; raises BlueprintError on a syntax error."""
    return _Parser(text, path).parse_file()


def parse_file(path):
    with open(path, encoding="utf-8") as handle:
        return parse(handle.read(), path)


# ---------------------------------------------------------------------------------------------
# Checks

# Module types that have no name property.
NAMELESS_TYPES = {"package", "soong_namespace"}

# Properties holding paths relative to the Android.bp's folder, at any nesting level
# (arch: { arm64: { srcs: [...] } } included). ":module" references are not paths.
PATH_PROPERTIES = {
    "srcs", "exclude_srcs", "data", "export_include_dirs", "local_include_dirs",
    "export_system_include_dirs", "version_script", "local_include_dir", "test_config",
    "test_config_template", "unexported_symbols_list", "symbol_ordering_file",
}

# Folders of this repository that exist for Linux builds only.
HOST_ONLY_DIRS = ("platform",)

# Modules of a stock Android tree that the device build may depend on. Soong resolves every
# dependency of every module in every Android.bp it reads, so a dependency on anything else that
# this tree does not define breaks the build of the whole tree, not only of that module.
STOCK_MODULES = {
    "libbase", "libbinder_ndk", "libcutils", "libfuzzer", "libgmock", "libgtest",
    "libgtest_main", "libjsoncpp", "liblog", "libutils",
}

# Properties that name other modules, at any nesting level.
DEPENDENCY_PROPERTIES = {
    "defaults", "shared_libs", "static_libs", "whole_static_libs", "header_libs",
    "runtime_libs", "required", "export_header_lib_headers", "export_shared_lib_headers",
    "export_static_lib_headers", "data_libs", "data_bins",
}

# Build files that Soong does not read, for parts that need modules a stock tree lacks. Each names
# the Android.bp it becomes once a tree that provides those modules copies it into place (its
# paths are relative to that file's folder, which is its own), and the modules beyond the stock
# ones it may depend on.
OPTIONAL_BLUEPRINTS = {
    os.path.join("tools", "Android.tools.bp"): {"cli11_headers", "nlohmann_json_headers"},
}


def _has_glob(path):
    return any(ch in path for ch in "*?[")


def _walk_paths(properties, prefix=""):
    """Yields (property path, value) for every path-valued property in a module."""
    for key, value in properties.items():
        where = f"{prefix}{key}"
        if isinstance(value, dict):
            yield from _walk_paths(value, where + ".")
        elif key in PATH_PROPERTIES:
            for item in value if isinstance(value, list) else [value]:
                if isinstance(item, str) and not item.startswith(":"):
                    yield where, item


def check_module_paths(module, bp_path, repo_root):
    """Problems with the paths one module lists, as strings."""
    problems = []
    base = os.path.dirname(os.path.abspath(bp_path))
    root = os.path.abspath(repo_root)
    label = f"{os.path.relpath(bp_path, repo_root)}:{module.line}: {module.type} {module.name!r}"
    excluded = set()
    for key, item in _walk_paths(module.properties):
        if key.endswith("exclude_srcs"):
            excluded.add(item)
    for key, item in _walk_paths(module.properties):
        full = os.path.normpath(os.path.join(base, item))
        relative = os.path.relpath(full, root)
        if relative == ".." or relative.startswith(".." + os.sep):
            problems.append(f"{label}: {key} {item!r} points outside the repository")
            continue
        if relative.split(os.sep)[0] in HOST_ONLY_DIRS:
            problems.append(f"{label}: {key} {item!r} is Linux-only code ({relative}); it must "
                            f"not be part of the device build")
            continue
        if _has_glob(item):
            matches = glob.glob(full, recursive=True)
            if not matches and item not in excluded:
                problems.append(f"{label}: {key} glob {item!r} matches no file")
        elif not os.path.exists(full):
            problems.append(f"{label}: {key} {item!r} does not exist")
    return problems


def _walk_dependencies(properties):
    """Yields every module name a module depends on."""
    for key, value in properties.items():
        if isinstance(value, dict):
            yield from _walk_dependencies(value)
        elif key in DEPENDENCY_PROPERTIES:
            for item in value if isinstance(value, list) else [value]:
                if isinstance(item, str):
                    yield item


def defined_names(modules):
    """Every module name the modules define, the libraries their aidl_interfaces generate
    included."""
    names = set(modules)
    for module, _ in modules.values():
        if module.type == "aidl_interface":
            names |= aidl_library_names(module)
    return names


def check_dependencies(modules, available, checked=None):
    """Problems with dependencies of the modules (all of them, or those named in checked) that
    neither `available` (module names) nor a stock tree provides."""
    problems = []
    for name, (module, bp_path) in sorted(modules.items()):
        if checked is not None and name not in checked:
            continue
        for dependency in _walk_dependencies(module.properties):
            if dependency not in available and dependency not in STOCK_MODULES:
                problems.append(f"{bp_path}:{module.line}: {module.name!r} depends on "
                                f"{dependency!r}, which neither this tree nor a stock Android "
                                f"tree defines")
    return problems


def check_blueprint_files(bp_paths, repo_root, modules=None):
    """Parses every file; returns (modules by name, problems). Modules already known (from
    other files) can be passed in `modules`; new ones are added to a copy."""
    problems = []
    modules = dict(modules or {})
    for bp_path in bp_paths:
        try:
            parsed = parse_file(bp_path)
        except BlueprintError as error:
            problems.append(str(error))
            continue
        for module in parsed:
            where = f"{os.path.relpath(bp_path, repo_root)}:{module.line}: {module.type}"
            if module.type in NAMELESS_TYPES:
                continue
            if not isinstance(module.name, str) or not module.name:
                problems.append(f"{where} has no name")
                continue
            if module.name in modules:
                problems.append(f"{where} {module.name!r} is defined twice")
                continue
            modules[module.name] = (module, bp_path)
            problems.extend(check_module_paths(module, bp_path, repo_root))
    problems.extend(check_aidl_references(modules))
    return modules, problems


def aidl_library_names(module):
    """The library names an aidl_interface module provides, e.g. foo-V1-ndk."""
    props = module.properties
    versions = [entry.get("version") for entry in props.get("versions_with_info", [])
                if isinstance(entry, dict)]
    versions += props.get("versions", [])
    backends = props.get("backend", {})
    enabled = [backend for backend in ("ndk", "cpp", "java", "rust")
               if backends.get(backend, {}).get("enabled", backend != "rust")]
    return {f"{module.name}-V{version}-{backend}" for version in versions
            for backend in enabled}


def check_aidl_references(modules):
    """A library that links an interface we define must name a version and backend it has."""
    problems = []
    provided = {}
    for module, _ in modules.values():
        if module.type == "aidl_interface":
            provided[module.name] = aidl_library_names(module)
    for module, bp_path in modules.values():
        for key in ("shared_libs", "static_libs"):
            for lib in module.properties.get(key, []):
                for interface, names in provided.items():
                    if lib.startswith(interface + "-") and lib not in names:
                        problems.append(f"{bp_path}:{module.line}: {module.name!r} links "
                                        f"{lib!r}, which {interface!r} does not provide "
                                        f"(it provides {sorted(names)})")
    return problems


def load_test_mapping(path):
    """TEST_MAPPING is JSON that may carry whole-line // comments."""
    with open(path, encoding="utf-8") as handle:
        lines = [line for line in handle if not line.lstrip().startswith("//")]
    return json.loads("".join(lines))


def check_test_mapping(path, modules):
    problems = []
    try:
        mapping = load_test_mapping(path)
    except (OSError, ValueError) as error:
        return [f"{path}: not valid JSON: {error}"]
    if not isinstance(mapping, dict) or not mapping:
        return [f"{path}: expected an object of test groups"]
    for group, entries in mapping.items():
        if group == "imports":
            continue
        if not isinstance(entries, list):
            problems.append(f"{path}: group {group!r} is not a list")
            continue
        for entry in entries:
            name = entry.get("name") if isinstance(entry, dict) else None
            if not isinstance(name, str):
                problems.append(f"{path}: group {group!r} has an entry without a name")
            elif name not in modules:
                problems.append(f"{path}: group {group!r} names {name!r}, which no Android.bp "
                                f"defines")
            elif not modules[name][0].type.endswith("_test"):
                problems.append(f"{path}: group {group!r} names {name!r}, which is a "
                                f"{modules[name][0].type}, not a test")
    return problems


def find_blueprint_files(repo_root):
    skip = {".git", "build", "out"}
    found = []
    for folder, subfolders, files in os.walk(repo_root):
        subfolders[:] = sorted(d for d in subfolders
                               if d not in skip and not d.startswith("build-"))
        if "Android.bp" in files:
            found.append(os.path.join(folder, "Android.bp"))
    return found


def check_repository(repo_root):
    """Every problem with the repository's Android.bp files and TEST_MAPPING files."""
    bp_files = find_blueprint_files(repo_root)
    if not bp_files:
        return [f"{repo_root}: no Android.bp found"]
    modules, problems = check_blueprint_files(bp_files, repo_root)
    problems.extend(check_dependencies(modules, defined_names(modules)))
    for relative, extra in sorted(OPTIONAL_BLUEPRINTS.items()):
        path = os.path.join(repo_root, relative)
        if not os.path.exists(path):
            continue
        with_optional, optional_problems = check_blueprint_files([path], repo_root, modules)
        problems.extend(p for p in optional_problems if p not in problems)
        added = set(with_optional) - set(modules)
        problems.extend(check_dependencies(with_optional, defined_names(with_optional) | extra,
                                           added))
    mappings = [os.path.join(os.path.dirname(bp), "TEST_MAPPING") for bp in bp_files]
    mappings = [m for m in mappings if os.path.exists(m)]
    if not mappings:
        problems.append(f"{repo_root}: no TEST_MAPPING next to any Android.bp")
    for mapping in mappings:
        problems.extend(check_test_mapping(mapping, modules))
    return problems
