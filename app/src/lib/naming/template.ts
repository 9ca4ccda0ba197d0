// The file-name template of new files: literal text around at most one
// number slot ("{N}", "{3N}", "{CN}", "{rN}") and at most one "{title}".

import { formatNumber, type NumberStyle } from './numbers';

/** A file-name template taken apart. */
export interface ParsedTemplate {
  raw: string;
  hasNumberSlot: boolean;
  /** Text before the number slot, or before "{title}" when there is none. */
  prefix: string;
  /** Text after the number slot (may hold "{title}"), or after "{title}" when there is no slot. */
  suffix: string;
  hasTitleSlot: boolean;
  /** The style the slot demands: "{3N}" arabic of width 3, "{CN}" Chinese, "{rN}" Roman. */
  forceStyle?: NumberStyle;
}

const NUMBER_SLOT = /\{(\d+|C|r)?N\}/g;
const BRACE_GROUP = /\{[^{}]*\}/g;
const TITLE = '{title}';
const ONE_SLOT = /^\{(\d+|C|r)?N\}$/;

function styleOfSlot(modifier: string | undefined): NumberStyle | undefined {
  if (modifier === undefined) return undefined;
  if (modifier === 'C') return { kind: 'chinese-lower' };
  if (modifier === 'r') return { kind: 'roman-upper' };
  return { kind: 'arabic', width: Number(modifier) };
}

/** The template taken apart, or undefined when it is no valid template. */
export function parseFileNameTemplate(text: string): ParsedTemplate | undefined {
  if (text === '') return undefined;
  const slots = [...text.matchAll(NUMBER_SLOT)];
  const titles = text.split(TITLE).length - 1;
  if (slots.length > 1 || titles > 1 || (slots.length === 0 && titles === 0)) return undefined;
  for (const [group] of text.matchAll(BRACE_GROUP)) {
    if (group !== TITLE && !ONE_SLOT.test(group)) return undefined;
  }
  if (slots.length === 1) {
    const slot = slots[0];
    const at = slot.index ?? 0;
    return {
      raw: text,
      hasNumberSlot: true,
      prefix: text.slice(0, at),
      suffix: text.slice(at + slot[0].length),
      hasTitleSlot: titles === 1,
      forceStyle: styleOfSlot(slot[1]),
    };
  }
  const at = text.indexOf(TITLE);
  return {
    raw: text,
    hasNumberSlot: false,
    prefix: text.slice(0, at),
    suffix: text.slice(at + TITLE.length),
    hasTitleSlot: true,
  };
}

/** The file name for chapter `n` in `style`, with `title` ("Untitled") for the title. */
export function renderFileName(template: ParsedTemplate, n: number, style: NumberStyle, title = 'Untitled'): string {
  if (!template.hasNumberSlot) return `${template.prefix}${title}${template.suffix}.md`;
  // A title written before the slot is filled too rather than left in braces.
  const fill = (text: string) => text.replace(TITLE, title);
  return `${fill(template.prefix)}${formatNumber(n, style)}${fill(template.suffix)}.md`;
}

/**
 * Whether the file commands accept `name` as a file name: not empty, no
 * path separator, no "..", no NUL, and at most 255 bytes as the file system
 * stores it.
 */
export function isValidFileName(name: string): boolean {
  if (name === '' || name === '.' || /[/\\\0]/.test(name) || name.includes('..')) return false;
  return new TextEncoder().encode(name).length <= 255;
}
