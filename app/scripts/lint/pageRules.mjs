// The page's architecture, checked on each module's syntax tree (eslint.config.js
// turns these rules on; scripts/lint/pageRules.test.ts keeps a failing case of
// each).
//
// The folders of src/ depend in one direction: components on stores and lib,
// stores on lib, and lib (pure logic, the bridge, editor extensions) on nothing
// of the other two; none of them on the composition root (the modules directly
// in src/). Outside the bridge (lib/ipc) nothing calls the back end or the
// shell by a command's name: commands go through the generated bindings
// (lib/ipc/bindings.ts: `commands` and `shell`; what else the bridge gives is
// listed in the configuration, some of it to one module alone), and the
// bridge's address ("ipc://") appears nowhere else. A module of lib or stores
// does nothing on being imported (its top level holds declarations only; the
// page's start, src/page.ts, joins what needs joining) and builds no store: the
// composition (src/composition.svelte.ts) builds the window's stores, reached
// through the context (stores/window/context.ts) or built on first use through
// its `lazy` cache. A component takes the part of the window its concern needs
// (stores/window/context.ts: `documentsContext()`, `projectContext()`, ...) or
// props; only the modules listed in the configuration take the whole window
// with `windowStores()`. The rules read every source of the page: TypeScript,
// JavaScript and components, whose module script (`<script module>`) is what
// runs when one is imported.
import { dirname, resolve, sep } from 'node:path';

const LAYERS = { lib: 0, stores: 1, components: 2 };
const ROOT_LAYER = 3;

/** Where `file` sits below its `src` folder: { src, name } or null. */
function place(file) {
  const normal = file.split(sep).join('/');
  const at = normal.lastIndexOf('/src/');
  if (at < 0) return null;
  return { src: normal.slice(0, at + 4), name: normal.slice(at + 5) };
}

function layerOfName(name) {
  const parts = name.split('/');
  if (parts.length === 1) return ROOT_LAYER;
  return LAYERS[parts[0]] ?? ROOT_LAYER;
}

/** The module `spec` names from `file`, relative to src ("lib/ipc/invoke"), or null for a package. */
function target(file, spec, src) {
  if (!spec.startsWith('.') && !spec.startsWith('/')) return null;
  const absolute = resolve(dirname(file), spec).split(sep).join('/');
  if (!absolute.startsWith(src + '/')) return absolute === src ? '' : null;
  return absolute.slice(src.length + 1).replace(/\.(ts|js|mjs)$/, '');
}

const bridgeName = (name) => name === 'lib/ipc' || name.startsWith('lib/ipc/');
const inBridge = (name) => name.startsWith('lib/ipc/');

/** The specifier of an import-like node, a string, or { prefix } for a template, or null when not static. */
function specifierOf(source) {
  if (!source) return null;
  if (source.type === 'Literal' && typeof source.value === 'string') return source.value;
  if (source.type === 'TemplateLiteral') {
    if (source.expressions.length === 0) return source.quasis[0].value.cooked;
    return { prefix: source.quasis[0].value.cooked };
  }
  return { prefix: '' };
}

/** Every module a file reaches by import: calls `found(node, spec, kind)`. */
function importVisitors(found) {
  return {
    ImportDeclaration: (node) => found(node, specifierOf(node.source), 'import'),
    ExportNamedDeclaration: (node) => node.source && found(node, specifierOf(node.source), 'export'),
    ExportAllDeclaration: (node) => found(node, specifierOf(node.source), 'export-all'),
    ImportExpression: (node) => found(node, specifierOf(node.source), 'dynamic'),
    TSImportEqualsDeclaration: (node) =>
      node.moduleReference.type === 'TSExternalModuleReference' &&
      found(node, specifierOf(node.moduleReference.expression), 'require'),
    // `require(...)` in a module of the page is as much an import as any.
    'CallExpression[callee.type="Identifier"][callee.name="require"]': (node) =>
      found(node, specifierOf(node.arguments[0]), 'require'),
  };
}

