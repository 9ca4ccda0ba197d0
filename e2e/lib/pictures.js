// What the editor of a program shows of a chapter's pictures.

/** Each picture the editor shows: its caption, whether it has loaded, and the error shown in its place. */
export function shownPictures(program) {
  return program.session.execute(`return [...document.querySelectorAll('.cm-kestrane-image-widget')].map((box) => {
    const img = box.querySelector('img');
    return { alt: img?.alt ?? null, loaded: !!img && img.complete && img.naturalWidth > 0, error: box.querySelector('.cm-kestrane-image-error')?.textContent ?? null };
  });`);
}
