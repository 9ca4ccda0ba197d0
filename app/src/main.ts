import { mount } from 'svelte';
import App from './App.svelte';
import { invoke } from './lib/ipc';

// Start-up timing for the back end's log; a failure only reaches the console.
function reportPhase(name: string): void {
  invoke('log_startup_phase', { name, sinceStartMs: performance.now() }).catch((error) =>
    console.warn('[startup]', error),
  );
}

reportPhase('frontend.main.start');

const target = document.getElementById('app');
if (!target) throw new Error('missing #app element');

const app = mount(App, { target });
reportPhase('frontend.main.mounted');

export default app;
