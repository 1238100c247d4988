#!/usr/bin/env python3
"""A host of the Orvane module in Python, through ctypes: stores a local file as a
content and reads it back, the content named by its id and described by a description
file that the module finds through its settings.

    store_file.py MODULE LOCAL STORE

MODULE is the module (liborvane.so, or Orvane.dll under a 32-bit Windows Python).
STORE is a fresh folder; the script lays out a store there:

    STORE/appdata/conf/vorn.ini          the settings file (cf, no throttle pauses)
    STORE/appdata/temp/                  where the module's error log goes
    STORE/descriptions/Kelmar/cf/{ID}    the content's description file
    STORE/pieces/                        the piece files the module writes

An interpreter's executable lives in a folder the host does not own (/usr/bin), so the
settings file cannot go beside it. ORVANE_APPDATA names the folder that stands in for
that "appdata"; the module reads it once, at its first open, so it is set before then.
"""

import ctypes
import os
import struct
import sys
import uuid

PIECE = 1 << 20
GENERIC_READ = 0x80000000
GENERIC_WRITE = 0x40000000
INVALID_HANDLE = 0xFFFFFFFF


class ContentId(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]

    def text(self):
        d4 = bytes(self.data4)
        return "{%08X-%04X-%04X-%s-%s}" % (self.data1, self.data2, self.data3, d4[:2].hex().upper(),
                                           d4[2:].hex().upper())


def load_module(path):
    module = ctypes.WinDLL(path) if os.name == "nt" else ctypes.CDLL(path)  # stdcall on Windows
    u32, handle, pid = ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ContentId)
    signatures = {
        "OV_OpenFile": (handle, [pid, u32]),
        "OV_CloseFile": (None, [handle]),
        "OV_GetFileLength": (ctypes.c_uint64, [handle]),
        "OV_ReadFile": (u32, [handle, ctypes.c_void_p, u32, ctypes.POINTER(u32)]),
        "OV_WriteFile": (u32, [handle, ctypes.c_void_p, u32, ctypes.POINTER(u32)]),
        "OV_FlushFileBuffers": (u32, [handle]),
        "OV_DeleteFile": (u32, [pid]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(module, name)
        function.restype = result
        function.argtypes = arguments
    return module


def escape(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")


def description(length, pieces_folder):
    """Header (32 bytes), one index record over the whole content with nothing present,
    then the plain XML text: the layout of a description file."""
    xml = '<c><d h="%s" n=".">' % escape(pieces_folder)
    for i, start in enumerate(range(0, length, PIECE)):
        xml += '<f n="piece%05u.bin" o="%x" s="%x"/>' % (i, start, min(PIECE, length - start))
    text = (xml + "</d></c>").encode("utf-8")
    header = struct.pack("<QQ8sIIH", length, 0, bytes(8), len(text), 0, 0)[:30] + struct.pack("<H", 1)
    record = struct.pack("<QII16s", 0, length, 0, bytes(16))
    return header + record + text


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: store_file.py MODULE LOCAL STORE\n")
        return 2
    module_path, local, store = os.path.abspath(argv[1]), argv[2], os.path.abspath(argv[3])
    with open(local, "rb") as f:
        data = f.read()
    if not data or len(data) >= 1 << 32:
        sys.stderr.write("%s: a content of 1 byte to 4 GiB is needed\n" % local)
        return 1

    appdata = os.path.join(store, "appdata")
    descriptions = os.path.join(store, "descriptions")
    pieces = os.path.join(store, "pieces")
    for folder in (os.path.join(appdata, "conf"), os.path.join(appdata, "temp"),
                   os.path.join(descriptions, "Kelmar", "cf"), pieces):
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(appdata, "conf", "vorn.ini"), "w") as f:
        f.write("[NET]\ncf=%s\nread_time=0\nwrite_time=0\n" % descriptions)
    os.environ["ORVANE_APPDATA"] = appdata  # before the module's first open

    content = ContentId()
    u = uuid.uuid4().bytes
    content.data1, content.data2, content.data3 = struct.unpack("<IHH", u[:8])
    content.data4[:] = list(u[8:])
    with open(os.path.join(descriptions, "Kelmar", "cf", content.text()), "wb") as f:
        f.write(description(len(data), pieces))

    ov = load_module(module_path)
    done = ctypes.c_uint32(0)
    handle = ov.OV_OpenFile(ctypes.byref(content), GENERIC_READ | GENERIC_WRITE)
    if handle == INVALID_HANDLE:
        log = os.path.join(appdata, "temp", "errlog.log")
        reason = open(log, encoding="utf-8").read().strip() if os.path.exists(log) else "no error log line"
        sys.stderr.write("OV_OpenFile of %s failed: %s\n" % (content.text(), reason))
        return 1
    if ov.OV_GetFileLength(handle) != len(data):
        sys.stderr.write("the module sees %u bytes, not %u\n" % (ov.OV_GetFileLength(handle), len(data)))
        return 1
    written = ov.OV_WriteFile(handle, data, len(data), ctypes.byref(done))
    flushed = ov.OV_FlushFileBuffers(handle)
    ov.OV_CloseFile(handle)
    if written != 0 or done.value != len(data) or flushed != 0:
        sys.stderr.write("write: result %u, %u of %u bytes, flush %u\n" % (written, done.value, len(data), flushed))
        return 1

    # A fresh open: reads see what was written out, and the close wrote everything.
    handle = ov.OV_OpenFile(ctypes.byref(content), GENERIC_READ)
    back = ctypes.create_string_buffer(len(data))
    read = ov.OV_ReadFile(handle, back, len(data), ctypes.byref(done))
    ov.OV_CloseFile(handle)
    ov.OV_DeleteFile(ctypes.byref(content))  # forget the cached description
    if read != 0 or done.value != len(data) or back.raw != data:
        sys.stderr.write("read back: result %u, %u of %u bytes, %s\n" %
                         (read, done.value, len(data), "same" if back.raw == data else "different"))
        return 1
    print("stored %u bytes as %s in %u pieces under %s and read them back unchanged (settings from "
          "ORVANE_APPDATA=%s)" % (len(data), content.text(), (len(data) + PIECE - 1) // PIECE, pieces, appdata))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
