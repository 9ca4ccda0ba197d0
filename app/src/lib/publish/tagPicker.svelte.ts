// The tags of a post as the publish dialog picks them: chosen tags shown as
// pills, typed ones added with Enter or a comma, and suggestions from the
// tags the channel already has, chosen with the mouse or the arrow keys.

/** At most this many suggestions are shown at once. */
export const MAX_SUGGESTIONS = 60;

/** The pill colours there are; a tag always gets the same one. */
export const PILL_COLOURS = 6;

/** The available tags not yet chosen that hold the typed text (both lower-cased), the first 60. */
export function suggestTags(available: readonly string[], chosen: readonly string[], input: string): string[] {
  const query = input.trim().toLowerCase();
  return available
    .filter((tag) => !chosen.includes(tag) && (query === '' || tag.toLowerCase().includes(query)))
    .slice(0, MAX_SUGGESTIONS);
}

/** The count beside the suggestions' header: the number shown, and how many there are when more than 60 are left. */
export function suggestionCount(shown: number, available: number, chosen: number): string {
  const left = available - chosen;
  return left > MAX_SUGGESTIONS ? `${shown}/${left}` : `${shown}`;
}

/** The chosen tags with the trimmed text added, unless it is empty or already chosen (tags compare exactly). */
export function withTag(chosen: readonly string[], text: string): string[] {
  const tag = text.trim();
  return tag === '' || chosen.includes(tag) ? [...chosen] : [...chosen, tag];
}

/** The colour of a tag's pill, 0 to 5, from a 32-bit hash of its UTF-16 units. */
export function pillColour(tag: string): number {
  let hash = 0;
  for (let i = 0; i < tag.length; i++) hash = (Math.imul(hash, 31) + tag.charCodeAt(i)) | 0;
  return Math.abs(hash % PILL_COLOURS);
}

export class TagPicker {
  chosen = $state<string[]>([]);
  input = $state('');
  available = $state.raw<string[]>([]);
  open = $state(false);
  /** The suggestion the arrow keys are on; -1 for none. */
  highlighted = $state(-1);

  get suggestions(): string[] {
    return suggestTags(this.available, this.chosen, this.input);
  }

  get count(): string {
    return suggestionCount(this.suggestions.length, this.available.length, this.chosen.length);
  }

  /** Suggestions show only while the channel has tags. */
  get showing(): boolean {
    return this.open && this.available.length > 0;
  }

  /** Takes the channel's tags; a failed listing leaves none to suggest. */
  async load(
    list: () => Promise<{ status: 'ok'; data: string[] } | { status: 'error'; error: string }>,
  ): Promise<void> {
    try {
      const result = await list();
      if (result.status === 'ok') this.available = result.data;
    } catch {
      // Suggestions are a help: without them tags are typed.
    }
  }

  add(text: string): void {
    this.chosen = withTag(this.chosen, text);
  }

  /** A suggestion pressed: added, the typed text cleared, the list kept open. */
  pick(tag: string): void {
    this.add(tag);
    this.input = '';
    this.highlighted = -1;
  }

  remove(tag: string): void {
    this.chosen = this.chosen.filter((t) => t !== tag);
  }

  typed(text: string): void {
    this.input = text;
    this.open = true;
    this.highlighted = -1;
  }

  /** Adds what was typed, and empties the input. */
  commit(): void {
    this.add(this.input);
    this.input = '';
    this.highlighted = -1;
  }

  /** The input lost the focus: the list closes and the typed text becomes a tag. */
  leave(): void {
    this.open = false;
    this.commit();
  }

  toggle(): void {
    this.open = !this.open;
    this.highlighted = -1;
  }

  /** A key pressed in the input; true when the picker used it. */
  key(key: string): boolean {
    const suggestions = this.showing ? this.suggestions : [];
    switch (key) {
      case 'Enter':
      case ',':
        if (this.highlighted >= 0 && this.highlighted < suggestions.length) this.pick(suggestions[this.highlighted]);
        else this.commit();
        return true;
      case 'Backspace':
        if (this.input !== '' || this.chosen.length === 0) return false;
        this.chosen = this.chosen.slice(0, -1);
        return true;
      case 'ArrowDown':
      case 'ArrowUp': {
        if (!this.showing) {
          this.open = true;
          this.highlighted = -1;
          return this.available.length > 0;
        }
        if (suggestions.length === 0) return true;
        const step = key === 'ArrowDown' ? 1 : -1;
        this.highlighted =
          (this.highlighted + step + suggestions.length + (this.highlighted < 0 && step < 0 ? 1 : 0)) %
          suggestions.length;
        return true;
      }
      case 'Escape':
        if (!this.showing) return false;
        this.open = false;
        this.highlighted = -1;
        return true;
      default:
        return false;
    }
  }
}
