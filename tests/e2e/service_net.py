#!/usr/bin/python3
# Crafted frames for the service program's own TCP/IP stack, sent from the hub of a test LAN
# (the bridge br0) by scapy: service_net.py <mode> <address> <mac>. Each mode prints what it
# saw and ends with 0 when the stack behaved, else 1 and the reason. Frames come from an
# address the kernel does not own (FAKE), so that the kernel at the bridge never answers the
# stack's replies itself. "Nothing came" is checked against a marker: a ping sent after the
# frames under test, whose reply ends the capture (the stack takes frames in order).
import os
import random
import sys
import time

from scapy.all import (ARP, ICMP, IP, TCP, UDP, AsyncSniffer, Ether, IPOption_NOP, Raw,
                       conf, fuzz, get_if_hwaddr, sendp)

conf.verb = 0
IFACE = "br0"
FAKE = "10.77.0.200"
MODE, ADDRESS, MAC = sys.argv[1], sys.argv[2], sys.argv[3].lower()
OWN_MAC = get_if_hwaddr(IFACE)


def fail(why):
    print("FAIL", why)
    sys.exit(1)


def to_stack(payload, dst=None):
    return Ether(src=OWN_MAC, dst=MAC) / IP(src=FAKE, dst=dst or ADDRESS) / payload


def from_stack(p):
    return Ether in p and p[Ether].src.lower() == MAC and p[Ether].dst.lower() == OWN_MAC


def capture(frames, marker_id, timeout=20):
    """Sends `frames`, then a ping marker; every frame of the stack up to the marker's reply."""
    done = {"seen": False}

    def is_marker(p):
        return IP in p and ICMP in p and p[ICMP].type == 0 and p[ICMP].id == marker_id

    def stop(p):
        if from_stack(p) and is_marker(p):
            done["seen"] = True
            return True
        return False

    sniffer = AsyncSniffer(iface=IFACE, lfilter=from_stack, stop_filter=stop, timeout=timeout)
    sniffer.start()
    time.sleep(0.3)
    for f in frames:
        sendp(f, iface=IFACE)
    sendp(to_stack(ICMP(id=marker_id, seq=1) / Raw(b"marker")), iface=IFACE)
    sniffer.join()
    if not done["seen"]:
        fail("the marker ping got no reply")
    return [p for p in sniffer.results if not is_marker(p)]


def echo56():
    data = bytes(range(56))
    got = capture([to_stack(ICMP(id=0x4242, seq=9) / Raw(data))], 0x1111)
    replies = [p for p in got if ICMP in p and p[ICMP].type == 0]
    if len(replies) != 1:
        fail("replies: %d" % len(replies))
    r = replies[0][ICMP]
    if r.id != 0x4242 or r.seq != 9 or bytes(r.payload) != data[:32]:
        fail("reply id %x seq %d data %s" % (r.id, r.seq, bytes(r.payload).hex()))
    print("echo reply id 4242 seq 9 with the first 32 data bytes")


def syn():
    got = capture([to_stack(TCP(sport=40000, dport=81, flags="S", seq=7000)),
                   to_stack(TCP(sport=40001, dport=80, flags="S", seq=1000))], 0x2222)
    answers = [p for p in got if TCP in p]
    if any(p[TCP].dport == 40000 for p in answers):
        fail("the SYN to port 81 was answered")
    synack = [p for p in answers if p[TCP].dport == 40001]
    if len(synack) != 1:
        fail("SYN+ACKs to port 80's SYN: %d" % len(synack))
    t = synack[0][TCP]
    if t.flags != "SA" or t.ack != 1001 or bytes(t)[20:24] != b"\x02\x04\x04\x20":
        fail("flags %s ack %d options %s" % (t.flags, t.ack, bytes(t)[20:24].hex()))
    # The half-open connection is reset, so that no retry of it reaches the next checks.
    capture([to_stack(TCP(sport=40001, dport=80, flags="R", seq=1001))], 0x2223)
    print("SYN+ACK acknowledging 1001 with option 02 04 04 20; port 81 silent")


