"""Reads and checks the schema, and gives the templates the names that follow from it."""

import re
import tomllib

FIRST_ID = 258
MOST_ATTRIBUTES = 31  # A stream adapter keeps one word of dirty bits.

# What every entity has already. An attribute of the same name would clash with it, or hide it.
ENTITY_MEMBERS = {"name", "parent", "parentAttrId", "fullName", "attributeString", "fwkType",
                  "fwkKey", "mutationCount", "accessCount", "notifieeList", "storeAndNotify"}

BUILT_IN_TYPES = {"U1": "U1", "bool": "bool", "u32": "unsigned int"}
LARGEST_DEFAULT = {"U1": 1, "bool": 1, "u32": 0xFFFFFFFF}

# For each kind of attribute: the keys it must have, the keys it may have, and its C++ key type.
KINDS = {
    "scalar": ({"type"}, {"default", "inc", "mutator"}, None),
    "reference": ({"type"}, set(), None),
    "backPointer": ({"type"}, set(), None),
    "owned": ({"type"}, set(), "Kiv::Name"),
    "directory": ({"type"}, set(), "Kiv::Name"),
    "textMap": (set(), set(), "unsigned int"),
    "pinMap": ({"type"}, set(), "Kiv::String8"),
}


class SchemaError(Exception):
    """Says where the schema is wrong, and how."""


def capitalized(name):
    return name[0].upper() + name[1:]


def check_keys(where, table, required, optional=frozenset()):
    for key in sorted(required - table.keys()):
        raise SchemaError(f"{where}: '{key}' is missing")
    for key in sorted(table.keys() - required - optional):
        raise SchemaError(f"{where}: '{key}' does not belong here")
    if "name" in table and not re.fullmatch(r"[A-Za-z]\w*(::\w+)*", str(table["name"])):
        raise SchemaError(f"{where}: the name is not an identifier")


def check_unique(prefix, items):
    names = [item.name for item in items]
    for name in names:
        if names.count(name) > 1:
            raise SchemaError(f"{prefix}{name}: declared twice")


class Enumerator:
    def __init__(self, enum, value, table):
        check_keys(f"{enum.name}.{table.get('name', '?')}", table, {"name", "doc"})
        self.name, self.doc, self.value = table["name"], table["doc"], value


class Enum:
    def __init__(self, table, namespace):
        check_keys(table.get("name", "an enum"), table, {"name", "doc", "enumerators"})
        self.name, self.doc = table["name"], table["doc"]
        self.full_name = f"{namespace}::{self.name}"
        self.header = f"morlex/model/{self.name}.h"
        self.enumerators = [Enumerator(self, *pair) for pair in enumerate(table["enumerators"])]
        if not self.enumerators:
            raise SchemaError(f"{self.name}: it has no enumerator")
        check_unique(f"{self.name}.", self.enumerators)


class Argument:
    """A constructor argument of an outside entity, which is also its attribute `id`. A reference is
    fixed for the entity's life; any other argument has a mutator."""

    def __init__(self, owner, attribute_id, table, outside_names):
        check_keys(f"{owner}.{table.get('name', '?')}", table, {"name", "type"}, {"doc"})
        self.name, self.type, self.id = table["name"], table["type"], attribute_id
        self.Name = capitalized(self.name)
        self.doc = table.get("doc")
        self.is_reference = self.type in outside_names
        self.value = f"Kiv::Ptr<{self.type}>" if self.is_reference else self.type
        self.parameter = f"{self.value} const&" if self.is_reference else self.value


class Outside:
    """An entity type that another library defines."""

    def __init__(self, table, outside_names):
        check_keys(table.get("name", "an outside type"), table, {"name", "header"}, {"doc", "arguments"})
        self.name = self.full_name = table["name"]
        self.namespace, _, self.short_name = self.name.rpartition("::")
        self.header = table["header"]
        self.doc = table.get("doc")
        self.adapter_header = "hwdevices/Adapters.h"
        self.arguments = [
            Argument(self.name, a_id, a, outside_names)
            for a_id, a in enumerate(table.get("arguments", []), FIRST_ID)
        ]
        check_unique(f"{self.name}.", self.arguments)
        self.parameters = [a for a in self.arguments if not a.is_reference]


