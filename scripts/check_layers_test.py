#!/usr/bin/env python3
"""The layer check against small trees: each case breaks a clean tree in one way and expects the check
to name the fault (or to stay quiet where the rules allow the edge)."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers")

MAP = """# Tree

```layers
[base]
core:
[client]
app: core
[features] sideways: chat; routes: app
alpha: app chat
beta: app
chat: app
[shell]
shell: alpha beta
```
"""

CLEAN = {
    "ARCHITECTURE.md": MAP,
    "core/core.h": "#pragma once\n#include <string>\n",
    "core/core.cpp": '#include "core/core.h"\n',
    "core/CMakeLists.txt": "tavi_library(NAME core_lib)\n",
    "app/app.h": '#pragma once\n#include "core/core.h"\n',
    "app/app.cpp": '#include "app/app.h"\n',
    "app/CMakeLists.txt": 'tavi_library(NAME app_lib EXCLUDE "(/app/shell/|main\\\\.cpp$)" DEPS core_lib)\n',
    "alpha/alpha_routes.h": "#pragma once\n#include <memory>\nclass Thing;\n",
    "alpha/alpha_screen.h": '#pragma once\n#include "app/app.h"\n#include "alpha/alpha_routes.h"\n',
    "alpha/alpha_screen.cpp": '#include "alpha/alpha_screen.h"\n#include "beta/beta_routes.h"\n#include "chat/chat_manager.h"\n',
    "alpha/CMakeLists.txt": "tavi_library(NAME alpha_lib DEPS app_lib chat_lib)\n",
    "beta/beta_routes.h": "#pragma once\n#include <string>\n",
    "beta/beta_screen.h": '#pragma once\n#include "app/app.h"\n',
    "beta/beta_screen.cpp": '#include "beta/beta_screen.h"\n#include "alpha/alpha_routes.h"\n',
    "beta/CMakeLists.txt": "# a comment: tavi_library(NAME ignored DEPS alpha_lib)\ntavi_library(NAME beta_lib DEPS app_lib)\n",
    "chat/chat_manager.h": '#pragma once\n#include "app/app.h"\n',
    "chat/chat_manager.cpp": '#include "chat/chat_manager.h"\n',
    "chat/CMakeLists.txt": "tavi_library(NAME chat_lib DEPS app_lib)\n",
    "shell/shell.cpp": '#include "alpha/alpha_screen.h"\n#include "beta/beta_screen.h"\n#include "generated.pb.h"\n',
    "shell/CMakeLists.txt": "tavi_library(NAME shell_lib DEPS alpha_lib beta_lib)\n",
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                handle.write(text)
        result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return result.returncode, result.stderr


def with_changes(changes):
    files = dict(CLEAN)
    files.update(changes)
    return files


class LayerCheckTest(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        code, output = run(CLEAN)
        self.assertEqual(code, 0, output)

    def test_each_fault_is_named_where_it_is(self):
        cases = [
            ("an upward include",
             {"core/core.cpp": '#include "core/core.h"\n#include "app/app.h"\n'},
             "core/core.cpp:2: core includes app/app.h of app"),
            ("a feature including another's screen header",
             {"alpha/alpha_screen.cpp": '#include "beta/beta_screen.h"\n'},
             "alpha/alpha_screen.cpp:1: alpha includes beta/beta_screen.h of beta"),
            ("an upward include in a header a library reaches",
             {"app/app.h": '#pragma once\n#include "shell/shell.h"\n', "shell/shell.h": "#pragma once\n"},
             "app/app.h:2: app includes shell/shell.h of shell"),
            ("a sideways include written relative to the file",
             {"alpha/alpha_screen.cpp": '#include "../beta/beta_screen.h"\n'},
             'alpha/alpha_screen.cpp:1: alpha includes beta/beta_screen.h (written "../beta/beta_screen.h") of beta'),
            ("an upward include written relative to the file, through a subfolder",
             {"ARCHITECTURE.md": MAP.replace("beta: app\n", "beta: app\ncore/util: part of core\n"),
              "core/util/util.cpp": '#include "./../../app/app.h"\n'},
             "core/util/util.cpp:1: core includes app/app.h"),
            ("an upward include in a header of the same folder named without its path",
             {"app/app.cpp": '#include "app.h"\n#include "app_extra.h"\n',
              "app/app_extra.h": '#pragma once\n#include "shell/shell.h"\n', "shell/shell.h": "#pragma once\n"},
             "app/app_extra.h:2: app includes shell/shell.h of shell"),
            ("a sideways include in angle brackets, which the root's include directory resolves",
             {"alpha/alpha_screen.cpp": '#include <beta/beta_screen.h>\n'},
             "alpha/alpha_screen.cpp:1: alpha includes beta/beta_screen.h of beta"),
            ("an upward include inside an .inc fragment a source pulls in",
             {"core/core.cpp": '#include "core/core.h"\n#include "kernels.inc"\n',
              "core/kernels.inc": '// a fragment\n#include "app/app.h"\n'},
             "core/kernels.inc:2: core includes app/app.h of app"),
            ("an upward include inside a fragment of another name",
             {"core/core.cpp": '#include "core/core.h"\n#include "tables.def"\n',
              "core/tables.def": '// a fragment\n#include "app/app.h"\n'},
             "core/tables.def:2: core includes app/app.h of app"),
            ("an upward include inside a test's support header that a library includes",
             {"core/core.cpp": '#include "core/core.h"\n#include "core/store_testing.h"\n',
              "core/store_testing.h": '#pragma once\n#include "app/app.h"\n'},
             "core/store_testing.h:2: core includes app/app.h of app"),
            ("a program outside every harness layer reaching test support it may not use",
             {"ARCHITECTURE.md": MAP.replace("shell: alpha beta\n", "shell: alpha beta\n[outside]\ntools: shell\n"),
              "tools/run_bench.cpp": '#include "core/core_test_support.h"\n',
              "core/core_test_support.h": '#include "alpha/alpha_screen.h"\n'},
             "core/core_test_support.h:1: core includes alpha/alpha_screen.h of alpha"),
            ("a routes header that needs a project header in angle brackets",
             {"beta/beta_routes.h": '#pragma once\n#include <app/app.h>\n'},
             "beta/beta_routes.h:2: a routes header includes <app/app.h>"),
            ("a routes header included relative to the file from below the opening layer",
             {"core/core.cpp": '#include "../beta/beta_routes.h"\n'},
             "core includes the routes header beta/beta_routes.h"),
            ("a routes header below the layer that opens routes",
             {"core/core.cpp": '#include "beta/beta_routes.h"\n'},
             "core includes the routes header beta/beta_routes.h, which only what builds on app may"),
            ("a routes header that needs a project header",
             {"beta/beta_routes.h": '#pragma once\n#include "app/app.h"\n'},
             'beta/beta_routes.h:2: a routes header includes "app/app.h"'),
            ("a sideways link",
             {"beta/CMakeLists.txt": "tavi_library(NAME beta_lib DEPS app_lib\n             alpha_lib)\n"},
             "beta/CMakeLists.txt: beta_lib (beta) links alpha_lib (alpha)"),
            ("an upward link behind a quoted pattern with parentheses",
             {"app/CMakeLists.txt": 'tavi_library(NAME app_lib EXCLUDE "(/x/)" DEPS core_lib chat_lib)\n'},
             "app/CMakeLists.txt: app_lib (app) links chat_lib (chat)"),
            ("an upward link added to a library afterwards",
             {"core/CMakeLists.txt": "tavi_library(NAME core_lib)\ntarget_link_libraries(core_lib PUBLIC app_lib)\n"},
             "core_lib (core) links app_lib (app)"),
            ("a source in no folder of the map",
             {"gamma/gamma.cpp": "int gamma;\n"},
             "gamma/gamma.cpp: in no folder of the map"),
            ("a map line that uses a higher layer",
             {"ARCHITECTURE.md": MAP.replace("core:\n", "core: shell\n")},
             "core (base) uses shell of the higher layer shell"),
            ("a map line that uses a feature sideways other than the allowed one",
             {"ARCHITECTURE.md": MAP.replace("beta: app\n", "beta: app alpha\n")},
             "beta uses alpha sideways; in [features] only chat may be"),
            ("a map with a cycle inside a layer",
             {"ARCHITECTURE.md": MAP.replace("core:\n", "core: util\nutil: core\n")},
             "core is in a cycle of uses"),
            ("a map line naming a folder the map lacks",
             {"ARCHITECTURE.md": MAP.replace("beta: app\n", "beta: app apps\n")},
             "beta uses apps, which is not in the map"),
            ("a subfolder of library sources covered only by its parent's line",
             {"alpha/news/news.cpp": '#include "app/app.h"\n'},
             "alpha/news/news.cpp: its folder alpha/news has no line of its own in the map"),
            ("a header-only subfolder a library reaches, without a line",
             {"alpha/alpha_screen.cpp": '#include "alpha/alpha_screen.h"\n#include "alpha/parts/part.h"\n',
              "alpha/parts/part.h": "#pragma once\n"},
             "alpha/parts/part.h: its folder alpha/parts has no line of its own"),
            ("a header-only subfolder nothing includes yet, without a line",
             {"alpha/parts/part.h": "#pragma once\n"},
             "alpha/parts/part.h: its folder alpha/parts has no line of its own"),
            ("a part that includes what its parent may not",
             {"ARCHITECTURE.md": MAP.replace("beta: app\n", "beta: app\nalpha/news: part of alpha\n"),
              "alpha/news/news.cpp": '#include "beta/beta_screen.h"\n'},
             "alpha/news/news.cpp:1: alpha includes beta/beta_screen.h of beta"),
            ("a part of a folder it does not lie in",
             {"ARCHITECTURE.md": MAP.replace("beta: app\n", "beta: app\nalpha/news: part of beta\n"),
              "alpha/news/news.cpp": '#include "app/app.h"\n'},
             "alpha/news is part of beta, which is not a folder of the map it lies in"),
            ("a sideways use in a layer that allows none",
             {"ARCHITECTURE.md": MAP.replace("sideways: chat;", "sideways:;")},
             "alpha uses chat sideways; in [features] only none may be"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                code, output = run(with_changes(changes))
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)

    def test_what_the_rules_allow(self):
        cases = [
            ("tests and their support reach anything",
             {"core/core_test.cpp": '#include "shell/shell.cpp"\n',
              "core/core_test_support.h": '#include "alpha/alpha_screen.h"\n',
              "core/store_testing.h": '#include "beta/beta_screen.h"\n',
              "core/testing/child.cpp": '#include "alpha/alpha_screen.h"\n'}),
            ("a benchmark of a harness layer may use the support headers of tests",
             {"ARCHITECTURE.md": MAP.replace("shell: alpha beta\n", "shell: alpha beta\n[outside] harness\ntools: shell\n"),
              "tools/run_bench.cpp": '#include "core/core_test_support.h"\n',
              "core/core_test_support.h": '#include "alpha/alpha_screen.h"\n'}),
            ("a header only tests include is test support",
             {"core/scripted_server.h": '#include "alpha/alpha_screen.h"\n',
              "core/server_test.cpp": '#include "core/scripted_server.h"\n'}),
            ("a file entry of the map outranks its folder",
             {"ARCHITECTURE.md": MAP.replace("shell: alpha beta\n", "shell: alpha beta\napp/main.cpp: shell\n"),
              "app/main.cpp": '#include "shell/shell.h"\n', "shell/shell.h": "#pragma once\n"}),
            ("a part is checked as its parent, and a folder of tests only needs no line",
             {"ARCHITECTURE.md": MAP.replace("beta: app\n", "beta: app\nalpha/news: part of alpha\n"),
              "alpha/news/news.cpp": '#include "chat/chat_manager.h"\n#include "beta/beta_routes.h"\n',
              "beta/more/more_test.cpp": '#include "alpha/alpha_screen.h"\n'}),
            ("includes relative to the file that the map allows, and test support reached that way",
             {"alpha/alpha_screen.cpp": '#include "alpha_screen.h"\n#include "../app/app.h"\n',
              "alpha/alpha_test.cpp": '#include "parts/scripted.h"\n',
              "alpha/parts/scripted.h": '#include "../../beta/beta_screen.h"\n'}),
            ("angle-bracket includes of what the map allows, and of headers outside the tree",
             {"alpha/alpha_screen.cpp": '#include <app/app.h>\n#include <vector>\n#include <nlohmann/json.hpp>\n'}),
            ("a feature links the one service others may use",
             {"beta/CMakeLists.txt": "tavi_library(NAME beta_lib DEPS app_lib chat_lib)\n",
              "ARCHITECTURE.md": MAP.replace("beta: app\n", "beta: app chat\n")}),
        ]
        for name, changes in cases:
            with self.subTest(name):
                code, output = run(with_changes(changes))
                self.assertEqual(code, 0, output)

    def test_a_layer_without_test_headers_includes_none_of_any_name(self):
        servers_map = MAP.replace("shell: alpha beta\n",
                                  "shell: alpha beta\n[servers] no-test-headers\nservers: core\n")
        allowed_includes = '#pragma once\n#include "core/core.h"\n'
        # Every name the tree gives a test's support header; each includes only what the servers may.
        for header in ("core/store_testing.h", "core/core_test_support.h", "core/list_test_helpers.h",
                       "core/ui_test_fixture.h", "core/test_bars.h", "core/testing/clock.h",
                       "core/testdata/golden.h", "servers/server_testing.h"):
            with self.subTest(header):
                code, output = run(with_changes({
                    "ARCHITECTURE.md": servers_map,
                    "servers/server.cpp": f'#include "{header}"\n',
                    header: allowed_includes}))
                self.assertEqual(code, 1, output)
                self.assertIn(f"servers/server.cpp:1: servers includes {header}, a support header of tests", output)
        with self.subTest("through a header of the server's own"):
            code, output = run(with_changes({
                "ARCHITECTURE.md": servers_map,
                "servers/server.cpp": '#include "servers/server.h"\n',
                "servers/server.h": '#pragma once\n#include "servers/server_testing.h"\n',
                "servers/server_testing.h": allowed_includes}))
            self.assertEqual(code, 1, output)
            self.assertIn("servers/server.h:2: servers includes servers/server_testing.h, a support header", output)
        with self.subTest("the servers' tests use their support, and a client library may compile one in"):
            code, output = run(with_changes({
                "ARCHITECTURE.md": servers_map,
                "servers/server.cpp": '#include "core/core.h"\n',
                "servers/server_test.cpp": '#include "servers/server_testing.h"\n',
                "servers/server_testing.h": '#pragma once\n#include "core/store_testing.h"\n',
                "core/core.cpp": '#include "core/core.h"\n#include "core/store_testing.h"\n',
                "core/store_testing.h": allowed_includes}))
            self.assertEqual(code, 0, output)

    def test_a_tree_without_a_map_is_an_error_of_its_own(self):
        files = dict(CLEAN)
        files["ARCHITECTURE.md"] = "# No map here\n"
        code, output = run(files)
        self.assertEqual(code, 2, output)
        self.assertIn("no ```layers block", output)


if __name__ == "__main__":
    unittest.main()
