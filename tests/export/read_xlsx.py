# Reads a workbook with openpyxl and prints it as JSON:
#   {"title", "author", "sheets": [{"name", "freeze", "filter", "widths",
#    "rows": [[cell, ...], ...]}]}
# where a cell is null (no value) or [type, value, number format, link]:
# type "n" (a number), "b" (a boolean), "d" (a date, value "yyyy-mm-dd") or
# "s" (a text, value with the format's _xHHHH_ escapes undone); link is the
# hyperlink's target or null. Argument: the file.
import datetime
import json
import re
import sys

import openpyxl

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def unescape(text):
    return ESCAPE.sub(lambda match: chr(int(match.group(1), 16)), text)


def cell_value(cell):
    value = cell.value
    if value is None:
        return None
    link = cell.hyperlink.target if cell.hyperlink is not None else None
    if isinstance(value, bool):
        typed = ["b", value]
    elif isinstance(value, (int, float)):
        typed = ["n", value]
    elif isinstance(value, datetime.datetime):
        if value.time() != datetime.time(0):
            raise ValueError(f"{cell.coordinate}: a date with a time: {value}")
        typed = ["d", value.date().isoformat()]
    elif isinstance(value, str):
        if cell.data_type != "s":
            raise ValueError(f"{cell.coordinate}: a {cell.data_type} cell: {value!r}")
        typed = ["s", unescape(value)]
    else:
        raise ValueError(f"{cell.coordinate}: unexpected {type(value)}")
    return typed + [cell.number_format, link]


workbook = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in workbook.worksheets:
    widths = {}
    for letter, dimension in sheet.column_dimensions.items():
        for column in range(dimension.min, dimension.max + 1):
            widths[column] = dimension.width
    sheets.append({
        "name": sheet.title,
        "freeze": sheet.freeze_panes,
        "filter": sheet.auto_filter.ref,
        "widths": [widths.get(column) for column in range(1, sheet.max_column + 1)],
        "rows": [[cell_value(cell) for cell in row] for row in sheet.iter_rows()],
    })
json.dump({"title": workbook.properties.title, "author": workbook.properties.creator,
           "sheets": sheets}, sys.stdout)
