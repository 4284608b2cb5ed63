#!/usr/bin/python3
"""Prints the printer code-page tables of app/core/jlib.cpp (or, with the argument
"display", the tables of the serial displays in app/core/exdisp.cpp), made with glibc iconv.

Each table maps the characters 128-255 (123-255 for Arabic) of a Windows code page to a
printer code page: the character itself when the printer's page holds it; for an Arabic
letter its isolated presentation form; otherwise the first character of iconv's
transliteration when that is printable ASCII other than a blank, or the blank of a blank
(transliterated in the C.UTF-8 locale), else "?".

Usage: tools/gen_codepages.py [display] > tables.txt   (then paste the tables into the
source file)
Needs only the standard library and glibc.
"""
import ctypes
import sys
import unicodedata

libc = ctypes.CDLL(None)
# Transliteration follows the locale: always that of C.UTF-8 (LC_CTYPE is 0 in glibc).
libc.setlocale.restype = ctypes.c_char_p
libc.setlocale.argtypes = [ctypes.c_int, ctypes.c_char_p]
if libc.setlocale(0, b"C.UTF-8") is None:
    raise SystemExit("the C.UTF-8 locale is missing")
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]
FAILED = ctypes.c_size_t(-1).value


def convert(source, target, data):
    """The bytes iconv makes of data, or None when it cannot convert all of it."""
    cd = libc.iconv_open(target.encode(), source.encode())
    if cd == ctypes.c_void_p(-1).value:
        raise SystemExit(f"iconv cannot convert {source} to {target}")
    inbuf = ctypes.create_string_buffer(data, len(data))
    outbuf = ctypes.create_string_buffer(16)
    inp, inleft = ctypes.c_char_p(ctypes.addressof(inbuf)), ctypes.c_size_t(len(data))
    outp, outleft = ctypes.c_char_p(ctypes.addressof(outbuf)), ctypes.c_size_t(16)
    result = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                        ctypes.byref(outleft))
    libc.iconv_close(cd)
    if result == FAILED or inleft.value:
        return None
    return outbuf.raw[:16 - outleft.value]


def isolated_form(code_point):
    for form in range(0xFE70, 0xFF00):
        if unicodedata.decomposition(chr(form)) == "<isolated> %04X" % code_point:
            return form
    return None


def entry(source, target, byte):
    direct = convert(source, target, bytes([byte]))
    if direct is not None and len(direct) == 1:
        return direct[0]
    if target == "IBM864":
        ucs = convert(source, "UCS-4BE", bytes([byte]))
        form = isolated_form(int.from_bytes(ucs, "big")) if ucs else None
        if form is not None:
            shaped = convert("UCS-4BE", target, form.to_bytes(4, "big"))
            if shaped is not None and len(shaped) == 1:
                return shaped[0]
    # A transliteration that spells the character out (" 1/2" for one half) has no likeness
    # of it; only a blank for a blank is taken as it stands.
    translit = convert(source, target + "//TRANSLIT", bytes([byte]))
    if translit and (33 <= translit[0] < 127 or translit == b" "):
        return translit[0]
    return ord("?")


PRINTER_TABLES = [
    ("CHAR_TABLE_852", "CP1250", "CP852", 128),
    ("Cyr1251to866", "CP1251", "CP866", 128),
    ("CHAR_TABLE_737", "CP1253", "CP737", 128),
    ("CHAR_TABLE_85X", "CP1252", "IBM858", 128),
    ("Arab1256to864", "CP1256", "IBM864", 123),
]

# The serial customer and operator displays: Windows-1250 to plain ASCII, Windows-1253 to
# the displays' Greek set (ISO 8859-7), Windows-1252 to their Western set (code page 437),
# and the characters 128-191 of Windows-1252 to Latin-9 (ISO 8859-15).
DISPLAY_TABLES = [
    ("CHAR_1250_TO_ASCII", "CP1250", "ASCII", 128, 256),
    ("CHAR_TABLE_1253_LCD", "CP1253", "ISO-8859-7", 128, 256),
    ("CHAR_TABLE_1252_LCD", "CP1252", "CP437", 128, 256),
    ("CHAR_1252_TO_LATIN_9", "CP1252", "ISO-8859-15", 128, 192),
]

if sys.argv[1:] == ["display"]:
    tables = DISPLAY_TABLES
else:
    tables = [(name, source, target, first, 256) for name, source, target, first in PRINTER_TABLES]

for name, source, target, first, last in tables:
    values = [entry(source, target, b) for b in range(first, last)]
    print("const u8 %s[%d] = {" % (name, len(values)))
    for i in range(0, len(values), 16):
        print("    " + ", ".join("0x%02X" % v for v in values[i:i + 16]) + ",")
    print("};\n")