const isTestFile = (name) => /\.test\.(ts|js)$/.test(name);

/** A rule of the page: a problem, its description, its lists of names as options, its messages. */
function pageRule({ description, lists = [], messages, create }) {
  const schema =
    lists.length === 0
      ? []
      : [
          {
            type: 'object',
            properties: Object.fromEntries(lists.map((list) => [list, { type: 'array', items: { type: 'string' } }])),
            additionalProperties: false,
          },
        ];
  return { meta: { type: 'problem', docs: { description }, schema, messages }, create };
}

// ---------------------------------------------------------------------------

const layerDirection = pageRule({
  description: 'components → stores → lib, and none of them on the composition root',
  messages: {
    upward: '{{name}} imports {{spec}}: the page depends components → stores → lib, and none of them on src/ itself',
    unknown: '{{name}} imports a module named at run time: name it by a plain string so its layer is known',
  },
  create(context) {
    const here = place(context.filename);
    if (!here) return {};
    const own = layerOfName(here.name);
    if (own === ROOT_LAYER) return {};
    return importVisitors((node, spec) => {
      if (spec === null) return;
      let name;
      if (typeof spec === 'string') name = target(context.filename, spec, here.src);
      else {
        // A template names a module by its first part: a folder of src, or nothing known.
        const prefix = spec.prefix;
        if (!prefix.startsWith('.') || !prefix.includes('/')) {
          context.report({ node, messageId: 'unknown', data: { name: here.name } });
          return;
        }
        name = target(context.filename, prefix.slice(0, prefix.lastIndexOf('/')) || '.', here.src);
        if (name !== null) name = name === '' ? '' : `${name}/x`;
      }
      if (name === null) return;
      const layer = name === '' ? ROOT_LAYER : layerOfName(name);
      if (layer > own) {
        context.report({
          node,
          messageId: 'upward',
          data: { name: here.name, spec: typeof spec === 'string' ? spec : `${spec.prefix}…` },
        });
      }
    });
  },
});

// ---------------------------------------------------------------------------

const bridgeThroughBindings = pageRule({
  description: 'outside lib/ipc, commands and the shell are called through lib/ipc/bindings',
  lists: ['open', 'granted'],
  messages: {
    through: '{{name}} reaches the bridge ({{what}}): call commands and the shell through lib/ipc/bindings',
  },
  create(context) {
    const here = place(context.filename);
    if (!here || inBridge(here.name) || isTestFile(here.name)) return {};
    // What the bridge's other modules give the rest of the page (types aside),
    // and what they give one module alone ("module name").
    const open = new Set(context.options[0]?.open ?? []);
    const granted = new Set(context.options[0]?.granted ?? []);
    const report = (node, what) => context.report({ node, messageId: 'through', data: { name: here.name, what } });
    const bridgeModule = (spec) => {
      if (typeof spec !== 'string') return null;
      const name = target(context.filename, spec, here.src);
      return name !== null && bridgeName(name) && name !== 'lib/ipc/bindings' ? name : null;
    };
    const visitors = importVisitors((node, spec, kind) => {
      if (spec !== null && typeof spec !== 'string') {
        // A module named at run time may be the bridge; only a plain name can be checked.
        const prefix = spec.prefix;
        const folder = prefix.includes('/') ? prefix.slice(0, prefix.lastIndexOf('/')) : '';
        const name = prefix.startsWith('.') && folder ? target(context.filename, folder, here.src) : null;
        if (name === null || name === '' || bridgeName(name) || 'lib'.startsWith(name) || name === 'lib') {
          report(node, 'a module named at run time');
        }
        return;
      }
      const module = bridgeModule(spec);
      if (module === null) return;
      if (node.importKind === 'type' || node.exportKind === 'type') return;
      if (kind === 'dynamic' || kind === 'require' || kind === 'export-all') {
        report(node, `all of ${module}`);
        return;
      }
      for (const specifier of node.specifiers ?? []) {
        if (specifier.importKind === 'type' || specifier.exportKind === 'type') continue;
        if (specifier.type === 'ImportNamespaceSpecifier' || specifier.type === 'ImportDefaultSpecifier') {
          report(specifier, `all of ${module}`);
          continue;
        }
        const imported = specifier.type === 'ImportSpecifier' ? specifier.imported : specifier.local;
        const given = imported.type === 'Identifier' ? imported.name : imported.value;
        if (!open.has(given) && !granted.has(`${here.name} ${given}`)) report(specifier, `${given} from ${module}`);
      }
    });
    // The bridge as the page hands it to the shell and automation.
    visitors['MemberExpression'] = (node) => {
      const key = node.computed ? node.property.type === 'Literal' && node.property.value : node.property.name;
      if (key === '__KESTRANE_IPC__') report(node, 'window.__KESTRANE_IPC__');
    };
    visitors['Identifier[name="__KESTRANE_IPC__"]'] = (node) => {
      if (node.parent?.type !== 'MemberExpression' || node.parent.object === node) report(node, '__KESTRANE_IPC__');
    };
    return visitors;
  },
});