def retry():
    """An unanswered SYN+ACK: 5 in all, just over 2 s apart; then nc connects again."""
    def ours(p):
        return from_stack(p) and TCP in p and p[TCP].dport == 40002

    seen = []
    sniffer = AsyncSniffer(iface=IFACE, lfilter=ours, prn=seen.append, store=False)
    sniffer.start()
    time.sleep(0.3)
    sendp(to_stack(TCP(sport=40002, dport=80, flags="S", seq=5000)), iface=IFACE)
    deadline = time.time() + 60
    while len(seen) < 5 and time.time() < deadline:
        time.sleep(0.2)
    if len(seen) < 5:
        sniffer.stop()
        fail("SYN+ACKs: %d" % len(seen))
    status = os.system("nc -z -w 20 %s 80" % ADDRESS)
    sniffer.stop()
    times = [float(p.time) for p in seen]
    if len(times) != 5:
        fail("SYN+ACKs before nc connected: %d" % len(times))
    gaps = [b - a for a, b in zip(times, times[1:])]
    if any(g < 1.95 for g in gaps):
        fail("gaps %s" % gaps)
    if status != 0:
        fail("nc -z did not connect")
    print("5 SYN+ACKs, gaps over 2 s; nc -z connects again")


def udp():
    got = capture([to_stack(UDP(sport=5555, dport=2030, chksum=0x1234) / Raw(b"abc"))], 0x3333)
    replies = [p for p in got if UDP in p]
    if len(replies) != 1:
        fail("UDP replies: %d" % len(replies))
    u = replies[0][UDP]
    if u.sport != 2030 or u.dport != 5555 or bytes(u.payload) != b"\x15":
        fail("reply %d -> %d: %s" % (u.sport, u.dport, bytes(u.payload).hex()))
    print("one byte 15 from port 2030")


def drops():
    frames = [
        Ether(src=OWN_MAC, dst=MAC) /
        IP(src=FAKE, dst=ADDRESS, options=[IPOption_NOP()] * 4) / ICMP(id=1),
        Ether(src=OWN_MAC, dst=MAC) / IP(src=FAKE, dst=ADDRESS, flags="MF") / ICMP(id=2),
        Ether(src=OWN_MAC, dst=MAC) / IP(src=FAKE, dst=ADDRESS, frag=8) / ICMP(id=3),
        to_stack(TCP(sport=40003, dport=80, flags="S", seq=1) / Raw(b"y" * 1057)),
        to_stack(ICMP(id=4), dst="10.77.0.99"),
        to_stack(UDP(sport=5555, dport=2030, chksum=0x1234) / Raw(b"abc"), dst="10.77.0.99"),
    ]
    if bytes(frames[0])[14] != 0x46:
        fail("the options frame does not start with 46")
    got = capture(frames, 0x4444)
    if got:
        fail("answers: %s" % [p.summary() for p in got])
    print("options, fragments, 1057 data bytes and another address: nothing")


def bad_input():
    random.seed(101)
    layers = [
        lambda: Ether(src=OWN_MAC, dst=MAC) / fuzz(ARP()),
        lambda: Ether(src=OWN_MAC, dst="ff:ff:ff:ff:ff:ff") / fuzz(ARP()),
        lambda: Ether(src=OWN_MAC, dst=MAC) / fuzz(IP(dst=ADDRESS)),
        lambda: to_stack(fuzz(ICMP())),
        lambda: to_stack(fuzz(UDP(dport=2030))),
        lambda: to_stack(fuzz(TCP(dport=80))),
        lambda: Ether(src=OWN_MAC, dst=MAC) / fuzz(IP(dst=ADDRESS) / UDP(dport=2031)),
        lambda: Ether(src=OWN_MAC, dst=MAC) / fuzz(IP(dst=ADDRESS) / TCP(dport=80)),
    ]
    frames = []
    for _ in range(int(os.environ.get("FUZZ_FRAMES", "1500"))):
        raw = bytearray(bytes(random.choice(layers)()))
        cut = random.random()
        if cut < 0.2:
            raw = raw[:random.randint(1, len(raw))]  # truncated headers
        elif cut < 0.4 and len(raw) > 18:
            raw[16:18] = random.randint(0, 0xFFFF).to_bytes(2, "big")  # IP length past the frame
        frames.append(Raw(bytes(raw)))
    sendp(frames, iface=IFACE)
    capture([], 0x5555, timeout=60)
    print("%d fuzzed frames; ping answers" % len(frames))


