#!/usr/bin/env python3
"""The layering check itself: each kind of breach in a small tree is found and named."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layering import check  # noqa: E402

LAYERS = 'core\naudio/streams\naudio/engine\napp\n.\n'


def tree(files):
    root = tempfile.mkdtemp(prefix='layering-')
    files = {'layers.txt': LAYERS, **files}
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    return root


class CheckLayering(unittest.TestCase):
    def test_cases(self):
        cases = [
            ('downward includes pass',
             {'app/form.cpp': '#include "audio/engine/engine.h"\n#include "core/ini.h"\n',
              'audio/engine/engine.h': '#include "audio/streams/stream.h"\n#include <QString>\n',
              'audio/streams/stream.h': '#include "core/ini.h"\n', 'core/ini.h': '',
              'main.cpp': '#include "app/form.h"\n#include "ui_window.h"\n', 'app/form.h': ''},
             []),
            ('a room reaching up',
             {'core/ini.h': '#pragma once\n\n#include "app/form.h"\n', 'app/form.h': ''},
             ['core/ini.h:3: includes "app/form.h": core may not include app, '
              'which stands above it in src/layers.txt']),
            ('a sibling room of audio reaching up',
             {'audio/streams/s.cpp': '#include "audio/engine/e.h"\n', 'audio/engine/e.h': ''},
             ['audio/streams/s.cpp:1: includes "audio/engine/e.h": audio/streams may not include '
              'audio/engine, which stands above it in src/layers.txt']),
            ('an include of no room',
             {'app/a.cpp': '#include "nowhere/x.h"\n'},
             ['app/a.cpp:1: includes "nowhere/x.h", which is in no room']),
            ('a folder that is no room',
             {'stray/x.cpp': ''},
             ['stray/x.cpp: its folder is no room of src/layers.txt']),
            ('one name in two folders',
             {'core/pipeline.h': '', 'app/pipeline.cpp': ''},
             ['"pipeline" is a file name in 2 folders: app, core (give each its own name)']),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(check(tree(files)), expected)


if __name__ == '__main__':
    unittest.main()
