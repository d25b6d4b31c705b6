// The hand-written event types against the JSON Schema of the events
// (docs/schema/events.schema.json): the same event types both ways, and for
// every object the schema closes (additionalProperties false) the same
// members, optional where the schema does not require them, all the way down.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import ts from "typescript";

import { EVENT_TYPES } from "../dist/index.js";
import { PACKAGE, REPO } from "./helpers.mjs";

const schemaPath = process.env.VESK_EVENT_SCHEMA || join(REPO, "docs", "schema", "events.schema.json");
const skip = existsSync(schemaPath) ? false : `no event schema at ${schemaPath}`;

function loadTypes() {
  const file = join(PACKAGE, "dist", "events.d.ts");
  const program = ts.createProgram([file], { strict: true, noEmit: true });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  let union;
  ts.forEachChild(source, (node) => {
    if (ts.isTypeAliasDeclaration(node) && node.name.text === "VeskEvent") union = checker.getTypeAtLocation(node);
  });
  assert.ok(union && union.isUnion(), "VeskEvent is a union");
  const byType = new Map();
  for (const member of union.types) {
    const tag = checker.getTypeOfSymbol(member.getProperty("type"));
    assert.ok(tag.isStringLiteral(), `${checker.typeToString(member)} has a literal "type"`);
    byType.set(tag.value, member);
  }
  return { checker, byType };
}

function schemaTools(schema) {
  const resolve = (node) => {
    while (node && node.$ref) node = node.$ref.split("/").slice(1).reduce((at, key) => at[key], schema);
    return node;
  };
  // The schema node without its null alternative (oneOf [X, {type: null}]).
  const withoutNull = (node) => {
    node = resolve(node);
    if (node && node.oneOf) {
      const rest = node.oneOf.filter((alt) => resolve(alt).type !== "null");
      if (rest.length === 1) return resolve(rest[0]);
    }
    return node;
  };
  return { resolve, withoutNull };
}

test("every event type of the schema has its member of the union, and every member its type", { skip }, () => {
  const schema = JSON.parse(readFileSync(schemaPath, "utf8"));
  const { resolve } = schemaTools(schema);
  const fromOneOf = schema.oneOf.map((alt) => resolve(alt).properties.type.const).sort();
  const { byType } = loadTypes();
  assert.deepEqual([...byType.keys()].sort(), fromOneOf);
  assert.deepEqual([...EVENT_TYPES].sort(), fromOneOf);
  if (schema.properties?.type?.enum) assert.deepEqual([...schema.properties.type.enum].sort(), fromOneOf);
});

test("every closed object of an event has the schema's members, optional where it is", { skip }, () => {
  const schema = JSON.parse(readFileSync(schemaPath, "utf8"));
  const { resolve, withoutNull } = schemaTools(schema);
  const { checker, byType } = loadTypes();
  const faults = [];
  const nonNull = (type) => checker.getNonNullableType(type);

  const compare = (type, node, path, depth) => {
    node = withoutNull(node);
    type = nonNull(type);
    if (!node || depth > 12) return;
    if (node.type === "array" && node.items) {
      const element = checker.isArrayType(type) ? checker.getTypeArguments(type)[0] : null;
      if (element) compare(element, node.items, `${path}[]`, depth + 1);
      return;
    }
    if (!node.properties || node.additionalProperties !== false) return; // open: any members may come
    if (checker.getIndexInfosOfType(type).length > 0) {
      faults.push(`${path}: a closed object in the schema, an open record in the types`);
      return;
    }
    const wanted = Object.keys(node.properties).sort();
    const have = checker.getPropertiesOfType(type).map((p) => p.name).sort();
    if (JSON.stringify(wanted) !== JSON.stringify(have)) {
      faults.push(`${path}: schema ${wanted.join(",")} / types ${have.join(",")}`);
      return;
    }
    const required = new Set(node.required ?? []);
    for (const property of checker.getPropertiesOfType(type)) {
      const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
      if (optional === required.has(property.name)) {
        faults.push(`${path}.${property.name}: ${optional ? "optional" : "required"} in the types, not in the schema`);
      }
      compare(checker.getTypeOfSymbol(property), node.properties[property.name], `${path}.${property.name}`, depth + 1);
    }
  };

  for (const alt of schema.oneOf) {
    const node = resolve(alt);
    const name = node.properties.type.const;
    compare(byType.get(name), node, name, 0);
  }
  assert.deepEqual(faults, []);
});