// ---------------------------------------------------------------------------

/** The text of a string-valued expression as far as it is known; unknown parts are "\u0000". */
function foldString(node, scopeOf, seen = new Set()) {
  if (!node || seen.has(node)) return '\u0000';
  seen.add(node);
  switch (node.type) {
    case 'Literal':
      return typeof node.value === 'string' ? node.value : String(node.value);
    case 'TemplateLiteral':
      return node.quasis
        .map((quasi, i) =>
          i < node.expressions.length
            ? quasi.value.cooked + foldString(node.expressions[i], scopeOf, seen)
            : quasi.value.cooked,
        )
        .join('');
    case 'BinaryExpression':
      return node.operator === '+'
        ? foldString(node.left, scopeOf, seen) + foldString(node.right, scopeOf, seen)
        : '\u0000';
    case 'TSAsExpression':
    case 'TSSatisfiesExpression':
    case 'TSNonNullExpression':
      return foldString(node.expression, scopeOf, seen);
    case 'Identifier': {
      const variable = findVariable(scopeOf(node), node.name);
      const definition = variable?.defs[0];
      if (definition?.type === 'Variable' && definition.parent.kind === 'const' && definition.node.init) {
        if (definition.node.id.type === 'Identifier') return foldString(definition.node.init, scopeOf, seen);
      }
      return '\u0000';
    }
    case 'CallExpression': {
      const callee = node.callee;
      if (callee.type !== 'MemberExpression' || callee.computed) return '\u0000';
      if (callee.property.name === 'concat') {
        return [callee.object, ...node.arguments].map((part) => foldString(part, scopeOf, seen)).join('');
      }
      if (callee.property.name === 'join' && callee.object.type === 'ArrayExpression') {
        const separator = node.arguments[0] ? foldString(node.arguments[0], scopeOf, seen) : ',';
        return callee.object.elements.map((part) => foldString(part, scopeOf, seen)).join(separator);
      }
      return '\u0000';
    }
    default:
      return '\u0000';
  }
}

function findVariable(scope, name) {
  for (let at = scope; at; at = at.upper) {
    const variable = at.set.get(name);
    if (variable) return variable;
  }
  return null;
}

// "ipc:" anywhere, or "ipc" standing alone as a whole part (a scheme kept for later).
const ADDRESS = /ipc\s*:|^\s*ipc\s*$/i;

