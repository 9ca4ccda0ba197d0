// Chinese conversion and Pinyin. The dictionaries are large, so each library
// is loaded on the first call that needs it and the converter is kept for the
// page's lifetime.

export type Convert = (text: string) => string;
export type Direction = 'to-traditional' | 'to-simplified';

const converters = new Map<Direction | 'pinyin', Promise<Convert>>();

function build(kind: Direction | 'pinyin'): Promise<Convert> {
  switch (kind) {
    case 'to-traditional':
      return import('opencc-js/cn2t').then((opencc) => opencc.Converter({ from: 'cn', to: 'tw' }));
    case 'to-simplified':
      return import('opencc-js/t2cn').then((opencc) => opencc.Converter({ from: 'tw', to: 'cn' }));
    case 'pinyin':
      return import('pinyin-pro').then(
        ({ pinyin }) =>
          (text: string) =>
            pinyin(text, { toneType: 'symbol', type: 'string' }),
      );
  }
}

/**
 * The converter, loaded once. A failed load is forgotten so that the next
 * command can try again.
 */
export function converter(kind: Direction | 'pinyin'): Promise<Convert> {
  let loading = converters.get(kind);
  if (!loading) {
    loading = build(kind);
    converters.set(kind, loading);
    loading.catch(() => converters.delete(kind));
  }
  return loading;
}

/** Mainland Simplified ("cn") to Taiwan Traditional ("tw"). */
export async function simplifiedToTraditional(text: string): Promise<string> {
  return (await converter('to-traditional'))(text);
}

/** Taiwan Traditional ("tw") to mainland Simplified ("cn"). */
export async function traditionalToSimplified(text: string): Promise<string> {
  return (await converter('to-simplified'))(text);
}

/** Hanyu Pinyin with the tone marks on the vowels, as one text. */
export async function toPinyin(text: string): Promise<string> {
  return (await converter('pinyin'))(text);
}
