import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { i18n } from '../i18n';
import type { Result, TemplateFileSummary } from '../ipc/bindings';
import type { TextQuestionText } from '../dialogs';
import { TemplateStore, type TemplateFilesBackend } from './templateStore.svelte';
import { describeTemplateFailure } from './templateFailure';

// The panel loads both with it.
beforeAll(() => i18n.loadParts(['templates', 'errors']));
afterEach(() => i18n.setLocale('en'));

describe('a template id the back end turns down, in the writer’s language', () => {
  it.each([
    [
      "Invalid input: template id: illegal character '/' in a/b",
      'A template id cannot hold “/”: use only lowercase letters a–z, digits and dashes.',
      '模板 ID 中不能有“/”：只能用小写字母 a–z、数字和连字符。',
    ],
    [
      "Invalid input: template id: illegal character ' ' in scene 2",
      'A template id cannot hold a space: use only lowercase letters a–z, digits and dashes.',
      '模板 ID 中不能有空格：只能用小写字母 a–z、数字和连字符。',
    ],
    [
      "Invalid input: template id: illegal character '\\'' in it's",
      "A template id cannot hold “'”: use only lowercase letters a–z, digits and dashes.",
      "模板 ID 中不能有“'”：只能用小写字母 a–z、数字和连字符。",
    ],
    [
      "Invalid input: template id: illegal character '\\u{7f}' in a\u007f",
      'A template id cannot hold “\\u{7f}”: use only lowercase letters a–z, digits and dashes.',
      '模板 ID 中不能有“\\u{7f}”：只能用小写字母 a–z、数字和连字符。',
    ],
    [
      'Invalid input: template id must start with lowercase letter or digit: Scene 2',
      'A template id starts with a lowercase letter a–z or a digit, and “Scene 2” does not.',
      '模板 ID 须以小写字母 a–z 或数字开头，“Scene 2”不是。',
    ],
    [
      'Invalid input: template id must start with lowercase letter or digit: ..',
      'A template id starts with a lowercase letter a–z or a digit, and “..” does not.',
      '模板 ID 须以小写字母 a–z 或数字开头，“..”不是。',
    ],
    [
      `Invalid input: template id must be 1..=64 chars: ${'a'.repeat(65)}`,
      'A template id is 1 to 64 characters long: lowercase letters a–z, digits and dashes.',
      '模板 ID 长 1 至 64 个字符，只能用小写字母 a–z、数字和连字符。',
    ],
    [
      'Invalid input: template beat.md already exists',
      'A template with the id “beat” already exists: choose another id.',
      '已有 ID 为“beat”的模板，请换一个 ID。',
    ],
    // Anything else keeps the back end's detail, its kind in the writer's language.
    [
      'IO error: Permission denied (os error 13)',
      'IO error: Permission denied (os error 13)',
      '读写错误：权限不足（系统错误 13）',
    ],
    [
      'File not found: template gone.md',
      'File not found: template gone.md',
      expect.stringContaining('template gone.md'),
    ],
  ])('%s', async (error, english, chinese) => {
    expect(describeTemplateFailure(error)).toBe(english);
    await i18n.setLocale('zh-CN');
    expect(describeTemplateFailure(error)).toEqual(chinese);
  });
});

describe('a project template or a new project the back end turns down, in the writer’s language', () => {
  it.each([
    [
      'Invalid input: Invalid template id: 小说',
      'A template id cannot hold “小”: use only lowercase letters a–z, digits and dashes.',
      '模板 ID 中不能有“小”：只能用小写字母 a–z、数字和连字符。',
    ],
    [
      'Invalid input: Invalid template id: ',
      'A template id is 1 to 96 characters long: lowercase letters a–z, digits and dashes.',
      '模板 ID 长 1 至 96 个字符，只能用小写字母 a–z、数字和连字符。',
    ],
    [
      "Invalid input: Template 'noir' already exists",
      'There is already a template “noir”: give another name, or delete that template first.',
      '已有模板“noir”：请换一个名称，或先删除那个模板。',
    ],
    ['File not found: Template not found: noir', 'The template “noir” is no longer there.', '模板“noir”已不存在。'],
    [
      'Invalid input: Not a Kestrane project (no .kestrane directory)',
      'The open folder is not a Kestrane project (it has no .kestrane folder), so it cannot be a template.',
      '打开的文件夹不是 Kestrane 项目（没有 .kestrane 文件夹），不能存为模板。',
    ],
    [
      'Invalid template zip: Not a zip archive',
      'This file is not a zip archive that can be read (Not a zip archive).',
      '这个文件不是可以读取的 zip 压缩包（Not a zip archive）。',
    ],
    [
      'Invalid input: Template zip has too many entries: 2049',
      'The archive holds 2049 entries; a template holds at most 2048. Nothing was imported.',
      '压缩包里有 2049 项，模板最多只能有 2048 项。未导入任何内容。',
    ],
    [
      'Invalid input: Template zip contains unsafe path: ../evil.txt',
      'The archive holds “../evil.txt”, which leads outside the template. Nothing was imported.',
      '压缩包里的“../evil.txt”指向模板之外。未导入任何内容。',
    ],
    [
      'Invalid input: Template zip contains unsupported symlink: kit/link',
      'The archive holds “kit/link”, a symbolic link, which a template cannot hold. Nothing was imported.',
      '压缩包里的“kit/link”是符号链接，模板里不能有符号链接。未导入任何内容。',
    ],
    [
      'Invalid input: Template zip is too large after extraction',
      'The archive unpacks to more than 50 MB, more than a template may hold. Nothing was imported.',
      '压缩包解压后超过 50 MB，超出模板的上限。未导入任何内容。',
    ],
    [
      'Invalid input: Zip must contain a .kestrane directory or template.toml',
      'The archive holds no template: a template has a .kestrane folder or a template.toml file at its top.',
      '压缩包里没有模板：模板的顶层应有 .kestrane 文件夹或 template.toml 文件。',
    ],
    [
      'Invalid input: Directory already exists: /书稿/我的小说',
      'There is already a folder or file at /书稿/我的小说: choose another name or location.',
      '/书稿/我的小说 处已有同名的文件夹或文件：请换一个名称或位置。',
    ],
    [
      'File not found: Template .kestrane dir not found: /t/noir/.kestrane',
      'This template is no longer complete (its .kestrane folder is missing): choose another.',
      '这个模板已不完整（缺少 .kestrane 文件夹）：请换一个模板。',
    ],
    [
      'Invalid input: Invalid project name: a/b. A project name cannot hold "/", "\\" or a NUL character, nor be "." or "..".',
      '“a/b” cannot be a project’s name: it cannot hold “/”, “\\” or a NUL character, nor be “.” or “..”.',
      '“a/b”不能用作项目名称：名称中不能有“/”、“\\”或 NUL 字符，也不能是“.”或“..”。',
    ],
  ])('%s', async (error, english, chinese) => {
    expect(describeTemplateFailure(error)).toBe(english);
    await i18n.setLocale('zh-CN');
    expect(describeTemplateFailure(error)).toBe(chinese);
  });

  it('says an id made from a name the writer typed of that name', () => {
    expect(describeTemplateFailure('Invalid input: Invalid template id: 我的模板', 'zh-CN', '我的模板')).toBe(
      '模板的 ID 由名称生成，“我的模板”生成不出可用的 ID：名称请用字母 a–z、数字、空格或连字符。',
    );
  });
});