const noBridgeAddress = pageRule({
  description: 'the bridge is reached by its address ("ipc://") only inside lib/ipc',
  messages: {
    address: '{{name}} reaches the bridge by its address: call commands and the shell through lib/ipc/bindings',
  },
  create(context) {
    const here = place(context.filename);
    if (!here || inBridge(here.name) || isTestFile(here.name)) return {};
    const source = context.sourceCode;
    const scopeOf = (node) => source.getScope(node);
    const report = (node) => context.report({ node, messageId: 'address', data: { name: here.name } });
    // Only the outermost string expression is folded; its parts are inside it.
    const isPart = (node) => {
      const parent = node.parent;
      return (
        (parent?.type === 'BinaryExpression' && parent.operator === '+') ||
        parent?.type === 'TemplateLiteral' ||
        (parent?.type === 'CallExpression' && parent.callee.type === 'MemberExpression') ||
        (parent?.type === 'MemberExpression' && parent.object === node) ||
        parent?.type === 'ArrayExpression'
      );
    };
    const check = (node) => {
      if (isPart(node) && !ADDRESS.test(String(node.value ?? ''))) return;
      const text = foldString(node, scopeOf);
      if (ADDRESS.test(text) || text.split('\u0000').some((piece) => ADDRESS.test(piece))) report(node);
    };
    return {
      Literal: (node) => typeof node.value === 'string' && check(node),
      TemplateLiteral: check,
      BinaryExpression: (node) => node.operator === '+' && check(node),
      'CallExpression[callee.type="MemberExpression"]': (node) =>
        ['concat', 'join'].includes(node.callee.property?.name) && check(node),
      // Svelte markup: an attribute's text.
      SvelteLiteral: (node) => ADDRESS.test(node.value) && report(node),
    };
  },
});

// ---------------------------------------------------------------------------

// What may stand at the top level of a module of lib or stores.
const DECLARATIONS = new Set([
  'ImportDeclaration',
  'ExportNamedDeclaration',
  'ExportDefaultDeclaration',
  'ExportAllDeclaration',
  'VariableDeclaration',
  'FunctionDeclaration',
  'ClassDeclaration',
  'TSInterfaceDeclaration',
  'TSTypeAliasDeclaration',
  'TSEnumDeclaration',
  'TSModuleDeclaration',
  'TSDeclareFunction',
  'TSImportEqualsDeclaration',
  'EmptyStatement',
]);

// Calls that do something on their own: the page's globals and timers.
const ACTING_GLOBALS = new Set([
  'window',
  'document',
  'globalThis',
  'self',
  'navigator',
  'localStorage',
  'sessionStorage',
  'location',
  'history',
  'fetch',
  'setTimeout',
  'setInterval',
  'requestAnimationFrame',
  'requestIdleCallback',
  'queueMicrotask',
  'addEventListener',
  'removeEventListener',
  'dispatchEvent',
  'postMessage',
  'alert',
  'confirm',
  'prompt',
  'open',
  'close',
  'console',
  'XMLHttpRequest',
  'WebSocket',
  'EventSource',
  'Worker',
  'BroadcastChannel',
  'MutationObserver',
  'ResizeObserver',
  'IntersectionObserver',
  '$effect',
]);

const isFunction = (node) =>
  node?.type === 'FunctionExpression' ||
  node?.type === 'ArrowFunctionExpression' ||
  node?.type === 'FunctionDeclaration';

/** The identifier a callee starts from (`window` of `window.addEventListener`). */
function rootName(node) {
  let at = node;
  while (at) {
    if (at.type === 'Identifier') return at.name;
    if (at.type === 'MemberExpression') at = at.object;
    else if (at.type === 'CallExpression') at = at.callee;
    else if (at.type === 'ChainExpression' || at.type === 'TSNonNullExpression' || at.type === 'TSAsExpression') {
      at = at.expression;
    } else return null;
  }
  return null;
}

