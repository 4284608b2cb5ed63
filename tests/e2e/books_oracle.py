#!/usr/bin/python3
"""The books of a run of the register, checked from what its printer printed.

Usage: books_oracle.py PRINTER_TXT SETTINGS_JSON

PRINTER_TXT is the board simulator's printer transcript: the receipts of the run, then the X
reports of total sales, per clerk, departments, taxes, tenders, paid-outs and received on
account, discounts, corrections, currencies and special itemizers (each once), then the same
reports as Z. SETTINGS_JSON names what the run programmed: the taxes with their rates, the departments with their taxes, the PLUs with
their departments, the names of the discounts (and of those that only take the subtotal),
tenders, corrections, currencies, the paid-out / received-on-account keys, and the set menus
with their components' departments, prices and quantities (a menu line's amount is shared
over those departments), and the special itemizers whose lines at the total take an amount
off the sale (or add one) after its taxes: the receipt's total and the tenders hold it, the
departments and total sales do not, the itemizer's report shows it as its discount. The sales
actions print their discounts as the last lines of the sale, before its taxes, which are taken
on what the actions leave: total sales and the action's report hold each such line as a
discount; the departments hold it only for an action shared over its items ("shared"),
otherwise only the taxable amounts of the taxes of the action's department drop by it.

A drink poured at the liquor dispenser without a table ("drinks" in SETTINGS_JSON: the PLU,
its department and price, the portions, the pouring clerk) prints nothing: it is a cash sale
of its own of price x portions in the department, booked to total sales under its clerk, its
taxes taken on that amount (an added-on tax raises it), and the raised amount on the last
tender ("drink_tender"). It counts as a sale like a receipt (see drink_sales).

A copy of the last receipt ("** COPY RECEIPT" under its header) is no sale: it shows the
amounts of the receipt of its number again. Nor is the slip of a tender after the sale (the
change for the last ticket, under its number): tender lines alone, booking nothing.

A paid-out or received-on-account ticket holds its key's line alone: paid out negative,
received positive; the report of that section holds what those tickets show.

A sale parked with the hold key ends its ticket with "On Hold" and the sum of its lines, or
after a part payment what is still due; the ticket of its recall begins with "Recall" and
that amount and goes on with the same sale: the two tickets count as one sale, the second
with the lines, taxes, total and payments of the first.

With the clerk interrupt ("clerk_interrupt" in SETTINGS_JSON) the printer shows the journal
as the sales go, without the receipt's header and its line of "-" before the closing part,
and each receipt as a copy printed from the sale's records when the sale ends. A clerk's key
in another clerk's sale parks it with "On Hold" and brings back the new clerk's own with
"Recall" (on the journal only): several sales lie parked at once, each matched to its recall
by its clerk and amount. The journal is booked; each receipt printed at a sale's end must
show the departments, total and payments of its sale on the journal (parked and recalled
pieces together). The customer counts of total sales and of the clerks are compared too.

A sale put on a table (a handheld's order, or keyed at the register) prints a ticket with
the table's header that ends with the table's function and the amount put on it, the sale's
total (served onto a table that holds items, with what the table's itemizers and added-on
taxes take of the whole table beyond the sale's): it books its lines (items, voids) under its
clerk. The table's bill (an invoice with the bill function's line, its "bills") lists what the
table's services left on it, less what splits took off, and books the taxes, the total and
the payments; so does the receipt of a split (the split function's line, its "splits") for
the items it took off. The bill's included taxes print both before the total and after the
payments: counted once. Every table is billed by the end of the run.

Every receipt is checked on its own (its lines add up to its total, its taxes follow from
their rates, a percentage discount from its base, its payments cover the total, a foreign
amount converts at the currency's rate); then the reports are checked against the receipts and against each other: the
departments hold what total sales hold, and with the add-on taxes what the tenders took;
the taxable amounts, discounts, corrections, tenders and currencies are what the receipts
show; each clerk holds the sales of the receipts of that clerk; a Z prints what the X
printed. Amounts are Python decimals throughout. Prints one line per fault and exits 1 when
there is one, else prints "ok" and exits 0.
"""

import json
import re
import sys
from collections import defaultdict
from decimal import ROUND_HALF_UP, Decimal

STYLE = re.compile(r"^(<[0-9A-F]{2}>)+")
TICKET_END = re.compile(r"^#\d{6} ")
AMOUNT = re.compile(r"^(-?)[^\d\s,.-]*(-?)(\d{1,3}(?:\.\d{3})*|\d+),(\d+)$")
QUANTITY = re.compile(r"^-?\d+(?:\.\d+)?$")
PERCENT = re.compile(r"^-?\d+(?:\.\d+)?%$")
CENT = Decimal("0.01")
ZERO = Decimal("0.00")

faults = []


def fault(text):
    faults.append(text)


def amount_of(token):
    """The amount of a printed token ("12,50", "-1,21", "USD10,00", "1.234,56"), or None."""
    m = AMOUNT.match(token)
    if not m:
        return None
    value = Decimal(m.group(3).replace(".", "") + "." + m.group(4))
    return -value if (m.group(1) or m.group(2)) else value


def split_line(text, with_percent=False):
    """A printed line as (name, amount): the name without a leading quantity or percentage,
    the amount of its last word (None when it has none); with_percent adds the percentage
    (None when it has none)."""
    words = text.split()
    percent = None
    amount = amount_of(words[-1]) if words else None
    if amount is not None:
        words = words[:-1]
    if len(words) > 1 and QUANTITY.match(words[0]):
        words = words[1:]
    elif len(words) > 1 and PERCENT.match(words[0]):
        percent = Decimal(words[0][:-1])
        words = words[1:]
    if with_percent:
        return " ".join(words), amount, percent
    return " ".join(words), amount


def rounded(value):
    return value.quantize(CENT, rounding=ROUND_HALF_UP)


def journal_closing(name, s):
    """The first line of a sale's closing part on the journal, which prints no line of "-"
    in front of it: its total, taxes, itemizers, payments, a cancel, a park or a bill."""
    return name in ("Total", "On Hold", "Tendered", "Change") or name == s.cancel or \
        name.startswith("Taxable ") or name in s.taxes or name in s.itemizers or \
        name in s.tenders or name in s.currencies or name in s.bills or \
        re.match(r"^Bal \d+$", name) is not None


