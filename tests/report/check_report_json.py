#!/usr/bin/env python3
"""Checks a memvista-report JSON document as a strict reader would take it.

    check_report_json.py SCHEMA FILE...

For each file: the bytes must be UTF-8 without fault, the text one JSON value with no duplicate key, no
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


def faults_of(validator, document_path):
    with open(document_path, "rb") as document_file:
        raw = document_file.read()
    try:
        text = raw.decode("utf-8", errors="strict")
        document = json.loads(text, object_pairs_hook=no_duplicates, parse_constant=refuse_constant)
        for string in strings(document):
            string.encode("utf-8", errors="strict")  # a lone surrogate has no UTF-8 form
    except (UnicodeError, ValueError) as fault:
        return [f"not strict JSON: {fault}"]
    faults = sorted(validator.iter_errors(document), key=lambda error: list(error.absolute_path))
    return [f"{'/'.join(str(part) for part in fault.absolute_path)}: {fault.message}" for fault in faults]


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        validator = jsonschema.Draft202012Validator(json.load(schema_file))
    failed = False
    for document_path in sys.argv[2:]:
        for fault in faults_of(validator, document_path):
            print(f"{document_path}: {fault}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
