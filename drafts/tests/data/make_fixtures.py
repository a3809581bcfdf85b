"""Makes the hand-crafted bundles of the draft tests; run it here to remake them.

lying-size.kvd  the zip directory gives "history/3.md" a compressed size that
                runs far past the end of the file; the local header and the
                deflated data are right, so the member reads whole
encrypted.kvd   "lesson.md" and "meta.json" under a password ("secret"), as the
                zip program writes them
"""
import os
import struct
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2024, 3, 5, 6, 7, 8)


def member(z, name, text):
    info = zipfile.ZipInfo(name, date_time=STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o100644 << 16
    z.writestr(info, text)


def lying_size():
    path = os.path.join(HERE, 'lying-size.kvd')
    with zipfile.ZipFile(path, 'w') as z:
        member(z, 'lesson.md', '# Lying\n\nThe directory lies about a member.\n')
        member(z, 'meta.json', '{"modified": 5, "title": "Lying"}')
        member(z, 'history/3.md', 'an earlier text, ' * 40)
    data = bytearray(open(path, 'rb').read())
    at = data.index(b'PK\x01\x02')
    # Walk the central directory to the entry of history/3.md.
    while True:
        name_length, extra_length, comment_length = struct.unpack('<HHH', data[at + 28:at + 34])
        name = bytes(data[at + 46:at + 46 + name_length])
        if name == b'history/3.md':
            compressed, = struct.unpack('<I', data[at + 20:at + 24])
            data[at + 20:at + 24] = struct.pack('<I', compressed + 1000000)
            break
        at += 46 + name_length + extra_length + comment_length
    open(path, 'wb').write(bytes(data))


def encrypted():
    path = os.path.join(HERE, 'encrypted.kvd')
    with tempfile.TemporaryDirectory() as folder:
        open(os.path.join(folder, 'lesson.md'), 'w').write('# Locked\n')
        open(os.path.join(folder, 'meta.json'), 'w').write('{"title": "Locked"}')
        for name in ('lesson.md', 'meta.json'):
            os.utime(os.path.join(folder, name), (1709618828, 1709618828))
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(['zip', '-q', '-X', '-P', 'secret', path, 'lesson.md', 'meta.json'],
                       cwd=folder, check=True)


lying_size()
encrypted()