def journal_sale(lines, s):
    """A sale's ticket on the journal: it has a total, a park, a recall or a cancel."""
    return any(split_line(l)[0] in ("Total", "On Hold", "Recall", s.cancel) and
               split_line(l)[1] is not None for l in lines)


def has_header(lines):
    """A receipt begins with its header between two rules; the journal prints none."""
    return sum(1 for l in lines if re.match(r"^ -+$", l)) >= 2


def clerk_copies(copies, by_number, s):
    """With the clerk interrupt a sale's receipt is printed from its records once it ends:
    the whole sale, also when it was parked and recalled in between (its journal shows
    "On Hold" and "Recall"), with the same departments, total and payments. A table's
    tickets are left out: their lines lie on the table, not in the sale's records; but a
    table's bill lists the table's items and the bill's line as the journal shows them."""
    def bill_lines(ls):
        return sorted(l for l in ls if split_line(l)[1] is not None and
                      (split_line(l)[0] in s.bills or s.dept_of(split_line(l)[0])))

    for number, lines in copies:
        sale = by_number.get(number)
        if table_of(lines) is not None and sale is not None and \
                any(split_line(l)[0] in s.bills for l in sale.lines) and \
                bill_lines(lines) != bill_lines(sale.lines):
            fault(f"receipt {number}: the bill lists {bill_lines(lines)}, the journal's "
                  f"{bill_lines(sale.lines)}")
        if table_of(lines) is not None or any(split_line(l)[0] in s.poras for l in lines):
            continue
        if sale is None:
            if journal_sale(lines, s):
                fault(f"receipt {number}: printed, but no sale of its number on the journal")
            continue
        if sale.parked is not None:
            fault(f"receipt {number}: printed for a sale that is parked")
            continue
        before = len(faults)
        receipt = Receipt(number, lines, Settings({**s.data, "clerk_interrupt": False}))
        del faults[before:]  # its own faults are the journal's, found there
        for what in ("listed", "tenders"):
            if nonzero(getattr(receipt, what)) != nonzero(getattr(sale, what)):
                fault(f"receipt {number}: {what} {dict(nonzero(getattr(receipt, what)))}, "
                      f"the journal's {dict(nonzero(getattr(sale, what)))}")
        if receipt.total != sale.total:
            fault(f"receipt {number}: total {receipt.total}, the journal's {sale.total}")


def tickets_of(lines):
    """The tickets of the transcript: their lines, style bytes and trailing blanks dropped,
    each ending with its ticket line ("#" and the receipt number)."""
    tickets, current = [], []
    for raw in lines:
        text = STYLE.sub("", raw.rstrip("\n")).rstrip()
        if not text or text.startswith("<"):
            continue
        current.append(text)
        if TICKET_END.match(text):
            tickets.append(current)
            current = []
    return tickets


def clean_name(name):
    return " ".join(name.split())


class Settings:
    def __init__(self, data):
        self.data = data
        self.taxes = {clean_name(t["name"]): t for t in data["taxes"]}
        self.depts = {clean_name(d["name"]): d for d in data["departments"]}
        self.plus = {clean_name(p["name"]): p for p in data["plus"]}
        self.discounts = {clean_name(n) for n in data["discounts"]}
        self.subtotal_discounts = {clean_name(n) for n in data["subtotal_discounts"]}
        self.tenders = [clean_name(n) for n in data["tenders"]]
        self.currencies = {clean_name(c["name"]): c for c in data["currencies"]}
        self.corrections = [clean_name(n) for n in data["corrections"]]
        self.cancel = clean_name(data["cancel"])
        self.poras = [clean_name(n) for n in data["poras"]]
        self.menus = {clean_name(m["name"]): m for m in data.get("menus", [])}
        self.itemizers = {clean_name(n) for n in data.get("itemizers", [])}
        # The highest rate of a special itemizer's discount, as a fraction.
        self.itemizer_rate = max((Decimal(r) / Decimal(10000)
                                  for r in data.get("itemizer_rates", [])), default=ZERO)
        self.actions = {clean_name(a["name"]): a for a in data.get("actions", [])}
        # What reaches an action: its PLU, and a set menu with a component of its department.
        self.action_plus = {clean_name(a["plu"]) for a in self.actions.values() if a.get("plu")}
        self.action_depts = {clean_name(a["department"]) for a in self.actions.values()}
        self.bills = {clean_name(n) for n in data.get("bills", [])}
        self.splits = {clean_name(n) for n in data.get("splits", [])}
        self.moves = {clean_name(n) for n in data.get("moves", [])}
        if data.get("room_tender"):
            # The room tender: its receipts print the room ("Room#" and its number, no amount).
            self.tenders.append(clean_name(data["room_tender"]))
        # With the clerk interrupt the printer shows the journal as the sale goes, and the
        # receipt as a copy printed from the sale's records at its end (see clerk_copies).
        self.clerk_interrupt = bool(data.get("clerk_interrupt"))
        self.drinks = data.get("drinks", [])
        self.drink_tender = clean_name(data.get("drink_tender", ""))
        if self.drinks and self.drink_tender not in self.tenders:
            self.tenders.append(self.drink_tender)

    def dept_of(self, item):
        if item in self.depts:
            return item
        if item in self.plus:
            return clean_name(self.plus[item]["department"])
        return None

    def tax_rate(self, name):
        return Decimal(self.taxes[name]["rate"]) / Decimal(10000)


def menu_shares(menu, amount):
    """The departments' shares of a set menu's line: each component's price times its
    quantity in proportion to their sum (rounded half up), the last component the rest; with
    a sum of 0 the last takes the whole amount."""
    parts = [(clean_name(c["department"]),
              Decimal(c["price"].replace(",", ".")) * c["qty"]) for c in menu["components"]]
    whole = sum((base for _, base in parts), ZERO)
    shares, given = [], ZERO
    for dept, base in parts[:-1]:
        share = rounded(base * amount / whole) if whole != 0 else ZERO
        shares.append((dept, share))
        given += share
    shares.append((parts[-1][0], amount - given))
    return shares


