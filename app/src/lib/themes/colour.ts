// Colour values as themes use them. An imported style sheet is untrusted text
// that later lands in style sheets of exported documents, so only values of
// these plain forms are ever taken from it.

const HEX = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTIONAL = /^(?:rgba?|hsla?)\(\s*[-+0-9.%\s,/a-z]*\)$/i;
const FUNCTIONAL_ARGUMENT = /^(?:[-+]?[0-9]*\.?[0-9]+(?:%|deg|turn|rad|grad)?|none)$/i;

const NAMED = new Set(
  (
    'transparent currentcolor aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond ' +
    'blue blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan ' +
    'darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen ' +
    'darkorange darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey ' +
    'darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite ' +
    'forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink ' +
    'indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral ' +
    'lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen ' +
    'lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen magenta ' +
    'maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue ' +
    'mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite ' +
    'navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise ' +
    'palevioletred papayawhip peachpuff peru pink plum powderblue purple rebeccapurple red rosybrown ' +
    'royalblue saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue slateblue slategray ' +
    'slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke ' +
    'yellow yellowgreen'
  ).split(' '),
);

/** Whether `value` is a plain CSS colour: hex, rgb()/rgba()/hsl()/hsla() of numbers, or a colour name. */
export function isCssColour(value: string): boolean {
  const text = value.trim();
  if (HEX.test(text)) return true;
  if (FUNCTIONAL.test(text)) {
    const inside = text.slice(text.indexOf('(') + 1, -1).trim();
    const parts = inside.split(/[\s,/]+/).filter(Boolean);
    return parts.length >= 3 && parts.length <= 4 && parts.every((part) => FUNCTIONAL_ARGUMENT.test(part));
  }
  return NAMED.has(text.toLowerCase());
}

/** The first colour written as hex (3 to 8 digits) or rgb()/rgba() inside a longer value. */
export function firstColourIn(value: string): string | undefined {
  return /#[0-9a-f]{3,8}\b|rgba?\([^()]*\)/i.exec(value)?.[0];
}

function hexChannels(colour: string): [number, number, number] | undefined {
  const match = /^#([0-9a-f]{3,8})$/i.exec(colour.trim());
  if (!match) return undefined;
  let digits = match[1];
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join('');
  if (digits.length < 6) return undefined;
  return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16)) as [number, number, number];
}

/** Relative brightness from 0 to 1 of a hex or rgb()/rgba() colour; 0.5 for anything else. */
export function luminance(colour: string): number {
  let channels: number[] | undefined = hexChannels(colour);
  if (!channels) {
    const rgb = /^rgba?\(([^()]*)\)$/i.exec(colour.trim());
    if (rgb) {
      const numbers = rgb[1]
        .split(/[\s,/]+/)
        .filter(Boolean)
        .slice(0, 3)
        .map(Number);
      if (numbers.length === 3 && numbers.every(Number.isFinite)) channels = numbers;
    }
  }
  if (!channels) return 0.5;
  const [r, g, b] = channels.map((v) => v / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function mapSixDigitHex(colour: string, channel: (v: number) => number): string {
  const match = /^#([0-9a-f]{6})$/i.exec(colour.trim());
  if (!match) return colour;
  const out = [0, 2, 4].map((i) => {
    const v = Math.min(255, Math.max(0, Math.round(channel(parseInt(match[1].slice(i, i + 2), 16)))));
    return v.toString(16).padStart(2, '0');
  });
  return `#${out.join('')}`;
}

/** Moves each channel of a six-digit hex colour the fraction `f` towards white; other forms unchanged. */
export function lighten(colour: string, f: number): string {
  return mapSixDigitHex(colour, (v) => v + (255 - v) * f);
}

/** Moves each channel of a six-digit hex colour the fraction `f` towards black; other forms unchanged. */
export function darken(colour: string, f: number): string {
  return mapSixDigitHex(colour, (v) => v * (1 - f));
}