class Attribute:
    """`target` is the enumeration or entity type that `type` names; None for a built-in type."""

    def __init__(self, owner, attribute_id, table):
        self.where = f"{owner.name}.{table.get('name', '?')}"
        self.kind = table.get("kind")
        if self.kind not in KINDS:
            self.fail(f"the kind must be one of {', '.join(KINDS)}")
        required, optional, self.key = KINDS[self.kind]
        check_keys(self.where, table, {"name", "kind", "doc"} | required, optional)

        self.owner, self.id = owner, attribute_id
        self.name, self.doc, self.type = table["name"], table["doc"], table.get("type")
        self.Name = capitalized(self.name)
        if self.name in ENTITY_MEMBERS:
            self.fail("every entity has a member of that name already")
        self.is_collection = self.key is not None
        self.inc = table.get("inc", False)
        self.mutator = table.get("mutator")
        self.default = table.get("default")
        self.target = None

    def fail(self, problem):
        raise SchemaError(f"{self.where}: {problem}")

    def resolve(self, schema):
        """Looks up the type, and sets `value` and `parameter`, its C++ forms."""
        if self.kind == "scalar":
            self.resolve_scalar(schema)
            self.parameter = self.value
        elif self.kind == "textMap":
            self.value = self.parameter = "Kiv::String8"
        else:
            self.target = schema.entity_types.get(self.type)
            if not self.target:
                self.fail(f"'{self.type}' is not an entity type")
            if self.kind == "backPointer":
                self.value = self.parameter = f"{self.type}*"
            else:
                self.value = f"Kiv::Ptr<{self.type}>"
                self.parameter = f"{self.value} const&"

    def resolve_scalar(self, schema):
        """Also sets `initial`, the default as C++."""
        if self.inc and self.type != "u32":
            self.fail("only a u32 can have 'inc'")
        if self.type in BUILT_IN_TYPES:
            self.value = BUILT_IN_TYPES[self.type]
            number = self.default or 0
            if not isinstance(number, int) or not 0 <= number <= LARGEST_DEFAULT[self.type]:
                self.fail(f"{self.default!r} is not a value of {self.type}")
            self.initial = str(bool(number)).lower() if self.type == "bool" else str(int(number))
            return
        self.target = next((enum for enum in schema.enums if enum.name == self.type), None)
        if not self.target:
            self.fail(f"'{self.type}' is not a scalar type")
        names = [enumerator.name for enumerator in self.target.enumerators]
        self.value, self.initial = self.type, names[0] if self.default is None else self.default
        if self.initial not in names:
            self.fail(f"{self.default!r} is not a value of {self.type}")


class Entity:
    """`attributes` is all of them; `published` leaves out the back-pointer, which only C++ sees."""

    def __init__(self, table, namespace):
        check_keys(table.get("name", "an entity"), table, {"name", "doc", "attributes"}, {"factory"})
        self.name, self.doc = table["name"], table["doc"]
        self.full_name = f"{namespace}::{self.name}"
        self.header = f"morlex/model/{self.name}.h"
        self.adapter_header = f"morlex/attrlog/{self.name}Adapter.h"
        self.factory = table.get("factory") and f"{self.name[0].lower()}{self.name[1:]}Factory"
        self.arguments = []
        self.attributes = [
            Attribute(self, *pair) for pair in enumerate(table["attributes"], FIRST_ID)
        ]
        check_unique(f"{self.name}.", self.attributes)
        if len(self.attributes) > MOST_ATTRIBUTES:
            self.attributes[MOST_ATTRIBUTES].fail(f"a type has {MOST_ATTRIBUTES} attributes at most")

        self.last_id = FIRST_ID + len(self.attributes) - 1
        self.published = [a for a in self.attributes if a.kind != "backPointer"]
        self.collections = [a for a in self.attributes if a.is_collection]
        self.owned = [a for a in self.attributes if a.kind == "owned"]
        back_pointers = [a for a in self.attributes if a.kind == "backPointer"]
        if len(back_pointers) > 1:
            back_pointers[1].fail("a type has one back-pointer at most")
        self.back_pointer = back_pointers[0] if back_pointers else None
        if self.back_pointer and self.back_pointer is not self.attributes[-1]:
            self.back_pointer.fail("a back-pointer must be the last attribute")
        if self.factory and self.back_pointer:
            self.back_pointer.fail("a type with a factory cannot have a back-pointer")

    def resolve(self, schema):
        """Sets what depends on the other types."""
        earlier = schema.entities[: schema.entities.index(self)]
        for a in self.attributes:
            a.resolve(schema)
            if a.kind != "backPointer" and isinstance(a.target, Entity) and a.target not in earlier:
                a.fail(f"{a.type} must be declared before {self.name}")
        everything = [a for entity in schema.entities for a in entity.attributes]
        referring_kinds = {a.kind for a in everything if a.type == self.name}
        self.is_child = "owned" in referring_kinds
        self.is_pointed_back_at = "backPointer" in referring_kinds
        self.includes = sorted({a.target.header for a in self.published if a.target})


class Schema:
    def __init__(self, path):
        try:
            with open(path, "rb") as file:
                table = tomllib.load(file)
        except tomllib.TOMLDecodeError as error:
            raise SchemaError(str(error)) from None
        check_keys("the top level", table, {"namespace", "entity"}, {"enum", "outside", "createFirst"})

        self.namespace = table["namespace"]
        outside_names = {outside.get("name") for outside in table.get("outside", [])}
        self.outside = [Outside(t, outside_names) for t in table.get("outside", [])]
        self.enums = [Enum(t, self.namespace) for t in table.get("enum", [])]
        self.entities = [Entity(t, self.namespace) for t in table["entity"]]
        check_unique("", self.outside + self.enums + self.entities)
        self.entity_types = {t.name: t for t in self.outside + self.entities}
        for entity in self.entities:
            entity.resolve(self)

        types = {t.name: t for t in self.enums + self.entities}
        first = table.get("createFirst", [])
        for name in first:
            if name not in types:
                raise SchemaError(f"createFirst: '{name}' is not a type of the model")
        self.creation_order = [types[name] for name in dict.fromkeys([*first, *types])]