class Receipt:
    """What a sale's receipt shows."""

    def __init__(self, number, lines, settings, carried=None, service=False):
        self.number = number
        self.service = service  # a sale served onto a table: its lines, not its payment
        self.clerk = clean_name(lines[-1].split(None, 2)[2]) if len(lines[-1].split()) > 2 else ""
        self.items = defaultdict(lambda: ZERO)  # by department: items, voids, refunds
        # The same lines as listed: a set menu's under its name ("menu Lunch"), not spread
        # over its departments (the shares of two menus merged on one line may round apart
        # from those of the two lines by a cent).
        self.listed = defaultdict(lambda: ZERO)
        self.discounts = defaultdict(lambda: ZERO)  # by discount name
        self.corrections = defaultdict(lambda: ZERO)
        self.taxable = defaultdict(lambda: ZERO)  # by tax, as the report keeps it
        self.add_on = ZERO
        self.tenders = defaultdict(lambda: ZERO)
        self.currencies = defaultdict(lambda: ZERO)
        self.itemizers = defaultdict(lambda: ZERO)  # special itemizers' lines at the total
        self.actions = defaultdict(lambda: ZERO)  # sales actions' lines, by action name
        self.total = None
        self.cancelled = False
        self.parked = None  # what a parked sale's "On Hold" shows
        self.carried = carried  # the parked sale this ticket recalls
        self.item_lines = []
        self.item_sum = ZERO
        self.promoted_bases = []
        self.action_lines = []  # the amounts of the lines that reach a sales action, in order
        self.lines = lines
        if carried is not None:
            # The parked ticket's lines, taxes, total and payments belong to this sale.
            for attr in ("items", "listed", "discounts", "corrections", "taxable", "tenders",
                         "currencies", "itemizers", "actions"):
                for key, value in getattr(carried, attr).items():
                    getattr(self, attr)[key] += value
            self.add_on = carried.add_on
            self.total = carried.total
            self.promoted_bases.extend(carried.promoted_bases)
            self.action_lines.extend(carried.action_lines)
        self.read(settings)

    def where(self):
        return "receipt " + self.number

    def read(self, s):
        # The header ends with its second rule; the items run to the line of "-".
        rules = [i for i, l in enumerate(self.lines) if re.match(r"^ -+$", l)]
        body = self.lines[rules[1] + 1 if len(rules) > 1 else 0 : -1]
        section = "items"
        correction = None
        item_sum = ZERO
        pending_tax = {}
        taxes_seen = set()  # a table's bill prints its included taxes twice
        table_bill = any(l.startswith("INVOICE#") for l in self.lines) and \
            any(split_line(l)[0] in s.bills for l in self.lines)
        foreign = None
        self.payment = None  # the amount tendered and the part of it booked, before its change
        item_lines = []  # the amounts of the item lines so far
        for text in body:
            if re.match(r"^-+$", text):
                section = "closing"
                continue
            if text.startswith("    E: "):
                # A handheld's line the register refused: the error and its number, no amount.
                continue
            name, amount, percent = split_line(text, with_percent=True)
            if amount is None:
                correction = name if name in s.corrections else None
                continue
            if section == "items" and s.clerk_interrupt and journal_closing(name, s):
                section = "closing"
            if section == "items" and name == "Recall":
                if self.carried is None:
                    fault(f"{self.where()}: a recall of no parked sale: {text!r}")
                elif self.carried.parked != amount:
                    fault(f"{self.where()}: recalled {amount}, parked {self.carried.parked}")
                else:
                    item_lines.extend(self.carried.item_lines)
                    item_sum += self.carried.item_sum
                continue
            if section == "items":
                # A bill lists what its table holds: a discounted item stored on the table
                # with equal ones is one line with them, so that its discount's base is not
                # shown there (it was on the ticket of the service that keyed it).
                if correction is None and percent is not None and not table_bill:
                    self.percentage(s, name, percent, amount, item_sum, item_lines)
                item_sum += amount
                if correction is not None:
                    self.corrections[correction] += amount
                    correction = None
                if name in s.action_plus or (name in s.menus and any(
                        clean_name(c["department"]) in s.action_depts
                        for c in s.menus[name]["components"])):
                    self.action_lines.append(amount)
                dept = s.dept_of(name)
                if dept is not None:
                    self.items[dept] += amount
                    self.listed[dept] += amount
                    item_lines.append(amount)
                elif name in s.menus:
                    for menu_dept, share in menu_shares(s.menus[name], amount):
                        self.items[menu_dept] += share
                    self.listed["menu " + name] += amount
                    item_lines.append(amount)
                elif name in s.discounts:
                    self.discounts[name] += amount
                elif name in s.actions:
                    self.actions[name] += amount
                else:
                    fault(f"{self.where()}: a line of nothing known: {text!r}")
                continue
            # The closing part: taxes, the total, the payments, a cancel, a park.
            if self.service:
                # A table's service: its taxes and total are the table's bill's to book.
                if name == "Total" and self.total is None:
                    self.total = amount
                elif re.match(r"^Bal \d+$", name):
                    self.booked = amount
                continue
            if name == "On Hold":
                # Before its total the sum of the lines, in tender what is still due.
                self.parked = amount
                if self.total is None and item_sum != amount:
                    fault(f"{self.where()}: parked {amount}, the lines' {item_sum}")
                paid = sum(self.tenders.values(), ZERO)
                if self.total is not None and self.total - paid != amount:
                    fault(f"{self.where()}: parked {amount}, the total {self.total} less "
                          f"the payments {paid}")
                continue
            if name == s.cancel:
                self.cancelled = True
                self.corrections[name] += amount
                if item_sum + amount != 0:
                    fault(f"{self.where()}: the cancel {amount} does not take back the "
                          f"lines' {item_sum}")
                continue
            if name.startswith("Taxable "):
                tax = name[len("Taxable "):]
                if tax not in s.taxes:
                    fault(f"{self.where()}: a tax of nothing known: {text!r}")
                    continue
                self.taxes_without_line(s, pending_tax)
                pending_tax[tax] = amount
                continue
            if name in s.taxes:
                if name not in pending_tax:
                    fault(f"{self.where()}: the tax {name} {amount} without its taxable amount")
                    continue
                taxable = pending_tax.pop(name)
                if table_bill and (name, taxable, amount) in taxes_seen:
                    continue
                taxes_seen.add((name, taxable, amount))
                self.tax_line(s, name, taxable, amount)
                continue
            if name in s.bills:
                # The bill's function with the amount the table comes to (a table whose
                # items were all voided bills nothing and prints no total).
                if self.total is None and item_sum == 0 and amount == 0:
                    self.total = amount
                if amount != self.total:
                    fault(f"{self.where()}: the bill {amount}, the total {self.total}")
                continue
            if name in s.itemizers:
                # What a special itemizer takes off (or adds) at the total, after the taxes.
                self.itemizers[name] += amount
                continue
            self.taxes_without_line(s, pending_tax)
            if name == "Total":
                self.total = amount
                promotions = sum(self.itemizers.values(), ZERO)
                if item_sum + self.add_on + promotions != amount:
                    fault(f"{self.where()}: lines {item_sum}, add-on taxes {self.add_on} and "
                          f"itemizers {promotions} do not add up to the total {amount}")
                continue
            if name == "Change":
                t, b = self.payment or (None, None)
                if b is None or t - amount != b:
                    fault(f"{self.where()}: tendered {t} less the change {amount} is not the "
                          f"tender's {b}")
                self.payment = None
                continue
            self.payment_done()
            if name in s.currencies:
                if s.currencies[name]["rate"] == 0:
                    fault(f"{self.where()}: {amount} taken in {name}, which has no rate")
                foreign = (name, amount)
                self.currencies[name] += amount
                continue
            if name == "Tendered" or name in s.tenders:
                # An amount in a currency is converted into what it pays: all that was
                # tendered, or the tender's part payment.
                # (or the amount due, when none was typed, converted into the currency).
                if foreign is not None:
                    rate = Decimal(s.currencies[foreign[0]]["rate"]) / Decimal(100000)
                    if rounded(foreign[1] * rate) != amount and rounded(amount / rate) != \
                            foreign[1]:
                        fault(f"{self.where()}: {foreign[1]} {foreign[0]} at {rate} are not "
                              f"{amount}")
                    foreign = None
            if name == "Tendered":
                self.payment = (amount, None)
                continue
            if name in s.tenders:
                self.tenders[name] += amount
                if self.payment is not None and self.payment[1] is None:
                    self.payment = (self.payment[0], amount)
                continue
            fault(f"{self.where()}: a line of nothing known: {text!r}")
        if self.service:
            self.item_lines = item_lines
            self.item_sum = item_sum
            return
        self.payment_done()
        self.taxes_without_line(s, pending_tax)
        if self.parked is None and not self.cancelled:
            # A parked sale's with its recall; a cancelled sale shows neither its actions
            # nor its taxes.
            self.promoted_percentages(s)
        self.item_lines = item_lines
        self.item_sum = item_sum
        if self.cancelled or self.parked is not None:
            return
        if self.total is None:
            fault(f"{self.where()}: neither a total nor a cancel")
            return
        paid = sum(self.tenders.values(), ZERO)
        if paid != self.total:
            fault(f"{self.where()}: the tenders {paid} are not the total {self.total}")

    def percentage(self, s, name, percent, amount, subtotal, item_lines):
        """A percentage discount or surcharge takes its rate of its base: the subtotal before
        it (the sale's lines, no add-on tax), or for a key that may also take the last item,
        that of an item line. With sales actions programmed the subtotal is what the actions
        leave, with its add-on taxes, which the receipt shows only at its end: such a base
        is checked then, to lie between the subtotal with the sale's actions (less what
        promoted_lowering allows) and with its add-on taxes."""
        bases = [subtotal] + ([] if name in s.subtotal_discounts else item_lines)
        if any(rounded(base * percent / 100) == amount for base in bases):
            return
        if s.actions and percent != 0:
            self.promoted_bases.append((name, percent, amount, subtotal,
                                        self.promoted_lowering(s, subtotal, item_lines),
                                        len(self.action_lines)))
            return
        fault(f"{self.where()}: {name} {percent}% is {amount}, of no base: the subtotal "
              f"is {subtotal}")

    def promoted_percentages(self, s):
        """The percentages of a subtotal under sales actions (see percentage). The add-on
        taxes printed are those after the discount; before it they were at most the
        subtotal at every add-on rate. The actions printed are those of the sale's end: a line
        that reached an action voided (or refunded) after the discount took back what the
        action held of it then, at most its amount."""
        actions = sum(self.actions.values(), ZERO)
        rates = sum((s.tax_rate(n) for n, t in s.taxes.items() if t["add_on"]), ZERO)
        for name, percent, amount, subtotal, lowering, at in self.promoted_bases:
            add_on = max(self.add_on, abs(subtotal) * rates, ZERO)
            taken_back = sum((a for a in self.action_lines[at:] if a < 0), ZERO)
            low = subtotal + min(actions, ZERO) + lowering + taken_back
            high = subtotal + add_on
            # The base the amount was taken of, give or take its rounding.
            base = amount * 100 / percent
            slack = abs(CENT * 100 / percent)
            if not low - slack <= base <= high + slack:
                fault(f"{self.where()}: {name} {percent}% is {amount}, of no base: the "
                      f"subtotal is {subtotal}, with the actions {actions} and the add-on "
                      f"taxes {self.add_on}")

    def promoted_lowering(self, s, subtotal, item_lines):
        """What else a subtotal under sales actions holds that lowers it below its lines and
        actions: the add-on taxes of what takes money off (refunds, voids, discounts: the
        subtotal less its positive item lines) at every add-on rate at most, and a special
        itemizer's discount, at most its rate of the positive item lines."""
        rates = sum((s.tax_rate(n) for n, t in s.taxes.items() if t["add_on"]), ZERO)
        positive = sum((a for a in item_lines if a > 0), ZERO)
        return min(subtotal - positive, ZERO) * rates - positive * s.itemizer_rate

    def payment_done(self):
        """A payment with an amount tendered and no change: the tender booked all of it."""
        if self.payment is not None:
            t, b = self.payment
            if b is not None and b != t:
                fault(f"{self.where()}: tendered {t}, the tender booked {b} without change")
            if b is not None:
                self.payment = None

    def taxes_without_line(self, s, pending):
        """Taxable amounts printed without a tax line: their tax is nothing."""
        for name, taxable in pending.items():
            self.tax_line(s, name, taxable, ZERO)
        pending.clear()

    def tax_line(self, s, name, taxable, tax):
        rate = s.tax_rate(name)
        if s.taxes[name]["add_on"]:
            expected = rounded(taxable * rate)
            self.add_on += tax
            self.taxable[name] += taxable
        else:
            # An included tax prints the net amount: the tax is the share of net + tax.
            expected = rounded((taxable + tax) * rate / (1 + rate))
            self.taxable[name] += taxable + tax
        if expected != tax:
            fault(f"{self.where()}: {name} of {taxable} at {rate * 100}% is {expected}, "
                  f"printed {tax}")


