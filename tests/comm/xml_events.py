# Prints the events of an XML document as the register's XML reader reports them, read
# by Python's expat: one line per event, "S name" start, "A name=value" attribute,
# "T text" text (adjacent texts joined), "E name" end; texts in Latin-1 with bytes
# outside printable ASCII (and the backslash) written as \xHH.
import sys
import xml.parsers.expat


def esc(text):
    out = []
    for b in text.encode("latin-1"):
        out.append(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02X" % b)
    return "".join(out)


events = []


def start(name, attrs):
    events.append(["S", esc(name)])
    for i in range(0, len(attrs), 2):
        events.append(["A", esc(attrs[i]) + "=" + esc(attrs[i + 1])])


def end(name):
    events.append(["E", esc(name)])


def text(data):
    if events and events[-1][0] == "T":
        events[-1][1] += esc(data)
    else:
        events.append(["T", esc(data)])


parser = xml.parsers.expat.ParserCreate()
parser.ordered_attributes = True
parser.StartElementHandler = start
parser.EndElementHandler = end
parser.CharacterDataHandler = text
with open(sys.argv[1], "rb") as f:
    parser.Parse(f.read(), True)
for kind, value in events:
    print(kind, value)