def udp_fuzz():
    """Random remote records by UDP (every class and letter, short, long, counts up to 65535,
    names without an end): each is answered by one datagram, EOT for a record without "MD",
    else "MX0" and ACK, NAK or EOT. The clock, the address, the board link and keys are left
    alone."""
    import socket
    random.seed(102)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(10)
    count = int(os.environ.get("FUZZ_RECORDS", "300"))
    for i in range(count):
        body = bytes(random.getrandbits(8) for _ in range(random.choice([0, 1, 2, 5, 9, 13, 40, 1000])))
        if random.random() < 0.1:
            record = b"MD"[:random.randint(0, 2)] + body[:3]
        else:
            cls = random.choice(b"DEXYZQ")
            cmd = random.randint(0x40, 0x5B)
            if (cls, cmd) in ((ord("Y"), ord("T")), (ord("Y"), ord("N")), (ord("Z"), ord("K"))):
                cmd = ord("M")
            record = b"MD" + bytes([cls, cmd]) + body
        if not record:
            record = b"?"
        s.sendto(record, (ADDRESS, 2030))
        try:
            answer, _ = s.recvfrom(2048)
        except socket.timeout:
            fail("no answer to record %d: %s" % (i, record[:16].hex()))
        good = answer == b"\x04" if not record.startswith(b"MD") else \
            answer[:3] == b"MX0" and len(answer) >= 4 and answer[3] in (6, 0x15, 4)
        if not good:
            fail("record %d %s answered %s" % (i, record[:16].hex(), answer[:16].hex()))
    s.sendto(b"MDXX", (ADDRESS, 2030))
    answer, _ = s.recvfrom(2048)
    if answer != b"MX0\x06`":
        fail("MDXX afterwards: %s" % answer.hex())
    print("%d random records answered" % count)


def data_length(p):
    """The TCP data bytes of a frame (without the Ethernet padding)."""
    return p[IP].len - p[IP].ihl * 4 - p[TCP].dataofs * 4


def udp_record():
    """A remote command as one datagram: "MDXX" is answered "MX0", ACK and the model letter.
    The record is served from the program's poll, after the stack has taken the frames that
    came with it, so the reply is awaited itself; a marker afterwards shows there was no
    second one."""
    def reply(p):
        return from_stack(p) and UDP in p and p[UDP].dport == 5556

    sniffer = AsyncSniffer(iface=IFACE, lfilter=reply, count=1, timeout=20)
    sniffer.start()
    time.sleep(0.3)
    sendp(to_stack(UDP(sport=5556, dport=2030) / Raw(b"MDXX")), iface=IFACE)
    sniffer.join()
    got = list(sniffer.results)
    got += [p for p in capture([], 0x6666) if reply(p)]
    if len(got) != 1:
        fail("UDP replies: %d" % len(got))
    u = got[0][UDP]
    if u.sport != 2030 or bytes(u.payload) != b"MX0\x06`":
        fail("reply %d -> %d: %s" % (u.sport, u.dport, bytes(u.payload).hex()))
    print("MX0 06 60 from port 2030")


def udp_burst():
    """A good record and a datagram with a bad checksum in one burst, 100 times: every good
    record is answered "MX0", ACK and the model letter, every bad datagram by 0x15, each at
    its own sender."""
    def ours(p):
        return from_stack(p) and UDP in p and 20000 <= p[UDP].dport < 22000

    seen = {}

    def note(p):
        seen.setdefault(p[UDP].dport, []).append(bytes(p[UDP].payload))

    sniffer = AsyncSniffer(iface=IFACE, lfilter=ours, prn=note, store=False)
    sniffer.start()
    time.sleep(0.3)
    rounds = 100
    for i in range(rounds):
        good, bad = 20000 + i, 21000 + i
        sendp([to_stack(UDP(sport=good, dport=2030) / Raw(b"MDXX")),
               to_stack(UDP(sport=bad, dport=2030, chksum=0x1234) / Raw(b"abc"))], iface=IFACE)
        # Paced by the answers; whatever is late still counts until the marker below.
        deadline = time.time() + 2
        while (good not in seen or bad not in seen) and time.time() < deadline:
            time.sleep(0.01)
    capture([], 0x7777)
    sniffer.stop()
    lost = [i for i in range(rounds) if seen.get(20000 + i) != [b"MX0\x06`"]]
    wrong = [i for i in range(rounds) if seen.get(21000 + i) != [b"\x15"]]
    if lost or wrong:
        fail("good records unanswered %s, bad ones %s" % (lost, wrong))
    print("%d bursts: every good record answered, every bad one 15" % rounds)


