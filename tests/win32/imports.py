#!/usr/bin/env python3
"""Every import of each Windows executable is one that the committed list allows, and the
list allows nothing newer than Windows 7 SP1.

Usage: imports.py LIST EXE...

The executables are read as PE files here, not through a disassembler's listing: the import
table and the delay-load table both, imports by name as "library!function" and by ordinal
as "library!#N", the library in lower case; a delay import is "delay library!function".
Each line of LIST is such a key, then the oldest Windows that has it, as the Win32
reference states it ("Windows 2000", "Windows XP", "Windows Vista", "Windows 7", ...).
"""
import struct
import sys

# Oldest first; everything up to Windows 7 SP1 is allowed.
VERSIONS = ["Windows 2000", "Windows XP", "Windows Vista", "Windows 7", "Windows 8",
            "Windows 8.1", "Windows 10", "Windows 11"]
NEWEST_ALLOWED = VERSIONS.index("Windows 7")


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:2] != b"MZ":
            raise ValueError("not an executable")
        pe = self.u32(0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        magic = self.u16(optional)
        if magic == 0x20B:
            self.wide, self.image_base = True, struct.unpack_from("<Q", self.data, optional + 24)[0]
            directories = optional + 112
        elif magic == 0x10B:
            self.wide, self.image_base = False, self.u32(optional + 28)
            directories = optional + 96
        else:
            raise ValueError("unknown optional header")
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i)
                            for i in range(self.u32(directories - 4))]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", self.data, table + 40 * i)
                         for i in range(sections)]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError("address 0x%x outside every section" % rva)

    def text(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def names(self, library, table):
        """The functions that a table of thunks names, by name or by ordinal."""
        size, flag = (8, 1 << 63) if self.wide else (4, 1 << 31)
        at = self.offset(table)
        while True:
            thunk = struct.unpack_from("<Q" if self.wide else "<I", self.data, at)[0]
            if thunk == 0:
                return
            if thunk & flag:
                yield "%s!#%d" % (library, thunk & 0xFFFF)
            else:
                yield "%s!%s" % (library, self.text((thunk & 0x7FFFFFFF) + 2))
            at += size

    def imports(self):
        rva, _ = self.directory(1)
        at = self.offset(rva) if rva else None
        while at is not None:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", self.data, at)
            if name == 0:
                break
            yield from self.names(self.text(name).lower(), lookup or first)
            at += 20

    def rva_of(self, offset):
        for virtual_size, address, raw_size, raw in self.sections:
            if raw <= offset < raw + raw_size:
                return address + offset - raw
        return None

    def delay_descriptor(self, at):
        """The library and name table of a delay-load descriptor at file offset `at`, or None
        when no such descriptor stands there."""
        attributes, name, handle, iat, lookup = struct.unpack_from("<IIIII", self.data, at)
        if attributes not in (0, 1) or 0 in (name, handle, iat, lookup):
            return None
        # Without the first attribute the fields are addresses, not offsets.
        base = 0 if attributes & 1 else self.image_base
        try:
            library = self.text(name - base)
            list(self.names(library, lookup - base))
            self.offset(handle - base)
            self.offset(iat - base)
        except (ValueError, UnicodeDecodeError, struct.error):
            return None
        if not library.lower().endswith(".dll"):
            return None
        return library.lower(), lookup - base

    def delay_imports(self):
        # The linker of mingw-w64 fills in no delay-load directory: its delay-load libraries'
        # descriptors are found where they stand, among the data of the image.
        found = set()
        rva, _ = self.directory(13)
        if rva:
            at = self.offset(rva)
            while struct.unpack_from("<I", self.data, at + 4)[0] != 0:
                found.add(at)
                at += 32
        for virtual_size, address, raw_size, raw in self.sections:
            for at in range(raw, raw + raw_size - 31, 4):
                if self.data[at + 1:at + 4] == b"\0\0\0" and self.data[at] in (0, 1):
                    found.add(at)
        for at in sorted(found):
            descriptor = self.delay_descriptor(at)
            if descriptor is None:
                continue
            library, lookup = descriptor
            for key in self.names(library, lookup):
                yield "delay " + key


def read_list(path):
    """The allowed keys, and a complaint for each line that is not allowed as it stands."""
    allowed, complaints = set(), []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            key = " ".join(words[:2]) if words[0] == "delay" else words[0]
            version = " ".join(words[2:] if words[0] == "delay" else words[1:])
            if version not in VERSIONS:
                complaints.append("%s:%d: %s names no Windows version of the list's (%s)"
                                  % (path, number, key, ", ".join(VERSIONS)))
            elif VERSIONS.index(version) > NEWEST_ALLOWED:
                complaints.append("%s:%d: %s needs %s, newer than Windows 7 SP1"
                                  % (path, number, key, version))
            else:
                allowed.add(key)
    return allowed, complaints


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    allowed, complaints = read_list(argv[1])
    status = 0
    for complaint in complaints:
        print(complaint)
        status = 1
    for exe in argv[2:]:
        name = exe.replace("\\", "/").rsplit("/", 1)[-1]
        try:
            pe = PeFile(exe)
            found = set(pe.imports()) | set(pe.delay_imports())
        except (OSError, ValueError, IndexError, struct.error) as error:
            print("%s: cannot read its imports: %s" % (name, error))
            status = 1
            continue
        if not found:
            print("%s: no imports read" % name)
            status = 1
            continue
        extra = sorted(found - allowed)
        if extra:
            print("%s imports what the list does not allow:" % name)
            for key in extra:
                kind = ("a delay import" if key.startswith("delay ")
                        else "by ordinal" if "!#" in key else "by name")
                print("  %s (%s)" % (key, kind))
            status = 1
        else:
            print("%s: %d imports, all allowed on Windows 7 SP1" % (name, len(found)))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