class Report:
    """A system report: its section and, per breakdown instance, its records' fields."""

    def __init__(self, lines):
        self.lines = lines
        self.section = ""
        self.breakdown = ""
        self.records = defaultdict(lambda: defaultdict(lambda: defaultdict(lambda: ZERO)))
        # The customer counters ("CCount") by instance and record.
        self.customers = defaultdict(lambda: defaultdict(int))
        instance = ""
        record = None
        rules = 0
        for i, text in enumerate(lines):
            if text.startswith("Period "):
                self.breakdown = text.split(":", 1)[1].strip()
                continue
            if re.match(r"^[=-]+$", text):
                rules += 1
                continue
            if self.section == "" and rules >= 2 and i > 0:
                self.section = text.strip()
                continue
            if text.startswith("X-Counter") or text.startswith("Z-Counter"):
                break
            if not text.startswith("    "):
                # A name: an instance of the breakdown between rules, else a record.
                if i + 1 < len(lines) and re.match(r"^-+$", lines[i + 1]) and \
                        re.match(r"^-+$", lines[i - 1]):
                    instance = clean_name(text)
                else:
                    record = clean_name(text)
                continue
            name, amount = split_line(text)
            if record is not None and amount is not None:
                self.records[instance][record][name] += amount
            counted = re.match(r"^CCount\s+(\d+)$", text.strip())
            if record is not None and counted:
                self.customers[instance][record] += int(counted.group(1))

    def fields(self, instance=""):
        return self.records[instance]

    def values(self):
        """The report's numbers (those not zero), for comparing an X with its Z."""
        return {(i, r, f): v for i, rs in self.records.items() for r, fs in rs.items()
                for f, v in fs.items() if v != 0}


