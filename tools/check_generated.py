#!/usr/bin/env python3
"""Runs every tools/gen_*.py again in a scratch copy of the tree and fails when a committed generated source
differs from what its generator writes (after clang-format, which the committed files went through). The chat
filter's table has a check of its own (gen_filter_chat.py --check). Skipped (77) without clang-format 14."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_format  # noqa: E402

ROOT = check_format.ROOT
# Each generator and the sources it writes.
GENERATED = {
    'gen_font.py': 'src/Engine/Gr/Fnt/FntDefault.cpp',
    'gen_ui_msgs.py': 'src/Engine/Frame/UiMsg.h',
    'gen_selftest_table.py': 'src/Base/Os/Linux/OsSelfTestTable.cpp',
    'gen_cjk_class.py': 'src/Base/Services/CharClassCjk.cpp',
    'gen_game_msgs.py': ('src/Char/Cli/CharMsgTable.cpp', 'src/Char/Cli/CharMsgSend.h'),
}


def main():
    tool = check_format.find_tool()
    if not tool:
        print('clang-format %d is not installed' % check_format.VERSION)
        return check_format.SKIP
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copytree(os.path.join(ROOT, 'tools'), os.path.join(scratch, 'tools'))
        shutil.copy(os.path.join(ROOT, '.clang-format'), scratch)
        for generator, outputs in sorted(GENERATED.items()):
            outputs = (outputs,) if isinstance(outputs, str) else outputs
            for output in outputs:
                os.makedirs(os.path.dirname(os.path.join(scratch, output)), exist_ok=True)
            run = subprocess.run([sys.executable, os.path.join(scratch, 'tools', generator)], cwd=scratch,
                                 capture_output=True, text=True)
            if run.returncode:
                print('%s failed:\n%s' % (generator, run.stderr))
                failed += 1
                continue
            for output in outputs:
                written = os.path.join(scratch, output)
                if not os.path.exists(written):
                    print('%s did not write %s' % (generator, output))
                    failed += 1
                    continue
                subprocess.run([tool, '-i', '--style=file', written], check=True)
                with open(written, 'rb') as fresh, open(os.path.join(ROOT, output), 'rb') as committed:
                    if fresh.read() != committed.read():
                        print('%s: not what %s writes' % (output, generator))
                        failed += 1
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
