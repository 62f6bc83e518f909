#!/usr/bin/env python3
"""Tests of the Blueprint reader and the device build checks, on small trees made per test."""

import os
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blueprint  # noqa: E402


class ParseTest(unittest.TestCase):
    def test_values_of_every_kind(self):
        modules = blueprint.parse(textwrap.dedent("""\
            // a comment
            common_flags = ["-Wall"]
            common_flags += ["-Werror"]
            /* a block
               comment */
            cc_library_shared {
                name: "lib" + "foo",
                vendor: true,
                count: -3,
                cflags: common_flags + ["-Wextra",],
                target: { android: { srcs: ["a.cpp"] } },
            }
            """))
        self.assertEqual(len(modules), 1)
        props = modules[0].properties
        self.assertEqual(modules[0].type, "cc_library_shared")
        self.assertEqual(modules[0].line, 6)
        self.assertEqual(props["name"], "libfoo")
        self.assertIs(props["vendor"], True)
        self.assertEqual(props["count"], -3)
        self.assertEqual(props["cflags"], ["-Wall", "-Werror", "-Wextra"])
        self.assertEqual(props["target"], {"android": {"srcs": ["a.cpp"]}})

    def test_string_escapes(self):
        modules = blueprint.parse('m { name: "a\\"b", s: `raw\\n` }')
        self.assertEqual(modules[0].properties["name"], 'a"b')
        self.assertEqual(modules[0].properties["s"], "raw\\n")

    def test_syntax_errors_name_the_line(self):
        cases = [
            ("unclosed module", 'cc_binary {\n name: "x",\n', 3, "end of file"),
            ("unclosed list", 'cc_binary {\n srcs: ["a.cpp",\n}\n', 3, "expected a value"),
            ("missing comma", 'cc_binary {\n name: "x"\n srcs: []\n}\n', 3, "expected ','"),
            ("missing colon", 'cc_binary {\n name "x"\n}\n', 2, "expected ':'"),
            ("stray brace", '}\n', 1, "expected a module"),
            ("unterminated string", 'cc_binary { name: "x }\n', 1, "unexpected text"),
            ("undefined variable", 'cc_binary {\n cflags: flags,\n}\n', 2, "undefined variable"),
            ("duplicate property", 'm {\n name: "a",\n name: "b",\n}\n', 3, "given twice"),
            ("bad addition", 'm { name: "a" + ["b"] }', 1, "cannot add"),
            ("assign twice", 'x = 1\nx = 2\n', 2, "already assigned"),
        ]
        for label, text, line, message in cases:
            with self.subTest(label):
                with self.assertRaises(blueprint.BlueprintError) as raised:
                    blueprint.parse(text, "Android.bp")
                self.assertEqual(raised.exception.line, line, str(raised.exception))
                self.assertIn(message, str(raised.exception))