/** Walks the parts of `node` that run when the module loads: into immediately called functions, not into others. */
function walkRunning(node, visit, keys) {
  const stack = [node];
  while (stack.length > 0) {
    const at = stack.pop();
    if (!at || typeof at.type !== 'string') continue;
    visit(at);
    if (isFunction(at) && !(at.parent?.type === 'CallExpression' && at.parent.callee === at)) continue;
    if (at.type === 'ClassBody') {
      // Only static members run on load.
      for (const member of at.body) {
        if (member.static && member.value && !isFunction(member.value)) stack.push(member.value);
        if (member.type === 'StaticBlock') stack.push(...member.body);
      }
      continue;
    }
    for (const key of keys[at.type] ?? Object.keys(at)) {
      if (key === 'parent') continue;
      const child = at[key];
      if (Array.isArray(child)) stack.push(...child);
      else if (child && typeof child.type === 'string') stack.push(child);
    }
  }
}

/** The top-level code of a module that runs on load: each variable's initialiser and static class parts. */
function runningRoots(program) {
  const roots = [];
  for (const statement of importedStatements(program)) {
    const declaration =
      statement.type === 'ExportNamedDeclaration' || statement.type === 'ExportDefaultDeclaration'
        ? statement.declaration
        : statement;
    if (!declaration) continue;
    if (declaration.type === 'VariableDeclaration') {
      for (const one of declaration.declarations) if (one.init) roots.push({ node: one.init, name: nameOf(one.id) });
    } else if (declaration.type === 'ClassDeclaration' || declaration.type === 'ClassExpression') {
      roots.push({ node: declaration.body, name: declaration.id?.name ?? 'default' });
      if (declaration.superClass) roots.push({ node: declaration.superClass, name: declaration.id?.name });
    } else if (statement.type === 'ExportDefaultDeclaration' && !isFunction(declaration)) {
      roots.push({ node: declaration, name: 'default' });
    }
  }
  return roots;
}

function nameOf(id) {
  if (id.type === 'Identifier') return id.name;
  return '(destructured)';
}

const inLogicLayers = (name) => {
  const layer = layerOfName(name);
  return (layer === LAYERS.lib || layer === LAYERS.stores) && /\.(ts|js|svelte)$/.test(name) && !isTestFile(name);
};

/** Whether a component's script is its module script, which runs when the component is imported. */
const isModuleScript = (script) =>
  script.startTag.attributes.some(
    (attribute) =>
      attribute.type === 'SvelteAttribute' &&
      (attribute.key.name === 'module' ||
        (attribute.key.name === 'context' && attribute.value.some((part) => part.value === 'module'))),
  );

/** The top-level statements of a module that run when it is imported: a component's module script. */
function importedStatements(program) {
  if (!program.body.some((node) => node.type.startsWith('Svelte'))) return program.body;
  return program.body
    .filter((node) => node.type === 'SvelteScriptElement' && isModuleScript(node))
    .flatMap((script) => script.body);
}

const noWorkOnImport = pageRule({
  description: 'a module of lib or stores does nothing on being imported',
  messages: {
    statement: '{{name}} runs a statement on import: its top level holds declarations only',
    call: '{{name}} calls {{callee}} on import: src/page.ts joins what needs joining',
    immediate: '{{name}} runs a function on import: its top level holds declarations only',
  },
  create(context) {
    const here = place(context.filename);
    if (!here || !inLogicLayers(here.name)) return {};
    const keys = context.sourceCode.visitorKeys;
    return {
      Program(program) {
        for (const statement of importedStatements(program)) {
          if (DECLARATIONS.has(statement.type) || statement.directive !== undefined) continue;
          context.report({ node: statement, messageId: 'statement', data: { name: here.name } });
        }
        for (const { node } of runningRoots(program)) {
          walkRunning(
            node,
            (at) => {
              if (at.type === 'CallExpression' && isFunction(at.callee)) {
                context.report({ node: at, messageId: 'immediate', data: { name: here.name } });
              } else if (at.type === 'CallExpression' || at.type === 'NewExpression') {
                const root = rootName(at.callee);
                if (root !== null && ACTING_GLOBALS.has(root)) {
                  context.report({ node: at, messageId: 'call', data: { name: here.name, callee: root } });
                }
              } else if (at.type === 'AssignmentExpression' || at.type === 'UpdateExpression') {
                context.report({ node: at, messageId: 'statement', data: { name: here.name } });
              } else if (at.type === 'AwaitExpression') {
                context.report({ node: at, messageId: 'statement', data: { name: here.name } });
              }
            },
            keys,
          );
        }
      },
    };
  },
});