def net(fields):
    return fields["Amount"] + fields["Discount"] + fields["Surcharge"]


def service_ticket(number, lines, s):
    """A sale put on a table ends with the table's function and the amount put on it: the
    sale's total. Served onto a table that holds items already, the ticket then shows what the
    table's itemizers take of the whole table beyond the sale's, and the table's added-on
    taxes worked out whole: the amount put on it takes both, the taxes' as the cent (at most
    one a tax) that the sale's and the table's rounded taxes missed."""
    total = booked = None
    whole = False
    for text in lines:
        name, amount = split_line(text)
        if name == "Total" and total is None:
            total = amount
        elif total is not None and name.startswith("Taxable "):
            whole = True
        elif total is not None and name in s.itemizers and amount is not None:
            # What the table's itemizer takes of the whole table beyond the sale's.
            total += amount
        elif amount is not None and re.match(r"^Bal \d+$", name):
            booked = amount
    add_on = sum(1 for t in s.taxes.values() if t["add_on"])
    if total is None or booked is None or \
            abs(booked - total) > (CENT * add_on if whole else ZERO):
        fault(f"table ticket {number}: total {total}, put on the table {booked}")


TABLE_TOTALS = "Table Totals"


def table_report_of(lines):
    """The table report (X, between sales): each open table's number and balance; None for
    another ticket."""
    if not any(l.startswith("System    Report") for l in lines) or \
            not any(l.strip() == TABLE_TOTALS for l in lines):
        return None
    shown, table = {}, None
    for text in lines:
        if text.strip().startswith("Table #"):
            table = text.split()[-1]
        name, amount = split_line(text)
        if table is not None and name == "Balance" and amount is not None:
            shown[table] = shown.get(table, ZERO) + amount
    return shown


def table_report(number, shown, balances):
    """The table report shows each open table at what its services put on it, less what
    splits took off, with the tables moved onto it; a table that comes to something is shown."""
    for table in sorted(set(shown) | {t for t, v in balances.items() if v != 0}):
        expected = balances.get(table, ZERO)
        if shown.get(table) != expected and not (table not in shown and expected == 0):
            fault(f"table report {number}: table {table} at {shown.get(table)}, its services "
                  f"put {expected} on it")


def booked_of(lines):
    """What a table's ticket put on the table: the amount of its balance function's line."""
    for text in lines:
        name, amount = split_line(text)
        if amount is not None and re.match(r"^Bal \d+$", name):
            return amount
    return ZERO


def billed(receipt, table, balances):
    """A bill takes what its table came to: what its services put on it, less what splits
    took off, with the tables moved onto it."""
    due = balances.pop(table, ZERO)
    if receipt.total is not None and receipt.total != due:
        fault(f"{receipt.where()}: the bill of table {table} comes to {receipt.total}, its "
              f"services put {due} on it")


def move_of(lines, s):
    """A move's ticket: the table moved ("Table #" before the move's line) and the table it
    moved to (after it), or None. It prints no amount of its own: the items go over as they
    are, merged with those of a table that was open."""
    at = next((i for i, l in enumerate(lines) if clean_name(l) in s.moves), None)
    if at is None:
        return None
    source, target = table_of(lines[:at]), table_of(lines[at + 1:])
    return (source, target) if source is not None and target is not None else None


def moved(number, move, tables, balances):
    """The oracle's tables after a move: the target holds what both held."""
    source, target = move
    if source == target:
        return
    for dept, amount in tables.pop(source, {}).items():
        tables[target][dept] += amount
    balances[target] += balances.pop(source, ZERO)


def joined(lines, s):
    """A move onto an open table: the joined table's itemizers and added-on taxes work on its
    whole amounts, and the move's ticket shows what they take beyond the two tables' own (a
    tax's line the cent its rounding of the whole takes); the table's bill shows the whole, as
    its receipt."""
    def beyond(name):
        return name in s.itemizers or (name in s.taxes and s.taxes[name]["add_on"])
    return sum((split_line(l)[1] for l in lines
                if beyond(split_line(l)[0]) and split_line(l)[1] is not None), ZERO)


