#!/usr/bin/env python3
"""Checks GeoJSON written by the writers with Python's own json module.

  geojson_check.py parse FILE          strict parse and structure check;
                                       prints "features N"
  geojson_check.py compare FILE DUMP   the features of FILE against the
                                       records of an array dump (JSON)

Strict: the file must be UTF-8 without a byte-order mark, NaN and Infinity
are refused, and so is a key that appears twice in one object. Polygon rings
must be wound as RFC 7946 asks: outer rings counter-clockwise, holes
clockwise (a ring without area has no winding to check).
"""
import datetime
import json
import sys
from fractions import Fraction


def reject_constant(name):
    raise ValueError("not a JSON number: " + name)


def refuse_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError("duplicate key: " + repr(key))
        seen[key] = value
    return seen


def load_strict(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", errors="strict")
    return json.loads(text, parse_constant=reject_constant, object_pairs_hook=refuse_duplicates)


DEPTH = {"Point": 1, "LineString": 2, "MultiLineString": 3, "Polygon": 3, "MultiPolygon": 4}


def check_positions(coords, depth, where):
    if depth == 1:
        if not (isinstance(coords, list) and len(coords) == 2 and
                all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in coords)):
            raise ValueError(where + ": a position must be two numbers: " + repr(coords))
        return
    if not isinstance(coords, list) or not coords:
        raise ValueError(where + ": an empty or missing coordinate array")
    for c in coords:
        check_positions(c, depth - 1, where)


def winding(ring):
    """1 counter-clockwise, -1 clockwise, 0 no area: the sign of the ring's
    area, computed exactly."""
    x0, y0 = Fraction(ring[0][0]), Fraction(ring[0][1])
    area = Fraction(0)
    for (ax, ay), (bx, by) in zip(ring[1:], ring[2:]):
        area += (Fraction(ax) - x0) * (Fraction(by) - y0) - (Fraction(bx) - x0) * (Fraction(ay) - y0)
    return (area > 0) - (area < 0)


def check_rings(polygon, where):
    for n, ring in enumerate(polygon):
        if len(ring) < 4 or ring[0] != ring[-1]:
            raise ValueError(where + ": a ring must be closed and have four positions")
        if winding(ring) == (-1 if n == 0 else 1):
            raise ValueError(where + ": %s %d runs %s" % ("ring" if n == 0 else "hole", n,
                                                          "clockwise" if n == 0 else "counter-clockwise"))


def check_structure(doc):
    if doc.get("type") != "FeatureCollection" or not isinstance(doc.get("features"), list):
        raise ValueError("not a feature collection")
    for n, feature in enumerate(doc["features"]):
        where = "feature %d" % n
        if set(feature) != {"type", "properties", "geometry"} or feature["type"] != "Feature":
            raise ValueError(where + ": members " + repr(sorted(feature)))
        if not isinstance(feature["properties"], dict):
            raise ValueError(where + ": properties is no object")
        g = feature["geometry"]
        if g is None:
            continue
        if set(g) != {"type", "coordinates"} or g["type"] not in DEPTH:
            raise ValueError(where + ": geometry " + repr(g))
        check_positions(g["coordinates"], DEPTH[g["type"]], where)
        if g["type"] == "Polygon":
            check_rings(g["coordinates"], where)
        elif g["type"] == "MultiPolygon":
            for polygon in g["coordinates"]:
                check_rings(polygon, where)


def parts_of(geometry):
    """The point arrays of a geometry in the order they were written."""
    if geometry is None:
        return []
    t, c = geometry["type"], geometry["coordinates"]
    if t == "Point":
        return [[c]]
    if t == "LineString":
        return [c]
    if t in ("MultiLineString", "Polygon"):
        return list(c)
    return [ring for polygon in c for ring in polygon]


OLE_BASE = datetime.date(1899, 12, 30)


def ole_days(iso_date):
    return float((datetime.date.fromisoformat(iso_date) - OLE_BASE).days)


def ole_fraction(iso_time):
    hms, ms = iso_time.split(".")
    h, m, s = (int(p) for p in hms.split(":"))
    return ((h * 3600 + m * 60 + s) * 1000.0 + int(ms)) / 86400000.0


def combine(days, fraction):
    return days - fraction if days < 0 else days + fraction


def expected_value(field_type, prop):
    """The typed value the array holds for a property, as (kind, value)."""
    if field_type == 0:
        return ("s", prop)
    if field_type in (1, 2):
        return ("i32", prop)
    if field_type in (3, 4):
        return ("f", float(prop))
    if field_type == 5:
        return ("dt", ole_days(prop))
    if field_type == 6:
        return ("b", {"true": True, "false": False}[prop])
    if field_type == 7:
        return ("dt", ole_fraction(prop))
    if field_type == 8:
        day, time = prop.split("T")
        return ("dt", combine(ole_days(day), ole_fraction(time)))
    if field_type == 9:
        return ("i64", prop)
    raise ValueError("unknown field type %r" % field_type)


def compare(geojson_path, dump_path):
    doc = load_strict(geojson_path)
    check_structure(doc)
    dump = load_strict(dump_path)
    problems = []
    features, records = doc["features"], dump["records"]
    if len(features) != len(records):
        problems.append("%d features, %d records" % (len(features), len(records)))
    points = []
    for n, (feature, record) in enumerate(zip(features, records)):
        props = feature["properties"]
        names = [f["name"] for f in dump["fields"]]
        if list(props) != names:
            problems.append("record %d: properties %r, fields %r" % (n, list(props), names))
            continue
        for field, attr in zip(dump["fields"], record["attr"]):
            want = expected_value(field["type"], props[field["name"]])
            got = (attr["k"], attr["v"])
            if want != got or type(want[1]) is not type(got[1]):
                problems.append("record %d, %s: GeoJSON gives %r, the array %r" % (n, field["name"], want, got))
        parts = parts_of(feature["geometry"])
        if parts != record["coord"]:
            problems.append("record %d: GeoJSON parts %r, the array %r" % (n, parts, record["coord"]))
        points.extend(p for part in parts for p in part)
    unset = dump["unset"]
    if points:
        box = [min(p[0] for p in points), min(p[1] for p in points),
               max(p[0] for p in points), max(p[1] for p in points)]
    else:
        box = [unset, unset, -unset, -unset]
    if box != dump["mbr"]:
        problems.append("bounds of the GeoJSON %r, of the array %r" % (box, dump["mbr"]))
    for p in problems:
        print(p)
    print("records %d" % len(records))
    return 1 if problems else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "parse":
        doc = load_strict(argv[2])
        check_structure(doc)
        print("features %d" % len(doc["features"]))
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        return compare(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
