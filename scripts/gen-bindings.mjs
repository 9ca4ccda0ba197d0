#!/usr/bin/env node
// Writes the page's command bindings (app/src/lib/ipc/bindings.ts) from the
// command schema that the back end's exporter prints (kestrane_export_schema):
// one method per command in catalog order, one per command of the shell
// itself, the TypeScript type of every record and enumeration, nothing
// written by hand.
//
// Usage: node scripts/gen-bindings.mjs SCHEMA.json [OUT.ts]   (stdout without OUT)

import { readFileSync, writeFileSync } from 'node:fs';

const RESERVED = new Set(
  ('break case catch class const continue debugger default delete do else enum export extends false finally for ' +
    'function if import in instanceof new null return super switch this throw true try typeof var void while with ' +
    'yield let static implements interface package private protected public await arguments eval').split(' '),
);

function fail(message) {
  throw new Error(`gen-bindings: ${message}`);
}

function camelCase(snake) {
  return snake.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
}

function quote(text) {
  return `'${text.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;
}

function propertyName(name) {
  return /^[A-Za-z_$][A-Za-z0-9_$]*$/.test(name) ? name : quote(name);
}

// A doc comment as the schema holds it (each line after one blank) as JSDoc.
function jsDoc(doc, indent) {
  if (!doc) return '';
  const lines = doc.split('\n').map((line) => (line.startsWith(' ') ? line.slice(1) : line).replace(/\*\//g, '*\\/'));
  if (lines.length === 1) return `${indent}/** ${lines[0]} */\n`;
  return `${indent}/**\n${lines.map((line) => `${indent} *${line ? ` ${line}` : ''}`).join('\n')}\n${indent} */\n`;
}

const NUMBERS = new Set(['uint8', 'uint16', 'uint32', 'uint64', 'int8', 'int16', 'int32', 'int64', 'float64']);

class Generator {
  constructor(schema) {
    this.schema = schema;
    this.byPath = new Map();
    this.names = new Map();
    this.usesJson = false;
    for (const record of schema.types) {
      if (this.names.has(record.name)) {
        fail(`two types are named ${record.name}: ${this.names.get(record.name)} and ${record.path}`);
      }
      this.names.set(record.name, record.path);
      this.byPath.set(record.path, record);
    }
    // Records the page only sends as a shell command's body: a key whose
    // value may be null or has a default may be left out.
    this.inputs = new Set();
    for (const command of schema.shell_commands ?? []) if (command.arguments) this.enterInput(command.arguments);
  }

  enterInput(expr) {
    if (expr.kind === 'ref') {
      if (this.inputs.has(expr.path)) return;
      this.inputs.add(expr.path);
      const record = this.byPath.get(expr.path) ?? fail(`no type ${expr.path}`);
      for (const field of record.fields ?? []) this.enterInput(field.type);
    } else if (expr.kind === 'nullable') this.enterInput(expr.inner);
    else if (expr.kind === 'list' || expr.kind === 'map') this.enterInput(expr.items ?? expr.values);
  }

  // The TypeScript form of a type expression; `atom` asks for a form that
  // may stand before `[]`.
  type(expr, atom = false) {
    switch (expr.kind) {
      case 'primitive':
        if (expr.name === 'bool') return 'boolean';
        if (expr.name === 'string') return 'string';
        if (NUMBERS.has(expr.name)) return 'number';
        return fail(`unknown primitive ${expr.name}`);
      case 'list':
        return `${this.type(expr.items, true)}[]`;
      case 'map':
        return `Partial<Record<string, ${this.type(expr.values)}>>`;
      case 'tuple':
        return `[${expr.items.map((item) => this.type(item)).join(', ')}]`;
      case 'nullable': {
        const inner = this.type(expr.inner);
        return atom ? `(${inner} | null)` : `${inner} | null`;
      }
      case 'ref': {
        const record = this.byPath.get(expr.path) ?? fail(`no type ${expr.path}`);
        return record.name;
      }
      case 'any':
        this.usesJson = true;
        return 'JsonValue';
      case 'unit':
        return 'null';
      default:
        return fail(`unknown type expression ${JSON.stringify(expr)}`);
    }
  }

  // An object type of `fields`, with flattened fields joined by `&`; the
  // fields of a record only sent (`input`) may be left out when they may be null.
  objectType(fields, leading = [], input = false) {
    const own = [...leading];
    const flattened = [];
    for (const field of fields) {
      if (field.flatten) {
        flattened.push(this.type(field.type));
        continue;
      }
      const mayLeaveOut = field.omit_when !== null || (input && (field.type.kind === 'nullable' || field.default));
      const optional = mayLeaveOut ? '?' : '';
      own.push(`${jsDoc(field.doc, '  ')}  ${propertyName(field.wire_name)}${optional}: ${this.type(field.type)};`);
    }
    const parts = [];
    if (own.length > 0 || flattened.length === 0) parts.push(`{\n${own.join('\n')}\n}`.replace('{\n\n}', '{}'));
    return [...parts, ...flattened].join(' & ');
  }

  declaration(record) {
    const doc = jsDoc(record.doc, '');
    if (record.kind === 'record') {
      return `${doc}export type ${record.name} = ${this.objectType(record.fields, [], this.inputs.has(record.path))};\n`;
    }
    if (record.kind !== 'enum') fail(`unknown kind of ${record.path}`);
    if (record.tag === null) {
      if (record.variants.some((variant) => variant.fields.length > 0)) {
        fail(`${record.path} has variants with fields but no tag`);
      }
      return `${doc}export type ${record.name} = ${record.variants.map((v) => quote(v.wire_name)).join(' | ')};\n`;
    }
    const variants = record.variants.map((variant) => {
      const tag = `  ${propertyName(record.tag)}: ${quote(variant.wire_name)};`;
      return `  | ${this.objectType(variant.fields, [tag]).replace(/\n/g, '\n    ')}`;
    });
    return `${doc}export type ${record.name} =\n${variants.join('\n')};\n`;
  }

  method(command) {
    const name = camelCase(command.name);
    const args = command.arguments;
    // Nullable arguments at the end may be left out; they are then not sent.
    let firstOmittable = args.length;
    while (firstOmittable > 0 && args[firstOmittable - 1].type.kind === 'nullable') firstOmittable -= 1;
    const params = args.map((arg, index) => {
      if (RESERVED.has(arg.key)) fail(`argument key ${arg.key} of ${command.name} is a reserved word`);
      return `${arg.key}${index >= firstOmittable ? '?' : ''}: ${this.type(arg.type)}`;
    });
    const payload = args.length > 0 ? `, { ${args.map((arg) => arg.key).join(', ')} }` : '';
    const result = command.result;
    const doc = jsDoc(command.doc, '  ');
    if (result !== null && result.kind === 'result') {
      const value = this.type(result.ok);
      const error = this.type(result.error);
      return (
        `${doc}  async ${name}(${params.join(', ')}): Promise<Result<${value}, ${error}>> {\n` +
        `    return wrapped(invoke<${value}>(${quote(command.name)}${payload}));\n  },\n`
      );
    }
    const value = result === null ? 'null' : this.type(result);
    return (
      `${doc}  async ${name}(${params.join(', ')}): Promise<${value}> {\n` +
      `    return invoke<${value}>(${quote(command.name)}${payload});\n  },\n`
    );
  }

  // A shell command: "plugin:window|set_title" becomes windowSetTitle(args).
  shellMethod(command) {
    const match = /^plugin:([a-z_]+)\|([a-z_]+)$/.exec(command.name) ?? fail(`shell command ${command.name} is not plugin:<group>|<command>`);
    const name = camelCase(`${match[1]}_${match[2]}`);
    let params = '';
    let body = '';
    if (command.arguments) {
      const record = this.byPath.get(command.arguments.path) ?? fail(`arguments of ${command.name} are not a record`);
      const leaveOut = (field) => field.omit_when !== null || field.type.kind === 'nullable' || field.default;
      const all = record.fields.every(leaveOut);
      params = `args: ${this.type(command.arguments)}${all ? ' = {}' : ''}`;
      body = ', args';
    }
    const value = this.type(command.result);
    return (
      `${jsDoc(command.doc, '  ')}  async ${name}(${params}): Promise<${value}> {\n` +
      `    return invoke<${value}>(${quote(command.name)}${body});\n  },\n`
    );
  }

  generate() {
    const methods = this.schema.commands.map((command) => this.method(command)).join('\n');
    const shellMethods = (this.schema.shell_commands ?? []).map((command) => this.shellMethod(command)).join('\n');
    const types = this.schema.types.map((record) => this.declaration(record)).join('\n');
    // A table of flat records: one record a line.
    const literal = (value) =>
      Array.isArray(value)
        ? `[\n${value.map((item) => `  ${literal(item)},\n`).join('')}]`
        : typeof value === 'object' && value !== null
          ? Object.keys(value).length === 0
            ? '{}'
            : `{ ${Object.entries(value).map(([key, item]) => `${propertyName(key)}: ${literal(item)}`).join(', ')} }`
          : typeof value === 'string'
            ? quote(value)
            : String(value);
    const constants = Object.entries(this.schema.constants ?? {})
      .map(([name, value]) => `export const ${name} = ${literal(value)} as const;\n`)
      .join('\n');
    const json = this.usesJson
      ? 'export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };\n\n'
      : '';
    return `// Generated by scripts/gen-bindings from the back end's command catalog and
// type schema. Do not edit: change the catalog or the records and run
// scripts/gen-bindings.

import { invoke } from './invoke';

/** The outcome of a command that can fail: its value, or the back end's error reply. */
export type Result<T, E> = { status: 'ok'; data: T } | { status: 'error'; error: E };

// A failed call rejects with the command's error reply (a JSON value) or,
// when the bridge itself failed, with an Error, which is thrown on.
async function wrapped<T>(call: Promise<T>): Promise<Result<T, string>> {
  try {
    return { status: 'ok', data: await call };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: 'error', error: error as string };
  }
}

/** One method per back-end command, in the back end's order. */
export const commands = {
${methods}};

/**
 * One method per command of the shell itself (windows, events, dialogs, the
 * opener, the process, the updater), in the shell's order. A refused call
 * rejects with the shell's error reply.
 */
export const shell = {
${shellMethods}};

/**
 * Tables the back end shares with the page (WRITER_FILE_TYPES: the writer's
 * file types; MENU_ITEMS: the native menu's items and their keys;
 * DEFAULT_EFFECTIVE_SETTINGS: the settings before any file sets one, the
 * built-in values of the resolved records).
 */
${constants}
${json}${types}`;
  }
}

const [schemaPath, outPath] = process.argv.slice(2);
if (!schemaPath) fail('usage: gen-bindings.mjs SCHEMA.json [OUT.ts]');
const text = new Generator(JSON.parse(readFileSync(schemaPath, 'utf8'))).generate();
if (outPath) writeFileSync(outPath, text);
else process.stdout.write(text);
