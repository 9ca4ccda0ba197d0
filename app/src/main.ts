import './app.css';

import { mount } from 'svelte';

import App from './App.svelte';
import { i18n } from './lib/i18n';
import { boot, phases } from './lib/startup';
import { currentWindow, whenIdle } from './lib/window';
import { startPage } from './page';
import { windowContext } from './stores/window/context';

// The window's shared objects are built here; the boot mounts the interface with them.
const page = startPage();

void boot({
  phases,
  translator: i18n,
  window: currentWindow,
  findTarget: () => document.getElementById('app'),
  mount: (target) => {
    mount(App, { target, context: windowContext(page) });
  },
  events: window,
  requestFrame: (callback) => requestAnimationFrame(() => callback()),
  whenIdle,
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  console,
});