// ---------------------------------------------------------------------------

// A callee that builds something: `createX()`, `makeX()`, `buildX()`, `newX()`, `xStore()`.
const FACTORY = /^(create|make|build|new)([A-Z_$]|$)|Store$/;

const noStoreOnImport = pageRule({
  description: 'the composition builds the window\u2019s stores; lib and stores build none on import',
  lists: ['plain', 'allowed'],
  messages: {
    builds: "{{name}} builds {{what}} on import: the composition builds the window's stores",
  },
  create(context) {
    const here = place(context.filename);
    if (!here || !inLogicLayers(here.name)) return {};
    const plain = new Set(context.options[0]?.plain ?? []);
    const allowed = new Set(context.options[0]?.allowed ?? []);
    const inStores = layerOfName(here.name) === LAYERS.stores;
    const keys = context.sourceCode.visitorKeys;
    return {
      Program(program) {
        for (const { node, name } of runningRoots(program)) {
          if (allowed.has(`${here.name} ${name}`)) continue;
          walkRunning(
            node,
            (at) => {
              const report = () =>
                context.report({ node: at, messageId: 'builds', data: { name: here.name, what: name } });
              if (at.type === 'NewExpression') {
                const built = rootName(at.callee);
                if (inStores || built === null || !plain.has(built)) report();
              } else if (at.type === 'CallExpression') {
                const callee =
                  at.callee.type === 'Identifier'
                    ? at.callee.name
                    : at.callee.type === 'MemberExpression' && !at.callee.computed
                      ? at.callee.property.name
                      : null;
                if (callee === '$state' || callee === '$derived' || (callee !== null && FACTORY.test(callee))) report();
              }
            },
            keys,
          );
        }
      },
    };
  },
});

// ---------------------------------------------------------------------------

const wholeWindowListed = pageRule({
  description: 'only the listed modules take the whole window with windowStores()',
  lists: ['modules'],
  messages: {
    whole: '{{name}} takes the whole window: take the part of it its concern needs (stores/window/context.ts) or props',
  },
  create(context) {
    const here = place(context.filename);
    if (!here || isTestFile(here.name)) return {};
    const listed = new Set(context.options[0]?.modules ?? []);
    if (listed.has(here.name)) return {};
    const report = (node) => context.report({ node, messageId: 'whole', data: { name: here.name } });
    const keyName = (key, computed) =>
      !computed && key.type === 'Identifier' ? key.name : key.type === 'Literal' ? key.value : null;
    return {
      ImportSpecifier(node) {
        const name = node.imported.type === 'Identifier' ? node.imported.name : node.imported.value;
        if (name === 'windowStores' && node.importKind !== 'type' && node.parent.importKind !== 'type') report(node);
      },
      ExportSpecifier(node) {
        const name = node.local.type === 'Identifier' ? node.local.name : node.local.value;
        if (name === 'windowStores' && node.parent.source) report(node);
      },
      MemberExpression(node) {
        if (keyName(node.property, node.computed) === 'windowStores') report(node);
      },
      Property(node) {
        if (node.parent.type === 'ObjectPattern' && keyName(node.key, node.computed) === 'windowStores') report(node);
      },
      'CallExpression[callee.type="Identifier"][callee.name="windowStores"]': report,
    };
  },
});

export const rules = {
  'layer-direction': layerDirection,
  'bridge-through-bindings': bridgeThroughBindings,
  'no-bridge-address': noBridgeAddress,
  'no-work-on-import': noWorkOnImport,
  'no-store-on-import': noStoreOnImport,
  'whole-window-listed': wholeWindowListed,
};

export default { meta: { name: 'kestrane-page' }, rules };
