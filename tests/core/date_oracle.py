#!/usr/bin/python3
"""Reference calendar for the register's date conversions, computed with Python's datetime.

Prints one line for every day from 2000-01-01 to 2099-12-31:
    year month day days weekday week
days: the days since 2000-01-01; weekday: 0 = Monday .. 6 = Sunday; week: the ISO 8601
week number. Needs only the standard library.
"""
import datetime

day = datetime.date(2000, 1, 1)
epoch = day
end = datetime.date(2099, 12, 31)
lines = []
while day <= end:
    lines.append("%d %d %d %d %d %d" % (day.year, day.month, day.day, (day - epoch).days,
                                        day.weekday(), day.isocalendar()[1]))
    day += datetime.timedelta(days=1)
print("\n".join(lines))
