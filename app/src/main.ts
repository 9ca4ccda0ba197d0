import './app.css';

import { mount } from 'svelte';

import App from './App.svelte';
import { i18n } from './lib/i18n';
import './lib/ipc';
import { boot, phases } from './lib/startup';
import { currentWindow } from './lib/window';
import { startUiStore } from './stores';
import { exposePageHandle } from './stores/pageHandle';

// The stores exist from here on; the boot starts right after.
startUiStore();
exposePageHandle();

void boot({
  phases,
  translator: i18n,
  window: currentWindow,
  findTarget: () => document.getElementById('app'),
  mount: (target) => {
    mount(App, { target });
  },
  events: window,
  requestFrame: (callback) => requestAnimationFrame(() => callback()),
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  console,
});
