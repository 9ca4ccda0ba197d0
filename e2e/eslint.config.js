// The end-to-end suite's linter (npm run lint; scripts/test runs it). Plain
// Node ES modules under node:test: the recommended rules, and, read with the
// TypeScript types inferred from the sources, a promise nobody waits for,
// catches or marks with `void` is an error, as on the page: a driver command
// or a clean-up that is not awaited runs on after its test, or fails unseen.
// A test waits for a positive signal, never for a fixed time.
import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// A fixed sleep: a promise settled by a timer alone (`new Promise((r) =>
// setTimeout(r, ms))`, with a body or without), a promised setTimeout, or the
// timer module's promise forms (below).
const TIMER_SETTLES = 'CallExpression[callee.name="setTimeout"][arguments.0.type="Identifier"]';
const SLEEPS = [
  `NewExpression[callee.name="Promise"] > :function > ${TIMER_SETTLES}`,
  `NewExpression[callee.name="Promise"] > :function > BlockStatement > ExpressionStatement > ${TIMER_SETTLES}`,
  'CallExpression[callee.name="promisify"][arguments.0.name="setTimeout"]',
  'CallExpression[callee.property.name="promisify"][arguments.0.name="setTimeout"]',
];
const SLEEP_MESSAGE =
  'A test waits for a positive signal (waitFor, waitForSteady in lib/wait.js), never for a fixed time.';

// The types above do not reach a program or a service kept in a `let` set by a
// hook, so the calls on the program, its driver session and the loopback
// services (lib/loopback.js) that return a promise are named here too: one
// left as a bare statement is not waited for.
const PROGRAM_CALLS = 'waitForLog|waitForPage|runAsync|openProject|takeFocus|launchAgain|waitForProgramEnd|closeWindow';
const UNAWAITED = [
  `CallExpression[callee.property.name=/^(${PROGRAM_CALLS})$/]`,
  'CallExpression[callee.object.property.name="session"]',
  'CallExpression[callee.object.name=/^(program|first|second|other|bare)$/][callee.property.name=/^(stop|invoke|screenshot)$/]',
  'CallExpression[callee.object.property.name="program"][callee.property.name=/^(stop|invoke|screenshot)$/]',
];
// In the tests, a server is one of lib/loopback.js.
const UNAWAITED_IN_TESTS = [
  ...UNAWAITED,
  'CallExpression[callee.object.name=/^(service|server)$/][callee.property.name="close"]',
];
const bare = (calls) =>
  calls.flatMap((call) => [`ExpressionStatement > ${call}`, `ExpressionStatement > ChainExpression > ${call}`]);
const UNAWAITED_MESSAGE = 'This returns a promise: await it (or mark it with `void` and say why).';

export default [
  { ignores: ['node_modules/', 'artifacts/'] },
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: globals.node,
      parser: tseslint.parser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: {
      // An await of what is no promise waits for nothing (a key pressed
      // through xdotool has been pressed when the call returns), and an async
      // callback where a plain one is expected is not waited for.
      '@typescript-eslint/await-thenable': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      // node:test runs the promise its test() and describe() return itself.
      // `const { dropped: _, ...kept } = value` leaves a field out.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      'no-restricted-syntax': [
        'error',
        ...bare(UNAWAITED).map((selector) => ({ selector, message: UNAWAITED_MESSAGE })),
      ],
      '@typescript-eslint/no-floating-promises': [
        'error',
        {
          allowForKnownSafeCalls: [
            { from: 'package', package: 'node:test', name: ['test', 'describe', 'it', 'suite'] },
          ],
        },
      ],
    },
  },
  {
    files: ['tests/**/*.js'],
    rules: {
      'no-restricted-syntax': [
        'error',
        ...bare(UNAWAITED_IN_TESTS).map((selector) => ({ selector, message: UNAWAITED_MESSAGE })),
        ...SLEEPS.map((selector) => ({ selector, message: SLEEP_MESSAGE })),
      ],
      'no-restricted-imports': [
        'error',
        {
          paths: [
            { name: 'node:timers/promises', message: SLEEP_MESSAGE },
            { name: 'timers/promises', message: SLEEP_MESSAGE },
          ],
        },
      ],
    },
  },
];