def split_leaves(lines, s):
    """A split paid off a table: after its payment its ticket shows what the table's itemizers
    and added-on taxes make of what the split leaves, less what they made of the whole, plus
    the split's own (an itemizer whose threshold only the whole passed, a tax's rounding): the
    table is one invoice, so its total takes that beside the split's total. The ticket's lines
    without those, and their sum."""
    paid = next((i for i, l in enumerate(lines) if split_line(l)[0] in s.tenders), None)
    if paid is None:
        return lines, ZERO
    kept, leaves = lines[:paid + 1], ZERO
    for text in lines[paid + 1:]:
        name, amount = split_line(text)
        if amount is not None and (name in s.itemizers or
                                   (name in s.taxes and s.taxes[name]["add_on"])):
            leaves += amount
        else:
            kept.append(text)
    return kept, leaves


def table_of(lines):
    """The number of the table whose header the ticket prints, or None."""
    for text in lines:
        if text.strip().startswith("Table #"):
            return text.split()[-1]
    return None


def nonzero(amounts):
    return {k: v for k, v in amounts.items() if v != 0}


COPY = "** COPY RECEIPT"


def is_copy(lines):
    """A copy says so under its header."""
    rules = [i for i, l in enumerate(lines) if re.match(r"^ -+$", l)]
    return len(rules) > 1 and any(l.startswith(COPY) for l in lines[rules[1] + 1:])


def copy_ticket(number, lines, printed, s):
    """A copy of the last receipt (the subtotal key outside a sale) is no sale: it shows the
    receipt's amounts again, line name by line name (it leaves out a voided line with its
    void and a line of nothing, and may show an item sold twice on one line). A payment in a
    foreign currency shows there in the home currency (tendered, the tender's line, the
    change); a copy is printed from the sale's records, whose currency line is the currency's
    name alone (the amount taken in it shows only as the sale goes)."""
    def amounts(ticket):
        sums = defaultdict(lambda: ZERO)
        for l in ticket:
            name, amount = split_line(l)
            if not l.startswith(COPY) and amount is not None and name not in s.currencies:
                sums[name] += amount
        return sorted((name, amount) for name, amount in sums.items() if amount != 0)

    def currencies(ticket):
        return sorted(split_line(l)[0] for l in ticket if split_line(l)[0] in s.currencies)
    if number not in printed:
        fault(f"copy {number}: of no receipt")
    elif amounts(lines) != amounts(printed[number]):
        fault(f"copy {number}: shows {amounts(lines)}, the receipt {amounts(printed[number])}")
    elif currencies(lines) != currencies(printed[number]):
        fault(f"copy {number}: names the currencies {currencies(lines)}, the receipt "
              f"{currencies(printed[number])}")


class DrinkSale:
    """What a drink poured without a table books, as the receipt of a sale would show it."""

    def __init__(self, drink, s):
        self.clerk = clean_name(drink["clerk"])
        self.items = defaultdict(lambda: ZERO)
        self.discounts = defaultdict(lambda: ZERO)
        self.corrections = defaultdict(lambda: ZERO)
        self.taxable = defaultdict(lambda: ZERO)
        self.tenders = defaultdict(lambda: ZERO)
        self.currencies = defaultdict(lambda: ZERO)
        self.itemizers = defaultdict(lambda: ZERO)
        self.actions = defaultdict(lambda: ZERO)
        self.cancelled = False
        self.parked = None
        amount = Decimal(drink["price"].replace(",", ".")) * drink["qty"]
        dept = clean_name(drink["department"])
        self.items[dept] = amount
        self.add_on = ZERO
        for tax in s.depts[dept]["taxes"]:
            name = clean_name(tax)
            # Each tax on the drink's amount; the report keeps the amount as its taxable.
            self.taxable[name] += amount
            if s.taxes[name]["add_on"]:
                self.add_on += rounded(amount * s.tax_rate(name))
        self.total = amount + self.add_on
        self.tenders[s.drink_tender] += self.total


def drink_sales(s):
    """The drinks poured without a table, each a sale."""
    return [DrinkSale(d, s) for d in s.drinks]


CHANGE_SLIP = {"Tendered", "Change", "Local Currency"}


def is_change_slip(lines, s):
    """A tender after the sale (an amount and a tender key with no sale open) shows the
    change for the last ticket on a slip of its own under that ticket's number: tender lines
    alone, no header rules. It books nothing."""
    if any(re.match(r"^ ?-+$", l) for l in lines):
        return False
    named = [split_line(l) for l in lines if split_line(l)[1] is not None]
    return bool(named) and all(n in CHANGE_SLIP or n in s.tenders or n in s.currencies
                               for n, _ in named)


def change_slip(number, lines, printed, s):
    """The slip follows a receipt of its number; in the home currency its change is what
    was tendered less the tender line (the last ticket's total)."""
    if number not in printed:
        fault(f"change slip {number}: of no receipt")
        return
    named = [split_line(l) for l in lines if split_line(l)[1] is not None]
    if any(n in s.currencies for n, _ in named):
        return
    tendered = sum((a for n, a in named if n == "Tendered"), ZERO)
    tender = sum((a for n, a in named if n in s.tenders), ZERO)
    change = sum((a for n, a in named if n == "Change"), ZERO)
    if tendered != ZERO and change != ZERO and tendered - tender != change:
        fault(f"change slip {number}: {tendered} tendered, {tender} due, change {change}")


def clerk_customers(totsal, clerks, sold, services, drinks, s):
    """The customer counters with sales parked by clerk changes: each clerk counts each of
    its paid sales once (a parked sale with its recall): at least its receipts and its
    tables' bills (a split's receipt counts none), at most those, its tables' services and
    its drinks. A table's bill is booked, and counts, under the table's clerk (of its last
    service, which a move onto a free table takes along), not the clerk its receipt names
    (who keyed it). The clerks' counts add up to total sales' count: every customer counts
    under one clerk."""
    def counter(r):
        return getattr(r, "check_clerk", r.clerk)

    whole = totsal.customers[""]["Tot.Sale"]
    by_clerk = {name: counts["Tot.Sale"] for name, counts in clerks.customers.items() if name}
    if sum(by_clerk.values()) != whole:
        fault(f"total sales count {whole} customers, the clerks {by_clerk}")
    names = set(by_clerk) | {counter(r) for r in sold}
    for name in names:
        receipts = sum(1 for r in sold if counter(r) == name and r not in services and
                       r not in drinks and not r.cancelled and
                       (table_of(r.lines) is None or
                        any(split_line(l)[0] in s.bills for l in r.lines)))
        most = sum(1 for r in sold if counter(r) == name)
        shown = by_clerk.get(name, 0)
        if not receipts <= shown <= most:
            fault(f"{name} counts {shown} customers, its receipts {receipts} (with its "
                  f"tables' services and drinks {most})")