def udp_address():
    """"MDYN" with the address given as the fourth argument: acknowledged (from the new
    address, so no marker to the old one can end the capture)."""
    new = bytes(int(x) for x in sys.argv[4].split("."))
    record = b"MDYN" + new + bytes([255, 255, 255, 0]) + bytes(4)

    def reply(p):
        return from_stack(p) and UDP in p and p[UDP].dport == 5557

    sniffer = AsyncSniffer(iface=IFACE, lfilter=reply, count=1, timeout=20)
    sniffer.start()
    time.sleep(0.3)
    sendp(to_stack(UDP(sport=5557, dport=2030) / Raw(record)), iface=IFACE)
    sniffer.join()
    got = sniffer.results
    if len(got) != 1 or bytes(got[0][UDP].payload) != b"MX0\x06":
        fail("replies: %s" % [bytes(p[UDP].payload).hex() for p in got])
    if got[0][IP].src != sys.argv[4]:
        fail("answered from %s" % got[0][IP].src)
    print("MDYN acknowledged from the new address")


def web():
    """The page fetched by a socket while the segments are watched: 1056 bytes, 443, FIN."""
    import socket

    def ours(p):
        return from_stack(p) and TCP in p and p[TCP].sport == 80

    seen = []
    sniffer = AsyncSniffer(iface=IFACE, lfilter=ours, prn=seen.append, store=False)
    sniffer.start()
    time.sleep(0.3)
    s = socket.create_connection((ADDRESS, 80), timeout=20)
    s.sendall(b"GET / HTTP/1.0\r\n\r\n")
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()
    time.sleep(1)
    sniffer.stop()
    sizes = [data_length(p) for p in seen if data_length(p) > 0]
    fins = [p for p in seen if "F" in str(p[TCP].flags)]
    if sizes != [1056, 443] or not fins:
        fail("segments %s, FIN %d" % (sizes, len(fins)))
    if len(data) != 1499:
        fail("%d bytes" % len(data))
    sys.stdout.write(data.decode("latin-1"))


def web_noack():
    """A peer that never acknowledges the page gets its first segment 4 more times."""
    def ours(p):
        return from_stack(p) and TCP in p and p[TCP].dport == 40010

    seen = []
    sniffer = AsyncSniffer(iface=IFACE, lfilter=ours, prn=seen.append, store=False)
    sniffer.start()
    time.sleep(0.3)
    sendp(to_stack(TCP(sport=40010, dport=80, flags="S", seq=9000)), iface=IFACE)
    deadline = time.time() + 20
    while not any(p[TCP].flags == "SA" for p in seen) and time.time() < deadline:
        time.sleep(0.05)
    synacks = [p for p in seen if p[TCP].flags == "SA"]
    if not synacks:
        sniffer.stop()
        fail("no SYN+ACK")
    isn = synacks[0][TCP].seq
    sendp(to_stack(TCP(sport=40010, dport=80, flags="PA", seq=9001, ack=isn + 1) /
                   Raw(b"GET / HTTP/1.0\r\n\r\n")), iface=IFACE)

    def data_sends():
        return [p for p in seen if data_length(p) == 1056]

    deadline = time.time() + 60
    while len(data_sends()) < 5 and time.time() < deadline:
        time.sleep(0.2)
    time.sleep(3)
    sniffer.stop()
    sends = data_sends()
    if len(sends) != 5 or any(p[TCP].seq != isn + 1 for p in sends):
        fail("first segment sent %d times" % len(sends))
    print("the first segment 5 times in all")


{"echo56": echo56, "syn": syn, "retry": retry, "udp": udp, "drops": drops,
 "bad_input": bad_input, "udp_record": udp_record, "udp_burst": udp_burst,
 "udp_address": udp_address, "web": web,
 "web_noack": web_noack, "udp_fuzz": udp_fuzz}[MODE]()
