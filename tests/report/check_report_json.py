#!/usr/bin/env python3
"""Checks a memvista-report JSON document as a strict reader would take it.

    check_report_json.py SCHEMA FILE

The bytes must be UTF-8 without fault, the text one JSON value with no duplicate key, no
NaN or infinity and no string holding a lone surrogate (written as an escape), and the
value must satisfy the schema. Prints what is wrong and exits 1; exits 0 when all holds.
"""
import json
import sys

import jsonschema


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"duplicate key among {keys}")
    return dict(pairs)


def refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)
    elif isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from strings(item)


def main():
    schema_path, document_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    with open(document_path, "rb") as document_file:
        raw = document_file.read()
    try:
        text = raw.decode("utf-8", errors="strict")
        document = json.loads(text, object_pairs_hook=no_duplicates, parse_constant=refuse_constant)
        for string in strings(document):
            string.encode("utf-8", errors="strict")  # a lone surrogate has no UTF-8 form
    except (UnicodeError, ValueError) as fault:
        print(f"not strict JSON: {fault}")
        return 1
    validator = jsonschema.Draft202012Validator(schema)
    faults = sorted(validator.iter_errors(document), key=lambda error: list(error.absolute_path))
    for fault in faults:
        print(f"{'/'.join(str(part) for part in fault.absolute_path)}: {fault.message}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