describe('renaming a template in the page’s box', () => {
  const summary = (id: string): TemplateFileSummary =>
    ({ id, source: 'project', name: 'Beat', mode: 'insert' }) as TemplateFileSummary;

  /** A project whose one template is "beat-marker"; the back end checks ids as it does. */
  function project() {
    const ids = new Set(['beat-marker', 'taken']);
    const backend = {
      listTemplateFiles: async () => ({ status: 'ok', data: [...ids].map(summary) }),
      renameTemplateFile: async (_dir: string, from: string, to: string) => {
        if (!/^[a-z0-9]/.test(to))
          return {
            status: 'error',
            error: `Invalid input: template id must start with lowercase letter or digit: ${to}`,
          };
        const bad = [...to].find((c) => !/[a-z0-9-]/.test(c));
        if (bad) return { status: 'error', error: `Invalid input: template id: illegal character '${bad}' in ${to}` };
        if (ids.has(to)) return { status: 'error', error: `Invalid input: template ${to}.md already exists` };
        ids.delete(from);
        ids.add(to);
        return { status: 'ok', data: summary(to) } as Result<TemplateFileSummary, string>;
      },
    } as unknown as TemplateFilesBackend;
    return { ids, store: new TemplateStore(backend) };
  }

  /** The box as the writer uses it: each answer in turn, what the box said after each. */
  function writer(answers: (string | null)[]) {
    const said: (string | null)[] = [];
    const ask = async (question: TextQuestionText): Promise<string | null> => {
      for (const answer of answers) {
        if (answer === null) return null;
        const refusal = (await question.check?.(answer)) ?? null;
        said.push(refusal);
        if (refusal === null) return answer;
      }
      throw new Error('the box was left open');
    };
    return { ask, said };
  }

  it.each([
    [
      'en',
      [
        'A template id cannot hold “/”: use only lowercase letters a–z, digits and dashes.',
        'A template id starts with a lowercase letter a–z or a digit, and “Scene 2” does not.',
        'A template with the id “taken” already exists: choose another id.',
      ],
    ],
    [
      'zh-CN',
      [
        '模板 ID 中不能有“/”：只能用小写字母 a–z、数字和连字符。',
        '模板 ID 须以小写字母 a–z 或数字开头，“Scene 2”不是。',
        '已有 ID 为“taken”的模板，请换一个 ID。',
      ],
    ],
  ] as const)('a refused id is said in the box (%s), which stays open for another', async (locale, refusals) => {
    await i18n.setLocale(locale);
    const { ids, store } = project();
    const { ask, said } = writer(['a/b', 'Scene 2', 'taken', 'beat']);
    const renamed = await store.askToRename('/p', summary('beat-marker'), ask);
    expect(said).toEqual([...refusals, null]);
    expect(renamed?.id).toBe('beat');
    expect([...ids].sort()).toEqual(['beat', 'taken']);
  });

  it('Cancel after a refusal renames nothing; an empty or unchanged id closes the box as it is', async () => {
    for (const answers of [['a/b', null], [''], ['beat-marker']]) {
      const { ids, store } = project();
      expect(await store.askToRename('/p', summary('beat-marker'), writer(answers).ask)).toBeNull();
      expect([...ids].sort()).toEqual(['beat-marker', 'taken']);
    }
  });
});
