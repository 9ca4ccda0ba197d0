// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import type { AiSettings } from '../../lib/ipc/bindings';
import {
  addressProblem,
  agentOptions,
  AiSettingsStore,
  defaultAiSettings,
  parseTemperature,
  talkConfigured,
  talkService,
} from './aiSettings.svelte';

function settings(change: (s: AiSettings) => void): AiSettings {
  const s = defaultAiSettings();
  change(s);
  return s;
}

describe('AI settings', () => {
  it('turns the talk settings into the service a chat sends to, the memory joined to the instructions', () => {
    const s = settings((x) => {
      x.talk = {
        base_url: ' http://127.0.0.1:8080/v1 ',
        api_key: ' sk-1 ',
        model: ' m ',
        system_prompt: 'Be brief.',
        temperature: 0.3,
      };
    });
    expect(talkConfigured(s)).toBe(true);
    expect(talkService(s, 'The hero is Ann.')).toEqual({
      baseUrl: 'http://127.0.0.1:8080/v1',
      apiKey: 'sk-1',
      model: 'm',
      systemPrompt: 'Be brief.\n\nThe hero is Ann.',
      temperature: 0.3,
    });
    expect(talkService(defaultAiSettings())).toMatchObject({ systemPrompt: undefined, temperature: undefined });
    expect(talkConfigured(settings((x) => (x.talk.base_url = 'https://a')))).toBe(false);
  });

  it('turns the agent settings into the options of a new session', () => {
    expect(agentOptions(defaultAiSettings(), '/book')).toEqual({
      cli_path: null,
      model: null,
      permission_mode: null,
      system_prompt: null,
      add_dirs: ['/book'],
    });
    const s = settings((x) => {
      x.agent = {
        cli_path: '/opt/claude',
        model: 'opus',
        permission_mode: 'plan',
        system_prompt: '',
        attach_project_root: false,
      };
    });
    expect(agentOptions(s, '/book', 'Memory.')).toEqual({
      cli_path: '/opt/claude',
      model: 'opus',
      permission_mode: 'plan',
      system_prompt: 'Memory.',
      add_dirs: [],
    });
  });

  it.each([
    ['', null],
    ['https://api.example.com/v1', null],
    ['http://localhost:11434/v1', null],
    ['http://127.0.0.1:9/v1', null],
    ['http://[::1]:9/v1', null],
    ['http://192.168.1.5/v1', 'insecure'],
    ['http://127.0.0.2/v1', 'insecure'],
    ['ftp://example.com', 'invalid'],
    ['example.com/v1', 'invalid'],
  ])('judges the address %j as %j', (url, problem) => {
    expect(addressProblem(url)).toBe(problem);
  });

  it.each([
    ['', null],
    ['0.7', 0.7],
    ['2', 2],
    ['2.5', 'invalid'],
    ['-1', 'invalid'],
    ['warm', 'invalid'],
  ])('reads the temperature %j as %j', (text, value) => {
    expect(parseTemperature(text)).toBe(value);
  });

  it('loads, stores what the form holds and keeps a failure to show', async () => {
    const stored = settings((x) => (x.talk.model = 'm'));
    const backend = {
      getAiSettings: vi.fn(async () => ({ status: 'ok' as const, data: stored })),
      setAiSettings: vi.fn(async (_s: AiSettings) => ({ status: 'ok' as const, data: null })),
      claudeCliDetect: vi.fn(async () => ({ path: '/usr/bin/claude', version: '1.0' })),
    };
    const store = new AiSettingsStore(backend);
    await Promise.all([store.ensureLoaded(), store.ensureLoaded()]);
    expect(backend.getAiSettings).toHaveBeenCalledTimes(1);
    expect(store.settings.talk.model).toBe('m');

    const next = settings((x) => (x.talk = { ...x.talk, base_url: 'https://a', model: 'm', api_key: 'k' }));
    expect(await store.save(next)).toBe(true);
    expect(backend.setAiSettings).toHaveBeenCalledWith(next);
    expect(store.talkConfigured).toBe(true);

    backend.setAiSettings.mockResolvedValueOnce({ status: 'error', error: 'IO error: disk full' } as never);
    expect(await store.save(defaultAiSettings())).toBe(false);
    expect(store.error).toBe('IO error: disk full');
    expect(store.talkConfigured).toBe(true);

    await store.detect();
    await store.detect();
    expect(backend.claudeCliDetect).toHaveBeenCalledTimes(1);
    expect(store.detected).toEqual({ path: '/usr/bin/claude', version: '1.0' });
  });

  it('looks for the agent again when asked to, so one installed later is found without a restart', async () => {
    const found = { path: '/usr/local/bin/claude', version: '2.0' };
    const claudeCliDetect = vi.fn().mockResolvedValueOnce(null).mockResolvedValueOnce(found);
    const store = new AiSettingsStore({ claudeCliDetect } as never);
    await store.detect();
    expect(store.detected).toBeNull();
    await store.detect(true);
    expect(claudeCliDetect).toHaveBeenCalledTimes(2);
    expect(store.detected).toEqual(found);
  });
});
