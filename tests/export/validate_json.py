# Validates JSON outputs against the published schema with Debian's
# python3-jsonschema. Arguments: the schema, then pairs of a definition
# under $defs and a file; a file for "movie" or "chosen_columns" holds one
# object a line (JSON Lines). Prints each error found and exits 1 after any.
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    errors = 0
    pairs = sys.argv[2:]
    for definition, path in zip(pairs[0::2], pairs[1::2]):
        if definition not in schema["$defs"]:
            print(f"{path}: the schema has no definition {definition}")
            errors += 1
            continue
        validator = jsonschema.Draft202012Validator(
            {"$ref": "#/$defs/" + definition, "$defs": schema["$defs"]})
        with open(path, encoding="utf-8") as file:
            text = file.read()
        lines = definition in ("movie", "chosen_columns")
        documents = text.splitlines() if lines else [text]
        for number, document in enumerate(documents, 1):
            for error in validator.iter_errors(json.loads(document)):
                where = "/".join(str(part) for part in error.absolute_path)
                print(f"{path}:{number}: at /{where}: {error.message}")
                errors += 1
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