def check(printer, settings):
    s = Settings(settings)
    receipts, reports = [], []
    poras = defaultdict(lambda: ZERO)  # what the paid-out and received tickets show
    # The parked sales' tickets until their recalls: one with the hold key (under ""); with
    # the clerk interrupt those of each clerk (a clerk signed on by the start may sell and
    # park again before its key brings back what it had parked), recalled by their amounts.
    held = defaultdict(list)
    copies = []  # with the clerk interrupt: the receipts printed at the sales' ends
    by_number = {}  # the sales on the journal by their numbers
    services = []  # the sales served onto tables
    tables = defaultdict(lambda: defaultdict(lambda: ZERO))  # what each table holds, as listed
    balances = defaultdict(lambda: ZERO)  # what each table comes to: its services' amounts
    printed = {}  # the last ticket of each number that is not a copy
    check_clerks = {}  # each table's clerk: of its last service
    for lines in tickets_of(printer):
        number = lines[-1].split()[0]
        if is_copy(lines):
            copy_ticket(number, lines, printed, s)
            continue
        if is_change_slip(lines, s):
            change_slip(number, lines, printed, s)
            continue
        reporting = any(l.startswith("System    Report") or l == "System Report" for l in lines)
        if s.clerk_interrupt and not reporting and has_header(lines):
            copies.append((number, lines))
            continue
        printed[number] = lines
        if table_report_of(lines) is not None:
            table_report(number, table_report_of(lines), balances)
            continue
        if reporting:
            reports.append(Report(lines))
        elif any(split_line(l)[0] in s.poras for l in lines):
            for text in lines:
                name, amount = split_line(text)
                if name in s.poras and amount is not None:
                    if (name == s.poras[0]) != (amount < 0):
                        fault(f"{number}: {name} books {amount}")
                    poras[name] += amount
        elif move_of(lines, s) is not None:
            move = move_of(lines, s)
            if not nonzero(tables.get(move[1], {})) and move[0] in check_clerks:
                check_clerks[move[1]] = check_clerks[move[0]]
            moved(number, move, tables, balances)
            if move[0] != move[1]:
                balances[move[1]] += joined(lines, s)
        elif table_of(lines) is not None and \
                not any(split_line(l)[0] in s.bills | s.splits for l in lines):
            # A sale put on a table books its lines (items, voids, discounts) under its
            # clerk; its items come back on the table's bill (or a split's receipt), which
            # books the taxes, the total and the payments. Its total is what the table took.
            service_ticket(number, lines, s)
            balances[table_of(lines)] += booked_of(lines)
            service = Receipt(number, lines, s, service=True)
            check_clerks[table_of(lines)] = service.clerk
            service.total = ZERO
            services.append(service)
            for dept, amount in service.listed.items():
                tables[table_of(lines)][dept] += amount
        elif any(re.match(r"^-+$", l) for l in lines) or \
                (s.clerk_interrupt and journal_sale(lines, s)):
            recall = any(split_line(l)[0] == "Recall" for l in lines)
            owner = clean_name(lines[-1].split(None, 2)[2]) \
                if s.clerk_interrupt and len(lines[-1].split()) > 2 else ""
            carried = None
            if recall:
                shown = [split_line(l)[1] for l in lines if split_line(l)[0] == "Recall"]
                parked = held[owner]
                carried = next((p for p in parked if p.parked in shown),
                               parked[0] if parked else None)
            table = table_of(lines)
            leaves = ZERO
            if table is not None and not any(split_line(l)[0] in s.bills for l in lines):
                lines, leaves = split_leaves(lines, s)
            receipt = Receipt(number, lines, s, carried)
            if table is not None:
                # A bill lists what the table's services left on it; a split's receipt what
                # it took off. Their lines were booked by the services.
                held_items = tables[table]
                if any(split_line(l)[0] in s.bills for l in lines):
                    if nonzero(held_items) != nonzero(receipt.listed):
                        fault(f"{receipt.where()}: the bill of table {table} lists "
                              f"{dict(nonzero(receipt.listed))}, its services left "
                              f"{dict(nonzero(held_items))}")
                    tables.pop(table)
                    billed(receipt, table, balances)
                    if table in check_clerks:
                        receipt.check_clerk = check_clerks[table]
                else:
                    for dept, amount in receipt.listed.items():
                        held_items[dept] -= amount
                    balances[table] -= (receipt.total or ZERO) - leaves
                receipt.items = defaultdict(lambda: ZERO)
                receipt.discounts = defaultdict(lambda: ZERO)
                receipt.corrections = defaultdict(lambda: ZERO)
            if carried is not None:
                held[owner].remove(carried)
            if receipt.parked is not None:
                # A recalled sale may be parked again, with its recalled lines.
                if held[owner] and not s.clerk_interrupt:
                    fault(f"{receipt.where()}: parked while another sale is parked")
                held[owner].append(receipt)
            elif receipt.total is not None or receipt.cancelled:
                by_number[number] = receipt
            receipts.append(receipt)
    for parked in held.values():
        for receipt in parked:
            fault(f"{receipt.where()}: parked and never recalled")
    clerk_copies(copies, by_number, s)
    # A parked ticket's sale is counted with the ticket of its recall.
    for table, held_items in tables.items():
        if nonzero(held_items):
            fault(f"table {table} was never billed: {dict(nonzero(held_items))}")
    sold = [r for r in receipts if not r.cancelled and r.parked is None and r.total is not None]
    sold += services
    drinks = drink_sales(s)
    sold += drinks
    cancelled = [r for r in receipts if r.cancelled]

    x = {}
    z = defaultdict(list)
    for rep in reports:
        key = (rep.section, rep.breakdown)
        if key not in x:
            x[key] = rep
        else:
            z[key].append(rep)

    def report(section, breakdown="Standard"):
        rep = x.get((section, breakdown))
        if rep is None:
            # Nothing to report: the register printed no records.
            empty = Report([])
            return empty
        return rep

    def total(field, rs=sold):
        return sum((getattr(r, field) for r in rs), ZERO)

    def sum_of(attr, key, rs=sold):
        return sum((getattr(r, attr)[key] for r in rs), ZERO)

    def as_receipts(fields, names, attr, what="amount", field="Amount", receipts=None):
        """Each record's field in a report is what the receipts show of it."""
        for name in names:
            shown = fields[name][field] if name in fields else ZERO
            expected = sum_of(attr, name, receipts(name) if receipts else sold)
            if shown != expected:
                fault(f"{name}: {what} {shown}, the receipts' {expected}")

    items = sum((sum(r.items.values(), ZERO) for r in sold), ZERO)
    discounts = sum((sum(r.discounts.values(), ZERO) for r in sold), ZERO)
    add_on = total("add_on")
    paid = total("total")
    itemizers = sum((sum(r.itemizers.values(), ZERO) for r in sold), ZERO)
    actions = sum((sum(r.actions.values(), ZERO) for r in sold), ZERO)
    # The actions whose discounts only the taxable amounts carry, not the departments.
    unshared = {name for name, a in s.actions.items() if not a["shared"]}
    unshared_sum = sum((sum_of("actions", name) for name in unshared), ZERO)

    totsal = report("Total Sales").fields()["Tot.Sale"]
    if totsal["Amount"] != items:
        fault(f"total sales: amount {totsal['Amount']}, the receipts' items {items}")
    if totsal["Discount"] + totsal["Surcharge"] != discounts + actions:
        fault(f"total sales: discounts {totsal['Discount']} and surcharges "
              f"{totsal['Surcharge']}, the receipts' {discounts} and actions {actions}")

    depts = report("Departments").fields()
    dept_net = sum((net(f) for f in depts.values()), ZERO)
    if dept_net + unshared_sum != net(totsal):
        fault(f"departments {dept_net} and unshared actions {unshared_sum}, total sales "
              f"{net(totsal)}")
    if dept_net + unshared_sum + add_on + itemizers != paid:
        fault(f"departments {dept_net}, unshared actions {unshared_sum}, add-on taxes {add_on} "
              f"and itemizers {itemizers} are not the receipts' totals {paid}")
    as_receipts(depts, set(depts) | set(s.depts), "items")

    tenders = report("Tendering Functions").fields()
    tendered = sum((f["Amount"] for f in tenders.values()), ZERO)
    if tendered != paid:
        fault(f"tenders {tendered}, the receipts' totals {paid}")
    as_receipts(tenders, s.tenders, "tenders")

    taxes = report("Tax Totals").fields()
    for name, tax in s.taxes.items():
        shown = ZERO
        for record, fields in taxes.items():
            if record == name or record.startswith(name + " "):
                shown += fields["Taxable"]
        if shown != sum_of("taxable", name):
            fault(f"tax {name}: taxable {shown}, the receipts' {sum_of('taxable', name)}")
        # The taxable amount is what the departments that carry the tax hold.
        carrying = {d for d, dept in s.depts.items()
                    if name in [clean_name(t) for t in dept["taxes"]]}
        held = sum((net(depts[d]) for d in carrying if d in depts), ZERO)
        held += sum((sum_of("actions", a) for a in unshared
                     if clean_name(s.actions[a]["department"]) in carrying), ZERO)
        if held != shown:
            fault(f"tax {name}: taxable {shown}, its departments hold {held}")

    shown = report("P.O. & R.A.").fields()
    for name in s.poras:
        amount = shown[name]["Amount"] if name in shown else ZERO
        if amount != poras[name]:
            fault(f"{name}: amount {amount}, the tickets' {poras[name]}")

    as_receipts(report("Discount Functions").fields(), s.discounts, "discounts")
    # The cancels count the sales they cancelled; the other corrections those of the sales.
    as_receipts(report("Corrections").fields(), s.corrections, "corrections",
                receipts=lambda name: cancelled if name == s.cancel else sold)
    as_receipts(report("Foreign Currencies").fields(), s.currencies, "currencies")
    # A special itemizer's amount is its base; what it took off is its discount field.
    stlzrs = report("Special Itemizers").fields()
    for name in s.itemizers:
        shown = net(stlzrs[name]) - stlzrs[name]["Amount"] if name in stlzrs else ZERO
        if shown != sum_of("itemizers", name):
            fault(f"{name}: took {shown}, the receipts' {sum_of('itemizers', name)}")

    # A sales action's report holds what its lines took off.
    as_receipts(report("Action Tables").fields(), s.actions, "actions")

    clerks = report("Total Sales", "Clerk")
    by_clerk = defaultdict(lambda: ZERO)
    for r in sold:
        by_clerk[r.clerk] += sum(r.items.values(), ZERO)
    for name in set(clerks.records) | set(by_clerk):
        shown = clerks.records[name]["Tot.Sale"]["Amount"] if name in clerks.records else ZERO
        if shown != by_clerk[name]:
            fault(f"total sales of {name}: {shown}, the receipts' {by_clerk[name]}")

    if s.clerk_interrupt:
        clerk_customers(report("Total Sales"), clerks, sold, services, drinks, s)

    for key, rep in x.items():
        for again in z[key][:1]:
            if again.values() != rep.values():
                fault(f"the Z of {key[0]} ({key[1]}) prints other numbers than its X")
        for again in z[key][1:]:
            if again.values():
                fault(f"the second Z of {key[0]} ({key[1]}) still prints totals")
    print(f"{len(sold)} sales ({len(drinks)} drinks), {len(cancelled)} cancelled, {len(x)} reports, paid-out and "
          f"received {dict(poras)}", file=sys.stderr)


def main():
    with open(sys.argv[1], encoding="latin-1") as f:
        printer = f.readlines()
    with open(sys.argv[2]) as f:
        settings = json.load(f)
    check(printer, settings)
    for text in faults:
        print(text)
    if faults:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