class TreeTest(unittest.TestCase):
    """Builds a throwaway repository and runs the whole-repository check on it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for path in ["src/a.cpp", "src/sub/b.cpp", "include/x.h", "src/lib.map.txt",
                     "platform/binder/src/p.cpp",
                     "aidl/vendor/acme/IThing.aidl"]:
            self.write(path, "")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write(textwrap.dedent(text))

    AIDL = """\
        aidl_interface {
            name: "vendor.acme",
            srcs: ["vendor/acme/*.aidl"],
            backend: { ndk: { enabled: true }, cpp: { enabled: false },
                       java: { enabled: false } },
            versions_with_info: [{ version: "1", imports: [] }],
        }
        """

    def good_tree(self):
        self.write("aidl/Android.bp", self.AIDL)
        self.write("Android.bp", """\
            package { default_visibility: ["//visibility:private"] }
            cc_library_shared {
                name: "libacme",
                srcs: ["src/**/*.cpp"],
                export_include_dirs: ["include"],
                version_script: "src/lib.map.txt",
                shared_libs: ["vendor.acme-V1-ndk", "liblog"],
            }
            cc_test {
                name: "acme_test",
                srcs: ["src/a.cpp"],
            }
            """)
        self.write("TEST_MAPPING", """\
            // comments are allowed on their own lines
            { "presubmit": [ { "name": "acme_test" } ] }
            """)

    def test_good_tree_has_no_problems(self):
        self.good_tree()
        self.assertEqual(blueprint.check_repository(self.root), [])

    def test_each_fault_is_reported(self):
        cases = [
            ("module without name", "Android.bp", 'cc_test { srcs: ["src/a.cpp"] }\n',
             "has no name"),
            ("missing source", "Android.bp",
             'cc_test { name: "acme_test", srcs: ["src/gone.cpp"] }\n',
             "'src/gone.cpp' does not exist"),
            ("glob matching nothing", "Android.bp",
             'cc_test { name: "acme_test", srcs: ["tools/**/*.cpp"] }\n', "matches no file"),
            ("missing nested path", "Android.bp",
             'cc_test { name: "acme_test", target: { android: { srcs: ["nope.cpp"] } } }\n',
             "target.android.srcs 'nope.cpp' does not exist"),
            ("missing include dir", "Android.bp",
             'cc_test { name: "acme_test", local_include_dirs: ["inc"] }\n',
             "'inc' does not exist"),
            ("platform code in device build", "Android.bp",
             'cc_test { name: "acme_test", srcs: ["platform/binder/src/p.cpp"] }\n',
             "Linux-only code"),
            ("path outside the repository", "Android.bp",
             'cc_test { name: "acme_test", srcs: ["../elsewhere.cpp"] }\n',
             "outside the repository"),
            ("duplicate module", "Android.bp",
             'cc_test { name: "acme_test" }\ncc_test { name: "acme_test" }\n',
             "defined twice"),
            ("interface version not provided", "Android.bp",
             'cc_test { name: "acme_test", shared_libs: ["vendor.acme-V2-ndk"] }\n',
             "does not provide"),
            ("interface backend not provided", "Android.bp",
             'cc_test { name: "acme_test", shared_libs: ["vendor.acme-V1-cpp"] }\n',
             "does not provide"),
            ("syntax error", "Android.bp", 'cc_test { name: "acme_test",\n', "Android.bp:2"),
            ("mapping not JSON", "TEST_MAPPING", '{ "presubmit": [ ] \n', "not valid JSON"),
            ("mapping names unknown module", "TEST_MAPPING",
             '{ "presubmit": [ { "name": "ghost_test" } ] }\n', "'ghost_test'"),
            ("mapping names a library", "TEST_MAPPING",
             '{ "presubmit": [ { "name": "libacme" } ] }\n', "not a test"),
            ("mapping entry without name", "TEST_MAPPING",
             '{ "presubmit": [ { "options": [] } ] }\n', "without a name"),
            ("dependency a stock tree lacks", "Android.bp",
             'cc_test { name: "acme_test", header_libs: ["cli11_headers"] }\n',
             "'acme_test' depends on 'cli11_headers', which neither"),
            ("nested dependency a stock tree lacks", "Android.bp",
             'cc_test { name: "acme_test", target: { android: { static_libs: ["libfoo"] } } }\n',
             "depends on 'libfoo'"),
            ("defaults nobody defines", "Android.bp",
             'cc_test { name: "acme_test", defaults: ["acme_defaults"] }\n',
             "depends on 'acme_defaults'"),
            ("default build relying on an optional file", "Android.bp",
             'cc_test { name: "acme_test", defaults: ["tool_defaults"] }\n',
             "depends on 'tool_defaults'"),
            ("optional file with an undeclared dependency", "tools/Android.tools.bp",
             'cc_binary { name: "acme-tool", header_libs: ["libelsewhere"] }\n',
             "'acme-tool' depends on 'libelsewhere'"),
            ("optional file with a missing source", "tools/Android.tools.bp",
             'cc_binary { name: "acme-tool", srcs: ["gone/*.cpp"] }\n', "matches no file"),
            ("optional file redefining a module", "tools/Android.tools.bp",
             'cc_binary { name: "libacme" }\n', "defined twice"),
        ]
        for label, path, text, expected in cases:
            with self.subTest(label):
                self.good_tree()
                self.write(path, text)
                problems = blueprint.check_repository(self.root)
                self.assertTrue(any(expected in p for p in problems),
                                f"{label}: {expected!r} not in {problems}")

    def test_optional_file_may_use_what_it_declares_and_the_default_build(self):
        self.good_tree()
        self.write("tools/main.cpp", "")
        self.write("tools/Android.tools.bp", """\
            cc_defaults { name: "tool_defaults", header_libs: ["cli11_headers"] }
            cc_binary {
                name: "acme-tool",
                defaults: ["tool_defaults"],
                srcs: ["*.cpp"],
                header_libs: ["nlohmann_json_headers"],
                shared_libs: ["libacme", "vendor.acme-V1-ndk", "liblog"],
            }
            """)
        self.assertEqual(blueprint.check_repository(self.root), [])

    def test_excluded_glob_and_module_references_are_not_paths(self):
        self.good_tree()
        self.write("Android.bp", """\
            filegroup { name: "srcs_group", srcs: ["src/*.cpp"] }
            cc_test {
                name: "acme_test",
                srcs: [":srcs_group", "src/**/*.cpp"],
                exclude_srcs: ["src/sub/*.cpp"],
            }
            """)
        self.assertEqual(blueprint.check_repository(self.root), [])

    def test_tree_without_mapping_is_reported(self):
        self.good_tree()
        os.remove(os.path.join(self.root, "TEST_MAPPING"))
        self.assertTrue(any("no TEST_MAPPING" in p for p in blueprint.check_repository(self.root)))

    def test_build_folders_are_not_searched(self):
        self.good_tree()
        self.write("build/plain/Android.bp", "broken {")
        self.write("build-x/Android.bp", "broken {")
        self.assertEqual(blueprint.check_repository(self.root), [])


if __name__ == "__main__":
    unittest.main()
